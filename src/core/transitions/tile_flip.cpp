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

// Writes tile b of the picture in `state` into the rows row(0) ... row(th - 1),
// each tw pixels long. The tile lies inside the picture, so every pixel
// comes from it.
template <class Row>
void PutTile(const TBitmap& source, const BlockRect& b, State state, Row row) {
  const int tw = b.x1 - b.x0, th = b.y1 - b.y0;
  const std::uint32_t black = ToStored(clBlack);
  const bool flipped = state == State::UpsideDown || state == State::HalfTurn;
  for (int j = 0; j < th; ++j) {
    std::uint32_t* to = row(j);
    const std::uint32_t* from = source.Row(flipped ? b.y1 - 1 - j : b.y0 + j) + b.x0;
    switch (state) {
      case State::Upright:
      case State::UpsideDown:
        std::copy_n(from, tw, to);
        break;
      case State::HalfTurn:
      case State::Mirrored:
        std::reverse_copy(from, from + tw, to);
        break;
      case State::Black:
        std::fill_n(to, tw, black);
        break;
    }
  }
}

// Draws tile b onto the stage in `state`, straight from the picture: the
// stage is the picture's size, so the tile lands wholly on it.
void DrawTile(Show& s, const BlockRect& b, State state) {
  TBitmap& stage = s.Image.Canvas();
  const TRect tile{b.x0, b.y0, b.x1, b.y1};
  if (Intersect(tile, stage.ClipRect()) != tile || Intersect(tile, s.Source.ClipRect()) != tile) return;
  PutTile(s.Source, b, state, [&](int j) { return stage.Row(b.y0 + j) + b.x0; });
  stage.MarkDirty(tile);
}

// Scratch carries the tile last drawn, at its size, in its state.
void CarryTile(Show& s, const BlockRect& b, State state) {
  TBitmap& sc = s.Scratch.Canvas();
  sc.SetWidth(b.x1 - b.x0);
  sc.SetHeight(b.y1 - b.y0);
  PutTile(s.Source, b, state, [&](int j) { return sc.Row(j); });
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
// is redrawn on the stage, and `b` and `state` say how. Returns whether it
// did; without, `b` and `state` stay as they were.
bool Touch(Show& s, int c, int r, bool appear, BlockRect& b, State& state) {
  if (!InGrid(s, c, r)) return false;
  b = GridBlock(s, c, r);
  const int m = ++s.Marks[static_cast<std::size_t>(r) * static_cast<std::size_t>(GridColumns(s)) +
                          static_cast<std::size_t>(c)];
  state = appear ? AppearState(m) : VanishState(m, CrossSize(s, c, r));
  DrawTile(s, b, state);
  return true;
}

// One step: the chosen tile's cross, left, above, itself, below, right. Each
// goes straight onto the stage; Scratch is left carrying the last one, as if
// each had gone through it.
void Step(Show& s, bool appear) {
  const int t = TakeStep(s);
  const int c = t % GridColumns(s), r = t / GridColumns(s);
  const int cross[5][2] = {{c - 1, r}, {c, r - 1}, {c, r}, {c, r + 1}, {c + 1, r}};
  BlockRect last{};
  State lastState = State::Upright;
  bool any = false;
  for (const auto& at : cross) any = Touch(s, at[0], at[1], appear, last, lastState) || any;
  if (any) CarryTile(s, last, lastState);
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
