// tolva --idle: a small process of its own, without Qt, that waits on the X
// server's screen-saver events and starts the show as a child process each
// time the server's idle timeout comes, unless a program holds it off: over
// D-Bus (the org.freedesktop.ScreenSaver service it offers), with a logind
// idle inhibitor, or by holding off the X server's saver itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/inhibit.h"
#include "platform/platform.h"
#include "platform/xcb_util.h"

namespace tolva {
namespace {

// Whether the process has ended but is not yet reaped (a zombie).
bool Ended(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // "pid (name) S ...": the state follows the last ')'.
  const char* end = std::strrchr(buf, ')');
  return n == 0 || !end || (end[1] == ' ' && end[2] == 'Z');
}

struct Watcher {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t showSelection = XCB_NONE;
  std::string program;
  pid_t show = 0;
  std::chrono::steady_clock::time_point showSince;
  // Null without a session bus, or once it closed.
  std::unique_ptr<InhibitService> inhibit;

  bool ShowRunning() const {
    // A show that ended while one of its threads is stuck in a file system
    // that stopped answering stays a zombie until that answers: it counts
    // as ended.
    if (show > 0 && !Ended(show)) return true;
    // A show started some other way (tolva /s, a second program copy).
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, showSelection), nullptr));
    return r && r->owner != XCB_NONE;
  }

  // Seconds since the show we started started, 0 when none runs.
  std::uint32_t ShowSeconds() const {
    if (show <= 0 || Ended(show)) return 0;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - showSince)
            .count());
  }

  // Seconds since the user's last input, as the X server counts them.
  std::uint32_t IdleSeconds() const {
    Reply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr));
    return info ? info->ms_since_user_input / 1000 : 0;
  }

  // As xset s reset: the server's saver goes off and counts its timeout from
  // now, as after the user's input.
  void ResetServerSaver() {
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
    xcb_flush(c);
  }

  // While a program holds an inhibit over D-Bus, the server's saver is held
  // off, as video players do themselves: its timeout does not come (so
  // lockers are not told of it either) and the display does not power down.
  // The server ends the hold by itself when this process ends.
  void HoldServerSaver(bool hold) {
    xcb_screensaver_suspend(c, hold ? 1 : 0);
    xcb_flush(c);
  }

  // Whether a program holds the show off now.
  bool HeldOff() const { return (inhibit && inhibit->Inhibited()) || LogindBlocksIdle(); }

  void StartShow() {
    if (ShowRunning()) return;
    if (HeldOff()) {
      // The server's saver came on all the same (a logind inhibitor, which
      // sends no word when it ends, or an inhibit that came as it did):
      // turned off again, it comes on, and is asked again, one timeout
      // later.
      ResetServerSaver();
      return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("tolva: cannot start the show");
      return;
    }
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const char* argv[] = {program.c_str(), "/s", nullptr};
      ::execv(program.c_str(), const_cast<char* const*>(argv));
      std::perror("tolva: cannot start the show");
      ::_exit(127);
    }
    show = pid;
    showSince = std::chrono::steady_clock::now();
    if (inhibit) inhibit->ActiveChanged(true);
  }

  void Reap() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0)
      if (pid == show) {
        show = 0;
        if (inhibit) inhibit->ActiveChanged(false);
      }
  }
};

// The X server's idle timeout in seconds (0: off), or -1 when it cannot be
// read.
int ServerTimeout(xcb_connection_t* c) {
  Reply<xcb_get_screen_saver_reply_t> r(xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr));
  return r ? r->timeout : -1;
}

// Says once, each time the server's timeout is found off, that the show
// will not start until it is on again.
struct TimeoutHint {
  bool off = false;
  void Check(int timeout) {
    if (timeout != 0) {
      off = false;
      return;
    }
    if (off) return;
    off = true;
    std::fprintf(stderr,
                 "tolva: the X server's screen saver timeout is off, so the show does not start; "
                 "turn it on with 'xset s SECONDS' (tolva follows it), or start 'tolva --idle SECONDS'\n");
  }
};

// How often a watcher whose timeout was off looks whether it is on again.
constexpr int kTimeoutCheckMs = 5000;

// The path of the running program, so the show runs the same tolva.
std::string ThisProgram(const std::string& fallback) {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fallback;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

int RunIdleWatcher(const std::string& programPath, int seconds) {
  const char* display = std::getenv("DISPLAY");
  Watcher w;
  w.c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(w.c)) {
    std::fprintf(stderr, "tolva: cannot open the X display '%s'\n", display ? display : "");
    xcb_disconnect(w.c);
    return 1;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(w.c, &xcb_screensaver_id);
  if (!ext || !ext->present) {
    std::fprintf(stderr, "tolva: the X server has no MIT-SCREEN-SAVER extension\n");
    xcb_disconnect(w.c);
    return 1;
  }
  // The show started from here opens a connection of its own.
  ::fcntl(xcb_get_file_descriptor(w.c), F_SETFD, FD_CLOEXEC);
  w.root = DefaultRoot(w.c);
  w.showSelection = InternAtom(w.c, ShowSelectionName(w.c));
  w.program = ThisProgram(programPath);

  // One watcher per display: the first one owns a selection.
  const xcb_atom_t mine = InternAtom(w.c, IdleSelectionName(w.c));
  const xcb_window_t owner = xcb_generate_id(w.c);
  xcb_create_window(w.c, 0, owner, w.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    0, nullptr);
  xcb_grab_server(w.c);
  Reply<xcb_get_selection_owner_reply_t> before(
      xcb_get_selection_owner_reply(w.c, xcb_get_selection_owner(w.c, mine), nullptr));
  const bool taken = before && before->owner != XCB_NONE;
  if (!taken) xcb_set_selection_owner(w.c, owner, mine, XCB_CURRENT_TIME);
  xcb_ungrab_server(w.c);
  xcb_flush(w.c);
  if (taken) {
    std::fprintf(stderr, "tolva: an idle watcher already runs on display '%s'\n", display ? display : "");
    xcb_disconnect(w.c);
    return 1;
  }

  // When the timeout comes, the server maps an invisible window of ours
  // instead of blanking the screen, so the show is seen; its events still
  // reach lockers and monitor power management goes on.
  XcbFailed(w.c,
            xcb_screensaver_set_attributes_checked(w.c, w.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                                                   XCB_COPY_FROM_PARENT, 0, nullptr));
  xcb_screensaver_select_input(w.c, w.root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
  Reply<xcb_get_screen_saver_reply_t> now(
      xcb_get_screen_saver_reply(w.c, xcb_get_screen_saver(w.c), nullptr));
  if (seconds > 0) {
    // As xset s SECONDS: the timeout changes, the rest of the server's saver
    // settings stay.
    xcb_set_screen_saver(w.c, static_cast<std::int16_t>(seconds),
                         static_cast<std::int16_t>(now ? now->interval : 0),
                         now ? now->prefer_blanking : std::uint8_t{XCB_BLANKING_DEFAULT},
                         now ? now->allow_exposures : std::uint8_t{XCB_EXPOSURES_DEFAULT});
  }
  xcb_flush(w.c);
  TimeoutHint hint;
  hint.Check(seconds > 0 ? seconds : now ? now->timeout : -1);

  sigset_t sigs;
  sigemptyset(&sigs);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&sigs, s);
  ::sigprocmask(SIG_BLOCK, &sigs, nullptr);
  const int sfd = ::signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

  // Programs that play films ask over D-Bus to hold off the show.
  SaverHooks hooks;
  hooks.active = [&w] { return w.ShowRunning(); };
  hooks.activeSeconds = [&w] { return w.ShowSeconds(); };
  hooks.idleSeconds = [&w] { return w.IdleSeconds(); };
  hooks.simulateActivity = [&w] { w.ResetServerSaver(); };
  hooks.inhibitedChanged = [&w](bool inhibited) { w.HoldServerSaver(inhibited); };
  w.inhibit = InhibitService::Start(std::move(hooks));

  // Already idle: no "saver on" event comes until the next activation.
  Reply<xcb_screensaver_query_info_reply_t> info(
      xcb_screensaver_query_info_reply(w.c, xcb_screensaver_query_info(w.c, w.root), nullptr));
  if (info && info->state == XCB_SCREENSAVER_STATE_ON) w.StartShow();

  const uint8_t notify = static_cast<uint8_t>(ext->first_event + XCB_SCREENSAVER_NOTIFY);
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextTimeoutCheck = Clock::now() + std::chrono::milliseconds(kTimeoutCheckMs);
  for (;;) {
    pollfd fds[3] = {{xcb_get_file_descriptor(w.c), POLLIN, 0}, {sfd, POLLIN, 0}, {-1, 0, 0}};
    // While the timeout is off, a look now and then tells when the user
    // turns it on (the server sends nothing for it); otherwise only events
    // and what the bus asks for.
    int wait = -1;
    if (hint.off) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextTimeoutCheck - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (w.inhibit) {
      fds[2] = {w.inhibit->Fd(), w.inhibit->Events(), 0};
      const int due = w.inhibit->Timeout();
      if (due >= 0 && (wait < 0 || due < wait)) wait = due;
    }
    const int polled = ::poll(fds, w.inhibit ? 3 : 2, wait);
    if (polled < 0 && errno != EINTR) break;
    if (hint.off && Clock::now() >= nextTimeoutCheck) {
      hint.Check(ServerTimeout(w.c));
      nextTimeoutCheck = Clock::now() + std::chrono::milliseconds(kTimeoutCheckMs);
    }
    if (w.inhibit && !w.inhibit->Process()) w.inhibit.reset();
    while (xcb_generic_event_t* ev = xcb_poll_for_event(w.c)) {
      if ((ev->response_type & 0x7F) == notify &&
          reinterpret_cast<xcb_screensaver_notify_event_t*>(ev)->state == XCB_SCREENSAVER_STATE_ON)
        w.StartShow();
      std::free(ev);
    }
    if (xcb_connection_has_error(w.c)) {
      std::fprintf(stderr, "tolva: the X display closed\n");
      return 1;
    }
    signalfd_siginfo si;
    while (sfd >= 0 && ::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      if (si.ssi_signo == SIGCHLD) {
        w.Reap();
      } else {
        xcb_disconnect(w.c);
        return 0;
      }
    }
  }
  xcb_disconnect(w.c);
  return 1;
}

}  // namespace tolva
