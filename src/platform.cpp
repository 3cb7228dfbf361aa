/*
 * Reaches the X server over the connection Qt already holds: Xlib for the screen saver, XCB for
 * the host window. Without a QGuiApplication on X11 both handles are null and no request is sent.
 * HostWatcher's constructor selects the host's events, which Qt's event loop then passes to
 * nativeEventFilter.
 */
#include "platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tolva {
namespace {

Display* XDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

void HoldOffSystemSaver(bool hold) {
  Display* dpy = XDisplay();
  if (!dpy) return;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(dpy, &event, &error)) return;
  // The server counts suspensions per client, so each true needs a matching false.
  XScreenSaverSuspend(dpy, hold ? True : False);
  XFlush(dpy);
}

std::optional<QSize> HostWindowSize(unsigned long host) {
  xcb_connection_t* c = XConnection();
  if (!c) return std::nullopt;
  // Waits for the server's answer; an id that names no window gives a null reply, and a real one
  // must be freed.
  xcb_get_geometry_reply_t* g =
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(host)), nullptr);
  if (!g) return std::nullopt;
  const QSize size(g->width, g->height);
  std::free(g);
  return size;
}

HostWatcher::HostWatcher(unsigned long host, QWidget* child) : host_(host), child_(child) {
  if (xcb_connection_t* c = XConnection()) {
    // Our own interest in the host's structure: its size and its end.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // An event mask belongs to one client, so other clients' selections on the host stay as they
    // are.
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(host), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
}

HostWatcher::~HostWatcher() {
  // The application may already be gone here.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool HostWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client.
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
      if (cfg->window == host_) {
        const qreal dpr = child_->devicePixelRatioF();
        // X counts device pixels, Qt logical ones: 1920 at ratio 1.5 becomes 1280.
        child_->setGeometry(0, 0, qRound(cfg->width / dpr), qRound(cfg->height / dpr));
      }
      break;
    }
    default:
      break;
  }
  // False lets Qt handle the event too.
  return false;
}

}  // namespace tolva
