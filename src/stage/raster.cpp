#include "stage/raster.h"

#include <cstdlib>
#include <cstring>

namespace tolva {

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Empty()) return TRect{};
  return r;
}

TRect Unite(const TRect& a, const TRect& b) {
  if (a.Empty()) return b.Empty() ? TRect{} : b;
  if (b.Empty()) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

TBitmap::TBitmap(int width, int height) { Resize(width, height); }

void TBitmap::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == w_ && h == h_) return;
  w_ = w;
  h_ = h;
  // Within the buffer's room no allocation: assign fills it in place.
  data_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), ToStored(clBlack));
  dirty_ = ClipRect();
  if (dirty_.Empty()) dirty_ = TRect{};
  changed_.All();
  resized_ = true;
}

void TBitmap::Reserve(int w, int h) {
  const std::size_t n =
      static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  if (n <= data_.capacity()) return;
  // Exactly n words, all written once now, the pixels kept.
  std::vector<std::uint32_t> room(n);
  std::copy(data_.begin(), data_.end(), room.begin());
  room.resize(data_.size());
  data_.swap(room);
}

void TBitmap::Assign(const TBitmap& g) {
  if (&g == this) return;
  if (g.w_ != w_ || g.h_ != h_) resized_ = true;
  w_ = g.w_;
  h_ = g.h_;
  data_.assign(g.data_.begin(), g.data_.end());
  dirty_ = ClipRect();
  if (dirty_.Empty()) dirty_ = TRect{};
  changed_.All();
}

void TBitmap::Draw(int x, int y, const TBitmap& g) {
  // Destination rectangle clipped to this bitmap; the source follows it.
  TRect dst = Intersect(TRect{x, y, x + g.w_, y + g.h_}, ClipRect());
  if (dst.Empty()) return;
  const int sx = dst.Left - x;
  const int n = dst.Width();
  if (&g == this) {
    // Drawing a bitmap onto itself: rows may overlap, copy through memmove.
    for (int row = 0; row < dst.Height(); ++row)
      std::memmove(Row(dst.Top + row) + dst.Left, g.Row(dst.Top - y + row) + sx,
                   static_cast<std::size_t>(n) * 4);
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

void TBitmap::LineTo(int x, int y) {
  // Bresenham from the pen position to (x, y), the end point excluded. The
  // whole line is walked so that clipped parts keep the same pixels a longer
  // bitmap would show.
  int x0 = penPos_.X, y0 = penPos_.Y;
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int stepX = x0 < x ? 1 : -1, stepY = y0 < y ? 1 : -1;
  const TColor c = Pen.Color;
  // A line that lies wholly outside the bitmap changes nothing: skip the walk.
  const TRect box{std::min(x0, x), std::min(y0, y), std::max(x0, x) + 1, std::max(y0, y) + 1};
  if (!Intersect(box, ClipRect()).Empty()) {
    int err = dx + dy;
    while (!(x0 == x && y0 == y)) {
      SetPixels(x0, y0, c);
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
  penPos_ = {x, y};
}

TRect TImage::PaintedRect() const {
  if (!visible_ || bitmap_.Width() == 0 || bitmap_.Height() == 0) return TRect{};
  if (stretch_) {
    if (width_ == 0 || height_ == 0) return TRect{};
    return TRect{std::min(left_, left_ + width_), std::min(top_, top_ + height_),
                 std::max(left_, left_ + width_), std::max(top_, top_ + height_)};
  }
  if (width_ <= 0 || height_ <= 0) return TRect{};
  return TRect{left_, top_, left_ + std::min(width_, bitmap_.Width()),
               top_ + std::min(height_, bitmap_.Height())};
}

TRect TImage::TakeDirty() {
  const bool resized = bitmap_.TakeResized();
  const TRect pixels = bitmap_.TakeDirty();
  const TRect now = PaintedRect();
  TRect dirty;
  if (resized || left_ != shownL_ || top_ != shownT_ || width_ != shownW_ || height_ != shownH_ ||
      visible_ != shownVisible_ || stretch_ != shownStretch_) {
    dirty = Unite(shown_, now);
  } else if (!pixels.Empty() && !now.Empty()) {
    if (stretch_) {
      dirty = now;
    } else {
      dirty = Intersect(TRect{pixels.Left + left_, pixels.Top + top_, pixels.Right + left_,
                              pixels.Bottom + top_},
                        now);
    }
  }
  shown_ = now;
  shownL_ = left_;
  shownT_ = top_;
  shownW_ = width_;
  shownH_ = height_;
  shownVisible_ = visible_;
  shownStretch_ = stretch_;
  return dirty;
}

namespace {

// Source column for window column dx of a layer stretched from `origin` by the
// signed `extent` over `size` bitmap columns: pixel replication, mirrored for a
// negative extent. Never called with a zero extent, which paints nothing.
inline int StretchIndex(int d, int origin, int extent, int size) {
  if (extent > 0)
    return static_cast<int>(static_cast<std::int64_t>(d - origin) * size / extent);
  // cppcheck-suppress zerodivcond ; the painter skips a layer of zero extent before it gets here
  return static_cast<int>(static_cast<std::int64_t>(origin - 1 - d) * size / -extent);
}

// Fills `clip` black but for `keep` (inside it, or empty).
void FillBlackAround(std::uint32_t* frame, std::size_t stride, const TRect& clip, const TRect& keep) {
  const std::uint32_t black = ToStored(clBlack);
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    std::uint32_t* row = frame + static_cast<std::size_t>(y) * stride;
    if (keep.Empty() || y < keep.Top || y >= keep.Bottom) {
      std::fill_n(row + clip.Left, clip.Width(), black);
      continue;
    }
    std::fill(row + clip.Left, row + keep.Left, black);
    std::fill(row + keep.Right, row + clip.Right, black);
  }
}

}  // namespace

void ComposeLayers(std::uint32_t* frame, int W, int H, std::size_t stride, TRect clip,
                   const TImage* const* layers, int count) {
  clip = Intersect(clip, TRect{0, 0, W, H});
  if (clip.Empty()) return;
  // Layers paint opaque pixels: the black goes only where the first layer
  // that paints here leaves the frame uncovered.
  TRect first;
  for (int i = 0; i < count && first.Empty(); ++i) first = Intersect(layers[i]->PaintedRect(), clip);
  FillBlackAround(frame, stride, clip, first);

  std::vector<int> columns;
  for (int i = 0; i < count; ++i) {
    const TImage& layer = *layers[i];
    const TRect area = Intersect(layer.PaintedRect(), clip);
    if (area.Empty()) continue;
    const TBitmap& bmp = layer.Bitmap();
    const auto rowBytes = static_cast<std::size_t>(area.Width()) * 4;
    const bool oneToOne = layer.Width() == bmp.Width() && layer.Height() == bmp.Height();
    if (!layer.Stretch() || oneToOne) {
      // Unscaled, or stretched over its own size, which is the same.
      for (int y = area.Top; y < area.Bottom; ++y)
        std::memcpy(frame + static_cast<std::size_t>(y) * stride + area.Left,
                    bmp.Row(y - layer.Top()) + (area.Left - layer.Left()), rowBytes);
      continue;
    }
    columns.resize(static_cast<std::size_t>(area.Width()));
    for (int x = area.Left; x < area.Right; ++x)
      columns[static_cast<std::size_t>(x - area.Left)] =
          StretchIndex(x, layer.Left(), layer.Width(), bmp.Width());
    int lastRow = -1;
    for (int y = area.Top; y < area.Bottom; ++y) {
      const int row = StretchIndex(y, layer.Top(), layer.Height(), bmp.Height());
      std::uint32_t* dst = frame + static_cast<std::size_t>(y) * stride + area.Left;
      if (row == lastRow) {
        // The bitmap's row repeated: the frame row just painted from it.
        std::memcpy(dst, dst - stride, rowBytes);
        continue;
      }
      lastRow = row;
      const std::uint32_t* src = bmp.Row(row);
      for (int x = 0; x < area.Width(); ++x) dst[x] = src[columns[static_cast<std::size_t>(x)]];
    }
  }
}

}  // namespace tolva
