// A picture's colour description, as its file gives it, and the conversion
// of its pixels to the colours of the screen.
//
// Contract:
// - Each format reads what its file says about the colours of its stored
//   values into a ColourDescription (the decoder table's Colour entry),
//   from the file's bytes alone, never failing: a description that is
//   missing, damaged or out of range gives Kind::Untagged.
// - The loader converts an upright, fitted picture with ConvertColour, once,
//   from its description to the target: the display's own ICC profile when
//   one was given (SetDisplayProfile), sRGB otherwise. A picture whose
//   channels hold more than 8 bits (16-bit PNG, 10- and 12-bit HEIF and
//   AVIF) is converted instead by its decoder, from those channels, with
//   DeepColourRows, before it is fitted.
// - Untagged pictures and pictures whose description is sRGB are not
//   touched at all, byte for byte (IsSrgb decides, see there).
// - A description LittleCMS cannot use (a damaged or hostile profile, one
//   that is not RGB) leaves the pixels as they are; nothing fails and
//   nothing is printed.
// - Transforms are made once per description and target and kept (keyed by
//   a hash of the profile's bytes or of the parameters); ConvertColour may
//   run on several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/rows.h"

namespace tolva {

struct ColourDescription {
  enum class Kind {
    Untagged,    // nothing said (or nothing usable): shown as stored
    Srgb,        // said to be sRGB (PNG's sRGB chunk, BMP's LCS_sRGB): shown as stored
    Icc,         // an ICC profile: Icc
    Nclx,        // ITU-T H.273 code points: Primaries, Transfer, Matrix, FullRange
    Parametric,  // chromaticities and a gamma per channel: White, Red, Green, Blue, Gamma
  };
  Kind Type = Kind::Untagged;

  // Kind::Icc: the profile as the file carries it (for JPEG, its APP2
  // pieces put together in order).
  std::vector<std::uint8_t> Icc;

  // Kind::Nclx: ITU-T H.273 code points; 2 is "unspecified" in each. For
  // example Display P3 is primaries 12 with transfer 13, BT.2020 with PQ is
  // 9 and 16, with HLG 9 and 18.
  int Primaries = 2, Transfer = 2, Matrix = 2;
  bool FullRange = true;

  // Kind::Parametric (PNG gAMA/cHRM, BMP LCS_CALIBRATED_RGB): CIE 1931 xy
  // chromaticities of the white point and the three primaries, and the
  // exponent per channel (red, green, blue) that turns a stored value v in
  // 0..1 into linear light v^Gamma (2.2 for most, 1 for linear data). A
  // description without chromaticities (a lone gAMA) carries sRGB's.
  struct Xy {
    double X = 0, Y = 0;
  };
  Xy White{0.3127, 0.3290}, Red{0.64, 0.33}, Green{0.30, 0.60}, Blue{0.15, 0.06};
  std::array<double, 3> Gamma{2.2, 2.2, 2.2};

  static ColourDescription FromIcc(std::vector<std::uint8_t> profile) {
    ColourDescription d;
    d.Type = Kind::Icc;
    d.Icc = std::move(profile);
    return d;
  }
  static ColourDescription FromNclx(int primaries, int transfer, int matrix = 2, bool fullRange = true) {
    ColourDescription d;
    d.Type = Kind::Nclx;
    d.Primaries = primaries, d.Transfer = transfer, d.Matrix = matrix, d.FullRange = fullRange;
    return d;
  }
  static ColourDescription Srgb() {
    ColourDescription d;
    d.Type = Kind::Srgb;
    return d;
  }
};

// Whether the description means sRGB, so that the picture is shown as
// stored: Kind::Srgb; an ICC profile whose description names sRGB or whose
// primaries, white and tone curves are sRGB's; nclx with BT.709 primaries
// and the sRGB transfer (or BT.709's, BT.601's or BT.2020's, which a screen
// shows as it shows sRGB; or none said); parametric sRGB primaries with a
// gamma of 2.2, which is how older writers say sRGB. Untagged counts too.
bool IsSrgb(const ColourDescription& colour);

// Gives the screen's own ICC profile as the target of every later
// conversion (empty: sRGB again). A profile LittleCMS cannot use as an RGB
// output profile is ignored and sRGB stays the target; the return value
// says whether the profile is taken. Thread-safe.
bool SetDisplayProfile(const std::vector<std::uint8_t>& profile);

// Converts an opaque picture's pixels from the description to the target,
// in place, with a transform from the cache. Untagged and sRGB pictures,
// and descriptions LittleCMS refuses, stay untouched. Returns whether the
// pixels were converted. Never throws for bad profiles.
bool ConvertColour(TBitmap& bmp, const ColourDescription& colour);

// The conversion ConvertColour makes, as work on one row of pixels at a
// time (for a loader that converts rows as they are made); empty when
// ConvertColour would leave the picture as it is. It holds its transform:
// it works on after the cache has moved on. Thread-safe.
RowFinish ColourRows(const ColourDescription& colour);

// The conversion ColourRows makes, from channels of 16 bits: each row in
// comes as red, green and blue per pixel, 0 to 65535 each, and goes out as
// opaque pixel words (8 bits a channel). Empty when ConvertColour would
// leave the picture as it is, or when LittleCMS makes no transform from
// 16-bit channels for the description. Between matrix-shaper profiles it
// is computed at full precision (each channel's curve, the matrix, the
// target's curves), elsewhere it is LittleCMS's 16-bit transform. It holds
// its transform. Thread-safe.
using DeepRowFinish = std::function<void(const std::uint16_t* rgb, std::uint32_t* out, int width)>;
DeepRowFinish DeepColourRows(const ColourDescription& colour);

// The same with an explicit target profile (empty: sRGB), for tests and
// tools; the display profile set above plays no part.
bool ConvertColourTo(TBitmap& bmp, const ColourDescription& colour, const std::vector<std::uint8_t>& target);

// JPEG: the ICC profile carried in APP2 "ICC_PROFILE" segments, put
// together in their sequence order; empty when there is none, or when the
// pieces do not make one profile (a number missing or seen twice, counts
// that disagree, pieces holding less than the size the profile's own
// header gives; pieces holding more are cut to that size).
std::vector<std::uint8_t> JpegIccProfile(const std::uint8_t* data, std::size_t size);

// The colour descriptions of the formats, from a whole file in memory.
ColourDescription JpegColour(const std::uint8_t* data, std::size_t size);
ColourDescription PngColour(const std::uint8_t* data, std::size_t size);
ColourDescription WebpColour(const std::uint8_t* data, std::size_t size);
ColourDescription HeifColour(const std::uint8_t* data, std::size_t size);
ColourDescription BmpColour(const std::uint8_t* data, std::size_t size);

// The description of any file the loader knows, by content (Untagged for a
// format without one, or a file no decoder claims).
ColourDescription PictureColour(const std::uint8_t* data, std::size_t size);

// The largest profile taken from a file (ICC profiles of real cameras and
// editors are a few kB; a profile with large tables can reach a few MB).
inline constexpr std::size_t kMaxProfileBytes = 4u << 20;

}  // namespace tolva
