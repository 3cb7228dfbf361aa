#include "platform/idle_watch.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

bool ShowChild::Running() const { return pid_ > 0 && !Ended(pid_); }

std::uint32_t ShowChild::Seconds() const {
  if (!Running()) return 0;
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_).count());
}

bool ShowChild::Start() {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("tolva: cannot start the show");
    return false;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const char* argv[] = {program_.c_str(), "/s", nullptr};
    ::execv(program_.c_str(), const_cast<char* const*>(argv));
    std::perror("tolva: cannot start the show");
    ::_exit(127);
  }
  pid_ = pid;
  since_ = std::chrono::steady_clock::now();
  return true;
}

void ShowChild::Stop() {
  if (pid_ <= 0) return;
  // The show ends on SIGTERM as on a key; one that has not ended within two
  // seconds is killed. A show that ended but is stuck in a file system
  // stays a zombie: it counts as ended.
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200 && !Ended(pid_); ++i) ::usleep(10000);
  if (!Ended(pid_)) {
    ::kill(pid_, SIGKILL);
    for (int i = 0; i < 100 && !Ended(pid_); ++i) ::usleep(10000);
  }
  ::waitpid(pid_, nullptr, WNOHANG);
  pid_ = 0;
}

bool ShowChild::Reap() {
  bool show = false;
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0)
    if (pid == pid_) {
      pid_ = 0;
      show = true;
    }
  return show;
}

std::string ThisProgram(const std::string& fallback) {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fallback;
  return std::string(buf, static_cast<std::size_t>(n));
}

void IdleWatch::TimeoutCame() {
  if (ShowRunning()) return;
  if (HeldOff()) {
    AskAgainLater();
    return;
  }
  if (show_.Start() && inhibit_) inhibit_->ActiveChanged(true);
}

int IdleWatch::Run() {
  sigset_t sigs;
  sigemptyset(&sigs);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&sigs, s);
  ::sigprocmask(SIG_BLOCK, &sigs, nullptr);
  const int sfd = ::signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

  // Programs that play films ask over D-Bus to hold off the show.
  SaverHooks hooks;
  hooks.active = [this] { return ShowRunning(); };
  hooks.activeSeconds = [this] { return show_.Seconds(); };
  hooks.idleSeconds = [this] { return IdleSeconds(); };
  hooks.simulateActivity = [this] { SimulateActivity(); };
  hooks.inhibitedChanged = [this](bool inhibited) { InhibitedChanged(inhibited); };
  inhibit_ = InhibitService::Start(std::move(hooks));
  Started();

  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{sfd, POLLIN, 0}});
    int wait = DueMs();
    if (inhibit_) {
      fds.push_back({inhibit_->Fd(), inhibit_->Events(), 0});
      const int due = inhibit_->Timeout();
      if (due >= 0 && (wait < 0 || due < wait)) wait = due;
    }
    const std::size_t own = fds.size();
    AddPolls(fds);
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
      std::perror("tolva: the idle watcher cannot wait");
      return 1;
    }
    if (inhibit_ && !inhibit_->Process()) inhibit_.reset();
    if (!Process(fds.data() + own)) return 1;
    signalfd_siginfo si;
    while (sfd >= 0 && ::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      if (si.ssi_signo != SIGCHLD) {
        // Stopped: the show we started goes first, and the desktop hears
        // that the saver is no longer active (the bus is flushed as the
        // service goes).
        if (show_.Running()) {
          show_.Stop();
          if (inhibit_) inhibit_->ActiveChanged(false);
        }
        return 0;
      }
      if (show_.Reap() && inhibit_) inhibit_->ActiveChanged(false);
    }
  }
}

}  // namespace tolva
