// The show's frame in memory the X server reads itself (MIT-SHM), for the
// MIT-SHM painter (shm_painter.cpp).
#pragma once

#include <cstdint>
#include <memory>

namespace tolva {

// The show's frame in memory that the X server reads itself (MIT-SHM): the
// show composes what changed into it, and each changed rectangle goes to the
// window as one request, without waiting for the server and without Qt's
// painting. The frame starts black.
class ScreenFrame {
 public:
  // A frame of width x height device pixels for the window `window`; null
  // without X, when the server has no MIT-SHM or cannot attach our memory (a
  // display on another machine), or when the window's pixels are not 32-bit
  // words 0x??RRGGBB.
  static std::unique_ptr<ScreenFrame> Create(unsigned long window, int width, int height);
  ~ScreenFrame();
  ScreenFrame(const ScreenFrame&) = delete;
  ScreenFrame& operator=(const ScreenFrame&) = delete;

  // Rows of Width() words 0xFFRRGGBB, one after another.
  std::uint32_t* Bits() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Queues the rectangle of the frame, in device pixels and clipped to the
  // frame, for the same place on the window.
  void Put(int x, int y, int w, int h);
  // Queues black for the rectangle of the window, without reading the
  // frame: for the window's first paint, before the show draws.
  void FillBlack(int x, int y, int w, int h);
  // Makes all of the frame's memory now, in one call rather than a fault
  // for each page the show first writes (it writes all of them sooner or
  // later); not before the window is black, which it would delay.
  void MakePages();
  // Sends what was queued.
  void Flush();

 private:
  ScreenFrame();
  // Clips the rectangle to the frame; false when nothing is left.
  bool Clip(int& x, int& y, int& w, int& h) const;
  struct Parts;
  std::unique_ptr<Parts> parts_;
  int width_ = 0, height_ = 0;
};

}  // namespace tolva
