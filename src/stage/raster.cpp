#include "stage/raster.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace tolva {
namespace {

// From this size on, a block is aligned to and advised as huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;

}  // namespace

// Under AddressSanitizer every block comes from operator new, so that the
// sanitizer sees all pixel memory.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVA_PIXELS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVA_PIXELS_FROM_NEW 1
#endif
#endif

namespace {

[[maybe_unused]] std::size_t WholeHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

std::atomic<std::uint64_t> blocksAllocated{0};

}  // namespace

std::uint64_t PixelBlocksAllocated() noexcept { return blocksAllocated.load(std::memory_order_relaxed); }

void* AllocatePixels(std::size_t bytes) {
  blocksAllocated.fetch_add(1, std::memory_order_relaxed);
  if (bytes < kHugeFrom) return ::operator new(bytes);
#ifdef TOLVA_PIXELS_FROM_NEW
  void* p = ::operator new(bytes, std::align_val_t{kHugePage});
#else
  // Large blocks are mapped straight from the kernel and unmapped when
  // freed: the allocator's heaps would keep a freed picture's memory (and
  // one heap per loading thread), so that a long show of pictures of every
  // size would grow. Mapped with a huge page to spare, so that the block
  // can start on a huge page boundary.
  if (bytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  const std::size_t size = WholeHugePages(bytes);
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  // The spare huge page is cut off in front of the boundary and behind the
  // block.
  const std::size_t skip = (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
  char* const p = static_cast<char*>(raw) + skip;
  if (skip > 0) ::munmap(raw, skip);
  if (skip < kHugePage) ::munmap(p + size, kHugePage - skip);
#endif
  // Advice only: without huge pages the block works as any other.
  ::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return p;
}

void FreePixels(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) {
    ::operator delete(p);
    return;
  }
#ifdef TOLVA_PIXELS_FROM_NEW
  ::operator delete(p, std::align_val_t{kHugePage});
#else
  ::munmap(p, WholeHugePages(bytes));
#endif
}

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

TBitmap::TBitmap(const TBitmap& g)
    : Brush(g.Brush), Pen(g.Pen), w_(g.w_), h_(g.h_), penPos_(g.penPos_), dirty_(g.dirty_), resized_(g.resized_) {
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
  g.dirty_.Fit(0);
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
  g.dirty_.Fit(0);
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
  view_.reset();
  Point();
  w_ = w;
  h_ = h;
  AllDirty();
  changed_.All();
  resized_ = true;
}

void TBitmap::Reserve(int w, int h) {
  const std::size_t n =
      static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  if (RoomHolds(n)) return;
  // Exactly n words, all written once now, the pixels kept when they are
  // the room's; made before the old room goes, so that running out of
  // memory changes nothing.
  auto room = std::make_shared<Block>();
  room->reserve(n);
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

void TBitmap::Free() {
  room_.reset();
  view_.reset();
  Point();
  w_ = h_ = 0;
  dirty_.Fit(0);
  changed_.All();
  resized_ = true;
}

void TBitmap::Trim() {
  if (view_) {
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

TRect TBitmap::TakeDirty(std::vector<TRect>* bands) {
  const TRect box = dirty_.box;
  if (bands) dirty_.AppendTo(*bands);
  dirty_.Clear();
  return box;
}

void TBitmap::DirtyBands::Mark(const TRect& r) {
  if (r.Empty()) return;
  box = Unite(box, r);
  const int last = (r.Bottom - 1) >> shift;
  for (int i = r.Top >> shift; i <= last; ++i) {
    const TRect rows{r.Left, std::max(r.Top, i << shift), r.Right, std::min(r.Bottom, (i + 1) << shift)};
    TRect& b = band[static_cast<std::size_t>(i)];
    b = Unite(b, rows);
  }
}

void TBitmap::DirtyBands::Clear() {
  if (box.Empty()) return;
  const int last = (box.Bottom - 1) >> shift;
  for (int i = box.Top >> shift; i <= last; ++i) band[static_cast<std::size_t>(i)] = TRect{};
  box = TRect{};
}

void TBitmap::DirtyBands::AppendTo(std::vector<TRect>& out) const {
  if (box.Empty()) return;
  const std::size_t first = out.size();
  long long area = 0;
  const int last = (box.Bottom - 1) >> shift;
  for (int i = box.Top >> shift; i <= last; ++i) {
    const TRect& b = band[static_cast<std::size_t>(i)];
    if (b.Empty()) continue;
    area += static_cast<long long>(b.Width()) * b.Height();
    TRect* prev = out.size() > first ? &out.back() : nullptr;
    if (prev && prev->Left == b.Left && prev->Right == b.Right && prev->Bottom == b.Top) {
      prev->Bottom = b.Bottom;
    } else {
      out.push_back(b);
    }
  }
  // Most of the box changed: one rectangle paints it with less overhead.
  if (2 * area > static_cast<long long>(box.Width()) * box.Height()) {
    out.resize(first);
    out.push_back(box);
    return;
  }
  // Each rectangle costs the window system a request of its own: a long
  // slanted line is painted as a few boxes, neighbouring bands joined in
  // groups, rather than as a band each.
  const std::size_t n = out.size() - first;
  if (n <= kMaxRects) return;
  for (std::size_t g = 0; g < kMaxRects; ++g) {
    const std::size_t from = first + g * n / kMaxRects, to = first + (g + 1) * n / kMaxRects;
    TRect joined = out[from];
    for (std::size_t i = from + 1; i < to; ++i) joined = Unite(joined, out[i]);
    out[first + g] = joined;
  }
  out.resize(first + kMaxRects);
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

TRect TImage::TakeDirty(std::vector<TRect>* out) {
  const bool resized = bitmap_.TakeResized();
  const std::size_t first = out ? out->size() : 0;
  const TRect pixels = bitmap_.TakeDirty(out);
  const TRect now = PaintedRect();
  TRect dirty;
  bool banded = false;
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
      banded = true;
    }
  }
  if (out) {
    if (banded) {
      // The bitmap's bands, moved to the window and cut to what it shows.
      std::size_t kept = first;
      for (std::size_t i = first; i < out->size(); ++i) {
        const TRect& b = (*out)[i];
        const TRect r = Intersect(TRect{b.Left + left_, b.Top + top_, b.Right + left_, b.Bottom + top_}, now);
        if (!r.Empty()) (*out)[kept++] = r;
      }
      out->resize(kept);
    } else {
      out->resize(first);
      if (!dirty.Empty()) out->push_back(dirty);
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

}  // namespace

void ComposeLayers(std::uint32_t* frame, int W, int H, std::size_t stride, TRect clip,
                   const TImage* const* layers, int count) {
  clip = Intersect(clip, TRect{0, 0, W, H});
  if (clip.Empty()) return;
  const std::uint32_t black = ToStored(clBlack);

  // Each layer's part of the clip; for one scaled, the source column of
  // each of its columns (a layer stretched over its own size is unscaled).
  struct Part {
    const TImage* layer;
    TRect area;
    bool scaled;
    std::vector<int> columns;
    // The last frame row painted from this layer, the bitmap row it came
    // from, and which layers above covered that frame row.
    int lastY, lastRow;
    unsigned lastAbove;
  };
  // Scratch kept from call to call: a repaint composes many small
  // rectangles, each of which would otherwise allocate these anew.
  thread_local std::vector<Part> parts;
  parts.clear();
  for (int i = 0; i < count; ++i) {
    const TImage& layer = *layers[i];
    const TRect area = Intersect(layer.PaintedRect(), clip);
    if (area.Empty()) continue;
    const TBitmap& bmp = layer.Bitmap();
    const bool scaled = layer.Stretch() && (layer.Width() != bmp.Width() || layer.Height() != bmp.Height());
    Part part{&layer, area, scaled, {}, -1, -1, 0};
    if (scaled) {
      part.columns.resize(static_cast<std::size_t>(area.Width()));
      for (int x = area.Left; x < area.Right; ++x)
        part.columns[static_cast<std::size_t>(x - area.Left)] =
            StretchIndex(x, layer.Left(), layer.Width(), bmp.Width());
    }
    parts.push_back(std::move(part));
  }

  // Row by row, every pixel is written once: by the topmost layer over it
  // (later layers paint over earlier ones, and pixels are opaque), or black
  // where no layer is.
  struct Span {
    int left, right;
  };
  thread_local std::vector<Span> open, next;
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    std::uint32_t* row = frame + static_cast<std::size_t>(y) * stride;
    open.assign(1, Span{clip.Left, clip.Right});
    unsigned above = 0;  // the layers, from the top, that cover this row
    unsigned bit = 1;
    for (auto p = parts.rbegin(); p != parts.rend() && !open.empty(); ++p, bit <<= 1) {
      if (y < p->area.Top || y >= p->area.Bottom) continue;
      const TImage& layer = *p->layer;
      const TBitmap& bmp = layer.Bitmap();
      const int from = p->scaled ? StretchIndex(y, layer.Top(), layer.Height(), bmp.Height()) : y - layer.Top();
      // A scaled layer repeats its rows: when this frame row takes the same
      // bitmap row as the one above, under the same layers, its spans are
      // those of the row above, already painted.
      const bool repeat = p->scaled && p->lastY == y - 1 && p->lastRow == from && p->lastAbove == above;
      p->lastY = y;
      p->lastRow = from;
      p->lastAbove = above;
      above |= bit;
      const std::uint32_t* src = bmp.Row(from);
      next.clear();
      for (const Span& span : open) {
        const int l = std::max(span.left, p->area.Left), r = std::min(span.right, p->area.Right);
        if (l >= r) {
          next.push_back(span);
          continue;
        }
        const auto bytes = static_cast<std::size_t>(r - l) * 4;
        if (repeat) {
          std::memcpy(row + l, row + l - stride, bytes);
        } else if (p->scaled) {
          const int* col = p->columns.data() + (l - p->area.Left);
          for (int x = l; x < r; ++x) row[x] = src[*col++];
        } else {
          std::memcpy(row + l, src + (l - layer.Left()), bytes);
        }
        if (span.left < l) next.push_back(Span{span.left, l});
        if (r < span.right) next.push_back(Span{r, span.right});
      }
      open.swap(next);
    }
    for (const Span& span : open) std::fill(row + span.left, row + span.right, black);
  }
}

}  // namespace tolva
