#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace tolva {

extern const std::uint8_t kBuiltinJpeg[];
extern const std::size_t kBuiltinJpegSize;

TBitmap BuiltinPicture() {
  // The bytes are part of the program: a failure here is a broken build, not
  // bad input.
  return DecodeJpeg(kBuiltinJpeg, kBuiltinJpegSize);
}

}  // namespace tolva
