// The show painted by composing its layers straight into Qt's backing-store
// image, where that is plain words at the show's scale: no frame of our own
// is kept, and a step's change is composed once, where Qt paints it.
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/painter_ways.h"
#include "show/show.h"

namespace tolva {
namespace {

// Where the window's top-left pixel is in the image `painter` paints into,
// and that image's words per row; a null origin where the image does not
// fit (ComposesDirect).
struct Target {
  std::uint32_t* origin = nullptr;
  std::size_t stride = 0;
};

Target TargetOf(const QPainter& painter, QSize frame, qreal dpr) {
  // Only an image of opaque 0xFFRRGGBB words, with the window at a whole
  // offset in it and one device pixel per pixel.
  QPaintEngine* engine = painter.paintEngine();
  auto* image = engine ? dynamic_cast<QImage*>(engine->paintDevice()) : nullptr;
  const QTransform t = painter.deviceTransform();
  if (!image || dpr != 1 || t.type() > QTransform::TxTranslate) return {};
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
    return {};
  const int dx = qRound(t.dx()), dy = qRound(t.dy());
  if (dx < 0 || dy < 0 || image->width() < dx + frame.width() || image->height() < dy + frame.height())
    return {};
  // The bits without a detach: the painter's image is written in place.
  auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(image->constBits()));
  const auto stride = static_cast<std::size_t>(image->bytesPerLine() / 4);
  return {bits + static_cast<std::size_t>(dy) * stride + static_cast<std::size_t>(dx), stride};
}

class DirectPainter : public ShowPainter {
 public:
  DirectPainter(QWidget& window, Show& show) : window_(window), show_(show) {}

  bool OnScreen() const override { return false; }

  void Begin() override { begun_ = true; }

  void Changed() override {
    // Only where the show changed: the layers are composed there when Qt
    // paints it.
    changed_.clear();
    show_.TakeDirty(&changed_);
    const QRegion region = WindowRegion(changed_, 1);
    if (!region.isEmpty()) window_.update(region);
  }

  void Exposed(const QRegion& region) override {
    QPainter p(&window_);
    const Target target = begun_ ? TargetOf(p, QSize(show_.W, show_.H), 1) : Target{};
    if (!target.origin) {
      // Black before the show begins, or where the backing store no longer
      // fits (it changed its kind since the first paint).
      p.setClipRegion(region);
      p.fillRect(window_.rect(), Qt::black);
      return;
    }
    const auto layers = show_.Layers();
    for (const QRect& r : region) {
      const TRect clip{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      ComposeLayers(target.origin, show_.W, show_.H, target.stride, clip, layers.data(),
                    static_cast<int>(layers.size()));
    }
  }

 private:
  QWidget& window_;
  Show& show_;
  std::vector<TRect> changed_;  // this batch's changed rectangles, reused
  bool begun_ = false;
};

}  // namespace

bool ComposesDirect(const QPainter& painter, QSize frame, qreal dpr) {
  return TargetOf(painter, frame, dpr).origin != nullptr;
}

std::unique_ptr<ShowPainter> MakeDirectPainter(QWidget& window, Show& show) {
  return std::make_unique<DirectPainter>(window, show);
}

}  // namespace tolva
