#include "transitions/transition.h"

namespace tolva {

constinit const std::array<const Transition*, kKinds> kTransitions = [] {
  std::array<const Transition*, kKinds> t{};
  t[kLineWipe] = &kLineWipeTransition;
  t[kCircleWipe] = &kCircleWipeTransition;
  t[kRandomTiles] = &kRandomTilesTransition;
  t[kFlyingZoom] = &kFlyingZoomTransition;
  t[kBlockFade] = &kBlockFadeTransition;
  t[kRadialSweep] = &kRadialSweepTransition;
  t[kTileFlip] = &kTileFlipTransition;
  t[kRandomRays] = &kRandomRaysTransition;
  t[kMosaic] = &kMosaicTransition;
  return t;
}();

}  // namespace tolva
