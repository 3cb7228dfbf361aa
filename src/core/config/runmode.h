// The run mode from the command line and the environment. The Windows saver
// switches (/s show, /p ID preview, /c settings, /a nothing) keep their
// meaning; the screen-saver daemons of X11 start a saver with --root (and
// XSCREENSAVER_WINDOW) or --window-id ID; --idle [SECONDS] waits for the
// session's idle timeout: the X server's own, set to SECONDS first when
// given, or in a Wayland session SECONDS (600 without) as the compositor
// counts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolva {

enum class RunMode {
  Show,      // the show over the whole screen, ended by input
  Preview,   // a black preview inside a host window
  Settings,  // the settings dialog
  None,      // nothing at all
  Hack,      // the show inside a daemon's window; the daemon owns input
  Idle,      // waits for the session's idle timeout and starts the show
  Help,      // usage on standard output
  Version,   // the version on standard output
  Invalid,   // a daemon switch that cannot be followed; Error says why
};

struct RunRequest {
  RunMode Mode = RunMode::Show;
  // Hack: the window to draw in, 0 for the root window.
  unsigned long Window = 0;
  std::string Error;
  // Idle: --idle SECONDS, 0 without (the X server's own timeout, or
  // kWaylandIdleSeconds in a Wayland session).
  int IdleSeconds = 0;
};

// `args` without the program's name; `xscreensaverWindow` is the value of
// XSCREENSAVER_WINDOW, null when unset. The long switches are recognised as
// the first argument (daemons put --root first and append --window-id);
// otherwise the key, the second character of the first argument lower-cased,
// decides as it always has.
RunRequest ChooseRun(const std::vector<std::string>& args, const char* xscreensaverWindow);
inline RunMode ChooseRunMode(const std::vector<std::string>& args) { return ChooseRun(args, nullptr).Mode; }

// The longest idle timeout the X server holds (a 16-bit count of seconds).
inline constexpr int kMaxIdleSeconds = 32767;

// The environment that says which session a run is in; each field null or
// empty when unset.
struct SessionEnv {
  const char* Display = nullptr;         // DISPLAY
  const char* WaylandDisplay = nullptr;  // WAYLAND_DISPLAY
  // WAYLAND_SOCKET: the number of a file descriptor already connected to
  // the compositor, as a program that hosts Wayland clients of its own (a
  // lock screen running its background) hands it on, often without
  // WAYLAND_DISPLAY.
  const char* WaylandSocket = nullptr;
  const char* QpaPlatform = nullptr;  // QT_QPA_PLATFORM
};

// Whether `env` is a Wayland session: WAYLAND_DISPLAY or WAYLAND_SOCKET.
bool InWaylandSession(const SessionEnv& env);

// Where tolva --idle watches for the user's idle time. A Wayland session
// wins over an X display set beside it (XWayland's, whose idle time sees
// only X programs' input).
enum class IdleSession { Wayland, X11, None };

// A Wayland compositor has no idle timeout setting of its own that a client
// could read: without --idle SECONDS, ten minutes.
inline constexpr int kWaylandIdleSeconds = 600;

struct IdleWatchChoice {
  IdleSession Session = IdleSession::None;
  // Wayland: the timeout to wait for. X11: the server's timeout to set, 0 to
  // keep its own.
  int Seconds = 0;
};

// `idleSeconds` is RunRequest::IdleSeconds.
IdleWatchChoice ChooseIdleWatch(const SessionEnv& env, int idleSeconds);

// How a run reaches its display.
enum class DisplayWay {
  // A Wayland client: the show on the compositor's layer shell, or Qt's
  // Wayland platform where it has none. The show (/s) and the hosted show
  // (--root with no X window named) in a Wayland session.
  Wayland,
  // An X11 client, through XWayland in a Wayland session: the preview, the
  // daemons' saver in an X window, and every saver mode outside Wayland.
  X11,
  // Whatever platform Qt picks (the settings dialog; Qt's offscreen
  // platform of tests).
  Qt,
  // No display to run on: RunMode's error message in `Error`.
  None,
};

struct DisplayChoice {
  DisplayWay Way = DisplayWay::None;
  std::string Error;
};

// The display for `run` (Show, Hack, Preview or Settings) in `env`. Qt's
// offscreen platform keeps any mode off the real displays; otherwise a
// Wayland session takes the show and the hosted show, and the modes that
// name X windows go to X.
DisplayChoice ChooseDisplay(const RunRequest& run, const SessionEnv& env);

// A host window id as X tools print it: decimal, or hexadecimal with 0x.
// Nothing for anything else, including 0 and values beyond 32 bits.
std::optional<unsigned long> ParseWindowId(const std::string& text);

}  // namespace tolva
