// The ways of painting the show behind MakeShowPainter (painter.h), for the
// factory that chooses among them and for tests that run one on its own.
#pragma once

#include <QRegion>
#include <QSize>
#include <memory>
#include <vector>

#include "platform/painter.h"
#include "raster/pixels.h"

class QPainter;

namespace tolva {

// MIT-SHM on the native window `window`; null without X, without the
// extension, or where the server cannot read our memory or the window's
// pixels are not the frame's words (ScreenFrame::Create).
std::unique_ptr<ShowPainter> MakeShmPainter(unsigned long window, Show& show, qreal dpr);
// Qt's painting from a frame of our own, made at Begin.
std::unique_ptr<ShowPainter> MakeFramePainter(QWidget& window, Show& show, qreal dpr);
// The layers composed straight into Qt's backing store; only where
// ComposesDirect holds.
std::unique_ptr<ShowPainter> MakeDirectPainter(QWidget& window, Show& show);
// wl_shm buffers committed to a layer-shell surface, two of them so that the
// show never waits for the compositor.
std::unique_ptr<ShowPainter> MakeLayerPainter(const LayerSurface& surface, Show& show);

// Whether `painter`, open on the window, paints into an image of opaque
// 0xFFRRGGBB words that holds the whole `frame` (in device pixels) at a whole
// offset, one device pixel per pixel: what the direct way writes into.
bool ComposesDirect(const QPainter& painter, QSize frame, qreal dpr);

// The region of the window covered by rectangles in device pixels, rounded
// outward to the window's coordinates.
QRegion WindowRegion(const std::vector<TRect>& rects, qreal dpr);

}  // namespace tolva
