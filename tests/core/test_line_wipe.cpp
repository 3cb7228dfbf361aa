// Line wipe: one row or column per tick, from a random edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "show/kind.h"

namespace tolva::test {
namespace {

TEST(LineWipe, EachVariantSweepsFromItsEdge) {
  const TBitmap pic = Gradient(4, 3);
  const struct {
    int variant;
    std::vector<std::pair<int, int>> firstLine;  // a pixel of tick 1's line
    int ticks;
  } cases[] = {
      {0, {{0, 2}, {3, 2}}, 3}, {1, {{0, 0}, {3, 0}}, 3}, {2, {{3, 0}, {3, 2}}, 4}, {3, {{0, 0}, {0, 2}}, 4}};
  for (const auto& c : cases) {
    for (bool appear : {true, false}) {
      Show s = MakeShowState(100, 100, pic);
      s.Rng.Script({static_cast<std::uint32_t>(c.variant)});
      SetUpAppear(s, kLineWipe, pic, 5, 6);
      if (!appear) {
        s.Rng.Script({static_cast<std::uint32_t>(c.variant)});
        SetUpVanish(s, kLineWipe);
      }
      EXPECT_EQ(s.Variant, c.variant);
      StepTo(s, 1);
      const int touched = appear ? CountNonBlack(s.Image.Bitmap()) : 12 - CountNonBlack(s.Image.Bitmap());
      EXPECT_EQ(touched, c.variant <= 1 ? 4 : 3) << c.variant;
      for (auto [x, y] : c.firstLine)
        EXPECT_EQ(s.Image.Bitmap().Pixels(x, y), appear ? pic.Pixels(x, y) : clBlack);
      // The rest of the run: the stage ends as the picture (or black), and
      // the tick after the last line ends the transition without drawing.
      auto r = StepToEnd(s);
      EXPECT_EQ(r.ticks, c.ticks) << "variant " << c.variant;
      EXPECT_EQ(s.Phase, appear ? kHoldPhase : kPausePhase);
      if (appear) {
        EXPECT_TRUE(SamePixelsAs(r.lastStage, pic));
      } else {
        EXPECT_EQ(CountNonBlack(r.lastStage), 0);
      }
    }
  }
}

TEST(LineWipe, DurationFollowsTheSweptSideOnly) {
  // 10 x 500: columns end on tick 11, rows on tick 501.
  for (auto [variant, endTick] : {std::pair{2, 11}, {3, 11}, {0, 501}, {1, 501}}) {
    Show s = MakeShowState(1000, 1000, Gradient(10, 500));
    s.Rng.Script({static_cast<std::uint32_t>(variant)});
    SetUpAppear(s, kLineWipe, s.Loader("").Bitmap);
    const auto r = StepToEnd(s);
    EXPECT_EQ(r.ticks, endTick) << "variant " << variant;
  }
  // Height 1 with rows: tick 1 copies row 0, tick 2 ends.
  Show s = MakeShowState(100, 100, Gradient(7, 1));
  s.Rng.Script({0});
  SetUpAppear(s, kLineWipe, s.Loader("").Bitmap);
  const auto r = StepToEnd(s);
  EXPECT_EQ(r.ticks, 2);
  EXPECT_TRUE(SamePixelsAs(r.lastStage, s.Source));
}

TEST(LineWipe, APictureLargerThanTheScreenIsSweptWhole) {
  const TBitmap pic = Gradient(300, 20);
  Show s = MakeShowState(100, 10, pic);
  s.Rng.Script({kLineWipe, 3});  // no placement draws; columns from the left
  s.NextPicture();
  EXPECT_EQ(s.PicLeft(), 0);
  EXPECT_EQ(s.PicTop(), 0);
  s.Phase = kAppearPhase;
  const auto r = StepToEnd(s);
  EXPECT_EQ(r.ticks, 301);
  EXPECT_TRUE(SamePixelsAs(r.lastStage, pic));
}

}  // namespace
}  // namespace tolva::test
