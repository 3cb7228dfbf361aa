// Random rays: the border points and segments of the radial sweep, taken in
// random order. Each tick chooses one border point not yet taken and copies
// the segment from the centre to it (appear) or draws it black (vanish). The
// vanish chooses among all remaining places but the last, which always holds
// the top-left corner reached along the top edge; that ray is never drawn and
// the vanish ends one tick earlier than the appear.
#include <algorithm>

#include "transitions/border.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// Total, and Order holding every border index in ascending order.
void RaysSetup(Show& s) {
  s.Total = BorderCount(s.Source.Width(), s.Source.Height());
  s.Order.resize(static_cast<std::size_t>(s.Total));
  for (int i = 0; i < s.Total; ++i) s.Order[static_cast<std::size_t>(i)] = i;
}

// Draws a place among the first n of Order and returns its border index; the
// places behind it, up to place `last`, move down by one.
int TakeRay(Show& s, int n, int last) {
  const int c = s.random(n);
  const int p = s.Order[static_cast<std::size_t>(c)];
  std::copy(s.Order.begin() + c + 1, s.Order.begin() + last + 1, s.Order.begin() + c);
  return p;
}

void AppearSetup(Show& s) {
  RaysSetup(s);
  BorderAppearSetup(s);
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    Show::Release(s.Order);
    s.EndAppear();
    return;
  }
  const int n = s.Total - s.Tick + 1;  // indices left
  CopySegment(s, TakeRay(s, n, n - 1));
}

void VanishSetup(Show& s) {
  RaysSetup(s);
  BorderVanishSetup(s);
}

void VanishStep(Show& s) {
  if (s.Tick >= s.Total) {
    Show::Release(s.Order);
    s.EndVanish(-1);
    return;
  }
  const int n = s.Total - s.Tick;  // one less than the indices left
  BlackSegment(s, TakeRay(s, n, n));
}

}  // namespace

const Transition kRandomRaysTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
