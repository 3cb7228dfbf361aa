// The show's screens on a Wayland compositor with the wlroots layer shell
// (sway and the other wlroots compositors, KWin, Hyprland, labwc): one
// surface on the overlay layer of every output, over all windows and
// panels, anchored to its four edges, taking the keyboard for itself. One
// output shows the pictures, drawn from wl_shm buffers (MakePainter); the
// others stay black. Outputs that come or go while the show runs get or lose
// their surface. The connection is the program's own, beside Qt, and runs in
// Qt's event loop.
//
// Which output shows the pictures: the one the pointer is on when the
// surfaces are first mapped, if the compositor tells by then (the pointer
// entering a surface); else the first output the compositor advertised.
#pragma once

#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "platform/painter.h"

namespace tolva {

class Show;

class LayerScreens : public QObject {
 public:
  // What the connection reports; every handler is called from Qt's event
  // loop and may end it.
  struct Events {
    // The output that shows the pictures was chosen, or changed its size, or
    // a new one took over from one that went: its size in device pixels.
    // Its surface is black; the show starts over at this size. An empty size:
    // no output is left, and no show can run until one comes.
    std::function<void(QSize)> ShowScreen;
    // A surface of the show was mapped (the compositor may move the
    // keyboard's focus around meanwhile).
    std::function<void()> Mapped;
    // A key or a pointer button was pressed on one of the show's surfaces.
    std::function<void()> Key;
    std::function<void()> Button;
    // Where the pointer is on entering or moving over one of the show's
    // surfaces, in the compositor's layout (logical pixels).
    std::function<void(double x, double y)> Pointer;
    // The keyboard's focus came to one of the show's surfaces, or went to
    // something else (not merely from one of its surfaces to another).
    std::function<void()> FocusIn;
    std::function<void()> FocusOut;
    // The connection to the compositor broke: why, in a sentence.
    std::function<void(const std::string&)> Gone;
  };

  // Connects to the compositor WAYLAND_DISPLAY names. Null when that fails
  // or the compositor lacks what the show needs (then `why` says what, and
  // `noLayerShell` whether only the layer shell is missing).
  static std::unique_ptr<LayerScreens> Open(std::string& why, bool& noLayerShell);
  ~LayerScreens() override;
  LayerScreens(const LayerScreens&) = delete;
  LayerScreens& operator=(const LayerScreens&) = delete;

  // Maps the black surfaces and starts reporting.
  void Run(Events events);
  // The painter for `show` on the output last reported by ShowScreen; the
  // show is as large as that output.
  std::unique_ptr<ShowPainter> MakePainter(Show& show);
  // The refresh interval of the output last reported by ShowScreen, in
  // milliseconds (RefreshInterval).
  int RefreshMs() const;

  struct Parts;

 private:
  LayerScreens();
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolva
