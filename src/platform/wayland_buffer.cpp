/*
 * Backs a Wayland buffer with anonymous memory shared with the compositor, so pixels written
 * through bits are not sent over the socket. Make sets the object up, the release listener clears
 * busy, and CopyFrom brings rectangles over from a twin buffer.
 */
#include "platform/wayland_buffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace tolva {

WaylandBuffer::~WaylandBuffer() {
  if (wl) wl_buffer_destroy(wl);
  if (bits) ::munmap(bits, bytes);
}

bool WaylandBuffer::Make(wl_shm* shm, int w, int h) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  const int fd = ::memfd_create("tolva-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  // The file grows with zero bytes, which is what makes a new buffer black.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return false;
  }
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so pool and descriptor can go now.
  wl_shm_pool_destroy(pool);
  ::close(fd);
  bits = static_cast<std::uint32_t*>(memory);
  bytes = size;
  width = w;
  height = h;
  static const wl_buffer_listener listener = {
      .release =
          [](void* data, wl_buffer*) {
            auto* b = static_cast<WaylandBuffer*>(data);
            // Cleared before the callback, so that released() already sees the buffer as free.
            b->busy = false;
            if (b->released) b->released();
          },
  };
  wl_buffer_add_listener(wl, &listener, this);
  return true;
}

void WaylandBuffer::CopyFrom(const WaylandBuffer& from, const std::vector<TRect>& rects) {
  for (const TRect& r : rects) {
    const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int rr = std::min(r.Right, width), b = std::min(r.Bottom, height);
    // Nothing left after clipping: a negative rr - l would become a huge length in the cast below.
    if (l >= rr || t >= b) continue;
    for (int y = t; y < b; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + l;
      std::memcpy(bits + at, from.bits + at, static_cast<std::size_t>(rr - l) * 4);
    }
  }
}

}  // namespace tolva
