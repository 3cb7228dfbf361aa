#include <cstddef>
#include <iterator>

#include "transitions/transition.h"

namespace tolva {
namespace {

// One row per kind, naming its kind, in kind order: a kind without its row,
// or a row out of its place, does not compile.
struct KindRow {
  TransitionKind kind;
  const Transition* transition;
};
constexpr KindRow kRows[] = {
    {kLineWipe, &kLineWipeTransition},       {kCircleWipe, &kCircleWipeTransition},
    {kRandomTiles, &kRandomTilesTransition}, {kFlyingZoom, &kFlyingZoomTransition},
    {kBlockFade, &kBlockFadeTransition},     {kRadialSweep, &kRadialSweepTransition},
    {kTileFlip, &kTileFlipTransition},       {kRandomRays, &kRandomRaysTransition},
    {kMosaic, &kMosaicTransition},
};
static_assert(std::size(kRows) == kKinds, "every kind needs its row in kRows");
constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].kind != static_cast<TransitionKind>(i)) return false;
  return true;
}
static_assert(InKindOrder(), "the rows of kRows go in kind order, one per kind");

}  // namespace

constinit const std::array<const Transition*, kKinds> kTransitions = [] {
  std::array<const Transition*, kKinds> t{};
  for (const KindRow& row : kRows) t[static_cast<std::size_t>(row.kind)] = row.transition;
  return t;
}();

}  // namespace tolva
