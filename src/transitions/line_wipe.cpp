// Line wipe: one whole row or column per tick, from a random edge to the
// opposite one; the appear copies the picture's line onto the black stage, the
// vanish paints it black.
#include "transitions/transition.h"

namespace tolva {
namespace {

// Variant 0: rows from the bottom, 1: rows from the top, 2: columns from the
// right, 3: columns from the left.
bool Finished(const Show& s) {
  return s.Variant <= 1 ? s.Tick > s.Source.Height() : s.Tick > s.Source.Width();
}

// The line of this tick, copied from Source (appear) or painted black.
void DrawLine(Show& s, bool copy) {
  const int w = s.Source.Width(), h = s.Source.Height(), v = s.Variant, t = s.Tick;
  TBitmap& stage = s.Image.Canvas();
  if (v <= 1) {
    const int y = (1 - v) * (h - t) + (t - 1) * v;
    for (int x = 0; x < w; ++x) {
      if (copy) stage.CopyPixel(x, y, s.Source, x, y);
      else stage.SetPixels(x, y, clBlack);
    }
  } else {
    const int x = (3 - v) * (w - t) + (t - 1) * (v - 2);
    for (int y = 0; y < h; ++y) {
      if (copy) stage.CopyPixel(x, y, s.Source, x, y);
      else stage.SetPixels(x, y, clBlack);
    }
  }
}

}  // namespace

void LineWipeAppearSetup(Show& s) {
  s.PrepareStage();
  s.Variant = s.random(4);
}

void LineWipeAppearStep(Show& s) {
  if (Finished(s)) {
    s.EndAppear();
    return;
  }
  DrawLine(s, true);
}

void LineWipeVanishSetup(Show& s) { s.Variant = s.random(4); }

void LineWipeVanishStep(Show& s) {
  if (Finished(s)) {
    s.EndVanish(0);
    return;
  }
  DrawLine(s, false);
}

const Transition kLineWipe{LineWipeAppearSetup, LineWipeAppearStep, LineWipeVanishSetup,
                           LineWipeVanishStep};

}  // namespace tolva
