// The X11 edge of the program: the host window that a preview or a daemon's
// saver lives in, holding the X server's own saver off the show, keeping the
// show's windows on top, the shared frame and the idle watcher (the ways of
// painting the show are in painter.h). Nothing outside this folder
// includes an X11 header.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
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

// The show's frame in memory that the X server reads itself (MIT-SHM): the
// show composes what changed into it, and each changed rectangle goes to the
// window as one request, without waiting for the server and without Qt's
// painting. The frame starts black.
class ScreenFrame {
 public:
  // A frame of width x height device pixels for the window `window`; null
  // without X, when the server has no MIT-SHM or cannot attach our memory (a
  // display on another machine), or when the window's pixels are not 32-bit
  // words 0x??RRGGBB.
  static std::unique_ptr<ScreenFrame> Create(unsigned long window, int width, int height);
  ~ScreenFrame();
  ScreenFrame(const ScreenFrame&) = delete;
  ScreenFrame& operator=(const ScreenFrame&) = delete;

  // Rows of Width() words 0xFFRRGGBB, one after another.
  std::uint32_t* Bits() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Queues the rectangle of the frame, in device pixels and clipped to the
  // frame, for the same place on the window.
  void Put(int x, int y, int w, int h);
  // Queues black for the rectangle of the window, without reading the
  // frame: for the window's first paint, before the show draws.
  void FillBlack(int x, int y, int w, int h);
  // Makes all of the frame's memory now, in one call rather than a fault
  // for each page the show first writes (it writes all of them sooner or
  // later); not before the window is black, which it would delay.
  void MakePages();
  // Sends what was queued.
  void Flush();

 private:
  ScreenFrame();
  // Clips the rectangle to the frame; false when nothing is left.
  bool Clip(int& x, int& y, int& w, int& h) const;
  struct Parts;
  std::unique_ptr<Parts> parts_;
  int width_ = 0, height_ = 0;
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

// tolva --idle in a Wayland session (WAYLAND_DISPLAY): waits until the user
// has been idle for `seconds`, as the compositor counts it
// (ext_idle_notifier_v1, else org_kde_kwin_idle, else GNOME's
// org.gnome.Mutter.IdleMonitor on the session bus), and starts the show as
// RunIdleWatcher does, with the same D-Bus inhibit service. Returns 1 without
// any of these, without the compositor, or when another watcher runs in the
// session (a lock in XDG_RUNTIME_DIR); 0 after SIGTERM, SIGINT or SIGHUP.
int RunWaylandIdleWatcher(const std::string& programPath, int seconds);

}  // namespace tolva
