// A pointer for the Wayland tests: a virtual pointer device in the session
// (zwlr_virtual_pointer_v1), driven by lines on standard input, so that the
// compositor's seat has a pointer for as long as this runs.
//   abs X Y   the pointer to X,Y of the layout, of size W x H given on the
//             command line (wl-pointer W H)
//   rel DX DY the pointer moved by DX,DY
//   click     the left button pressed and released
// It answers each line with "ok" once the compositor has handled it.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wayland/wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

const wl_registry_listener kRegistry = {
    .global =
        [](void*, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
          if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
          else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wl-pointer WIDTH HEIGHT\n");
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::atoi(argv[1]));
  const auto height = static_cast<std::uint32_t>(std::atoi(argv[2]));
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::fprintf(stderr, "wl-pointer: no Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
  wl_display_roundtrip(d);
  if (!manager) {
    std::fprintf(stderr, "wl-pointer: no virtual pointer manager\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(d);
  std::uint32_t time = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    time += 10;
    if (what == "abs") {
      std::uint32_t x = 0, y = 0;
      in >> x >> y;
      zwlr_virtual_pointer_v1_motion_absolute(p, time, x, y, width, height);
    } else if (what == "rel") {
      double dx = 0, dy = 0;
      in >> dx >> dy;
      zwlr_virtual_pointer_v1_motion(p, time, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    } else if (what == "click") {
      zwlr_virtual_pointer_v1_button(p, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(p);
      zwlr_virtual_pointer_v1_button(p, time + 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      std::fprintf(stderr, "wl-pointer: unknown command %s\n", what.c_str());
      continue;
    }
    zwlr_virtual_pointer_v1_frame(p);
    if (wl_display_roundtrip(d) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
