// The parts of LayerScreens, shared by the files that make it up: the
// connection, the outputs and their surfaces (layer_screens.cpp) and the
// seat's input (layer_seat.cpp). Private to them.
#pragma once

#include <wayland-client.h>

#include <QObject>
#include <QSize>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/layer_screens.h"
#include "platform/painter.h"
#include "platform/wayland_buffer.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace tolva {

// One output and the show's surface on it.
struct LayerOutput {
  LayerScreens::Parts* parts = nullptr;
  std::uint32_t name = 0;  // the registry's
  wl_output* wl = nullptr;
  zxdg_output_v1* xdg = nullptr;
  int x = 0, y = 0;  // in the layout
  int scale = 1;
  int refreshMhz = 0;
  // Its current mode in device pixels, and its size in the layout where
  // xdg-output tells it: a full-screen window's size when the compositor
  // leaves it to the client.
  int modeWidth = 0, modeHeight = 0;
  int logicalWidth = 0, logicalHeight = 0;
  bool described = false;  // its first description is complete

  wl_surface* surface = nullptr;
  // The surface's role: a layer surface, or a full-screen window where the
  // compositor has no layer shell.
  zwlr_layer_surface_v1* layer = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  // The window's size from the compositor's last xdg_toplevel.configure,
  // taken with the xdg_surface.configure that ends it; 0 where the client
  // chooses.
  int pendingWidth = 0, pendingHeight = 0;
  int width = 0, height = 0;  // the surface's, logical pixels
  int bufferScale = 1;        // the scale its buffers were made for
  bool mapped = false;        // a buffer was committed
  // Black, what the surface shows until the show paints; it goes once the
  // show's first frame replaced it and the compositor let it go.
  std::unique_ptr<WaylandBuffer> black;
  bool painted = false;  // the show's first frame was committed

  QSize DeviceSize() const { return {width * bufferScale, height * bufferScale}; }
  // The output's size in the layout (logical pixels), as well as it is
  // known.
  QSize LogicalSize() const {
    if (logicalWidth > 0 && logicalHeight > 0) return {logicalWidth, logicalHeight};
    const int s = std::max(scale, 1);
    return {modeWidth / s, modeHeight / s};
  }
};

struct LayerScreens::Parts {
  LayerScreens* self = nullptr;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  xdg_wm_base* wmBase = nullptr;
  // Whether the surfaces are full-screen windows (xdg_toplevel) rather
  // than layer surfaces: where the compositor has no layer shell, or
  // where the caller asked for windows.
  bool windows = false;
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  std::list<LayerOutput> outputs;  // in the order advertised
  // Black buffers the compositor let go, destroyed by the next Flush, once
  // the events are handled (not inside their own release handler).
  std::vector<std::unique_ptr<WaylandBuffer>> retired;
  bool running = false;
  // The surfaces as the desktop's background, taking no keyboard.
  bool wallpaper = false;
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
    retired.clear();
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
  // The surface's size came from the compositor (a configure, acked):
  // black buffers of that size, and the show told.
  void Configure(LayerOutput& o, int w, int h);
  // The full-screen window's role on the output's new surface.
  void MakeWindow(LayerOutput& o);
  void ShowBlack(LayerOutput& o);
  void SettleLater();
  void Settle();
  // What the painter of a show on the output's surface needs.
  LayerSurface Surface(const LayerOutput& o) {
    return {.surface = o.surface,
            .shm = shm,
            .compositorVersion = compositorVersion,
            .scale = o.bufferScale > 0 ? o.bufferScale : 1,
            .broken = &broken,
            .painted = [this, name = o.name] { Painted(name); }};
  }
  // The show's first frame on the output's surface was committed: its
  // black buffer goes, now if the compositor has let it go, else when it
  // does (ShowBlack).
  void Painted(OutputId name) {
    LayerOutput* o = Find(name);
    if (!o) return;
    o->painted = true;
    if (o->black && !o->black->busy) o->black.reset();
  }

  // The seat's input (layer_seat.cpp): binds the seat the registry
  // advertised, with its pointer and keyboard as it has them; lets them go;
  // and reports the keyboard's focus going once it stayed away
  // kFocusMoveMs, in `context`'s thread.
  void BindSeat(std::uint32_t name, std::uint32_t version);
  void DropSeat();
  void WatchFocus(QObject* context);
};

}  // namespace tolva
