// The show's overlays: lines of text over the pictures (the caption, the
// clock). Each is a small layer of the show (Show::Caption, Show::Clock),
// composed over the pictures with its own transparency. The show decides
// when one shows and where it stands; how its text looks is the windows'
// part (ui/overlaylook.cpp draws it with Qt into a bitmap through
// Show::DrawOverlay), so the core needs no font. A new overlay is one more
// ShowOverlay in the show, placed and timed in show.cpp beside these two.
#pragma once

#include <functional>
#include <string>

#include "raster/bitmap.h"
#include "raster/layer.h"

namespace tolva {

// Draws an overlay's text: a bitmap of premultiplied 0xAARRGGBB words (see
// TImage::SetBlend), the text about `lineHeight` pixels high, at most
// `maxWidth` wide (a longer text is cut short with an ellipsis).
using OverlayDrawer = std::function<TBitmap(const std::string& text, int lineHeight, int maxWidth)>;

// The corners an overlay stands in.
enum OverlayCorner : int { kBottomLeft = 0, kBottomRight = 1, kTopLeft = 2, kTopRight = 3 };
inline bool IsTop(int corner) { return corner >= kTopLeft; }

struct ShowOverlay {
  TImage Layer;      // its bitmap, where it stands, whether it shows
  std::string Text;  // what it says; empty: nothing
  int Corner = -1;   // where it stood last, -1 before it first stood
};

// The text's height on a screen H pixels high: about 1/40 of it, at least
// 10 pixels.
int OverlayLineHeight(int H);
// The margin between an overlay and the screen's edges before it moves
// inward: one line height.
inline int OverlayMargin(int lineHeight) { return lineHeight; }

// The size a text would take where no text can be drawn (tolva-render): a
// line and a half high, 0.6 of the line height per character, at most
// maxWidth wide.
TPoint OverlayStandInSize(const std::string& text, int lineHeight, int maxWidth);

// Where the top-left corner of a w x h overlay stands on a W x H screen in
// `corner`: the margin away from the corner's two edges, moved inward by a
// random amount of up to a tenth of the screen's width and height
// (`random(n)` gives 0 to n - 1), and never outside the screen (an overlay
// larger than the screen stands at its top left).
TPoint PlaceInCorner(int W, int H, int w, int h, int corner, int margin,
                     const std::function<int(int)>& random);

}  // namespace tolva
