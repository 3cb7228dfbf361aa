// Radial sweep: a hand turns about a random centre inside the picture. Each
// tick it moves on to the next border point, clockwise or counter-clockwise
// from a random start, and the segment from the centre to that point is
// copied in from the picture (appear) or drawn black (vanish). After one tick
// per border point the hand has passed them all.
#include "transitions/border.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// The border index of this tick: the one next to the start on the first tick,
// the start itself on tick Total.
int SweepIndex(const Show& s) {
  const int start = SweepStart(s);
  return SweepSense(s) == 0 ? (s.Tick + start) % s.Total : (s.Total - s.Tick + start) % s.Total;
}

void AppearSetup(Show& s) {
  s.Total = BorderCount(s.Source.Width(), s.Source.Height());
  BorderAppearSetup(s);
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndAppear();
    return;
  }
  CopySegment(s, SweepIndex(s));
}

void VanishSetup(Show& s) {
  s.Total = BorderCount(s.Source.Width(), s.Source.Height());
  BorderVanishSetup(s);
}

void VanishStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndVanish(-1);
    return;
  }
  BlackSegment(s, SweepIndex(s));
}

}  // namespace

const Transition kRadialSweepTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
