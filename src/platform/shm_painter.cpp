// The show painted through MIT-SHM: it composes into the ScreenFrame, whose
// memory the X server reads itself, and puts each changed rectangle on the
// window as one request, with no round trip and no Qt painting.
#include <cmath>
#include <vector>

#include "platform/painter_ways.h"
#include "platform/screen_frame.h"
#include "show/show.h"

namespace tolva {
namespace {

class ShmPainter : public ShowPainter {
 public:
  ShmPainter(std::unique_ptr<ScreenFrame> frame, Show& show, qreal dpr)
      : frame_(std::move(frame)), show_(show), dpr_(dpr) {}

  bool OnScreen() const override { return true; }

  void Begin() override {
    frame_->MakePages();
    begun_ = true;
  }

  void Changed() override {
    show_.ComposeChanged(frame_->Bits(), static_cast<std::size_t>(frame_->Width()));
    const std::vector<TRect>& changed = show_.ChangedRects();
    for (const TRect& r : changed) frame_->Put(r.Left, r.Top, r.Width(), r.Height());
    if (!changed.empty()) frame_->Flush();
  }

  void Exposed(const QRegion& region) override {
    // The window's rectangles rounded outward to device pixels.
    for (const QRect& r : region) {
      const int l = static_cast<int>(std::floor(r.left() * dpr_));
      const int t = static_cast<int>(std::floor(r.top() * dpr_));
      const int rr = static_cast<int>(std::ceil((r.right() + 1) * dpr_));
      const int b = static_cast<int>(std::ceil((r.bottom() + 1) * dpr_));
      if (begun_) frame_->Put(l, t, rr - l, b - t);
      else frame_->FillBlack(l, t, rr - l, b - t);
    }
    frame_->Flush();
  }

 private:
  std::unique_ptr<ScreenFrame> frame_;
  Show& show_;
  qreal dpr_;
  bool begun_ = false;
};

}  // namespace

std::unique_ptr<ShowPainter> MakeShmPainter(unsigned long window, Show& show, qreal dpr) {
  auto frame = ScreenFrame::Create(window, show.W, show.H);
  if (!frame) return nullptr;
  return std::make_unique<ShmPainter>(std::move(frame), show, dpr);
}

}  // namespace tolva
