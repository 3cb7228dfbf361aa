// The blurred fill (the option fill=1): a picture smaller than the screen
// sits whole in the middle of a screen-sized picture whose rest shows the
// same picture enlarged to cover the screen, strongly blurred and dimmed, in
// place of black bars.
//
// Contract:
// - A picture is filled when it fits the screen on both sides and is
//   smaller on at least one (NeedsFill). A picture as large as the screen
//   needs no fill; one larger than the screen on a side (shown cut, as
//   without fit=1) is shown as it is.
// - The result is screenWidth x screenHeight. The picture's pixels are
//   copied unchanged to (FillOrigin), its left and top rounded down from the
//   centre.
// - Around it: the picture scaled to cover the screen (the larger of the two
//   scales, centred, its overhang cut off), shrunk to a sixteenth of the
//   screen's sides, box-blurred three times with a radius of a twelfth of the
//   small copy's shorter side, dimmed to kFillDim, then enlarged bilinearly
//   to the screen. The blur is measured in screen sizes, so the fill looks
//   alike on every screen, and costs the same whatever the picture's size:
//   its work is the screen's pixels once, plus a small copy's.
#pragma once

#include "raster/bitmap.h"

namespace tolva {

// The brightness the fill keeps, in 256ths.
inline constexpr int kFillDim = 115;
// How much smaller than the screen the blurred copy is, each side.
inline constexpr int kFillShrink = 16;

// Whether a width x height picture gets a fill on that screen.
bool NeedsFill(int width, int height, int screenWidth, int screenHeight);

// Where the picture's top-left corner lies in its fill.
TPoint FillOrigin(int width, int height, int screenWidth, int screenHeight);

// The screen-sized composition, for a picture that NeedsFill. Throws
// std::bad_alloc when memory runs out (nothing is changed then).
TBitmap FillAround(const TBitmap& picture, int screenWidth, int screenHeight);

}  // namespace tolva
