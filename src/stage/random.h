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
