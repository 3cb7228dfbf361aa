// JPEG XL decoding through libjxl, the bare codestream and the ISO media
// container alike: the picture as stored (its orientation is read from the
// codestream's header and applied by the loader), 8 bits per channel, the
// alpha composited over black on the 8-bit values. An animation gives its
// first frame, composed on the canvas (libjxl's coalescing).
//
// Colours: a picture coded in the original colour space (lossless ones, and
// lossy ones made so) comes in that space, and its description is the
// file's colour encoding (sRGB, H.273 primaries and transfer, or its ICC
// profile). A picture coded in libjxl's own absolute space (most lossy ones)
// has no stored RGB values at all: it is asked for in sRGB, and described so.
//
// libjxl is opened with the first such file (picture/late_libs.h).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/colour.h"
#include "picture/formats.h"
#include "picture/late_libs.h"
#include "picture/picture.h"

namespace tolva {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw PictureError("JPEG XL: " + why); }

constexpr std::uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool IsJxl(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) return true;
  return size >= sizeof kContainer && std::memcmp(data, kContainer, sizeof kContainer) == 0;
}

struct DecoderFree {
  void operator()(JxlDecoder* d) const { Jxl()->JxlDecoderDestroy(d); }
};
using JxlDecoderPtr = std::unique_ptr<JxlDecoder, DecoderFree>;
struct RunnerFree {
  void operator()(void* r) const { Jxl()->JxlThreadParallelRunnerDestroy(r); }
};

// libjxl's functions; throws PictureError where the library cannot be
// opened.
const JxlLibrary& Library() {
  std::string why;
  const JxlLibrary* jxl = Jxl(&why);
  if (!jxl) Fail("no decoder: " + why);
  return *jxl;
}

// A decoder fed the whole file, that reports the events asked for.
JxlDecoderPtr Start(const std::uint8_t* data, std::size_t size, int events) {
  const JxlLibrary& jxl = Library();
  JxlDecoderPtr dec(jxl.JxlDecoderCreate(nullptr));
  if (!dec) Fail("cannot start the decoder");
  if (jxl.JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
      jxl.JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl.JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl.JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS)
    Fail("cannot start the decoder");
  jxl.JxlDecoderCloseInput(dec.get());
  return dec;
}

// The next event, or a failure for an error or for data that ends early.
JxlDecoderStatus Next(JxlDecoder* dec) {
  const JxlDecoderStatus status = Library().JxlDecoderProcessInput(dec);
  if (status == JXL_DEC_ERROR) Fail("damaged data");
  if (status == JXL_DEC_NEED_MORE_INPUT) Fail("file ends early");
  if (status == JXL_DEC_SUCCESS) Fail("no picture in the file");
  return status;
}

JxlBasicInfo BasicInfo(JxlDecoder* dec) {
  JxlBasicInfo info;
  if (Library().JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) Fail("damaged header");
  return info;
}

// Whether the picture is coded in its original colour space, so that its
// pixels come in it; otherwise they are asked for in sRGB.
bool KeepsItsColours(const JxlBasicInfo& info) { return info.uses_original_profile != JXL_FALSE; }

JxlColorEncoding Srgb() {
  JxlColorEncoding c{};
  c.color_space = JXL_COLOR_SPACE_RGB;
  c.white_point = JXL_WHITE_POINT_D65;
  c.primaries = JXL_PRIMARIES_SRGB;
  c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return c;
}

int Orientation(const std::uint8_t* data, std::size_t size) {
  try {
    const JxlDecoderPtr dec = Start(data, size, JXL_DEC_BASIC_INFO);
    if (Next(dec.get()) != JXL_DEC_BASIC_INFO) return 1;
    const int o = static_cast<int>(BasicInfo(dec.get()).orientation);
    return o >= 1 && o <= 8 ? o : 1;
  } catch (const PictureError&) {
    return 1;
  }
}

// The original colour encoding as a description: sRGB, or H.273 code
// points where the encoding has them (the transfer functions of JPEG XL's
// enumeration are H.273's own numbers), or the ICC profile that libjxl
// gives for it.
ColourDescription OriginalColour(JxlDecoder* dec) {
  JxlColorEncoding c{};
  if (Library().JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &c) ==
          JXL_DEC_SUCCESS &&
      c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65) {
    const int transfer = static_cast<int>(c.transfer_function);
    const bool cicpTransfer = c.transfer_function != JXL_TRANSFER_FUNCTION_GAMMA &&
                              c.transfer_function != JXL_TRANSFER_FUNCTION_UNKNOWN;
    int primaries = 0;
    if (c.primaries == JXL_PRIMARIES_SRGB) primaries = 1;
    else if (c.primaries == JXL_PRIMARIES_2100) primaries = 9;
    else if (c.primaries == JXL_PRIMARIES_P3) primaries = 12;  // P3 with a D65 white: Display P3
    if (primaries == 1 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB) return ColourDescription::Srgb();
    if (primaries != 0 && cicpTransfer) return ColourDescription::FromNclx(primaries, transfer, 0, true);
  }
  std::size_t size = 0;
  if (Library().JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0 || size > kMaxProfileBytes)
    return {};
  std::vector<std::uint8_t> icc(size);
  if (Library().JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(),
                                               size) != JXL_DEC_SUCCESS)
    return {};
  return ColourDescription::FromIcc(std::move(icc));
}

ColourDescription Colour(const std::uint8_t* data, std::size_t size) {
  try {
    const JxlDecoderPtr dec = Start(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING);
    if (Next(dec.get()) != JXL_DEC_BASIC_INFO) return {};
    if (!KeepsItsColours(BasicInfo(dec.get()))) return ColourDescription::Srgb();
    if (Next(dec.get()) != JXL_DEC_COLOR_ENCODING) return {};
    return OriginalColour(dec.get());
  } catch (const PictureError&) {
    return {};
  }
}

}  // namespace

const PictureDecoder kJxlDecoder = {PictureFormat::Jxl, IsJxl, DecodeJxl, Orientation, nullptr, Colour};

TBitmap DecodeJxl(const std::uint8_t* data, std::size_t size) {
  if (!IsJxl(data, size)) Fail("not a JPEG XL file");
  const JxlDecoderPtr dec =
      Start(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  const JxlLibrary& jxl = Library();
  const std::unique_ptr<void, RunnerFree> runner(jxl.JxlThreadParallelRunnerCreate(
      nullptr, std::min<std::size_t>(jxl.JxlThreadParallelRunnerDefaultNumWorkerThreads(), 4)));
  if (runner && jxl.JxlDecoderSetParallelRunner(dec.get(), jxl.JxlThreadParallelRunner, runner.get()) !=
                    JXL_DEC_SUCCESS)
    Fail("cannot start the decoder");
  // Red, green, blue and alpha bytes; the alpha is opaque when the picture
  // has none.
  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  TBitmap bmp;
  TPoint pictureSize{0, 0};
  bool inSrgb = false, written = false;
  for (;;) {
    const JxlDecoderStatus status = Next(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      // The size from the header, before anything is allocated.
      const JxlBasicInfo info = BasicInfo(dec.get());
      CheckPictureSize(info.xsize, info.ysize);
      pictureSize = {static_cast<int>(info.xsize), static_cast<int>(info.ysize)};
      inSrgb = !KeepsItsColours(info);
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      const JxlColorEncoding srgb = Srgb();
      if (inSrgb && Library().JxlDecoderSetPreferredColorProfile(dec.get(), &srgb) != JXL_DEC_SUCCESS)
        Fail("cannot ask for sRGB");
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      // The pixels' memory only now, when the headers have all been read.
      if (pictureSize.X == 0) Fail("damaged header");
      bmp = UnsetPictureBitmap(pictureSize.X, pictureSize.Y);
      std::size_t need = 0;
      const std::size_t have =
          static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bmp.Height()) * 4;
      if (Library().JxlDecoderImageOutBufferSize(dec.get(), &format, &need) != JXL_DEC_SUCCESS ||
          need != have)
        Fail("damaged header");
      if (Library().JxlDecoderSetImageOutBuffer(dec.get(), &format, bmp.Bits(), have) != JXL_DEC_SUCCESS)
        Fail("cannot decode");
      written = true;
    } else if (status == JXL_DEC_FULL_IMAGE) {
      if (!written) Fail("damaged data");
      break;  // the first frame: an animation's others are not needed
    } else {
      Fail("unexpected event");
    }
  }
  // Bytes R, G, B, A into the 0xAARRGGBB word, then over black.
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint32_t* row = bmp.Row(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      std::uint8_t b[4];
      std::memcpy(b, &row[x], 4);
      row[x] = static_cast<std::uint32_t>(b[3]) << 24 | static_cast<std::uint32_t>(b[0]) << 16 |
               static_cast<std::uint32_t>(b[1]) << 8 | b[2];
    }
  }
  CompositeOverBlack(bmp);
  return bmp;
}

}  // namespace tolva
