/*
 * Turns the command line and a few environment values into decisions: what to run, where to watch
 * for idle time and how to reach a display. ChooseRun comes first, and the RunRequest it returns
 * feeds ChooseDisplay, while its idle seconds are what ChooseIdleWatch takes. The functions keep
 * no state and read the environment only through their parameters. Bad switch values come back as
 * RunMode::Invalid with a message, and a missing display as DisplayWay::None with one.
 */
#include "config/runmode.h"

#include <QString>

namespace tolva {

namespace {

bool IsOneOf(const std::string& arg, const char* a, const char* b) { return arg == a || arg == b; }

// The daemons' switches: --root (or -root), --window-id ID (or -window-id
// ID), the later one winning, as a settings program appends its preview's
// --window-id to the configured command.
RunRequest DaemonRun(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  RunRequest r{RunMode::Hack, 0, {}};
  bool root = false;
  std::optional<std::string> windowArg;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsOneOf(args[i], "--root", "-root")) {
      root = true;
      // Each switch cancels the other, so "--root --window-id 5" ends with window 5 and
      // "--window-id 5 --root" with the root window.
      windowArg.reset();
    } else if (IsOneOf(args[i], "--window-id", "-window-id")) {
      root = false;
      // A switch with no ID after it stores an empty string, which ParseWindowId rejects, so the
      // run becomes Invalid instead of drawing on the root window.
      windowArg = i + 1 < args.size() ? args[++i] : std::string();
    }
  }
  if (windowArg) {
    const auto id = ParseWindowId(*windowArg);
    if (!id) return {RunMode::Invalid, 0, "'" + *windowArg + "' is not a window id"};
    r.Window = *id;
  } else if (root && xscreensaverWindow && *xscreensaverWindow) {
    const auto id = ParseWindowId(xscreensaverWindow);
    if (!id)
      return {RunMode::Invalid, 0,
              std::string("XSCREENSAVER_WINDOW='") + xscreensaverWindow + "' is not a window id"};
    r.Window = *id;
  }
  return r;
}

// A whole number of seconds, 1 to kMaxIdleSeconds, in plain decimal digits.
std::optional<int> ParseSeconds(const std::string& text) {
  // Five digits are enough for kMaxIdleSeconds and keep the sum below at 99999 or less, so the int
  // cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kMaxIdleSeconds) return std::nullopt;
  return v;
}

}  // namespace

RunRequest ChooseRun(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  if (args.empty()) return {RunMode::Settings, 0, {}};
  const std::string& first = args[0];
  // The long switches must be matched before the one-letter key: the second character of "--root"
  // is '-', which would end in Show.
  if (IsOneOf(first, "--root", "-root") || IsOneOf(first, "--window-id", "-window-id"))
    return DaemonRun(args, xscreensaverWindow);
  if (first == "--idle") {
    if (args.size() < 2) return {RunMode::Idle, 0, {}, 0};
    const std::optional<int> seconds = ParseSeconds(args[1]);
    if (!seconds)
      return {RunMode::Invalid, 0,
              "'" + args[1] + "' is not a number of seconds from 1 to " + std::to_string(kMaxIdleSeconds), 0};
    return {RunMode::Idle, 0, {}, *seconds};
  }
  if (first == "--help") return {RunMode::Help, 0, {}};
  if (first == "--version") return {RunMode::Version, 0, {}};
  // "/S" and "-s" both give "s", and "/p:12" gives "p". An argument of one character or none gives
  // an empty key and falls through to Show.
  const QString key = QString::fromLocal8Bit(first.c_str()).mid(1, 1).toLower();
  if (key == QLatin1String("s")) return {RunMode::Show, 0, {}};
  if (key == QLatin1String("p")) return {RunMode::Preview, 0, {}};
  if (key == QLatin1String("c")) return {RunMode::Settings, 0, {}};
  if (key == QLatin1String("a")) return {RunMode::None, 0, {}};
  return {RunMode::Show, 0, {}};
}

namespace {
bool Set(const char* v) { return v && *v; }
}  // namespace

bool InWaylandSession(const SessionEnv& env) { return Set(env.WaylandDisplay) || Set(env.WaylandSocket); }

IdleWatchChoice ChooseIdleWatch(const SessionEnv& env, int idleSeconds) {
  // A Wayland run with 0 seconds gets 600, while X11 passes the 0 on, which means the server keeps
  // its own timeout.
  if (InWaylandSession(env))
    return {IdleSession::Wayland, idleSeconds > 0 ? idleSeconds : kWaylandIdleSeconds};
  if (Set(env.Display)) return {IdleSession::X11, idleSeconds};
  return {IdleSession::None, 0};
}

DisplayChoice ChooseDisplay(const RunRequest& run, const SessionEnv& env) {
  const bool offscreen = env.QpaPlatform && std::string(env.QpaPlatform) == "offscreen";
  const bool wayland = InWaylandSession(env) && !offscreen;
  switch (run.Mode) {
    case RunMode::Settings:
      if (Set(env.Display) || wayland || Set(env.QpaPlatform)) return {DisplayWay::Qt, {}};
      return {DisplayWay::None,
              "no display to show the settings dialog on (DISPLAY and WAYLAND_DISPLAY are not set)"};
    case RunMode::Show:
      if (wayland) return {DisplayWay::Wayland, {}};
      break;
    case RunMode::Hack:
      // An X window named (XSCREENSAVER_WINDOW, --window-id) is an X
      // daemon's, wherever it runs.
      if (wayland && run.Window == 0) return {DisplayWay::Wayland, {}};
      break;
    default:
      break;
  }
  // Besides plain X11 runs, a preview or a hack with a named window in a Wayland session arrives
  // here, so those need DISPLAY too.
  if (Set(env.Display)) return {offscreen ? DisplayWay::Qt : DisplayWay::X11, {}};
  if (run.Mode == RunMode::Show)
    return {DisplayWay::None, "the show needs a display, and neither WAYLAND_DISPLAY nor DISPLAY is set"};
  if (run.Mode == RunMode::Hack && run.Window == 0)
    return {DisplayWay::None, "the show needs a display, and neither WAYLAND_DISPLAY nor DISPLAY is set"};
  return {DisplayWay::None, "the show needs an X display, and DISPLAY is not set"};
}

std::optional<unsigned long> ParseWindowId(const std::string& text) {
  std::size_t i = 0;
  int base = 10;
  // A bare "0x" stays decimal and is refused at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return std::nullopt;
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checked after every digit, so v is at most 32 bits wide before the next multiplication and
    // cannot wrap: "0x1A" gives 1, then 1 * 16 + 10 = 26.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  // RunRequest uses 0 for the root window, so an explicit 0 must not pass as an id.
  if (v == 0) return std::nullopt;
  return static_cast<unsigned long>(v);
}

}  // namespace tolva
