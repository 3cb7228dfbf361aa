// The input that ends a show, the same on every screen it runs on (the saver
// window on X11 or under Qt's Wayland, the layer shell's surfaces): a key
// pressed, a pointer button pressed, the pointer moving more than
// kPointerSlack from where the show first saw it (MovedPastSlack), or the
// keyboard's focus going elsewhere once the show had it (FocusRule). A
// preview and a daemon's saver end by their host instead.
#pragma once

#include <QtGlobal>

namespace tolva {

// How far the pointer may move from where the show first saw it.
inline constexpr int kPointerSlack = 5;
// Whether a pointer now at (x, y) has moved too far from (x0, y0) for the
// show to go on: more than kPointerSlack in either direction.
bool MovedPastSlack(double x0, double y0, double x, double y);

// How long after the show's surfaces or windows are mapped a Wayland
// compositor may still hand the keyboard's focus around without ending the
// show.
inline constexpr qint64 kFocusGraceMs = 1000;

// When the loss of keyboard focus (another program becoming active) ends the
// show: once the show had focus, losing it ends the show, except within
// `graceMs` of its surfaces being mapped (kFocusGraceMs on Wayland, none on
// X11), when a compositor may hand focus to them and take it back (XWayland
// does with a full-screen window): a loss then only forgets the focus, and
// the next gain arms the rule again.
class FocusRule {
 public:
  explicit FocusRule(qint64 graceMs) : graceMs_(graceMs) {}
  // A surface of the show was mapped at `nowMs`.
  void Mapped(qint64 nowMs) { mappedAt_ = nowMs; }
  void Gained() { had_ = true; }
  // Focus went elsewhere at `nowMs`: whether that ends the show.
  bool Lost(qint64 nowMs);

 private:
  qint64 graceMs_;
  qint64 mappedAt_ = 0;
  bool had_ = false;
};

}  // namespace tolva
