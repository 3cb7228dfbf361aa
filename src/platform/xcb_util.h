// Small helpers for the xcb calls of this folder.
#pragma once

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tolva {

// Qt's own connection to the X server, null without one (another platform,
// or no application yet). For the show's process; the idle watcher has a
// connection of its own.
xcb_connection_t* XConnection();

// An xcb reply, freed with free() as xcb asks.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Whether a checked request failed; the error is consumed.
inline bool XcbFailed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  Reply<xcb_generic_error_t> e(xcb_request_check(c, cookie));
  return e != nullptr;
}

inline xcb_atom_t InternAtom(xcb_connection_t* c, const std::string& name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  return r ? r->atom : XCB_NONE;
}

// The number of the connection's default screen.
inline int DefaultScreenNumber(xcb_connection_t*) {
  const char* d = std::getenv("DISPLAY");
  int screen = 0;
  if (d) {
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(d, &host, &display, &screen)) std::free(host);
  }
  return screen;
}

// The root window of the connection's default screen.
inline xcb_window_t DefaultRoot(xcb_connection_t* c) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int n = DefaultScreenNumber(c); n > 0 && it.rem > 1; --n) xcb_screen_next(&it);
  return it.rem ? it.data->root : XCB_NONE;
}

// The selection a running show owns, and the one the idle watcher owns:
// one of each per screen of a display.
inline std::string ShowSelectionName(xcb_connection_t* c) {
  return "_TOLVA_SHOW_S" + std::to_string(DefaultScreenNumber(c));
}
inline std::string IdleSelectionName(xcb_connection_t* c) {
  return "_TOLVA_IDLE_S" + std::to_string(DefaultScreenNumber(c));
}

}  // namespace tolva
