// tolva --idle in a Wayland session: the compositor tells when the user has
// been idle for the timeout, through the first of these it offers:
// ext_idle_notifier_v1 (sway 1.8 and later, KWin 5.27), KDE's
// org_kde_kwin_idle (sway 1.7, KWin), or GNOME's idle monitor over D-Bus
// (org.gnome.Mutter.IdleMonitor). The compositors hold the first two back
// while a program inhibits idling (a video player's idle inhibitor); GNOME's
// idle monitor follows the session's idle inhibitors. The show starts as a
// child process, as on X11, and the same org.freedesktop.ScreenSaver
// service holds it off.
#include "platform/idle_wayland.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/idle_watch.h"
#include "wayland/ext-idle-notify-v1-client-protocol.h"
#include "wayland/idle-client-protocol.h"

namespace tolva {
namespace {

using Clock = std::chrono::steady_clock;

// The idle time of the session, as the compositor counts it, is known to
// within this: a second notification of this length tells since when the
// user has been idle (for GetSessionIdleTime).
constexpr std::uint32_t kProbeMs = 1000;

// What the compositor offers, bound from its registry.
struct Globals {
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* ext = nullptr;
  org_kde_kwin_idle* kde = nullptr;

  Globals() = default;
  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;
  ~Globals() {
    if (ext) ext_idle_notifier_v1_destroy(ext);
    if (kde) org_kde_kwin_idle_destroy(kde);
    if (seat) wl_seat_destroy(seat);
  }

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    // The first seat: the idle protocols count the input of one seat, and a
    // session has one.
    if (!g->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
      g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!g->ext && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
      g->ext = static_cast<ext_idle_notifier_v1*>(
          wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (!g->kde && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
      g->kde =
          static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
};
constexpr wl_registry_listener kRegistry{Globals::Global, Globals::GlobalRemove};

// One of the compositor's idle notifications: idle once the seat has had no
// input for its length, active again at the next input (or, with
// org_kde_kwin_idle, SimulateActivity). It starts counting when made.
class Notification {
 public:
  Notification(const Globals& g, std::uint32_t ms, std::function<void(bool)> changed)
      : changed_(std::move(changed)) {
    if (g.ext) {
      ext_ = ext_idle_notifier_v1_get_idle_notification(g.ext, ms, g.seat);
      ext_idle_notification_v1_add_listener(ext_, &kExt, this);
    } else {
      kde_ = org_kde_kwin_idle_get_idle_timeout(g.kde, g.seat, ms);
      org_kde_kwin_idle_timeout_add_listener(kde_, &kKde, this);
    }
  }
  ~Notification() {
    if (ext_) ext_idle_notification_v1_destroy(ext_);
    if (kde_) org_kde_kwin_idle_timeout_release(kde_);
  }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  // Since when the seat has been idle by this notification; nothing while
  // active.
  std::optional<Clock::time_point> IdleSince() const { return since_; }
  // With org_kde_kwin_idle, as if the user had just pressed a key; false
  // with ext_idle_notifier_v1, which has no such request.
  bool SimulateActivity() {
    if (!kde_) return false;
    org_kde_kwin_idle_timeout_simulate_user_activity(kde_);
    return true;
  }

 private:
  void Set(bool idle) {
    since_ = idle ? std::optional<Clock::time_point>(Clock::now()) : std::nullopt;
    changed_(idle);
  }
  static void OnExtIdled(void* d, ext_idle_notification_v1*) { static_cast<Notification*>(d)->Set(true); }
  static void OnExtResumed(void* d, ext_idle_notification_v1*) { static_cast<Notification*>(d)->Set(false); }
  static void OnKdeIdle(void* d, org_kde_kwin_idle_timeout*) { static_cast<Notification*>(d)->Set(true); }
  static void OnKdeResumed(void* d, org_kde_kwin_idle_timeout*) { static_cast<Notification*>(d)->Set(false); }
  static constexpr ext_idle_notification_v1_listener kExt{OnExtIdled, OnExtResumed};
  static constexpr org_kde_kwin_idle_timeout_listener kKde{OnKdeIdle, OnKdeResumed};

  std::function<void(bool)> changed_;
  ext_idle_notification_v1* ext_ = nullptr;
  org_kde_kwin_idle_timeout* kde_ = nullptr;
  std::optional<Clock::time_point> since_;
};

// GNOME's idle monitor on the session bus.
constexpr const char* kMutterName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMutterInterface = "org.gnome.Mutter.IdleMonitor";
// How long a call to it may take before the watcher goes on without it.
constexpr std::uint64_t kMutterCallUs = 1'000'000;

using MessagePtr = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

// The session bus, when GNOME's idle monitor is on it; null otherwise.
sd_bus* MutterBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  sd_bus_set_method_call_timeout(bus, kMutterCallUs);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int has = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", &error, &reply, "s", kMutterName) >= 0)
    sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (has) return bus;
  sd_bus_flush_close_unref(bus);
  return nullptr;
}

// Calls a method of GNOME's idle monitor; the reply, or null (the idle
// monitor answered with an error, or not in time).
MessagePtr CallMutter(sd_bus* bus, const char* method, const char* types = nullptr, std::uint64_t arg = 0) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = types ? sd_bus_call_method(bus, kMutterName, kMutterPath, kMutterInterface, method, &error,
                                           &reply, types, arg)
                      : sd_bus_call_method(bus, kMutterName, kMutterPath, kMutterInterface, method, &error,
                                           &reply, nullptr);
  sd_bus_error_free(&error);
  if (r < 0) reply = sd_bus_message_unref(reply);
  return MessagePtr(reply, sd_bus_message_unref);
}

class WaylandWatch : public IdleWatch {
 public:
  // `display` and `g` outlive the watcher; it owns `mutter`.
  WaylandWatch(const std::string& programPath, wl_display* display, const Globals& g, sd_bus* mutter,
               std::uint32_t seconds)
      : IdleWatch(programPath), display_(display), globals_(g), mutter_(mutter), timeoutMs_(seconds * 1000) {}
  ~WaylandWatch() override {
    if (mutter_) sd_bus_flush_close_unref(mutter_);
  }

  // Sets up the idle notifications; false (said) when GNOME's idle monitor
  // refuses its watch.
  bool Watch() {
    if (!mutter_) {
      Restart();
      probe_ = std::make_unique<Notification>(globals_, kProbeMs, [](bool) {});
      wl_display_flush(display_);
      return true;
    }
    if (sd_bus_match_signal(mutter_, nullptr, nullptr, kMutterPath, kMutterInterface, "WatchFired",
                            OnWatchFired, this) < 0)
      return Refused("its WatchFired signal cannot be received");
    MessagePtr reply = CallMutter(mutter_, "AddIdleWatch", "t", timeoutMs_);
    if (!reply || sd_bus_message_read(reply.get(), "u", &watch_) < 0)
      return Refused("it did not answer AddIdleWatch");
    return true;
  }

 private:
  bool Refused(const char* why) {
    std::fprintf(stderr, "tolva: GNOME's idle monitor (%s) cannot be used: %s\n", kMutterName, why);
    return false;
  }

  static int OnWatchFired(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* w = static_cast<WaylandWatch*>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) >= 0 && id == w->watch_ && id != 0) w->TimeoutCame();
    return 0;
  }

  // The compositor's count of the timeout starts from now.
  void Restart() {
    if (mutter_) {
      askAt_ = Clock::now() + std::chrono::milliseconds(timeoutMs_);
      return;
    }
    timeout_ = std::make_unique<Notification>(globals_, timeoutMs_, [this](bool idle) {
      if (idle) TimeoutCame();
    });
  }

  void AddPolls(std::vector<pollfd>& fds) override {
    // Everything read is handled before the wait, everything asked is sent.
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    fds.push_back({wl_display_get_fd(display_), POLLIN, 0});
    if (mutter_) fds.push_back({sd_bus_get_fd(mutter_), static_cast<short>(sd_bus_get_events(mutter_)), 0});
  }

  int DueMs() const override {
    std::int64_t due = -1;
    if (askAt_) {
      due = std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*askAt_ - Clock::now()).count());
    }
    std::uint64_t at = 0;
    if (mutter_ && sd_bus_get_timeout(mutter_, &at) >= 0 && at != UINT64_MAX) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const std::uint64_t nowUs = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
      const std::int64_t busMs = at > nowUs ? static_cast<std::int64_t>((at - nowUs + 999) / 1000) : 0;
      if (due < 0 || busMs < due) due = busMs;
    }
    return static_cast<int>(std::min<std::int64_t>(due, 24 * 3600 * 1000));
  }

  bool Process(const pollfd* fds) override {
    if (fds[0].revents & POLLIN) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0 || (fds[0].revents & (POLLHUP | POLLERR))) {
      std::fprintf(stderr, "tolva: the Wayland display closed\n");
      return false;
    }
    if (mutter_) {
      int r;
      while ((r = sd_bus_process(mutter_, nullptr)) > 0) {
      }
      if (r < 0) {
        std::fprintf(stderr, "tolva: the session bus closed, and with it GNOME's idle monitor\n");
        return false;
      }
      // Asked again: still idle since then, the timeout came once more.
      if (askAt_ && Clock::now() >= *askAt_) {
        askAt_.reset();
        if (MutterIdleMs() >= timeoutMs_) TimeoutCame();
      }
    }
    return true;
  }

  std::uint64_t MutterIdleMs() {
    MessagePtr reply = CallMutter(mutter_, "GetIdletime");
    std::uint64_t ms = 0;
    if (reply) sd_bus_message_read(reply.get(), "t", &ms);
    return ms;
  }

  std::uint32_t IdleSeconds() override {
    if (mutter_) return static_cast<std::uint32_t>(MutterIdleMs() / 1000);
    const auto since = probe_ ? probe_->IdleSince() : std::nullopt;
    if (!since) return 0;
    return static_cast<std::uint32_t>(
        (kProbeMs + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *since).count()) /
        1000);
  }

  // What a client can do: org_kde_kwin_idle's simulate_user_activity, which
  // KWin takes as input on the seat and wlroots (sway 1.7) as a restart of
  // this watcher's own count; ext_idle_notifier_v1 has no such request, so
  // the watcher's own count starts over; GNOME's idle monitor resets the
  // session's idle time where it allows ResetIdletime, and the watcher's own
  // count starts over.
  void SimulateActivity() override {
    if (mutter_) {
      CallMutter(mutter_, "ResetIdletime");
      Restart();
      return;
    }
    if (!timeout_->SimulateActivity()) Restart();
    if (!probe_->SimulateActivity()) probe_ = std::make_unique<Notification>(globals_, kProbeMs, [](bool) {});
    wl_display_flush(display_);
  }

  // The compositor cannot be asked to hold its idle time off for others: the
  // inhibit holds off only the show. Once it ends, the timeout counts anew.
  void InhibitedChanged(bool inhibited) override {
    if (inhibited) return;
    Restart();
    wl_display_flush(display_);
  }

  void AskAgainLater() override { InhibitedChanged(false); }

  wl_display* display_;
  const Globals& globals_;
  sd_bus* mutter_;  // null unless GNOME's idle monitor is used
  std::uint32_t timeoutMs_;
  std::unique_ptr<Notification> timeout_;
  std::unique_ptr<Notification> probe_;
  std::uint32_t watch_ = 0;                 // GNOME's idle watch
  std::optional<Clock::time_point> askAt_;  // when to ask GNOME's idle monitor again
};

// The lock file that makes one watcher per Wayland session: beside the
// session's socket, in the runtime directory.
std::string LockPath(const std::string& wayland) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  std::string name = wayland;
  const std::size_t slash = wayland.rfind('/');
  if (slash != std::string::npos) {
    dir = wayland.substr(0, slash);
    name = wayland.substr(slash + 1);
  }
  return dir + "/tolva-idle-" + name + ".lock";
}

// The path of the listening socket at the other end of the connected Unix
// socket `fd` (a compositor's), empty when it has none (a socket pair).
std::string PeerSocket(int fd) {
  sockaddr_un addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sun_family != AF_UNIX)
    return {};
  if (len <= offsetof(sockaddr_un, sun_path) || addr.sun_path[0] != '/') return {};
  return std::string(addr.sun_path, strnlen(addr.sun_path, len - offsetof(sockaddr_un, sun_path)));
}

}  // namespace

int RunWaylandIdleWatcher(const std::string& programPath, int seconds) {
  const char* env = std::getenv("WAYLAND_DISPLAY");
  std::string name = env ? env : "";
  // (libwayland takes a connection handed on in WAYLAND_SOCKET first, and
  // unsets the variable.)
  const bool handedOn = std::getenv("WAYLAND_SOCKET") != nullptr;
  const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> connection(wl_display_connect(nullptr),
                                                                                 wl_display_disconnect);
  wl_display* display = connection.get();
  if (!display) {
    if (handedOn)
      std::fprintf(stderr, "tolva: the connection in WAYLAND_SOCKET is not a Wayland compositor's\n");
    else std::fprintf(stderr, "tolva: cannot connect to the Wayland display '%s'\n", name.c_str());
    return 1;
  }
  // The show started from here opens a connection of its own.
  ::fcntl(wl_display_get_fd(display), F_SETFD, FD_CLOEXEC);
  if (name.empty()) {
    // Only a handed-on connection: the show goes to the socket at its other
    // end, when that has a name.
    name = PeerSocket(wl_display_get_fd(display));
    if (name.empty()) {
      std::fprintf(stderr,
                   "tolva: the connection in WAYLAND_SOCKET leads to no socket the show could open "
                   "itself, and WAYLAND_DISPLAY is not set\n");
      return 1;
    }
    ::setenv("WAYLAND_DISPLAY", name.c_str(), 1);
  }

  // One watcher per session: the first one holds the lock until it ends.
  const std::string lockPath = LockPath(name);
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    std::fprintf(stderr, "tolva: cannot open %s: %s\n", lockPath.c_str(), std::strerror(errno));
    return 1;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "tolva: an idle watcher already runs in the Wayland session '%s'\n", name.c_str());
    ::close(lock);
    return 1;
  }

  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &g);
  const int round = wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  if (round < 0) {
    std::fprintf(stderr, "tolva: the Wayland display closed\n");
    return 1;
  }
  sd_bus* mutter = nullptr;
  if (!g.seat || (!g.ext && !g.kde)) mutter = MutterBus();
  if (!mutter && !g.seat) {
    std::fprintf(stderr, "tolva: the Wayland compositor has no seat, so there is no idle time to watch\n");
    return 1;
  }
  if (!mutter && !g.ext && !g.kde) {
    std::fprintf(
        stderr,
        "tolva: the Wayland compositor tells no idle time: it offers neither ext_idle_notifier_v1 nor "
        "org_kde_kwin_idle, and GNOME's idle monitor (org.gnome.Mutter.IdleMonitor) is not on the "
        "session bus\n");
    return 1;
  }
  WaylandWatch w(programPath, display, g, mutter, static_cast<std::uint32_t>(seconds));
  if (!w.Watch()) return 1;
  return w.Run();
}

}  // namespace tolva
