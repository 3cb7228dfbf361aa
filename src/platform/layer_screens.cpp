// The show's surfaces on the layer shell, on a Wayland connection of the
// program's own (libwayland-client) read and flushed in Qt's event loop.
#include "platform/layer_screens.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <vector>

#include "show/show.h"
// The layer shell's generated header names a parameter `namespace`, a word
// C++ keeps for itself.
#define namespace name_space  // NOLINT
#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wayland/xdg-output-unstable-v1-client-protocol.h"

namespace tolva {
namespace {

// How long a keyboard focus that left the show's surfaces has to come back
// to one of them before it counts as gone: a compositor moving it from one
// of the show's surfaces to another sends the leave and the enter together.
constexpr int kFocusMoveMs = 100;
// How long after the compositor has taken the first surfaces the show waits
// for the pointer to enter one, to learn which output it is on (sway tells
// once it has arranged the new surfaces, a frame or so later). The show
// begins with a pause anyway.
constexpr int kPointerWaitMs = 300;

// One wl_shm buffer of 32-bit words 0xXXRRGGBB (XRGB8888, the frame's own
// layout), black when made.
struct Buffer {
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

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    if (wl) wl_buffer_destroy(wl);
    if (bits) ::munmap(bits, bytes);
  }

  // A width x height buffer from `shm`; false when the memory cannot be had.
  bool Make(wl_shm* shm, int w, int h) {
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    const int fd = ::memfd_create("tolva-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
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
    wl_shm_pool_destroy(pool);
    ::close(fd);
    bits = static_cast<std::uint32_t*>(memory);
    bytes = size;
    width = w;
    height = h;
    static const wl_buffer_listener listener = {
        .release =
            [](void* data, wl_buffer*) {
              auto* b = static_cast<Buffer*>(data);
              b->busy = false;
              if (b->released) b->released();
            },
    };
    wl_buffer_add_listener(wl, &listener, this);
    return true;
  }

  // Copies the rectangles from `from`, a buffer of the same size.
  void CopyFrom(const Buffer& from, const std::vector<TRect>& rects) {
    for (const TRect& r : rects) {
      const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
      const int rr = std::min(r.Right, width), b = std::min(r.Bottom, height);
      if (l >= rr || t >= b) continue;
      for (int y = t; y < b; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + l;
        std::memcpy(bits + at, from.bits + at, static_cast<std::size_t>(rr - l) * 4);
      }
    }
  }
};

class LayerPainter;

}  // namespace

// One output and the show's surface on it.
struct LayerOutput {
  LayerScreens::Parts* parts = nullptr;
  std::uint32_t name = 0;  // the registry's
  wl_output* wl = nullptr;
  zxdg_output_v1* xdg = nullptr;
  int x = 0, y = 0;  // in the layout
  int scale = 1;
  int refreshMhz = 0;
  bool described = false;  // its first description is complete

  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  int width = 0, height = 0;  // the surface's, logical pixels
  int bufferScale = 1;        // the scale its buffers were made for
  bool mapped = false;        // a buffer was committed
  // Black, what the surface shows where the show does not paint.
  std::unique_ptr<Buffer> black;

  QSize DeviceSize() const { return {width * bufferScale, height * bufferScale}; }
};

struct LayerScreens::Parts {
  LayerScreens* self = nullptr;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  std::list<LayerOutput> outputs;  // in the order advertised
  bool running = false;
  bool broken = false;
  Events events;

  // Whether Settled was reported.
  bool settled = false;
  wl_callback* settleSync = nullptr;
  // Waits for the pointer to enter a surface before reporting Settled.
  QTimer settleWait;

  // Input.
  LayerOutput* pointerOn = nullptr;
  LayerOutput* pointerFirst = nullptr;  // where the pointer was first seen
  double pointerX = 0, pointerY = 0;
  LayerOutput* focusOn = nullptr;
  bool focused = false;
  QTimer focusGone;

  std::unique_ptr<QSocketNotifier> readable, writable;

  LayerOutput* Find(wl_surface* surface) {
    if (!surface) return nullptr;
    for (LayerOutput& o : outputs)
      if (o.surface == surface) return &o;
    return nullptr;
  }
  LayerOutput* Find(OutputId id) {
    for (LayerOutput& o : outputs)
      if (o.name == id) return &o;
    return nullptr;
  }

  void Fail(const std::string& why) {
    if (broken) return;
    broken = true;
    readable.reset();
    writable.reset();
    if (events.Gone) events.Gone(why);
  }

  // After a read or a request: the connection's state, and what it says
  // when it broke.
  bool Check() {
    const int err = wl_display_get_error(display);
    if (err == 0) return true;
    if (err == EPROTO) {
      const wl_interface* iface = nullptr;
      std::uint32_t id = 0;
      const std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
      Fail("the Wayland compositor refused a request (" + std::string(iface ? iface->name : "?") + " error " +
           std::to_string(code) + ")");
    } else {
      Fail(std::string("the connection to the Wayland compositor broke: ") + std::strerror(err));
    }
    return false;
  }

  void Dispatch() {
    if (broken) return;
    if (wl_display_dispatch(display) < 0) Check();
  }

  // Before Qt's event loop sleeps: what the handlers queued goes out.
  void Flush() {
    if (broken) return;
    wl_display_dispatch_pending(display);
    if (wl_display_flush(display) < 0) {
      if (errno == EAGAIN) {
        // The socket is full: the rest goes once the compositor reads.
        if (writable) writable->setEnabled(true);
      } else {
        Check();
      }
    }
  }

  void AddOutput(std::uint32_t name, std::uint32_t version);
  void RemoveOutput(std::uint32_t name);
  void Described(LayerOutput& o);
  void MakeSurface(LayerOutput& o);
  void DropSurface(LayerOutput& o);
  // The output's surface goes, after a show on it was told.
  void Lose(LayerOutput& o);
  void Configure(LayerOutput& o, std::uint32_t serial, int w, int h);
  void ShowBlack(LayerOutput& o);
  void SettleLater();
  void Settle();
  void BindSeat(std::uint32_t name, std::uint32_t version);
};

namespace {

// The show on the surface of one output: the show composes what changed
// into one of two buffers, and that buffer is committed with those
// rectangles damaged. A commit waits for the compositor's last frame to be
// shown, and for a free buffer, but the show never does: what it changes
// meanwhile goes into the next commit.
class LayerPainter : public ShowPainter {
 public:
  LayerPainter(LayerScreens::Parts& parts, LayerOutput& output, Show& show)
      : parts_(parts), output_(output), show_(show) {
    for (auto& b : buffers_) {
      b = std::make_unique<Buffer>();
      if (b->Make(parts_.shm, show.W, show.H)) b->released = [this] { Commit(); };
      else b.reset();
    }
    // Without a buffer the show runs unseen on a black surface: input still
    // ends it.
    if (!buffers_[0] && !buffers_[1])
      qWarning("tolva: no memory for the show's frame of %d x %d pixels", show.W, show.H);
  }
  ~LayerPainter() override {
    if (frame_) wl_callback_destroy(frame_);
  }

  bool OnScreen() const override { return true; }

  void Begin() override {
    begun_ = true;
    Commit();
  }

  void Changed() override {
    wanted_ = true;
    Commit();
  }

  // The compositor repaints from the buffers it holds: there is nothing to
  // expose.
  void Exposed(const QRegion&) override {}

  // The compositor showed the last commit, or released a buffer: what is
  // waiting goes now.
  void Commit() {
    if (!begun_ || frame_ || !wanted_ || parts_.broken) return;
    Buffer* to = nullptr;
    if (last_ && !last_->busy) to = last_;
    else
      for (auto& b : buffers_)
        if (b && !b->busy) to = b.get();
    if (!to) return;  // both held: the next release brings it
    if (to != last_ && last_) {
      to->CopyFrom(*last_, to->stale);
      to->stale.clear();
    } else if (to != last_) {
      to->stale.clear();
    }
    wanted_ = false;
    show_.ComposeChanged(to->bits, static_cast<std::size_t>(to->width));
    const std::vector<TRect>& changed = show_.ChangedRects();
    if (changed.empty() && !first_) {
      // Composed into a free buffer that will be written again next time.
      last_ = to;
      return;
    }
    for (auto& b : buffers_)
      if (b && b.get() != to) {
        auto& stale = b->stale;
        stale.insert(stale.end(), changed.begin(), changed.end());
        // A long list of small rectangles is copied as its bounding box.
        if (stale.size() > 256) {
          TRect box;
          for (const TRect& r : stale) box = Unite(box, r);
          stale.assign(1, box);
        }
      }
    wl_surface* s = output_.surface;
    wl_surface_attach(s, to->wl, 0, 0);
    if (first_ || parts_.compositorVersion < 4) {
      // Before damage in buffer pixels (wl_surface 4), the whole surface.
      wl_surface_damage(s, 0, 0, INT32_MAX, INT32_MAX);
    } else {
      for (const TRect& r : changed) wl_surface_damage_buffer(s, r.Left, r.Top, r.Width(), r.Height());
    }
    first_ = false;
    frame_ = wl_surface_frame(s);
    static const wl_callback_listener listener = {
        .done =
            [](void* data, wl_callback*, std::uint32_t) {
              auto* self = static_cast<LayerPainter*>(data);
              wl_callback_destroy(self->frame_);
              self->frame_ = nullptr;
              self->Commit();
            },
    };
    wl_callback_add_listener(frame_, &listener, this);
    wl_surface_commit(s);
    to->busy = true;
    last_ = to;
  }

 private:
  LayerScreens::Parts& parts_;
  LayerOutput& output_;
  Show& show_;
  std::unique_ptr<Buffer> buffers_[2];
  Buffer* last_ = nullptr;  // the buffer written last
  wl_callback* frame_ = nullptr;
  bool begun_ = false;
  bool wanted_ = false;  // the show changed since the last commit
  bool first_ = true;    // the surface still shows its black buffer
};

const wl_output_listener kOutputListener = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t) {
          auto* o = static_cast<LayerOutput*>(data);
          // The layout position where xdg-output does not tell it.
          if (!o->xdg) {
            o->x = x;
            o->y = y;
          }
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t, std::int32_t, std::int32_t refresh) {
          if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<LayerOutput*>(data)->refreshMhz = refresh;
        },
    .done =
        [](void* data, wl_output*) {
          static_cast<LayerOutput*>(data)->parts->Described(*static_cast<LayerOutput*>(data));
        },
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<LayerOutput*>(data)->scale = std::max(1, factor); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
          static_cast<LayerOutput*>(data)->x = x;
          static_cast<LayerOutput*>(data)->y = y;
        },
    .logical_size = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const zwlr_layer_surface_v1_listener kLayerListener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
          auto* o = static_cast<LayerOutput*>(data);
          o->parts->Configure(*o, serial, static_cast<int>(w), static_cast<int>(h));
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
          auto* o = static_cast<LayerOutput*>(data);
          o->parts->Lose(*o);
        },
};

const wl_pointer_listener kPointerListener = {
    .enter =
        [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t sx,
           wl_fixed_t sy) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          // No cursor over the show.
          wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
          p->pointerOn = p->Find(surface);
          if (!p->pointerOn) return;
          if (!p->pointerFirst) {
            p->pointerFirst = p->pointerOn;
            // Waited for: the show learns where the pointer is.
            if (p->settleWait.isActive()) {
              p->settleWait.stop();
              p->Settle();
            }
          }
          p->pointerX = wl_fixed_to_double(sx);
          p->pointerY = wl_fixed_to_double(sy);
          if (p->events.Pointer)
            p->events.Pointer(p->pointerOn->x + p->pointerX, p->pointerOn->y + p->pointerY);
        },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { static_cast<LayerScreens::Parts*>(data)->pointerOn = nullptr; },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          if (!p->pointerOn) return;
          p->pointerX = wl_fixed_to_double(sx);
          p->pointerY = wl_fixed_to_double(sy);
          if (p->events.Pointer)
            p->events.Pointer(p->pointerOn->x + p->pointerX, p->pointerOn->y + p->pointerY);
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          if (state == WL_POINTER_BUTTON_STATE_PRESSED && p->pointerOn && p->events.Button)
            p->events.Button();
        },
    // Scrolling is no button press, as on X11.
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener kKeyboardListener = {
    // The show reads no keymap: any key ends it.
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { ::close(fd); },
    .enter =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          p->focusOn = p->Find(surface);
          if (!p->focusOn) return;
          p->focusGone.stop();
          if (!p->focused) {
            p->focused = true;
            if (p->events.FocusIn) p->events.FocusIn();
          }
        },
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          p->focusOn = nullptr;
          if (p->focused) p->focusGone.start();
        },
    // Keys held when the focus came are in enter's list, not here: only a
    // new press counts.
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          if (state == WL_KEYBOARD_KEY_STATE_PRESSED && p->focusOn && p->events.Key) p->events.Key();
        },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener kSeatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          const bool hasPointer = caps & WL_SEAT_CAPABILITY_POINTER;
          const bool hasKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
          if (hasPointer && !p->pointer) {
            p->pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(p->pointer, &kPointerListener, p);
          } else if (!hasPointer && p->pointer) {
            wl_pointer_destroy(p->pointer);
            p->pointer = nullptr;
            p->pointerOn = nullptr;
          }
          if (hasKeyboard && !p->keyboard) {
            p->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(p->keyboard, &kKeyboardListener, p);
          } else if (!hasKeyboard && p->keyboard) {
            wl_keyboard_destroy(p->keyboard);
            p->keyboard = nullptr;
            p->focusOn = nullptr;
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* iface, std::uint32_t version) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          const std::string i = iface;
          const auto bind = [&](const wl_interface* what, std::uint32_t upTo) {
            return wl_registry_bind(registry, name, what, std::min(version, upTo));
          };
          if (i == wl_compositor_interface.name && !p->compositor) {
            p->compositorVersion = std::min(version, 4u);
            p->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
          } else if (i == wl_shm_interface.name && !p->shm) {
            p->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
          } else if (i == zwlr_layer_shell_v1_interface.name && !p->layerShell) {
            p->layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
          } else if (i == zxdg_output_manager_v1_interface.name && !p->xdgOutputs) {
            p->xdgOutputs = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
            for (LayerOutput& o : p->outputs)
              if (!o.xdg) {
                o.xdg = zxdg_output_manager_v1_get_xdg_output(p->xdgOutputs, o.wl);
                zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
              }
          } else if (i == wl_seat_interface.name && !p->seat) {
            p->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(p->seat, &kSeatListener, p);
          } else if (i == wl_output_interface.name) {
            p->AddOutput(name, version);
          }
        },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { static_cast<LayerScreens::Parts*>(data)->RemoveOutput(name); },
};

}  // namespace

void LayerScreens::Parts::AddOutput(std::uint32_t name, std::uint32_t version) {
  LayerOutput& o = outputs.emplace_back();
  o.parts = this;
  o.name = name;
  o.wl =
      static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
  wl_output_add_listener(o.wl, &kOutputListener, &o);
  if (xdgOutputs) {
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, o.wl);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
  }
  // An output of version 1 sends no done: it is described at once.
  if (version < 2) o.described = true;
}

void LayerScreens::Parts::Described(LayerOutput& o) {
  const bool first = !o.described;
  o.described = true;
  if (!running) return;
  if (first || !o.surface) {
    MakeSurface(o);
  } else if (o.scale != o.bufferScale && o.width > 0) {
    // A new scale: buffers of the new size, as for a new size.
    Configure(o, 0, o.width, o.height);
  }
}

void LayerScreens::Parts::MakeSurface(LayerOutput& o) {
  if (o.surface || !o.described) return;
  o.surface = wl_compositor_create_surface(compositor);
  o.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, o.surface, o.wl,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tolva");
  zwlr_layer_surface_v1_add_listener(o.layer, &kLayerListener, &o);
  zwlr_layer_surface_v1_set_anchor(
      o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer,
                                                   ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  // The first commit has no buffer: the compositor answers with the size.
  wl_surface_commit(o.surface);
}

void LayerScreens::Parts::DropSurface(LayerOutput& o) {
  if (pointerOn == &o) pointerOn = nullptr;
  if (pointerFirst == &o) pointerFirst = nullptr;
  if (focusOn == &o) focusOn = nullptr;
  if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
  if (o.surface) wl_surface_destroy(o.surface);
  o.layer = nullptr;
  o.surface = nullptr;
  o.black.reset();
  o.mapped = false;
  o.width = o.height = 0;
}

void LayerScreens::Parts::Lose(LayerOutput& o) {
  const bool wasMapped = o.mapped;
  o.mapped = false;
  // The painter goes before the surface it paints.
  if (wasMapped && events.Lost) events.Lost(o.name);
  DropSurface(o);
}

void LayerScreens::Parts::Configure(LayerOutput& o, std::uint32_t serial, int w, int h) {
  if (serial) zwlr_layer_surface_v1_ack_configure(o.layer, serial);
  const bool resized = w != o.width || h != o.height || o.scale != o.bufferScale || !o.mapped;
  if (!resized) {
    // The same size again: the surface keeps what it shows, but the ack
    // needs a commit.
    wl_surface_commit(o.surface);
    return;
  }
  o.width = w;
  o.height = h;
  o.bufferScale = o.scale;
  ShowBlack(o);
  if (!o.mapped) {
    o.mapped = true;
    if (events.Mapped) events.Mapped();
  }
  if (events.Ready) events.Ready(o.name, o.DeviceSize());
  if (!settled) SettleLater();
}

void LayerScreens::Parts::ShowBlack(LayerOutput& o) {
  o.black = std::make_unique<Buffer>();
  const QSize size = o.DeviceSize();
  if (!o.black->Make(shm, size.width(), size.height())) {
    o.black.reset();
    Fail("no memory for the show's surface of " + std::to_string(size.width()) + " x " +
         std::to_string(size.height()) + " pixels");
    return;
  }
  wl_surface_set_buffer_scale(o.surface, o.bufferScale);
  wl_surface_attach(o.surface, o.black->wl, 0, 0);
  wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(o.surface);
}

void LayerScreens::Parts::SettleLater() {
  // Once the compositor has handled the first commits, and told of the
  // pointer entering a surface if it is on one.
  if (settleSync) return;
  settleSync = wl_display_sync(display);
  static const wl_callback_listener listener = {
      .done =
          [](void* data, wl_callback* cb, std::uint32_t) {
            auto* p = static_cast<LayerScreens::Parts*>(data);
            wl_callback_destroy(cb);
            p->settleSync = nullptr;
            if (p->pointerFirst) p->Settle();
            else p->settleWait.start();
          },
  };
  wl_callback_add_listener(settleSync, &listener, this);
}

void LayerScreens::Parts::Settle() {
  // With no surface mapped (all went meanwhile), the next one to map
  // settles.
  if (settled || std::none_of(outputs.begin(), outputs.end(), [](const LayerOutput& o) { return o.mapped; }))
    return;
  settled = true;
  std::optional<OutputId> pointer;
  if (pointerFirst && pointerFirst->mapped) pointer = pointerFirst->name;
  if (events.Settled) events.Settled(pointer);
}

void LayerScreens::Parts::RemoveOutput(std::uint32_t name) {
  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    if (it->name != name) continue;
    LayerOutput& o = *it;
    Lose(o);
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    // wl_output.release is version 3's; an older one is only forgotten.
    if (wl_output_get_version(o.wl) >= 3) wl_output_release(o.wl);
    else wl_output_destroy(o.wl);
    outputs.erase(it);
    return;
  }
}

LayerScreens::LayerScreens() : parts_(std::make_unique<Parts>()) { parts_->self = this; }

LayerScreens::~LayerScreens() {
  Parts& p = *parts_;
  p.readable.reset();
  p.writable.reset();
  if (!p.display) return;
  if (p.settleSync) wl_callback_destroy(p.settleSync);
  for (LayerOutput& o : p.outputs) {
    p.DropSurface(o);
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    wl_output_destroy(o.wl);
  }
  if (p.pointer) wl_pointer_destroy(p.pointer);
  if (p.keyboard) wl_keyboard_destroy(p.keyboard);
  if (p.seat) wl_seat_destroy(p.seat);
  if (p.xdgOutputs) zxdg_output_manager_v1_destroy(p.xdgOutputs);
  if (p.layerShell) zwlr_layer_shell_v1_destroy(p.layerShell);
  if (p.shm) wl_shm_destroy(p.shm);
  if (p.compositor) wl_compositor_destroy(p.compositor);
  if (p.registry) wl_registry_destroy(p.registry);
  wl_display_flush(p.display);
  wl_display_disconnect(p.display);
}

std::unique_ptr<LayerScreens> LayerScreens::Open(std::string& why, bool& noLayerShell) {
  noLayerShell = false;
  std::unique_ptr<LayerScreens> screens(new LayerScreens);
  Parts& p = *screens->parts_;
  p.display = wl_display_connect(nullptr);
  if (!p.display) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    why = std::string("cannot connect to the Wayland compositor ") + (name ? name : "") + ": " +
          std::strerror(errno);
    return nullptr;
  }
  p.registry = wl_display_get_registry(p.display);
  wl_registry_add_listener(p.registry, &kRegistryListener, &p);
  // The globals, then what the outputs and the seat say of themselves.
  for (int round = 0; round < 2; ++round)
    if (wl_display_roundtrip(p.display) < 0) {
      why = "the Wayland compositor closed the connection";
      return nullptr;
    }
  if (!p.compositor || p.compositorVersion < 3 || !p.shm) {
    why = "the Wayland compositor lacks wl_compositor 3 or wl_shm";
    return nullptr;
  }
  if (!p.layerShell) {
    why = "the Wayland compositor has no layer shell (zwlr_layer_shell_v1)";
    noLayerShell = true;
    return nullptr;
  }
  return screens;
}

void LayerScreens::Run(Events events) {
  Parts& p = *parts_;
  p.events = std::move(events);
  p.running = true;
  p.settleWait.setSingleShot(true);
  p.settleWait.setInterval(kPointerWaitMs);
  connect(&p.settleWait, &QTimer::timeout, this, [&p] { p.Settle(); });
  p.focusGone.setSingleShot(true);
  p.focusGone.setInterval(kFocusMoveMs);
  connect(&p.focusGone, &QTimer::timeout, this, [&p] {
    if (p.focusOn || !p.focused) return;
    p.focused = false;
    if (p.events.FocusOut) p.events.FocusOut();
  });
  const int fd = wl_display_get_fd(p.display);
  p.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(p.readable.get(), &QSocketNotifier::activated, this, [&p] { p.Dispatch(); });
  p.writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  p.writable->setEnabled(false);
  connect(p.writable.get(), &QSocketNotifier::activated, this, [&p] {
    p.writable->setEnabled(false);
    p.Flush();
  });
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [&p] { p.Flush(); });
  for (LayerOutput& o : p.outputs) p.MakeSurface(o);
  p.Flush();
}

std::vector<LayerScreens::OutputId> LayerScreens::Mapped() const {
  std::vector<OutputId> ids;
  for (const LayerOutput& o : parts_->outputs)
    if (o.mapped) ids.push_back(o.name);
  return ids;
}

QSize LayerScreens::Size(OutputId id) const {
  const LayerOutput* o = parts_->Find(id);
  return o && o->mapped ? o->DeviceSize() : QSize();
}

std::unique_ptr<ShowPainter> LayerScreens::MakePainter(OutputId id, Show& show) {
  LayerOutput* o = parts_->Find(id);
  if (!o || !o->mapped) return nullptr;
  return std::make_unique<LayerPainter>(*parts_, *o, show);
}

int LayerScreens::RefreshMs(OutputId id) const {
  const LayerOutput* o = parts_->Find(id);
  return RefreshInterval(o ? o->refreshMhz / 1000.0 : 0);
}

}  // namespace tolva
