// Radial sweep (kind 5) and the border points and segments it shares with
// random rays.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "grid_ray_helpers.h"
#include "show/kind.h"
#include "transitions/border.h"

namespace tolva::test {
namespace {

using Pixel = std::pair<int, int>;

// The pixels where two stages differ.
std::set<Pixel> Changed(const TBitmap& before, const TBitmap& after) {
  std::set<Pixel> out;
  for (int y = 0; y < after.Height(); ++y)
    for (int x = 0; x < after.Width(); ++x)
      if (before.Pixels(x, y) != after.Pixels(x, y)) out.insert({x, y});
  return out;
}

// An appear of kind 5 on `picture` whose first tick handles border index p,
// with the centre at (cx, cy).
Show AppearFirstAt(const TBitmap& picture, int cx, int cy, int p) {
  Show s = MakeShowState(640, 480, picture);
  const int total = BorderCount(picture.Width(), picture.Height());
  s.Rng.Script({static_cast<std::uint32_t>((p + total - 1) % total), static_cast<std::uint32_t>(cx),
                static_cast<std::uint32_t>(cy), 0});
  SetUpAppear(s, kRadialSweep, picture);
  return s;
}

TEST(Border, PointsOfTheBuiltInPicture) {
  EXPECT_EQ(BorderCount(384, 307), 1386);
  struct Case {
    int p, x, y;
  };
  // Runs' ends, the four points just outside, and the corners met twice.
  for (const Case c : {Case{0, 0, 0}, Case{306, 0, 306}, Case{307, 0, 307}, Case{308, 0, 306},
                       Case{691, 383, 306}, Case{692, 384, 306}, Case{693, 383, 307}, Case{694, 383, 306},
                       Case{1000, 383, 0}, Case{1001, 384, 0}, Case{1002, 383, 0}, Case{1385, 0, 0}}) {
    const TPoint b = BorderPoint(384, 307, c.p);
    EXPECT_EQ(std::pair(b.X, b.Y), std::pair(c.x, c.y)) << "p " << c.p;
  }
}

// Set-ups draw the start, the centre and the sense in this order; the appear
// starts from a black stage, the vanish from the whole picture.
TEST(RadialSweep, SetUpDrawsAndStage) {
  const TBitmap picture = Gradient(30, 20);
  Show s = MakeShowState(640, 480, picture);
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  SetUpAppear(s, kRadialSweep, picture);
  EXPECT_EQ(trace, (std::vector<int>{104, 30, 20, 2}));
  EXPECT_EQ(s.Total, 104);
  EXPECT_EQ(CountNonBlack(s.Image.Bitmap()), 0);
  trace.clear();
  SetUpVanish(s, kRadialSweep);
  EXPECT_EQ(trace, (std::vector<int>{104, 30, 20, 2}));
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
  s.Rng.Trace(nullptr);
}

// The left edge's y adds two quotients each rounded down: with the centre at
// (10, 21) and p = 7, step x = 3 copies (3, 10), not (3, 11).
TEST(RadialSweep, LeftEdgeRoundsEachQuotientDown) {
  const TBitmap picture = Gradient(100, 50);
  Show s = AppearFirstAt(picture, 10, 21, 7);
  const TBitmap before = s.Image.Bitmap();
  StepOnce(s);
  const int ys[] = {7, 8, 9, 10, 12, 13, 14, 16, 17, 18, 21};
  std::set<Pixel> want;
  for (int x = 0; x <= 10; ++x) want.insert({x, ys[x]});
  EXPECT_EQ(Changed(before, s.Image.Bitmap()), want);
  EXPECT_EQ(s.Image.Bitmap().Pixels(3, 10), picture.Pixels(3, 10));
}

// The left and top edges' quotients over many shapes, centres and border
// points, against the divisions written out (products in 64 bits).
TEST(RadialSweep, LeftAndTopEdgesEqualTheDivisions) {
  std::mt19937 rng(20261217);
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(rng() % 200), h = 1 + static_cast<int>(rng() % 200);
    const int cx = static_cast<int>(rng() % static_cast<unsigned>(w));
    const int cy = static_cast<int>(rng() % static_cast<unsigned>(h));
    // A point on the left edge or on the top edge, in turn.
    const int p = round % 2 ? static_cast<int>(rng() % static_cast<unsigned>(h + 1))
                            : w + 2 * h + 3 + static_cast<int>(rng() % static_cast<unsigned>(w + 1));
    const bool left = p <= h;
    if ((left && cx == 0) || (!left && cy == 0)) continue;
    const TPoint b = BorderPoint(w, h, p);
    std::set<Pixel> want;  // points just outside the picture copy nothing
    if (left) {
      for (int x = 0; x <= cx; ++x)
        want.insert({x, static_cast<int>(static_cast<std::int64_t>(cx - x) * b.Y / cx +
                                         static_cast<std::int64_t>(x) * cy / cx)});
    } else {
      for (int y = 0; y <= cy; ++y)
        want.insert({static_cast<int>(static_cast<std::int64_t>(cy - y) * b.X / cy +
                                      static_cast<std::int64_t>(y) * cx / cy),
                     y});
    }
    std::erase_if(want, [&](const Pixel& px) { return px.first >= w || px.second >= h; });
    const TBitmap picture = Gradient(w, h);
    Show s = AppearFirstAt(picture, cx, cy, p);
    const TBitmap before = s.Image.Bitmap();
    StepOnce(s);
    ASSERT_EQ(Changed(before, s.Image.Bitmap()), want)
        << w << "x" << h << " centre " << cx << "," << cy << " point " << p;
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

// The segments need not reach every pixel: in a 65 x 6 picture with the
// centre at (58, 4) exactly fourteen pixels stay black until the appear ends.
TEST(RadialSweep, PixelsNoSegmentReaches) {
  const TBitmap picture = Gradient(65, 6);
  for (const std::uint32_t start : {0u, 77u}) {
    for (const std::uint32_t sense : {0u, 1u}) {
      Show s = MakeShowState(640, 480, picture);
      s.Rng.Script({start, 58, 4, sense});
      SetUpAppear(s, kRadialSweep, picture);
      const TransitionRun r = StepToEnd(s);
      EXPECT_EQ(r.ticks, 147);  // 146 border points
      std::set<Pixel> want;
      for (int x = 39; x <= 43; ++x) want.insert({x, 4});
      for (int x = 49; x <= 57; ++x) want.insert({x, 4});
      EXPECT_EQ(Changed(r.lastStage, picture), want);
    }
  }
}

// The bottom and right edges are computed in double, the first quotient
// formed before its product: 2/3 x 5 + 2/3 comes to just under 4 and
// truncates to 3 (forming 2 x 5 / 3 first, or extended precision, gives 4).
TEST(RadialSweep, BottomAndRightEdgesInDoubleAsWritten) {
  struct Case {
    int w, h, cx, cy, p;
    std::set<Pixel> copied;
  };
  const Case cases[] = {
      {4, 6, 0, 2, 13, {{0, 2}, {1, 3}, {2, 3}, {3, 5}}},  // right edge, point (3, 5)
      {6, 4, 2, 0, 10, {{2, 0}, {3, 1}, {3, 2}, {5, 3}}},  // bottom edge, point (5, 3)
  };
  for (const Case& c : cases) {
    const TBitmap picture = Gradient(c.w, c.h);
    Show s = AppearFirstAt(picture, c.cx, c.cy, c.p);
    const TBitmap before = s.Image.Bitmap();
    StepOnce(s);
    EXPECT_EQ(Changed(before, s.Image.Bitmap()), c.copied) << c.w << "x" << c.h;
  }
}

// Where the centre lies on the line of the edge swept, the tick copies the
// straight run along that line from the centre to the border point (the
// point itself only if it lies inside).
TEST(RadialSweep, CentreOnTheEdgesLine) {
  struct Case {
    const char* what;
    int cx, cy, p;
    std::set<Pixel> copied;
  };
  // 5 x 4: left 0..4, bottom 5..10, right 11..15, top 16..21.
  const Case cases[] = {
      {"left, upward", 0, 2, 0, {{0, 0}, {0, 1}, {0, 2}}},
      {"left, to the point below", 0, 1, 4, {{0, 1}, {0, 2}, {0, 3}}},
      {"bottom, to the point beyond", 2, 3, 10, {{2, 3}, {3, 3}, {4, 3}}},
      {"bottom, leftward", 3, 3, 5, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
      {"right, to the point below", 4, 1, 11, {{4, 1}, {4, 2}, {4, 3}}},
      {"top, rightward", 3, 0, 17, {{3, 0}, {4, 0}}},
      {"top, at the centre itself", 3, 0, 18, {{3, 0}}},
  };
  const TBitmap picture = Gradient(5, 4);
  for (const Case& c : cases) {
    Show s = AppearFirstAt(picture, c.cx, c.cy, c.p);
    const TBitmap before = s.Image.Bitmap();
    StepOnce(s);
    EXPECT_EQ(Changed(before, s.Image.Bitmap()), c.copied) << c.what;
  }
}

// The first tick handles the index next to the start, wrapping around; the
// vanish draws the line from the centre with its end point. 5 x 4 picture,
// centre (2, 2).
TEST(RadialSweep, VanishFirstTickBySense) {
  struct Case {
    std::uint32_t start, sense;
    int bx, by;
  };
  const Case cases[] = {
      {0, 0, 0, 1},   // p = 1
      {0, 1, 0, 0},   // p = 21, the top-left corner reached along the top
      {21, 0, 0, 0},  // p = 0
      {10, 1, 4, 3},  // p = 9
      {9, 0, 5, 3},   // p = 10, just outside: drawn up to the edge
      {12, 0, 4, 2},  // p = 13
  };
  const TBitmap picture = Gradient(5, 4);
  for (const Case& c : cases) {
    Show s = MakeShowState(640, 480, picture);
    SetUpAppear(s, kRadialSweep, picture);
    s.Rng.Script({c.start, 2, 2, c.sense});
    SetUpVanish(s, kRadialSweep);
    StepOnce(s);
    TBitmap want = picture;
    want.MoveTo(2, 2);
    want.LineTo(c.bx, c.by);
    want.SetPixels(c.bx, c.by, clBlack);
    EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), want)) << "start " << c.start << " sense " << c.sense;
  }
}

TEST(RadialSweep, EndsAfterEveryBorderPoint) {
  const TBitmap picture = Gradient(7, 3);
  Show s = MakeShowState(640, 480, picture, 11);
  SetUpAppear(s, kRadialSweep, picture);
  NextKindIsLineWipe(s);
  const TransitionRun a = StepToEnd(s);
  EXPECT_EQ(a.ticks, 25);
  EXPECT_EQ(s.Phase, kHoldPhase);
  EXPECT_EQ(s.Tick, 0);

  SetUpVanish(s, kRadialSweep);  // the scripted zeros left: centre (0, 0)
  EXPECT_EQ(CentreX(s) + CentreY(s), 0);
  NextKindIsLineWipe(s);
  const TransitionRun v = StepToEnd(s);
  EXPECT_EQ(v.ticks, 25);
  EXPECT_EQ(CountNonBlack(v.lastStage), 0);
  EXPECT_EQ(s.Phase, kPausePhase);
  EXPECT_EQ(s.Tick, -1);
}

}  // namespace
}  // namespace tolva::test
