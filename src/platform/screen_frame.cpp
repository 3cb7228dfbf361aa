// The show's frame in memory shared with the X server (MIT-SHM), on Qt's own
// connection to the server.
#include "platform/screen_frame.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/xcb_util.h"

namespace tolva {
namespace {

// The window's depth when it shows 32-bit words 0x??RRGGBB in the order this
// machine stores them, the frame's own layout, put as it is; 0 otherwise.
std::uint8_t FrameWordDepth(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!a || !g || (g->depth != 24 && g->depth != 32)) return 0;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const std::uint16_t one = 1;
  const bool littleEndian = *reinterpret_cast<const std::uint8_t*>(&one) == 1;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return 0;
  bool format = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == g->depth) format = f.data->bits_per_pixel == 32;
  if (!format) return 0;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == a->visual)
          return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                         v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF
                     ? g->depth
                     : 0;
  return 0;
}

}  // namespace

struct ScreenFrame::Parts {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = XCB_NONE;
  xcb_gcontext_t gc = XCB_NONE;
  xcb_shm_seg_t seg = XCB_NONE;
  std::uint8_t depth = 24;
  void* memory = nullptr;
};

std::unique_ptr<ScreenFrame> ScreenFrame::Create(unsigned long window, int width, int height) {
  xcb_connection_t* c = XConnection();
  if (!c || width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return nullptr;
  const auto w = static_cast<xcb_window_t>(window);
  const std::uint8_t depth = FrameWordDepth(c, w);
  if (depth == 0) return nullptr;

  std::unique_ptr<ScreenFrame> frame(new ScreenFrame);
  Parts& p = *frame->parts_;
  p.c = c;
  p.window = w;
  p.depth = depth;
  frame->width_ = width;
  frame->height_ = height;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // Only this user may attach it; the server checks who asks.
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* memory = ::shmat(id, nullptr, 0);
  if (reinterpret_cast<std::intptr_t>(memory) == -1) {  // shmat's (void*)-1
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  p.memory = memory;
  // The server must attach before the segment is marked for removal; a
  // server on another machine refuses, and the show paints through Qt.
  p.seg = xcb_generate_id(c);
  const bool attached = !XcbFailed(c, xcb_shm_attach_checked(c, p.seg, static_cast<std::uint32_t>(id), 1));
  ::shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    p.seg = XCB_NONE;
    return nullptr;
  }
  p.gc = xcb_generate_id(c);
  // Black for FillBlack; no exposures: a put is never followed by events.
  const std::uint32_t values[] = {0, 0};
  xcb_create_gc(c, p.gc, w, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
  return frame;
}

ScreenFrame::ScreenFrame() : parts_(std::make_unique<Parts>()) {}

ScreenFrame::~ScreenFrame() {
  Parts& p = *parts_;
  if (p.c && XConnection() == p.c) {
    if (p.gc != XCB_NONE) xcb_free_gc(p.c, p.gc);
    // The server keeps its own attachment until it carries this out, so
    // puts still queued read valid memory; the segment goes with the last.
    if (p.seg != XCB_NONE) xcb_shm_detach(p.c, p.seg);
    xcb_flush(p.c);
  }
  if (p.memory) ::shmdt(p.memory);
}

std::uint32_t* ScreenFrame::Bits() const { return static_cast<std::uint32_t*>(parts_->memory); }

bool ScreenFrame::Clip(int& x, int& y, int& w, int& h) const {
  const int l = std::max(x, 0), t = std::max(y, 0);
  const int r = std::min(x + w, width_), b = std::min(y + h, height_);
  if (l >= r || t >= b) return false;
  x = l;
  y = t;
  w = r - l;
  h = b - t;
  return true;
}

void ScreenFrame::Put(int x, int y, int w, int h) {
  if (!Clip(x, y, w, h)) return;
  const Parts& p = *parts_;
  // The server reads the rectangle when it carries out the request, not
  // when it is sent, and nothing waits for it: a part the show changes again
  // in between is shown newer, and put again after that change, so the
  // window always ends with the frame as composed.
  xcb_shm_put_image(p.c, p.window, p.gc, static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_), static_cast<std::uint16_t>(x),
                    static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    p.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, p.seg, 0);
}

void ScreenFrame::FillBlack(int x, int y, int w, int h) {
  if (!Clip(x, y, w, h)) return;
  const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                             static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
  xcb_poly_fill_rectangle(parts_->c, parts_->window, parts_->gc, 1, &rect);
}

void ScreenFrame::MakePages() {
  // Advice only: an older kernel declines it, and the pages come on first
  // write as before.
  ::madvise(parts_->memory, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4,
            MADV_POPULATE_WRITE);
}

void ScreenFrame::Flush() { xcb_flush(parts_->c); }

}  // namespace tolva
