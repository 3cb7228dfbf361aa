// Random tiles (kind 2).
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "fixtures.h"
#include "kind_run.h"
#include "show/kind.h"
#include "transitions/random_tiles.h"

namespace tolva::test {
namespace {

// Whether the stage shows `picture` inside `r` (clipped) and `outside`
// everywhere else.
::testing::AssertionResult ShowsOnly(const TBitmap& stage, const TBitmap& picture, TRect r,
                                     bool pictureInside) {
  for (int y = 0; y < stage.Height(); ++y)
    for (int x = 0; x < stage.Width(); ++x) {
      const bool in = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
      const TColor want = in == pictureInside ? picture.Pixels(x, y) : clBlack;
      if (stage.Pixels(x, y) != want) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  return ::testing::AssertionSuccess();
}

std::vector<std::int32_t> Live(const Show& s) {
  return {s.Order.begin(), s.Order.begin() + (s.Total - s.Tick)};
}

TEST(RandomTiles, CellSizeAndGridFollowTheShorterSide) {
  struct Case {
    int w, h, cell, total;
  };
  const Case cases[] = {
      {5, 5, 10, 1},        // smaller than a cell: one tile covers it
      {20, 30, 10, 3 * 4},  // multiples of the cell: one more column and row
      {1000, 399, 10, 101 * 40},
      {400, 400, 10, 41 * 41},
      {439, 500, 10, 44 * 51},
      {440, 440, 11, 41 * 41},
      {700, 600, 15, 47 * 41},
      {1300, 1200, 30, 44 * 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Show s = MakeShowState(1920, 1080, TBitmap(c.w, c.h));
    SetUpAppear(s, kRandomTiles, TBitmap(c.w, c.h));
    EXPECT_EQ(CellSize(s), c.cell);
    EXPECT_EQ(s.Total, c.total);
    EXPECT_EQ(s.Scratch.Width(), 2 * c.cell);
    EXPECT_EQ(s.Scratch.Height(), 2 * c.cell);
    std::vector<std::int32_t> all(static_cast<std::size_t>(c.total));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(s.Order, all);

    s.Order.clear();
    SetUpVanish(s, kRandomTiles);
    EXPECT_EQ(CellSize(s), c.cell);
    EXPECT_EQ(s.Total, c.total);
    EXPECT_EQ(s.Order, all);
  }
}

// A 25 x 15 picture: cells of 10, a grid of 3 x 2 cells. Each tick draws the
// pick among the live cells, then the offsets x and y, and the tile's corner
// lies C - offset up and left of its cell.
TEST(RandomTiles, EachTickDrawsThePickedCellsJitteredTile) {
  const TBitmap picture = Gradient(25, 15);
  Show s = MakeShowState(100, 100, picture);
  SetUpAppear(s, kRandomTiles, picture);
  ASSERT_EQ(s.Total, 6);
  std::vector<int> draws;
  s.Rng.Trace(&draws);

  // Index 2 of {0..5}: cell 2, column 2 of row 0; corner (20 + 3 - 10, 0 + 0 - 10).
  s.Rng.Script({2, 3, 0});
  s.AppearStep();
  EXPECT_TRUE(ShowsOnly(s.Image.Bitmap(), picture, TRect{13, -10, 33, 10}, true));
  EXPECT_EQ(Live(s), (std::vector<std::int32_t>{0, 1, 3, 4, 5}));

  // Index 2 of {0, 1, 3, 4, 5}: cell 3, column 0 of row 1; corner (-1, 9).
  s.Rng.Script({2, 9, 9});
  s.AppearStep();
  const TBitmap& stage = s.Image.Bitmap();
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 25; ++x) {
      const bool drawn = (x >= 13 && y < 10) || (x < 19 && y >= 9);
      ASSERT_EQ(stage.Pixels(x, y), drawn ? picture.Pixels(x, y) : clBlack) << x << "," << y;
    }
  EXPECT_EQ(Live(s), (std::vector<std::int32_t>{0, 1, 4, 5}));
  EXPECT_EQ(draws, (std::vector<int>{6, 10, 10, 5, 10, 10}));
  s.Rng.Trace(nullptr);
}

TEST(RandomTiles, VanishTileIsABlackSquareOfTwiceTheCell) {
  const TBitmap picture = Gradient(25, 15);
  Show s = MakeShowState(100, 100, picture);
  SetUpAppear(s, kRandomTiles, picture);
  Show::Release(s.Order);
  SetUpVanish(s, kRandomTiles);
  // Cell 4, column 1 of row 1; corner (10 + 9 - 10, 10 + 5 - 10) = (9, 5).
  s.Rng.Script({4, 9, 5});
  s.VanishStep();
  EXPECT_TRUE(ShowsOnly(s.Image.Bitmap(), picture, TRect{9, 5, 29, 25}, false));
  EXPECT_EQ(Live(s), (std::vector<std::int32_t>{0, 1, 2, 3, 5}));
}

// Over many seeds and odd sizes: the last tile of the appear completes the
// picture, the last of the vanish leaves the stage black, each direction ends
// on tick Total + 1 and releases its Order, and the vanish leaves Tick at -1.
TEST(RandomTiles, EveryAppearShowsThePictureAndEveryVanishEndsBlack) {
  for (const SweepSize& size : kSweepSizes) {
    const TBitmap picture = Gradient(size.w, size.h);
    for (std::uint32_t seed = 1; seed <= kSweepSeeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " seed " << seed);
      Show s = SweepShow(kRandomTiles, picture, seed);
      Ending e = RunThroughEnd(s, s.Total + 1);
      EXPECT_TRUE(SamePixelsAs(e.before, picture));
      EXPECT_EQ(s.Phase, kHoldPhase);
      EXPECT_EQ(s.Order.capacity(), 0u);

      SetUpVanish(s, kRandomTiles);
      e = RunThroughEnd(s, s.Total + 1);
      EXPECT_EQ(CountNonBlack(e.before), 0);
      EXPECT_EQ(s.Phase, kPausePhase);
      EXPECT_EQ(s.Tick, -1);
      EXPECT_EQ(s.Order.capacity(), 0u);
    }
  }
}

}  // namespace
}  // namespace tolva::test
