// Helpers of the block-grid and border-ray tests: stepping a set-up transition
// by hand and making the next kind chosen the line wipe, so that what a
// transition left behind can be checked after its ending tick.
#pragma once

#include <cstdint>
#include <vector>

#include "fixtures.h"

namespace tolva::test {

// One step of the transition under way.
inline void StepOnce(Show& s) {
  if (s.Phase == kAppearPhase) s.AppearStep();
  else s.VanishStep();
}

// Steps until Tick is `tick` (the step of that tick included).
inline void StepTo(Show& s, int tick) {
  while (s.Tick < tick) StepOnce(s);
}

// The generator's next values all 0: whatever set-up the ending tick starts
// (PrepareVanish or NextPicture) chooses kind 0, which keeps no arrays.
inline void NextKindIsLineWipe(Show& s) { s.Rng.Script(std::vector<std::uint32_t>(8, 0)); }

// A picture of one colour.
inline TBitmap Plain(int w, int h, TColor c) {
  TBitmap b(w, h);
  b.Brush.Color = c;
  b.FillRect(b.ClipRect());
  b.TakeDirty();
  return b;
}

}  // namespace tolva::test
