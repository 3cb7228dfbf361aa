// The show's one random generator: std::minstd_rand behind random(n).
//
// random(n) is the generator's next value modulo n, and 0 without a draw when
// n is 0 (or below). Tests can script the values it returns and record the n
// of every draw, to check the order in which the show draws.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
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

class TRandom {
 public:
  void Seed(std::uint32_t seed) { gen_.seed(seed); }

  // The generator's next raw value, a non-negative 31-bit integer.
  std::uint32_t Next() {
    if (!script_.empty()) {
      const std::uint32_t v = script_.front();
      script_.pop_front();
      return v;
    }
    return static_cast<std::uint32_t>(gen_());
  }

  int random(int n) {
    if (n <= 0) return 0;
    if (trace_) trace_->push_back(n);
    return static_cast<int>(Next() % static_cast<std::uint32_t>(n));
  }

  // Values to return before the generator's own, in order.
  void Script(const std::vector<std::uint32_t>& values) {
    script_.insert(script_.end(), values.begin(), values.end());
  }
  // Records the n of every draw made through random(n) into `trace` (null stops).
  void Trace(std::vector<int>* trace) { trace_ = trace; }

 private:
  std::minstd_rand gen_;
  std::deque<std::uint32_t> script_;
  std::vector<int>* trace_ = nullptr;
};

}  // namespace tolva
