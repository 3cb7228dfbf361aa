// Mosaic: the picture shown as n x n cells, n doubling every 100 ticks from 2
// up to the picture's own resolution (appear), or halving from there down to
// 2 (vanish). Each cell takes the colour of one pixel drawn at random inside
// the cell's area of the picture, so every level is a fresh sample.
//
// The stage itself makes the mosaic: it is stretched over the picture's
// rectangle and its bitmap holds one pixel per cell, which the painter
// enlarges by pixel replication. Each level is built in Image2's bitmap,
// which lies over the same rectangle and is shown only while the stage takes
// the level over. Only every 100th tick does any work.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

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
template <class Draw>
void SampleCells(TBitmap& level, const TBitmap& picture, const std::vector<int>& startX,
                 const std::vector<int>& startY, Draw offsets) {
  constexpr std::size_t kBand = 16;
  const std::size_t cw = startX.size(), ch = startY.size();
  std::vector<const std::uint32_t*> samples(kBand * ch);
  for (std::size_t x0 = 0; x0 < cw; x0 += kBand) {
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

// Builds the level with n cells per side (fewer where the picture has fewer
// pixels) in Image2, and hands it to the stage.
void BuildLevel(Show& s, std::int64_t n) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const int cw = n < w ? static_cast<int>(n) : w;
  const int ch = n < h ? static_cast<int>(n) : h;

  TBitmap& level = s.Image2.Bitmap();
  TBitmap& stage = s.Image.Bitmap();
  // The stage lets go of the last level, so that the new one is built in
  // the overlay's room in place; the stage takes it over at the end of
  // this tick, and nothing is painted in between.
  stage.Share(s.Source);
  // The offsets' ranges: the quotients rounded down.
  const int spanX = w / cw, spanY = h / ch;
  const std::vector<int> startX = CellStarts(w, cw), startY = CellStarts(h, ch);
  if (spanX == 1 && spanY == 1) {
    // Every offset is 0 (the finer levels): the draws only move the generator
    // on, and the level takes each cell's first pixel.
    s.Rng.Skip(2 * static_cast<std::uint64_t>(cw) * static_cast<std::uint64_t>(ch), 1);
    if (cw == w && ch == h) {
      level.Share(s.Source);  // a cell per pixel: the picture itself
    } else {
      level.SetSize(cw, ch);
      for (int y = 0; y < ch; ++y) {
        const std::uint32_t* from = std::as_const(s.Source).Row(startY[static_cast<std::size_t>(y)]);
        std::uint32_t* to = level.Row(y);
        for (int x = 0; x < cw; ++x) to[x] = from[startX[static_cast<std::size_t>(x)]];
      }
    }
  } else if (s.Rng.Plain()) {
    level.SetSize(cw, ch);
    // The generator on a copy of its state, a cell's two values at a time,
    // the remainders without division: the values of random(span).
    MinstdPairs values(s.Rng.State());
    const FastModulo modX(static_cast<std::uint32_t>(spanX)), modY(static_cast<std::uint32_t>(spanY));
    SampleCells(level, s.Source, startX, startY, [&values, &modX, &modY] {
      const MinstdPairs::Pair v = values.Next();
      return Offsets{static_cast<int>(modX(v.first)), static_cast<int>(modY(v.second))};
    });
    s.Rng.SetState(values.State());
  } else {
    level.SetSize(cw, ch);
    SampleCells(level, s.Source, startX, startY, [&s, spanX, spanY] {
      const int rx = s.random(spanX);
      return Offsets{rx, s.random(spanY)};
    });
  }
  level.MarkDirty(level.ClipRect());

  s.Image2.SetVisible(true);
  stage.Share(level);
  s.Image2.SetVisible(false);
}

bool Finished(const Show& s) { return s.Total * 100 + 99 < s.Tick; }

void AppearSetup(Show& s) {
  s.Total = Levels(s);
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
    s.EndAppear();
    return;
  }
  if (s.Tick % 100 != 0) return;
  BuildLevel(s, std::int64_t{1} << (s.Tick / 100));
}

void VanishSetup(Show& s) {
  s.Total = Levels(s);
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
    s.EndVanish(-1);
    return;
  }
  if (s.Tick % 100 != 0) return;
  BuildLevel(s, std::int64_t{1} << (s.Total + 1 - s.Tick / 100));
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
