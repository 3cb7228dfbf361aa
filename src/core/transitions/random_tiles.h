// Random tiles' slot of the show's Params.
#pragma once

#include "show/show.h"

namespace tolva {

// The side of a cell.
inline int& CellSize(Show& s) { return s.Params[30]; }
inline int CellSize(const Show& s) { return s.Params[30]; }

}  // namespace tolva
