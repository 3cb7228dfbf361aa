// HEIF (HEVC) and AVIF decoding through libheif: the primary image, as
// libheif turns it (it applies the file's own rotation, mirroring and crop
// while decoding), in 8-bit RGB; an alpha channel is composited over black
// on the 8-bit values. A picture of 10 or 12 bits whose colours are
// converted (DecodeHeifDeep) comes from libheif at its own depth instead,
// each channel scaled to 16 bits (round(v * 65535 / (2^bits - 1))),
// composited over black on those values and converted from them. An EXIF orientation in the file describes
// the same turn once more and is not applied again. The colour description (an ICC profile, or nclx code
// points) is read from the primary image's handle. libheif is opened with the first such file
// (picture/late_libs.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/formats.h"
#include "picture/late_libs.h"
#include "picture/picture.h"

namespace tolva {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw PictureError("HEIF: " + why); }

void Check(const heif_error& e, const char* what) {
  if (e.code != heif_error_Ok) Fail(std::string(what) + ": " + (e.message ? e.message : "error"));
}

// The brands of HEIF still pictures (HEVC, AVIF and the generic image
// brands); sequences and other ISO media files are not pictures here.
bool IsHeif(const std::uint8_t* data, std::size_t size) {
  if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "mif1", "avif", "mif2", "msf1"};
  for (const char* brand : kBrands) {
    if (std::memcmp(data + 8, brand, 4) == 0) return true;
  }
  return false;
}

struct ContextFree {
  void operator()(heif_context* c) const { Heif()->heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { Heif()->heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { Heif()->heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { Heif()->heif_decoding_options_free(o); }
};

}  // namespace

const PictureDecoder kHeifDecoder = {PictureFormat::Heif, IsHeif,  DecodeHeif,    nullptr, nullptr,
                                     HeifColour,          nullptr, DecodeHeifDeep};

ColourDescription HeifColour(const std::uint8_t* data, std::size_t size) {
  if (!IsHeif(data, size)) return {};
  const HeifLibrary* heif = Heif();
  if (!heif) return {};
  const std::unique_ptr<heif_context, ContextFree> context(heif->heif_context_alloc());
  if (!context) return {};
  heif->heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxSide));
  if (heif->heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
      heif_error_Ok)
    return {};
  heif_image_handle* rawHandle = nullptr;
  if (heif->heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return {};
  const std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
  // A file may carry both an ICC profile and nclx code points (the latter
  // then describe the coding): the profile decides.
  const std::size_t iccSize = heif->heif_image_handle_get_raw_color_profile_size(handle.get());
  if (iccSize >= 128 && iccSize <= kMaxProfileBytes) {
    std::vector<std::uint8_t> icc(iccSize);
    if (heif->heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
      return ColourDescription::FromIcc(std::move(icc));
  }
  heif_color_profile_nclx* nclx = nullptr;
  if (heif->heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code != heif_error_Ok || !nclx)
    return {};
  ColourDescription d = ColourDescription::FromNclx(nclx->color_primaries, nclx->transfer_characteristics,
                                                    nclx->matrix_coefficients, nclx->full_range_flag != 0);
  heif->heif_nclx_color_profile_free(nclx);
  return d;
}

namespace {

// Rows of 10 to 16 bits a channel, little-endian in two bytes each, as 16-bit
// red, green and blue over black, through `deep` into the bitmap.
void DeepRows(const std::uint8_t* plane, int stride, int bits, bool alpha, bool premultiplied,
              const DeepRowFinish& deep, TBitmap& bmp) {
  const std::uint32_t top = (1u << bits) - 1;
  std::vector<std::uint16_t> scale(top + 1);
  for (std::uint32_t v = 0; v <= top; ++v) scale[v] = static_cast<std::uint16_t>((v * 65535 + top / 2) / top);
  const int w = bmp.Width(), channels = alpha ? 4 : 3;
  std::vector<std::uint16_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint16_t* out = row.data();
    for (int x = 0; x < w; ++x, in += 2 * channels, out += 3) {
      std::uint32_t v[4];
      for (int c = 0; c < channels; ++c)
        v[c] = scale[std::min<std::uint32_t>(in[2 * c] | std::uint32_t{in[2 * c + 1]} << 8, top)];
      if (alpha && !premultiplied)
        for (int c = 0; c < 3; ++c) v[c] = (v[c] * v[3] + 32767) / 65535;
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint16_t>(v[c]);
    }
    deep(row.data(), bmp.Row(y), w);
  }
}

// The primary image; with `colour`, one deeper than 8 bits converted from
// its full channels where the description calls for it (`*converted`).
TBitmap Decode(const std::uint8_t* data, std::size_t size, const ColourDescription* colour, bool* converted) {
  *converted = false;
  if (!IsHeif(data, size)) Fail("not a HEIF or AVIF file");
  std::string why;
  const HeifLibrary* heif = Heif(&why);
  if (!heif) Fail("no decoder: " + why);
  const std::unique_ptr<heif_context, ContextFree> context(heif->heif_context_alloc());
  if (!context) Fail("cannot start the decoder");
  heif->heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxSide));
  Check(heif->heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr), "file");

  heif_image_handle* rawHandle = nullptr;
  Check(heif->heif_context_get_primary_image_handle(context.get(), &rawHandle), "primary image");
  const std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
  // The size from the header (after the file's own rotation), before
  // anything is decoded.
  CheckPictureSize(heif->heif_image_handle_get_width(handle.get()),
                   heif->heif_image_handle_get_height(handle.get()));
  const bool alpha = heif->heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const bool premultiplied = alpha && heif->heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  DeepRowFinish deep;
  if (colour && heif->heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8)
    deep = DeepColourRows(*colour);

  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif->heif_decoding_options_alloc());
  if (!options) Fail("cannot start the decoder");
  heif_image* rawImage = nullptr;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  Check(heif->heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()),
        "decode");
  const std::unique_ptr<heif_image, ImageFree> image(rawImage);

  const int w = heif->heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif->heif_image_get_height(image.get(), heif_channel_interleaved);
  const int bits = heif->heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  if (deep ? bits <= 8 || bits > 16 : bits != 8) Fail("decoded to an unexpected bit depth");
  int stride = 0;
  const std::uint8_t* plane =
      heif->heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane || stride < 0) Fail("decoded to no pixels");
  TBitmap bmp = UnsetPictureBitmap(w, h);
  const int bytes = (alpha ? 4 : 3) * (deep ? 2 : 1);
  if (stride < w * bytes) Fail("decoded to short rows");
  if (deep) {
    DeepRows(plane, stride, bits, alpha, premultiplied, deep, bmp);
    *converted = true;
    return bmp;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint32_t* out = bmp.Row(y);
    for (int x = 0; x < w; ++x, in += bytes) {
      std::uint32_t r = in[0], g = in[1], b = in[2];
      if (alpha && !premultiplied) r = OverBlack(r, in[3]), g = OverBlack(g, in[3]), b = OverBlack(b, in[3]);
      out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return bmp;
}

}  // namespace

TBitmap DecodeHeif(const std::uint8_t* data, std::size_t size) {
  bool converted = false;
  return Decode(data, size, nullptr, &converted);
}

TBitmap DecodeHeifDeep(const std::uint8_t* data, std::size_t size, const ColourDescription& colour,
                       bool* converted) {
  return Decode(data, size, &colour, converted);
}

}  // namespace tolva
