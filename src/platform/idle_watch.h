// What the X11 and the Wayland idle watchers share: the show they start as a
// child process, the signals that end them, the org.freedesktop.ScreenSaver
// service that lets players hold the show off, and the loop that waits on
// all of it. Each watcher adds where its idle timeout comes from.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/inhibit.h"

namespace tolva {

// The show started as a child process, `PROGRAM /s`, the same tolva as the
// watcher's.
class ShowChild {
 public:
  explicit ShowChild(std::string program) : program_(std::move(program)) {}

  // Whether the show we started still runs. A show that ended while one of
  // its threads is stuck in a file system that stopped answering stays a
  // zombie until that answers: it counts as ended.
  bool Running() const;
  // Seconds since the show we started started, 0 when none runs.
  std::uint32_t Seconds() const;
  // Starts it; false (and said on standard error) when it cannot.
  bool Start();
  // Ends the show we started, if it runs, and waits for it (SIGTERM; after
  // two seconds SIGKILL).
  void Stop();
  // Collects every child that ended; true when the show was among them.
  bool Reap();

 private:
  std::string program_;
  pid_t pid_ = 0;
  std::chrono::steady_clock::time_point since_;
};

// The path of the running program, so the show runs the same tolva;
// `fallback` (argv[0]) when it cannot be read.
std::string ThisProgram(const std::string& fallback);

// An idle watcher: the platform's half says when the idle timeout comes
// (TimeoutCame); this half starts the show then, unless one runs or a
// program holds it off, and serves the D-Bus inhibit service meanwhile.
class IdleWatch {
 public:
  explicit IdleWatch(const std::string& programPath) : show_(ThisProgram(programPath)) {}
  virtual ~IdleWatch() = default;
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  // Waits and starts the show until SIGTERM, SIGINT or SIGHUP (status 0;
  // a show it started ends first), or until the platform's connection is
  // lost (status 1).
  int Run();

 protected:
  // The idle timeout came: starts the show, unless one runs already, or a
  // program holds it off (then AskAgainLater).
  void TimeoutCame();
  bool ShowRunning() const { return show_.Running() || OtherShowRunning(); }

  // The platform's half. Called once the signals and the bus are set up.
  virtual void Started() {}
  // Appends the descriptors to wait on; may flush what is to be sent.
  virtual void AddPolls(std::vector<pollfd>& fds) = 0;
  // Milliseconds until Process is due without input, -1 for never.
  virtual int DueMs() const { return -1; }
  // Handles what came on its descriptors (`fds`, in the order added) or
  // what is due; false once the connection is lost (said on standard error).
  virtual bool Process(const pollfd* fds) = 0;
  // A show that this watcher did not start (tolva /s, another copy).
  virtual bool OtherShowRunning() const { return false; }
  // For org.freedesktop.ScreenSaver: seconds since the user's last input,
  // and SimulateUserActivity.
  virtual std::uint32_t IdleSeconds() = 0;
  virtual void SimulateActivity() = 0;
  // The first inhibit came, or the last one ended.
  virtual void InhibitedChanged(bool inhibited) = 0;
  // The timeout came while a program held the show off: the platform asks
  // again one timeout later (a logind inhibitor says nothing when it ends).
  virtual void AskAgainLater() = 0;

 private:
  // Whether a program holds the show off now.
  bool HeldOff() const { return (inhibit_ && inhibit_->Inhibited()) || LogindBlocksIdle(); }

  ShowChild show_;
  // Null without a session bus, or once it closed.
  std::unique_ptr<InhibitService> inhibit_;
};

}  // namespace tolva
