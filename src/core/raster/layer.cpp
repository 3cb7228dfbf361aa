#include "raster/layer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tolva {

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

TRect TImage::TakeDirty(std::vector<TRect>* out, bool join) {
  const bool resized = bitmap_.TakeResized();
  const std::size_t first = out ? out->size() : 0;
  const TRect pixels = bitmap_.TakeDirty(out, join);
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
      dirty = Intersect(
          TRect{pixels.Left + left_, pixels.Top + top_, pixels.Right + left_, pixels.Bottom + top_}, now);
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
  if (extent > 0) return static_cast<int>(static_cast<std::int64_t>(d - origin) * size / extent);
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
  // The opaque layers, below the blended ones.
  int opaque = 0;
  while (opaque < count && !layers[opaque]->Blend()) ++opaque;
  for (int i = 0; i < opaque; ++i) {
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

  // The frame's common case, a stroke or a tile within the picture: the
  // topmost opaque layer, unscaled, covers the whole clip and nothing is
  // blended over it, so each row is one copy.
  const auto blendedOver = [&] {
    for (int i = opaque; i < count; ++i)
      if (!Intersect(layers[i]->PaintedRect(), clip).Empty()) return true;
    return false;
  };
  if (!parts.empty() && !parts.back().scaled && parts.back().area == clip && !blendedOver()) {
    const TImage& layer = *parts.back().layer;
    const TBitmap& bmp = layer.Bitmap();
    const auto words = static_cast<std::size_t>(clip.Width());
    // The rows of a narrow box lie a screen's width apart, each in a page of
    // its own: the rows a few ahead are asked for while this one is copied.
    constexpr int kAhead = 4;
    for (int y = clip.Top; y < clip.Bottom; ++y) {
      if (y + kAhead < clip.Bottom) {
        __builtin_prefetch(frame + static_cast<std::size_t>(y + kAhead) * stride + clip.Left, 1);
        __builtin_prefetch(bmp.Row(y + kAhead - layer.Top()) + (clip.Left - layer.Left()));
      }
      CopyWords(frame + static_cast<std::size_t>(y) * stride + clip.Left,
                bmp.Row(y - layer.Top()) + (clip.Left - layer.Left()), words);
    }
    return;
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
      const int from =
          p->scaled ? StretchIndex(y, layer.Top(), layer.Height(), bmp.Height()) : y - layer.Top();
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
          CopyWords(row + l, src + (l - layer.Left()), static_cast<std::size_t>(r - l));
        }
        if (span.left < l) next.push_back(Span{span.left, l});
        if (r < span.right) next.push_back(Span{r, span.right});
      }
      open.swap(next);
    }
    for (const Span& span : open) std::fill(row + span.left, row + span.right, black);
  }

  // The blended layers over what the others painted: c = s + d (255 - a) / 255
  // on premultiplied values.
  for (int i = opaque; i < count; ++i) {
    const TImage& layer = *layers[i];
    const TRect area = Intersect(layer.PaintedRect(), clip);
    for (int y = area.Top; y < area.Bottom; ++y) {
      std::uint32_t* row = frame + static_cast<std::size_t>(y) * stride;
      const std::uint32_t* src = layer.Bitmap().Row(y - layer.Top());
      for (int x = area.Left; x < area.Right; ++x) {
        const std::uint32_t s = src[x - layer.Left()], a = s >> 24;
        if (a == 0) continue;
        const std::uint32_t d = row[x], k = 255 - a;
        const auto over = [&](int shift) {
          const std::uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * k + 127) / 255;
          return std::min<std::uint32_t>(v, 255) << shift;
        };
        row[x] = 0xFF000000u | over(16) | over(8) | over(0);
      }
    }
  }
}

}  // namespace tolva
