// The few X11 calls of the program: holding off the system's own screen
// saver while the show runs, and living inside a host window as a preview.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QRect>
#include <QWidget>
#include <optional>

namespace tolva {

// While the show runs, the X server's own screen saver must not start over it.
// Suspends it (XScreenSaverSuspend) and lifts the suspension again; does
// nothing without an X display.
void HoldOffSystemSaver(bool hold);

// The host window's size, or nothing when the id names no window.
std::optional<QSize> HostWindowSize(unsigned long host);

// Keeps a preview child in step with its host: it follows the host's size
// and ends the program when the host is destroyed.
class HostWatcher : public QAbstractNativeEventFilter {
 public:
  HostWatcher(unsigned long host, QWidget* child);
  ~HostWatcher() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  unsigned long host_;
  QWidget* child_;
};

}  // namespace tolva
