/*
 * Judges pointer travel per axis, and focus loss against a grace period.
 */
#include "ui/endrules.h"

#include <cmath>

namespace tolva {

bool MovedPastSlack(double x0, double y0, double x, double y) {
  return std::abs(x - x0) > kPointerSlack || std::abs(y - y0) > kPointerSlack;
}

bool FocusRule::Lost(qint64 nowMs) {
  if (nowMs - mappedAt_ < graceMs_) {
    // With a grace of 1000, a loss at 999 ms disarms the rule.
    had_ = false;
    return false;
  }
  return had_;
}

}  // namespace tolva
