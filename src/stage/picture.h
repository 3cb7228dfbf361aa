// Picture loading: one entry, a file name in, a bitmap out, or PictureError
// with a message that says why.
//
// Contract:
// - The format is decided by the file's first bytes, never by its name:
//   FF D8 FF is JPEG, "BM" is BMP; anything else fails.
// - Only regular files are opened (a FIFO, a device or a directory fails at
//   once, without blocking).
// - The file may hold at most kMaxFileBytes, and the decoded picture at most
//   kMaxPixels pixels with neither side above kMaxSide; both are checked from
//   the header before any pixel memory is allocated.
// - The result is the picture at full size, one TBitmap pixel per picture
//   pixel, 8 bits per channel. Nothing is scaled, rotated or colour-managed.
// - Damaged data: a JPEG that libjpeg decodes with only a warning (stray
//   bytes, data cut short) gives its picture; a fatal error fails. A BMP must
//   be complete: pixel data cut short, or RLE data that ends while rows are
//   still missing or that draws outside the picture, fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "stage/raster.h"

namespace tolva {

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t kMaxFileBytes = 512ull << 20;  // 512 MiB
inline constexpr std::int64_t kMaxSide = 32767;
inline constexpr std::int64_t kMaxPixels = 128ll << 20;  // 512 MiB of RGB32 pixels

enum class PictureFormat { Unknown, Jpeg, Bmp };

// The format by the first bytes of a file.
PictureFormat SniffFormat(const std::uint8_t* data, std::size_t size);

// Throws PictureError when width x height is not a picture tolva can hold.
void CheckPictureSize(std::int64_t width, std::int64_t height);

// Reads a whole regular file, at most kMaxFileBytes. Throws PictureError.
std::string ReadPictureFile(const std::string& path);

// Decoders of a whole file held in memory. Throw PictureError.
TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);
TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);

// A black bitmap for a decoder to fill, after CheckPictureSize passed; a
// failed allocation becomes a PictureError.
TBitmap NewPictureBitmap(int width, int height);

// Reads and decodes the file by its content. Throws PictureError.
TBitmap LoadPicture(const std::string& path);

// The built-in 384 x 307 picture, decoded from the copy compiled into the
// program.
TBitmap BuiltinPicture();

}  // namespace tolva
