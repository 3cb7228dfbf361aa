// The colour readers and LittleCMS on any bytes. The first byte chooses:
// 0 the JPEG ICC pieces put together (the rest after a JPEG's first bytes),
// 1 the rest as an ICC profile of a picture (of 8- and of 16-bit channels),
// 2 as the display's profile, 3 as the parameters of a description (nclx
// code points, chromaticities and gammas); any other value reads the rest
// as a file of any format. Any input must leave the picture converted or as
// it was, never crash, hang or leak; a reassembled profile is never larger
// than the cap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/colour.h"

namespace {

tolva::TBitmap Ramp() {
  tolva::TBitmap ramp(16, 2);
  for (int x = 0; x < 16; ++x)
    ramp.Row(0)[x] = ramp.Row(1)[x] = 0xFF000000u | 0x110D07u * static_cast<std::uint32_t>(x);
  return ramp;
}

double Param(const std::uint8_t* data, std::size_t size, std::size_t i) {
  if (size < (i + 1) * 2) return 0.5;
  return (data[2 * i] << 8 | data[2 * i + 1]) / 16384.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  ++data, --size;
  tolva::TBitmap ramp = Ramp();
  switch (mode) {
    case 0: {
      std::vector<std::uint8_t> jpeg = {0xFF, 0xD8};
      jpeg.insert(jpeg.end(), data, data + size);
      const std::vector<std::uint8_t> icc = tolva::JpegIccProfile(jpeg.data(), jpeg.size());
      if (icc.size() > tolva::kMaxProfileBytes) __builtin_trap();
      if (!icc.empty()) tolva::ConvertColour(ramp, tolva::ColourDescription::FromIcc(icc));
      break;
    }
    case 1: {
      const tolva::ColourDescription d = tolva::ColourDescription::FromIcc({data, data + size});
      (void)tolva::IsSrgb(d);
      tolva::ConvertColour(ramp, d);
      // And from 16-bit channels, as a deep picture's decoder converts.
      if (const tolva::DeepRowFinish deep = tolva::DeepColourRows(d)) {
        std::uint16_t deepRamp[16 * 3];
        for (int i = 0; i < 16 * 3; ++i) deepRamp[i] = static_cast<std::uint16_t>(i * 1394);
        deep(deepRamp, ramp.Row(0), 16);
      }
      break;
    }
    case 2: {
      const std::vector<std::uint8_t> target(data, data + size);
      tolva::ConvertColourTo(ramp, tolva::ColourDescription::FromNclx(12, 13), target);
      break;
    }
    case 3: {
      tolva::ColourDescription d;
      if (size > 0 && data[0] & 1) {
        d = tolva::ColourDescription::FromNclx(size > 1 ? data[1] : 2, size > 2 ? data[2] : 2);
      } else {
        d.Type = tolva::ColourDescription::Kind::Parametric;
        d.White = {Param(data, size, 1), Param(data, size, 2)};
        d.Red = {Param(data, size, 3), Param(data, size, 4)};
        d.Green = {Param(data, size, 5), Param(data, size, 6)};
        d.Blue = {Param(data, size, 7), Param(data, size, 8)};
        d.Gamma = {Param(data, size, 9) * 4, Param(data, size, 10) * 4, Param(data, size, 11) * 4};
      }
      (void)tolva::IsSrgb(d);
      tolva::ConvertColour(ramp, d);
      break;
    }
    default: {
      const tolva::ColourDescription d = tolva::PictureColour(data, size);
      if (d.Icc.size() > tolva::kMaxProfileBytes) __builtin_trap();
      tolva::ConvertColour(ramp, d);
      break;
    }
  }
  return 0;
}
