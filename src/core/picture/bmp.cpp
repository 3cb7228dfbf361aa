// BMP decoding.
//
// Headers: OS/2 1.x (12 bytes), OS/2 2.x (16 to 64 bytes, read like the
// Windows info header where the layouts agree), and the Windows info header
// with its later versions (40, 52, 56, 108 and 124 bytes).
// Pixels: 1, 2, 4 and 8 bits through the palette, 16 and 32 bits through
// bit fields (default or given masks of any width), 24 bits as BGR, RLE8 and
// RLE4. Alpha is ignored: a pixel is its red, green and blue, nothing
// composited.
//
// What counts as broken, and what happens then:
// - Every size and offset is checked against the file before it is used, and
//   the picture size against CheckPictureSize before pixels are allocated.
// - Uncompressed pixel data must be complete (the last row may lack its
//   padding); a short file is an error, checked before allocating.
// - RLE data is decoded until its end-of-bitmap marker. A run, literal or
//   delta that leaves the picture is an error, and so is data that ends
//   before the marker while rows are still missing. Pixels the data skips
//   (deltas, early end of line or of bitmap) stay black.
// - A palette index beyond the palette gives black.
// - A declared palette that does not fit between the header and the pixel
//   data is an error; without a declared count, the palette is what fits.
// - Fields nothing depends on (file size, image size, resolution) are not
//   checked.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/formats.h"
#include "picture/picture.h"

namespace tolva {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw PictureError("BMP: " + why); }

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::uint32_t kBlack = 0xFF000000u;

inline std::uint32_t Word(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return kBlack | (r << 16) | (g << 8) | b;
}

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: RLE24
  kPng = 5,
  kAlphaBitfields = 6,
};

// One colour channel of a bit-field pixel, scaled exactly to 0..255 with
// rounding to nearest, so that a full-scale value of any width is 255.
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;  // an absent channel reads as 0
    shift_ = std::countr_zero(mask);
    max_ = mask >> shift_;
    if ((max_ & (max_ + 1)) != 0) Fail("bit field mask is not contiguous");
    if (max_ <= 0xFFFF) {
      lut_.resize(max_ + 1);
      for (std::uint64_t v = 0; v <= max_; ++v) lut_[v] = Scale(v);
    }
  }
  std::uint32_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return lut_.empty() ? Scale(v) : lut_[v];
  }

 private:
  std::uint8_t Scale(std::uint64_t v) const { return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_); }

  std::uint32_t mask_ = 0;
  int shift_ = 0;
  std::uint64_t max_ = 0;
  std::vector<std::uint8_t> lut_;
};

struct Header {
  std::uint32_t size = 0;  // of the info header
  bool os2 = false;        // OS/2 layout: compression codes 3 and 4 differ, no top-down
  bool core = false;       // 12-byte OS/2 1.x header: 16-bit sizes, 3-byte palette entries
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  std::uint32_t planes = 0, bitCount = 0, compression = kRgb, colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks = false;
  std::uint64_t masksEnd = 0;  // file offset after the header and any masks
};

Header ReadHeader(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.size = U32(data + 14);
  const std::uint32_t hs = h.size;
  const bool windows = hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124;
  h.core = hs == 12;
  h.os2 = h.core || hs == 64 || (hs >= 16 && hs < 40 && hs % 4 == 0);
  if (!windows && !h.os2) Fail("unsupported header size " + std::to_string(hs));
  if (14 + std::uint64_t{hs} > size) Fail("file ends inside the header");
  const std::uint8_t* p = data + 14;

  if (h.core) {
    h.width = U16(p + 4);
    h.height = U16(p + 6);
    h.planes = U16(p + 8);
    h.bitCount = U16(p + 10);
  } else {
    if (h.os2) {  // sizes are unsigned, rows always bottom-up
      h.width = U32(p + 4);
      h.height = U32(p + 8);
    } else {
      h.width = static_cast<std::int32_t>(U32(p + 4));
      h.height = static_cast<std::int32_t>(U32(p + 8));
    }
    h.planes = U16(p + 12);
    h.bitCount = U16(p + 14);
    if (hs >= 20) h.compression = U32(p + 16);
    if (hs >= 36) h.colorsUsed = U32(p + 32);
  }
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;  // int64: even INT32_MIN negates safely
  }
  h.masksEnd = 14 + std::uint64_t{hs};

  if (!h.os2 && (h.compression == kBitfields || h.compression == kAlphaBitfields)) {
    h.hasMasks = true;
    const int count = h.compression == kAlphaBitfields ? 4 : 3;
    if (hs >= 52) {  // the masks are part of the header
      for (int i = 0; i < 4 && 40 + 4 * i + 4 <= static_cast<int>(hs); ++i) h.masks[i] = U32(p + 40 + 4 * i);
    } else {  // the masks follow a 40-byte header
      if (h.masksEnd + 4 * count > size) Fail("file ends inside the bit field masks");
      for (int i = 0; i < count; ++i) h.masks[i] = U32(data + h.masksEnd + 4 * i);
      h.masksEnd += 4 * count;
    }
  }
  return h;
}

// Checks that the header describes something this reader decodes, with a
// message that says what is wrong otherwise.
void Validate(const Header& h) {
  if (h.os2) {  // OS/2 2.x codes: 0 to 2 as Windows, 3 Huffman 1D, 4 RLE24
    if (h.compression == 3) Fail("Huffman 1D compression is not supported");
    if (h.compression == 4) Fail("RLE24 compression is not supported");
    if (h.compression > kRle4) Fail("unknown compression " + std::to_string(h.compression));
  }
  if (h.compression == kJpeg) Fail("embedded JPEG pictures are not supported");
  if (h.compression == kPng) Fail("embedded PNG pictures are not supported");
  if (h.compression > kAlphaBitfields) Fail("unknown compression " + std::to_string(h.compression));
  if (h.planes != 1) Fail("plane count " + std::to_string(h.planes) + " is not 1");
  const std::uint32_t b = h.bitCount;
  if (b == 64) Fail("64-bit pixels are not supported");
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
    Fail("bad bit count " + std::to_string(b));
  }
  switch (h.compression) {
    case kRle8:
    case kRle4:
      if (b != (h.compression == kRle8 ? 8u : 4u)) {
        Fail(std::string(h.compression == kRle8 ? "RLE8" : "RLE4") + " with " + std::to_string(b) +
             " bits per pixel");
      }
      if (h.topDown) Fail("RLE pictures cannot be stored top-down");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (b != 16 && b != 32) Fail("bit fields with " + std::to_string(b) + " bits per pixel");
      for (int i = 0; i < 3; ++i) {
        if (b == 16 && h.masks[i] > 0xFFFF) Fail("bit field mask wider than the pixel");
      }
      break;
    default:
      break;
  }
  if (h.width <= 0) Fail("width " + std::to_string(h.width) + " is not positive");
  if (h.height == 0) Fail("height is 0");
  CheckPictureSize(h.width, h.height);
}

// Row sizes in 64 bits: width and bit count are both checked by now, so
// nothing here can overflow (at most 32767 * 32 bits a row).
std::uint64_t RowBytes(const Header& h) { return (static_cast<std::uint64_t>(h.width) * h.bitCount + 7) / 8; }
std::uint64_t RowStride(const Header& h) { return (RowBytes(h) + 3) / 4 * 4; }

using Palette = std::array<std::uint32_t, 256>;

// Unused entries, and indices beyond a short palette, are black.
Palette ReadPalette(const Header& h, const std::uint8_t* data, std::size_t size, std::uint64_t pixelOffset) {
  Palette pal;
  pal.fill(kBlack);
  const std::uint64_t start = h.masksEnd;
  const std::uint64_t entry = h.core ? 3 : 4;
  const std::uint64_t end = pixelOffset < size ? pixelOffset : size;
  const std::uint64_t room = end > start ? (end - start) / entry : 0;
  std::uint64_t count;
  if (h.colorsUsed != 0) {
    if (h.colorsUsed > room) {
      Fail("palette of " + std::to_string(h.colorsUsed) + " colours does not fit before the pixel data");
    }
    count = h.colorsUsed;
  } else {
    count = h.bitCount <= 8 ? std::min<std::uint64_t>(std::uint64_t{1} << h.bitCount, room) : 0;
  }
  if (h.bitCount > 8) return pal;  // a palette for true-colour pixels is only a hint
  count = std::min<std::uint64_t>(count, std::uint64_t{1} << h.bitCount);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data + start + i * entry;
    pal[i] = Word(e[2], e[1], e[0]);
  }
  return pal;
}

// Uncompressed rows: the file holds them bottom-up unless the height was
// negative, each padded to a multiple of four bytes.
void DecodeRows(const Header& h, const Palette& pal, const std::uint8_t* data, std::uint64_t offset,
                TBitmap& bmp) {
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const std::uint64_t stride = RowStride(h);

  Channel red, green, blue;
  bool plain32 = false;
  if (h.bitCount == 16 || h.bitCount == 32) {
    std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
    if (!h.hasMasks) {
      if (h.bitCount == 16) r = 0x7C00, g = 0x03E0, b = 0x001F;
      else r = 0xFF0000, g = 0xFF00, b = 0xFF;
    }
    plain32 = h.bitCount == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
    if (!plain32) red = Channel(r), green = Channel(g), blue = Channel(b);
  }

  for (int r = 0; r < ht; ++r) {
    const std::uint8_t* src = data + offset + static_cast<std::uint64_t>(r) * stride;
    std::uint32_t* dst = bmp.Row(h.topDown ? r : ht - 1 - r);
    switch (h.bitCount) {
      case 1:
      case 2:
      case 4: {
        const unsigned bits = h.bitCount, perByte = 8 / bits, mask = (1u << bits) - 1;
        for (int x = 0; x < w; ++x) {
          const unsigned shift = 8 - bits * (1 + x % perByte);
          dst[x] = pal[(src[x / perByte] >> shift) & mask];
        }
        break;
      }
      case 8:
        for (int x = 0; x < w; ++x) dst[x] = pal[src[x]];
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          const std::uint32_t px = U16(src + 2 * x);
          dst[x] = Word(red(px), green(px), blue(px));
        }
        break;
      case 24:
        for (int x = 0; x < w; ++x) dst[x] = Word(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      case 32:
        if (plain32) {
          for (int x = 0; x < w; ++x) dst[x] = Word(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        } else {
          for (int x = 0; x < w; ++x) {
            const std::uint32_t px = U32(src + 4 * x);
            dst[x] = Word(red(px), green(px), blue(px));
          }
        }
        break;
    }
  }
}

// RLE8 and RLE4: pairs of (count, value) runs, or an escape (0, code):
// 0 end of line, 1 end of bitmap, 2 delta (dx, dy), 3..255 a literal of that
// many pixels padded to an even number of bytes. Rows go bottom-up. Without
// a bitmap the data is only checked: a damaged stream fails before memory
// for the picture is taken (a few bytes can declare a picture of 500 MB).
void DecodeRle(const Header& h, const Palette& pal, const std::uint8_t* data, std::size_t size,
               std::uint64_t offset, TBitmap* bmp) {
  const bool four = h.compression == kRle4;
  const std::int64_t w = h.width, ht = h.height;
  const std::uint8_t* p = data + offset;
  const std::uint8_t* const end = data + size;
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom

  auto put = [&](unsigned index) {
    if (bmp) bmp->Row(static_cast<int>(ht - 1 - y))[x] = pal[index];
    ++x;
  };

  for (;;) {
    if (end - p < 2) {
      if (y >= ht || (y == ht - 1 && x == w)) return;  // every row is there: accept a missing marker
      Fail("RLE data ends before the end of the picture");
    }
    const unsigned count = p[0], code = p[1];
    p += 2;
    if (count > 0) {
      if (y >= ht || x + count > w) Fail("RLE run leaves the picture");
      for (unsigned i = 0; i < count; ++i) put(four ? ((i & 1) ? code & 15 : code >> 4) : code);
      continue;
    }
    switch (code) {
      case 0:  // end of line
        x = 0;
        if (++y > ht) Fail("RLE end of line below the picture");
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta
        if (end - p < 2) Fail("RLE data ends inside a delta");
        x += p[0];
        y += p[1];
        p += 2;
        if (x > w || y > ht) Fail("RLE delta leaves the picture");
        break;
      }
      default: {  // literal
        const std::int64_t bytes = four ? (code + 1) / 2 : code;
        if (end - p < bytes) Fail("RLE data ends inside a literal");
        if (y >= ht || x + code > w) Fail("RLE literal leaves the picture");
        for (unsigned i = 0; i < code; ++i) put(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
        p += bytes;
        if ((bytes & 1) && p < end) ++p;  // word padding
        break;
      }
    }
  }
}

bool IsBmp(const std::uint8_t* data, std::size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

}  // namespace

const PictureDecoder kBmpDecoder = {PictureFormat::Bmp, IsBmp, DecodeBmp, nullptr, nullptr, BmpColour};

ColourDescription BmpColour(const std::uint8_t* data, std::size_t size) {
  // Only the Windows V4 (108 bytes) and V5 (124 bytes) headers say anything
  // about colour: a colour space type at 56, the endpoints of the three
  // primaries (CIEXYZ in 2.30 fixed point) at 60, a gamma per channel
  // (16.16) at 96, and in V5 an embedded profile's offset (from the header's
  // start) and size at 112 and 116.
  if (!IsBmp(data, size) || size < 18) return {};
  const std::uint32_t hs = U32(data + 14);
  if ((hs != 108 && hs != 124) || 14 + std::uint64_t{hs} > size) return {};
  const std::uint8_t* h = data + 14;
  constexpr std::uint32_t kCalibratedRgb = 0, kSrgb = 0x73524742 /* 'sRGB' */,
                          kWindows = 0x57696E20 /* 'Win ' */, kEmbedded = 0x4D424544 /* 'MBED' */;
  const std::uint32_t type = U32(h + 56);
  if (type == kSrgb || type == kWindows) return ColourDescription::Srgb();
  if (type == kEmbedded && hs == 124) {
    const std::uint64_t offset = 14 + std::uint64_t{U32(h + 112)}, length = U32(h + 116);
    if (length < 128 || length > kMaxProfileBytes || offset > size || length > size - offset) return {};
    return ColourDescription::FromIcc({data + offset, data + offset + length});
  }
  if (type != kCalibratedRgb) return {};  // a linked profile (a file name) is not followed
  // Many writers leave the calibration all zero: that says nothing.
  ColourDescription d;
  d.Type = ColourDescription::Kind::Parametric;
  ColourDescription::Xy* primaries[3] = {&d.Red, &d.Green, &d.Blue};
  for (int i = 0; i < 3; ++i) {
    const double x = U32(h + 60 + 12 * i) / double(1u << 30), y = U32(h + 64 + 12 * i) / double(1u << 30),
                 z = U32(h + 68 + 12 * i) / double(1u << 30);
    if (x + y + z <= 0 || y <= 0) return {};
    *primaries[i] = {x / (x + y + z), y / (x + y + z)};
    const double gamma = U32(h + 96 + 4 * i) / 65536.0;
    if (gamma < 0.1 || gamma > 10) return {};
    d.Gamma[static_cast<std::size_t>(i)] = gamma;
  }
  // The header has no white point: the endpoints are taken as relative to
  // D65, sRGB's.
  return d;
}

TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size) {
  if (!IsBmp(data, size)) Fail("not a BMP file");
  if (size < 18) Fail("file ends inside the header");
  const std::uint64_t pixelOffset = U32(data + 10);

  const Header h = ReadHeader(data, size);
  Validate(h);
  if (pixelOffset < h.masksEnd) Fail("pixel data offset points into the header");
  if (pixelOffset >= size) Fail("pixel data offset is beyond the end of the file");
  const Palette pal = ReadPalette(h, data, size, pixelOffset);

  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (!rle) {
    // The pixel data must be complete, checked before allocating for it. The
    // last row may go without its padding.
    const std::uint64_t available = size - pixelOffset;
    const std::uint64_t needed = RowStride(h) * static_cast<std::uint64_t>(h.height - 1) + RowBytes(h);
    if (available < needed) {
      Fail("file ends inside the pixel data (" + std::to_string(needed) + " bytes needed, " +
           std::to_string(available) + " there)");
    }
  }
  if (rle) DecodeRle(h, pal, data, size, pixelOffset, nullptr);
  // RLE may skip pixels, which stay black; uncompressed rows write them all.
  TBitmap bmp = rle ? NewPictureBitmap(static_cast<int>(h.width), static_cast<int>(h.height))
                    : UnsetPictureBitmap(static_cast<int>(h.width), static_cast<int>(h.height));
  if (rle) {
    DecodeRle(h, pal, data, size, pixelOffset, &bmp);
  } else {
    DecodeRows(h, pal, data, pixelOffset, bmp);
  }
  return bmp;
}

}  // namespace tolva
