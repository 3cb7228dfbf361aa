// A transition kind is a table of four operations on the show's state: appear
// set-up, appear step, vanish set-up, vanish step. The framework calls them
// through kTransitions, indexed by Kind. Each step either draws and returns,
// or finds its transition finished and ends it through Show::EndAppear or
// Show::EndVanish.
#pragma once

#include <array>

#include "show/show.h"

namespace tolva {

struct Transition {
  void (*AppearSetup)(Show&);
  void (*AppearStep)(Show&);
  void (*VanishSetup)(Show&);
  void (*VanishStep)(Show&);
};

extern const Transition kLineWipe;      // 0
extern const Transition kCircleWipe;    // 1
extern const Transition kRandomTiles;   // 2
extern const Transition kFlyingZoom;    // 3
extern const Transition kBlockFade;     // 4
extern const Transition kRadialSweep;   // 5
extern const Transition kTileFlip;      // 6
extern const Transition kRandomRays;    // 7
extern const Transition kMosaic;        // 8

// The nine kinds in kind order.
extern const std::array<const Transition*, kKinds> kTransitions;

// The overlay's room for a mosaic of a w x h picture: the size of its level
// below the finest (0 x 0 for a single pixel, which has none).
TPoint MosaicRoom(int w, int h);

// The line wipe's operations, for kinds that stand in with it.
void LineWipeAppearSetup(Show& s);
void LineWipeAppearStep(Show& s);
void LineWipeVanishSetup(Show& s);
void LineWipeVanishStep(Show& s);

}  // namespace tolva
