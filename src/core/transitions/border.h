// The border points and the segments from a centre to them, shared by radial
// sweep and random rays.
//
// Border index p, 0 to 2w + 2h + 3, runs counter-clockwise on screen: down the
// left edge (0, p) for p = 0 to h, right along the bottom (p - h - 1, h - 1),
// up the right edge (w - 1, w + 2h + 2 - p) and left along the top
// (2w + 2h + 3 - p, 0). Each run has one position more than the picture's side,
// and that position lies just outside the picture: (0, h), (w, h - 1),
// (w - 1, h) and (w, 0).
#pragma once

#include "show/show.h"
#include "transitions/centre.h"

namespace tolva {

// The border index the hand starts from, and its sense (0: on to rising
// indices, 1: back to falling ones), both drawn by either kind's set-up.
inline int& SweepStart(Show& s) { return s.Params[28]; }
inline int& SweepSense(Show& s) { return s.Params[29]; }
inline int SweepStart(const Show& s) { return s.Params[28]; }
inline int SweepSense(const Show& s) { return s.Params[29]; }

// The number of border points of a w x h picture, 2w + 2h + 4.
int BorderCount(int w, int h);
// The border point of index p (0 to BorderCount - 1).
TPoint BorderPoint(int w, int h, int p);

// The set-up both kinds share after Total (and random rays' Order): the start
// index (SweepStart), the centre (CentreX, CentreY), then for the appear the
// stage preparation or for the vanish the stage's pen black, then the sense
// (SweepSense).
void BorderAppearSetup(Show& s);
void BorderVanishSetup(Show& s);

// Appear: copies Source's pixels along the segment from the centre to the
// border point p onto the stage, stepping one pixel at a time along the axis
// of p's edge.
void CopySegment(Show& s, int p);
// Vanish: a black line from the centre to the border point p, its end point
// included.
void BlackSegment(Show& s, int p);

}  // namespace tolva
