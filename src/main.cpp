// Start-up: picks the run mode from the command line and the environment,
// creates the windows of the mode and runs the event loop until the main
// window closes.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/runmode.h"
#include "config/settings.h"
#include "platform/end_signals.h"
#include "platform/idle_wayland.h"
#include "platform/x11.h"
#include "ui/about.h"
#include "ui/layershow.h"
#include "ui/offthread.h"
#include "ui/tolva.h"
#include "ui/tolvad.h"
#include "ui/uifont.h"

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

void PrintHelp(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // for the program's own directory
  const tolva::SettingsLocation at = tolva::ProgramSettings();
  const char* why = at.Place == tolva::SettingsPlace::BesideProgram
                        ? "a tolva.ints beside the program is used when it exists"
                    : at.Place == tolva::SettingsPlace::ConfigHome
                        ? "no tolva.ints beside the program; XDG_CONFIG_HOME is set"
                        : "no tolva.ints beside the program; XDG_CONFIG_HOME is unset or "
                          "not absolute";
  std::printf(
      "Usage: tolva [SWITCH]\n"
      "A picture screen saver: your pictures one at a time, unscaled, with transitions.\n"
      "\n"
      "  /s               the show over the whole screen (also /S, -s)\n"
      "  /p ID            a black preview inside the X window ID\n"
      "  /c               the settings dialog (also with no switch at all)\n"
      "  /a               nothing; ends at once\n"
      "  --root           the show inside the window in XSCREENSAVER_WINDOW, or over the\n"
      "                   root window (as XScreenSaver and xsecurelock start a saver); in a\n"
      "                   Wayland session the show as a wallpaper, input changing nothing\n"
      "  --window-id ID   the show inside the X window ID (a settings program's preview)\n"
      "  --idle [SECONDS] start the show whenever the session has been idle: in a Wayland\n"
      "                   session after SECONDS (600 by default) without input; on X11\n"
      "                   when the X server's screen saver would (its timeout is set\n"
      "                   with xset s SECONDS, or with SECONDS here)\n"
      "  --help           this text\n"
      "  --version        the version\n"
      "\n"
      "Settings: %s\n"
      "  (%s)\n",
      at.Path.c_str(), why);
}

tolva::SessionEnv Session() {
  return {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("WAYLAND_SOCKET"),
          std::getenv("QT_QPA_PLATFORM")};
}

// Without a session bus named, libdbus (which Qt loads for its platform
// services and its accessibility) would launch a bus of its own through X
// (dbus-launch --autolaunch): a daemon that outlives tolva and, under a
// Wayland compositor that starts XWayland on demand (cage), an XWayland
// too. The session's bus at $XDG_RUNTIME_DIR/bus is named where it is
// there, as libdbus and sd-bus would find it; otherwise none at all.
void NameSessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && *runtime) {
    const std::string bus = std::string(runtime) + "/bus";
    if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
      return;
    }
  }
  // An address of no transport: a connection to it fails at once.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// The screen savers of MATE and Xfce start their savers with a few
// variables only, XDG_RUNTIME_DIR not among them. Qt then takes a runtime
// directory under /tmp, makes /tmp/runtime-USER when it is not there and
// warns on every start. The session's own directory, /run/user/UID, is
// handed on when it is there and the user's alone, as the session had it.
void RestoreRuntimeDir() {
  if (Set("XDG_RUNTIME_DIR")) return;
  const std::string dir = "/run/user/" + std::to_string(::getuid());
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 0777) == 0700)
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// The show in a Wayland session, on a connection of the program's own: on
// the compositor's layer shell where it has one, else in full-screen windows
// (xdg_toplevel) on every output. Returns the program's exit status, or
// nothing where the compositor has neither: the show then runs through Qt's
// Wayland platform as a full-screen window on each output.
// TOLVA_NO_LAYER_SHELL=1 takes the full-screen windows where there is a
// layer shell too; TOLVA_QT_WINDOW=1 takes Qt's windows anywhere. `hosted`:
// the show with no input of its own (--root), which only a signal or the
// compositor's end stops.
std::optional<int> RunWaylandShow(int argc, char** argv, bool hosted) {
  const bool handedOn = Set("WAYLAND_SOCKET");
  if (Set("TOLVA_QT_WINDOW")) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    return std::nullopt;
  }
  std::string why;
  bool noShell = false;
  auto screens = tolva::LayerScreens::Open(why, noShell, Set("TOLVA_NO_LAYER_SHELL"));
  if (!screens) {
    if (!noShell) {
      std::fprintf(stderr, "tolva: %s\n", why.c_str());
      return 1;
    }
    // The connection handed on is spent: Qt can only open one of its own.
    if (handedOn && !Set("WAYLAND_DISPLAY")) {
      std::fprintf(
          stderr,
          "tolva: %s, and without WAYLAND_DISPLAY there is no second connection for a window of Qt's\n",
          why.c_str());
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    return std::nullopt;
  }
  QCoreApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tolva"));
  tolva::EndOnSignals();
  auto show = std::make_unique<tolva::LayerShow>(std::move(screens), hosted);
  const int status = app.exec();
  show.reset();
  // A picture still being read is stuck: its thread is not waited for (see
  // main).
  if (tolva::JobsRunning() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const tolva::RunRequest run = tolva::ChooseRun(args, std::getenv("XSCREENSAVER_WINDOW"));
  switch (run.Mode) {
    case tolva::RunMode::None:
      // Nothing to show: end at once, without touching the display.
      return 0;
    case tolva::RunMode::Version:
      std::printf("tolva %s\n", TOLVA_VERSION);
      return 0;
    case tolva::RunMode::Help:
      PrintHelp(argc, argv);
      return 0;
    case tolva::RunMode::Invalid:
      std::fprintf(stderr, "tolva: %s\n", run.Error.c_str());
      return 1;
    default:
      break;
  }
  NameSessionBus();
  if (run.Mode == tolva::RunMode::Idle) {
    const tolva::IdleWatchChoice watch = tolva::ChooseIdleWatch(Session(), run.IdleSeconds);
    switch (watch.Session) {
      case tolva::IdleSession::Wayland:
        return tolva::RunWaylandIdleWatcher(argv[0], watch.Seconds);
      case tolva::IdleSession::X11:
        return tolva::RunIdleWatcher(argv[0], watch.Seconds);
      default:
        std::fprintf(stderr,
                     "tolva: --idle needs a Wayland or an X session, and neither WAYLAND_DISPLAY nor "
                     "DISPLAY is set\n");
        return 1;
    }
  }
  // The daemons' modes and the preview name X windows and go through
  // XWayland in a Wayland session, whatever platform the session asks Qt
  // for; the show and the hosted show run on Wayland itself there.
  const tolva::DisplayChoice display = tolva::ChooseDisplay(run, Session());
  switch (display.Way) {
    case tolva::DisplayWay::None:
      std::fprintf(stderr, "tolva: %s\n", display.Error.c_str());
      return 1;
    case tolva::DisplayWay::X11:
      qputenv("QT_QPA_PLATFORM", "xcb");
      break;
    case tolva::DisplayWay::Wayland:
      if (const auto status = RunWaylandShow(argc, argv, run.Mode == tolva::RunMode::Hack)) return *status;
      break;
    default:
      break;
  }
  const bool waylandHosted = display.Way == tolva::DisplayWay::Wayland && run.Mode == tolva::RunMode::Hack;
  if (run.Mode == tolva::RunMode::Hack) RestoreRuntimeDir();

  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tolva"));
  // Pictures with a colour profile are converted to the display's own
  // profile where the X server carries one, to sRGB otherwise: the show
  // looks the profile up once its window is black (ShowDriver::Begin), the
  // settings dialog (its preview) here.
  try {
    std::unique_ptr<QWidget> main;
    switch (run.Mode) {
      case tolva::RunMode::Preview: {
        tolva::InstallQtTranslations();
        const std::string arg = args.size() > 1 ? args[1] : std::string();
        const auto id = tolva::ParseWindowId(arg);
        if (!id)
          throw std::runtime_error(QStringLiteral("「%1」はウィンドウ ID ではありません。")
                                       .arg(QString::fromLocal8Bit(arg.c_str()))
                                       .toStdString());
        const auto size = tolva::HostWindowSize(*id);
        if (!size)
          throw std::runtime_error(QStringLiteral("ウィンドウ %1 が見つかりません。")
                                       .arg(QString::fromLocal8Bit(arg.c_str()))
                                       .toStdString());
        tolva::MapHostWindow(*id);
        main = std::make_unique<tolva::TForm1>(*id, *size);
        break;
      }
      case tolva::RunMode::Hack: {
        if (waylandHosted) {
          // The hosted show in Qt's full-screen windows: a signal ends it.
          tolva::EndOnSignals();
          main = tolva::TForm1::Hosted();
          break;
        }
        // The daemon stops its saver with a signal; one its own parent had
        // ignored must still end it.
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
        const unsigned long window = run.Window ? run.Window : tolva::RootWindow();
        const auto size = tolva::HostWindowSize(window);
        if (!size) {
          std::fprintf(stderr, "tolva: there is no window 0x%lx\n", window);
          return 1;
        }
        main = tolva::TForm1::Hack(run.Window, *size);
        break;
      }
      case tolva::RunMode::Settings: {
        // The settings dialog is the main window; the about box is made after
        // it, stays hidden until the dialog's menu shows it, and goes with it.
        tolva::InstallQtTranslations();
        tolva::UseDisplayProfile();
        auto dialog = std::make_unique<tolva::TForm2>();
        dialog->SetAboutBox(new tolva::Taboutf(dialog.get()));
        main = std::move(dialog);
        break;
      }
      default:
        // The show's host (a session, an idle watcher) ends it with a
        // signal as input does.
        tolva::EndOnSignals();
        main = std::make_unique<tolva::TForm1>();
        break;
    }
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->show();
    app.exec();
    // A picture still being read is stuck (a share that stopped answering):
    // its thread is not waited for. The windows go first and for certain: a
    // thread stuck in some file systems keeps the process, and with it the
    // connection to the X server, from ending until the server answers.
    if (tolva::JobsRunning() > 0) {
      main.reset();
      tolva::SyncDisplay();
      std::fflush(nullptr);
      std::_Exit(0);
    }
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("tolva"), QString::fromStdString(e.what()));
  }
  return 0;
}
