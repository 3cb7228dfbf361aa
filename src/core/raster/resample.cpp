#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
// Two pixels side by side (Pair) are filtered at once where the processor
// has vectors of eight floats; each lane is the same sum of the same
// products, in the same order, either way.
using Pixel = float __attribute__((vector_size(16)));
using Pair = float __attribute__((vector_size(32)));
using Lanes = std::int32_t __attribute__((vector_size(32)));

// The filter along one axis: for each target index the first source index
// it reads and a weight for each of the `taps` source indices from there,
// zero past the picture's edge; the weights of an index add up to 1.
struct Axis {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // taps per target index
  // The same for pairs of target indices (2p, 2p + 1): for each tap the
  // first's weight in the low four lanes, the second's in the high four (0
  // past the last index).
  std::vector<Pair> paired;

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
    const auto t = static_cast<std::size_t>(taps);
    paired.assign((static_cast<std::size_t>(to) + 1) / 2 * t, Pair{});
    for (std::size_t o = 0; o < static_cast<std::size_t>(to); ++o) {
      for (std::size_t k = 0; k < t; ++k) {
        const float v = weights[o * t + k];
        Pair& p = paired[o / 2 * t + k];
        for (std::size_t lane = o % 2 * 4; lane < o % 2 * 4 + 4; ++lane) p[lane] = v;
      }
    }
  }
};

using Bytes = std::uint8_t __attribute__((vector_size(4)));
using PairBytes = std::uint8_t __attribute__((vector_size(8)));
using LaneBytes = std::uint8_t __attribute__((vector_size(32)));

// The pixel word's bytes in memory order: on a little-endian machine blue,
// green, red, then the alpha byte, which rides along unused.
[[gnu::always_inline]] inline Pixel ToPixel(std::uint32_t p) {
  Bytes b;
  std::memcpy(&b, &p, sizeof b);
  return __builtin_convertvector(b, Pixel);
}

// Pairs are passed and returned only between this file's functions, all of
// them always inlined into the filters' loops, in every build (unoptimised
// ones included): a call between the AVX2 version of a loop and a helper
// made without AVX would pass a pair in another way than the helper takes
// it. So the warning that such a vector's passing differs with and without
// AVX concerns no call made (the compiler gives it where it emits the
// filters' versions, at the file's end).
#pragma GCC diagnostic ignored "-Wpsabi"

// Two pixels from where `p` points (any alignment), and two pixels joined.
[[gnu::always_inline]] inline Pair LoadPair(const Pixel* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline Pair Join(Pixel a, Pixel b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Two filtered pixels as words, at `out`: each channel clamped to 0..255
// and rounded (the half added, then truncated).
[[gnu::always_inline]] inline void StorePair(Pair v, std::uint32_t* out) {
  const Pair lo = {}, hi = {255, 255, 255, 255, 255, 255, 255, 255},
             half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  // Each lane's integer is 0 to 255: its low byte is all of it, and the
  // bytes are gathered in one shuffle.
  const auto bytes = reinterpret_cast<LaneBytes>(__builtin_convertvector(v + half, Lanes));
  const PairBytes b = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
  std::uint64_t words = 0;
  std::memcpy(&words, &b, sizeof words);
  words |= 0xFF000000FF000000u;
  std::memcpy(out, &words, sizeof words);
}

// The processor's widest vectors for the filters' loops where it has them
// (a version of each is made for it and picked when the program starts),
// the compiler's pairs of four-float vectors elsewhere. No fused
// multiply-add: its single rounding would change the sums.
#if defined(__x86_64__) && !defined(__clang__)
#define TOLVA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define TOLVA_WIDE_VECTORS
#endif

// The row's `n` words as float pixels into `out`: where the processor has
// AVX2, eight bytes at a time (zero-extended to 32-bit integers in one
// instruction, and those converted), which the compiler does not find for
// the byte vectors.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target("avx2"))) void Widen(const std::uint32_t* in, int n, Pixel* out) {
  int x = 0;
  for (; x + 1 < n; x += 2) {
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
    _mm256_storeu_ps(reinterpret_cast<float*>(out + x), _mm256_cvtepi32_ps(wide));
  }
  if (x < n) out[x] = ToPixel(in[x]);
}
__attribute__((target("default")))
#endif
void Widen(const std::uint32_t* in, int n, Pixel* out) {
  for (int x = 0; x < n; ++x) out[x] = ToPixel(in[x]);
}

// A source row (`in`, `sw` pixels, as floats in `source`) filtered across
// into `row`, two target pixels at a time.
TOLVA_WIDE_VECTORS void FilterAcross(const std::uint32_t* in, int sw, Pixel* source, const Axis& across,
                                     Pixel* row, std::size_t dw) {
  Widen(in, sw, source);
  const auto taps = static_cast<std::size_t>(across.taps);
  const Pair* w = across.paired.data();
  const int* first = across.first.data();
  std::size_t o = 0;
  for (; o + 1 < dw; o += 2, w += taps) {
    const Pixel* s0 = source + first[o];
    const Pixel* s1 = source + first[o + 1];
    Pair acc = {};
    for (std::size_t t = 0; t < taps; ++t) acc += w[t] * Join(s0[t], s1[t]);
    std::memcpy(row + o, &acc, sizeof acc);
  }
  if (o < dw) {  // the last of an odd width, in the low lanes
    const Pixel* s0 = source + first[o];
    Pair acc = {};
    for (std::size_t t = 0; t < taps; ++t) acc += w[t] * Join(s0[t], s0[t]);
    row[o] = Pixel{acc[0], acc[1], acc[2], acc[3]};
  }
}

// The target row `line` (`dw` pixels) as the sum of the `n` filtered rows
// `from`, each times its weight, in that order.
TOLVA_WIDE_VECTORS void SumDown(const Pixel* const* from, const float* weight, int n, std::uint32_t* line,
                                std::size_t dw) {
  std::size_t x = 0;
  for (; x + 1 < dw; x += 2) {
    Pair sum = {};
    for (int k = 0; k < n; ++k) sum += weight[k] * LoadPair(from[k] + x);
    StorePair(sum, line + x);
  }
  if (x < dw) {
    Pair sum = {};
    for (int k = 0; k < n; ++k) sum += weight[k] * Join(from[k][x], from[k][x]);
    std::uint32_t two[2];
    StorePair(sum, two);
    line[x] = two[0];
  }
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
    SumDown(from_.data(), weight_.data(), n, out_ + static_cast<std::size_t>(o) * dw_, dw_);
    return true;
  }

 private:
  bool Arrived(int y) {
    if (!arriving_ || y < known_) return true;
    known_ = arriving_->WaitFor(y + 1);
    return known_ > y;
  }

  void FilterRow(int y) {
    const int ring = down_.taps;
    FilterAcross(picture_.Row(y), picture_.Width(), source_.data(), across_,
                 &rows_[static_cast<std::size_t>(y % ring) * dw_], dw_);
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
