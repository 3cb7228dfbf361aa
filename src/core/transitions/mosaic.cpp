// Mosaic: the picture shown as n x n cells, n doubling every 100 ticks from 2
// up to the picture's own resolution (appear), or halving from there down to
// 2 (vanish). Each cell takes the colour of one pixel drawn at random inside
// the cell's area of the picture, so every level is a fresh sample.
//
// The stage itself makes the mosaic: it is stretched over the picture's
// rectangle and its bitmap holds one pixel per cell, which the painter
// enlarges by pixel replication. Each level is built in Image2's bitmap,
// which lies over the same rectangle and is shown only while the stage takes
// the level over. Only every 100th tick changes what is seen.
//
// A level is made ahead: the 99 ticks before it, which show nothing new,
// each make a share of its cells in Scratch (the cells drawn at random in
// the order the draws would come at the level's tick), and that tick only
// copies the level into place. The generator serves nothing else
// meanwhile, so every cell takes the same value, while the level's tick
// costs a copy instead of a million draws and reads across the picture (on
// a 4K screen the difference between a late frame and none).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/pixels.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// The number of levels: the smallest L >= 0 with 2^L >= max(w, h).
int Levels(int w, int h) {
  const std::int64_t side = std::max(w, h);
  int L = 0;
  while ((std::int64_t{1} << L) < side) ++L;
  return L;
}
int Levels(const Show& s) { return Levels(s.Source.Width(), s.Source.Height()); }

// Places a stretched layer over the picture's rectangle.
void PlaceOverPicture(Show& s, TImage& layer) {
  layer.SetTop(s.PicTop());
  layer.SetHeight(s.Source.Height());
  layer.SetWidth(s.Source.Width());
  layer.SetLeft(s.PicLeft());
}

// Start of each of `cells` cells over `size` picture pixels: size x i / cells
// rounded down. A sample adds an offset below size / cells to the real
// quotient and truncates; as the offset is an integer, that is the rounded
// down quotient plus the offset.
std::vector<int> CellStarts(int size, int cells) {
  std::vector<int> starts(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i)
    starts[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(size) * i / cells);
  return starts;
}

// The column and row offsets of a cell.
struct Offsets {
  int x, y;
};

// Samples every cell of `level`: columns outside, rows inside; offsets()
// gives each cell's column and row offsets, drawn in that order. The samples
// stay inside the picture: the last cell's start plus its largest offset is
// at most size - 1.
//
// The draws go down the columns, but the pixels are written row by row, a
// band of kBand columns at a time: a column's cells lie a whole row apart,
// in the level and in the picture.
constexpr std::size_t kBand = 16;

// The bands of kBand columns of a level cw cells wide.
std::size_t Bands(std::size_t cw) { return (cw + kBand - 1) / kBand; }

// Samples the bands [first, last) only.
template <class Draw>
void SampleCells(TBitmap& level, const TBitmap& picture, const std::vector<int>& startX,
                 const std::vector<int>& startY, std::size_t first, std::size_t last, Draw offsets) {
  const std::size_t cw = startX.size(), ch = startY.size();
  std::vector<const std::uint32_t*> samples(kBand * ch);
  for (std::size_t x0 = first * kBand; x0 < cw && x0 < last * kBand; x0 += kBand) {
    const std::size_t band = std::min(kBand, cw - x0);
    for (std::size_t b = 0; b < band; ++b)
      for (std::size_t y = 0; y < ch; ++y) {
        const Offsets r = offsets();
        samples[b * ch + y] = picture.Row(startY[y] + r.y) + startX[x0 + b] + r.x;
      }
    for (std::size_t y = 0; y < ch; ++y) {
      std::uint32_t* to = level.Row(static_cast<int>(y)) + x0;
      for (std::size_t b = 0; b < band; ++b) to[b] = *samples[b * ch + y];
    }
  }
}

// A level's cells: cw x ch of them for n per side (fewer where the picture
// has fewer pixels), and the ranges of their offsets (the quotients rounded
// down).
struct Grid {
  int cw, ch, spanX, spanY;
};
Grid LevelGrid(const Show& s, std::int64_t n) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const int cw = n < w ? static_cast<int>(n) : w;
  const int ch = n < h ? static_cast<int>(n) : h;
  return Grid{cw, ch, w / cw, h / ch};
}

// Levels up to this many cells are made ahead (16 MiB of Scratch: every
// level of a picture on an 8K screen); a larger one, of a picture far beyond
// any screen, is made at its tick rather than held twice.
constexpr std::int64_t kAheadCells = std::int64_t{1} << 22;

// Whether a level is made ahead: not the picture itself (which the stage
// shows as read) and within kAheadCells.
bool Aheadable(const Show& s, const Grid& g) {
  const bool whole = g.cw == s.Source.Width() && g.ch == s.Source.Height();
  return !whole && static_cast<std::int64_t>(g.cw) * g.ch <= kAheadCells;
}

// Slots of Params: the level made ahead (its cells per side), and how many
// of its parts (bands of columns, or rows) are in Scratch.
std::int32_t& AheadLevel(Show& s) { return s.Params[0]; }
std::int32_t& AheadDone(Show& s) { return s.Params[1]; }
void ForgetAhead(Show& s) {
  AheadLevel(s) = 0;
  AheadDone(s) = 0;
}

// Whether the level's cells are each one pixel: no draw decides them.
bool EveryOffsetZero(const Grid& g) { return g.spanX == 1 && g.spanY == 1; }

// Samples the bands [first, last) of a level drawn at random into `level`
// with the fast generator, which moves on by their draws.
void SampleBands(Show& s, TBitmap& level, const Grid& g, std::size_t first, std::size_t last) {
  const std::vector<int> startX = CellStarts(s.Source.Width(), g.cw),
                         startY = CellStarts(s.Source.Height(), g.ch);
  // The generator on a copy of its state, a cell's two values at a time,
  // the remainders without division: the values of random(span).
  MinstdPairs values(s.Rng.State());
  const FastModulo modX(static_cast<std::uint32_t>(g.spanX)), modY(static_cast<std::uint32_t>(g.spanY));
  SampleCells(level, s.Source, startX, startY, first, last, [&values, &modX, &modY] {
    const MinstdPairs::Pair v = values.Next();
    return Offsets{static_cast<int>(modX(v.first)), static_cast<int>(modY(v.second))};
  });
  s.Rng.SetState(values.State());
}

// The rows [first, last) of a level whose cells take their first pixel.
void CopyRows(const Show& s, TBitmap& level, const Grid& g, int first, int last) {
  const std::vector<int> startX = CellStarts(s.Source.Width(), g.cw),
                         startY = CellStarts(s.Source.Height(), g.ch);
  for (int y = first; y < last; ++y) {
    const std::uint32_t* from = s.Source.Row(startY[static_cast<std::size_t>(y)]);
    std::uint32_t* to = level.Row(y);
    for (int x = 0; x < g.cw; ++x) to[x] = from[startX[static_cast<std::size_t>(x)]];
  }
}

// The parts a level is made in ahead: bands for one drawn at random, rows
// for one of first pixels.
std::size_t Parts(const Grid& g) {
  return EveryOffsetZero(g) ? static_cast<std::size_t>(g.ch) : Bands(static_cast<std::size_t>(g.cw));
}

// On a tick between levels: the next level, n cells per side and due in
// `left` ticks, gets its share of parts made in Scratch, unless it is the
// picture itself, drawn by a scripted or traced generator, or too large.
void MakeAhead(Show& s, std::int64_t n, int left) {
  const Grid g = LevelGrid(s, n);
  if (!Aheadable(s, g) || !s.Rng.Plain() || left <= 0) return;
  if (AheadLevel(s) != n) {
    // Written part by part before it is used; its pages come as they are.
    s.Scratch.ResizeForOverwrite(g.cw, g.ch);
    AheadLevel(s) = static_cast<std::int32_t>(n);
    AheadDone(s) = 0;
  }
  const std::size_t parts = Parts(g);
  const auto done = static_cast<std::size_t>(AheadDone(s));
  const std::size_t upto = std::min(
      parts, done + (parts - done + static_cast<std::size_t>(left) - 1) / static_cast<std::size_t>(left));
  if (EveryOffsetZero(g)) CopyRows(s, s.Scratch, g, static_cast<int>(done), static_cast<int>(upto));
  else SampleBands(s, s.Scratch, g, done, upto);
  AheadDone(s) = static_cast<std::int32_t>(upto);
}

// Builds the level with n cells per side in Image2, and hands it to the
// stage.
void BuildLevel(Show& s, std::int64_t n) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const Grid g = LevelGrid(s, n);
  const int cw = g.cw, ch = g.ch;

  TBitmap& level = s.Image2.Bitmap();
  TBitmap& stage = s.Image.Bitmap();
  // The stage lets go of the last level, so that the new one is built in
  // the overlay's room in place; the stage takes it over at the end of
  // this tick, and nothing is painted in between.
  stage.Share(s.Source);
  if (EveryOffsetZero(g)) {
    // Every offset is 0 (the finer levels): the draws only move the generator
    // on, and the level takes each cell's first pixel.
    s.Rng.Skip(2 * static_cast<std::uint64_t>(cw) * static_cast<std::uint64_t>(ch), 1);
    if (cw == w && ch == h) {
      level.Share(s.Source);  // a cell per pixel: the picture itself
    } else if (AheadLevel(s) == n) {
      CopyRows(s, s.Scratch, g, AheadDone(s), ch);
      level.Assign(s.Scratch);
    } else {
      level.SetSize(cw, ch);
      CopyRows(s, level, g, 0, ch);
    }
  } else if (AheadLevel(s) == n) {
    // Made ahead: the bands not yet done, then the whole level copied.
    SampleBands(s, s.Scratch, g, static_cast<std::size_t>(AheadDone(s)), Bands(static_cast<std::size_t>(cw)));
    level.Assign(s.Scratch);
  } else if (s.Rng.Plain()) {
    level.SetSize(cw, ch);
    SampleBands(s, level, g, 0, Bands(static_cast<std::size_t>(cw)));
  } else {
    level.SetSize(cw, ch);
    const int spanX = g.spanX, spanY = g.spanY;
    SampleCells(level, s.Source, CellStarts(w, cw), CellStarts(h, ch), 0, Bands(static_cast<std::size_t>(cw)),
                [&s, spanX, spanY] {
                  const int rx = s.random(spanX);
                  return Offsets{rx, s.random(spanY)};
                });
  }
  level.MarkDirty(level.ClipRect());

  s.Image2.SetVisible(true);
  stage.Share(level);
  s.Image2.SetVisible(false);
  ForgetAhead(s);
}

// Room in Scratch for the largest level made ahead, so that no step
// allocates: the finest level but the picture itself, within kAheadCells.
void ReserveAhead(Show& s) {
  ForgetAhead(s);
  std::int64_t cells = 0;
  Grid largest{0, 0, 1, 1};
  for (int k = 0; k <= s.Total; ++k) {
    const Grid g = LevelGrid(s, std::int64_t{1} << k);
    const std::int64_t c = static_cast<std::int64_t>(g.cw) * g.ch;
    if (Aheadable(s, g) && c > cells) {
      cells = c;
      largest = g;
    }
  }
  const OrdinaryPixelPages ordinary;  // as Show::MakeRooms makes it
  s.Scratch.Reserve(largest.cw, largest.ch, s.RoomToMake({largest.cw, largest.ch}));
}

// The end of either: Scratch gives back the room of the levels made ahead,
// unless it is kept (Show::KeptRoom).
void Finish(Show& s) {
  ForgetAhead(s);
  s.Scratch.Free(s.KeptRoom());
}

bool Finished(const Show& s) { return s.Total * 100 + 99 < s.Tick; }

void AppearSetup(Show& s) {
  s.Total = Levels(s);
  ReserveAhead(s);
  // One black pixel stretched over the picture's rectangle.
  TBitmap& stage = s.Image.Bitmap();
  stage.SetHeight(1);
  stage.SetWidth(1);
  stage.Brush.Color = clBlack;
  stage.FillRect(stage.ClipRect());
  s.Image.SetStretch(true);
  PlaceOverPicture(s, s.Image);
  s.Image2.SetStretch(true);
  PlaceOverPicture(s, s.Image2);
}

void AppearStep(Show& s) {
  if (Finished(s)) {
    s.Image.Bitmap().Share(s.Source);
    s.Image.SetStretch(false);
    Finish(s);
    s.EndAppear();
    return;
  }
  const int level = s.Tick / 100;
  if (s.Tick % 100 != 0) {
    if (level + 1 <= s.Total) MakeAhead(s, std::int64_t{1} << (level + 1), (level + 1) * 100 - s.Tick);
    return;
  }
  BuildLevel(s, std::int64_t{1} << level);
}

void VanishSetup(Show& s) {
  s.Total = Levels(s);
  ReserveAhead(s);
  s.Image.SetStretch(true);
  s.Image2.SetStretch(true);
  PlaceOverPicture(s, s.Image2);
}

void VanishStep(Show& s) {
  if (Finished(s)) {
    // An empty stage: the black window shows through.
    TBitmap& stage = s.Image.Bitmap();
    stage.SetHeight(0);
    stage.SetWidth(0);
    s.Image.SetStretch(false);
    Finish(s);
    s.EndVanish(-1);
    return;
  }
  const int level = s.Tick / 100;
  if (s.Tick % 100 != 0) {
    if (level + 1 <= s.Total) MakeAhead(s, std::int64_t{1} << (s.Total - level), (level + 1) * 100 - s.Tick);
    return;
  }
  BuildLevel(s, std::int64_t{1} << (s.Total + 1 - level));
}

// The stage shows each level as the overlay built it, and at the finest
// level the picture itself as it was read: it needs no room of its own. The
// overlay needs room for the largest level it builds, the one below the
// finest (none for a single pixel, which has only the finest).
KindRoom Room(int w, int h) {
  const int L = Levels(w, h);
  if (L == 0) return KindRoom{TPoint{}, TPoint{}, true};
  const int n = 1 << (L - 1);
  return KindRoom{TPoint{}, TPoint{std::min(n, w), std::min(n, h)}, true};
}

}  // namespace

const Transition kMosaicTransition{Room, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
