// Painting the show: how the screen the show composes gets onto its window.
// One interface, one implementation per way of putting the composed frame on
// a screen, chosen once for each show by MakeShowPainter:
// - MIT-SHM (shm_painter.cpp): the frame lives in memory the X server reads
//   itself, and each changed rectangle goes to the window as one request,
//   bypassing Qt's painting;
// - Qt's backing store with a frame of our own (frame_painter.cpp): the show
//   composes into a QImage, and Qt repaints from it;
// - direct (direct_painter.cpp): the layers composed straight into Qt's
//   backing-store image, where that image is plain 0xFFRRGGBB words at the
//   show's scale, so that no frame of our own is kept.
// - Wayland wl_shm buffers on a layer-shell surface (layer_painter.cpp): the
//   show composes into one of two buffers the compositor reads, and each
//   commit damages the changed rectangles.
// A new way goes beside them: a file of its own, declared in
// painter_ways.h, chosen here by MakeShowPainter, and a row of its own in
// the painters' table test (tests/gui/test_painter.cpp).
//
// Contract:
// - The window owns the painter and makes a new one for each show; the show
//   outlives it.
// - The window paints nothing itself: every paint event's region goes to
//   Exposed, whatever the way. Until Begin, Exposed paints black, touching no
//   frame; Begin comes once the window has been painted black.
// - Changed comes after a batch of steps, never before Begin.
// - Rectangles from the show are in device pixels; regions from Qt are in
//   the window's coordinates, device pixels divided by the device pixel
//   ratio.
#pragma once

#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
struct wl_surface;
struct wl_shm;

namespace tolva {

class Show;

class ShowPainter {
 public:
  virtual ~ShowPainter() = default;
  // Whether the painter puts on the window itself, past Qt: the window then
  // paints on screen (Qt::WA_PaintOnScreen) and has no paint engine, so that
  // Qt keeps no backing store for it and never draws on it.
  virtual bool OnScreen() const = 0;
  // The show begins: its window has been painted black once.
  virtual void Begin() = 0;
  // After a batch of steps: composes what the show changed and puts it on
  // the window, or has Qt repaint it.
  virtual void Changed() = 0;
  // A paint event's region of the window: put from what the show composed,
  // black before the show begins.
  virtual void Exposed(const QRegion& region) = 0;
};

// The painter for the show `show` on `window`, whose device pixel ratio is
// `dpr`: MIT-SHM where the X server can read our memory, otherwise one of
// Qt's ways, decided at the window's first paint (direct where the backing
// store allows it, else a frame of our own).
std::unique_ptr<ShowPainter> MakeShowPainter(QWidget& window, Show& show, qreal dpr);

// A mapped layer-shell surface as large as the show, in device pixels
// (LayerScreens::Surface gives one for each output).
struct LayerSurface {
  wl_surface* surface = nullptr;
  wl_shm* shm = nullptr;
  // wl_compositor's version: damage in buffer pixels from 4 on.
  std::uint32_t compositorVersion = 0;
  // The surface's buffer scale: device pixels per surface pixel.
  int scale = 1;
  // Set once the connection to the compositor broke: nothing is sent then.
  const bool* broken = nullptr;
  // Told once the painter's first frame is committed: the surface shows the
  // show's buffers from then on, no longer the black one it began with.
  std::function<void()> painted;
};
// The painter for the show `show` on the layer-shell surface `surface`.
std::unique_ptr<ShowPainter> MakeShowPainter(const LayerSurface& surface, Show& show);

// The screen's refresh interval in whole milliseconds from its refresh rate,
// 16 (60 Hz) when the rate is unknown or implausibly low.
int RefreshInterval(qreal hz);

}  // namespace tolva
