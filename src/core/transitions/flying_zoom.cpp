// Flying zoom: the whole picture, stretched into the stage's rectangle, flies
// for 399 ticks from a random point of the window to its own place (appear),
// or from its place to a random point (vanish). Each edge of the rectangle
// follows its own track through five control values, one per 100 ticks, and a
// sine swing pushes the rectangle sideways and up or down by up to its own
// current size, twice back and forth. Only the stage's bounds change during
// the flight.
//
// The arithmetic is fixed so that a seed gives the same flight on every
// machine: the sine in double; each track value and the sum with the swing in
// long double (x87 extended precision), the constant 0.01 a double; then
// truncation toward zero. On ticks 100, 200 and 300 the sine is about
// +-3e-16 rather than 0, so an edge may land one below its control value.
#include "transitions/flying_zoom.h"

#include <cmath>
#include <cstdint>

#include "transitions/transition.h"

namespace tolva {
namespace {

constexpr int kFlight = 399;  // moving ticks; the 400th ends the transition

using Edge = ZoomEdge;

// Control values 1 to 3 of every track, drawn in their fixed order.
void DrawMiddleValues(Show& s) {
  for (int i = 1; i <= 3; ++i) {
    ZoomTrack(s, Edge::Left, i) = s.random(s.W);
    ZoomTrack(s, Edge::Top, i) = s.random(s.H);
    ZoomTrack(s, Edge::Right, i) = s.random(s.W);
    ZoomTrack(s, Edge::Bottom, i) = s.random(s.H);
  }
}

// The ends of the tracks: control value `point` of every edge at the
// flight's point (FlightPointX, FlightPointY), control value `picture` at the
// picture's own edges.
void SetTrackEnds(Show& s, int point, int picture) {
  ZoomTrack(s, Edge::Left, point) = ZoomTrack(s, Edge::Right, point) = FlightPointX(s);
  ZoomTrack(s, Edge::Top, point) = ZoomTrack(s, Edge::Bottom, point) = FlightPointY(s);
  ZoomTrack(s, Edge::Left, picture) = s.PicLeft();
  ZoomTrack(s, Edge::Right, picture) = s.PicLeft() + s.Source.Width();
  ZoomTrack(s, Edge::Top, picture) = s.PicTop();
  ZoomTrack(s, Edge::Bottom, picture) = s.PicTop() + s.Source.Height();
}

// The edge's track on tick T: f hundredths of the way from control value k
// to control value k + 1.
long double Track(const Show& s, Edge e, int T) {
  const int k = T / 100, f = T % 100;
  const std::int64_t sum = static_cast<std::int64_t>(ZoomTrack(s, e, k + 1)) * f +
                           static_cast<std::int64_t>(ZoomTrack(s, e, k)) * (100 - f);
  return static_cast<long double>(sum) * static_cast<long double>(0.01);
}

// trunc(swing x size + track) as a stage coordinate.
int EdgeAt(double swing, int size, long double track) {
  const long double v = static_cast<long double>(swing) * size + track;
  return static_cast<int>(v);  // toward zero; |v| stays within the tracks' range
}

void PlaceStage(Show& s, int T) {
  const double swing = std::sin(static_cast<double>(T) * 0.031415926535897934);
  TImage& stage = s.Image;
  const int Wc = stage.Width(), Hc = stage.Height();
  const int left = EdgeAt(swing, Wc, Track(s, Edge::Left, T));
  stage.SetLeft(left);
  const int top = EdgeAt(swing, Hc, Track(s, Edge::Top, T));
  stage.SetTop(top);
  const int right = EdgeAt(swing, Wc, Track(s, Edge::Right, T));
  const int bottom = EdgeAt(swing, Hc, Track(s, Edge::Bottom, T));
  stage.SetHeight(bottom - top);
  stage.SetWidth(right - left);
}

void AppearSetup(Show& s) {
  const int w = s.Source.Width(), h = s.Source.Height();
  s.Total = kFlight;
  FlightPointX(s) = s.random(s.W);
  FlightPointY(s) = s.random(s.H);
  SetTrackEnds(s, 0, 4);  // from the point to the picture
  DrawMiddleValues(s);

  // The stage's bitmap holds the whole picture for the whole flight.
  TBitmap& bitmap = s.Image.Bitmap();
  bitmap.Brush.Color = clBlack;
  bitmap.SetHeight(h);
  bitmap.SetWidth(w);
  bitmap.FillRect(bitmap.ClipRect());
  bitmap.Draw(0, 0, s.Source);

  // A point to start from: 0 x 0 shows nothing.
  s.Image.SetStretch(true);
  s.Image.SetTop(s.PicTop());
  s.Image.SetHeight(0);
  s.Image.SetWidth(0);
  s.Image.SetLeft(s.PicLeft());
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    s.Image.SetTop(s.PicTop());
    s.Image.SetHeight(s.Source.Height());
    s.Image.SetWidth(s.Source.Width());
    s.Image.SetLeft(s.PicLeft());
    s.Image.SetStretch(false);
    s.EndAppear();
    return;
  }
  PlaceStage(s, s.Tick);
}

void VanishSetup(Show& s) {
  s.Total = kFlight;
  FlightPointX(s) = s.random(s.W);
  FlightPointY(s) = s.random(s.H);
  SetTrackEnds(s, 4, 0);  // from the picture to the point
  DrawMiddleValues(s);
  s.Image.SetStretch(true);
}

void VanishStep(Show& s) {
  if (s.Tick > s.Total) {
    // The next picture hides the stage and places it anew.
    s.Image.SetStretch(false);
    s.EndVanish(0);
    return;
  }
  PlaceStage(s, s.Tick);
}

}  // namespace

const Transition kFlyingZoomTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
