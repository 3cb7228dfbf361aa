// The show's screens on a Wayland compositor: one surface on every output,
// covering it. Where the compositor has the wlroots layer shell (sway and
// the other wlroots compositors, KWin, Hyprland, labwc) each lies on the
// overlay layer, over all windows and panels, anchored to its four edges,
// taking the keyboard for itself; elsewhere (weston, cage, mutter) each is a
// full-screen window (xdg_toplevel) on its output, which the compositor
// stacks and focuses as it does full-screen windows. Each surface is black
// until a show paints on it (Surface, for MakeShowPainter); which outputs
// run a show is the caller's choice. Outputs that come or go while the show
// runs get or lose their surface. The connection is the program's own,
// beside Qt, and runs in Qt's event loop. As a wallpaper (the hosted show)
// the layer surfaces lie on the background layer instead, under every
// window and panel, and take no keyboard; the full-screen windows stay what
// they are, and their input is ignored.
#pragma once

#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/painter.h"

namespace tolva {

class LayerScreens : public QObject {
 public:
  // An output, by the compositor's name for it.
  using OutputId = std::uint32_t;

  // What the connection reports; every handler is called from Qt's event
  // loop and may end it.
  struct Events {
    // Output `id`'s surface was mapped, or changed its size or its scale:
    // its size in device pixels. The surface is black; a show on it starts
    // over at this size.
    std::function<void(OutputId id, QSize size)> Ready;
    // Output `id`'s surface goes (the output went, or the compositor closed
    // the surface): a painter on it must go now, before the surface.
    std::function<void(OutputId id)> Lost;
    // The first surfaces are mapped and arranged, and the compositor has
    // told of the pointer entering one if it is on one: the output under
    // the pointer, where it told. Reported once; a show can start then.
    std::function<void(std::optional<OutputId> pointer)> Settled;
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
    // The compositor asked a full-screen window of the show to close (a
    // key binding of its own, say): the show ends.
    std::function<void()> Closed;
    // The connection to the compositor broke: why, in a sentence.
    std::function<void(const std::string&)> Gone;
  };

  // Connects to the compositor WAYLAND_SOCKET or WAYLAND_DISPLAY names.
  // Null when that fails or the compositor lacks what the show needs (then
  // `why` says what, and `noShell` whether only a shell is missing: neither
  // the layer shell nor xdg_wm_base). `windows`: full-screen windows even
  // where there is a layer shell.
  static std::unique_ptr<LayerScreens> Open(std::string& why, bool& noShell, bool windows = false);
  ~LayerScreens() override;
  LayerScreens(const LayerScreens&) = delete;
  LayerScreens& operator=(const LayerScreens&) = delete;

  // Where the surfaces lie: over everything, taking the keyboard (the
  // show), or under everything as the desktop's background, taking none
  // (the hosted show). Both cover the whole output, panels' zones
  // included.
  enum class Layer { Cover, Wallpaper };
  // Maps the black surfaces and starts reporting.
  void Run(Events events, Layer layer = Layer::Cover);
  // The outputs whose surfaces are mapped, in the order the compositor
  // advertised them.
  std::vector<OutputId> Mapped() const;
  // The size of output `id`'s surface in device pixels, as last reported
  // by Ready; empty for an output not mapped.
  QSize Size(OutputId id) const;
  // Mapped output `id`'s surface, for the painter of a show as large as
  // that output (Size); none for an output not mapped.
  std::optional<LayerSurface> Surface(OutputId id) const;
  // The refresh interval of output `id`, in milliseconds (RefreshInterval).
  int RefreshMs(OutputId id) const;

  struct Parts;

 private:
  LayerScreens();
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolva
