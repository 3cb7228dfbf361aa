// Scaling a picture for a small view of it (the settings dialog's preview).
#pragma once

#include <QImage>

#include "raster/bitmap.h"

namespace tolva {

// The picture stretched into width x height: each target pixel is the mean
// of the picture's pixels that fall into it (or the one it falls into, when
// the picture is smaller). A null image for an empty picture or target.
QImage StretchPicture(const TBitmap& picture, int width, int height);

}  // namespace tolva
