/*
 * Scales by box averaging in whole source pixels, with no fractional weights. The column spans are
 * worked out once; each target row then adds its source rows into one reused line of channel sums,
 * which is divided by the box's pixel count.
 */
#include "raster/stretch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolva {

QImage StretchPicture(const TBitmap& picture, int width, int height) {
  const int w = picture.Width(), h = picture.Height();
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return QImage();
  QImage out(width, height, QImage::Format_RGB32);
  // Qt returns a null image when the pixels cannot be allocated.
  if (out.isNull()) return out;
  // The picture's columns that fall into each target column.
  std::vector<int> x0(width), x1(width);
  for (int dx = 0; dx < width; ++dx) {
    x0[dx] = static_cast<int>(static_cast<std::int64_t>(dx) * w / width);
    // 5 columns into 2 give spans 0-1 and 2-4. When enlarging, 2 into 3, the first would be empty
    // (0 to 0); the minimum of one column keeps n above 0.
    x1[dx] = std::max(x0[dx] + 1, static_cast<int>(static_cast<std::int64_t>(dx + 1) * w / width));
  }
  std::vector<std::uint64_t> sum(static_cast<std::size_t>(width) * 3);
  for (int dy = 0; dy < height; ++dy) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(dy) * h / height);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(dy + 1) * h / height));
    std::fill(sum.begin(), sum.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const std::uint32_t* row = picture.Row(y);
      for (int dx = 0; dx < width; ++dx) {
        std::uint64_t r = 0, g = 0, b = 0;
        for (int x = x0[dx]; x < x1[dx]; ++x) {
          r += (row[x] >> 16) & 0xFF;
          g += (row[x] >> 8) & 0xFF;
          b += row[x] & 0xFF;
        }
        sum[dx * 3] += r;
        sum[dx * 3 + 1] += g;
        sum[dx * 3 + 2] += b;
      }
    }
    auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(dy));
    for (int dx = 0; dx < width; ++dx) {
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1[dx] - x0[dx]);
      // Half of n rounds to nearest: 7 over 4 pixels gives 9 / 4 = 2.
      const auto mean = [&](int c) { return static_cast<std::uint32_t>((sum[dx * 3 + c] + n / 2) / n); };
      line[dx] = 0xFF000000u | (mean(0) << 16) | (mean(1) << 8) | mean(2);
    }
  }
  return out;
}

}  // namespace tolva
