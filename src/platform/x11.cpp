// The X11 calls of the show's process, on Qt's own connection to the server.
#include "platform/x11.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <vector>

#include "picture/colour.h"
#include "platform/xcb_util.h"

namespace tolva {

xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

namespace {

// Adds `mask` to the events this program selects on `window`, keeping the
// ones it already selects (Qt watches the root window's properties).
void SelectMore(xcb_connection_t* c, xcb_window_t window, uint32_t mask) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!a) return;
  const uint32_t events = a->your_event_mask | mask;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
  xcb_flush(c);
}

}  // namespace

HoldOffSystemSaver::HoldOffSystemSaver() {
  xcb_connection_t* c = XConnection();
  if (!c) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
  if (!ext || !ext->present) return;
  // Only one client at a time may register the server's saver window; a
  // refusal means another (the idle watcher) already keeps it invisible.
  held_ = !XcbFailed(
      c, xcb_screensaver_set_attributes_checked(c, DefaultRoot(c), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                0, XCB_COPY_FROM_PARENT, 0, nullptr));
}

HoldOffSystemSaver::~HoldOffSystemSaver() {
  xcb_connection_t* c = XConnection();
  if (!c || !held_) return;
  xcb_screensaver_unset_attributes(c, DefaultRoot(c));
  xcb_flush(c);
}

void SyncDisplay() {
  if (xcb_connection_t* c = XConnection())
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::optional<QSize> HostWindowSize(unsigned long host) {
  xcb_connection_t* c = XConnection();
  if (!c) return std::nullopt;
  Reply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(host)), nullptr));
  if (!g) return std::nullopt;
  return QSize(g->width, g->height);
}

void MapHostWindow(unsigned long host) {
  if (xcb_connection_t* c = XConnection()) {
    xcb_map_window(c, static_cast<xcb_window_t>(host));
    xcb_flush(c);
  }
}

unsigned long RootWindow() {
  xcb_connection_t* c = XConnection();
  return c ? DefaultRoot(c) : 0;
}

std::vector<std::uint8_t> DisplayIccProfile() {
  xcb_connection_t* c = XConnection();
  if (!c) return {};
  const xcb_atom_t atom = InternAtom(c, "_ICC_PROFILE");
  if (atom == XCB_NONE) return {};
  // The whole property in one reply, or nothing: one that is larger than any
  // profile taken from a picture is not a display's profile.
  constexpr std::uint32_t kLongs = kMaxProfileBytes / 4;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, DefaultRoot(c), atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongs), nullptr));
  if (!r || r->format != 8 || r->bytes_after != 0) return {};
  const int length = xcb_get_property_value_length(r.get());
  if (length < 128) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
  return {bytes, bytes + length};
}

void UseDisplayProfile() {
  static bool done = false;
  if (done) return;
  done = true;
  SetDisplayProfile(DisplayIccProfile());
}

HostWatcher::HostWatcher(unsigned long host, std::function<void(QSize)> resized)
    : host_(host), resized_(std::move(resized)) {
  // Our own interest in the host's structure: its size and its end.
  if (xcb_connection_t* c = XConnection())
    SelectMore(c, static_cast<xcb_window_t>(host), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

HostWatcher::~HostWatcher() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool HostWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  switch (ev->response_type & 0x7F) {
    case XCB_DESTROY_NOTIFY: {
      auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      // The host is gone and our window with it: leave the event loop at
      // once (quit() would first try to close windows that no longer exist).
      if (d->window == host_) QCoreApplication::exit(0);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* cfg = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      if (cfg->window == host_ && resized_) resized_(QSize(cfg->width, cfg->height));
      break;
    }
    default:
      break;
  }
  return false;
}

KeepOnTop::KeepOnTop() {
  // Raise a moment after the last change, at most ten times a second, so
  // that another program that also keeps itself on top cannot make us spin.
  raise_.setSingleShot(true);
  raise_.setInterval(100);
  connect(&raise_, &QTimer::timeout, this, &KeepOnTop::RaiseAll);
  if (xcb_connection_t* c = XConnection()) SelectMore(c, DefaultRoot(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

KeepOnTop::~KeepOnTop() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void KeepOnTop::Add(QWidget* window) {
  windows_.append(QPointer<QWidget>(window));
  raise_.start();
}

void KeepOnTop::Remove(QWidget* window) { windows_.removeAll(QPointer<QWidget>(window)); }

bool KeepOnTop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  xcb_window_t changed = XCB_NONE;
  switch (ev->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      changed = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
      break;
    case XCB_CONFIGURE_NOTIFY:
      changed = reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window;
      break;
    case XCB_CIRCULATE_NOTIFY:
      changed = reinterpret_cast<xcb_circulate_notify_event_t*>(ev)->window;
      break;
    default:
      return false;
  }
  for (const QPointer<QWidget>& w : windows_)
    if (w && w->internalWinId() == changed) return false;  // our own raise
  if (!raise_.isActive()) raise_.start();
  return false;
}

void KeepOnTop::RaiseAll() {
  xcb_connection_t* c = XConnection();
  if (!c) return;
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  for (const QPointer<QWidget>& w : windows_)
    if (w && w->internalWinId())
      xcb_configure_window(c, static_cast<xcb_window_t>(w->internalWinId()), XCB_CONFIG_WINDOW_STACK_MODE,
                           &above);
  xcb_flush(c);
}

ShowMarker::ShowMarker() {
  xcb_connection_t* c = XConnection();
  if (!c) return;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, 0, w, DefaultRoot(c), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    0, nullptr);
  xcb_set_selection_owner(c, w, InternAtom(c, ShowSelectionName(c)), XCB_CURRENT_TIME);
  xcb_flush(c);
  window_ = w;
}

ShowMarker::~ShowMarker() {
  xcb_connection_t* c = XConnection();
  if (!c || !window_) return;
  xcb_destroy_window(c, static_cast<xcb_window_t>(window_));
  xcb_flush(c);
}

}  // namespace tolva
