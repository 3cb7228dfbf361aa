// Circle wipe: the picture comes in as a disc growing from a random pixel,
// one ring three pixels deep per tick with outer radius 2 x Tick; it leaves
// as black rings closing in on another random pixel from beyond the
// picture's farthest corner. Successive rings are two pixels apart, so they
// overlap by one pixel and leave no gaps.
//
// The vanish's rings never reach the centre nor the four pixels diagonally
// two away from it: those keep the picture's colours until the next picture
// hides the stage.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "transitions/centre.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// The number of drawing ticks for the centre (CentreX, CentreY): half the
// distance to the farthest corner, rounded down, plus 3.
void ComputeTotal(Show& s) {
  const std::int64_t w = s.Source.Width(), h = s.Source.Height();
  const std::int64_t X = CentreX(s), Y = CentreY(s);
  const std::int64_t mx = X > w - X ? X : w - X;
  const std::int64_t my = Y > h - Y ? Y : h - Y;
  const long double d = std::sqrt(static_cast<long double>(mx * mx + my * my));
  s.Total = static_cast<int>(static_cast<std::int64_t>(d) / 2 + 3);
}

void DrawCentre(Show& s) {
  CentreX(s) = s.random(s.Source.Width());
  CentreY(s) = s.random(s.Source.Height());
}

// The ring of radius R about (CentreX, CentreY), as `out`: its pixels inside
// the picture, in the order they are drawn. For every row offset i below R,
// n is the largest offset with i^2 + n^2 < R^2; the ring takes the three
// pixels from n inwards (appear) or outwards (vanish) in the four directions.
void RingPoints(const Show& s, std::int64_t R, bool appear, std::vector<TPoint>& out) {
  const int X = CentreX(s), Y = CentreY(s);
  const int dir = appear ? -1 : 1;  // where the extra pixels lie
  const auto add = [&](int x, int y) {
    if (s.Source.Inside(x, y)) out.push_back(TPoint{x, y});
  };
  const std::int64_t RR = R * R;
  std::int64_t n = R;
  for (std::int64_t i = 0; i < R; ++i) {
    while (i * i + n * n >= RR) --n;
    const int ii = static_cast<int>(i), nn = static_cast<int>(n);
    // Group 1, then group 2 (the same with -i).
    for (int xi : {X + ii, X - ii}) {
      for (int d = 0; d < 3; ++d) add(xi, Y + nn + dir * d);
      for (int d = 0; d < 3; ++d) add(xi, Y - nn - dir * d);
    }
    // Group 3, then group 4.
    for (int yi : {Y + ii, Y - ii}) {
      for (int d = 0; d < 3; ++d) add(X + nn + dir * d, yi);
      for (int d = 0; d < 3; ++d) add(X - nn - dir * d, yi);
    }
  }
}

// The ring copied from Source (appear) or painted black (vanish).
void DrawRing(Show& s, std::int64_t R, bool appear) {
  if (R <= 0) return;
  // Kept from ring to ring: a ring is up to tens of thousands of pixels,
  // drawn every tick.
  thread_local std::vector<TPoint> points;
  points.clear();
  RingPoints(s, R, appear, points);
  TBitmap& stage = s.Image.Canvas();
  if (appear) stage.CopyPixels(points, s.Source);
  else stage.SetPixels(points, clBlack);
}

void AppearSetup(Show& s) {
  DrawCentre(s);
  s.PrepareStage();
  ComputeTotal(s);
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndAppear();
    return;
  }
  DrawRing(s, 2 * static_cast<std::int64_t>(s.Tick), true);
}

void VanishSetup(Show& s) {
  DrawCentre(s);
  ComputeTotal(s);
}

void VanishStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndVanish(0);
    return;
  }
  DrawRing(s, 2 * (static_cast<std::int64_t>(s.Total) - s.Tick), false);
}

}  // namespace

const Transition kCircleWipeTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
