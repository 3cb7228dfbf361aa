// The show painted through Qt's backing store from a frame of our own: the
// show composes what changed into the frame, and Qt repaints those parts of
// the window from it.
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/painter_ways.h"
#include "show/show.h"

namespace tolva {
namespace {

class FramePainter : public ShowPainter {
 public:
  FramePainter(QWidget& window, Show& show, qreal dpr) : window_(window), show_(show), dpr_(dpr) {}

  bool OnScreen() const override { return false; }

  void Begin() override {
    // Black, in the pixel memory pictures use (huge pages where there are);
    // not before the window is black, which it would delay.
    bits_ = TBitmap(show_.W, show_.H);
    frame_ = QImage(reinterpret_cast<uchar*>(bits_.Bits()), show_.W, show_.H,
                    static_cast<qsizetype>(show_.W) * 4, QImage::Format_RGB32);
    frame_.setDevicePixelRatio(dpr_);
  }

  void Changed() override {
    if (frame_.isNull()) return;
    show_.ComposeChanged(reinterpret_cast<std::uint32_t*>(frame_.bits()),
                         static_cast<std::size_t>(frame_.bytesPerLine() / 4));
    const QRegion region = WindowRegion(show_.ChangedRects(), dpr_);
    if (!region.isEmpty()) window_.update(region);
  }

  void Exposed(const QRegion& region) override {
    QPainter p(&window_);
    p.setClipRegion(region);
    if (frame_.isNull()) p.fillRect(window_.rect(), Qt::black);
    else p.drawImage(QPointF(0, 0), frame_);
  }

 private:
  QWidget& window_;
  Show& show_;
  qreal dpr_;
  // The screen as the show composes it: a view of bits_, with the window's
  // device pixel ratio, so that one frame pixel is one device pixel.
  QImage frame_;
  TBitmap bits_;
};

}  // namespace

std::unique_ptr<ShowPainter> MakeFramePainter(QWidget& window, Show& show, qreal dpr) {
  return std::make_unique<FramePainter>(window, show, dpr);
}

}  // namespace tolva
