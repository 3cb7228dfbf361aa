// Block fade (kind 4) and the block grid it shares with tile flip.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fixtures.h"
#include "grid_ray_helpers.h"
#include "show/kind.h"
#include "transitions/block_grid.h"

namespace tolva::test {
namespace {

std::vector<int> Edges(int size, int parts) {
  std::vector<int> e;
  for (int i = 0; i <= parts; ++i) e.push_back(GridEdge(size, parts, i));
  return e;
}

TEST(BlockGrid, EdgesOfKnownSides) {
  struct Case {
    int size, parts;
    std::vector<int> edges;
  };
  const Case cases[] = {
      {384, 8, {0, 48, 96, 144, 192, 240, 288, 336, 384}},
      {307, 7, {0, 43, 87, 131, 175, 219, 263, 307}},
      {100, 3, {0, 33, 66, 100}},
      {99, 2, {0, 49, 99}},
      {1, 1, {0, 1}},
      // Sides whose last edge, as a product in extended precision, comes out
      // one short: the last block must still reach the last pixel.
      {504, 11, {0, 45, 91, 137, 183, 229, 274, 320, 366, 412, 458, 504}},
      {909, 19, {0,   47,  95,  143, 191, 239, 287, 334, 382, 430,
                 478, 526, 574, 621, 669, 717, 765, 813, 861, 909}},
  };
  for (const Case& c : cases) EXPECT_EQ(Edges(c.size, c.parts), c.edges) << c.size;
}

// For every side up to 2000 pixels the blocks tile it: edges rise from 0 to
// the side itself, and no block is empty or wider than 50 pixels.
TEST(BlockGrid, BlocksTileEverySide) {
  for (int size = 1; size <= 2000; ++size) {
    const int parts = size / 50 + 1;
    const std::vector<int> e = Edges(size, parts);
    ASSERT_EQ(e.front(), 0) << size;
    ASSERT_EQ(e.back(), size) << size;
    for (int i = 0; i < parts; ++i) {
      ASSERT_GE(e[i + 1] - e[i], 1) << size << " block " << i;
      ASSERT_LE(e[i + 1] - e[i], 50) << size << " block " << i;
    }
  }
}

TEST(BlockGrid, CountsComeFromThePictureNotTheScreen) {
  struct Case {
    int w, h, columns, rows;
  };
  for (const Case c : {Case{384, 307, 8, 7}, Case{1600, 1200, 33, 25}, Case{49, 49, 1, 1}, Case{50, 1, 2, 1},
                       Case{1, 150, 1, 4}}) {
    Show s = MakeShowState(800, 600, Plain(c.w, c.h, 0x123456));
    SetUpAppear(s, kBlockFade, s.Loader("").Bitmap);
    EXPECT_EQ(GridColumns(s), c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(GridRows(s), c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(s.Total, 4 * c.columns * c.rows);
    EXPECT_EQ(s.Order.size(), static_cast<std::size_t>(s.Total));
    EXPECT_EQ(s.Marks, std::vector<std::int32_t>(static_cast<std::size_t>(s.Total / 4), 0));
    EXPECT_EQ(s.Order.back(), s.Total - 1);
    // The appear starts from a black stage of the picture's size.
    EXPECT_EQ(s.Image.Bitmap().Width(), c.w);
    EXPECT_EQ(CountNonBlack(s.Image.Bitmap()), 0);
  }
}

// A picture of one block goes through its four levels on ticks 1 to 4 and
// the fifth tick ends the transition without drawing. Each channel is
// shifted on its own: no bits move from one channel into the next.
TEST(BlockFade, OneBlockLevelsPerChannel) {
  // White comes in as 31, 63, 127, 255; values below 8, 4 and 2 show as 0.
  const TColor kColours[] = {0xFFFFFF, 0x0F81FF, 0x070707, 0x030201, 0x808080};
  TBitmap picture(5, 1);
  for (int x = 0; x < 5; ++x) picture.SetPixels(x, 0, kColours[x]);
  // Per tick, the shift of every channel (-1: black).
  struct Dir {
    bool appear;
    int shifts[4];
  };
  for (const Dir d : {Dir{true, {3, 2, 1, 0}}, Dir{false, {1, 2, 3, -1}}}) {
    Show s = MakeShowState(640, 480, picture);
    SetUpAppear(s, kBlockFade, picture);
    if (!d.appear) SetUpVanish(s, kBlockFade);
    ASSERT_EQ(s.Total, 4);
    for (int tick = 1; tick <= 4; ++tick) {
      StepOnce(s);
      const int sh = d.shifts[tick - 1];
      for (int x = 0; x < 5; ++x) {
        const TColor c = kColours[x];
        const TColor want =
            sh < 0 ? 0
                   : ((c & 0xFF) >> sh) | (((c >> 8 & 0xFF) >> sh) << 8) | (((c >> 16 & 0xFF) >> sh) << 16);
        EXPECT_EQ(s.Image.Bitmap().Pixels(x, 0), want)
            << (d.appear ? "appear" : "vanish") << " tick " << tick << " x " << x;
      }
    }
    const TBitmap before = s.Image.Bitmap();
    NextKindIsLineWipe(s);
    StepOnce(s);
    EXPECT_EQ(s.Phase, d.appear ? kHoldPhase : kPausePhase);
    EXPECT_EQ(s.Tick, 0);
    EXPECT_TRUE(s.Order.empty());
    EXPECT_TRUE(s.Marks.empty());
    if (d.appear) {
      EXPECT_TRUE(SamePixelsAs(before, picture));
    }
  }
}

// In a 3 x 2 grid (100 x 60 picture) the step drawn picks its block row by
// row; the block's pixels, and only those, change; Order closes up behind
// the step taken, and a second step of the same block raises its level.
TEST(BlockFade, StepPicksBlockAndClosesOrder) {
  const TBitmap picture = Plain(100, 60, 0xF0F0F0);
  Show s = MakeShowState(640, 480, picture);
  SetUpAppear(s, kBlockFade, picture);
  ASSERT_EQ(s.Total, 24);
  s.Rng.Script({17});  // place 17: step 17, block 4 = column 1, row 1
  StepOnce(s);
  const TBitmap& st = s.Image.Bitmap();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 33 && x < 66 && y >= 30;
      ASSERT_EQ(st.Pixels(x, y), inside ? 0x1E1E1Eu : 0u) << x << "," << y;
    }
  std::vector<std::int32_t> rest(23);
  std::iota(rest.begin(), rest.end(), 0);
  for (int i = 17; i < 23; ++i) rest[i] = i + 1;
  EXPECT_EQ(std::vector<std::int32_t>(s.Order.begin(), s.Order.begin() + 23), rest);
  EXPECT_EQ(s.Marks[4], 1);

  s.Rng.Script({16});  // place 16 of 23: now step 18, block 4 again
  StepOnce(s);
  EXPECT_EQ(s.Marks[4], 2);
  EXPECT_EQ(st.Pixels(33, 30), 0x3C3C3Cu);
  EXPECT_EQ(st.Pixels(65, 59), 0x3C3C3Cu);
  EXPECT_EQ(st.Pixels(66, 59), 0u);
}

// One draw per tick among the steps left, none by the set-up, and none on
// the ending tick before the next kind is chosen.
TEST(BlockFade, DrawsOncePerTickAmongStepsLeft) {
  const TBitmap picture = Gradient(60, 40);  // 2 x 1 blocks, 8 steps
  Show s = MakeShowState(640, 480, picture);
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  SetUpAppear(s, kBlockFade, picture);
  const TransitionRun r = StepToEnd(s);
  EXPECT_EQ(r.ticks, 9);
  ASSERT_GE(trace.size(), 9u);
  EXPECT_EQ(std::vector<int>(trace.begin(), trace.begin() + 9),
            (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 9}));
  s.Rng.Trace(nullptr);
}

// The last pixel column and row belong to a block, also for sides where the
// extended-precision product of the last edge falls one short.
TEST(BlockFade, LastBlockReachesLastColumnAndRow) {
  for (const auto& [w, h] : {std::pair{504, 3}, std::pair{3, 909}, std::pair{928, 2}}) {
    const TBitmap picture = Gradient(w, h);
    for (const bool appear : {true, false}) {
      Show s = MakeShowState(640, 480, picture, 7);
      SetUpAppear(s, kBlockFade, picture);
      if (appear) {
        const TransitionRun r = StepToEnd(s);
        EXPECT_TRUE(SamePixelsAs(r.lastStage, picture)) << w << "x" << h;
      } else {
        SetUpVanish(s, kBlockFade);
        const TransitionRun r = StepToEnd(s);
        EXPECT_EQ(CountNonBlack(r.lastStage), 0) << w << "x" << h;
      }
    }
  }
}

}  // namespace
}  // namespace tolva::test
