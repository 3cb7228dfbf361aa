// Colour conversion through LittleCMS 2: source profiles made from a
// picture's colour description, the target (sRGB or the display's profile),
// and the transforms between them, made once and kept.
//
// LittleCMS runs in a context of its own whose error handler drops every
// message: a damaged profile is reported by a null result, which leaves the
// picture as stored.
#include "picture/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "raster/rows.h"

namespace tolva {
namespace {

void DropMessage(cmsContext, cmsUInt32Number, const char*) {}

cmsContext Context() {
  static cmsContext context = [] {
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(c, DropMessage);
    return c;
  }();
  return context;
}

struct ProfileClose {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using Profile = std::unique_ptr<void, ProfileClose>;

struct ToneCurveFree {
  void operator()(cmsToneCurve* c) const {
    if (c) cmsFreeToneCurve(c);
  }
};
using ToneCurve = std::unique_ptr<cmsToneCurve, ToneCurveFree>;

struct TransformFree {
  void operator()(void* t) const {
    if (t) cmsDeleteTransform(t);
  }
};
using Transform = std::unique_ptr<void, TransformFree>;

// The pixel word 0xAARRGGBB as bytes in memory.
constexpr cmsUInt32Number kWordRgb = std::endian::native == std::endian::little ? TYPE_BGRA_8 : TYPE_ARGB_8;
// The same words read as gray: the first colour byte (blue, equal to the
// others in a gray picture) and three bytes skipped.
constexpr cmsUInt32Number kWordGray =
    std::endian::native == std::endian::little
        ? (COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3))
        : (COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3) | SWAPFIRST_SH(1));
// Pixels of 16-bit channels as the decoders hand them over: red, green
// and blue in the machine's own byte order; read as gray, the red one.
constexpr cmsUInt32Number kDeepRgb = TYPE_RGB_16;
constexpr cmsUInt32Number kDeepGray = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2) | EXTRA_SH(2);

// The colour space of a profile as the number its header holds: a damaged
// profile may hold one that is no enumerator of LittleCMS's type.
std::uint32_t SpaceOf(cmsHPROFILE p) { return static_cast<std::uint32_t>(cmsGetColorSpace(p)); }

Profile OpenIcc(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 132 || bytes.size() > kMaxProfileBytes) return nullptr;
  return Profile(
      cmsOpenProfileFromMemTHR(Context(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// sRGB's transfer: IEC 61966-2.1 as LittleCMS's parametric type 4.
ToneCurve SrgbCurve() {
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return ToneCurve(cmsBuildParametricToneCurve(Context(), 4, p));
}

ToneCurve GammaCurve(double gamma) { return ToneCurve(cmsBuildGamma(Context(), gamma)); }

// A curve given by a function of the stored value in 0..1, sampled finely.
template <class F>
ToneCurve SampledCurve(F f) {
  constexpr int kSamples = 4096;
  std::vector<cmsFloat32Number> v(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    v[static_cast<std::size_t>(i)] =
        static_cast<cmsFloat32Number>(std::clamp(f(i / double(kSamples - 1)), 0.0, 1.0));
  }
  return ToneCurve(cmsBuildTabulatedToneCurveFloat(Context(), kSamples, v.data()));
}

// SMPTE ST 2084 (PQ): the signal to light, with the reference white of
// 203 cd/m^2 at 1; brighter highlights are clipped.
double PqToLinear(double v) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(v, 1 / m2);
  const double nits = 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
  return nits / 203;
}

// ARIB STD-B67 (HLG): the inverse of its OETF, with the reference white
// (75 % signal) at 1; brighter highlights are clipped.
double HlgToLinear(double v) {
  constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * 0.55991073;  // c = 0.5 - a ln(4a)
  auto scene = [&](double e) { return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12; };
  return scene(v) / scene(0.75);
}

ToneCurve NclxCurve(int transfer) {
  switch (transfer) {
    case 1:   // BT.709
    case 2:   // unspecified
    case 6:   // BT.601
    case 13:  // sRGB
    case 14:  // BT.2020 10-bit
    case 15:  // BT.2020 12-bit
      return SrgbCurve();
    case 4:  // BT.470 System M
      return GammaCurve(2.2);
    case 5:  // BT.470 System B, G
      return GammaCurve(2.8);
    case 8:  // linear
      return GammaCurve(1.0);
    case 16:
      return SampledCurve(PqToLinear);
    case 18:
      return SampledCurve(HlgToLinear);
    default:
      return nullptr;
  }
}

struct Chromaticities {
  ColourDescription::Xy White, Red, Green, Blue;
};

constexpr ColourDescription::Xy kD65{0.3127, 0.3290};

// ITU-T H.273's colour primaries.
bool NclxPrimaries(int code, Chromaticities& c) {
  switch (code) {
    case 1:  // BT.709, sRGB
    case 2:  // unspecified: taken as BT.709
      c = {kD65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
      return true;
    case 4:  // BT.470 System M
      c = {{0.310, 0.316}, {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}};
      return true;
    case 5:  // BT.470 System B, G
      c = {kD65, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}};
      return true;
    case 6:  // BT.601
    case 7:  // SMPTE 240M
      c = {kD65, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}};
      return true;
    case 8:  // generic film
      c = {{0.310, 0.316}, {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}};
      return true;
    case 9:  // BT.2020, BT.2100
      c = {kD65, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
      return true;
    case 10:  // SMPTE ST 428-1 (CIE XYZ)
      c = {{1.0 / 3, 1.0 / 3}, {1, 0}, {0, 1}, {0, 0}};
      return true;
    case 11:  // DCI-P3
      c = {{0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
      return true;
    case 12:  // Display P3
      c = {kD65, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
      return true;
    case 22:  // EBU Tech 3213-E
      c = {kD65, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}};
      return true;
    default:
      return false;
  }
}

bool Plausible(const ColourDescription::Xy& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && p.X >= 0 && p.X <= 1 && p.Y > 0 && p.Y <= 1 &&
         p.X + p.Y <= 1;
}

Profile RgbProfile(const Chromaticities& c, cmsToneCurve* r, cmsToneCurve* g, cmsToneCurve* b) {
  if (!r || !g || !b) return nullptr;
  // XYZ (code 10) has primaries on the edge of the diagram; y = 0 for blue
  // is allowed there only.
  for (const auto& p : {c.White, c.Red, c.Green}) {
    if (!Plausible(p)) return nullptr;
  }
  if (!std::isfinite(c.Blue.X) || !std::isfinite(c.Blue.Y) || c.Blue.X < 0 || c.Blue.Y < 0) return nullptr;
  const cmsCIExyY white = {c.White.X, c.White.Y, 1.0};
  const cmsCIExyYTRIPLE primaries = {
      {c.Red.X, c.Red.Y, 1.0}, {c.Green.X, c.Green.Y, 1.0}, {c.Blue.X, c.Blue.Y, 1.0}};
  cmsToneCurve* curves[3] = {r, g, b};
  return Profile(cmsCreateRGBProfileTHR(Context(), &white, &primaries, curves));
}

Profile SourceProfile(const ColourDescription& d) {
  switch (d.Type) {
    case ColourDescription::Kind::Icc:
      return OpenIcc(d.Icc);
    case ColourDescription::Kind::Nclx: {
      Chromaticities c;
      if (!NclxPrimaries(d.Primaries, c)) return nullptr;
      const ToneCurve curve = NclxCurve(d.Transfer);
      return RgbProfile(c, curve.get(), curve.get(), curve.get());
    }
    case ColourDescription::Kind::Parametric: {
      for (const double g : d.Gamma) {
        if (!std::isfinite(g) || g < 0.1 || g > 10) return nullptr;
      }
      const ToneCurve r = GammaCurve(d.Gamma[0]), g = GammaCurve(d.Gamma[1]), b = GammaCurve(d.Gamma[2]);
      return RgbProfile({d.White, d.Red, d.Green, d.Blue}, r.get(), g.get(), b.get());
    }
    default:
      return nullptr;
  }
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool NearXy(const ColourDescription::Xy& a, const ColourDescription::Xy& b) {
  return Near(a.X, b.X, 0.005) && Near(a.Y, b.Y, 0.005);
}

// An RGB matrix-shaper profile whose colorants (D50-adapted, as ICC stores
// them) and tone curves are sRGB's, within what 8-bit values can show.
bool MatrixShaperIsSrgb(cmsHPROFILE p) {
  static const cmsCIEXYZ kColorants[3] = {
      {0.4360, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7139}};
  static const cmsTagSignature kColorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                   cmsSigBlueColorantTag};
  static const cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  if (!cmsIsMatrixShaper(p)) return false;
  for (int i = 0; i < 3; ++i) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, kColorantTags[i]));
    if (!xyz || !Near(xyz->X, kColorants[i].X, 0.002) || !Near(xyz->Y, kColorants[i].Y, 0.002) ||
        !Near(xyz->Z, kColorants[i].Z, 0.002))
      return false;
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, kCurveTags[i]));
    if (!curve) return false;
    for (int k = 0; k <= 32; ++k) {
      const double v = k / 32.0;
      const double srgb = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      // Compared where it shows: on the encoded scale.
      const double got = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v));
      const auto encode = [](double l) {
        return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(std::max(l, 0.0), 1 / 2.4) - 0.055;
      };
      if (!Near(encode(got), encode(srgb), 0.5 / 255)) return false;
    }
  }
  return true;
}

// Whether the profile's description tag holds "sRGB": read from the tag's
// own bytes, as a version 2 text description (ASCII) or a version 4
// multi-localised text (UTF-16), every count checked against the tag's size.
// (LittleCMS's own reader takes seconds and much memory over a damaged
// multi-localised tag.)
bool DescriptionNamesSrgb(cmsHPROFILE p) {
  const cmsInt32Number size = cmsReadRawTag(p, cmsSigProfileDescriptionTag, nullptr, 0);
  if (size < 12 || size > (1 << 16)) return false;
  std::vector<std::uint8_t> tag(static_cast<std::size_t>(size));
  if (cmsReadRawTag(p, cmsSigProfileDescriptionTag, tag.data(), static_cast<cmsUInt32Number>(size)) !=
      static_cast<cmsUInt32Number>(size))
    return false;
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{tag[at]} << 24 | std::uint32_t{tag[at + 1]} << 16 | std::uint32_t{tag[at + 2]} << 8 |
           tag[at + 3];
  };
  const std::string_view type(reinterpret_cast<const char*>(tag.data()), 4);
  if (type == "desc") {
    const std::uint64_t count = u32(8);
    if (count > tag.size() - 12) return false;
    const std::string_view text(reinterpret_cast<const char*>(tag.data() + 12),
                                static_cast<std::size_t>(count));
    return text.find("sRGB") != std::string_view::npos;
  }
  if (type != "mluc" || tag.size() < 16) return false;
  const std::uint64_t records = u32(8), recordSize = u32(12);
  if (recordSize < 12 || records > (tag.size() - 16) / recordSize) return false;
  for (std::uint64_t r = 0; r < records; ++r) {
    const std::size_t at = static_cast<std::size_t>(16 + r * recordSize);
    const std::uint64_t length = u32(at + 4), offset = u32(at + 8);
    if (offset > tag.size() || length > tag.size() - offset) continue;
    std::string ascii;  // the UTF-16BE text's Basic Latin letters
    for (std::uint64_t i = 0; i + 1 < length; i += 2) {
      const std::uint8_t hi = tag[static_cast<std::size_t>(offset + i)],
                         lo = tag[static_cast<std::size_t>(offset + i + 1)];
      ascii += hi == 0 && lo < 0x80 ? static_cast<char>(lo) : '?';
    }
    if (ascii.find("sRGB") != std::string::npos) return true;
  }
  return false;
}

bool IccIsSrgb(cmsHPROFILE p) {
  if (SpaceOf(p) != cmsSigRgbData) return false;
  return DescriptionNamesSrgb(p) || MatrixShaperIsSrgb(p);
}

bool IsSrgbCodes(int primaries, int transfer) {
  return (primaries == 1 || primaries == 2) && (transfer == 1 || transfer == 2 || transfer == 6 ||
                                                transfer == 13 || transfer == 14 || transfer == 15);
}

bool IsSrgbParametric(const ColourDescription& d) {
  for (const double g : d.Gamma) {
    if (!Near(g, 2.2, 0.05)) return false;
  }
  return NearXy(d.White, kD65) && NearXy(d.Red, {0.64, 0.33}) && NearXy(d.Green, {0.30, 0.60}) &&
         NearXy(d.Blue, {0.15, 0.06});
}

// The profile's colorants as the columns of RGB to XYZ (D50).
bool Colorants(cmsHPROFILE p, double m[3][3]) {
  static const cmsTagSignature kTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                           cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, kTags[c]));
    if (!xyz) return false;
    m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
  }
  return true;
}

bool Invert(const double a[3][3], double out[3][3]) {
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2],
               c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
  out[0][0] = c00 / det, out[1][0] = c01 / det, out[2][0] = c02 / det;
  out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return true;
}

// The matrix from the source's linear RGB to the target's, where both are
// RGB matrix-shaper profiles; false where they are not, or where the
// matrix is out of reason.
bool ShaperMatrix(cmsHPROFILE source, cmsHPROFILE target, double matrix[3][3]) {
  if (!cmsIsMatrixShaper(source) || !cmsIsMatrixShaper(target) || SpaceOf(source) != cmsSigRgbData ||
      SpaceOf(target) != cmsSigRgbData)
    return false;
  double from[3][3], to[3][3], toInverse[3][3];
  if (!Colorants(source, from) || !Colorants(target, to) || !Invert(to, toInverse)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += toInverse[r][k] * from[k][c];
      if (!std::isfinite(v) || std::fabs(v) > 16) return false;
      matrix[r][c] = v;
    }
  return true;
}

const cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// What a description does to a picture, kept per description and target.
// Between two RGB matrix-shaper profiles (nclx, gamma and cHRM, and the
// ICC profiles of cameras and editors, Display P3, Adobe RGB, ProPhoto) a
// conversion is a tone curve per channel into linear light, a 3 x 3 matrix
// and the target's tone curves inverted: the same steps LittleCMS takes for
// relative colorimetric (which perceptual is, for such profiles), built
// here from the curves and colorants LittleCMS reads, as tables, so that a
// pixel costs a few lookups and nine products instead of LittleCMS's
// general pixel loop.
class MatrixShaper {
 public:
  static std::unique_ptr<MatrixShaper> Make(cmsHPROFILE source, cmsHPROFILE target) {
    double matrix[3][3];
    if (!ShaperMatrix(source, target, matrix)) return nullptr;
    auto m = std::make_unique<MatrixShaper>();
    // The range each output's sum can take, from the matrix (linear light
    // runs from 0 to 1), with room for rounding: the sums are offset into
    // it (through the red parts), so that they index their table without
    // a test.
    std::int32_t low[3];
    for (int o = 0; o < 3; ++o) {
      double lo = 0, hi = 0;
      for (int c = 0; c < 3; ++c) (matrix[o][c] < 0 ? lo : hi) += matrix[o][c] * kOne;
      low[o] = static_cast<std::int32_t>(std::floor(lo)) - 4;
      const std::int64_t size = ((static_cast<std::int64_t>(std::ceil(hi)) + 4 - low[o]) >> kFracBits) + 2;
      if (size > (1 << 18)) return nullptr;
      m->encode_[o].resize(static_cast<std::size_t>(size));
    }
    for (int c = 0; c < 3; ++c) {
      const auto* in = static_cast<const cmsToneCurve*>(cmsReadTag(source, kCurveTags[c]));
      const auto* outCurve = static_cast<const cmsToneCurve*>(cmsReadTag(target, kCurveTags[c]));
      if (!in || !outCurve) return nullptr;
      const ToneCurve out(cmsReverseToneCurve(outCurve));
      if (!out) return nullptr;
      for (int v = 0; v < 256; ++v) {
        const double l = cmsEvalToneCurveFloat(in, static_cast<cmsFloat32Number>(v / 255.0));
        if (!std::isfinite(l)) return nullptr;
        for (int o = 0; o < 3; ++o) {
          m->part_[c][v][o] =
              static_cast<std::int32_t>(std::lround(matrix[o][c] * std::clamp(l, 0.0, 1.0) * kOne));
          if (c == 0) m->part_[c][v][o] += kFrac / 2 - low[o];
        }
      }
      // Entry i of output c stands for the sums that round to i * kFrac + low.
      std::vector<std::uint8_t>& e = m->encode_[c];
      for (std::size_t i = 0; i < e.size(); ++i) {
        const double linear = std::clamp((static_cast<double>(i) * kFrac + low[c]) / kOne, 0.0, 1.0);
        const float v = cmsEvalToneCurveFloat(out.get(), static_cast<cmsFloat32Number>(linear));
        e[i] =
            static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
      }
    }
    return m;
  }

  // Each output channel is the sum of one part per input channel: three
  // lookups and two additions, then the target's curve.
  void Row(std::uint32_t* row, int width) const {
    const std::uint8_t *re = encode_[0].data(), *ge = encode_[1].data(), *be = encode_[2].data();
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const std::int32_t* r = part_[0][(p >> 16) & 0xFF];
      const std::int32_t* g = part_[1][(p >> 8) & 0xFF];
      const std::int32_t* b = part_[2][p & 0xFF];
      const std::uint32_t ro = re[static_cast<std::uint32_t>(r[0] + g[0] + b[0]) >> kFracBits];
      const std::uint32_t go = ge[static_cast<std::uint32_t>(r[1] + g[1] + b[1]) >> kFracBits];
      const std::uint32_t bo = be[static_cast<std::uint32_t>(r[2] + g[2] + b[2]) >> kFracBits];
      row[x] = (p & 0xFF000000u) | ro << 16 | go << 8 | bo;
    }
  }

 private:
  // Linear light 0 to 1 in kSteps steps; each part carries kFracBits more
  // bits of fraction, so that the sum rounds once.
  static constexpr int kSteps = 1 << 12;
  static constexpr int kFracBits = 4;
  static constexpr std::int32_t kFrac = 1 << kFracBits;
  static constexpr double kOne = double(kSteps - 1) * kFrac;

  // part_[c][v][o]: what the value v of input channel c adds to output
  // channel o, in linear light.
  std::int32_t part_[3][256][4] = {};
  // The target's curves by output channel, over the range of its sums.
  std::vector<std::uint8_t> encode_[3];
};

// The same conversion from channels of 16 bits (the pixels of deep
// pictures), where LittleCMS's own 16-bit transforms sample the whole
// conversion on a grid and lose more in the dark tones than rounding to 8
// bits first would (up to 7 levels of 255 from ProPhoto, 10 from a linear
// gray profile): each source curve sampled at 4097 points and
// interpolated between them, the matrix in floating point, and the target's
// curves inverted into a table over linear light in 65536 steps.
class DeepMatrixShaper {
 public:
  // From an RGB or a gray source; a gray one is read from the red channel
  // and its value taken as the light of the neutral (the PCS's white), as
  // LittleCMS takes it.
  static std::unique_ptr<DeepMatrixShaper> Make(cmsHPROFILE source, cmsHPROFILE target) {
    double matrix[3][3] = {};
    const cmsToneCurve* curves[3] = {};
    if (SpaceOf(source) == cmsSigGrayData) {
      double to[3][3], toInverse[3][3];
      if (!cmsIsMatrixShaper(target) || SpaceOf(target) != cmsSigRgbData || !Colorants(target, to) ||
          !Invert(to, toInverse))
        return nullptr;
      const cmsCIEXYZ* white = cmsD50_XYZ();
      for (int o = 0; o < 3; ++o) {
        matrix[o][0] = toInverse[o][0] * white->X + toInverse[o][1] * white->Y + toInverse[o][2] * white->Z;
        if (!std::isfinite(matrix[o][0]) || std::fabs(matrix[o][0]) > 16) return nullptr;
      }
      curves[0] = curves[1] = curves[2] =
          static_cast<const cmsToneCurve*>(cmsReadTag(source, cmsSigGrayTRCTag));
    } else {
      if (!ShaperMatrix(source, target, matrix)) return nullptr;
      for (int c = 0; c < 3; ++c)
        curves[c] = static_cast<const cmsToneCurve*>(cmsReadTag(source, kCurveTags[c]));
    }
    auto m = std::make_unique<DeepMatrixShaper>();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m->matrix_[r][c] = static_cast<float>(matrix[r][c]);
    for (int c = 0; c < 3; ++c) {
      const cmsToneCurve* in = curves[c];
      const auto* outCurve = static_cast<const cmsToneCurve*>(cmsReadTag(target, kCurveTags[c]));
      if (!in || !outCurve) return nullptr;
      const ToneCurve out(cmsReverseToneCurve(outCurve));
      if (!out) return nullptr;
      for (int i = 0; i <= kSegments; ++i) {
        const float l = cmsEvalToneCurveFloat(in, static_cast<cmsFloat32Number>(i) / kSegments);
        if (!std::isfinite(l)) return nullptr;
        m->decode_[c][i] = std::clamp(l, 0.0f, 1.0f);
      }
      m->decode_[c][kSegments + 1] = m->decode_[c][kSegments];
      m->encode_[c].resize(kEncodeSteps + 1);
      for (int i = 0; i <= kEncodeSteps; ++i) {
        const float v = cmsEvalToneCurveFloat(out.get(), static_cast<cmsFloat32Number>(i) / kEncodeSteps);
        m->encode_[c][static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
      }
    }
    return m;
  }

  void Row(const std::uint16_t* in, std::uint32_t* out, int width) const {
    constexpr float kScale = float(kSegments) / 65535;
    const std::uint8_t* encode[3] = {encode_[0].data(), encode_[1].data(), encode_[2].data()};
    for (int x = 0; x < width; ++x, in += 3) {
      float l[3];
      for (int c = 0; c < 3; ++c) {
        const float p = static_cast<float>(in[c]) * kScale;
        const int i = static_cast<int>(p);
        const float* d = decode_[c] + i;
        l[c] = d[0] + (p - static_cast<float>(i)) * (d[1] - d[0]);
      }
      std::uint32_t word = 0xFF000000u;
      for (int o = 0; o < 3; ++o) {
        const float v = matrix_[o][0] * l[0] + matrix_[o][1] * l[1] + matrix_[o][2] * l[2];
        // Not negative after the clamp: adding a half and truncating rounds.
        // NOLINTNEXTLINE(bugprone-incorrect-roundings)
        const int k = static_cast<int>(std::clamp(v, 0.0f, 1.0f) * kEncodeSteps + 0.5f);
        word |= std::uint32_t{encode[o][k]} << (16 - 8 * o);
      }
      out[x] = word;
    }
  }

 private:
  static constexpr int kSegments = 4096;
  static constexpr int kEncodeSteps = 65535;
  float matrix_[3][3] = {};
  // decode_[c][i]: channel c's linear light at i / kSegments (one more
  // entry, repeated, for the interpolation at the very top).
  float decode_[3][kSegments + 2] = {};
  std::vector<std::uint8_t> encode_[3];
};

struct Conversion {
  Transform rgb;                           // for RGB sources; null: nothing to do
  Transform gray;                          // for a gray ICC source
  std::unique_ptr<MatrixShaper> fast;      // the same as rgb, where both profiles are matrix-shapers
  std::unique_ptr<DeepMatrixShaper> deep;  // the same from 16-bit channels (the deep entries only)
};

struct Target {
  std::vector<std::uint8_t> icc;  // empty: sRGB
  std::uint64_t generation = 0;
};

Profile TargetProfile(const std::vector<std::uint8_t>& icc) {
  if (icc.empty()) return Profile(cmsCreate_sRGBProfileTHR(Context()));
  return OpenIcc(icc);
}

class Cache {
 public:
  // `targetKey` names the target: equal keys, equal targets.
  // `deep`: the transform from 16-bit channels (kDeepRgb), kept apart from
  // the one from pixel words.
  std::shared_ptr<const Conversion> Get(const ColourDescription& d, const std::vector<std::uint8_t>& target,
                                        const std::string& targetKey, bool deep = false) {
    std::string key = Key(d, targetKey);
    if (deep) key += "|16";
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = map_.find(key); it != map_.end()) return it->second;
    }
    std::shared_ptr<const Conversion> made = Make(d, target, deep);
    const std::lock_guard<std::mutex> lock(mutex_);
    // A handful of profiles in a show is the rule; a folder of many
    // different ones only starts the cache again.
    if (map_.size() >= 64) map_.clear();
    return map_.emplace(std::move(key), std::move(made)).first->second;
  }

  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    map_.clear();
  }

 private:
  // The description's kind, parameters or bytes, and the target: equal keys
  // mean equal conversions.
  static std::string Key(const ColourDescription& d, const std::string& targetKey) {
    std::string key = targetKey;
    key += '|';
    key += static_cast<char>('0' + static_cast<int>(d.Type));
    switch (d.Type) {
      case ColourDescription::Kind::Icc:
        key.append(reinterpret_cast<const char*>(d.Icc.data()), d.Icc.size());
        break;
      case ColourDescription::Kind::Nclx:
        key += std::to_string(d.Primaries) + "/" + std::to_string(d.Transfer);
        break;
      default: {
        const double v[11] = {d.White.X, d.White.Y, d.Red.X,    d.Red.Y,    d.Green.X, d.Green.Y,
                              d.Blue.X,  d.Blue.Y,  d.Gamma[0], d.Gamma[1], d.Gamma[2]};
        key.append(reinterpret_cast<const char*>(v), sizeof v);
        break;
      }
    }
    return key;
  }

  static std::shared_ptr<const Conversion> Make(const ColourDescription& d,
                                                const std::vector<std::uint8_t>& target, bool deep) {
    auto c = std::make_shared<Conversion>();
    const Profile source = SourceProfile(d);
    if (!source) return c;
    const std::uint32_t space = SpaceOf(source.get());
    if (space != cmsSigRgbData && space != cmsSigGrayData) return c;
    if (d.Type == ColourDescription::Kind::Icc && space == cmsSigRgbData && IccIsSrgb(source.get())) return c;
    const Profile out = TargetProfile(target);
    if (!out) return c;
    // Perceptual, the intent for photographs; for matrix-shaper profiles it
    // is the same as relative colorimetric. The alpha byte is left as it is.
    const cmsUInt32Number in =
        space == cmsSigGrayData ? (deep ? kDeepGray : kWordGray) : (deep ? kDeepRgb : kWordRgb);
    Transform t(cmsCreateTransformTHR(Context(), source.get(), in, out.get(), kWordRgb, INTENT_PERCEPTUAL,
                                      cmsFLAGS_NOCACHE | (deep ? cmsFLAGS_HIGHRESPRECALC : 0)));
    if (t && deep) c->deep = DeepMatrixShaper::Make(source.get(), out.get());
    if (t && !deep && space == cmsSigRgbData) c->fast = MatrixShaper::Make(source.get(), out.get());
    (space == cmsSigGrayData ? c->gray : c->rgb) = std::move(t);
    return c;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Conversion>> map_;
};

Cache& Transforms() {
  static Cache cache;
  return cache;
}

std::mutex& TargetMutex() {
  static std::mutex m;
  return m;
}
Target& DisplayTarget() {
  static Target t;
  return t;
}

}  // namespace

bool IsSrgb(const ColourDescription& colour);

namespace {

// Whether the description leaves the picture as stored, decided without
// opening a profile (an ICC profile that is sRGB is found out once, when
// its transform would be made, and kept as one that does nothing).
bool ShownAsStored(const ColourDescription& colour) {
  return colour.Type != ColourDescription::Kind::Icc && IsSrgb(colour);
}

// The conversion of one row, with its transform from the cache; empty when
// there is nothing to do.
RowFinish RowConversion(const ColourDescription& colour, const std::vector<std::uint8_t>& target,
                        const std::string& targetKey) {
  if (ShownAsStored(colour)) return {};
  std::shared_ptr<const Conversion> c = Transforms().Get(colour, target, targetKey);
  void* t = c->rgb ? c->rgb.get() : c->gray.get();
  if (!t) return {};
  return [c = std::move(c), t](std::uint32_t* row, int width) {
    if (c->fast) c->fast->Row(row, width);
    else cmsDoTransform(t, row, row, static_cast<cmsUInt32Number>(width));
  };
}

DeepRowFinish DeepRowConversion(const ColourDescription& colour, const std::vector<std::uint8_t>& target,
                                const std::string& targetKey) {
  if (ShownAsStored(colour)) return {};
  std::shared_ptr<const Conversion> c = Transforms().Get(colour, target, targetKey, true);
  void* t = c->rgb ? c->rgb.get() : c->gray.get();
  if (!t) return {};
  return [c = std::move(c), t](const std::uint16_t* in, std::uint32_t* out, int width) {
    if (c->deep) {
      c->deep->Row(in, out, width);
      return;
    }
    // LittleCMS writes the colour bytes only: the alpha byte is set first.
    std::fill(out, out + width, 0xFF000000u);
    cmsDoTransform(t, in, out, static_cast<cmsUInt32Number>(width));
  };
}

bool Apply(TBitmap& bmp, const ColourDescription& colour, const std::vector<std::uint8_t>& target,
           const std::string& targetKey) {
  if (ShownAsStored(colour) || bmp.Width() < 1 || bmp.Height() < 1) return false;
  const RowFinish convert = RowConversion(colour, target, targetKey);
  if (!convert) return false;
  // In place, row by row; rows do not depend on each other: a large
  // picture's are shared between two threads, as the fitting's are.
  FinishRows(bmp, convert);
  return true;
}

// The display's profile (empty: sRGB) and the key of the transforms made
// for it.
std::pair<std::vector<std::uint8_t>, std::string> DisplayTargetNow() {
  const std::lock_guard<std::mutex> lock(TargetMutex());
  return {DisplayTarget().icc, "display " + std::to_string(DisplayTarget().generation)};
}

}  // namespace

bool IsSrgb(const ColourDescription& colour) {
  switch (colour.Type) {
    case ColourDescription::Kind::Untagged:
    case ColourDescription::Kind::Srgb:
      return true;
    case ColourDescription::Kind::Nclx:
      return IsSrgbCodes(colour.Primaries, colour.Transfer);
    case ColourDescription::Kind::Parametric:
      return IsSrgbParametric(colour);
    case ColourDescription::Kind::Icc: {
      const Profile p = OpenIcc(colour.Icc);
      return p && IccIsSrgb(p.get());
    }
  }
  return false;
}

bool SetDisplayProfile(const std::vector<std::uint8_t>& profile) {
  bool usable = profile.empty();
  if (!usable) {
    const Profile p = OpenIcc(profile);
    if (p && SpaceOf(p.get()) == cmsSigRgbData) {
      // Usable as an output profile exactly when a transform to it can be
      // made.
      const Profile srgb(cmsCreate_sRGBProfileTHR(Context()));
      usable = Transform(cmsCreateTransformTHR(Context(), srgb.get(), kWordRgb, p.get(), kWordRgb,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)) != nullptr;
    }
  }
  const std::lock_guard<std::mutex> lock(TargetMutex());
  Target& t = DisplayTarget();
  t.icc = usable ? profile : std::vector<std::uint8_t>{};
  ++t.generation;
  Transforms().Clear();
  return usable;
}

bool ConvertColour(TBitmap& bmp, const ColourDescription& colour) {
  if (ShownAsStored(colour)) return false;
  const auto [target, key] = DisplayTargetNow();
  return Apply(bmp, colour, target, key);
}

RowFinish ColourRows(const ColourDescription& colour) {
  if (ShownAsStored(colour)) return {};
  const auto [target, key] = DisplayTargetNow();
  return RowConversion(colour, target, key);
}

DeepRowFinish DeepColourRows(const ColourDescription& colour) {
  if (ShownAsStored(colour)) return {};
  const auto [target, key] = DisplayTargetNow();
  return DeepRowConversion(colour, target, key);
}

bool ConvertColourTo(TBitmap& bmp, const ColourDescription& colour, const std::vector<std::uint8_t>& target) {
  return Apply(bmp, colour, target, "profile " + std::string(target.begin(), target.end()));
}

}  // namespace tolva
