// The show's one random generator: the minimal standard generator
// (x' = 48271 x mod 2^31 - 1, the values of std::minstd_rand) behind
// random(n).
//
// random(n) is the generator's next value modulo n, and 0 without a draw when
// n is 0 (or below). Tests can script the values it returns and record the n
// of every draw, to check the order in which the show draws.
//
// The arithmetic is done here rather than by std::minstd_rand, whose general
// mod-m step (Schrage's method, a division per value) is what the mosaic's
// millions of draws per level spent most of their time on. Every value is the
// same: see MulMod31 and FastModulo.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace tolva {

// A saver process's seed: the time of day in seconds mixed with the process
// id and the clock's finer digits (splitmix64's finaliser), so that the
// savers a daemon starts in the same second, one per monitor, differ.
inline std::uint32_t MixSeed(std::uint64_t seconds, std::uint64_t pid, std::uint64_t nanos) {
  std::uint64_t z = seconds * 0x9E3779B97F4A7C15ull ^ pid << 32 ^ pid ^ nanos;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

inline constexpr std::uint32_t kMinstdModulus = 2147483647u;  // 2^31 - 1, a prime
inline constexpr std::uint32_t kMinstdMultiplier = 48271u;

// a x b mod 2^31 - 1 for a and b below 2^31. Since 2^31 = 1 (mod 2^31 - 1),
// a number hi x 2^31 + lo is congruent to hi + lo: the product (below 2^62)
// folds to below 2^32, a second fold to at most 2^31, and one subtraction
// leaves the remainder.
constexpr std::uint32_t MulMod31(std::uint32_t a, std::uint32_t b) {
  std::uint64_t p = std::uint64_t{a} * b;
  p = (p & kMinstdModulus) + (p >> 31);
  p = (p & kMinstdModulus) + (p >> 31);
  return static_cast<std::uint32_t>(p >= kMinstdModulus ? p - kMinstdModulus : p);
}

// The generator's value after x.
constexpr std::uint32_t MinstdNext(std::uint32_t x) { return MulMod31(x, kMinstdMultiplier); }

// The generator's values two at a time, as two interleaved sequences each
// stepping by 48271^2: for loops that draw in pairs, whose two products per
// pair then need not wait for each other.
class MinstdPairs {
 public:
  // Pairs from the value after `state` on.
  explicit MinstdPairs(std::uint32_t state) : first_(MinstdNext(state)), second_(state) {}
  // The next two values, in the order the generator gives them.
  struct Pair {
    std::uint32_t first, second;
  };
  Pair Next() {
    second_ = MulMod31(second_, kSquare);
    const Pair p{first_, second_};
    first_ = MulMod31(first_, kSquare);
    return p;
  }
  // The generator's state after the last pair.
  std::uint32_t State() const { return second_; }

 private:
  static constexpr std::uint32_t kSquare = MulMod31(kMinstdMultiplier, kMinstdMultiplier);
  std::uint32_t first_;   // the first value of the next pair
  std::uint32_t second_;  // the second value of the last pair (at first, the state)
};

// v mod n for a fixed n >= 1 without a division (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019: with a 64-bit fraction the
// remainder is exact for every 32-bit v and n).
class FastModulo {
 public:
  explicit FastModulo(std::uint32_t n) : n_(n), m_(UINT64_MAX / n + 1) {}
  std::uint32_t operator()(std::uint32_t v) const {
    const std::uint64_t low = m_ * v;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * n_) >> 64);
  }

 private:
  std::uint32_t n_;
  std::uint64_t m_;  // 2^64 / n rounded up (0 for n = 1, which still gives 0)
};

class TRandom {
 public:
  // As std::minstd_rand seeds: the seed modulo 2^31 - 1, and 1 for 0.
  void Seed(std::uint32_t seed) {
    x_ = seed % kMinstdModulus;
    if (x_ == 0) x_ = 1;
  }

  // The generator's next raw value, a non-negative 31-bit integer.
  std::uint32_t Next() {
    if (!script_.empty()) {
      const std::uint32_t v = script_.front();
      script_.pop_front();
      return v;
    }
    x_ = MinstdNext(x_);
    return x_;
  }

  int random(int n) {
    if (n <= 0) return 0;
    if (trace_) trace_->push_back(n);
    return static_cast<int>(Next() % static_cast<std::uint32_t>(n));
  }

  // Makes `count` draws random(n) whose values are not wanted: the generator
  // jumps ahead by count values at once (x times 48271^count), unless draws
  // are scripted or traced, which then see every draw.
  void Skip(std::uint64_t count, int n) {
    if (n <= 0) return;
    if (!Plain()) {
      for (std::uint64_t i = 0; i < count; ++i) random(n);
      return;
    }
    std::uint32_t factor = kMinstdMultiplier;
    for (; count != 0; count >>= 1) {
      if (count & 1) x_ = MulMod31(x_, factor);
      factor = MulMod31(factor, factor);
    }
  }

  // Whether the next draws come from the generator alone, neither scripted
  // nor traced. Only then may a loop of many draws run the generator on a
  // copy of its state (State, MinstdNext, SetState) in place of random(n).
  bool Plain() const { return script_.empty() && trace_ == nullptr; }
  std::uint32_t State() const { return x_; }
  void SetState(std::uint32_t x) { x_ = x; }

  // Values to return before the generator's own, in order.
  void Script(const std::vector<std::uint32_t>& values) {
    script_.insert(script_.end(), values.begin(), values.end());
  }
  // Records the n of every draw made through random(n) into `trace` (null stops).
  void Trace(std::vector<int>* trace) { trace_ = trace; }

 private:
  std::uint32_t x_ = 1;  // std::minstd_rand's default seed
  std::deque<std::uint32_t> script_;
  std::vector<int>* trace_ = nullptr;
};

}  // namespace tolva
