// Random tiles: the picture is cut into square cells of side C, and each tick
// draws one cell, in random order, as a tile of side 2C shifted up and left by
// 1 to C pixels in each direction, so that tiles overlap with ragged edges.
// The appear copies the tile's square of the picture onto the black stage
// (through Scratch), the vanish fills it black.
//
// The grid has one more column and row than the picture needs, so that the
// jittered tiles still cover its right and bottom edges. Order holds the
// cells not drawn yet in increasing order; it lives from a set-up to the tick
// that ends the same transition.
#include "transitions/random_tiles.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "transitions/transition.h"

namespace tolva {
namespace {

int Columns(const Show& s) { return s.Source.Width() / CellSize(s) + 1; }

// Cell size, number of cells and a fresh Order of all cells.
void SetUpGrid(Show& s) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const int m = std::min(w, h);
  const int C = m >= 400 ? m / 40 : 10;
  CellSize(s) = C;
  s.Total = (w / C + 1) * (h / C + 1);
  s.Order.assign(static_cast<std::size_t>(s.Total), 0);
  std::iota(s.Order.begin(), s.Order.end(), 0);
}

// Picks one of the cells not drawn yet and gives its tile's top-left corner;
// the index of the pick in Order goes to `k`.
TPoint PickTile(Show& s, int& k) {
  const int C = CellSize(s), cols = Columns(s);
  k = s.random(s.Total - s.Tick + 1);
  const int c = s.Order[static_cast<std::size_t>(k)];
  const int jx = s.random(C);
  const int jy = s.random(C);
  return TPoint{(c % cols) * C + jx - C, (c / cols) * C + jy - C};
}

// Drops entry k; the live entries close up behind it, keeping their order.
void RemovePick(Show& s, int k) {
  const auto first = s.Order.begin() + k;
  const auto live_end = s.Order.begin() + (s.Total - s.Tick + 1);
  std::copy(first + 1, live_end, first);
}

void AppearSetup(Show& s) {
  SetUpGrid(s);
  const int side = 2 * CellSize(s);
  s.Scratch.SetHeight(side);
  s.Scratch.SetWidth(side);
  s.PrepareStage();
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    Show::Release(s.Order);
    s.EndAppear();
    return;
  }
  int k = 0;
  const TPoint p = PickTile(s, k);
  // Scratch takes the picture's square at p; of what it then carries, only
  // the part that came from the picture lands inside the stage.
  s.Scratch.Canvas().Draw(-p.X, -p.Y, s.Source);
  s.Image.Canvas().Draw(p.X, p.Y, s.Scratch);
  RemovePick(s, k);
}

void VanishSetup(Show& s) {
  SetUpGrid(s);
  s.Image.Canvas().Brush.Color = clBlack;
}

void VanishStep(Show& s) {
  if (s.Tick > s.Total) {
    Show::Release(s.Order);
    s.EndVanish(-1);
    return;
  }
  int k = 0;
  const TPoint p = PickTile(s, k);
  const int side = 2 * CellSize(s);
  s.Image.Canvas().FillRect(TRect{p.X, p.Y, p.X + side, p.Y + side});
  RemovePick(s, k);
}

}  // namespace

const Transition kRandomTilesTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
