// PNG decoding through libpng.
//
// Every colour type and bit depth comes out as 8-bit rows of pixel words straight
// into the bitmap: palettes and gray expanded, low bit depths widened, tRNS made
// alpha, 16-bit channels rounded to 8 bits (libpng's png_set_scale_16 gives
// round(v * 255 / 65535), unlike png_set_strip_16, which truncates),
// interlaced pictures assembled by libpng. The alpha is then composited
// over black on those 8-bit values (not with png_set_background, which
// composites in linear light). Gamma, colour profiles and bKGD are ignored.
//
// libpng reports errors by longjmp; the one setjmp lives in Read below, and
// everything it touches after the jump is reached through the reader
// object, so no local changed between setjmp and longjmp is read again.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/formats.h"
#include "picture/picture.h"

namespace tolva {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

class PngReader {
 public:
  PngReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) throw PictureError("PNG: cannot start the decoder");
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Decodes into bitmap_; false with error_ set when libpng gave up.
  bool Read() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, OnRead);
    png_read_info(png_, info_);
    const png_uint_32 w = png_get_image_width(png_, info_), h = png_get_image_height(png_, info_);
    if (!CheckSize(w, h)) return false;

    png_set_expand(png_);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    // Bytes in the order of a 0xAARRGGBB word, opaque alpha where there is none.
    if constexpr (std::endian::native == std::endian::little) {
      png_set_bgr(png_);
      png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
    } else {
      png_set_filler(png_, 0xFF, PNG_FILLER_BEFORE);
      png_set_swap_alpha(png_);
    }
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != static_cast<png_size_t>(w) * 4) {
      error_ = "unexpected row layout";
      return false;
    }
    if (!Allocate(static_cast<int>(w), static_cast<int>(h))) return false;
    png_read_image(png_, rows_.data());
    png_read_end(png_, nullptr);
    return true;
  }

  TBitmap Take() { return std::move(bitmap_); }
  const std::string& Error() const { return error_; }

 private:
  // Outside the jump's reach: any PictureError is caught here and kept.
  bool CheckSize(png_uint_32 w, png_uint_32 h) {
    try {
      CheckPictureSize(w, h);
      return true;
    } catch (const PictureError& e) {
      error_ = e.what();
      return false;
    }
  }
  bool Allocate(int w, int h) {
    try {
      bitmap_ = UnsetPictureBitmap(w, h);
      rows_.resize(static_cast<std::size_t>(h));
    } catch (const PictureError& e) {
      error_ = e.what();
      return false;
    } catch (const std::bad_alloc&) {
      error_ = "not enough memory";
      return false;
    }
    for (int y = 0; y < h; ++y)
      rows_[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(bitmap_.Row(y));
    return true;
  }

  static void OnRead(png_structp png, png_bytep out, png_size_t n) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > self->size_ - self->at_) png_error(png, "file ends early");
    std::memcpy(out, self->data_ + self->at_, n);
    self->at_ += n;
  }
  static void OnError(png_structp png, png_const_charp message) {
    static_cast<PngReader*>(png_get_error_ptr(png))->error_ = message ? message : "error";
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  TBitmap bitmap_;
  std::vector<png_bytep> rows_;
  std::string error_;
};

}  // namespace

const PictureDecoder kPngDecoder = {PictureFormat::Png, IsPng, DecodePng, nullptr};

namespace {

// libpng allocates a chunk's whole declared length before it reads the
// chunk's data, so a few bytes declaring a chunk of hundreds of megabytes
// would make it allocate that much. The file is in memory: every chunk up
// to IEND must fit in what follows its header, or the file is cut short or
// damaged and refused before libpng sees it.
void CheckChunks(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 8;  // after the signature
  while (pos + 8 <= size) {
    const std::uint64_t length =
        (std::uint64_t{data[pos]} << 24) | (data[pos + 1] << 16) | (data[pos + 2] << 8) | data[pos + 3];
    const bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
    if (length + 12 > size - pos) throw PictureError("PNG: a chunk runs past the end of the file");
    if (end) return;
    pos += static_cast<std::size_t>(length) + 12;
  }
}

}  // namespace

TBitmap DecodePng(const std::uint8_t* data, std::size_t size) {
  if (!IsPng(data, size)) throw PictureError("PNG: not a PNG file");
  CheckChunks(data, size);
  PngReader reader(data, size);
  if (!reader.Read()) throw PictureError("PNG: " + reader.Error());
  TBitmap bmp = reader.Take();
  CompositeOverBlack(bmp);
  return bmp;
}

}  // namespace tolva
