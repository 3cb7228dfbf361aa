/*
 * Keeps one job counter for all callers, atomic so threads can share it.
 */
#include "ui/offthread.h"

namespace tolva {

std::atomic<int>& JobsRunning() {
  static std::atomic<int> running{0};
  return running;
}

}  // namespace tolva
