// Picture layers over the window, and the compositor that paints them over
// black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace tolva {

// A picture layer over the window. Bounds are signed, held as set and never
// clamped. Painted only while Visible: the bitmap unscaled from the top-left,
// clipped to Width x Height, or with Stretch scaled into the rectangle spanned
// from (Left, Top) by the signed Width and Height, by pixel replication (a
// negative extent mirrors the picture between the crossed edges). A layer
// with Blend holds premultiplied 0xAARRGGBB words, laid over what the layers
// below it show (an overlay's text); it is painted unscaled.
class TImage {
 public:
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Visible() const { return visible_; }
  bool Stretch() const { return stretch_; }
  bool Blend() const { return blend_; }
  void SetLeft(int v) { left_ = v; }
  void SetTop(int v) { top_ = v; }
  void SetWidth(int v) { width_ = v; }
  void SetHeight(int v) { height_ = v; }
  void SetVisible(bool v) { visible_ = v; }
  void SetStretch(bool v) { stretch_ = v; }
  void SetBlend(bool v) { blend_ = v; }
  void SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  }

  TBitmap& Bitmap() { return bitmap_; }  // Picture.Bitmap
  const TBitmap& Bitmap() const { return bitmap_; }
  TCanvas& Canvas() { return bitmap_; }

  // The window rectangle this layer paints now (empty when hidden or when it
  // shows nothing).
  TRect PaintedRect() const;
  // The window rectangle that must be repainted since the last call: where the
  // layer painted before and where it paints now when its bounds, visibility,
  // stretching or bitmap size changed, otherwise where its pixels changed.
  // With `out`, the same area as a few smaller rectangles appended there;
  // without `join`, as the bitmap's bands (see TBitmap::TakeDirty).
  TRect TakeDirty(std::vector<TRect>* out = nullptr, bool join = true);

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool stretch_ = false;
  bool blend_ = false;
  TBitmap bitmap_;
  // What was on screen at the last TakeDirty.
  TRect shown_;
  int shownL_ = 0, shownT_ = 0, shownW_ = 0, shownH_ = 0;
  bool shownVisible_ = false, shownStretch_ = false;
};

// Paints the window's rectangle `clip` of a W x H frame (0xFFRRGGBB words,
// `stride` words per row): black, then each visible layer in order. Layers
// with Blend come after all the others.
void ComposeLayers(std::uint32_t* frame, int W, int H, std::size_t stride, TRect clip,
                   const TImage* const* layers, int count);

}  // namespace tolva
