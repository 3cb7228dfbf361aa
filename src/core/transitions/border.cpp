#include "transitions/border.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolva {
namespace {

enum class Edge { Left, Bottom, Right, Top };

Edge EdgeOf(int w, int h, int p) {
  if (p <= h) return Edge::Left;
  if (p <= w + h + 1) return Edge::Bottom;
  if (p <= w + 2 * h + 2) return Edge::Right;
  return Edge::Top;
}

// A segment's pixels, in the order they are copied.
using Points = std::vector<TPoint>;
void Copy(Points& out, int x, int y) { out.push_back(TPoint{x, y}); }

// The centre on the line of the edge swept: the segment lies along that line,
// and its pixels from the centre to the border point are copied.
void CopyColumn(Points& out, int x, int y0, int y1) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Copy(out, x, y);
}
void CopyRow(Points& out, int y, int x0, int x1) {
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Copy(out, x, y);
}

// floor((n - i) * a / n) + floor(i * b / n) for i = 0, 1, ..., n in turn
// (n > 0; a, b >= 0): each quotient is carried with its remainder, so a step
// costs a few additions where the division of each would cost far more; the
// values are exactly those of the divisions.
class TwoQuotients {
 public:
  TwoQuotients(int n, int a, int b) : n_(n), qa_(a), da_(a / n), ma_(a % n), db_(b / n), mb_(b % n) {}
  int Value() const { return qa_ + qb_; }
  void Next() {
    qa_ -= da_;
    ra_ -= ma_;
    if (ra_ < 0) {
      ra_ += n_;
      --qa_;
    }
    qb_ += db_;
    rb_ += mb_;
    if (rb_ >= n_) {
      rb_ -= n_;
      ++qb_;
    }
  }

 private:
  int n_;
  int qa_, ra_ = 0;      // (n - i) * a = qa_ * n + ra_
  int qb_ = 0, rb_ = 0;  // i * b = qb_ * n + rb_
  int da_, ma_, db_, mb_;
};

void PrepareSweep(Show& s) {
  SweepStart(s) = s.random(s.Total);
  CentreX(s) = s.random(s.Source.Width());
  CentreY(s) = s.random(s.Source.Height());
}

}  // namespace

int BorderCount(int w, int h) { return 2 * w + 2 * h + 4; }

TPoint BorderPoint(int w, int h, int p) {
  switch (EdgeOf(w, h, p)) {
    case Edge::Left:
      return {0, p};
    case Edge::Bottom:
      return {p - h - 1, h - 1};
    case Edge::Right:
      return {w - 1, w + 2 * h + 2 - p};
    case Edge::Top:
      break;
  }
  return {2 * w + 2 * h + 3 - p, 0};
}

void BorderAppearSetup(Show& s) {
  PrepareSweep(s);
  s.PrepareStage();
  SweepSense(s) = s.random(2);
}

void BorderVanishSetup(Show& s) {
  PrepareSweep(s);
  s.Image.Canvas().Pen.Color = clBlack;
  SweepSense(s) = s.random(2);
}

namespace {

// The pixels of the segment from the centre to border point p, in the order
// they are copied.
void SegmentPoints(const Show& s, int p, Points& out) {
  const int w = s.Source.Width(), h = s.Source.Height();
  const int cx = CentreX(s), cy = CentreY(s);
  const TPoint b = BorderPoint(w, h, p);
  // Left and top: two quotients of non-negative integers, each rounded down,
  // then added (TwoQuotients).
  // Bottom and right: double precision, operation by operation as written,
  // the sum truncated.
  switch (EdgeOf(w, h, p)) {
    case Edge::Left:
      if (cx == 0) {
        CopyColumn(out, 0, cy, b.Y);
        return;
      }
      {
        TwoQuotients y(cx, b.Y, cy);
        for (int x = 0; x <= cx; ++x, y.Next()) Copy(out, x, y.Value());
      }
      return;
    case Edge::Top:
      if (cy == 0) {
        CopyRow(out, 0, cx, b.X);
        return;
      }
      {
        TwoQuotients x(cy, b.X, cx);
        for (int y = 0; y <= cy; ++y, x.Next()) Copy(out, x.Value(), y);
      }
      return;
    case Edge::Bottom: {
      const int d = b.Y - cy;  // b.Y is h - 1
      if (d == 0) {
        CopyRow(out, h - 1, cx, b.X);
        return;
      }
      for (int y = cy; y <= h - 1; ++y) {
        const double q = static_cast<double>(y - cy) / static_cast<double>(d);
        const double first = q * static_cast<double>(b.X);
        const double second = static_cast<double>(b.Y - y) * static_cast<double>(cx) / static_cast<double>(d);
        Copy(out, static_cast<int>(first + second), y);
      }
      return;
    }
    case Edge::Right: {
      const int d = b.X - cx;  // b.X is w - 1
      if (d == 0) {
        CopyColumn(out, w - 1, cy, b.Y);
        return;
      }
      for (int x = cx; x <= w - 1; ++x) {
        const double q = static_cast<double>(x - cx) / static_cast<double>(d);
        const double first = q * static_cast<double>(b.Y);
        const double second = static_cast<double>(b.X - x) * static_cast<double>(cy) / static_cast<double>(d);
        Copy(out, x, static_cast<int>(first + second));
      }
      return;
    }
  }
}

}  // namespace

void CopySegment(Show& s, int p) {
  // Kept from segment to segment: a segment is up to a picture's width or
  // height of pixels, drawn thousands of times per transition.
  thread_local Points points;
  points.clear();
  SegmentPoints(s, p, points);
  s.Image.Canvas().CopyPixels(points, s.Source);
}

void BlackSegment(Show& s, int p) {
  const TPoint b = BorderPoint(s.Source.Width(), s.Source.Height(), p);
  TBitmap& stage = s.Image.Canvas();
  stage.MoveTo(CentreX(s), CentreY(s));
  stage.LineTo(b.X, b.Y);
  stage.SetPixels(b.X, b.Y, clBlack);
}

}  // namespace tolva
