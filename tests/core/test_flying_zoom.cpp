// Flying zoom (kind 3).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "kind_run.h"
#include "show/kind.h"
#include "transitions/flying_zoom.h"

namespace tolva::test {
namespace {

// A 30 x 20 picture at (100, 50) on an 800 x 600 screen; the flight's point
// is (500, 400) and its middle control values come in the order they are
// drawn: for each of the three, left, top, right, bottom.
constexpr int kPicLeft = 100, kPicTop = 50, kW = 30, kH = 20;
const std::vector<std::uint32_t> kDraws{500, 400,             // the point
                                        10,  20,  700, 540,   // value 1
                                        110, 120, 60,  80,    // value 2, crossed
                                        210, 220, 230, 240};  // value 3

std::array<int, 4> Bounds(const TImage& i) { return {i.Left(), i.Top(), i.Width(), i.Height()}; }
using Edge = ZoomEdge;
std::array<int, 5> Track(const Show& s, Edge e) {
  return {ZoomTrack(s, e, 0), ZoomTrack(s, e, 1), ZoomTrack(s, e, 2), ZoomTrack(s, e, 3), ZoomTrack(s, e, 4)};
}

Show ZoomShow(const TBitmap& picture) { return MakeShowState(800, 600, picture); }

TEST(FlyingZoom, SetUpsDrawThePointThenTheMiddleValuesAndFillTheTracks) {
  const TBitmap picture = Gradient(kW, kH);
  Show s = ZoomShow(picture);
  std::vector<int> draws;
  s.Rng.Trace(&draws);
  s.Rng.Script(kDraws);
  SetUpAppear(s, kFlyingZoom, picture, kPicLeft, kPicTop);
  const std::vector<int> order{800, 600, 800, 600, 800, 600, 800, 600, 800, 600, 800, 600, 800, 600};
  EXPECT_EQ(draws, order);
  EXPECT_EQ(s.Total, 399);
  EXPECT_EQ(Track(s, Edge::Left), (std::array<int, 5>{500, 10, 110, 210, 100}));
  EXPECT_EQ(Track(s, Edge::Right), (std::array<int, 5>{500, 700, 60, 230, 130}));
  EXPECT_EQ(Track(s, Edge::Top), (std::array<int, 5>{400, 20, 120, 220, 50}));
  EXPECT_EQ(Track(s, Edge::Bottom), (std::array<int, 5>{400, 540, 80, 240, 70}));
  // The whole picture in the bitmap, stretched into a rectangle of nothing.
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
  EXPECT_TRUE(s.Image.Stretch());
  EXPECT_EQ(Bounds(s.Image), (std::array<int, 4>{kPicLeft, kPicTop, 0, 0}));

  draws.clear();
  s.Rng.Script(kDraws);
  s.Image.SetStretch(false);
  SetUpVanish(s, kFlyingZoom);
  EXPECT_EQ(draws, order);
  EXPECT_EQ(Track(s, Edge::Left), (std::array<int, 5>{100, 10, 110, 210, 500}));
  EXPECT_EQ(Track(s, Edge::Right), (std::array<int, 5>{130, 700, 60, 230, 500}));
  EXPECT_EQ(Track(s, Edge::Top), (std::array<int, 5>{50, 20, 120, 220, 400}));
  EXPECT_EQ(Track(s, Edge::Bottom), (std::array<int, 5>{70, 540, 80, 240, 400}));
  EXPECT_TRUE(s.Image.Stretch());
  s.Rng.Trace(nullptr);
}

// Single ticks from a given stage size. Values worked by hand from
// trunc(sin(T x pi/100) x size + (next x f + this x (100 - f)) x 0.01).
TEST(FlyingZoom, PlacesTheStageFromTheTracksAndTheSwing) {
  struct Case {
    const char* what;
    bool vanish;
    int tick, width, height;  // Tick and the stage's size before the step
    std::array<int, 4> bounds;
  };
  const Case cases[] = {
      // Size 0: no swing, one hundredth of the way from the point.
      {"appear tick 1", false, 1, 0, 0, {495, 396, 7, 5}},
      // Swing 1 pushes right by the width and, as the height is negative, up.
      {"tick 50", false, 50, 30, -20, {285, 190, 345, 260}},
      // Swing -1 the other way.
      {"tick 150", false, 150, 30, -20, {30, 90, 320, 240}},
      // Size 0 on a tick of a control value: each edge on its value.
      {"tick 100", false, 100, 0, 0, {10, 20, 690, 520}},
      // Crossed values: the left edge right of the right one, the top below
      // the bottom: negative sizes, stored as computed.
      {"tick 200", false, 200, 0, 0, {110, 120, -50, -40}},
      // The vanish starts from the picture's rectangle, with a small swing.
      {"vanish tick 1", true, 1, kW, kH, {100, 50, 36, 25}},
  };
  const TBitmap picture = Gradient(kW, kH);
  for (const Case& c : cases) {
    Show s = ZoomShow(picture);
    s.Rng.Script(kDraws);
    SetUpAppear(s, kFlyingZoom, picture, kPicLeft, kPicTop);
    if (c.vanish) {
      s.Rng.Script(kDraws);
      SetUpVanish(s, kFlyingZoom);
    }
    s.Image.SetWidth(c.width);
    s.Image.SetHeight(c.height);
    s.Tick = c.tick - 1;
    StepOnce(s);
    EXPECT_EQ(Bounds(s.Image), c.bounds) << c.what;
  }
}

// Tick 200 has a swing of +6.4e-16 rather than 0. With a width of -1 it
// moves the left and right edges left by 6.4e-16, while a track value P x 100 x
// 0.01 lies P x 2.1e-17 above P (0.01 as a double is a little more than a
// hundredth). In extended precision the left edge, P = 20, thus lands on 19,
// and the right edge, P = 40, stays on 40; double precision would give 20 for
// the left edge, a long double constant 39 for the right one.
TEST(FlyingZoom, TinySwingOnTick200MovesAnEdgeOnlyWhereItOutweighsTheTrack) {
  const TBitmap picture = Gradient(kW, kH);
  Show s = ZoomShow(picture);
  s.Rng.Script({500, 400, 10, 20, 700, 540, 20, 20, 40, 25, 210, 220, 230, 240});
  SetUpAppear(s, kFlyingZoom, picture, kPicLeft, kPicTop);
  s.Image.SetWidth(-1);
  s.Image.SetHeight(1);
  s.Tick = 199;
  s.AppearStep();
  // Top and bottom, pushed down by the tiny swing, stay on 20 and 25.
  EXPECT_EQ(Bounds(s.Image), (std::array<int, 4>{19, 20, 21, 5}));
}

// Over many seeds and odd sizes: the picture is never redrawn during the
// flight, the appear's end puts the stage unstretched on the picture's own
// rectangle, and both ends switch stretching off on tick 400, the vanish
// leaving Tick at 0.
TEST(FlyingZoom, EveryFlightEndsUnstretchedOnThePicture) {
  for (const SweepSize& size : kSweepSizes) {
    const TBitmap picture = Gradient(size.w, size.h);
    for (std::uint32_t seed = 1; seed <= kSweepSeeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " seed " << seed);
      Show s = SweepShow(kFlyingZoom, picture, seed);
      Ending e = RunThroughEnd(s, 400);
      EXPECT_TRUE(SamePixelsAs(e.before, picture));
      EXPECT_EQ(s.Phase, kHoldPhase);
      EXPECT_EQ(Bounds(s.Image), (std::array<int, 4>{s.PicLeft(), s.PicTop(), size.w, size.h}));
      EXPECT_FALSE(s.Image.Stretch());
      EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));

      SetUpVanish(s, kFlyingZoom);
      e = RunThroughEnd(s, 400);
      EXPECT_TRUE(SamePixelsAs(e.before, picture));
      EXPECT_FALSE(e.stretchAtNext);
      EXPECT_EQ(s.Phase, kPausePhase);
      EXPECT_EQ(s.Tick, 0);
    }
  }
}

}  // namespace
}  // namespace tolva::test
