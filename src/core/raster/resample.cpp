#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "raster/rows.h"

namespace tolva {

TPoint FitInside(int width, int height, int maxWidth, int maxHeight) {
  if (width < 1 || height < 1) return {width, height};
  const std::int64_t w = width, h = height;
  const std::int64_t bw = maxWidth > 0 ? maxWidth : w, bh = maxHeight > 0 ? maxHeight : h;
  if (w <= bw && h <= bh) return {width, height};
  // Rounded to the nearest, never past the box, never below 1.
  const auto scaled = [](std::int64_t side, std::int64_t num, std::int64_t den, std::int64_t limit) {
    const std::int64_t v = (2 * side * num + den) / (2 * den);
    return static_cast<int>(std::clamp<std::int64_t>(v, 1, limit));
  };
  // The width limits when bw / w <= bh / h.
  if (bw * h <= bh * w) return {static_cast<int>(bw), scaled(h, bw, w, bh)};
  return {scaled(w, bh, h, bw), static_cast<int>(bh)};
}

namespace {

constexpr double kLobes = 3;

double Lanczos(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= kLobes) return 0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The filter along one axis: for each target index the first source index
// it reads and a weight for each of the `taps` source indices from there,
// zero past the picture's edge; the weights of an index add up to 1.
struct Axis {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // taps per target index

  Axis(int from, int to) : first(static_cast<std::size_t>(to)) {
    const double scale = static_cast<double>(to) / from;
    // Shrinking widens the filter to the target's pixels.
    const double stretch = std::min(scale, 1.0);
    const double reach = kLobes / stretch;
    taps = std::min(from, static_cast<int>(std::ceil(2 * reach)) + 1);
    weights.assign(static_cast<std::size_t>(to) * static_cast<std::size_t>(taps), 0.0f);
    std::vector<double> w(static_cast<std::size_t>(taps));
    for (int o = 0; o < to; ++o) {
      // The target pixel's centre in source coordinates, where source pixel
      // j covers [j, j + 1).
      const double centre = (o + 0.5) / scale;
      // The source pixels whose centres lie within the filter's reach: at
      // most ceil(2 * reach) of them.
      const int lo = std::max(0, static_cast<int>(std::floor(centre - 0.5 - reach)) + 1);
      const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre - 0.5 + reach)) - 1);
      // Window [lo, hi] within `taps` indices, starting early enough that the
      // last index stays inside the picture.
      const int start = std::max(0, std::min(lo, from - taps));
      double sum = 0;
      for (int t = 0; t < taps; ++t) {
        const int j = start + t;
        const double v = j >= lo && j <= hi ? Lanczos((j + 0.5 - centre) * stretch) : 0;
        w[static_cast<std::size_t>(t)] = v;
        sum += v;
      }
      first[static_cast<std::size_t>(o)] = start;
      float* out = &weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(taps)];
      for (int t = 0; t < taps; ++t)
        out[t] = static_cast<float>(sum != 0 ? w[static_cast<std::size_t>(t)] / sum : (t == 0));
    }
  }
};

// A pixel's blue, green and red (and an unused fourth) as floats, for the
// compiler's vector instructions: one multiply-add filters all channels.
using Pixel = float __attribute__((vector_size(16)));
using Lanes = std::int32_t __attribute__((vector_size(16)));

Pixel ToPixel(std::uint32_t p) {
  const Lanes lanes = {static_cast<std::int32_t>(p & 0xFF), static_cast<std::int32_t>((p >> 8) & 0xFF),
                       static_cast<std::int32_t>((p >> 16) & 0xFF), 0};
  return __builtin_convertvector(lanes, Pixel);
}

std::uint32_t FromPixel(Pixel v) {
  const Pixel lo = {0, 0, 0, 0}, hi = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  const Lanes c = __builtin_convertvector(v + half, Lanes);
  return 0xFF000000u | static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 |
         static_cast<std::uint32_t>(c[0]);
}

// Target rows [firstRow, lastRow) of `picture` resampled into `out`
// (`width` words a row).
void ResampleRows(const TBitmap& picture, const Axis& across, const Axis& down, std::uint32_t* out, int width,
                  int firstRow, int lastRow) {
  const int sw = picture.Width();
  const auto dw = static_cast<std::size_t>(width);
  // A source row as float pixels, and the rows filtered across that the
  // current target row reads, in a ring: the rows a target row reads move
  // down monotonically, so no row is filtered twice.
  std::vector<Pixel> source(static_cast<std::size_t>(sw));
  const int ring = down.taps;
  std::vector<Pixel> rows(static_cast<std::size_t>(ring) * dw);
  std::vector<int> held(static_cast<std::size_t>(ring), -1);
  std::vector<Pixel> sum(dw);

  const auto filterRow = [&](int y) {
    const std::uint32_t* in = picture.Row(y);
    for (int x = 0; x < sw; ++x) source[static_cast<std::size_t>(x)] = ToPixel(in[x]);
    Pixel* row = &rows[static_cast<std::size_t>(y % ring) * dw];
    for (std::size_t o = 0; o < dw; ++o) {
      const Pixel* s = &source[static_cast<std::size_t>(across.first[o])];
      const float* w = &across.weights[o * static_cast<std::size_t>(across.taps)];
      Pixel acc = {0, 0, 0, 0};
      for (int t = 0; t < across.taps; ++t) acc += w[t] * s[t];
      row[o] = acc;
    }
    held[static_cast<std::size_t>(y % ring)] = y;
  };

  for (int o = firstRow; o < lastRow; ++o) {
    const int first = down.first[static_cast<std::size_t>(o)];
    const float* w = &down.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(down.taps)];
    std::fill(sum.begin(), sum.end(), Pixel{0, 0, 0, 0});
    for (int t = 0; t < down.taps; ++t) {
      const int y = first + t;
      if (held[static_cast<std::size_t>(y % ring)] != y) filterRow(y);
      const float wt = w[t];
      if (wt == 0) continue;
      const Pixel* row = &rows[static_cast<std::size_t>(y % ring) * dw];
      for (std::size_t x = 0; x < dw; ++x) sum[x] += wt * row[x];
    }
    std::uint32_t* line = out + static_cast<std::size_t>(o) * dw;
    for (std::size_t x = 0; x < dw; ++x) line[x] = FromPixel(sum[x]);
  }
}

}  // namespace

TBitmap Resample(const TBitmap& picture, int width, int height) {
  const int sw = picture.Width(), sh = picture.Height();
  if (sw < 1 || sh < 1 || width < 1 || height < 1) return TBitmap();
  const Axis across(sw, width), down(sh, height);
  TBitmap out = TBitmap::ForOverwrite(width, height);
  std::uint32_t* bits = out.Bits();
  // Each target row depends on the picture alone, so two threads take half
  // the rows each where there are two processors: a fitted photo is ready in
  // the decode's time and half the resample's. Either way every row comes out
  // the same.
  ShareRows(height, [&](int from, int to) { ResampleRows(picture, across, down, bits, width, from, to); });
  return out;
}

}  // namespace tolva
