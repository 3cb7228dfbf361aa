#include <gtest/gtest.h>

#include "config/runmode.h"

using namespace tolva;

TEST(RunMode, KeyIsTheSecondCharacterLowerCased) {
  const struct {
    std::vector<std::string> args;
    RunMode mode;
  } cases[] = {
      {{"/s"}, RunMode::Show},           {{"/S"}, RunMode::Show},     {{"-s"}, RunMode::Show},
      {{"/x"}, RunMode::Show},           {{"s"}, RunMode::Show},      {{"", "x"}, RunMode::Show},
      {{"/p", "123"}, RunMode::Preview}, {{"/P"}, RunMode::Preview},  {{"/c"}, RunMode::Settings},
      {{"/c:1234"}, RunMode::Settings},  {{}, RunMode::Settings},     {{"/a"}, RunMode::None},
      {{"/A"}, RunMode::None},           {{"/saver"}, RunMode::Show}, {{"/é"}, RunMode::Show},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseRunMode(c.args), c.mode) << (c.args.empty() ? "(none)" : c.args[0]);
}

TEST(RunMode, WindowIdsAsXToolsPrintThem) {
  const struct {
    const char* text;
    std::optional<unsigned long> id;
  } cases[] = {
      {"4194305", 4194305ul},
      {"0x400001", 0x400001ul},
      {"0X1f", 0x1ful},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"0x", std::nullopt},
      {"-5", std::nullopt},
      {"0", std::nullopt},
      {" 12", std::nullopt},
      {"4294967296", std::nullopt},
      {"0xg", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowId(c.text), c.id) << '"' << c.text << '"';
}

TEST(RunMode, IdleWithTheServersTimeoutOrItsOwn) {
  const struct {
    std::vector<std::string> args;
    RunMode mode;
    int seconds;
  } cases[] = {
      {{"--idle"}, RunMode::Idle, 0},
      {{"--idle", "600"}, RunMode::Idle, 600},
      {{"--idle", "1"}, RunMode::Idle, 1},
      {{"--idle", "32767"}, RunMode::Idle, 32767},
      {{"--idle", "0"}, RunMode::Invalid, 0},
      {{"--idle", "32768"}, RunMode::Invalid, 0},
      {{"--idle", "-5"}, RunMode::Invalid, 0},
      {{"--idle", "5m"}, RunMode::Invalid, 0},
      {{"--idle", ""}, RunMode::Invalid, 0},
      {{"--idle", "0x10"}, RunMode::Invalid, 0},
      {{"--idle", "99999999999"}, RunMode::Invalid, 0},
  };
  for (const auto& c : cases) {
    const RunRequest r = ChooseRun(c.args, nullptr);
    EXPECT_EQ(r.Mode, c.mode) << c.args[1 % c.args.size()];
    EXPECT_EQ(r.IdleSeconds, c.seconds) << c.args[1 % c.args.size()];
    EXPECT_EQ(r.Error.empty(), c.mode != RunMode::Invalid);
  }
}

TEST(RunMode, IdleWatchesTheWaylandSessionFirst) {
  const struct {
    const char* display;
    const char* wayland;
    int seconds;  // --idle SECONDS, 0 without
    IdleSession session;
    int watched;
    const char* socket = nullptr;  // WAYLAND_SOCKET
  } cases[] = {
      // A Wayland session counts 600 s unless told, whatever XWayland's DISPLAY says.
      {nullptr, "wayland-0", 0, IdleSession::Wayland, 600},
      {":0", "wayland-0", 0, IdleSession::Wayland, 600},
      {":0", "wayland-1", 3, IdleSession::Wayland, 3},
      {"", "/run/user/1000/wayland-0", 32767, IdleSession::Wayland, 32767},
      // A connection handed on in WAYLAND_SOCKET, with WAYLAND_DISPLAY unset.
      {nullptr, nullptr, 0, IdleSession::Wayland, 600, "3"},
      {":0", "", 5, IdleSession::Wayland, 5, "7"},
      // X11 keeps the server's own timeout unless told.
      {":0", nullptr, 0, IdleSession::X11, 0},
      {":0", "", 0, IdleSession::X11, 0},
      {":1", "", 600, IdleSession::X11, 600},
      // Neither: nothing to watch.
      {nullptr, nullptr, 0, IdleSession::None, 0},
      {"", "", 600, IdleSession::None, 0},
  };
  for (const auto& c : cases) {
    const IdleWatchChoice w = ChooseIdleWatch({c.display, c.wayland, c.socket}, c.seconds);
    const std::string at = std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                           " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)") +
                           " WAYLAND_SOCKET=" + (c.socket ? c.socket : "(unset)");
    EXPECT_EQ(w.Session, c.session) << at;
    EXPECT_EQ(w.Seconds, c.watched) << at;
  }
}

TEST(RunMode, DaemonSwitchesAndTheirWindow) {
  const struct {
    std::vector<std::string> args;
    const char* env;  // XSCREENSAVER_WINDOW
    RunMode mode;
    unsigned long window;
  } cases[] = {
      // XScreenSaver: --root with the window in hexadecimal.
      {{"--root"}, "0x2a00007", RunMode::Hack, 0x2a00007},
      // xsecurelock: -root with the window in decimal.
      {{"-root"}, "44040199", RunMode::Hack, 44040199},
      // No variable: the root window itself.
      {{"--root"}, nullptr, RunMode::Hack, 0},
      {{"-root"}, "", RunMode::Hack, 0},
      // The settings program's preview appends --window-id; it wins.
      {{"--root", "--window-id", "0x400001"}, "0x2a00007", RunMode::Hack, 0x400001},
      {{"-window-id", "77"}, nullptr, RunMode::Hack, 77},
      {{"--window-id", "0x400001", "--root"}, "0x10", RunMode::Hack, 0x10},
      // A daemon switch that cannot be followed is refused, never guessed.
      {{"--window-id"}, nullptr, RunMode::Invalid, 0},
      {{"--window-id", "nope"}, nullptr, RunMode::Invalid, 0},
      {{"--root"}, "garbage", RunMode::Invalid, 0},
      // The other long switches.
      {{"--idle"}, nullptr, RunMode::Idle, 0},
      {{"--help"}, nullptr, RunMode::Help, 0},
      {{"--version"}, nullptr, RunMode::Version, 0},
      // The variable alone changes nothing: the Windows switches keep their meaning.
      {{"/s"}, "0x2a00007", RunMode::Show, 0},
      {{}, "0x2a00007", RunMode::Settings, 0},
      {{"/p", "12"}, "0x2a00007", RunMode::Preview, 0},
      // Only the exact spellings: anything else falls through to the show.
      {{"--roots"}, "0x2a00007", RunMode::Show, 0},
      {{"--Help"}, nullptr, RunMode::Show, 0},
  };
  for (const auto& c : cases) {
    const RunRequest r = ChooseRun(c.args, c.env);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.Mode, c.mode) << what;
    EXPECT_EQ(r.Window, c.window) << what;
    EXPECT_EQ(r.Error.empty(), c.mode != RunMode::Invalid) << what;
  }
}

TEST(RunMode, DisplayOfEachModeInEachSession) {
  const RunRequest show{RunMode::Show, 0, {}}, root{RunMode::Hack, 0, {}},
      inWindow{RunMode::Hack, 0x2a00007, {}};
  const RunRequest preview{RunMode::Preview, 77, {}}, settings{RunMode::Settings, 0, {}};
  const struct {
    const char* what;
    RunRequest run;
    SessionEnv env;  // DISPLAY, WAYLAND_DISPLAY, WAYLAND_SOCKET, QT_QPA_PLATFORM
    DisplayWay way;
  } cases[] = {
      // A Wayland session: the show and the hosted show are Wayland clients,
      // also beside XWayland's DISPLAY and with only a handed-on connection.
      {"/s, Wayland", show, {nullptr, "wayland-1"}, DisplayWay::Wayland},
      {"/s, Wayland and XWayland", show, {":0", "wayland-1"}, DisplayWay::Wayland},
      {"/s, WAYLAND_SOCKET", show, {nullptr, nullptr, "3"}, DisplayWay::Wayland},
      {"--root, Wayland", root, {":0", "wayland-1"}, DisplayWay::Wayland},
      {"--root, WAYLAND_SOCKET", root, {nullptr, "", "5"}, DisplayWay::Wayland},
      // An X daemon's window is an X window wherever the daemon runs.
      {"--root in XSCREENSAVER_WINDOW, Wayland", inWindow, {":0", "wayland-1"}, DisplayWay::X11},
      {"/p, Wayland", preview, {":0", "wayland-1"}, DisplayWay::X11},
      {"/c, Wayland", settings, {nullptr, "wayland-1"}, DisplayWay::Qt},
      // X11 alone: as it always was.
      {"/s, X11", show, {":0"}, DisplayWay::X11},
      {"--root, X11", root, {":0", ""}, DisplayWay::X11},
      {"--root in a window, X11", inWindow, {":0"}, DisplayWay::X11},
      {"/p, X11", preview, {":0"}, DisplayWay::X11},
      {"/c, X11", settings, {":0"}, DisplayWay::Qt},
      // Qt's offscreen platform of tests keeps every mode off the real displays.
      {"/s, offscreen", show, {":0", "wayland-1", nullptr, "offscreen"}, DisplayWay::Qt},
      {"--root, offscreen", root, {":0", "wayland-1", "3", "offscreen"}, DisplayWay::Qt},
      {"/c, offscreen", settings, {nullptr, nullptr, nullptr, "offscreen"}, DisplayWay::Qt},
      // No display.
      {"/s, nothing", show, {}, DisplayWay::None},
      {"/s, empty", show, {"", "", ""}, DisplayWay::None},
      {"--root, nothing", root, {}, DisplayWay::None},
      {"--root in a window, Wayland only", inWindow, {nullptr, "wayland-1"}, DisplayWay::None},
      {"/p, Wayland only", preview, {nullptr, "wayland-1"}, DisplayWay::None},
      {"/c, nothing", settings, {}, DisplayWay::None},
  };
  for (const auto& c : cases) {
    const DisplayChoice d = ChooseDisplay(c.run, c.env);
    EXPECT_EQ(d.Way, c.way) << c.what;
    EXPECT_EQ(d.Error.empty(), c.way != DisplayWay::None) << c.what;
  }
}
