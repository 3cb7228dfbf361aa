// The X11 edge of the program: the host window that a preview or a daemon's
// saver lives in, holding the X server's own saver off the show, keeping the
// show's windows on top, the mark of a running show and the X11 idle
// watcher. The ways of painting the show are in painter.h, the frame the
// X server reads in screen_frame.h, the Wayland idle watcher in
// idle_wayland.h. Nothing outside this folder includes an X11 header.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolva {

// While the show runs, the X server's own screen saver must not blank it.
// For as long as it lives, holds an invisible (input-only) window registered
// as the server's saver, so that when the server's idle timeout comes the
// server maps that window instead of blanking: the show stays in sight, while
// the server's idle time, its saver events (which lockers listen for) and
// monitor power management go on as without the show. The server drops the
// registration by itself when the program ends, however it ends. Does nothing
// without an X display, or when another client holds the registration (the
// idle watcher does for the show it starts).
class HoldOffSystemSaver {
 public:
  HoldOffSystemSaver();
  ~HoldOffSystemSaver();
  HoldOffSystemSaver(const HoldOffSystemSaver&) = delete;
  HoldOffSystemSaver& operator=(const HoldOffSystemSaver&) = delete;

 private:
  bool held_ = false;  // whether this object holds the registration
};

// Waits until the X server has carried out every request sent so far (the
// destruction of the program's windows, say). Nothing without X.
void SyncDisplay();

// The window's size in device pixels, or nothing when the id names no window.
std::optional<QSize> HostWindowSize(unsigned long host);
// Maps the host window, so that a preview inside it is seen.
void MapHostWindow(unsigned long host);
// The root window of the display's default screen, 0 without X.
unsigned long RootWindow();
// The display's own ICC profile, as colour management tools (colord, a
// calibration tool) leave it on the root window of the default screen (the
// _ICC_PROFILE property); empty without X, without the property, or when it
// is not a profile of a plausible size.
std::vector<std::uint8_t> DisplayIccProfile();
// Makes the display's own profile (DisplayIccProfile) the target of the
// pictures' colours, the first time it is called (on the GUI thread): when
// the first pictures are about to be read, not before the first black frame
// (it costs round trips to the X server).
void UseDisplayProfile();

// Keeps a child in step with its host: it follows the host's size and ends
// the program when the host is destroyed. `resized` gets the host's new size
// in device pixels.
class HostWatcher : public QAbstractNativeEventFilter {
 public:
  HostWatcher(unsigned long host, std::function<void(QSize)> resized);
  ~HostWatcher() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  unsigned long host_;
  std::function<void(QSize)> resized_;
};

// Keeps the given top-level windows above every other window for as long as
// it lives: whenever another window is mapped or restacked (a notification,
// a tooltip, any window without a window manager), ours are raised again
// within a moment.
class KeepOnTop : public QObject, public QAbstractNativeEventFilter {
 public:
  KeepOnTop();
  ~KeepOnTop() override;
  void Add(QWidget* window);
  void Remove(QWidget* window);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void RaiseAll();
  QList<QPointer<QWidget>> windows_;
  QTimer raise_;
};

// Marks the display as having a show running, for as long as the returned
// object lives, so that the idle watcher does not start another over it.
class ShowMarker {
 public:
  ShowMarker();
  ~ShowMarker();
  ShowMarker(const ShowMarker&) = delete;
  ShowMarker& operator=(const ShowMarker&) = delete;

 private:
  unsigned long window_ = 0;
};

// tolva --idle on X11: waits for the X server's idle timeout (xset s SECONDS) and
// runs `showCommand` (the show, as its own process) each time it comes,
// unless a show already runs; then waits again. With `seconds` above 0 it
// first sets the server's timeout to that, as xset s SECONDS does. While the
// timeout is off (xset s off, or 0) it says so once on standard error, and
// waits on: the server starts counting as soon as someone turns it on.
// Returns the program's exit status: 1 without an X display or when another
// watcher runs on the display, 0 after SIGTERM, SIGINT or SIGHUP.
int RunIdleWatcher(const std::string& programPath, int seconds);

}  // namespace tolva
