// Colour as the picture's file describes it: every format's description
// read and the picture converted to sRGB (or the display's profile), held
// against LittleCMS's own conversion of the same stored pixels; untagged and
// sRGB pictures left exactly as stored; damaged profiles and damaged JPEG
// ICC pieces leave the picture as stored.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "picture/colour.h"
#include "picture/picture.h"
#include "raster/resample.h"

namespace tolva {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kData = TOLVA_TESTDATA;

// ---- Profiles, made with LittleCMS ----------------------------------------

struct Primaries {
  cmsCIExyY white;
  cmsCIExyYTRIPLE rgb;
};

const cmsCIExyY kD65xy = {0.3127, 0.3290, 1}, kD50xy = {0.3457, 0.3585, 1};
const Primaries kSrgbPrimaries = {kD65xy, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}};
const Primaries kAdobePrimaries = {kD65xy, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}};
const Primaries kP3Primaries = {kD65xy, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}};
const Primaries kProPhotoPrimaries = {kD50xy,
                                      {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}};
const Primaries kBt2020Primaries = {kD65xy, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}};
// sRGB with its red and green primaries swapped: a pure red stored value
// is green light.
const Primaries kSwappedPrimaries = {kD65xy, {{0.30, 0.60, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}}};

cmsToneCurve* SrgbTrc() {
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// An RGB matrix-shaper profile; gamma 0 means sRGB's curve.
Bytes MakeProfile(const Primaries& p, double gamma, const char* description) {
  cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : SrgbTrc();
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&p.white, &p.rgb, curves);
  cmsFreeToneCurve(curve);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  Bytes out(n);
  cmsSaveProfileToMem(h, out.data(), &n);
  cmsCloseProfile(h);
  return out;
}

const Bytes& AdobeRgb() {
  static const Bytes p = MakeProfile(kAdobePrimaries, 563.0 / 256, "Adobe RGB (1998) compatible");
  return p;
}
const Bytes& DisplayP3() {
  static const Bytes p = MakeProfile(kP3Primaries, 0, "Display P3 compatible");
  return p;
}
const Bytes& ProPhoto() {
  static const Bytes p = MakeProfile(kProPhotoPrimaries, 1.8, "ProPhoto RGB compatible");
  return p;
}
const Bytes& Swapped() {
  static const Bytes p = MakeProfile(kSwappedPrimaries, 0, "red and green swapped");
  return p;
}
// A gray profile of linear light (D50, as ICC's gray profiles are).
const Bytes& LinearGray() {
  static const Bytes p = [] {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(h, out.data(), &n);
    cmsCloseProfile(h);
    return out;
  }();
  return p;
}
// sRGB by its numbers, under a name that does not say so.
const Bytes& UnnamedSrgb() {
  static const Bytes p = MakeProfile(kSrgbPrimaries, 0, "Camera standard");
  return p;
}
const Bytes& BuiltInSrgb() {
  static const Bytes p = [] {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(h, out.data(), &n);
    cmsCloseProfile(h);
    return out;
  }();
  return p;
}
// A profile whose every tag points past its end.
Bytes Damaged(Bytes p) {
  const std::size_t tags = std::size_t{p[128]} << 24 | p[129] << 16 | p[130] << 8 | p[131];
  for (std::size_t i = 0; i < tags && 132 + 12 * i + 12 <= p.size(); ++i) p[132 + 12 * i + 4] = 0x7F;
  return p;
}

// ---- Pictures -----------------------------------------------------------

constexpr int kW = 96, kH = 64;

// Saturated hues across, from dark to light down, and a gray ramp: colours
// that every one of the profiles moves.
TBitmap Pattern() {
  TBitmap b(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint32_t r, g, bl;
      if (y >= kH - 8) {
        r = g = bl = static_cast<std::uint32_t>(x * 255 / (kW - 1));
      } else {
        const double h = x * 6.0 / kW, f = h - std::floor(h), v = 40 + 215.0 * y / (kH - 9);
        const double q = v * (1 - f), t = v * f;
        const double c[6][3] = {{v, t, 0}, {q, v, 0}, {0, v, t}, {0, q, v}, {t, 0, v}, {v, 0, q}};
        const auto& k = c[static_cast<int>(h) % 6];
        r = static_cast<std::uint32_t>(k[0]), g = static_cast<std::uint32_t>(k[1]),
        bl = static_cast<std::uint32_t>(k[2]);
      }
      b.Row(y)[x] = 0xFF000000u | r << 16 | g << 8 | bl;
    }
  }
  return b;
}

Bytes Jpeg(const TBitmap& b) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, reinterpret_cast<const unsigned char*>(b.Bits()), b.Width(), b.Width() * 4, b.Height(),
              TJPF_BGRA, &out, &size, TJSAMP_444, 95, 0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// APP2 ICC_PROFILE segments right after SOI, the profile cut into pieces of
// `piece` bytes, in the order `order` gives (sequence numbers from 1);
// `count` overrides the count every segment declares.
Bytes WithIcc(const Bytes& jpeg, const Bytes& profile, std::size_t piece, std::vector<int> order = {},
              int count = 0) {
  const int n = static_cast<int>((profile.size() + piece - 1) / piece);
  if (order.empty())
    for (int i = 1; i <= n; ++i) order.push_back(i);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const int seq : order) {
    const std::size_t from = static_cast<std::size_t>(seq - 1) * piece;
    const std::size_t len = std::min(piece, profile.size() - std::min(from, profile.size()));
    const std::size_t segment = 2 + 12 + 2 + len;
    out.insert(out.end(),
               {0xFF, 0xE2, static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
    const char tag[12] = "ICC_PROFILE";
    out.insert(out.end(), tag, tag + 12);
    out.push_back(static_cast<std::uint8_t>(seq));
    out.push_back(static_cast<std::uint8_t>(count ? count : n));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
               profile.begin() + static_cast<std::ptrdiff_t>(from + len));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct PngChunks {
  Bytes icc;
  bool srgb = false;
  double gamma = 0;  // the file's gamma (encoding exponent), 0: none
  const Primaries* chrm = nullptr;
  bool sixteen = false;
};

Bytes Png(const TBitmap& b, const PngChunks& c) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.Width()), static_cast<png_uint_32>(b.Height()),
               c.sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // libpng checks a profile against the picture's colour type and drops
  // what it finds wrong; a damaged one is written as it is.
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_benign_errors(png, 1);
  if (!c.icc.empty()) png_set_iCCP(png, info, "icc", 0, c.icc.data(), static_cast<png_uint_32>(c.icc.size()));
  if (c.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (c.gamma > 0) png_set_gAMA(png, info, c.gamma);
  if (c.chrm)
    png_set_cHRM(png, info, c.chrm->white.x, c.chrm->white.y, c.chrm->rgb.Red.x, c.chrm->rgb.Red.y,
                 c.chrm->rgb.Green.x, c.chrm->rgb.Green.y, c.chrm->rgb.Blue.x, c.chrm->rgb.Blue.y);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(b.Width()) * (c.sixteen ? 6 : 3));
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint32_t p = b.Row(y)[x];
      const std::uint8_t v[3] = {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p)};
      for (int k = 0; k < 3; ++k) {
        if (c.sixteen) {
          row[static_cast<std::size_t>(6 * x + 2 * k)] = v[k];
          row[static_cast<std::size_t>(6 * x + 2 * k + 1)] = static_cast<std::uint8_t>(v[k] ^ (x & 0xFF));
        } else {
          row[static_cast<std::size_t>(3 * x + k)] = v[k];
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A lossless WebP in the extended layout, with an ICCP chunk.
Bytes Webp(const TBitmap& b, const Bytes& icc) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(reinterpret_cast<const std::uint8_t*>(b.Bits()), b.Width(),
                                                  b.Height(), b.Width() * 4, &out);
  const Bytes simple(out, out + size);
  WebPFree(out);
  const Bytes image(simple.begin() + 12, simple.end());  // the VP8L chunk
  Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x20, 0, 0, 0};
  const std::uint32_t w = static_cast<std::uint32_t>(b.Width() - 1),
                      h = static_cast<std::uint32_t>(b.Height() - 1);
  body.insert(body.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                           static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)});
  body.insert(body.end(), {'I', 'C', 'C', 'P', 0, 0, 0, 0});
  PutU32(body, body.size() - 4, static_cast<std::uint32_t>(icc.size()));
  body.insert(body.end(), icc.begin(), icc.end());
  if (icc.size() & 1) body.push_back(0);
  body.insert(body.end(), image.begin(), image.end());
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  PutU32(riff, 4, static_cast<std::uint32_t>(body.size()));
  riff.insert(riff.end(), body.begin(), body.end());
  return riff;
}

// libheif's writer: appends what it is given to the Bytes at userdata.
heif_error WriteTo(heif_context*, const void* data, size_t size, void* userdata) {
  auto* o = static_cast<Bytes*>(userdata);
  o->insert(o->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Gives img an ICC profile, nclx code points (primaries and transfer), both
// or neither.
void DescribeHeif(heif_image* img, const Bytes& icc, int primaries, int transfer) {
  if (!icc.empty()) heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
  if (primaries) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<std::uint16_t>(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(img, nclx);
    heif_nclx_color_profile_free(nclx);
  }
}

// An AVIF or HEIC with an ICC profile or nclx code points.
Bytes Heif(const TBitmap& b, heif_compression_format format, const Bytes& icc, int primaries = 0,
           int transfer = 0) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  heif_context_get_encoder_for_format(ctx, format, &enc);
  if (!enc) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(enc, 95);
  heif_image* img = nullptr;
  heif_image_create(b.Width(), b.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
  heif_image_add_plane(img, heif_channel_interleaved, b.Width(), b.Height(), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint32_t p = b.Row(y)[x];
      std::uint8_t* o = plane + static_cast<std::ptrdiff_t>(y) * stride + 3 * x;
      o[0] = static_cast<std::uint8_t>(p >> 16), o[1] = static_cast<std::uint8_t>(p >> 8),
      o[2] = static_cast<std::uint8_t>(p);
    }
  }
  DescribeHeif(img, icc, primaries, transfer);
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_context_encode_image(ctx, img, enc, options, nullptr);
  heif_encoding_options_free(options);
  heif_image_release(img);
  heif_encoder_release(enc);
  Bytes out;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = WriteTo;
  heif_context_write(ctx, &writer, &out);
  heif_context_free(ctx);
  return out;
}

// ---- Deep pictures --------------------------------------------------------

// A picture of 16-bit channels: red, green, blue per pixel, 0 to 65535.
struct Deep {
  int width = 0, height = 0;
  std::vector<std::uint16_t> rgb;
  std::uint16_t* At(int x, int y) { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
  const std::uint16_t* At(int x, int y) const {
    return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
  }
};

// Smooth ramps across, a band of 8 rows each: gray from black to white,
// dark gray, and dark to middle shades of a red, a green, a blue and a
// sky colour: where a wide-gamut profile's 8-bit steps land far apart in
// sRGB and show as bands.
Deep Gradients() {
  constexpr int kDeepW = 512, kBand = 8;
  const double colours[][3] = {{1, 1, 1},         {0.12, 0.12, 0.12}, {0.5, 0.12, 0.1},
                               {0.1, 0.45, 0.15}, {0.1, 0.15, 0.5},   {0.25, 0.4, 0.6}};
  Deep d;
  d.width = kDeepW, d.height = kBand * static_cast<int>(std::size(colours));
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      for (int c = 0; c < 3; ++c)
        d.At(x, y)[c] =
            static_cast<std::uint16_t>(std::lround(65535.0 * colours[y / kBand][c] * x / (kDeepW - 1)));
  return d;
}

// The 16-bit picture as a 16-bit RGB PNG with an iCCP chunk (none when
// empty) or an sRGB chunk, interlaced (Adam7) when asked; or as a gray one,
// of its red channel.
Bytes Png16(const Deep& d, const Bytes& icc, bool srgb = false, bool interlaced = false, bool gray = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(d.width), static_cast<png_uint_32>(d.height), 16,
               gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_benign_errors(png, 1);
  if (!icc.empty()) png_set_iCCP(png, info, "icc", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
  if (srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const std::size_t step = gray ? 3 : 1;
  std::vector<std::uint8_t> bytes(d.rgb.size() / step * 2);
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
    const std::uint16_t v = d.rgb[i * step];
    bytes[2 * i] = static_cast<std::uint8_t>(v >> 8), bytes[2 * i + 1] = static_cast<std::uint8_t>(v);
  }
  std::vector<png_bytep> rows;
  for (int y = 0; y < d.height; ++y)
    rows.push_back(bytes.data() + static_cast<std::size_t>(y) * d.width * (gray ? 2 : 6));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The 16-bit picture as a 10-bit HEIC, with an ICC profile or nclx code
// points; empty when libheif has no encoder for it. (libheif 1.15's AV1
// encoder stops on an assertion of libaom's at 10 bits: AVIF comes from
// avifenc, below.)
Bytes Heic10(const Deep& d, const Bytes& icc, int primaries = 0, int transfer = 0) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
  if (!enc) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(enc, 90);
  heif_image* img = nullptr;
  heif_image_create(d.width, d.height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &img);
  heif_image_add_plane(img, heif_channel_interleaved, d.width, d.height, 10);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint16_t>((d.At(x, y)[c] * 1023u + 32767) / 65535);
        std::uint8_t* o = plane + static_cast<std::ptrdiff_t>(y) * stride + 6 * x + 2 * c;
        o[0] = static_cast<std::uint8_t>(v), o[1] = static_cast<std::uint8_t>(v >> 8);
      }
  DescribeHeif(img, icc, primaries, transfer);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->macOS_compatibility_workaround_no_nclx_profile = 0;  // libheif leaves nclx out of HEIC otherwise
  const heif_error e = heif_context_encode_image(ctx, img, enc, options, nullptr);
  heif_encoding_options_free(options);
  heif_image_release(img);
  heif_encoder_release(enc);
  Bytes out;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = WriteTo;
  if (e.code == heif_error_Ok) heif_context_write(ctx, &writer, &out);
  heif_context_free(ctx);
  return out;
}

// The 16-bit picture as a 10-bit AVIF (4:4:4, nearly lossless) with an ICC
// profile, made by libavif's avifenc from a 16-bit PNG carrying it; empty
// when avifenc is not there.
Bytes Avif10(const Deep& d, const Bytes& icc) {
  const test::ScratchDir scratch;
  const Bytes png = Png16(d, icc);
  scratch.Write("in.png", std::string(png.begin(), png.end()));
  test::RunTool("avifenc -d 10 -y 444 --min 0 --max 10 -s 8 " + scratch.Path("in.png") + " " +
                scratch.Path("out.avif"));
  const std::string avif = test::Slurp(scratch.Path("out.avif"));
  return Bytes(avif.begin(), avif.end());
}

// A HEIF file's primary image as libheif decodes it at its own depth, each
// channel scaled to 16 bits; empty when it is not deeper than 8 bits.
Deep HeifSamples(const Bytes& file) {
  Deep d;
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* img = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr).code ==
          heif_error_Ok) {
    const int bits = heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (bits > 8) {
      const std::uint32_t top = (1u << bits) - 1;
      d.width = heif_image_get_width(img, heif_channel_interleaved);
      d.height = heif_image_get_height(img, heif_channel_interleaved);
      d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
          for (int c = 0; c < 3; ++c) {
            const std::uint8_t* i = plane + static_cast<std::ptrdiff_t>(y) * stride + 6 * x + 2 * c;
            d.At(x, y)[c] = static_cast<std::uint16_t>(((i[0] | i[1] << 8) * 65535u + top / 2) / top);
          }
    }
  }
  if (img) heif_image_release(img);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return d;
}

// A 24-bit BMP with a V5 header: colour space type `type`, the endpoints
// and gammas of calibrated RGB, or an embedded profile after the pixels.
Bytes Bmp(const TBitmap& b, std::uint32_t type, const Primaries* calibrated = nullptr, double gamma = 0,
          const Bytes& icc = {}) {
  const std::size_t stride = (static_cast<std::size_t>(b.Width()) * 3 + 3) / 4 * 4;
  const std::size_t pixels = 14 + 124, size = pixels + stride * static_cast<std::size_t>(b.Height());
  Bytes out(size + icc.size(), 0);
  out[0] = 'B', out[1] = 'M';
  PutU32(out, 2, static_cast<std::uint32_t>(out.size()));
  PutU32(out, 10, static_cast<std::uint32_t>(pixels));
  PutU32(out, 14, 124);
  PutU32(out, 18, static_cast<std::uint32_t>(b.Width()));
  PutU32(out, 22, static_cast<std::uint32_t>(b.Height()));
  out[26] = 1, out[28] = 24;
  PutU32(out, 14 + 56, type);
  if (calibrated) {
    const cmsCIExyY* p[3] = {&calibrated->rgb.Red, &calibrated->rgb.Green, &calibrated->rgb.Blue};
    for (int i = 0; i < 3; ++i) {
      // Chromaticities as CIEXYZ with Y = 1... as 2.30 fixed point: x, y, z.
      const double v[3] = {p[i]->x, p[i]->y, 1 - p[i]->x - p[i]->y};
      for (int k = 0; k < 3; ++k)
        PutU32(out, 14 + 60 + 12 * static_cast<std::size_t>(i) + 4 * static_cast<std::size_t>(k),
               static_cast<std::uint32_t>(std::lround(v[k] * (1 << 30))));
      PutU32(out, 14 + 96 + 4 * static_cast<std::size_t>(i),
             static_cast<std::uint32_t>(std::lround(gamma * 65536)));
    }
  }
  if (!icc.empty()) {
    PutU32(out, 14 + 112, static_cast<std::uint32_t>(size - 14));
    PutU32(out, 14 + 116, static_cast<std::uint32_t>(icc.size()));
    std::copy(icc.begin(), icc.end(), out.begin() + static_cast<std::ptrdiff_t>(size));
  }
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = out.data() + pixels + stride * static_cast<std::size_t>(b.Height() - 1 - y);
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint32_t p = b.Row(y)[x];
      row[3 * x] = static_cast<std::uint8_t>(p), row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8),
              row[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
    }
  }
  return out;
}

constexpr std::uint32_t kBmpCalibrated = 0, kBmpSrgb = 0x73524742, kBmpEmbedded = 0x4D424544;

// ---- The reference ------------------------------------------------------

cmsHPROFILE OpenBytes(const Bytes& p) {
  return cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size()));
}

// LittleCMS's conversion of `stored` from `source` to `target` (null: sRGB),
// both taken over by the call.
TBitmap Reference(const TBitmap& stored, cmsHPROFILE source, cmsHPROFILE target = nullptr,
                  cmsUInt32Number flags = 0) {
  if (!target) target = cmsCreate_sRGBProfile();
  // A gray profile reads the blue byte of each pixel word (a gray picture's
  // bytes are equal).
  const cmsUInt32Number in = cmsGetColorSpace(source) == cmsSigGrayData
                                 ? COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3)
                                 : TYPE_BGRA_8;
  cmsHTRANSFORM t = cmsCreateTransform(source, in, target, TYPE_BGRA_8, INTENT_PERCEPTUAL, flags);
  EXPECT_NE(t, nullptr);
  TBitmap out = stored;
  for (int y = 0; t && y < out.Height(); ++y)
    cmsDoTransform(t, stored.Row(y), out.Row(y), static_cast<cmsUInt32Number>(out.Width()));
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  return out;
}

cmsHPROFILE Parametric(const Primaries& p, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&p.white, &p.rgb, curves);
  cmsFreeToneCurve(curve);
  return h;
}

double Psnr(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int s = 0; s < 24; s += 8) {
        const double d =
            static_cast<double>((a.Row(y)[x] >> s) & 0xFF) - static_cast<double>((b.Row(y)[x] >> s) & 0xFF);
        sum += d * d;
      }
  const double mse = sum / (3.0 * a.Width() * a.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TBitmap Load(const Bytes& file) { return DecodePicture(file.data(), file.size()); }
TBitmap Stored(const Bytes& file) { return DecodeStored(file.data(), file.size()); }

// ---- Tagged pictures against LittleCMS ------------------------------------

struct TaggedCase {
  const char* name;
  std::function<Bytes()> file;
  std::function<cmsHPROFILE()> source;  // the reference's source profile
};

std::vector<TaggedCase> TaggedCases() {
  const TBitmap pic = Pattern();
  auto icc = [](const Bytes& p) { return [p] { return OpenBytes(p); }; };
  auto srgbCurve = [](const Primaries& p) { return [p] { return Parametric(p, SrgbTrc()); }; };
  return {
      {"JPEG Adobe RGB in one APP2 piece", [=] { return WithIcc(Jpeg(pic), AdobeRgb(), 65000); },
       icc(AdobeRgb())},
      {"JPEG Display P3 in pieces of 100 bytes", [=] { return WithIcc(Jpeg(pic), DisplayP3(), 100); },
       icc(DisplayP3())},
      {"JPEG ProPhoto, pieces stored out of order",
       [=] {
         return WithIcc(Jpeg(pic), ProPhoto(), (ProPhoto().size() + 4) / 5, {3, 1, 2, 5, 4});
       },
       icc(ProPhoto())},
      {"JPEG red and green swapped", [=] { return WithIcc(Jpeg(pic), Swapped(), 400); }, icc(Swapped())},
      {"PNG iCCP Adobe RGB", [=] { return Png(pic, {AdobeRgb()}); }, icc(AdobeRgb())},
      {"PNG iCCP ProPhoto", [=] { return Png(pic, {ProPhoto()}); }, icc(ProPhoto())},
      {"PNG gAMA 1.0 (linear)",
       [=] {
         return Png(pic, {{}, false, 1.0});
       },
       [] { return Parametric(kSrgbPrimaries, cmsBuildGamma(nullptr, 1.0)); }},
      {"PNG gAMA 1/1.8 with cHRM of ProPhoto",
       [=] {
         return Png(pic, {{}, false, 1 / 1.8, &kProPhotoPrimaries});
       },
       [] { return Parametric(kProPhotoPrimaries, cmsBuildGamma(nullptr, 1.8)); }},
      {"PNG 16-bit iCCP Display P3",
       [=] {
         return Png(pic, {DisplayP3(), false, 0, nullptr, true});
       },
       icc(DisplayP3())},
      {"WebP ICCP Display P3", [=] { return Webp(pic, DisplayP3()); }, icc(DisplayP3())},
      {"WebP ICCP red and green swapped", [=] { return Webp(pic, Swapped()); }, icc(Swapped())},
      {"AVIF ICC Adobe RGB", [=] { return Heif(pic, heif_compression_AV1, AdobeRgb()); }, icc(AdobeRgb())},
      {"HEIC ICC Display P3", [=] { return Heif(pic, heif_compression_HEVC, DisplayP3()); },
       icc(DisplayP3())},
      {"AVIF nclx Display P3", [=] { return Heif(pic, heif_compression_AV1, {}, 12, 13); },
       srgbCurve(kP3Primaries)},
      {"AVIF nclx BT.2020", [=] { return Heif(pic, heif_compression_AV1, {}, 9, 14); },
       srgbCurve(kBt2020Primaries)},
      {"BMP V5 embedded ProPhoto", [=] { return Bmp(pic, kBmpEmbedded, nullptr, 0, ProPhoto()); },
       icc(ProPhoto())},
      {"BMP V5 calibrated RGB, Adobe primaries, gamma 2.2",
       [=] { return Bmp(pic, kBmpCalibrated, &kAdobePrimaries, 2.2); },
       [] { return Parametric(kAdobePrimaries, cmsBuildGamma(nullptr, 2.2)); }},
  };
}

TEST(Colour, EveryFormatsTaggedPictureMatchesLittleCmsWithin40Db) {
  for (const TaggedCase& c : TaggedCases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.file();
    ASSERT_FALSE(file.empty()) << "no encoder";
    const TBitmap stored = Stored(file);
    const TBitmap got = Load(file);
    const TBitmap want = Reference(stored, c.source());
    const double psnr = Psnr(got, want);
    EXPECT_GE(psnr, 40.0);
    // And the conversion shows: the stored values are far from it.
    EXPECT_LT(Psnr(stored, want), 36.0);
    std::printf("  %-55s %5.1f dB against LittleCMS, %5.1f dB unconverted\n", c.name, psnr,
                Psnr(stored, want));
  }
}

TEST(Colour, ARedStoredUnderASwappedProfileShowsGreen) {
  TBitmap red(16, 16);
  for (int y = 0; y < 16; ++y) std::fill(red.Row(y), red.Row(y) + 16, 0xFFFF0000u);
  for (const Bytes& file :
       {WithIcc(Jpeg(red), Swapped(), 300), Png(red, {Swapped()}), Webp(red, Swapped())}) {
    const std::uint32_t p = Load(file).Row(8)[8];
    EXPECT_LT((p >> 16) & 0xFF, 40u) << std::hex << p;
    EXPECT_GT((p >> 8) & 0xFF, 200u) << std::hex << p;
  }
}

// Samples of 16 bits, red, green and blue, as LittleCMS reads them for the
// profile: for a gray one, the red.
cmsUInt32Number Format16(cmsHPROFILE source) {
  return cmsGetColorSpace(source) == cmsSigGrayData
             ? COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2) | EXTRA_SH(2)
             : TYPE_RGB_16;
}

// LittleCMS's conversion of 16-bit samples from `source` to sRGB, into
// 8-bit pixels (taking the profile over), through its unoptimised pipeline:
// its optimised 16-bit transforms sample the whole conversion on a grid,
// and are themselves up to 7 levels off in the dark tones from ProPhoto,
// 10 from a linear gray profile.
TBitmap Reference16(const Deep& d, cmsHPROFILE source) {
  cmsHPROFILE target = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(source, Format16(source), target, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(t, nullptr);
  TBitmap out(d.width, d.height);
  for (int y = 0; y < d.height; ++y) {
    std::fill(out.Row(y), out.Row(y) + d.width, 0xFF000000u);
    if (t) cmsDoTransform(t, d.At(0, y), out.Row(y), static_cast<cmsUInt32Number>(d.width));
  }
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  return out;
}

// The same into real numbers, 0 to 255, three a pixel, through LittleCMS's
// unoptimised floating-point pipeline: the exact conversion.
std::vector<double> Exact16(const Deep& d, cmsHPROFILE source) {
  cmsHPROFILE target = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(source, Format16(source), target, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(t, nullptr);
  std::vector<double> out(d.rgb.size());
  if (t) cmsDoTransform(t, d.rgb.data(), out.data(), static_cast<cmsUInt32Number>(d.width * d.height));
  for (double& v : out) v = std::clamp(v, 0.0, 1.0) * 255;
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  return out;
}

struct Error {
  double rms = 0, max = 0;
};

// How far a picture is from the exact conversion.
Error ErrorFrom(const TBitmap& got, const std::vector<double>& exact) {
  Error e;
  double sum = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = (got.Row(y)[x] >> (16 - 8 * c)) & 0xFF;
        const double d = std::fabs(v - exact[3 * (static_cast<std::size_t>(y) * got.Width() + x) + c]);
        sum += d * d, e.max = std::max(e.max, d);
      }
  e.rms = std::sqrt(sum / (3.0 * got.Width() * got.Height()));
  return e;
}

TEST(Colour, DeepPicturesAreConvertedFromTheirFullChannels) {
  // Smooth ramps in 16-bit PNGs and 10-bit HEIC and AVIF files under wide gamut
  // profiles: the picture loaded is within 40 dB of LittleCMS's conversion
  // of the decoder's own deep samples, within a level of the exact
  // conversion everywhere, and nearer it than a conversion made after
  // rounding the samples to 8 bits (which is what Stored gives): the 8-bit
  // steps of a wide gamut show as bands in sRGB. A fitted load is the
  // whole load resampled.
  const Deep ramps = Gradients();
  Deep grays = ramps;
  for (std::size_t i = 0; i < grays.rgb.size(); i += 3) grays.rgb[i + 1] = grays.rgb[i + 2] = grays.rgb[i];
  const struct {
    const char* name;
    Bytes file;
    std::function<cmsHPROFILE()> source;
  } cases[] = {
      {"PNG 16-bit iCCP ProPhoto", Png16(ramps, ProPhoto()), [] { return OpenBytes(ProPhoto()); }},
      {"PNG 16-bit iCCP Display P3, interlaced", Png16(ramps, DisplayP3(), false, true),
       [] { return OpenBytes(DisplayP3()); }},
      {"PNG 16-bit gray, iCCP gray of gamma 1.0", Png16(grays, LinearGray(), false, false, true),
       [] { return OpenBytes(LinearGray()); }},
      {"HEIC 10-bit ICC ProPhoto", Heic10(ramps, ProPhoto()), [] { return OpenBytes(ProPhoto()); }},
      {"AVIF 10-bit ICC ProPhoto (avifenc)", Avif10(ramps, ProPhoto()), [] { return OpenBytes(ProPhoto()); }},
      {"HEIC 10-bit nclx Display P3", Heic10(ramps, {}, 12, 13),
       [] { return Parametric(kP3Primaries, SrgbTrc()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty()) << "no encoder";
    const bool png = c.file[1] == 'P';
    const Deep samples = !png ? HeifSamples(c.file) : c.file[25] == PNG_COLOR_TYPE_GRAY ? grays : ramps;
    ASSERT_EQ(samples.width, ramps.width);
    const TBitmap got = Load(c.file);
    const double psnr = Psnr(got, Reference16(samples, c.source()));
    EXPECT_GE(psnr, 40.0);
    const std::vector<double> exact = Exact16(samples, c.source());
    const Error deep = ErrorFrom(got, exact);
    const Error rounded =
        ErrorFrom(Reference(Stored(c.file), c.source(), nullptr, cmsFLAGS_NOOPTIMIZE), exact);
    EXPECT_LT(deep.max, 1.0);
    EXPECT_LT(deep.max, rounded.max * 0.6);
    EXPECT_LT(deep.rms, rounded.rms * 0.8);
    std::printf(
        "  %-38s %5.1f dB against LittleCMS from 16 bits; from the exact conversion: rms %.3f, "
        "max %.2f; rounded to 8 bits first: rms %.3f, max %.2f\n",
        c.name, psnr, deep.rms, deep.max, rounded.rms, rounded.max);
    const TBitmap fitted = DecodePicture(c.file.data(), c.file.size(), {128, 128});
    EXPECT_TRUE(test::SamePixelsAs(fitted, Resample(got, 128, 12)));
  }
}

// ---- Pictures left exactly as stored ----------------------------------------

TEST(Colour, UntaggedAndSrgbPicturesAreLeftExactlyAsStored) {
  const TBitmap pic = Pattern();
  const Primaries* none = nullptr;
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"JPEG untagged", Jpeg(pic)},
      {"JPEG LittleCMS's built-in sRGB", WithIcc(Jpeg(pic), BuiltInSrgb(), 1000)},
      {"JPEG sRGB by its numbers, unnamed", WithIcc(Jpeg(pic), UnnamedSrgb(), 1000)},
      {"PNG untagged", Png(pic, {})},
      {"PNG sRGB chunk", Png(pic, {{}, true})},
      {"PNG sRGB chunk beside gAMA 1/2.2", Png(pic, {{}, true, 1 / 2.2})},
      {"PNG gAMA 1/2.2 alone", Png(pic, {{}, false, 0.45455})},
      {"PNG iCCP sRGB", Png(pic, {UnnamedSrgb()})},
      {"WebP ICCP sRGB", Webp(pic, BuiltInSrgb())},
      {"AVIF nclx BT.709 / sRGB", Heif(pic, heif_compression_AV1, {}, 1, 13)},
      {"HEIC nclx BT.709 / BT.709", Heif(pic, heif_compression_HEVC, {}, 1, 1)},
      {"AVIF ICC sRGB", Heif(pic, heif_compression_AV1, BuiltInSrgb())},
      {"BMP V5 LCS_sRGB", Bmp(pic, kBmpSrgb)},
      {"BMP V5 calibrated RGB left all zero", Bmp(pic, kBmpCalibrated, none)},
      {"BMP V5 calibrated sRGB primaries, gamma 2.2", Bmp(pic, kBmpCalibrated, &kSrgbPrimaries, 2.2)},
      {"BMP V5 embedded sRGB", Bmp(pic, kBmpEmbedded, nullptr, 0, UnnamedSrgb())},
      {"PNG 16-bit untagged", Png16(Gradients(), {})},
      {"PNG 16-bit sRGB chunk", Png16(Gradients(), {}, true)},
      {"PNG 16-bit iCCP sRGB", Png16(Gradients(), UnnamedSrgb())},
      {"HEIC 10-bit untagged", Heic10(Gradients(), {})},
      {"HEIC 10-bit nclx BT.709 / sRGB", Heic10(Gradients(), {}, 1, 13)},
      {"HEIC 10-bit ICC sRGB", Heic10(Gradients(), BuiltInSrgb())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    EXPECT_TRUE(IsSrgb(PictureColour(c.file.data(), c.file.size())));
    EXPECT_TRUE(test::SamePixelsAs(Load(c.file), Stored(c.file)));
  }
}

TEST(Colour, ConformancePicturesWithoutADescriptionOrWithSrgbLoadAsStored) {
  // Every public test picture whose description is none or sRGB loads byte
  // for byte as stored; the others are PngSuite's linear (gAMA 1.0)
  // pictures and are held against LittleCMS.
  int converted = 0, asStored = 0;
  for (const char* dir : {"/png/pngsuite", "/bmp", "/jpeg/good", "/webp", "/heif"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(kData + dir)) {
      if (!e.is_regular_file()) continue;
      const std::string s = test::Slurp(e.path().string());
      const Bytes file(s.begin(), s.end());
      TBitmap stored, got;
      try {
        stored = Orient(Stored(file), JpegOrientation(file.data(), file.size()));
        got = Load(file);
      } catch (const PictureError&) {
        continue;
      }
      const ColourDescription d = PictureColour(file.data(), file.size());
      if (IsSrgb(d)) {
        EXPECT_TRUE(test::SamePixelsAs(got, stored)) << e.path();
        ++asStored;
        continue;
      }
      SCOPED_TRACE(e.path().string());
      cmsHPROFILE source = nullptr;
      if (d.Type == ColourDescription::Kind::Icc) {
        source = OpenBytes(d.Icc);
        if (cmsGetColorSpace(source) != cmsSigRgbData) {  // a CMYK profile of a CMYK JPEG, say
          cmsCloseProfile(source);
          EXPECT_TRUE(test::SamePixelsAs(got, stored));
          continue;
        }
      } else {
        ASSERT_EQ(d.Type, ColourDescription::Kind::Parametric);
        const ColourDescription::Xy w = d.White, r = d.Red, g = d.Green, b = d.Blue;
        const Primaries p = {{w.X, w.Y, 1}, {{r.X, r.Y, 1}, {g.X, g.Y, 1}, {b.X, b.Y, 1}}};
        source = Parametric(p, cmsBuildGamma(nullptr, d.Gamma[0]));
      }
      EXPECT_GE(Psnr(got, Reference(stored, source)), 40.0);
      std::printf("  converted: %s\n", e.path().string().c_str());
      ++converted;
    }
  }
  EXPECT_GE(converted, 28);  // PngSuite's gAMA 1.0 pictures, and more
  EXPECT_GT(asStored, 300);
}

// ---- Damaged descriptions ----------------------------------------------------

TEST(Colour, DamagedProfilesLeaveThePictureAsStored) {
  const TBitmap pic = Pattern();
  Bytes truncated = AdobeRgb();
  truncated.resize(truncated.size() / 2);  // the header still claims the whole size
  Bytes garbage(600);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  PutU32(garbage, 0, 0);  // a size no profile has
  Bytes notRgb = BuiltInSrgb();
  std::memcpy(notRgb.data() + 16, "CMYK", 4);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"JPEG profile with a broken tag table", WithIcc(Jpeg(pic), Damaged(AdobeRgb()), 300)},
      {"JPEG profile cut short, pieces agree", WithIcc(Jpeg(pic), truncated, 300)},
      {"JPEG garbage profile", WithIcc(Jpeg(pic), garbage, 300)},
      {"JPEG RGB picture, CMYK profile", WithIcc(Jpeg(pic), notRgb, 300)},
      {"PNG iCCP broken tag table", Png(pic, {Damaged(ProPhoto())})},
      {"WebP ICCP garbage", Webp(pic, garbage)},
      {"BMP embedded profile broken", Bmp(pic, kBmpEmbedded, nullptr, 0, Damaged(ProPhoto()))},
      {"AVIF ICC garbage", Heif(pic, heif_compression_AV1, garbage)},
      {"PNG 16-bit iCCP broken tag table", Png16(Gradients(), Damaged(ProPhoto()))},
      {"PNG 16-bit iCCP RGB picture, CMYK profile", Png16(Gradients(), notRgb)},
      {"HEIC 10-bit ICC garbage", Heic10(Gradients(), garbage)},
      {"HEIC 10-bit ICC broken tag table", Heic10(Gradients(), Damaged(ProPhoto()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    TBitmap got;
    ASSERT_NO_THROW(got = Load(c.file));
    EXPECT_TRUE(test::SamePixelsAs(got, Stored(c.file)));
  }
}

TEST(Colour, JpegIccPiecesMustMakeOneProfile) {
  const Bytes jpeg = Jpeg(Pattern());
  const Bytes& p = DisplayP3();  // 5 pieces of 150 bytes or fewer
  ASSERT_LE(p.size(), 750u);
  ASSERT_GT(p.size(), 600u);
  Bytes padded = p;
  padded.resize(p.size() + 7, 0);  // a writer padding the last piece
  const struct {
    const char* name;
    Bytes file;
    bool whole;
  } cases[] = {
      {"in order", WithIcc(jpeg, p, 150), true},
      {"out of order", WithIcc(jpeg, p, 150, {5, 4, 3, 2, 1}), true},
      {"padded after the profile's own size", WithIcc(jpeg, padded, 150), true},
      {"a piece missing", WithIcc(jpeg, p, 150, {1, 2, 4, 5}), false},
      {"a piece twice", WithIcc(jpeg, p, 150, {1, 2, 3, 3, 4, 5}), false},
      {"counts that disagree", WithIcc(WithIcc(jpeg, p, 150, {1, 2}), p, 150, {3, 4, 5}, 6), false},
      {"sequence number 0", WithIcc(jpeg, p, 150, {0, 1, 2, 3, 4, 5}), false},
      {"shorter than its header says", WithIcc(jpeg, Bytes(p.begin(), p.end() - 10), 150), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes got = JpegIccProfile(c.file.data(), c.file.size());
    if (c.whole) {
      EXPECT_EQ(got, p);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_TRUE(test::SamePixelsAs(Load(c.file), Stored(c.file)));
    }
  }
  // A segment length that runs past the end of the file ends the walk.
  Bytes cut = WithIcc(jpeg, p, 150);
  cut.resize(40);
  EXPECT_TRUE(JpegIccProfile(cut.data(), cut.size()).empty());
}

// ---- The display's profile and the fitted load --------------------------------

TEST(Colour, TheDisplaysProfileIsTheTargetWhenGiven) {
  const TBitmap pic = Pattern();
  const Bytes adobe = WithIcc(Jpeg(pic), AdobeRgb(), 1000), untagged = Jpeg(pic);
  ASSERT_TRUE(SetDisplayProfile(DisplayP3()));
  const TBitmap got = Load(adobe), plain = Load(untagged);
  // Not a usable profile: sRGB again.
  EXPECT_FALSE(SetDisplayProfile(Bytes(300, 7)));
  const TBitmap back = Load(adobe);
  ASSERT_TRUE(SetDisplayProfile({}));

  EXPECT_GE(Psnr(got, Reference(Stored(adobe), OpenBytes(AdobeRgb()), OpenBytes(DisplayP3()))), 40.0);
  EXPECT_LT(Psnr(got, Reference(Stored(adobe), OpenBytes(AdobeRgb()))), 36.0);
  EXPECT_TRUE(test::SamePixelsAs(plain, Stored(untagged)));
  EXPECT_TRUE(test::SamePixelsAs(back, Load(adobe)));
}

TEST(Colour, AFittedPictureIsConvertedAfterFitting) {
  TBitmap big(800, 600);
  const TBitmap pic = Pattern();
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) big.Row(y)[x] = pic.Row(y * kH / 600)[x * kW / 800];
  const Bytes file = WithIcc(Jpeg(big), ProPhoto(), 500);
  const TBitmap got = DecodePicture(file.data(), file.size(), {200, 150});
  ASSERT_EQ(got.Width(), 200);
  ASSERT_EQ(got.Height(), 150);
  // The fitted picture's own stored values, converted by LittleCMS.
  TBitmap asStored = DecodePicture(Jpeg(big).data(), Jpeg(big).size(), {200, 150});
  EXPECT_GE(Psnr(got, Reference(asStored, OpenBytes(ProPhoto()))), 40.0);
}

TEST(Colour, ConversionsOnManyThreadsAtOnceGiveWhatOneGives) {
  const TBitmap pic = Pattern();
  const std::vector<Bytes> files = {WithIcc(Jpeg(pic), AdobeRgb(), 500), WithIcc(Jpeg(pic), ProPhoto(), 500),
                                    Png(pic, {Swapped()}), Png(pic, {{}, false, 1.0})};
  std::vector<TBitmap> alone;
  for (const Bytes& f : files) alone.push_back(Load(f));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::size_t k = static_cast<std::size_t>(t + i) % files.size();
        if (!test::SamePixelsAs(Load(files[k]), alone[k])) ++wrong;
        if (i == 10 && t == 0) SetDisplayProfile({});  // the cache starts again meanwhile
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- Descriptions read from the files ----------------------------------------

TEST(Colour, EachFormatReadsWhatItsFileSays) {
  const TBitmap pic = Pattern();
  auto colour = [](const Bytes& f) { return PictureColour(f.data(), f.size()); };
  EXPECT_EQ(colour(Png(pic, {AdobeRgb(), true})).Icc, AdobeRgb());                   // iCCP before sRGB
  EXPECT_EQ(colour(Png(pic, {{}, true, 1.0})).Type, ColourDescription::Kind::Srgb);  // sRGB before gAMA
  const ColourDescription g = colour(Png(pic, {{}, false, 1 / 1.8, &kAdobePrimaries}));
  ASSERT_EQ(g.Type, ColourDescription::Kind::Parametric);
  EXPECT_NEAR(g.Gamma[1], 1.8, 0.001);
  EXPECT_NEAR(g.Green.X, 0.21, 0.0001);
  EXPECT_NEAR(g.Green.Y, 0.71, 0.0001);
  const ColourDescription n = colour(Heif(pic, heif_compression_AV1, {}, 9, 16));
  ASSERT_EQ(n.Type, ColourDescription::Kind::Nclx);
  EXPECT_EQ(n.Primaries, 9);
  EXPECT_EQ(n.Transfer, 16);
  EXPECT_EQ(colour(Heif(pic, heif_compression_AV1, ProPhoto(), 12, 13)).Icc, ProPhoto());  // ICC before nclx
  EXPECT_EQ(colour(Webp(pic, ProPhoto())).Icc, ProPhoto());
  EXPECT_EQ(colour(Bmp(pic, kBmpEmbedded, nullptr, 0, ProPhoto())).Icc, ProPhoto());
  const ColourDescription c = colour(Bmp(pic, kBmpCalibrated, &kProPhotoPrimaries, 1.8));
  ASSERT_EQ(c.Type, ColourDescription::Kind::Parametric);
  EXPECT_NEAR(c.Red.X, 0.7347, 0.0001);
  EXPECT_NEAR(c.Gamma[2], 1.8, 0.0001);
  // A linked profile names a file elsewhere: not followed.
  EXPECT_EQ(colour(Bmp(pic, 0x4C494E4B)).Type, ColourDescription::Kind::Untagged);
  // An embedded profile that runs past the end of the file.
  Bytes cut = Bmp(pic, kBmpEmbedded, nullptr, 0, ProPhoto());
  cut.resize(cut.size() - 10);
  EXPECT_EQ(colour(cut).Type, ColourDescription::Kind::Untagged);
}

TEST(Colour, HdrTransfersPutReferenceWhiteAtWhiteAndKeepBlack) {
  // BT.2100 PQ and HLG pictures: 203 cd/m^2 (PQ 0.58) and 75 % HLG are the
  // reference white of a picture shown on an ordinary screen.
  for (const int transfer : {16, 18}) {
    SCOPED_TRACE(transfer);
    const std::uint32_t white = transfer == 16 ? 148 : 191;  // 0.58 and 0.75 of 255
    TBitmap b(4, 1);
    b.Row(0)[0] = 0xFF000000u;
    b.Row(0)[1] = 0xFF000000u | white * 0x010101u;
    b.Row(0)[2] = 0xFFFFFFFFu;
    b.Row(0)[3] = 0xFF000000u | (white / 2) * 0x010101u;
    ASSERT_TRUE(ConvertColourTo(b, ColourDescription::FromNclx(9, transfer), {}));
    EXPECT_EQ(b.Row(0)[0], 0xFF000000u);
    for (int x = 1; x <= 2; ++x)
      for (int s = 0; s < 24; s += 8) EXPECT_GE((b.Row(0)[x] >> s) & 0xFF, 250u) << std::hex << b.Row(0)[x];
    // Half the signal is much darker than white, not black.
    EXPECT_LT(b.Row(0)[3] & 0xFF, 200u);
    EXPECT_GT(b.Row(0)[3] & 0xFF, 20u);
  }
}

}  // namespace
}  // namespace tolva
