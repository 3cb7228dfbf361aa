// Input for the tests on KWin, whose seat takes no virtual pointer or
// keyboard of wlroots' kind: KWin's own fake input
// (org_kde_kwin_fake_input), which it grants any client when run with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. One action per run:
//   wl-fake-input key CODE    a key (a Linux input event code) pressed and released
//   wl-fake-input abs X Y     the pointer to X,Y of the layout
//   wl-fake-input rel DX DY   the pointer moved by DX,DY
//   wl-fake-input click       the left button pressed and released
// Exits 0 once the compositor has taken it.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wayland/fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake = nullptr;

const wl_registry_listener kRegistry = {
    .global =
        [](void*, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
          if (std::strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
            fake = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int need = what == "key" ? 3 : what == "abs" || what == "rel" ? 4 : what == "click" ? 2 : 0;
  if (need == 0 || argc != need) {
    std::fprintf(stderr, "usage: wl-fake-input key CODE | abs X Y | rel DX DY | click\n");
    return 2;
  }
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::fprintf(stderr, "wl-fake-input: no Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
  wl_display_roundtrip(d);
  if (!fake) {
    std::fprintf(stderr, "wl-fake-input: the compositor offers no org_kde_kwin_fake_input 4\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "tolva tests", "input for the end-to-end tests");
  if (what == "key") {
    const auto code = static_cast<std::uint32_t>(std::atoi(argv[2]));
    org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  } else if (what == "abs") {
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(std::atof(argv[2])),
                                                    wl_fixed_from_double(std::atof(argv[3])));
  } else if (what == "rel") {
    org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_double(std::atof(argv[2])),
                                           wl_fixed_from_double(std::atof(argv[3])));
  } else {
    org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(fake, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  }
  const int r = wl_display_roundtrip(d);
  org_kde_kwin_fake_input_destroy(fake);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return r < 0 ? 1 : 0;
}
