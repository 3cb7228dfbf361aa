// The run mode from the command line and the environment. The Windows saver
// switches (/s show, /p ID preview, /c settings, /a nothing) keep their
// meaning; the screen-saver daemons of X11 start a saver with --root (and
// XSCREENSAVER_WINDOW) or --window-id ID; --idle [SECONDS] watches the X
// server's own idle timeout, set to SECONDS first when given.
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
  Idle,      // waits for the X server's idle timeout and starts the show
  Help,      // usage on standard output
  Version,   // the version on standard output
  Invalid,   // a daemon switch that cannot be followed; Error says why
};

struct RunRequest {
  RunMode Mode = RunMode::Show;
  // Hack: the window to draw in, 0 for the root window.
  unsigned long Window = 0;
  std::string Error;
  // Idle: the X server's idle timeout in seconds to set before waiting
  // (--idle SECONDS), 0 to keep the server's own.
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

// A host window id as X tools print it: decimal, or hexadecimal with 0x.
// Nothing for anything else, including 0 and values beyond 32 bits.
std::optional<unsigned long> ParseWindowId(const std::string& text);

}  // namespace tolva
