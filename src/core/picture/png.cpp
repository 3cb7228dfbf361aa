// PNG decoding through libpng.
//
// Every colour type and bit depth comes out as 8-bit rows of pixel words straight
// into the bitmap: palettes and gray expanded, low bit depths widened, tRNS made
// alpha, 16-bit channels rounded to 8 bits (libpng's png_set_scale_16 gives
// round(v * 255 / 65535), unlike png_set_strip_16, which truncates),
// interlaced pictures assembled by libpng. The alpha is then composited
// over black on those 8-bit values (not with png_set_background, which
// composites in linear light). bKGD is ignored. The colour chunks (cICP,
// iCCP, sRGB, gAMA, cHRM) are read by a walk of the chunks of their own
// (PngColour), for the loader's conversion.
//
// A 16-bit picture whose colours are converted (DecodePngDeep) keeps its 16
// bits up to the conversion: its rows come from libpng as red, green, blue
// and alpha of 16 bits, are composited over black on those values
// (round(c * a / 65535)), and go through the conversion into the bitmap's
// 8-bit pixels. An interlaced one is assembled whole at 16 bits first (8
// bytes a pixel) when it has at most kMaxDeepInterlaced pixels; a larger one,
// or one for which that memory cannot be had, is decoded at 8 bits as any
// other and converted after.
//
// libpng reports errors by longjmp; the one setjmp lives in Read below, and
// everything it touches after the jump is reached through the reader
// object, so no local changed between setjmp and longjmp is read again.
#include <png.h>
#include <zlib.h>

#include <algorithm>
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

// The largest interlaced 16-bit picture assembled whole at 16 bits: 256 MiB.
constexpr std::int64_t kMaxDeepInterlaced = 32ll << 20;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

class PngReader {
 public:
  // With `colour`, a 16-bit picture is converted from its 16 bits where
  // the description calls for a conversion (Deep says whether it was).
  PngReader(const std::uint8_t* data, std::size_t size, const ColourDescription* colour = nullptr)
      : data_(data), size_(size), colour_(colour) {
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
    if (colour_ && png_get_bit_depth(png_, info_) == 16 &&
        StartDeep(static_cast<int>(w), static_cast<int>(h),
                  png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE))
      return ReadDeep(static_cast<int>(w), static_cast<int>(h));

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
  bool Deep() const { return static_cast<bool>(deep_); }

 private:
  // The 16-bit rows, composited and converted one by one into the bitmap.
  bool ReadDeep(int w, int h) {
    png_set_expand(png_);  // tRNS to alpha
    png_set_gray_to_rgb(png_);
    png_set_filler(png_, 0xFFFF, PNG_FILLER_AFTER);
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png_);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != static_cast<png_size_t>(w) * 8) {
      error_ = "unexpected row layout";
      return false;
    }
    if (!rows_.empty()) png_read_image(png_, rows_.data());
    for (int y = 0; y < h; ++y) {
      std::uint16_t* row =
          rows_.empty() ? deepRow_.data() : deepImage_.data() + static_cast<std::size_t>(y) * w * 4;
      if (rows_.empty()) png_read_row(png_, reinterpret_cast<png_bytep>(row), nullptr);
      FinishDeepRow(row, bitmap_.Row(y), w);
    }
    png_read_end(png_, nullptr);
    return true;
  }

  // Outside the jump's reach: the conversion and the memory for a 16-bit
  // picture (its row, or its whole picture when interlaced), or false and
  // the picture is read at 8 bits.
  bool StartDeep(int w, int h, bool interlaced) {
    if (interlaced && std::int64_t{w} * h > kMaxDeepInterlaced) return false;
    try {
      deep_ = DeepColourRows(*colour_);
      if (!deep_) return false;
      bitmap_ = UnsetPictureBitmap(w, h);
      const std::size_t row = static_cast<std::size_t>(w) * 4;
      if (interlaced) {
        deepImage_.resize(row * static_cast<std::size_t>(h));
        rows_.resize(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
          rows_[static_cast<std::size_t>(y)] =
              reinterpret_cast<png_bytep>(deepImage_.data() + row * static_cast<std::size_t>(y));
      } else {
        deepRow_.resize(row);
      }
      return true;
    } catch (const std::bad_alloc&) {
    } catch (const PictureError&) {
    }
    deep_ = {};
    bitmap_ = TBitmap();
    std::vector<std::uint16_t>().swap(deepImage_);
    std::vector<png_bytep>().swap(rows_);
    return false;
  }

  // Over black on the 16-bit values, packed as red, green and blue in
  // place, then converted into the bitmap's row.
  void FinishDeepRow(std::uint16_t* row, std::uint32_t* out, int w) const {
    for (int x = 0; x < w; ++x) {
      const std::uint16_t* p = row + 4 * x;
      std::uint32_t v[4] = {p[0], p[1], p[2], p[3]};
      if (v[3] != 0xFFFF)
        for (int c = 0; c < 3; ++c) v[c] = (v[c] * v[3] + 32767) / 65535;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint16_t>(v[c]);
    }
    deep_(row, out, w);
  }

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
  const ColourDescription* colour_;
  DeepRowFinish deep_;
  std::vector<std::uint16_t> deepRow_, deepImage_;
  TBitmap bitmap_;
  std::vector<png_bytep> rows_;
  std::string error_;
};

}  // namespace

const PictureDecoder kPngDecoder = {PictureFormat::Png, IsPng,   DecodePng,    nullptr, nullptr,
                                    PngColour,          nullptr, DecodePngDeep};

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// An iCCP chunk's profile: a name of 1 to 79 bytes, its NUL, the method
// (0, zlib), and the compressed profile, inflated to at most
// kMaxProfileBytes. Empty when anything is wrong.
std::vector<std::uint8_t> InflateIccp(const std::uint8_t* body, std::size_t length) {
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(body, 0, std::min<std::size_t>(length, 80)));
  if (!nul || nul == body || nul + 2 > body + length || nul[1] != 0) return {};
  const std::uint8_t* in = nul + 2;
  const std::size_t inSize = static_cast<std::size_t>(body + length - in);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::vector<std::uint8_t> out;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inSize);
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t have = out.size();
    if (have >= kMaxProfileBytes) break;
    out.resize(std::min(kMaxProfileBytes, std::max<std::size_t>(have * 2, 4096)));
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(out.size() - have);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // data cut short
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  return out;
}

}  // namespace

ColourDescription PngColour(const std::uint8_t* data, std::size_t size) {
  if (!IsPng(data, size)) return {};
  // The colour chunks come before the picture data (IDAT); later ones are
  // not looked at. In the order of precedence: cICP, iCCP, sRGB, then gAMA
  // with cHRM.
  ColourDescription cicp, iccp, gamma;
  bool srgb = false, hasGamma = false, hasChrm = false;
  std::size_t pos = 8;
  while (pos + 12 <= size) {
    const std::uint64_t length = Be32(data + pos);
    if (length > size - pos - 12) break;
    const std::uint8_t* type = data + pos + 4;
    const std::uint8_t* body = data + pos + 8;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "cICP", 4) == 0 && length == 4 && cicp.Type == ColourDescription::Kind::Untagged) {
      // Primaries, transfer, matrix (0: RGB, the only one PNG allows), full range.
      if (body[2] == 0) cicp = ColourDescription::FromNclx(body[0], body[1], 0, body[3] != 0);
    } else if (std::memcmp(type, "iCCP", 4) == 0 && iccp.Type == ColourDescription::Kind::Untagged) {
      std::vector<std::uint8_t> profile = InflateIccp(body, static_cast<std::size_t>(length));
      if (!profile.empty()) iccp = ColourDescription::FromIcc(std::move(profile));
    } else if (std::memcmp(type, "sRGB", 4) == 0 && length == 1) {
      srgb = true;
    } else if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && !hasGamma) {
      // The file's gamma is the exponent that encoded linear light, times
      // 100000; 0 says nothing.
      const std::uint32_t g = Be32(body);
      if (g != 0) {
        hasGamma = true;
        const double decode = 100000.0 / g;
        gamma.Gamma = {decode, decode, decode};
      }
    } else if (std::memcmp(type, "cHRM", 4) == 0 && length == 32 && !hasChrm) {
      hasChrm = true;
      auto xy = [&](int i) {
        return ColourDescription::Xy{Be32(body + 8 * i) / 100000.0, Be32(body + 8 * i + 4) / 100000.0};
      };
      gamma.White = xy(0), gamma.Red = xy(1), gamma.Green = xy(2), gamma.Blue = xy(3);
    }
    pos += static_cast<std::size_t>(length) + 12;
  }
  // PNG treats the 4th byte of cICP as "full range"; narrow range is not
  // used for pictures, and left as stored.
  if (cicp.Type != ColourDescription::Kind::Untagged && cicp.FullRange) return cicp;
  if (iccp.Type != ColourDescription::Kind::Untagged) return iccp;
  if (srgb) return ColourDescription::Srgb();
  if (hasGamma || hasChrm) {
    gamma.Type = ColourDescription::Kind::Parametric;
    return gamma;
  }
  return {};
}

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

TBitmap DecodePngDeep(const std::uint8_t* data, std::size_t size, const ColourDescription& colour,
                      bool* converted) {
  *converted = false;
  if (!IsPng(data, size)) throw PictureError("PNG: not a PNG file");
  CheckChunks(data, size);
  PngReader reader(data, size, &colour);
  if (!reader.Read()) throw PictureError("PNG: " + reader.Error());
  TBitmap bmp = reader.Take();
  *converted = reader.Deep();
  if (!*converted) CompositeOverBlack(bmp);
  return bmp;
}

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
