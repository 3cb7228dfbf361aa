// Block fade: the picture's rectangle is cut into blocks of at most 50 x 50
// pixels, each with four steps of brightness. Every tick takes one step of one
// block, at random among the steps left, and redraws that whole block at the
// level its count of taken steps gives: the appear brightens a block from black
// through one eighth, one quarter and one half to the picture, the vanish
// darkens it from the picture through one half, one quarter and one eighth to
// black.
#include <algorithm>
#include <cstdint>

#include "transitions/block_grid.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// Redraws block k at the picture's level with each of red, green and blue
// shifted right by `shift` bits, or black when `shift` is negative (Source is
// then not read). The block lies inside Source; its part inside the stage is
// written row by row on the stored words: the whole word shifted, and the
// bits that crossed from one channel into the next masked off.
void DrawBlock(Show& s, int k, int shift) {
  const BlockRect b = GridBlock(s, k % GridColumns(s), k / GridColumns(s));
  TBitmap& stage = s.Image.Canvas();
  const TBitmap& source = s.Source;
  const TRect r = Intersect(TRect{b.x0, b.y0, b.x1, b.y1}, stage.ClipRect());
  if (r.Empty()) return;
  const std::uint32_t black = ToStored(clBlack);
  const std::uint32_t keep = shift < 0 ? 0 : (0xFFu >> shift) * 0x010101u;
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::uint32_t* to = stage.Row(y);
    if (shift < 0) {
      std::fill(to + r.Left, to + r.Right, black);
      continue;
    }
    const std::uint32_t* from = source.Row(y);
    for (int x = r.Left; x < r.Right; ++x) to[x] = 0xFF000000u | ((from[x] >> shift) & keep);
  }
  stage.MarkDirty(r);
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

const Transition kBlockFadeTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
