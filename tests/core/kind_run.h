// Helpers of the circle wipe, random tiles, flying zoom and mosaic tests:
// stepping a transition by hand, running it through its ending tick with the
// line wipe chosen next (it keeps no arrays and leaves the stage's bounds
// alone), and the sweep of seeds and odd picture sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tolva::test {

// What the ending tick of a transition left.
struct Ending {
  TBitmap before;  // the stage's bitmap after the last tick before the end
  // At the end of a vanish, the stage as the next picture found it, before
  // that picture's set-up changed it.
  TBitmap stageAtNext;
  bool stretchAtNext = false;
};

// Runs the transition under way through its ending tick `end`; the kind chosen
// next is the line wipe.
inline Ending RunThroughEnd(Show& s, int end) {
  Ending e;
  StepTo(s, end - 1);
  e.before = s.Image.Bitmap();
  const auto loader = s.Loader;
  s.Loader = [&s, &e, loader](const std::string& name) {
    e.stageAtNext = s.Image.Bitmap();
    e.stretchAtNext = s.Image.Stretch();
    return loader(name);
  };
  // The ending tick draws nothing before the next set-up: this is its kind.
  s.Rng.Script({0});
  StepOnce(s);
  s.Loader = loader;
  return e;
}

// The sweep: odd sizes on a 40 x 30 screen, among them 1 x 1, one pixel
// wide or high, sides that are multiples of 10 (the tiles' smallest cell), a
// side just past a power of two, and pictures larger than the screen.
inline constexpr int kSweepW = 40, kSweepH = 30;
struct SweepSize {
  int w, h;
};
inline const std::vector<SweepSize> kSweepSizes{{1, 1},   {1, 13},  {17, 1},  {20, 30}, {23, 17},
                                                {17, 16}, {40, 30}, {64, 33}, {31, 45}};
inline constexpr std::uint32_t kSweepSeeds = 12;

// A picture of the sweep set up for the appear of `kind` at a place that
// depends on the seed (0 where the picture does not fit).
inline Show SweepShow(int kind, const TBitmap& picture, std::uint32_t seed) {
  Show s = MakeShowState(kSweepW, kSweepH, picture, seed);
  const int w = picture.Width(), h = picture.Height();
  const int left = w < kSweepW ? static_cast<int>(seed * 7) % (kSweepW - w) : 0;
  const int top = h < kSweepH ? static_cast<int>(seed * 5) % (kSweepH - h) : 0;
  SetUpAppear(s, kind, picture, left, top);
  return s;
}

}  // namespace tolva::test
