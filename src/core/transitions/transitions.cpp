#include "transitions/transition.h"

namespace tolva {

const std::array<const Transition*, kKinds> kTransitions{
    &kLineWipe,   &kCircleWipe, &kRandomTiles, &kFlyingZoom, &kBlockFade,
    &kRadialSweep, &kTileFlip,  &kRandomRays,  &kMosaic};

}  // namespace tolva
