// Tile flip: the picture's rectangle is cut into the block grid of block fade.
// Every tick takes one step at random; its tile and the tile's neighbours
// left, above, below and right (those inside the grid) are touched, and each
// touched tile is redrawn in the state its touch count modulo 4 selects:
// upright, upside down, half turn or mirrored. A tile is touched four times for
// each tile of its cross, so every tile ends upright in the appear; in the
// vanish the cycle runs backwards and a tile's last touch paints it black.
#include <algorithm>
#include <cstdint>

#include "transitions/block_grid.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

enum class State { Upright, UpsideDown, HalfTurn, Mirrored, Black };

bool InGrid(const Show& s, int c, int r) { return c >= 0 && c < GridColumns(s) && r >= 0 && r < GridRows(s); }

// The tile itself and its neighbours inside the grid.
int CrossSize(const Show& s, int c, int r) {
  return 1 + InGrid(s, c - 1, r) + InGrid(s, c, r - 1) + InGrid(s, c, r + 1) + InGrid(s, c + 1, r);
}

// Fills Scratch, already the tile's size, with the tile's picture in `state`.
// The turned states are copied row by row: the tile lies inside the picture,
// so every pixel comes from it.
void FillScratch(Show& s, const BlockRect& b, State state) {
  TBitmap& sc = s.Scratch.Canvas();
  const TBitmap& source = s.Source;
  const int tw = b.x1 - b.x0, th = b.y1 - b.y0;
  switch (state) {
    case State::Upright:
      sc.Draw(-b.x0, -b.y0, s.Source);
      return;
    case State::Black:
      sc.FillRect(sc.ClipRect());
      return;
    case State::UpsideDown:
      for (int j = 0; j < th; ++j) std::copy_n(source.Row(b.y1 - 1 - j) + b.x0, tw, sc.Row(j));
      break;
    case State::HalfTurn:
      for (int j = 0; j < th; ++j) {
        const std::uint32_t* from = source.Row(b.y1 - 1 - j) + b.x0;
        std::reverse_copy(from, from + tw, sc.Row(j));
      }
      break;
    case State::Mirrored:
      for (int j = 0; j < th; ++j) {
        const std::uint32_t* from = source.Row(b.y0 + j) + b.x0;
        std::reverse_copy(from, from + tw, sc.Row(j));
      }
      break;
  }
  sc.MarkDirty(sc.ClipRect());
}

State AppearState(int m) {
  constexpr State kCycle[4] = {State::Upright, State::UpsideDown, State::HalfTurn, State::Mirrored};
  return kCycle[m % 4];
}

State VanishState(int m, int crossSize) {
  constexpr State kCycle[4] = {State::Upright, State::Mirrored, State::HalfTurn, State::UpsideDown};
  if (m == 4 * crossSize) return State::Black;  // the tile's last touch
  return kCycle[m % 4];
}

// Touches the tile (c, r) if it lies inside the grid: its count goes up and it
// is redrawn through Scratch onto the stage.
void Touch(Show& s, int c, int r, bool appear) {
  if (!InGrid(s, c, r)) return;
  const BlockRect b = GridBlock(s, c, r);
  s.Scratch.SetWidth(b.x1 - b.x0);
  s.Scratch.SetHeight(b.y1 - b.y0);
  const int m = ++s.Marks[static_cast<std::size_t>(r) * static_cast<std::size_t>(GridColumns(s)) +
                          static_cast<std::size_t>(c)];
  FillScratch(s, b, appear ? AppearState(m) : VanishState(m, CrossSize(s, c, r)));
  s.Image.Canvas().Draw(b.x0, b.y0, s.Scratch);
}

// One step: the chosen tile's cross, left, above, itself, below, right.
void Step(Show& s, bool appear) {
  const int t = TakeStep(s);
  const int c = t % GridColumns(s), r = t / GridColumns(s);
  Touch(s, c - 1, r, appear);
  Touch(s, c, r - 1, appear);
  Touch(s, c, r, appear);
  Touch(s, c, r + 1, appear);
  Touch(s, c + 1, r, appear);
}

// Room in Scratch for the largest tile, so that no step allocates.
void ReserveScratch(Show& s) {
  int w = 0, h = 0;
  for (int c = 0; c < GridColumns(s); ++c) {
    const BlockRect b = GridBlock(s, c, 0);
    w = std::max(w, b.x1 - b.x0);
  }
  for (int r = 0; r < GridRows(s); ++r) {
    const BlockRect b = GridBlock(s, 0, r);
    h = std::max(h, b.y1 - b.y0);
  }
  s.Scratch.Reserve(w, h, s.RoomToMake({w, h}));
}

void AppearSetup(Show& s) {
  GridCounts(s);
  s.PrepareStage();
  GridArrays(s);
  ReserveScratch(s);
}

void AppearStep(Show& s) {
  if (GridFinished(s)) {
    GridRelease(s);
    s.EndAppear();
    return;
  }
  Step(s, true);
}

void VanishSetup(Show& s) {
  GridCounts(s);
  GridArrays(s);
  ReserveScratch(s);
  s.Scratch.Canvas().Brush.Color = clBlack;
}

void VanishStep(Show& s) {
  if (GridFinished(s)) {
    GridRelease(s);
    s.EndVanish(-1);
    return;
  }
  Step(s, false);
}

}  // namespace

const Transition kTileFlipTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
