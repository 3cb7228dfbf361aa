// One wl_shm buffer of 32-bit words 0xXXRRGGBB (XRGB8888, the frame's own
// layout), black when made: what a layer-shell surface of the show shows,
// black or painted (layer_screens.cpp, layer_painter.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/pixels.h"

struct wl_buffer;
struct wl_shm;

namespace tolva {

struct WaylandBuffer {
  wl_buffer* wl = nullptr;
  std::uint32_t* bits = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  // Attached and committed, and not yet released by the compositor: not to
  // be written.
  bool busy = false;
  // What was composed into the other buffer since this one was last
  // written: to be copied from there before this one is written again.
  std::vector<TRect> stale;
  // Called when the compositor releases it.
  std::function<void()> released;

  WaylandBuffer() = default;
  WaylandBuffer(const WaylandBuffer&) = delete;
  WaylandBuffer& operator=(const WaylandBuffer&) = delete;
  ~WaylandBuffer();

  // A width x height buffer from `shm`; false when the memory cannot be had.
  bool Make(wl_shm* shm, int w, int h);
  // Copies the rectangles from `from`, a buffer of the same size.
  void CopyFrom(const WaylandBuffer& from, const std::vector<TRect>& rects);
};

}  // namespace tolva
