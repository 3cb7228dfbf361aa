// A bitmap with its canvas operations: pixels shared copy-on-write between
// bitmaps that show the same picture, and the changes recorded as bands.
//
// Contract:
// - A colour at the API is TColor, 0x00BBGGRR (red in the low byte, black 0).
//   Pixels are stored as 0xFFRRGGBB words, the layout QImage::Format_RGB32
//   paints fastest; the accessors convert.
// - Pixel access is bounds-checked: reading outside the bitmap gives black,
//   writing outside it does nothing.
// - Draw, FillRect and lines clip against the bitmap first and return early
//   when nothing is left.
// - Every change of pixels or bounds is recorded, so that the window repaints
//   only what a step changed (TImage::TakeDirty, in raster/layer.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "raster/pixels.h"

namespace tolva {

struct TBrush {
  TColor Color = 0xFFFFFF;
};
struct TPen {
  TColor Color = 0x000000;
};

class TBitmap;
using TCanvas = TBitmap;  // a bitmap is drawn on through its own canvas operations

// A picture in memory. Its canvas operations (Pixels, Draw, FillRect, lines)
// are members, so `bmp.Canvas()` is the bitmap itself.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height);
  // A copy has pixels of its own.
  TBitmap(const TBitmap& g);
  TBitmap& operator=(const TBitmap& g);
  // A moved-from bitmap is empty, 0 x 0.
  TBitmap(TBitmap&& g) noexcept;
  TBitmap& operator=(TBitmap&& g) noexcept;
  ~TBitmap() = default;
  // A bitmap of that size whose pixels hold whatever the memory held: for a
  // decoder that writes every pixel before the bitmap is used. Throws
  // std::bad_alloc like the sized constructor.
  static TBitmap ForOverwrite(int width, int height);

  int Width() const { return w_; }
  int Height() const { return h_; }
  // Resizing keeps no content: the bitmap is black afterwards (unless the
  // size does not change, which keeps it as it is). Negative sizes count as 0.
  // The buffer is kept while the new size fits in it, so a bitmap holds on
  // to the room of its largest size: the stage and the mosaic's levels change
  // size on every picture or level, and a fresh buffer costs a page fault per
  // page on its first use, far more than filling it. When memory runs out,
  // std::bad_alloc leaves the bitmap as it was.
  void SetWidth(int w) { Resize(w, h_); }
  void SetHeight(int h) { Resize(w_, h); }
  void SetSize(int w, int h) { Resize(w, h); }
  // Resizes to w x h with pixels unspecified (what the room held, or nothing
  // written yet): for a writer that writes every pixel before the bitmap is
  // used. A new room is not written now, so its pages come as they are
  // first written. Throws std::bad_alloc like Resize.
  void ResizeForOverwrite(int w, int h);
  // Makes room for w x h pixels, written once now, so that resizing within
  // it later takes no page faults. Size and pixels stay as they are. With
  // `capacity` above w x h the room holds that many words; those beyond
  // w x h are written as they are first used.
  void Reserve(int w, int h, std::size_t capacity = 0);
  // Takes g's size and pixels, as resizing to g's size and drawing g at
  // (0, 0) would, in one pass. Brush, pen and pen position stay.
  void Assign(const TBitmap& g);
  // The same as Assign, without copying: this bitmap shows g's pixels, and
  // keeps its own room aside. Whichever of the two is written first copies
  // the pixels then (this bitmap into its room when it is large enough), so
  // a picture shown unchanged by several layers is held once. For pixels
  // that stay as they are while they are shared: the loaded picture.
  void Share(const TBitmap& g);
  // Whether this bitmap shows another's pixels, or another shows its own.
  bool Shared() const { return view_ != nullptr || room_.use_count() > 1; }
  // A bitmap with no pixels takes `donor`'s room (made on another thread,
  // say) for its own when that is larger than its own; it stays 0 x 0.
  void TakeRoom(TBitmap&& donor);
  // Size 0 x 0 and the buffer given back. Brush, pen and pen position stay.
  // A room of at most `keep` words that no other bitmap shows is kept, for
  // the next pictures to be made in without new memory.
  void Free(std::size_t keep = 0);
  // Gives back the room beyond the present size (all of it while the
  // bitmap shows another's pixels); size and pixels stay. Without the
  // memory to move the pixels, nothing changes. A room of at most `keep`
  // words that no other bitmap shows is kept whole.
  void Trim(std::size_t keep = 0);

  TCanvas& Canvas() { return *this; }
  const TCanvas& Canvas() const { return *this; }

  TBrush Brush;
  TPen Pen;

  // Pixels[x][y]: read gives black outside; write outside does nothing.
  TColor Pixels(int x, int y) const {
    if (!Inside(x, y)) return clBlack;
    return FromStored(px_[static_cast<std::size_t>(y) * w_ + x]);
  }
  void SetPixels(int x, int y, TColor c) {
    if (!Inside(x, y)) return;
    Writable()[static_cast<std::size_t>(y) * w_ + x] = ToStored(c);
    Touch(x, y);
  }
  // Copies one pixel from another bitmap at the same kind of position without
  // converting the colour twice. Either side outside: as Pixels would do.
  void CopyPixel(int x, int y, const TBitmap& from, int fx, int fy) {
    if (!Inside(x, y)) return;
    const std::uint32_t v =
        from.Inside(fx, fy) ? from.px_[static_cast<std::size_t>(fy) * from.w_ + fx] : ToStored(clBlack);
    Writable()[static_cast<std::size_t>(y) * w_ + x] = v;
    Touch(x, y);
  }
  // The same as CopyPixel(x, y, from, x, y) for each of `points` in turn:
  // for strokes that cross many rows (a ray), whose pixels each lie in a row
  // of their own. The loop reads ahead, so that the rows' memory comes in
  // together rather than one row after the other, and marks the changes
  // once per band of rows.
  void CopyPixels(std::span<const TPoint> points, const TBitmap& from);
  // The same as CopyPixel(x, y, from, x, y), and SetPixels(x, y, c), for x
  // from x0 to x1 - 1 in row y, in one copy or fill.
  void CopySpan(int y, int x0, int x1, const TBitmap& from);
  void FillSpan(int y, int x0, int x1, TColor c);

  // Copies g unscaled with its top-left at (x, y), clipped to this bitmap.
  // g may be this bitmap itself, shifted any way.
  void Draw(int x, int y, const TBitmap& g);
  // Fills r (right and bottom excluded) with Brush.Color, clipped.
  void FillRect(const TRect& r);
  TRect ClipRect() const { return TRect{0, 0, w_, h_}; }
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  // A one-pixel line in Pen.Color from the pen position to (x, y), the end
  // point excluded; the pen then stays at (x, y).
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }

  bool Inside(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(w_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(h_);
  }

  // Raw rows, 0xFFRRGGBB words, for the compositor and the loaders.
  // Raw access for writing counts as a change of the row, or of all rows,
  // and copies shared pixels first: read through a const bitmap.
  std::uint32_t* Row(int y) {
    changed_.Mark(y);
    return Writable() + static_cast<std::size_t>(y) * w_;
  }
  const std::uint32_t* Row(int y) const { return px_ + static_cast<std::size_t>(y) * w_; }
  const std::uint32_t* Bits() const { return px_; }
  std::uint32_t* Bits() {
    changed_.All();
    return Writable();
  }

  // Pixels changed since the last TakeDirty, in bitmap coordinates: their
  // bounding box, and with `bands`, the same changes as a few rectangles
  // appended there (a line across the picture is a staircase of small ones,
  // not its bounding box), for a painter that repaints only those. Without
  // `join`, the rectangles are the bands themselves (one a few rows high),
  // for composing no more than changed.
  TRect TakeDirty(std::vector<TRect>* bands = nullptr, bool join = true);
  bool TakeResized() {
    bool r = resized_;
    resized_ = false;
    return r;
  }
  void MarkDirty(const TRect& r) {
    const TRect in = Intersect(r, ClipRect());
    if (in.Empty()) return;
    dirty_.Mark(in);
    changed_.Mark(in.Top, in.Bottom);
  }

  // The rows, top to bottom - 1, whose pixels may have changed since the
  // last call (an empty span when none has); a new size, or a bitmap copied
  // in, counts as all of them. Independent of TakeDirty: for a reader that
  // keeps something computed from the rows, such as a checksum.
  struct RowSpan {
    int top, bottom;
  };
  RowSpan TakeChangedRows() {
    const RowSpan r{std::clamp(changed_.top, 0, h_), std::clamp(changed_.bottom, 0, h_)};
    changed_.Clear();
    return r.top < r.bottom ? r : RowSpan{h_, h_};
  }

 private:
  using Block = std::vector<std::uint32_t, PixelAllocator<std::uint32_t>>;

  void Resize(int w, int h);
  // After the room holds w x h pixels: the bitmap shows its own room at that
  // size, all of it changed.
  void TakeSize(int w, int h);
  // The pixels, to be written in place: copied first into a room of this
  // bitmap's own when they are shared.
  std::uint32_t* Writable() {
    if (wr_ == nullptr) [[unlikely]]
      Unshare();
    return wr_;
  }
  void Unshare();
  // Whether the room takes n words and no other bitmap shows it.
  bool RoomHolds(std::size_t n) const;
  // Whether the room is this bitmap's alone and of at most `keep` words.
  bool RoomKept(std::size_t keep) const;
  // A room of at least n words that no other bitmap shows, kept or made;
  // holds whatever it held. Throws std::bad_alloc, changing nothing.
  Block& RoomFor(std::size_t n);
  // The block whose pixels this bitmap shows (none when it has none).
  std::shared_ptr<const Block> Shown() const { return view_ ? view_ : room_; }
  // Takes g's size, all of it changed: after g's pixels were copied or shared.
  void TakeSizeOf(const TBitmap& g);
  // Points px_ and wr_ at the pixels shown after a change of room or view.
  void Point() noexcept;
  void PutSpan(int y, int x0, int x1, const TBitmap* from, std::uint32_t v);
  void Touch(int x, int y) {
    changed_.Mark(y);
    dirty_.Mark(x, y);
  }
  // All of the bitmap changed, at its present size.
  void AllDirty() {
    dirty_.Fit(w_, h_);
    dirty_.Mark(ClipRect());
  }

  int w_ = 0, h_ = 0;
  // This bitmap's own storage. Other bitmaps may show it (Share), and then
  // it is not written in place.
  std::shared_ptr<Block> room_;
  // While set, the pixels shown are this block's, another bitmap's.
  std::shared_ptr<const Block> view_;
  // The pixels shown (w_ x h_ words), and the same for writing when they are
  // this bitmap's own and shown by no other (null otherwise: a write then
  // copies them first). Share clears the lender's wr_, hence mutable.
  const std::uint32_t* px_ = nullptr;
  mutable std::uint32_t* wr_ = nullptr;
  TPoint penPos_;
  // Where pixels changed since the last TakeDirty: the bounding box, and
  // the box of the changes within each band of rows, with the columns they
  // fall in (64 strips across the bitmap), so that the two sides of a ring
  // in the same rows are not one box across it.
  struct DirtyBands {
    static constexpr int kBands = 256;
    int shift = 3;     // rows per band: 1 << shift, enough bands for the height
    int colShift = 0;  // columns per strip: 1 << colShift, 64 strips for the width
    TRect box;
    std::array<TRect, kBands> band{};
    std::array<std::uint64_t, kBands> strips{};
    // Clears, with bands and strips that cover w x h.
    void Fit(int w, int h) {
      shift = 3;
      while ((static_cast<long long>(kBands) << shift) < h) ++shift;
      colShift = 0;
      while ((64LL << colShift) < w) ++colShift;
      box = TRect{};
      band.fill(TRect{});
      strips.fill(0);
    }
    static void Add(TRect& to, int x, int y) {
      if (to.Empty()) {
        to = TRect{x, y, x + 1, y + 1};
        return;
      }
      to.Left = std::min(to.Left, x);
      to.Top = std::min(to.Top, y);
      to.Right = std::max(to.Right, x + 1);
      to.Bottom = std::max(to.Bottom, y + 1);
    }
    // The strip column x falls in, as a bit of `strips`.
    std::uint64_t Strip(int x) const { return std::uint64_t{1} << ((x >> colShift) & 63); }
    void Mark(int x, int y) {
      Add(box, x, y);
      const auto i = static_cast<std::size_t>(y >> shift);
      Add(band[i], x, y);
      strips[i] |= Strip(x);
    }
    // Changes r, within band i, falling in the strips `cols`.
    void MarkInBand(std::size_t i, const TRect& r, std::uint64_t cols) {
      box = Unite(box, r);
      band[i] = Unite(band[i], r);
      strips[i] |= cols;
    }
    void Mark(const TRect& r);  // r within the bitmap
    void Clear();
    // Appends the changed rectangles, a band's runs of strips, joined with
    // the band above where that adds little; with `join`, joined further for
    // painting (JoinForPainting).
    void AppendTo(std::vector<TRect>& out, bool join) const;
  };
  DirtyBands dirty_;
  bool resized_ = false;
  // The rows changed since the last TakeChangedRows. A copy of a bitmap is
  // all changed for whoever reads the copy.
  struct ChangeMark {
    static constexpr int kAll = 0x7FFFFFFF;
    int top = 0, bottom = kAll;
    ChangeMark() = default;
    ChangeMark(const ChangeMark&) {}
    ChangeMark& operator=(const ChangeMark&) {
      All();
      return *this;
    }
    void Mark(int from, int to) {
      top = std::min(top, from);
      bottom = std::max(bottom, to);
    }
    void Mark(int row) { Mark(row, row + 1); }
    void All() { Mark(0, kAll); }
    void Clear() {
      top = kAll;
      bottom = 0;
    }
  };
  ChangeMark changed_;
};

// How many rectangles a layer's changes are painted with at most.
inline constexpr std::size_t kMaxPaintedRects = 16;
// Joins the rectangles rects[first..] (a layer's changed bands, top to
// bottom) for painting, where each costs the window system a request: their
// bounding box when they cover most of it, else at most kMaxPaintedRects,
// neighbours joined in groups.
void JoinForPainting(std::vector<TRect>& rects, std::size_t first);

}  // namespace tolva
