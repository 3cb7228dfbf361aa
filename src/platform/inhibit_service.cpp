// org.freedesktop.ScreenSaver for the idle watcher, on sd-bus, and the look
// at systemd-logind's block inhibitors.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/inhibit.h"

namespace tolva {
namespace {

constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// Players use either path: VLC and most others /ScreenSaver, Chromium and
// Firefox /org/freedesktop/ScreenSaver.
constexpr const char* kPaths[] = {"/ScreenSaver", "/org/freedesktop/ScreenSaver"};

// How long a call to the bus daemon may take before the watcher goes on
// without it: the watcher is single-threaded, and a session bus that stopped
// answering must not keep the show away.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;
// logind is asked each time the X server's saver comes on.
constexpr std::uint64_t kLogindTimeoutUs = 1'000'000;

struct BusUnref {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
struct CredsUnref {
  void operator()(sd_bus_creds* c) const { sd_bus_creds_unref(c); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
using Creds = std::unique_ptr<sd_bus_creds, CredsUnref>;

// An sd_bus_error that frees itself.
struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { sd_bus_error_free(&e); }
};

// The match for the bus daemon's signal `member` whose first argument is
// `arg0`.
std::string DaemonSignal(const char* member, const std::string& arg0) {
  return std::string(
             "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
             "interface='org.freedesktop.DBus',member='") +
         member + "',arg0='" + arg0 + "'";
}

}  // namespace

struct InhibitService::Parts {
  Bus bus;
  SaverHooks hooks;
  InhibitBook book;
  std::vector<Slot> slots;             // the objects and the name's signals
  std::map<std::string, Slot> owners;  // a watch on each inhibiting connection
  std::vector<Slot> dropped;           // watches ended inside a callback, freed after it
  bool owned = false;                  // whether we own the name now
  bool told = false;                   // whether we said that another program owns it

  // Calls the watcher's hook when the inhibits' state differs from `before`.
  void Changed(bool before) {
    if (before != book.Inhibited() && hooks.inhibitedChanged) hooks.inhibitedChanged(book.Inhibited());
  }

  // Watches the connection `owner` so that its inhibits end when it closes.
  // False when it closed already, or cannot be watched.
  bool Watch(const std::string& owner) {
    if (owners.count(owner)) return true;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus.get(), &slot, DaemonSignal("NameOwnerChanged", owner).c_str(), OnOwnerChanged,
                         this) < 0)
      return false;
    Slot watch(slot);
    // It may have closed before the watch was in place: ask once it is.
    Error error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error.e, &reply, "s", owner.c_str()) < 0)
      return false;
    Message r(reply);
    int has = 0;
    if (sd_bus_message_read(reply, "b", &has) < 0 || !has) return false;
    owners.emplace(owner, std::move(watch));
    return true;
  }

  void Unwatch(const std::string& owner) {
    const auto it = owners.find(owner);
    if (it == owners.end()) return;
    dropped.push_back(std::move(it->second));
    owners.erase(it);
  }

  void DropAll() {
    const bool before = book.Inhibited();
    book.Clear();
    for (auto& [owner, slot] : owners) dropped.push_back(std::move(slot));
    owners.clear();
    Changed(before);
  }

  void TellTaken() {
    if (told) return;
    told = true;
    std::string who = "another program";
    sd_bus_creds* c = nullptr;
    if (sd_bus_get_name_creds(bus.get(), kName, SD_BUS_CREDS_PID | SD_BUS_CREDS_COMM | SD_BUS_CREDS_AUGMENT,
                              &c) >= 0) {
      Creds creds(c);
      const char* comm = nullptr;
      pid_t pid = 0;
      if (sd_bus_creds_get_comm(c, &comm) >= 0 && comm) who += std::string(" (") + comm;
      if (sd_bus_creds_get_pid(c, &pid) >= 0 && pid > 0)
        who += (comm ? ", process " : " (process ") + std::to_string(pid);
      if (comm || pid > 0) who += ")";
    }
    std::fprintf(stderr,
                 "tolva: %s owns %s on the session bus; tolva leaves it alone, so what asks that program "
                 "to hold off the screen saver does not hold off the show\n",
                 who.c_str(), kName);
  }

  static Parts* Of(void* userdata) { return static_cast<Parts*>(userdata); }

  static int OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    Parts* p = Of(userdata);
    const char* application = nullptr;
    const char* reason = nullptr;
    const int r = sd_bus_message_read(m, "ss", &application, &reason);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender)
      return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "the caller's connection cannot be followed");
    // Beyond a bound the inhibit is refused, and the show comes as it would
    // have: those already held still hold it off.
    if (p->book.Refuses(sender))
      return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                               "no more inhibits: at most %zu for a connection, %zu in all",
                               InhibitBook::kPerOwner, InhibitBook::kInAll);
    if (!p->Watch(sender))
      return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "the caller's connection cannot be followed");
    const bool before = p->book.Inhibited();
    const std::uint32_t cookie = p->book.Inhibit(sender);
    p->Changed(before);
    return sd_bus_reply_method_return(m, "u", cookie);
  }

  static int OnUnInhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Parts* p = Of(userdata);
    std::uint32_t cookie = 0;
    const int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    const bool before = p->book.Inhibited();
    // Another connection's cookie, or one that is not held, changes nothing.
    if (sender && p->book.UnInhibit(sender, cookie) && !p->book.Holds(sender)) p->Unwatch(sender);
    p->Changed(before);
    return sd_bus_reply_method_return(m, "");
  }

  static int OnGetActive(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Parts* p = Of(userdata);
    return sd_bus_reply_method_return(m, "b", static_cast<int>(p->hooks.active && p->hooks.active()));
  }

  static int OnGetActiveTime(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Parts* p = Of(userdata);
    return sd_bus_reply_method_return(m, "u", p->hooks.activeSeconds ? p->hooks.activeSeconds() : 0u);
  }

  static int OnGetSessionIdleTime(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Parts* p = Of(userdata);
    return sd_bus_reply_method_return(m, "u", p->hooks.idleSeconds ? p->hooks.idleSeconds() : 0u);
  }

  static int OnSimulateUserActivity(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Parts* p = Of(userdata);
    if (p->hooks.simulateActivity) p->hooks.simulateActivity();
    return sd_bus_reply_method_return(m, "");
  }

  // A watched connection closed (or, for a well-known name, changed hands:
  // only unique names are watched, and those never change hands).
  static int OnOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Parts* p = Of(userdata);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || (after && *after)) return 0;
    const bool inhibited = p->book.Inhibited();
    p->book.OwnerGone(name);
    p->Unwatch(name);
    p->Changed(inhibited);
    return 0;
  }

  static int OnNameAcquired(sd_bus_message*, void* userdata, sd_bus_error*) {
    Of(userdata)->owned = true;
    return 0;
  }

  // Another program took the name over (allowed, for a desktop's own screen
  // saver): the players now ask it, and our inhibits would never end.
  static int OnNameLost(sd_bus_message*, void* userdata, sd_bus_error*) {
    Parts* p = Of(userdata);
    p->owned = false;
    p->DropAll();
    p->TellTaken();
    return 0;
  }

  static const sd_bus_vtable* Vtable() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetActive", "", "b", OnGetActive, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetActiveTime", "", "u", OnGetActiveTime, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetSessionIdleTime", "", "u", OnGetSessionIdleTime, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SimulateUserActivity", "", "", OnSimulateUserActivity, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActiveChanged", "b", 0),
        SD_BUS_VTABLE_END,
    };
    return vtable;
  }
};

InhibitService::InhibitService() : parts_(std::make_unique<Parts>()) {}
InhibitService::~InhibitService() = default;

std::unique_ptr<InhibitService> InhibitService::Start(SaverHooks hooks) {
  sd_bus* b = nullptr;
  // No session bus (no DBUS_SESSION_BUS_ADDRESS and nothing at
  // $XDG_RUNTIME_DIR/bus): the watcher goes on without the service, and
  // none is launched for it.
  if (sd_bus_open_user(&b) < 0) {
    std::fprintf(stderr,
                 "tolva: there is no session bus, so %s is not offered: players cannot hold the show off\n",
                 kName);
    return nullptr;
  }
  std::unique_ptr<InhibitService> s(new InhibitService());
  Parts& p = *s->parts_;
  p.bus.reset(b);
  p.hooks = std::move(hooks);
  sd_bus_set_method_call_timeout(b, kCallTimeoutUs);

  auto keep = [&p](int r, sd_bus_slot* slot) {
    if (r >= 0) p.slots.emplace_back(slot);
    return r >= 0;
  };
  bool ok = true;
  for (const char* path : kPaths) {
    sd_bus_slot* slot = nullptr;
    ok = ok && keep(sd_bus_add_object_vtable(b, &slot, path, kInterface, Parts::Vtable(), &p), slot);
  }
  const struct {
    const char* member;
    sd_bus_message_handler_t handler;
  } nameSignals[] = {{"NameAcquired", Parts::OnNameAcquired}, {"NameLost", Parts::OnNameLost}};
  for (const auto& n : nameSignals) {
    sd_bus_slot* slot = nullptr;
    ok = ok && keep(sd_bus_add_match(b, &slot, DaemonSignal(n.member, kName).c_str(), n.handler, &p), slot);
  }
  // Not ours to keep: a desktop's own screen saver may replace us, and
  // while another program owns the name we wait in the queue for it.
  const int r = ok ? sd_bus_request_name(b, kName, SD_BUS_NAME_ALLOW_REPLACEMENT | SD_BUS_NAME_QUEUE) : -EIO;
  if (r < 0) {
    // The connection was made, so there is a bus, but it will not do.
    std::fprintf(stderr, "tolva: cannot offer %s on the session bus (%s); the show starts regardless of it\n",
                 kName, std::strerror(-r));
    return nullptr;
  }
  if (r > 0) {
    p.owned = true;
  } else {
    p.TellTaken();
  }
  return s;
}

bool InhibitService::Inhibited() const { return parts_->book.Inhibited(); }

int InhibitService::Fd() const { return sd_bus_get_fd(parts_->bus.get()); }

short InhibitService::Events() const {
  const int e = sd_bus_get_events(parts_->bus.get());
  return static_cast<short>(e < 0 ? POLLIN : e);
}

int InhibitService::Timeout() const {
  std::uint64_t due = 0;
  if (sd_bus_get_timeout(parts_->bus.get(), &due) < 0 || due == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowUs =
      static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  if (due <= nowUs) return 0;
  const std::uint64_t ms = (due - nowUs + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool InhibitService::Process() {
  Parts& p = *parts_;
  int r;
  while ((r = sd_bus_process(p.bus.get(), nullptr)) > 0) {
  }
  p.dropped.clear();
  if (r < 0) {
    std::fprintf(stderr,
                 "tolva: the session bus closed; programs can no longer hold off the show through it\n");
    p.owned = false;
    p.DropAll();
    p.dropped.clear();
    return false;
  }
  return true;
}

void InhibitService::ActiveChanged(bool active) {
  if (!parts_->owned) return;
  for (const char* path : kPaths)
    sd_bus_emit_signal(parts_->bus.get(), path, kInterface, "ActiveChanged", "b", static_cast<int>(active));
}

bool LogindBlocksIdle() {
  sd_bus* b = nullptr;
  if (sd_bus_open_system(&b) < 0) return false;
  Bus bus(b);
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(b, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Properties", "Get") < 0)
    return false;
  Message m(call);
  // Where logind does not run, the bus must not try to start it.
  sd_bus_message_set_auto_start(call, 0);
  if (sd_bus_message_append(call, "ss", "org.freedesktop.login1.Manager", "BlockInhibited") < 0) return false;
  Error error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call(b, call, kLogindTimeoutUs, &error.e, &reply) < 0) return false;
  Message answer(reply);
  const char* list = nullptr;
  if (sd_bus_message_read(reply, "v", "s", &list) < 0 || !list) return false;
  return ListsIdle(list);
}

}  // namespace tolva
