#include "raster/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tolva {

TBitmap::TBitmap(int width, int height) { Resize(width, height); }

TBitmap::TBitmap(const TBitmap& g)
    : Brush(g.Brush),
      Pen(g.Pen),
      w_(g.w_),
      h_(g.h_),
      penPos_(g.penPos_),
      dirty_(g.dirty_),
      resized_(g.resized_) {
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  if (n > 0) room_ = std::make_shared<Block>(g.px_, g.px_ + n);
  Point();
}

TBitmap& TBitmap::operator=(const TBitmap& g) {
  if (&g != this) *this = TBitmap(g);
  return *this;
}

TBitmap::TBitmap(TBitmap&& g) noexcept
    : Brush(g.Brush),
      Pen(g.Pen),
      w_(std::exchange(g.w_, 0)),
      h_(std::exchange(g.h_, 0)),
      room_(std::move(g.room_)),
      view_(std::move(g.view_)),
      px_(std::exchange(g.px_, nullptr)),
      wr_(std::exchange(g.wr_, nullptr)),
      penPos_(g.penPos_),
      dirty_(g.dirty_),
      resized_(g.resized_) {
  g.dirty_.Fit(0, 0);
  g.changed_.All();
}

TBitmap& TBitmap::operator=(TBitmap&& g) noexcept {
  if (&g == this) return *this;
  Brush = g.Brush;
  Pen = g.Pen;
  penPos_ = g.penPos_;
  w_ = std::exchange(g.w_, 0);
  h_ = std::exchange(g.h_, 0);
  room_ = std::move(g.room_);
  view_ = std::move(g.view_);
  px_ = std::exchange(g.px_, nullptr);
  wr_ = std::exchange(g.wr_, nullptr);
  dirty_ = g.dirty_;
  resized_ = g.resized_;
  changed_.All();
  g.dirty_.Fit(0, 0);
  g.changed_.All();
  return *this;
}

TBitmap TBitmap::ForOverwrite(int width, int height) {
  TBitmap b;
  const int w = std::max(width, 0), h = std::max(height, 0);
  b.RoomFor(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
      .resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  b.w_ = w;
  b.h_ = h;
  b.Point();
  b.AllDirty();
  b.resized_ = true;
  return b;
}

void TBitmap::Point() noexcept {
  if (view_) {
    px_ = view_->data();
    wr_ = nullptr;
    return;
  }
  px_ = room_ ? room_->data() : nullptr;
  wr_ = room_ && room_.use_count() == 1 ? room_->data() : nullptr;
}

bool TBitmap::RoomHolds(std::size_t n) const {
  return room_ && room_.use_count() == 1 && n <= room_->capacity();
}

TBitmap::Block& TBitmap::RoomFor(std::size_t n) {
  if (RoomHolds(n)) return *room_;
  // Made before anything changes: running out of memory leaves the bitmap
  // as it was. The old room goes (to the bitmaps that show it, if any).
  auto fresh = std::make_shared<Block>();
  fresh->reserve(n);
  room_ = std::move(fresh);
  Point();
  return *room_;
}

void TBitmap::Unshare() {
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  if (view_ == nullptr && (room_ == nullptr || room_.use_count() == 1)) {
    // Unshared already (or nothing to write): the bitmaps that showed the
    // room have let it go.
    Point();
    return;
  }
  // The pixels are another's, or another shows them: this bitmap's own copy,
  // taken while `keep` holds them.
  const std::uint32_t* from = px_;
  const std::shared_ptr<const Block> keep = Shown();
  RoomFor(n).assign(from, from + n);
  view_.reset();
  Point();
}

void TBitmap::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == w_ && h == h_) return;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Refilled in place within the room (which cannot fail), or in a new room
  // made first.
  RoomFor(n).assign(n, ToStored(clBlack));
  TakeSize(w, h);
}

void TBitmap::TakeSize(int w, int h) {
  view_.reset();
  Point();
  w_ = w;
  h_ = h;
  AllDirty();
  changed_.All();
  resized_ = true;
}

void TBitmap::ResizeForOverwrite(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  RoomFor(n).resize(n);
  TakeSize(w, h);
}

void TBitmap::Reserve(int w, int h, std::size_t capacity) {
  const std::size_t n = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  if (RoomHolds(n)) return;
  // The room asked for, its first n words written once now, the pixels kept
  // when they are the room's; made before the old room goes, so that
  // running out of memory changes nothing.
  auto room = std::make_shared<Block>();
  room->reserve(std::max(n, capacity));
  room->assign(n, ToStored(clBlack));
  if (view_ == nullptr) {
    const std::size_t size = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
    std::copy(px_, px_ + size, room->begin());
    room->resize(size);
  } else {
    room->clear();
  }
  room_ = std::move(room);
  Point();
}

void TBitmap::TakeRoom(TBitmap&& donor) {
  if (w_ != 0 || h_ != 0 || view_ || !donor.room_ || donor.room_.use_count() != 1 || donor.view_) return;
  if (RoomHolds(donor.room_->capacity())) return;
  room_ = std::move(donor.room_);
  room_->clear();
  Point();
  donor.Free();
}

bool TBitmap::RoomKept(std::size_t keep) const {
  return room_ && room_.use_count() == 1 && room_->capacity() <= keep;
}

void TBitmap::Free(std::size_t keep) {
  if (RoomKept(keep)) room_->clear();
  else room_.reset();
  view_.reset();
  Point();
  w_ = h_ = 0;
  dirty_.Fit(0, 0);
  changed_.All();
  resized_ = true;
}

void TBitmap::Trim(std::size_t keep) {
  if (RoomKept(keep)) {
    Point();
  } else if (view_) {
    room_.reset();  // it holds nothing that is shown
  } else if (room_ && room_.use_count() == 1) {
    room_->shrink_to_fit();
  }
  Point();
}

void TBitmap::Assign(const TBitmap& g) {
  if (&g == this) return;
  // The pixels first: running out of memory leaves the bitmap as it was.
  const std::size_t n = static_cast<std::size_t>(g.w_) * static_cast<std::size_t>(g.h_);
  const std::shared_ptr<const Block> keep = g.Shown();  // g's pixels, if in this room
  RoomFor(n).assign(g.px_, g.px_ + n);
  view_.reset();
  Point();
  TakeSizeOf(g);
}

void TBitmap::Share(const TBitmap& g) {
  if (&g == this) return;
  std::shared_ptr<const Block> block = g.Shown();
  if (block == nullptr) {  // nothing to share: g has no pixels
    Assign(g);
    return;
  }
  // g's own room is shown here from now on: g copies before it writes.
  if (g.view_ == nullptr) g.wr_ = nullptr;
  view_ = std::move(block);
  Point();
  TakeSizeOf(g);
}

void TBitmap::TakeSizeOf(const TBitmap& g) {
  if (g.w_ != w_ || g.h_ != h_) resized_ = true;
  w_ = g.w_;
  h_ = g.h_;
  AllDirty();
  changed_.All();
}

TRect TBitmap::TakeDirty(std::vector<TRect>* bands, bool join) {
  const TRect box = dirty_.box;
  if (bands) dirty_.AppendTo(*bands, join);
  dirty_.Clear();
  return box;
}

void TBitmap::DirtyBands::Mark(const TRect& r) {
  if (r.Empty()) return;
  const int first = (r.Left >> colShift) & 63, last = ((r.Right - 1) >> colShift) & 63;
  const std::uint64_t cols = (last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1) &
                             ~((std::uint64_t{1} << first) - 1);
  const int lastBand = (r.Bottom - 1) >> shift;
  for (int i = r.Top >> shift; i <= lastBand; ++i) {
    const TRect rows{r.Left, std::max(r.Top, i << shift), r.Right, std::min(r.Bottom, (i + 1) << shift)};
    MarkInBand(static_cast<std::size_t>(i), rows, cols);
  }
}

void TBitmap::DirtyBands::Clear() {
  if (box.Empty()) return;
  const int last = (box.Bottom - 1) >> shift;
  for (int i = box.Top >> shift; i <= last; ++i) {
    band[static_cast<std::size_t>(i)] = TRect{};
    strips[static_cast<std::size_t>(i)] = 0;
  }
  box = TRect{};
}

void TBitmap::DirtyBands::AppendTo(std::vector<TRect>& out, bool join) const {
  if (box.Empty()) return;
  const std::size_t first = out.size();
  const int last = (box.Bottom - 1) >> shift;
  for (int i = box.Top >> shift; i <= last; ++i) {
    const TRect& b = band[static_cast<std::size_t>(i)];
    if (b.Empty()) continue;
    // Each run of strips, cut to the band's box.
    std::uint64_t bits = strips[static_cast<std::size_t>(i)];
    while (bits != 0) {
      const int c0 = std::countr_zero(bits);
      const std::uint64_t from = bits >> c0;
      const int run = from == ~std::uint64_t{0} ? 64 - c0 : std::countr_zero(~from);
      bits &= run + c0 >= 64 ? 0 : ~std::uint64_t{0} << (c0 + run);
      const TRect r{std::max(b.Left, c0 << colShift), b.Top, std::min(b.Right, (c0 + run) << colShift),
                    b.Bottom};
      if (r.Empty()) continue;
      // It joins a rectangle that ends where it begins (one of the band
      // above) where that adds little: the same columns, or columns that
      // overlap so much that the joined box is about their sum. Only the
      // last few are looked at, so that a band costs a bounded search
      // however many rectangles came before.
      constexpr std::size_t kLookBack = 64;
      bool joined = false;
      for (std::size_t k = std::max(first, out.size() > kLookBack ? out.size() - kLookBack : 0);
           k < out.size() && !joined; ++k) {
        TRect& a = out[k];
        if (a.Bottom != r.Top) continue;
        const TRect u = Unite(a, r);
        if (u.Area() <= a.Area() + r.Area() + 64) {
          a = u;
          joined = true;
        }
      }
      if (!joined) out.push_back(r);
    }
  }
  if (join) JoinForPainting(out, first);
}

void JoinForPainting(std::vector<TRect>& rects, std::size_t first) {
  if (rects.size() <= first) return;
  long long area = 0;
  TRect box;
  for (std::size_t i = first; i < rects.size(); ++i) {
    area += rects[i].Area();
    box = Unite(box, rects[i]);
  }
  // Most of the box changed: one rectangle paints it with less overhead.
  if (2 * area > box.Area()) {
    rects.resize(first);
    rects.push_back(box);
    return;
  }
  // Each rectangle costs the window system a request of its own: a long
  // slanted line is painted as a few boxes, neighbouring bands joined in
  // groups, rather than as a band each.
  const std::size_t n = rects.size() - first;
  if (n <= kMaxPaintedRects) return;
  for (std::size_t g = 0; g < kMaxPaintedRects; ++g) {
    const std::size_t from = first + g * n / kMaxPaintedRects, to = first + (g + 1) * n / kMaxPaintedRects;
    TRect joined = rects[from];
    for (std::size_t i = from + 1; i < to; ++i) joined = Unite(joined, rects[i]);
    rects[first + g] = joined;
  }
  rects.resize(first + kMaxPaintedRects);
}

void TBitmap::Draw(int x, int y, const TBitmap& g) {
  // Destination rectangle clipped to this bitmap; the source follows it.
  TRect dst = Intersect(TRect{x, y, x + g.w_, y + g.h_}, ClipRect());
  if (dst.Empty()) return;
  const int sx = dst.Left - x;
  const int n = dst.Width();
  const bool same = g.px_ == px_;
  // The pixels become this bitmap's own before any row is read: drawing a
  // bitmap onto itself must read the copy it writes.
  Writable();
  if (&g != this && same && x == 0 && y == 0 && g.w_ == w_ && g.h_ == h_) {
    MarkDirty(dst);  // this bitmap showed g's very pixels, now its own
    return;
  }
  if (&g == this) {
    // Drawing a bitmap onto itself: memmove within a row, and rows taken
    // from the bottom up when they move down, so that no row is overwritten
    // before it has been copied.
    const bool down = y > 0;
    for (int i = 0; i < dst.Height(); ++i) {
      const int row = down ? dst.Height() - 1 - i : i;
      std::memmove(Row(dst.Top + row) + dst.Left, g.Row(dst.Top - y + row) + sx,
                   static_cast<std::size_t>(n) * 4);
    }
  } else {
    for (int row = 0; row < dst.Height(); ++row)
      std::memcpy(Row(dst.Top + row) + dst.Left, g.Row(dst.Top - y + row) + sx,
                  static_cast<std::size_t>(n) * 4);
  }
  MarkDirty(dst);
}

void TBitmap::FillRect(const TRect& r) {
  TRect dst = Intersect(r, ClipRect());
  if (dst.Empty()) return;
  const std::uint32_t v = ToStored(Brush.Color);
  for (int row = dst.Top; row < dst.Bottom; ++row) std::fill_n(Row(row) + dst.Left, dst.Width(), v);
  MarkDirty(dst);
}

namespace {

// Bresenham from (x0, y0) to (x, y), the end point excluded: plot(x, y) for
// each pixel in turn.
template <class Plot>
void WalkLine(int x0, int y0, int x, int y, Plot plot) {
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int stepX = x0 < x ? 1 : -1, stepY = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (!(x0 == x && y0 == y)) {
    plot(x0, y0);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += stepY;
    }
  }
}

}  // namespace

void TBitmap::CopySpan(int y, int x0, int x1, const TBitmap& from) { PutSpan(y, x0, x1, &from, 0); }

void TBitmap::FillSpan(int y, int x0, int x1, TColor c) { PutSpan(y, x0, x1, nullptr, ToStored(c)); }

void TBitmap::PutSpan(int y, int x0, int x1, const TBitmap* from, std::uint32_t v) {
  if (y < 0 || y >= h_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, w_);
  if (x0 >= x1) return;
  std::uint32_t* to = Writable() + static_cast<std::size_t>(y) * w_;
  if (from == nullptr) {
    std::fill(to + x0, to + x1, v);
  } else {
    // Where `from` has the row, its pixels; black elsewhere.
    const int c0 = y < from->h_ ? std::clamp(x0, 0, from->w_) : x0;
    const int c1 = y < from->h_ ? std::clamp(x1, c0, from->w_) : x0;
    const std::uint32_t black = ToStored(clBlack);
    std::fill(to + x0, to + c0, black);
    CopyWords(to + c0, from->px_ + static_cast<std::size_t>(y) * from->w_ + c0,
              static_cast<std::size_t>(c1 - c0));
    std::fill(to + c1, to + x1, black);
  }
  const TRect r{x0, y, x1, y + 1};
  dirty_.Mark(r);
  changed_.Mark(y);
}

void TBitmap::CopyPixels(std::span<const TPoint> points, const TBitmap& from) {
  // Far enough ahead that the rows' memory is on its way when the loop gets
  // there, near enough that it is still in the cache.
  constexpr std::size_t kAhead = 12;
  const std::uint32_t black = ToStored(clBlack);
  std::uint32_t* pixels = nullptr;
  // The changes within the current band, added to the bands when the
  // stroke leaves it.
  int band = -1;
  TRect inBand;
  std::uint64_t cols = 0;
  const auto flush = [&] {
    if (band < 0) return;
    dirty_.MarkInBand(static_cast<std::size_t>(band), inBand, cols);
    changed_.Mark(inBand.Top, inBand.Bottom);
  };
  const std::size_t n = points.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) {
      const TPoint a = points[k + kAhead];
      if (Inside(a.X, a.Y)) {
        __builtin_prefetch(px_ + static_cast<std::size_t>(a.Y) * w_ + a.X, 1);
        if (from.Inside(a.X, a.Y))
          __builtin_prefetch(from.px_ + static_cast<std::size_t>(a.Y) * from.w_ + a.X);
      }
    }
    const TPoint p = points[k];
    if (!Inside(p.X, p.Y)) continue;
    if (pixels == nullptr) pixels = Writable();
    pixels[static_cast<std::size_t>(p.Y) * w_ + p.X] =
        from.Inside(p.X, p.Y) ? from.px_[static_cast<std::size_t>(p.Y) * from.w_ + p.X] : black;
    const int b = p.Y >> dirty_.shift;
    if (b != band) {
      flush();
      band = b;
      inBand = TRect{};
      cols = 0;
    }
    DirtyBands::Add(inBand, p.X, p.Y);
    cols |= dirty_.Strip(p.X);
  }
  flush();
}

void TBitmap::LineTo(int x, int y) {
  // The whole line is walked so that clipped parts keep the same pixels a
  // longer bitmap would show.
  const int x0 = penPos_.X, y0 = penPos_.Y;
  const TColor c = Pen.Color;
  const TRect box{std::min(x0, x), std::min(y0, y), std::max(x0, x) + 1, std::max(y0, y) + 1};
  const TRect in = Intersect(box, ClipRect());
  if (in == box) {
    // Wholly inside (a radial sweep's every segment): no pixel needs its
    // bounds checked.
    const std::uint32_t v = ToStored(c);
    std::uint32_t* const pixels = Writable();
    WalkLine(x0, y0, x, y, [&](int px, int py) {
      pixels[static_cast<std::size_t>(py) * w_ + px] = v;
      Touch(px, py);
    });
  } else if (!in.Empty()) {
    WalkLine(x0, y0, x, y, [&](int px, int py) { SetPixels(px, py, c); });
  }
  // A line wholly outside the bitmap changes nothing: no walk.
  penPos_ = {x, y};
}

}  // namespace tolva
