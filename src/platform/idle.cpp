// tolva --idle: a small process of its own, without Qt, that waits on the X
// server's screen-saver events and starts the show as a child process each
// time the server's idle timeout comes, unless a program holds it off: over
// D-Bus (the org.freedesktop.ScreenSaver service it offers), with a logind
// idle inhibitor, or by holding off the X server's saver itself.
#include <fcntl.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/idle_watch.h"
#include "platform/x11.h"
#include "platform/xcb_util.h"

namespace tolva {
namespace {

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

using Clock = std::chrono::steady_clock;

// The X server's screen-saver events tell when the idle timeout comes.
class X11Watch : public IdleWatch {
 public:
  X11Watch(const std::string& programPath, xcb_connection_t* c, std::uint8_t firstEvent)
      : IdleWatch(programPath),
        c_(c),
        root_(DefaultRoot(c)),
        showSelection_(InternAtom(c, ShowSelectionName(c))),
        notify_(static_cast<std::uint8_t>(firstEvent + XCB_SCREENSAVER_NOTIFY)) {}
  ~X11Watch() override { xcb_disconnect(c_); }

  // The timeout at start: the hint when it is off.
  void CheckTimeout(int timeout) { hint_.Check(timeout); }

 private:
  void Started() override {
    // Already idle: no "saver on" event comes until the next activation.
    Reply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr));
    if (info && info->state == XCB_SCREENSAVER_STATE_ON) TimeoutCame();
  }

  void AddPolls(std::vector<pollfd>& fds) override {
    fds.push_back({xcb_get_file_descriptor(c_), POLLIN, 0});
  }

  // While the timeout is off, a look now and then tells when the user turns
  // it on (the server sends nothing for it); otherwise only events.
  int DueMs() const override {
    if (!hint_.off) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTimeoutCheck_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  bool Process(const pollfd*) override {
    if (hint_.off && Clock::now() >= nextTimeoutCheck_) {
      hint_.Check(ServerTimeout(c_));
      nextTimeoutCheck_ = Clock::now() + std::chrono::milliseconds(kTimeoutCheckMs);
    }
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if ((ev->response_type & 0x7F) == notify_ &&
          reinterpret_cast<xcb_screensaver_notify_event_t*>(ev)->state == XCB_SCREENSAVER_STATE_ON)
        TimeoutCame();
      std::free(ev);
    }
    if (xcb_connection_has_error(c_)) {
      std::fprintf(stderr, "tolva: the X display closed\n");
      return false;
    }
    return true;
  }

  bool OtherShowRunning() const override {
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, showSelection_), nullptr));
    return r && r->owner != XCB_NONE;
  }

  // Seconds since the user's last input, as the X server counts them.
  std::uint32_t IdleSeconds() override {
    Reply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr));
    return info ? info->ms_since_user_input / 1000 : 0;
  }

  // As xset s reset: the server's saver goes off and counts its timeout from
  // now, as after the user's input.
  void SimulateActivity() override {
    xcb_force_screen_saver(c_, XCB_SCREEN_SAVER_RESET);
    xcb_flush(c_);
  }

  // While a program holds an inhibit over D-Bus, the server's saver is held
  // off, as video players do themselves: its timeout does not come (so
  // lockers are not told of it either) and the display does not power down.
  // The server ends the hold by itself when this process ends.
  void InhibitedChanged(bool inhibited) override {
    xcb_screensaver_suspend(c_, inhibited ? 1 : 0);
    xcb_flush(c_);
  }

  // The server's saver came on all the same (a logind inhibitor, which sends
  // no word when it ends, or an inhibit that came as it did): turned off
  // again, it comes on, and is asked again, one timeout later.
  void AskAgainLater() override { SimulateActivity(); }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t showSelection_;
  std::uint8_t notify_;
  TimeoutHint hint_;
  Clock::time_point nextTimeoutCheck_ = Clock::now() + std::chrono::milliseconds(kTimeoutCheckMs);
};

}  // namespace

int RunIdleWatcher(const std::string& programPath, int seconds) {
  const char* display = std::getenv("DISPLAY");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "tolva: cannot open the X display '%s'\n", display ? display : "");
    xcb_disconnect(c);
    return 1;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
  if (!ext || !ext->present) {
    std::fprintf(stderr, "tolva: the X server has no MIT-SCREEN-SAVER extension\n");
    xcb_disconnect(c);
    return 1;
  }
  X11Watch w(programPath, c, ext->first_event);
  // The show started from here opens a connection of its own.
  ::fcntl(xcb_get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
  const xcb_window_t root = DefaultRoot(c);

  // One watcher per display: the first one owns a selection.
  const xcb_atom_t mine = InternAtom(c, IdleSelectionName(c));
  const xcb_window_t owner = xcb_generate_id(c);
  xcb_create_window(c, 0, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                    nullptr);
  xcb_grab_server(c);
  Reply<xcb_get_selection_owner_reply_t> before(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, mine), nullptr));
  const bool taken = before && before->owner != XCB_NONE;
  if (!taken) xcb_set_selection_owner(c, owner, mine, XCB_CURRENT_TIME);
  xcb_ungrab_server(c);
  xcb_flush(c);
  if (taken) {
    std::fprintf(stderr, "tolva: an idle watcher already runs on display '%s'\n", display ? display : "");
    return 1;
  }

  // When the timeout comes, the server maps an invisible window of ours
  // instead of blanking the screen, so the show is seen; its events still
  // reach lockers and monitor power management goes on.
  XcbFailed(c, xcb_screensaver_set_attributes_checked(c, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                                                      XCB_COPY_FROM_PARENT, 0, nullptr));
  xcb_screensaver_select_input(c, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
  Reply<xcb_get_screen_saver_reply_t> now(xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr));
  if (seconds > 0) {
    // As xset s SECONDS: the timeout changes, the rest of the server's saver
    // settings stay.
    xcb_set_screen_saver(c, static_cast<std::int16_t>(seconds),
                         static_cast<std::int16_t>(now ? now->interval : 0),
                         now ? now->prefer_blanking : std::uint8_t{XCB_BLANKING_DEFAULT},
                         now ? now->allow_exposures : std::uint8_t{XCB_EXPOSURES_DEFAULT});
  }
  xcb_flush(c);
  w.CheckTimeout(seconds > 0 ? seconds : now ? now->timeout : -1);
  return w.Run();
}

}  // namespace tolva
