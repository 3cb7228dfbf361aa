// The flying zoom's slots of the show's Params, and its point in PointX
// and PointY.
#pragma once

#include <cstddef>

#include "show/show.h"

namespace tolva {

// The five control values k = 0 to 4 of each edge's track, one per 100
// ticks of the flight, in slots 0-4 (left), 6-10 (right), 12-16 (top) and
// 18-22 (bottom).
enum class ZoomEdge { Left = 0, Right = 6, Top = 12, Bottom = 18 };
inline int& ZoomTrack(Show& s, ZoomEdge edge, int k) {
  return s.Params[static_cast<std::size_t>(edge) + static_cast<std::size_t>(k)];
}
inline int ZoomTrack(const Show& s, ZoomEdge edge, int k) {
  return s.Params[static_cast<std::size_t>(edge) + static_cast<std::size_t>(k)];
}
// The window point the flight starts from (appear) or ends at (vanish),
// drawn by the set-up.
inline int& FlightPointX(Show& s) { return s.PointX; }
inline int& FlightPointY(Show& s) { return s.PointY; }
inline int FlightPointX(const Show& s) { return s.PointX; }
inline int FlightPointY(const Show& s) { return s.PointY; }

}  // namespace tolva
