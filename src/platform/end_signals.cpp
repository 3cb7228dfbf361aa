#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace tolva {
namespace {

// The write end of the pipe the handler tells the event loop through: a
// signal handler may do no more than write(2).
int signalPipe = -1;

void OnSignal(int) {
  const char c = 1;
  // Nothing to do when the pipe is full: the loop has been told already.
  [[maybe_unused]] const ssize_t n = ::write(signalPipe, &c, 1);
}

}  // namespace

void EndOnSignals() {
  int fds[2];
  if (signalPipe >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalPipe = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0]] {
    char buf[16];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    QCoreApplication::exit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Also where the program's parent had them ignored: the host stops the
  // show with one of them.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace tolva
