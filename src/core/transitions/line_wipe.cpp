// Line wipe: one whole row or column per tick, from a random edge to the
// opposite one; the appear copies the picture's line onto the black stage, the
// vanish paints it black.
#include <algorithm>
#include <cstdint>

#include "transitions/transition.h"

namespace tolva {
namespace {

// Variant 0: rows from the bottom, 1: rows from the top, 2: columns from the
// right, 3: columns from the left.
bool Finished(const Show& s) {
  return s.Variant <= 1 ? s.Tick > s.Source.Height() : s.Tick > s.Source.Width();
}

// The line of this tick, copied from Source (appear) or painted black. The
// line lies inside Source; its part inside the stage is written a row at a
// time, or down the column, and marked changed as one rectangle.
void DrawLine(Show& s, bool copy) {
  const int w = s.Source.Width(), h = s.Source.Height(), v = s.Variant, t = s.Tick;
  TBitmap& stage = s.Image.Canvas();
  const TBitmap& source = s.Source;
  const std::uint32_t black = ToStored(clBlack);
  TRect line;
  if (v <= 1) {
    const int y = (1 - v) * (h - t) + (t - 1) * v;
    line = Intersect(TRect{0, y, w, y + 1}, stage.ClipRect());
    if (line.Empty()) return;
    std::uint32_t* to = stage.Row(y);
    if (copy) std::copy_n(source.Row(y), line.Right, to);
    else std::fill_n(to, line.Right, black);
  } else {
    const int x = (3 - v) * (w - t) + (t - 1) * (v - 2);
    line = Intersect(TRect{x, 0, x + 1, h}, stage.ClipRect());
    if (line.Empty()) return;
    for (int y = 0; y < line.Bottom; ++y) stage.Row(y)[x] = copy ? source.Row(y)[x] : black;
  }
  stage.MarkDirty(line);
}

void AppearSetup(Show& s) {
  s.PrepareStage();
  s.Variant = s.random(4);
}

void AppearStep(Show& s) {
  if (Finished(s)) {
    s.EndAppear();
    return;
  }
  DrawLine(s, true);
}

void VanishSetup(Show& s) { s.Variant = s.random(4); }

void VanishStep(Show& s) {
  if (Finished(s)) {
    s.EndVanish(0);
    return;
  }
  DrawLine(s, false);
}

}  // namespace

const Transition kLineWipeTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
