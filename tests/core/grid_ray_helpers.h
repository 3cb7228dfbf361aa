// Helpers of the block-grid and border-ray tests: making the next kind chosen
// the line wipe, so that what a transition left behind can be checked after
// its ending tick, and plain pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "fixtures.h"

namespace tolva::test {

// The generator's next values all 0: whatever set-up the ending tick starts
// (PrepareVanish or NextPicture) chooses the line wipe, which keeps no arrays.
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
