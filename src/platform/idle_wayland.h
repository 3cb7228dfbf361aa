// The idle watcher in a Wayland session (idle_wayland.cpp); the X11 one is
// in x11.h.
#pragma once

#include <string>

namespace tolva {

// tolva --idle in a Wayland session (WAYLAND_DISPLAY): waits until the user
// has been idle for `seconds`, as the compositor counts it
// (ext_idle_notifier_v1, else org_kde_kwin_idle, else GNOME's
// org.gnome.Mutter.IdleMonitor on the session bus), and starts the show as
// RunIdleWatcher does, with the same D-Bus inhibit service. Returns 1 without
// any of these, without the compositor, or when another watcher runs in the
// session (a lock in XDG_RUNTIME_DIR); 0 after SIGTERM, SIGINT or SIGHUP.
int RunWaylandIdleWatcher(const std::string& programPath, int seconds);

}  // namespace tolva
