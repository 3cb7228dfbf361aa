// Picture loading: one entry, a file name in, a bitmap out, or PictureError
// with a message that says why.
//
// Contract:
// - The format is decided by the file's first bytes, never by its name:
//   FF D8 FF is JPEG, "BM" is BMP, the PNG signature is PNG, "RIFF" with
//   "WEBP" is WebP, an ISO "ftyp" box of a HEIF or AVIF brand is HEIF,
//   FF 0A (a bare codestream) or the container's signature box is JPEG XL,
//   "GIF87a" or "GIF89a" is GIF; anything else fails.
// - Only regular files are opened (a FIFO, a device or a directory fails at
//   once, without blocking).
// - The file may hold at most kMaxFileBytes, and the decoded picture at most
//   kMaxPixels pixels with neither side above kMaxSide; both are checked from
//   the header before any pixel memory is allocated.
// - The result is the picture at full size, one TBitmap pixel per picture
//   pixel, 8 bits per channel, upright: a JPEG's EXIF orientation (1 to 8)
//   is applied after decoding, so a picture turned by a quarter comes with
//   width and height swapped; a missing, damaged or unknown orientation
//   leaves the picture as stored. HEIF and AVIF come as libheif turns them
//   (their own rotation and mirroring); their EXIF orientation, which says
//   the same again, is not applied on top.
// - A picture whose file describes its colours (an ICC profile, nclx code
//   points, PNG's cICP, gAMA and cHRM, BMP's calibrated RGB) comes converted
//   to the screen's colours: sRGB, or the display's own profile when one was
//   given (colour.h), after any fitting (a deep picture's before, see
//   below). Untagged and sRGB pictures, and
//   pictures whose description cannot be used, come as stored. DecodeStored
//   gives the stored values, unconverted.
// - Nothing is scaled, unless the caller asks for the picture fitted into a
//   box (the screen): then an upright picture wider or taller than the box
//   comes scaled down to FitInside's size, the aspect kept, through one
//   Resample (raster/resample.h); a picture that fits comes as without the
//   box. A JPEG is decoded at the smallest of libjpeg-turbo's scales (M/8)
//   that still covers that size; when it is stored upright (no EXIF
//   orientation, or 1), its rows are resampled on a second thread as the
//   decoder delivers them. Other pictures are decoded (a JPEG at that
//   scale), turned upright, then resampled; either way the result is the
//   same Resample of the same upright picture. The size caps apply to the
//   stored picture's whole size either way.
// - Deeper channels (16-bit PNG, 10- and 12-bit HEIF and AVIF) are rounded
//   to 8 bits, unless the picture's colours are converted: then the
//   conversion starts from the full channels (before any fitting, the
//   decoder converting each row as it is made) and gives the 8-bit
//   result. Transparency (PNG's
//   tRNS and alpha, WebP's and HEIF's alpha) is composited over black on
//   the 8-bit values: round(c * a / 255). BMP ignores alpha. An animated
//   WebP or JPEG XL gives its first frame. A JPEG XL's orientation comes
//   from its codestream header and is applied as a JPEG's is. A GIF gives
//   its first frame on its logical screen, black where the frame leaves the
//   screen uncovered and where its pixels are transparent.
// - Damaged data: a JPEG that libjpeg decodes with only a warning (stray
//   bytes, data cut short) gives its picture; a fatal error fails. A BMP must
//   be complete: pixel data cut short, or RLE data that ends while rows are
//   still missing or that draws outside the picture, fails. A PNG, WebP,
//   HEIF, JPEG XL or GIF file that its library cannot decode completely
//   fails (a GIF is read to the end of its first frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "picture/facts.h"
#include "raster/bitmap.h"

namespace tolva {

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t kMaxFileBytes = 512ull << 20;  // 512 MiB
inline constexpr std::int64_t kMaxSide = 32767;
inline constexpr std::int64_t kMaxPixels = 128ll << 20;  // 512 MiB of RGB32 pixels

enum class PictureFormat { Unknown, Jpeg, Bmp, Png, Webp, Heif, Jxl, Gif };

// The format by the first bytes of a file.
PictureFormat SniffFormat(const std::uint8_t* data, std::size_t size);

// Throws PictureError when width x height is not a picture tolva can hold.
void CheckPictureSize(std::int64_t width, std::int64_t height);

// Reads a whole regular file, at most kMaxFileBytes. Throws PictureError.
std::string ReadPictureFile(const std::string& path);

// Decoders of a whole file held in memory, each giving the picture as
// stored. Throw PictureError.
TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);
// A JPEG at the smallest of the decoder's scales that still covers its size
// fitted into `fit` (the whole size for a box of 0 x 0, or a picture that
// fits); `full`, when given, gets the stored picture's whole size.
TBitmap DecodeJpegReduced(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full);
// A JPEG fitted into `fit` as the loader fits it, in its stored
// orientation: decoded at the smallest of the decoder's scales that still
// covers the fitted size, and resampled (Resample's result, pixel for pixel)
// while the decoder delivers the rows; `finish`, when given, is done to
// every row of the result. `full`, when given, gets the stored picture's
// whole size.
TBitmap DecodeJpegFitted(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full,
                         const std::function<void(std::uint32_t* row, int width)>& finish = {});
TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);
TBitmap DecodePng(const std::uint8_t* data, std::size_t size);
TBitmap DecodeWebp(const std::uint8_t* data, std::size_t size);
TBitmap DecodeHeif(const std::uint8_t* data, std::size_t size);
TBitmap DecodeJxl(const std::uint8_t* data, std::size_t size);
TBitmap DecodeGif(const std::uint8_t* data, std::size_t size);

// The EXIF orientation of a JPEG (1 to 8); 1 without EXIF, without the tag,
// or with a tag that is damaged or out of range.
int JpegOrientation(const std::uint8_t* data, std::size_t size);

// The stored picture turned upright for an EXIF orientation: 2 mirrors, 3
// turns by a half, 4 flips, 5 to 8 swap width and height (5 transposes, 6
// turns clockwise, 7 transverses, 8 turns anticlockwise). Any other value
// leaves it as it is.
TBitmap Orient(TBitmap stored, int orientation);

// The picture as its file stores it, by content. Throws PictureError.
TBitmap DecodeStored(const std::uint8_t* data, std::size_t size);
// The picture upright, by content, fitted into `fit` when it is given (see
// the contract; 0 x 0: at its own size): what LoadPicture gives for a file.
TBitmap DecodePicture(const std::uint8_t* data, std::size_t size, TPoint fit = {});

// A black bitmap for a decoder to fill, after CheckPictureSize passed; a
// failed allocation becomes a PictureError.
TBitmap NewPictureBitmap(int width, int height);
// The same with its pixels unset, for a decoder that writes every one of
// them or fails: no time goes into clearing what is overwritten anyway.
TBitmap UnsetPictureBitmap(int width, int height);

// Reads and decodes the file by its content, in a read buffer of its own,
// fitted into `fit` when it is given. Throws PictureError.
TBitmap LoadPicture(const std::string& path, TPoint fit = {});

// A picture as the show's loader hands it over: the bitmap with what its
// file tells about the photo (none for a bitmap made some other way).
struct LoadedPicture {
  LoadedPicture(TBitmap bitmap = {}, PictureFacts facts = {})  // NOLINT(google-explicit-constructor)
      : Bitmap(std::move(bitmap)), Facts(std::move(facts)) {}
  TBitmap Bitmap;
  PictureFacts Facts;
};

// The bytes of a file as read: not cleared before they are read into, and in
// huge pages when large, like pixels.
using FileBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Loads pictures one after another as LoadPicture does, keeping its read
// buffer from one file to the next, as a fresh one costs its page faults
// every time (the show's loader). A very large file's buffer is not kept.
// Load may run on any thread: loads come one at a time, and one that meets
// another still running (stuck on a dead network share, say) reads into a
// buffer of its own.
class PictureReader {
 public:
  // With `facts`, also what the file tells about the photo
  // (ReadPictureFacts, and the folder of `path`), from the bytes read.
  TBitmap Load(const std::string& path, TPoint fit = {}, PictureFacts* facts = nullptr);

 private:
  std::mutex mutex_;
  FileBytes bytes_;
};

// The built-in 384 x 307 picture, decoded from the copy compiled into the
// program.
TBitmap BuiltinPicture();

}  // namespace tolva
