// The table of picture formats behind LoadPicture, and what the decoders
// share. Private to src/core/picture/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/colour.h"
#include "picture/picture.h"
#include "raster/rows.h"

namespace tolva {

// One entry of the table: how a format is recognised, decoded, and told
// which way up it goes.
struct PictureDecoder {
  PictureFormat format;
  // Whether the file's first bytes are this format's.
  bool (*Sniff)(const std::uint8_t* data, std::size_t size);
  // The picture as stored; checks its size from the header before it
  // allocates. Throws PictureError.
  TBitmap (*Decode)(const std::uint8_t* data, std::size_t size);
  // The orientation the file gives the stored picture (1 to 8, EXIF's
  // numbering), 1 when it gives none or one that cannot be read. Null for a
  // format whose decoder already delivers the picture upright.
  int (*Orientation)(const std::uint8_t* data, std::size_t size);
  // The picture as stored, decoded at a reduced scale that costs less but
  // still covers the stored picture fitted into `fit` (FitInside); `full`
  // gets the stored picture's whole size. Null for a format that decodes
  // only whole. Throws PictureError.
  TBitmap (*DecodeReduced)(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full) = nullptr;
  // What the file says about the colours of its stored values (colour.h),
  // read from the bytes alone and never failing. Null for a format that
  // carries no colour description: its pictures are shown as stored.
  ColourDescription (*Colour)(const std::uint8_t* data, std::size_t size) = nullptr;
  // The picture as stored, fitted into `fit` (FitInside of its whole size;
  // as it is when it fits), with `finish` (when given) done to every row of
  // the result; `full` gets the stored picture's whole size. Null for a
  // format that only decodes (whole or reduced) and leaves the fitting to
  // the loader. Throws PictureError.
  TBitmap (*DecodeFitted)(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full,
                          const RowFinish& finish) = nullptr;
  // The picture as stored, except where its channels hold more than 8 bits
  // and `colour` is converted (DeepColourRows gives a conversion): then its
  // colours come converted from the full channels, and `*converted` is
  // set. Otherwise what Decode gives, with `*converted` cleared. Null for a
  // format decoded at 8 bits only. Throws PictureError.
  TBitmap (*DecodeDeep)(const std::uint8_t* data, std::size_t size, const ColourDescription& colour,
                        bool* converted) = nullptr;
};

// The DecodeDeep entries of the formats that have one.
TBitmap DecodePngDeep(const std::uint8_t* data, std::size_t size, const ColourDescription& colour,
                      bool* converted);
TBitmap DecodeHeifDeep(const std::uint8_t* data, std::size_t size, const ColourDescription& colour,
                       bool* converted);

extern const PictureDecoder kJpegDecoder;
extern const PictureDecoder kBmpDecoder;
extern const PictureDecoder kPngDecoder;
extern const PictureDecoder kWebpDecoder;
extern const PictureDecoder kHeifDecoder;
extern const PictureDecoder kJxlDecoder;
extern const PictureDecoder kGifDecoder;

// A colour channel seen through its alpha over black, on 8-bit values:
// round(c * a / 255).
inline std::uint32_t OverBlack(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

// Turns pixels held as 0xAARRGGBB words (straight alpha) into the opaque
// pixels of a picture shown over black.
void CompositeOverBlack(TBitmap& bmp);

}  // namespace tolva
