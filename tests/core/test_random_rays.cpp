// Random rays (kind 7): the radial sweep's rays in random order.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fixtures.h"
#include "grid_ray_helpers.h"
#include "show/kind.h"

namespace tolva::test {
namespace {

// The draws: the set-up's start, centre and sense, then one among the
// indices left per tick. The appear draws on ticks 1 to Total and ends on
// Total + 1; the vanish never chooses the last place, so it draws one fewer
// and ends on tick Total, with the top-left corner's index left over.
TEST(RandomRays, DrawsAndEnds) {
  const TBitmap picture = Gradient(3, 2);  // Total 14
  for (const bool appear : {true, false}) {
    Show s = MakeShowState(640, 480, picture, 5);
    SetUpAppear(s, kRandomRays, picture);
    if (!appear) SetUpVanish(s, kRandomRays);
    std::vector<int> trace;
    s.Rng.Trace(&trace);
    const int last = appear ? 14 : 13;  // the last drawing tick
    StepTo(s, last);
    s.Rng.Trace(nullptr);
    std::vector<int> want(static_cast<std::size_t>(last));
    std::iota(want.rbegin(), want.rend(), 1);
    EXPECT_EQ(trace, want) << (appear ? "appear" : "vanish");
    if (!appear) {
      EXPECT_EQ(s.Order[0], 13);
    }
    NextKindIsLineWipe(s);
    StepOnce(s);
    EXPECT_EQ(s.Phase, appear ? kHoldPhase : kPausePhase);
    EXPECT_EQ(s.Tick, appear ? 0 : -1);
    EXPECT_TRUE(s.Order.empty());
  }
}

// Set-up as the radial sweep's, after Order: start, centre x, centre y, sense.
TEST(RandomRays, SetUpDrawsAndOrder) {
  const TBitmap picture = Gradient(30, 20);
  Show s = MakeShowState(640, 480, picture);
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  SetUpAppear(s, kRandomRays, picture);
  s.Rng.Trace(nullptr);
  EXPECT_EQ(trace, (std::vector<int>{104, 30, 20, 2}));
  std::vector<std::int32_t> all(104);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(s.Order, all);
  EXPECT_EQ(CountNonBlack(s.Image.Bitmap()), 0);
}

// A 2 x 2 picture (Total 12), vanish tick 1 with c = 3: the ray to border
// index 3, the bottom-left pixel, is drawn and Order closes up behind it.
TEST(RandomRays, VanishTickTakesPlaceAndClosesOrder) {
  const TBitmap picture = BitmapFrom({"ab", "cd"});
  Show s = MakeShowState(640, 480, picture);
  SetUpAppear(s, kRandomRays, picture);
  s.Rng.Script({0, 1, 0, 0});  // start 0, centre (1, 0), sense 0
  SetUpVanish(s, kRandomRays);
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  s.Rng.Script({3});
  StepOnce(s);
  s.Rng.Trace(nullptr);
  EXPECT_EQ(trace, std::vector<int>{11});
  EXPECT_EQ(std::vector<std::int32_t>(s.Order.begin(), s.Order.begin() + 11),
            (std::vector<std::int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The line from the centre (1, 0) to (0, 1), its end point included.
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), BitmapFrom({"a.", ".d"})));
}

// An appear tick copies the segment of the index it takes: the first tick of
// a 2 x 2 appear taking place 3 copies the same pixels as the vanish draws.
TEST(RandomRays, AppearTickCopiesTakenRay) {
  const TBitmap picture = BitmapFrom({"ab", "cd"});
  Show s = MakeShowState(640, 480, picture);
  s.Rng.Script({0, 1, 0, 0, 3});
  SetUpAppear(s, kRandomRays, picture);
  StepOnce(s);
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), BitmapFrom({".b", "c."})));
  EXPECT_EQ(s.Order[3], 4);
}

}  // namespace
}  // namespace tolva::test
