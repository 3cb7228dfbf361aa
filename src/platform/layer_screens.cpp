// The show's surfaces on the layer shell, or as full-screen windows where
// the compositor has none, on a Wayland connection of the program's own
// (libwayland-client) read and flushed in Qt's event loop: the connection,
// the outputs and a surface on each. The seat's input is in layer_seat.cpp,
// the painter in layer_painter.cpp.
#include "platform/layer_screens.h"

#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/layer_parts.h"
// The layer shell's generated header names a parameter `namespace`, a word
// C++ keeps for itself.
#define namespace name_space  // NOLINT
#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wayland/xdg-output-unstable-v1-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace tolva {
namespace {

// How long after the compositor has taken the first surfaces the show waits
// for the pointer to enter one, to learn which output it is on (sway tells
// once it has arranged the new surfaces, a frame or so later). The show
// begins with a pause anyway.
constexpr int kPointerWaitMs = 300;

// A full-screen window's size on an output that tells none, where the
// compositor leaves the size to the client too.
constexpr int kUnknownWidth = 1024, kUnknownHeight = 768;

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
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
           std::int32_t refresh) {
          if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
          auto* o = static_cast<LayerOutput*>(data);
          o->refreshMhz = refresh;
          o->modeWidth = w;
          o->modeHeight = h;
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
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
          static_cast<LayerOutput*>(data)->logicalWidth = w;
          static_cast<LayerOutput*>(data)->logicalHeight = h;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const zwlr_layer_surface_v1_listener kLayerListener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
          auto* o = static_cast<LayerOutput*>(data);
          zwlr_layer_surface_v1_ack_configure(layer, serial);
          o->parts->Configure(*o, static_cast<int>(w), static_cast<int>(h));
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
          auto* o = static_cast<LayerOutput*>(data);
          // The output stays in the list without a surface, so its next done makes a new one
          // through Described.
          o->parts->Lose(*o);
        },
};

const xdg_wm_base_listener kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_toplevel_listener kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
          auto* o = static_cast<LayerOutput*>(data);
          o->pendingWidth = std::max(0, w);
          o->pendingHeight = std::max(0, h);
        },
    .close =
        [](void* data, xdg_toplevel*) {
          auto* p = static_cast<LayerOutput*>(data)->parts;
          if (p->events.Closed) p->events.Closed();
        },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto* o = static_cast<LayerOutput*>(data);
          xdg_surface_ack_configure(surface, serial);
          // A full-screen window whose size the compositor leaves open
          // takes its output's.
          QSize size(o->pendingWidth, o->pendingHeight);
          if (size.isEmpty()) size = o->LogicalSize();
          if (size.isEmpty()) size = QSize(kUnknownWidth, kUnknownHeight);
          o->parts->Configure(*o, size.width(), size.height());
        },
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
          } else if (i == xdg_wm_base_interface.name && !p->wmBase) {
            p->wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 3));
            xdg_wm_base_add_listener(p->wmBase, &kWmBaseListener, p);
          } else if (i == zxdg_output_manager_v1_interface.name && !p->xdgOutputs) {
            p->xdgOutputs = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
            for (LayerOutput& o : p->outputs)
              if (!o.xdg) {
                o.xdg = zxdg_output_manager_v1_get_xdg_output(p->xdgOutputs, o.wl);
                zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
              }
          } else if (i == wl_seat_interface.name && !p->seat) {
            p->BindSeat(name, version);
          } else if (i == wl_output_interface.name) {
            p->AddOutput(name, version);
          }
        },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { static_cast<LayerScreens::Parts*>(data)->RemoveOutput(name); },
};

}  // namespace

void LayerScreens::Parts::AddOutput(std::uint32_t name, std::uint32_t version) {
  // The listeners keep this address as their data. A std::list leaves its elements in place as
  // others come and go, which a vector would not.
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
    Configure(o, o.width, o.height);
  }
}

void LayerScreens::Parts::MakeSurface(LayerOutput& o) {
  if (o.surface || !o.described) return;
  o.surface = wl_compositor_create_surface(compositor);
  if (windows) {
    MakeWindow(o);
    return;
  }
  o.layer = zwlr_layer_shell_v1_get_layer_surface(
      layerShell, o.surface, o.wl,
      wallpaper ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
      wallpaper ? "wallpaper" : "tolva");
  zwlr_layer_surface_v1_add_listener(o.layer, &kLayerListener, &o);
  zwlr_layer_surface_v1_set_anchor(
      o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      o.layer, wallpaper ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                         : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  // The first commit has no buffer: the compositor answers with the size.
  wl_surface_commit(o.surface);
}

void LayerScreens::Parts::MakeWindow(LayerOutput& o) {
  o.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, o.surface);
  xdg_surface_add_listener(o.xdgSurface, &kXdgSurfaceListener, &o);
  o.toplevel = xdg_surface_get_toplevel(o.xdgSurface);
  xdg_toplevel_add_listener(o.toplevel, &kToplevelListener, &o);
  xdg_toplevel_set_title(o.toplevel, wallpaper ? "tolva wallpaper" : "tolva");
  xdg_toplevel_set_app_id(o.toplevel, "tolva");
  xdg_toplevel_set_fullscreen(o.toplevel, o.wl);
  // As for a layer surface: the compositor answers the first, empty commit
  // with the size.
  wl_surface_commit(o.surface);
}

void LayerScreens::Parts::DropSurface(LayerOutput& o) {
  if (pointerOn == &o) pointerOn = nullptr;
  if (pointerFirst == &o) pointerFirst = nullptr;
  if (focusOn == &o) focusOn = nullptr;
  if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
  if (o.toplevel) xdg_toplevel_destroy(o.toplevel);
  if (o.xdgSurface) xdg_surface_destroy(o.xdgSurface);
  if (o.surface) wl_surface_destroy(o.surface);
  o.layer = nullptr;
  o.toplevel = nullptr;
  o.xdgSurface = nullptr;
  o.pendingWidth = o.pendingHeight = 0;
  o.surface = nullptr;
  o.black.reset();
  o.mapped = false;
  o.width = o.height = 0;
}

void LayerScreens::Parts::Lose(LayerOutput& o) {
  const bool wasMapped = o.mapped;
  // Cleared before the event, so that a handler asking Mapped, Size or Surface no longer gets this
  // output. An output that was not mapped was not announced, and so is not reported lost.
  o.mapped = false;
  // The painter goes before the surface it paints.
  if (wasMapped && events.Lost) events.Lost(o.name);
  DropSurface(o);
}

void LayerScreens::Parts::Configure(LayerOutput& o, int w, int h) {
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
  o.black = std::make_unique<WaylandBuffer>();
  const QSize size = o.DeviceSize();
  if (!o.black->Make(shm, size.width(), size.height())) {
    o.black.reset();
    Fail("no memory for the show's surface of " + std::to_string(size.width()) + " x " +
         std::to_string(size.height()) + " pixels");
    return;
  }
  // It goes once the show's first frame replaced it and the compositor let
  // it go, whichever comes last (Painted): a screenful of shared memory an
  // output less, for as long as the show runs. Until the compositor lets it
  // go, it may read it: some keep a surface's buffer as its content.
  o.painted = false;
  WaylandBuffer* made = o.black.get();
  made->released = [this, &o, made] {
    if (o.black.get() == made && o.painted) retired.push_back(std::move(o.black));
  };
  wl_surface_set_buffer_scale(o.surface, o.bufferScale);
  wl_surface_attach(o.surface, o.black->wl, 0, 0);
  wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(o.surface);
  made->busy = true;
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
            // Cleared before Settle, since the destructor destroys any callback still noted here,
            // and so that a later configure can ask for a new sync.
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
  // Set before the event, so Settled is reported once even if its handler leads back here.
  settled = true;
  // Stays empty if the pointer was not seen on a surface, or if that surface is gone.
  std::optional<OutputId> pointer;
  if (pointerFirst && pointerFirst->mapped) pointer = pointerFirst->name;
  if (events.Settled) events.Settled(pointer);
}

// The registry reports any global's removal by name; one that matches no output changes nothing.
void LayerScreens::Parts::RemoveOutput(std::uint32_t name) {
  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    if (it->name != name) continue;
    LayerOutput& o = *it;
    // Comes before the erase, while the handler of Lost and the input pointers can still refer to
    // the output.
    Lose(o);
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    // wl_output.release is version 3's; an older one is only forgotten.
    if (wl_output_get_version(o.wl) >= 3) wl_output_release(o.wl);
    else wl_output_destroy(o.wl);
    // The iterator is invalid after this, hence the return at once.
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
  p.DropSeat();
  if (p.xdgOutputs) zxdg_output_manager_v1_destroy(p.xdgOutputs);
  if (p.layerShell) zwlr_layer_shell_v1_destroy(p.layerShell);
  if (p.wmBase) xdg_wm_base_destroy(p.wmBase);
  if (p.shm) wl_shm_destroy(p.shm);
  if (p.compositor) wl_compositor_destroy(p.compositor);
  if (p.registry) wl_registry_destroy(p.registry);
  wl_display_flush(p.display);
  wl_display_disconnect(p.display);
}

std::unique_ptr<LayerScreens> LayerScreens::Open(std::string& why, bool& noShell, bool windows) {
  noShell = false;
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
  // Full-screen windows where there is no layer shell.
  p.windows = windows || !p.layerShell;
  if (p.windows && !p.wmBase) {
    why = "the Wayland compositor has neither the layer shell (zwlr_layer_shell_v1) nor xdg_wm_base";
    noShell = true;
    return nullptr;
  }
  return screens;
}

void LayerScreens::Run(Events events, Layer layer) {
  Parts& p = *parts_;
  // Stored before any surface is made, since the configure events that follow report through them.
  p.events = std::move(events);
  p.wallpaper = layer == Layer::Wallpaper;
  p.running = true;
  p.settleWait.setSingleShot(true);
  p.settleWait.setInterval(kPointerWaitMs);
  connect(&p.settleWait, &QTimer::timeout, this, [&p] { p.Settle(); });
  p.WatchFocus(this);
  const int fd = wl_display_get_fd(p.display);
  p.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(p.readable.get(), &QSocketNotifier::activated, this, [&p] { p.Dispatch(); });
  p.writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  // A socket is writable nearly all the time, so this would wake the loop constantly. Flush
  // enables it when the socket is full, and each activation turns it off before trying again.
  p.writable->setEnabled(false);
  connect(p.writable.get(), &QSocketNotifier::activated, this, [&p] {
    p.writable->setEnabled(false);
    p.Flush();
  });
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [&p] { p.Flush(); });
  // Outputs not yet described are passed over here and get their surface from Described.
  for (LayerOutput& o : p.outputs) p.MakeSurface(o);
  p.Flush();
}

std::vector<LayerScreens::OutputId> LayerScreens::Mapped() const {
  std::vector<OutputId> ids;
  for (const LayerOutput& o : parts_->outputs)
    if (o.mapped) ids.push_back(o.name);
  return ids;
}

// In buffer pixels: a surface of 1920 x 1080 at scale 2 gives 3840 x 2160. An unknown or unmapped
// output gives an invalid QSize.
QSize LayerScreens::Size(OutputId id) const {
  const LayerOutput* o = parts_->Find(id);
  return o && o->mapped ? o->DeviceSize() : QSize();
}

// The result points at the output's wl_surface and at the `broken` flag in Parts, so it must not
// be used after Lost for this output or after this object is gone.
std::optional<LayerSurface> LayerScreens::Surface(OutputId id) const {
  const LayerOutput* o = parts_->Find(id);
  if (!o || !o->mapped) return std::nullopt;
  return parts_->Surface(*o);
}

// Turns thousandths of a hertz into hertz, 60000 into 60.0. An unknown output, or one that told no
// current mode, passes 0 to RefreshInterval.
int LayerScreens::RefreshMs(OutputId id) const {
  const LayerOutput* o = parts_->Find(id);
  return RefreshInterval(o ? o->refreshMhz / 1000.0 : 0);
}

}  // namespace tolva
