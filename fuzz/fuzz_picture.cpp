// Fuzzes both picture decoders with the same bytes: any input must give a
// picture or a PictureError, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>

#include "stage/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (auto decode : {tolva::DecodeBmp, tolva::DecodeJpeg}) {
    try {
      const tolva::TBitmap picture = decode(data, size);
      // Touch the corners so that a wrong size shows under the sanitizers.
      if (picture.Width() > 0 && picture.Height() > 0) {
        volatile std::uint32_t sink = picture.Row(0)[0] ^ picture.Row(picture.Height() - 1)[picture.Width() - 1];
        (void)sink;
      }
    } catch (const tolva::PictureError&) {
    }
  }
  return 0;
}
