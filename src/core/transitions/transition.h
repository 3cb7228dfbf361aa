// The nine transition kinds' tables (show/kind.h), one per file of this
// folder, gathered in kind order into kTransitions (transitions.cpp).
#pragma once

#include "show/kind.h"

namespace tolva {

extern const Transition kLineWipeTransition;
extern const Transition kCircleWipeTransition;
extern const Transition kRandomTilesTransition;
extern const Transition kFlyingZoomTransition;
extern const Transition kBlockFadeTransition;
extern const Transition kRadialSweepTransition;
extern const Transition kTileFlipTransition;
extern const Transition kRandomRaysTransition;
extern const Transition kMosaicTransition;

}  // namespace tolva
