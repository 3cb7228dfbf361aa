#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numbers>
#include <system_error>
#include <thread>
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

// A pixel's blue, green and red (and an unused fourth) as floats, for the
// compiler's vector instructions: one multiply-add filters all channels.
using Pixel = float __attribute__((vector_size(16)));
using Lanes = std::int32_t __attribute__((vector_size(16)));

// The filter along one axis: for each target index the first source index
// it reads and a weight for each of the `taps` source indices from there,
// zero past the picture's edge; the weights of an index add up to 1.
struct Axis {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // taps per target index
  std::vector<Pixel> spread;   // the same, each weight in every lane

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
    spread.reserve(weights.size());
    for (const float v : weights) spread.push_back(Pixel{v, v, v, v});
  }
};

using Bytes = std::uint8_t __attribute__((vector_size(4)));

// The pixel word's bytes in memory order: on a little-endian machine blue,
// green, red, then the alpha byte, which rides along unused.
Pixel ToPixel(std::uint32_t p) {
  Bytes b;
  std::memcpy(&b, &p, sizeof b);
  return __builtin_convertvector(b, Pixel);
}

std::uint32_t FromPixel(Pixel v) {
  const Pixel lo = {0, 0, 0, 0}, hi = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  const Bytes b = __builtin_convertvector(__builtin_convertvector(v + half, Lanes), Bytes);
  std::uint32_t p = 0;
  std::memcpy(&p, &b, sizeof p);
  return p | 0xFF000000u;
}

// Target rows of `picture` resampled into `out` (`width` words a row), one
// at a time. The source rows filtered across that the current target row
// reads are kept in a ring: the rows a target row reads move monotonically
// with it, so as long as the target rows come in order (either way) no
// source row is filtered twice. With `arriving`, a source row is waited for
// until it is written.
class RowMaker {
 public:
  RowMaker(const TBitmap& picture, const Axis& across, const Axis& down, std::uint32_t* out, int width,
           ArrivingRows* arriving = nullptr)
      : picture_(picture),
        across_(across),
        down_(down),
        out_(out),
        dw_(static_cast<std::size_t>(width)),
        arriving_(arriving),
        source_(static_cast<std::size_t>(picture.Width())),
        rows_(static_cast<std::size_t>(down.taps) * dw_),
        held_(static_cast<std::size_t>(down.taps), -1),
        from_(static_cast<std::size_t>(down.taps)),
        weight_(static_cast<std::size_t>(down.taps)) {}

  // Makes target row o; false when a source row it reads never came.
  bool Make(int o) {
    const int ring = down_.taps;
    const int first = down_.first[static_cast<std::size_t>(o)];
    const float* w = &down_.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(ring)];
    // The rows with a weight, and their weights, in the order of the taps:
    // each target pixel sums them in that order.
    int n = 0;
    for (int t = 0; t < ring; ++t) {
      const int y = first + t;
      if (held_[static_cast<std::size_t>(y % ring)] != y) {
        if (!Arrived(y)) return false;
        FilterRow(y);
      }
      if (w[t] == 0) continue;
      from_[static_cast<std::size_t>(n)] = &rows_[static_cast<std::size_t>(y % ring) * dw_];
      weight_[static_cast<std::size_t>(n)] = w[t];
      ++n;
    }
    std::uint32_t* line = out_ + static_cast<std::size_t>(o) * dw_;
    for (std::size_t x = 0; x < dw_; ++x) {
      Pixel sum = {0, 0, 0, 0};
      for (int k = 0; k < n; ++k)
        sum += weight_[static_cast<std::size_t>(k)] * from_[static_cast<std::size_t>(k)][x];
      line[x] = FromPixel(sum);
    }
    return true;
  }

 private:
  bool Arrived(int y) {
    if (!arriving_ || y < known_) return true;
    known_ = arriving_->WaitFor(y + 1);
    return known_ > y;
  }

  void FilterRow(int y) {
    const std::uint32_t* in = picture_.Row(y);
    const int sw = picture_.Width();
    for (int x = 0; x < sw; ++x) source_[static_cast<std::size_t>(x)] = ToPixel(in[x]);
    const int ring = down_.taps;
    Pixel* row = &rows_[static_cast<std::size_t>(y % ring) * dw_];
    const auto taps = static_cast<std::size_t>(across_.taps);
    const Pixel* w = across_.spread.data();
    for (std::size_t o = 0; o < dw_; ++o, w += taps) {
      const Pixel* s = &source_[static_cast<std::size_t>(across_.first[o])];
      Pixel acc = {0, 0, 0, 0};
      for (std::size_t t = 0; t < taps; ++t) acc += w[t] * s[t];
      row[o] = acc;
    }
    held_[static_cast<std::size_t>(y % ring)] = y;
  }

  const TBitmap& picture_;
  const Axis& across_;
  const Axis& down_;
  std::uint32_t* out_;
  std::size_t dw_;
  ArrivingRows* arriving_;
  int known_ = 0;  // source rows known to be written
  // A source row as float pixels, the ring of rows filtered across, the
  // source row each slot holds, and the rows a target row sums with their
  // weights.
  std::vector<Pixel> source_;
  std::vector<Pixel> rows_;
  std::vector<int> held_;
  std::vector<const Pixel*> from_;
  std::vector<float> weight_;
};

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
  ShareRows(height, [&](int from, int to) {
    RowMaker rows(picture, across, down, bits, width);
    for (int o = from; o < to; ++o) rows.Make(o);
  });
  return out;
}

void ArrivingRows::Written(int rows) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    written_ = std::max(written_, rows);
  }
  arrived_.notify_all();
}

void ArrivingRows::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  arrived_.notify_all();
}

int ArrivingRows::WaitFor(int rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [&] { return written_ >= rows || stopped_; });
  return written_ >= rows ? written_ : -1;
}

TBitmap ResampleAsWritten(const TBitmap& picture, int width, int height, ArrivingRows& rows,
                          const std::function<void()>& write, const RowFinish& finish) {
  const int sw = picture.Width(), sh = picture.Height();
  if (sw < 1 || sh < 1 || width < 1 || height < 1) {
    write();
    return TBitmap();
  }
  const Axis across(sw, width), down(sh, height);
  TBitmap out = TBitmap::ForOverwrite(width, height);
  std::uint32_t* bits = out.Bits();
  const auto make = [&](RowMaker& maker, int o) {
    if (!maker.Make(o)) return false;
    if (finish) finish(bits + static_cast<std::size_t>(o) * static_cast<std::size_t>(width), width);
    return true;
  };
  // Target rows are taken from the top by the second thread, as their
  // source rows come, and from the bottom by this one once the picture is
  // written, until the two meet.
  std::mutex claims;
  int top = 0, bottom = height;
  int unmade = -1;            // a row the second thread took but could not make
  std::exception_ptr failed;  // what the second thread threw
  std::thread other;
  if (std::thread::hardware_concurrency() > 1) {
    try {
      other = std::thread([&] {
        try {
          RowMaker maker(picture, across, down, bits, width, &rows);
          for (;;) {
            int o = -1;
            {
              const std::lock_guard<std::mutex> lock(claims);
              if (top < bottom) o = top++;
            }
            if (o < 0) return;
            if (!make(maker, o)) {
              unmade = o;
              return;
            }
          }
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this one does all, after the writing.
    }
  }
  {
    // Joined however this thread's part ends; the writer's end (or its
    // failure) is told first, so that the other thread stops waiting.
    const struct Join {
      std::thread& t;
      ~Join() {
        if (t.joinable()) t.join();
      }
    } join{other};
    const struct Stop {
      ArrivingRows& r;
      ~Stop() { r.Stop(); }
    } stop{rows};
    write();
    RowMaker maker(picture, across, down, bits, width);
    for (;;) {
      int o = -1;
      {
        const std::lock_guard<std::mutex> lock(claims);
        if (top < bottom) o = --bottom;
      }
      if (o < 0) break;
      make(maker, o);
    }
  }
  if (failed) std::rethrow_exception(failed);
  // Only a writer that returned without writing every row leaves a row
  // unmade: it is made from the picture as it was left.
  if (unmade >= 0) {
    RowMaker maker(picture, across, down, bits, width);
    make(maker, unmade);
  }
  return out;
}

}  // namespace tolva
