// A transition kind is a table of its room and four operations on the show's
// state: appear set-up, appear step, vanish set-up, vanish step. The show
// calls them through kTransitions, indexed by Kind: it makes the room the
// kind asks for, then runs the kind's set-up; each step either draws and
// returns, or finds its transition finished and ends it through
// Show::EndAppear or Show::EndVanish.
#pragma once

#include <array>

#include "raster/pixels.h"
#include "show/show.h"

namespace tolva {

// The transition kinds by the number Show::Kind holds: the value
// random(kKinds) draws for each, so their order is part of the show's
// behaviour. A new kind goes last, before kKindCount, with its row in
// kTransitions (transitions/transitions.cpp), which does not compile without
// it.
enum TransitionKind : int {
  kLineWipe = 0,
  kCircleWipe = 1,
  kRandomTiles = 2,
  kFlyingZoom = 3,
  kBlockFade = 4,
  kRadialSweep = 5,
  kTileFlip = 6,
  kRandomRays = 7,
  kMosaic = 8,
  kKindCount  // the number of kinds; no kind
};
inline constexpr int kKinds = kKindCount;

// The room a kind needs for a w x h picture, made by the show before the
// kind's set-up so that no tick of the transition allocates pixels.
struct KindRoom {
  // The stage's room, when it holds pixels of its own.
  TPoint Stage;
  // The overlay's room; 0 x 0 for none, and then the room it kept goes.
  TPoint Overlay;
  // Whether the stage shows the picture as it was read (shares its pixels,
  // as the mosaic's finest level does) rather than a copy of its own: it
  // then needs no room, and at the appear's set-up lets go of all it held.
  bool StageSharesPicture = false;
};

struct Transition {
  KindRoom (*Room)(int w, int h);
  void (*AppearSetup)(Show&);
  void (*AppearStep)(Show&);
  void (*VanishSetup)(Show&);
  void (*VanishStep)(Show&);
};

// The room of a kind that draws on a stage of its own at the picture's size
// and leaves the overlay alone.
inline KindRoom StageRoom(int w, int h) { return KindRoom{TPoint{w, h}, TPoint{}, false}; }

// The kinds in kind order (TransitionKind), defined with the kinds.
extern const std::array<const Transition*, kKinds> kTransitions;

}  // namespace tolva
