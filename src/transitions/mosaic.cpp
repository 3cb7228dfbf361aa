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
#include <vector>

#include "transitions/transition.h"

namespace tolva {
namespace {

// The number of levels: the smallest L >= 0 with 2^L >= max(w, h).
int Levels(const Show& s) {
  const std::int64_t side = std::max(s.Source.Width(), s.Source.Height());
  int L = 0;
  while ((std::int64_t{1} << L) < side) ++L;
  return L;
}

// Places a stretched layer over the picture's rectangle.
void PlaceOverPicture(Show& s, TImage& layer) {
  layer.SetTop(s.PicTop());
  layer.SetHeight(s.Source.Height());
  layer.SetWidth(s.Source.Width());
  layer.SetLeft(s.PicLeft());
}

// Start of each of `cells` cells over `size` picture pixels: size x i / cells,
// the product first and the quotient in long double, as every sample adds its
// random offset to it before truncating.
std::vector<long double> CellStarts(int size, int cells) {
  std::vector<long double> starts(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i)
    starts[static_cast<std::size_t>(i)] =
        static_cast<long double>(static_cast<std::int64_t>(size) * i) / cells;
  return starts;
}

// Builds the level with n cells per side (fewer where the picture has fewer
// pixels) in Image2, and hands it to the stage.
void BuildLevel(Show& s, std::int64_t n) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const int cw = n < w ? static_cast<int>(n) : w;
  const int ch = n < h ? static_cast<int>(n) : h;

  TBitmap& level = s.Image2.Bitmap();
  level.SetHeight(ch);
  level.SetWidth(cw);

  // The offsets' ranges: the real quotients truncated toward zero.
  const int spanX = static_cast<int>(static_cast<long double>(w) / cw);
  const int spanY = static_cast<int>(static_cast<long double>(h) / ch);
  const std::vector<long double> startX = CellStarts(w, cw), startY = CellStarts(h, ch);
  // Columns outside, rows inside, rx before ry: the order of the draws.
  for (int x = 0; x < cw; ++x) {
    const long double cellX = startX[static_cast<std::size_t>(x)];
    for (int y = 0; y < ch; ++y) {
      const int rx = s.random(spanX);
      const int sx = static_cast<int>(cellX + rx);
      const int ry = s.random(spanY);
      const int sy = static_cast<int>(startY[static_cast<std::size_t>(y)] + ry);
      level.CopyPixel(x, y, s.Source, sx, sy);
    }
  }

  s.Image2.SetVisible(true);
  TBitmap& stage = s.Image.Bitmap();
  stage.SetHeight(ch);
  stage.SetWidth(cw);
  stage.Draw(0, 0, level);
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
    TBitmap& stage = s.Image.Bitmap();
    stage.SetHeight(s.Source.Height());
    stage.SetWidth(s.Source.Width());
    stage.Draw(0, 0, s.Source);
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

}  // namespace

const Transition kMosaic{AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
