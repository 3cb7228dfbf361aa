// Tile flip (kind 6): tiles of the block grid turned through their states by
// touches of their cross.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "grid_ray_helpers.h"
#include "show/kind.h"

namespace tolva::test {
namespace {

// A picture of one tile goes through the four states, one per tick, and the
// fifth tick ends the transition.
TEST(TileFlip, OneTileStatesAppearAndVanish) {
  const std::vector<std::string> upright{"abc", "def"};
  const std::vector<std::string> upsideDown{"def", "abc"};
  const std::vector<std::string> halfTurn{"fed", "cba"};
  const std::vector<std::string> mirrored{"cba", "fed"};
  const std::vector<std::string> black{"...", "..."};
  const TBitmap picture = BitmapFrom(upright);
  struct Dir {
    bool appear;
    std::vector<std::vector<std::string>> ticks;
  };
  for (const Dir& d : {Dir{true, {upsideDown, halfTurn, mirrored, upright}},
                       Dir{false, {mirrored, halfTurn, upsideDown, black}}}) {
    Show s = MakeShowState(640, 480, picture);
    SetUpAppear(s, kTileFlip, picture);
    if (!d.appear) SetUpVanish(s, kTileFlip);
    ASSERT_EQ(s.Total, 4);
    for (int tick = 1; tick <= 4; ++tick) {
      StepOnce(s);
      EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), BitmapFrom(d.ticks[tick - 1])))
          << (d.appear ? "appear" : "vanish") << " tick " << tick;
    }
    NextKindIsLineWipe(s);
    StepOnce(s);
    EXPECT_EQ(s.Phase, d.appear ? kHoldPhase : kPausePhase);
    // The pause after this kind's vanish counts one tick more.
    EXPECT_EQ(s.Tick, d.appear ? 0 : -1);
    EXPECT_TRUE(s.Order.empty());
    EXPECT_TRUE(s.Marks.empty());
  }
}

// Before the ending tick every tile has been touched four times per tile of
// its cross: 12 at a corner, 16 on an edge, 20 inside; in one column or row
// 8 at an end and 12 between; 4 for a single tile.
TEST(TileFlip, TouchCountsByCross) {
  struct Case {
    int w, h;
    std::vector<std::int32_t> marks;
  };
  const Case cases[] = {
      {40, 40, {4}},
      {40, 120, {8, 12, 8}},
      {120, 1, {8, 12, 8}},
      {60, 60, {12, 12, 12, 12}},
      {120, 120, {12, 16, 12, 16, 20, 16, 12, 16, 12}},
      {160, 110, {12, 16, 16, 12, 16, 20, 20, 16, 12, 16, 16, 12}},
  };
  for (const Case& c : cases)
    for (const bool appear : {true, false}) {
      const TBitmap picture = Gradient(c.w, c.h);
      Show s = MakeShowState(640, 480, picture, 3);
      SetUpAppear(s, kTileFlip, picture);
      if (!appear) SetUpVanish(s, kTileFlip);
      StepTo(s, s.Total);
      EXPECT_EQ(s.Marks, c.marks) << c.w << "x" << c.h;
      if (appear) EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture)) << c.w << "x" << c.h;
      else EXPECT_EQ(CountNonBlack(s.Image.Bitmap()), 0) << c.w << "x" << c.h;
      EXPECT_EQ(s.Phase, appear ? kAppearPhase : kVanishPhase);
    }
}

// The first appear tick on the middle tile of a 3 x 3 grid brings its whole
// cross in upside down and leaves the corners black. The tiles are visited
// left, above, itself, below, right: Scratch ends with the right tile, the
// only one 34 pixels wide among them.
TEST(TileFlip, FirstTickBringsCrossInUpsideDown) {
  const TBitmap picture = Gradient(100, 100);  // edges 0, 33, 66, 100 both ways
  Show s = MakeShowState(640, 480, picture);
  SetUpAppear(s, kTileFlip, picture);
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  s.Rng.Script({17});  // step 17: tile 4, column 1, row 1
  StepOnce(s);
  s.Rng.Trace(nullptr);
  EXPECT_EQ(trace, std::vector<int>{36});
  const int edges[] = {0, 33, 66, 100};
  const TBitmap& st = s.Image.Bitmap();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const bool inCross = (c == 1) || (r == 1);
      for (int x = edges[c]; x < edges[c + 1]; ++x)
        for (int y = edges[r]; y < edges[r + 1]; ++y) {
          const TColor want = inCross ? picture.Pixels(x, edges[r] + edges[r + 1] - 1 - y) : clBlack;
          ASSERT_EQ(st.Pixels(x, y), want) << "tile " << c << "," << r << " at " << x << "," << y;
        }
    }
  EXPECT_EQ(s.Marks, (std::vector<std::int32_t>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(s.Scratch.Width(), 34);
  EXPECT_EQ(s.Scratch.Height(), 33);
  EXPECT_EQ(s.Scratch.Pixels(0, 0), picture.Pixels(66, 65));
}

// A vanish tile turns black only on its last touch, not on every fourth: the
// middle tile of one column of three is upright again after 4 and 8 touches.
TEST(TileFlip, VanishBlackOnlyOnLastTouch) {
  const TBitmap picture = Gradient(30, 120);  // rows 0, 40, 80, 120
  Show s = MakeShowState(640, 480, picture);
  SetUpAppear(s, kTileFlip, picture);
  SetUpVanish(s, kTileFlip);
  // Steps of the top tile (0 to 3): each touches the top and middle tiles.
  // Always taking place 0 runs the top tile's four steps first.
  for (int tick = 1; tick <= 4; ++tick) {
    s.Rng.Script({0});
    StepOnce(s);
  }
  EXPECT_EQ(s.Marks, (std::vector<std::int32_t>{4, 4, 0}));
  const TBitmap& st = s.Image.Bitmap();
  for (int y = 0; y < 80; ++y)
    ASSERT_EQ(st.Pixels(5, y), picture.Pixels(5, y)) << "upright after 4 touches, y " << y;
  for (int tick = 5; tick <= 8; ++tick) {
    s.Rng.Script({0});
    StepOnce(s);
  }
  // Top tile: 8 touches, its last; middle tile: 8 of 12, upright.
  EXPECT_EQ(s.Marks, (std::vector<std::int32_t>{8, 8, 4}));
  for (int y = 0; y < 40; ++y) ASSERT_EQ(st.Pixels(5, y), clBlack) << y;
  for (int y = 40; y < 80; ++y) ASSERT_EQ(st.Pixels(5, y), picture.Pixels(5, y)) << y;
}

}  // namespace
}  // namespace tolva::test
