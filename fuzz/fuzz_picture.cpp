// Fuzzes every picture decoder and the EXIF orientation reader with the same
// bytes: any input must give a picture or a PictureError, never a crash, a
// hang or a leak. The signature checks are skipped by prefixing each
// format's magic bytes, so every decoder sees the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "picture/picture.h"

namespace {

void Touch(const tolva::TBitmap& picture) {
  // The corners, so that a wrong size shows under the sanitizers.
  if (picture.Width() > 0 && picture.Height() > 0) {
    volatile std::uint32_t sink = picture.Row(0)[0] ^ picture.Row(picture.Height() - 1)[picture.Width() - 1];
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as it is, by content and upright (orientation included).
  try {
    Touch(tolva::DecodePicture(data, size));
  } catch (const tolva::PictureError&) {
  }
  (void)tolva::JpegOrientation(data, size);
  // The input behind each format's signature.
  static const std::string kMagic[] = {std::string("\xFF\xD8\xFF", 3), "BM", std::string("\x89PNG\r\n\x1A\n", 8),
                                       std::string("\xFF\xD8\xFF\xE1", 4)};
  for (const std::string& magic : kMagic) {
    std::string bytes = magic;
    bytes.append(reinterpret_cast<const char*>(data), size);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    try {
      Touch(tolva::DecodePicture(p, bytes.size()));
    } catch (const tolva::PictureError&) {
    }
  }
  return 0;
}
