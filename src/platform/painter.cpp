// Choosing the way the show is painted, and the rules all ways share.
#include "platform/painter.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/painter_ways.h"
#include "show/show.h"

namespace tolva {
namespace {

// Qt's painting, by the way that fits the window's backing store: known only
// once it paints, so decided at the first paint, which is black either way.
class QtPainter : public ShowPainter {
 public:
  QtPainter(QWidget& window, Show& show, qreal dpr) : window_(window), show_(show), dpr_(dpr) {}
  bool OnScreen() const override { return false; }
  void Begin() override {
    if (way_) way_->Begin();
  }
  void Changed() override {
    if (way_) way_->Changed();
  }
  void Exposed(const QRegion& region) override {
    if (!way_) {
      bool direct = false;
      {
        QPainter probe(&window_);
        direct = ComposesDirect(probe, QSize(show_.W, show_.H), dpr_);
      }
      way_ = direct ? MakeDirectPainter(window_, show_) : MakeFramePainter(window_, show_, dpr_);
    }
    way_->Exposed(region);
  }

 private:
  QWidget& window_;
  Show& show_;
  qreal dpr_;
  std::unique_ptr<ShowPainter> way_;
};

}  // namespace

std::unique_ptr<ShowPainter> MakeShowPainter(QWidget& window, Show& show, qreal dpr) {
  // The show puts its frame on the window itself where it can: Qt's painting
  // would add a round trip to the server and a pass through its repaint
  // machinery to every step.
  if (auto shm = MakeShmPainter(window.winId(), show, dpr)) return shm;
  return std::make_unique<QtPainter>(window, show, dpr);
}

std::unique_ptr<ShowPainter> MakeShowPainter(const LayerSurface& surface, Show& show) {
  return MakeLayerPainter(surface, show);
}

int RefreshInterval(qreal hz) { return hz >= 20 ? static_cast<int>(1000 / hz) : 16; }

QRegion WindowRegion(const std::vector<TRect>& rects, qreal dpr) {
  // A layer reports its changes as bands, top to bottom, one rectangle each:
  // such a run is already a region's own form and is taken as it is; uniting
  // rectangle by rectangle would cost more than painting them.
  QRegion region;
  std::vector<QRect> run;
  const auto flush = [&] {
    if (run.empty()) return;
    QRegion part;
    part.setRects(run.data(), static_cast<int>(run.size()));
    region += part;
    run.clear();
  };
  for (const TRect& r : rects) {
    const int l = static_cast<int>(std::floor(r.Left / dpr));
    const int t = static_cast<int>(std::floor(r.Top / dpr));
    const int rr = static_cast<int>(std::ceil(r.Right / dpr));
    const int b = static_cast<int>(std::ceil(r.Bottom / dpr));
    if (l >= rr || t >= b) continue;
    // A rectangle that does not lie wholly below the run starts a new one.
    if (!run.empty() && t < run.back().y() + run.back().height()) flush();
    run.emplace_back(l, t, rr - l, b - t);
  }
  flush();
  return region;
}

}  // namespace tolva
