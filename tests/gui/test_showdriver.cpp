// Pacing a show: how many of its steps go into one repaint of its screen.
#include <gtest/gtest.h>

#include "platform/painter.h"
#include "ui/showdriver.h"

namespace tolva {
namespace {

TEST(StepsPerRepaint, BatchesOfAboutTwoRefreshesForStepsFasterThanARefresh) {
  const struct {
    qreal hz;
    int interval;
    int steps;
  } cases[] = {
      // 60 Hz, a refresh every 16 ms: the steps nearest to 32 ms.
      {60, 8, 4},   // 32 ms, the dialog's default speed
      {60, 1, 32},  // 32 ms
      {60, 2, 16},  // 32 ms
      {60, 3, 11},  // 33 ms
      {60, 5, 6},   // 30 ms
      {60, 10, 3},  // 30 ms
      {60, 12, 3},  // 36 ms
      {60, 15, 2},  // 30 ms
      // As slow as a refresh or slower: one step a repaint.
      {60, 16, 1},
      {60, 17, 1},
      {60, 20, 1},
      {60, 80, 1},
      // 144 Hz, every 6 ms: batches of about 12 ms.
      {144, 1, 12},
      {144, 2, 6},
      {144, 3, 4},
      {144, 5, 2},
      {144, 6, 1},
      {144, 8, 1},
      // 30 Hz, every 33 ms: batches of about 66 ms.
      {30, 8, 8},
      {30, 20, 3},
      {30, 25, 3},
      {30, 33, 1},
      // An unknown refresh rate counts as 60 Hz.
      {0, 8, 4},
      {0, 16, 1},
      // An interval below 1 ms counts as 1.
      {60, 0, 32},
      {60, -5, 32},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepsPerRepaint(c.interval, RefreshInterval(c.hz)), c.steps)
        << c.interval << " ms steps at " << c.hz << " Hz";
}

}  // namespace
}  // namespace tolva
