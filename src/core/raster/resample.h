// Scaling a picture down to fit a screen, with the quality of a photo viewer.
#pragma once

#include "raster/bitmap.h"

namespace tolva {

// The size of a width x height picture fitted into maxWidth x maxHeight: the
// picture's own size when it fits; otherwise the largest size inside the box
// with the picture's aspect, the side that limits it exactly as large as the
// box and the other rounded to the nearest integer (never past the box,
// never below 1). A box side of 0 or below means no limit that way.
TPoint FitInside(int width, int height, int maxWidth, int maxHeight);

// The picture resampled to width x height with a Lanczos filter of three
// lobes, widened by the scale when it shrinks, so that detail finer than
// the new pixels averages out instead of aliasing. Pixel centres map onto
// pixel centres (no shift of half a pixel); at the edges the filter's
// weights are taken over the pixels that are there. Colours are rounded
// and clamped to 0..255. An empty picture or target gives an empty bitmap.
// Throws std::bad_alloc when memory runs out.
TBitmap Resample(const TBitmap& picture, int width, int height);

}  // namespace tolva
