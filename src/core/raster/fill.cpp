#include "raster/fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/rows.h"

namespace tolva {

bool NeedsFill(int width, int height, int screenWidth, int screenHeight) {
  return width > 0 && height > 0 && width <= screenWidth && height <= screenHeight &&
         (width < screenWidth || height < screenHeight);
}

TPoint FillOrigin(int width, int height, int screenWidth, int screenHeight) {
  return {(screenWidth - width) / 2, (screenHeight - height) / 2};
}

namespace {

// Samples per side that one small pixel averages at most: the blur that
// follows smooths away what a sparser look misses, and the cost stays that
// of the small copy whatever the picture's size.
constexpr int kTaps = 4;

// For each of `to` small pixels along one side, the picture positions it
// averages: `taps` evenly spread over its share of [from0, from0 + span).
struct Samples {
  int taps = 1;
  std::vector<int> at;  // taps per small pixel

  Samples(double from0, double span, int to, int limit) {
    const double step = span / to;
    taps = std::clamp(static_cast<int>(step), 1, kTaps);
    at.resize(static_cast<std::size_t>(to) * static_cast<std::size_t>(taps));
    std::size_t n = 0;
    for (int i = 0; i < to; ++i) {
      for (int k = 0; k < taps; ++k) {
        const double p = from0 + step * (i + (k + 0.5) / taps);
        at[n++] = std::clamp(static_cast<int>(p), 0, limit - 1);
      }
    }
  }
  const int* Of(int i) const { return &at[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps)]; }
};

// One channel of the small copy, in 1/256ths of a level, blurred in place
// with a box of 2 * radius + 1 along rows (step 1, count n, lines of `lines`
// at `stride`) or columns; the edge pixels extend past the edge.
void BoxPass(std::vector<std::int32_t>& c, int n, int step, int lines, int stride, int radius,
             std::vector<std::int32_t>& line) {
  line.resize(static_cast<std::size_t>(n));
  const int span = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    std::int32_t* p = c.data() + static_cast<std::ptrdiff_t>(l) * stride;
    for (int i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = p[static_cast<std::ptrdiff_t>(i) * step];
    const auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
    std::int64_t sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < n; ++i) {
      p[static_cast<std::ptrdiff_t>(i) * step] = static_cast<std::int32_t>((sum + span / 2) / span);
      sum += at(i + radius + 1) - at(i - radius);
    }
  }
}

// Along one side of the screen: for each screen pixel the two small pixels
// it lies between and the weight of the second (0 to 256), pixel centres on
// pixel centres.
struct Spread {
  std::vector<int> first, second, weight;

  Spread(int small, int screen)
      : first(static_cast<std::size_t>(screen)),
        second(static_cast<std::size_t>(screen)),
        weight(static_cast<std::size_t>(screen)) {
    for (int x = 0; x < screen; ++x) {
      const double p = std::clamp((x + 0.5) * small / screen - 0.5, 0.0, static_cast<double>(small - 1));
      const int i = static_cast<int>(p);
      const auto s = static_cast<std::size_t>(x);
      first[s] = i;
      second[s] = std::min(i + 1, small - 1);
      weight[s] = static_cast<int>(std::lround((p - i) * 256));
    }
  }
};

// n bytes mixed from two rows of 16-bit lanes (a byte of a pixel word
// each), the second weighted f of 256. Plain lanes, so that the compiler
// does it many at a time.
void Mix(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t f, std::uint8_t* out, std::size_t n) {
  const auto wa = static_cast<std::uint16_t>(256 - f), wb = static_cast<std::uint16_t>(f);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a[i] * wa + b[i] * wb) >> 8);
}

// What enlarging the small copy to the screen takes.
struct Enlargement {
  const std::uint32_t* small;  // sw x sh words 0x00RRGGBB, dimmed
  int sw, sh, W, H;
  Spread across, down;
  const TBitmap& picture;
  TPoint at;           // where the picture goes
  std::uint32_t* out;  // W x H
};

// Screen rows y0 to y1 - 1: each small row spread across the screen's width
// once, then each screen row mixed from the two spread rows it lies
// between. A spread row holds the four bytes of each pixel word (alpha
// 0xFF) in 16-bit lanes.
void EnlargeRows(const Enlargement& e, int y0, int y1) {
  const int W = e.W, w = e.picture.Width(), h = e.picture.Height();
  const std::size_t lanes = static_cast<std::size_t>(W) * 4;
  std::vector<std::uint16_t> spread[2] = {std::vector<std::uint16_t>(lanes),
                                          std::vector<std::uint16_t>(lanes)};
  int spreadRow[2] = {-1, -1};
  const auto spreadOf = [&](int j, int slot) {
    if (spreadRow[slot] == j) return;
    const std::uint32_t* s = e.small + static_cast<std::size_t>(j) * static_cast<std::size_t>(e.sw);
    std::uint16_t* d = spread[slot].data();
    for (int x = 0; x < W; ++x) {
      const auto k = static_cast<std::size_t>(x);
      const std::uint32_t p = s[e.across.first[k]], q = s[e.across.second[k]];
      const auto f = static_cast<std::uint32_t>(e.across.weight[k]), g = 256 - f;
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t u = c == 3 ? 0xFF : (p >> (8 * c)) & 0xFF,
                            v = c == 3 ? 0xFF : (q >> (8 * c)) & 0xFF;
        d[4 * k + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((u * g + v * f + 128) >> 8);
      }
    }
    spreadRow[slot] = j;
  };
  for (int y = y0; y < y1; ++y) {
    const auto k = static_cast<std::size_t>(y);
    const int j0 = e.down.first[k], j1 = e.down.second[k];
    // The slots follow the rows down: the lower row of one screen row is
    // the upper one of the next pair.
    if (spreadRow[1] == j0 && spreadRow[0] != j0) {
      std::swap(spread[0], spread[1]);
      std::swap(spreadRow[0], spreadRow[1]);
    }
    spreadOf(j0, 0);
    spreadOf(j1, 1);
    const std::uint16_t* a = spread[0].data();
    const std::uint16_t* b = spread[1].data();
    const auto f = static_cast<std::uint32_t>(e.down.weight[k]);
    std::uint32_t* row = e.out + k * static_cast<std::size_t>(W);
    auto* o = reinterpret_cast<std::uint8_t*>(row);
    const bool inPicture = y >= e.at.Y && y < e.at.Y + h;
    const std::size_t left = inPicture ? static_cast<std::size_t>(e.at.X) * 4 : lanes;
    const std::size_t right = inPicture ? static_cast<std::size_t>(e.at.X + w) * 4 : lanes;
    Mix(a, b, f, o, left);
    if (inPicture) std::copy_n(e.picture.Row(y - e.at.Y), w, row + e.at.X);
    Mix(a + right, b + right, f, o + right, lanes - right);
  }
}

}  // namespace

TBitmap FillAround(const TBitmap& picture, int screenWidth, int screenHeight) {
  const int w = picture.Width(), h = picture.Height();
  const int W = screenWidth, H = screenHeight;
  TBitmap out = TBitmap::ForOverwrite(W, H);

  // The picture scaled to cover the screen: the part of it the screen shows.
  const double scale = std::max(static_cast<double>(W) / w, static_cast<double>(H) / h);
  const double spanX = W / scale, spanY = H / scale;
  const int sw = std::max(1, (W + kFillShrink - 1) / kFillShrink);
  const int sh = std::max(1, (H + kFillShrink - 1) / kFillShrink);
  const Samples sx((w - spanX) / 2, spanX, sw, w), sy((h - spanY) / 2, spanY, sh, h);

  // The small copy, a plane per channel in 1/256ths of a level.
  const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
  std::vector<std::int32_t> plane[3] = {std::vector<std::int32_t>(n), std::vector<std::int32_t>(n),
                                        std::vector<std::int32_t>(n)};
  const int taps = sx.taps * sy.taps;
  for (int j = 0; j < sh; ++j) {
    const int* ys = sy.Of(j);
    for (int i = 0; i < sw; ++i) {
      const int* xs = sx.Of(i);
      std::int32_t r = 0, g = 0, b = 0;
      for (int ky = 0; ky < sy.taps; ++ky) {
        const std::uint32_t* row = picture.Row(ys[ky]);
        for (int kx = 0; kx < sx.taps; ++kx) {
          const std::uint32_t p = row[xs[kx]];
          r += static_cast<std::int32_t>((p >> 16) & 0xFF);
          g += static_cast<std::int32_t>((p >> 8) & 0xFF);
          b += static_cast<std::int32_t>(p & 0xFF);
        }
      }
      const std::size_t k =
          static_cast<std::size_t>(j) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(i);
      plane[0][k] = (r * 256 + taps / 2) / taps;
      plane[1][k] = (g * 256 + taps / 2) / taps;
      plane[2][k] = (b * 256 + taps / 2) / taps;
    }
  }

  // Three box passes each way come close to a Gaussian blur.
  const int radius = std::max(1, std::min(sw, sh) / 12);
  std::vector<std::int32_t> line;
  for (auto& c : plane) {
    for (int pass = 0; pass < 3; ++pass) {
      BoxPass(c, sw, 1, sh, sw, radius, line);
      BoxPass(c, sh, sw, sw, 1, radius, line);
    }
  }

  // Dimmed, back to 8-bit words.
  std::vector<std::uint32_t> small(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t word = 0;
    for (const auto& c : plane) {
      const std::int64_t v = (static_cast<std::int64_t>(c[k]) * kFillDim + (1 << 15)) >> 16;
      word = word << 8 | static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
    }
    small[k] = word;
  }

  // Enlarged to the screen, with the picture's own rows copied in its
  // place. Each row depends on the small copy and the picture alone, so two
  // threads take half the rows each where there are two processors; either
  // way every row comes out the same.
  const Enlargement e{.small = small.data(),
                      .sw = sw,
                      .sh = sh,
                      .W = W,
                      .H = H,
                      .across = Spread(sw, W),
                      .down = Spread(sh, H),
                      .picture = picture,
                      .at = FillOrigin(w, h, W, H),
                      .out = out.Bits()};
  ShareRows(H, [&e](int from, int to) { EnlargeRows(e, from, to); });
  return out;
}

}  // namespace tolva
