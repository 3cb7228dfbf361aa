// The look of the show's overlays (the caption, the clock): light text on a
// soft dark shadow, legible over any photo, in the desktop's sans-serif font
// with IPA P Gothic for Japanese. The show decides when and where an
// overlay stands (core/overlay/overlay.h); this is the one place that
// decides how it looks.
#pragma once

#include <string>

#include "raster/bitmap.h"

namespace tolva {

// `text` drawn about `lineHeight` pixels high into a bitmap of premultiplied
// 0xAARRGGBB words just large enough for it and its shadow, at most
// `maxWidth` wide (a longer text is cut short with an ellipsis). The show's
// OverlayDrawer.
TBitmap DrawOverlayText(const std::string& text, int lineHeight, int maxWidth);

}  // namespace tolva
