// Block fade: the picture's rectangle is cut into blocks of at most 50 x 50
// pixels, each with four steps of brightness. Every tick takes one step of one
// block, at random among the steps left, and redraws that whole block at the
// level its count of taken steps gives: the appear brightens a block from black
// through one eighth, one quarter and one half to the picture, the vanish
// darkens it from the picture through one half, one quarter and one eighth to
// black.
#include "transitions/block_grid.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// The picture's colour with each of red, green and blue shifted right by
// `shift` bits.
TColor Dimmed(TColor c, int shift) {
  const TColor r = (c & 0xFFu) >> shift;
  const TColor g = ((c >> 8) & 0xFFu) >> shift;
  const TColor b = ((c >> 16) & 0xFFu) >> shift;
  return r | (g << 8) | (b << 16);
}

// Redraws block k at the picture's level shifted by `shift`, or black when
// `shift` is negative (Source is then not read).
void DrawBlock(Show& s, int k, int shift) {
  const BlockRect b = GridBlock(s, k % s.PointX, k / s.PointX);
  TBitmap& stage = s.Image.Canvas();
  for (int x = b.x0; x < b.x1; ++x)
    for (int y = b.y0; y < b.y1; ++y)
      stage.SetPixels(x, y, shift < 0 ? clBlack : Dimmed(ColorToRGB(s.Source.Pixels(x, y)), shift));
}

// Takes this tick's step and returns the block with its new count in `m`.
int Step(Show& s, int& m) {
  const int k = TakeStep(s);
  m = ++s.Marks[static_cast<std::size_t>(k)];
  return k;
}

void AppearSetup(Show& s) {
  s.PrepareStage();
  GridCounts(s);
  GridArrays(s);
}

void AppearStep(Show& s) {
  if (GridFinished(s)) {
    GridRelease(s);
    s.EndAppear();
    return;
  }
  int m = 0;
  const int k = Step(s, m);
  DrawBlock(s, k, 4 - m);  // counts 1 to 4: shifts 3, 2, 1, 0
}

void VanishSetup(Show& s) {
  GridCounts(s);
  GridArrays(s);
}

void VanishStep(Show& s) {
  if (GridFinished(s)) {
    GridRelease(s);
    s.EndVanish(0);
    return;
  }
  int m = 0;
  const int k = Step(s, m);
  DrawBlock(s, k, m == 4 ? -1 : m);  // counts 1 to 3: shifts 1, 2, 3; then black
}

}  // namespace

const Transition kBlockFade{AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
