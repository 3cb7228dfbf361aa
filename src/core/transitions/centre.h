// The centre of circle wipe, radial sweep and random rays: a pixel of the
// picture, drawn by the set-up, that the rings grow from or close in on, or
// the rays go out from; kept in the show's PointX and PointY.
#pragma once

#include "show/show.h"

namespace tolva {

inline int& CentreX(Show& s) { return s.PointX; }
inline int& CentreY(Show& s) { return s.PointY; }
inline int CentreX(const Show& s) { return s.PointX; }
inline int CentreY(const Show& s) { return s.PointY; }

}  // namespace tolva
