// The seat's input on the show's surfaces (layer surfaces or full-screen
// windows): a key or a button pressed on one, the pointer entering or
// moving over one, the keyboard's focus coming to them or going elsewhere.
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>

#include "platform/layer_parts.h"

namespace tolva {
namespace {

// How long a keyboard focus that left the show's surfaces has to come back
// to one of them before it counts as gone: a compositor moving it from one
// of the show's surfaces to another sends the leave and the enter together.
constexpr int kFocusMoveMs = 100;

const wl_pointer_listener kPointerListener = {
    .enter =
        [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t sx,
           wl_fixed_t sy) {
          auto* p = static_cast<LayerScreens::Parts*>(data);
          // No cursor over the show, nor over a full-screen window of the
          // hosted show (a photo frame); a wallpaper leaves it as it is.
          if (!p->wallpaper || p->windows) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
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

}  // namespace

void LayerScreens::Parts::BindSeat(std::uint32_t name, std::uint32_t version) {
  seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
  wl_seat_add_listener(seat, &kSeatListener, this);
}

void LayerScreens::Parts::DropSeat() {
  if (pointer) wl_pointer_destroy(pointer);
  if (keyboard) wl_keyboard_destroy(keyboard);
  if (seat) wl_seat_destroy(seat);
  pointer = nullptr;
  keyboard = nullptr;
  seat = nullptr;
}

void LayerScreens::Parts::WatchFocus(QObject* context) {
  focusGone.setSingleShot(true);
  focusGone.setInterval(kFocusMoveMs);
  QObject::connect(&focusGone, &QTimer::timeout, context, [this] {
    if (focusOn || !focused) return;
    focused = false;
    if (events.FocusOut) events.FocusOut();
  });
}

}  // namespace tolva
