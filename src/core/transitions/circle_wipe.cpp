// Circle wipe: the picture comes in as a disc growing from a random pixel,
// one ring three pixels deep per tick with outer radius 2 x Tick; it leaves
// as black rings closing in on another random pixel from beyond the
// picture's farthest corner. Successive rings are two pixels apart, so they
// overlap by one pixel and leave no gaps.
//
// The vanish's rings never reach the centre nor the four pixels diagonally
// two away from it: those keep the picture's colours until the next picture
// hides the stage.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "transitions/centre.h"
#include "transitions/transition.h"

namespace tolva {
namespace {

// The number of drawing ticks for the centre (CentreX, CentreY): half the
// distance to the farthest corner, rounded down, plus 3.
void ComputeTotal(Show& s) {
  const std::int64_t w = s.Source.Width(), h = s.Source.Height();
  const std::int64_t X = CentreX(s), Y = CentreY(s);
  const std::int64_t mx = X > w - X ? X : w - X;
  const std::int64_t my = Y > h - Y ? Y : h - Y;
  const long double d = std::sqrt(static_cast<long double>(mx * mx + my * my));
  s.Total = static_cast<int>(static_cast<std::int64_t>(d) / 2 + 3);
}

void DrawCentre(Show& s) {
  CentreX(s) = s.random(s.Source.Width());
  CentreY(s) = s.random(s.Source.Height());
}

// The ring of radius R about (CentreX, CentreY): for every row offset i below
// R, n(i) is the largest offset with i^2 + n^2 < R^2; the ring takes the
// three pixels from n(i) inwards (appear) or outwards (vanish) in the four
// directions:
//   (X +- i, Y +- (n(i) + dir d)) and (X +- (n(i) + dir d), Y +- i), d = 0, 1, 2,
// dir -1 for the appear, 1 for the vanish; pixels outside the picture are
// skipped. Every pixel of the ring takes the same colour whichever of these
// names it (the picture's own, or black), so the ring is drawn as the set
// of its pixels, row by row in spans, each pixel once.
void DrawRing(Show& s, std::int64_t R, bool appear) {
  if (R <= 0) return;
  const int X = CentreX(s), Y = CentreY(s);
  const int r = static_cast<int>(R);
  const int dir = appear ? -1 : 1;
  // n(i), non-increasing from R - 1; and for each value v, the first i with
  // n(i) <= v and the last with n(i) >= v, so that the i with n(i) in a
  // range of values are found at once.
  thread_local std::vector<int> n, firstAtMost, lastAtLeast;
  n.resize(static_cast<std::size_t>(r));
  firstAtMost.resize(static_cast<std::size_t>(r) + 1);
  lastAtLeast.resize(static_cast<std::size_t>(r) + 1);
  {
    const std::int64_t RR = R * R;
    std::int64_t v = R;
    for (std::int64_t i = 0; i < R; ++i) {
      while (i * i + v * v >= RR) --v;
      n[static_cast<std::size_t>(i)] = static_cast<int>(v);
    }
    int i = 0;
    for (int value = r; value >= 0; --value) {
      while (i < r && n[static_cast<std::size_t>(i)] > value) ++i;
      firstAtMost[static_cast<std::size_t>(value)] = i;
    }
    int j = r - 1;
    for (int value = 0; value <= r; ++value) {
      while (j >= 0 && n[static_cast<std::size_t>(j)] < value) --j;
      lastAtLeast[static_cast<std::size_t>(value)] = j;
    }
  }
  struct Span {
    int from, to;  // offsets from X, both included
  };
  std::array<Span, 6> spans{};
  const auto both = [&](std::size_t& count, int a, int b) {
    spans[count++] = Span{a, b};
    spans[count++] = Span{-b, -a};
  };
  TBitmap& stage = s.Image.Canvas();
  const int w = s.Source.Width(), h = s.Source.Height();
  const int top = std::max(Y - r - 2, 0), bottom = std::min(Y + r + 2, h - 1);
  for (int y = top; y <= bottom; ++y) {
    const int m = y - Y;
    std::size_t count = 0;
    // (X +- i, Y + sy (n(i) + dir d)): the i whose n(i) + dir d is sy m.
    for (const int t : {m, -m}) {
      const int lo = std::max(appear ? t : t - 2, 0), hi = std::min(appear ? t + 2 : t, r - 1);
      if (lo > hi) continue;
      const int i0 = firstAtMost[static_cast<std::size_t>(hi)],
                i1 = lastAtLeast[static_cast<std::size_t>(lo)];
      if (i0 <= i1) both(count, i0, i1);
      if (m == 0) break;  // -m is m
    }
    // (X +- (n(i) + dir d), Y +- i) with i = |m|.
    const int i = m < 0 ? -m : m;
    if (i < r) {
      const int v = n[static_cast<std::size_t>(i)];
      both(count, std::min(v, v + 2 * dir), std::max(v, v + 2 * dir));
    }
    // In order of their left ends (at most six: an insertion sort).
    for (std::size_t k = 1; k < count; ++k)
      for (std::size_t j = k; j > 0 && spans[j].from < spans[j - 1].from; --j)
        std::swap(spans[j], spans[j - 1]);
    // Joined where they touch or overlap, cut to the picture.
    for (std::size_t k = 0; k < count;) {
      int from = spans[k].from, to = spans[k].to;
      for (++k; k < count && spans[k].from <= to + 1; ++k) to = std::max(to, spans[k].to);
      const int x0 = std::max(X + from, 0), x1 = std::min(X + to, w - 1);
      if (x0 > x1) continue;
      if (appear) stage.CopySpan(y, x0, x1 + 1, s.Source);
      else stage.FillSpan(y, x0, x1 + 1, clBlack);
    }
  }
}

void AppearSetup(Show& s) {
  DrawCentre(s);
  s.PrepareStage();
  ComputeTotal(s);
}

void AppearStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndAppear();
    return;
  }
  DrawRing(s, 2 * static_cast<std::int64_t>(s.Tick), true);
}

void VanishSetup(Show& s) {
  DrawCentre(s);
  ComputeTotal(s);
}

void VanishStep(Show& s) {
  if (s.Tick > s.Total) {
    s.EndVanish(0);
    return;
  }
  DrawRing(s, 2 * (static_cast<std::int64_t>(s.Total) - s.Tick), false);
}

}  // namespace

const Transition kCircleWipeTransition{StageRoom, AppearSetup, AppearStep, VanishSetup, VanishStep};

}  // namespace tolva
