// Painting the show on a layer-shell surface from wl_shm buffers.
#include <wayland-client.h>

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/painter_ways.h"
#include "platform/wayland_buffer.h"
#include "show/show.h"

namespace tolva {
namespace {

// The show on the surface of one output: the show composes what changed
// into one of two buffers, and that buffer is committed with those
// rectangles damaged. A commit waits for the compositor's last frame to be
// shown, and for a free buffer, but the show never does: what it changes
// meanwhile goes into the next commit.
class LayerPainter : public ShowPainter {
 public:
  LayerPainter(const LayerSurface& surface, Show& show) : surface_(surface), show_(show) {
    for (auto& b : buffers_) {
      b = std::make_unique<WaylandBuffer>();
      if (b->Make(surface_.shm, show.W, show.H)) b->released = [this] { Commit(); };
      else b.reset();
    }
    // Without a buffer the show runs unseen on a black surface: input still
    // ends it.
    if (!buffers_[0] && !buffers_[1])
      qWarning("tolva: no memory for the show's frame of %d x %d pixels", show.W, show.H);
  }
  ~LayerPainter() override {
    if (frame_) wl_callback_destroy(frame_);
  }

  bool OnScreen() const override { return true; }

  void Begin() override {
    begun_ = true;
    Commit();
  }

  void Changed() override {
    wanted_ = true;
    Commit();
  }

  // The compositor repaints from the buffers it holds: there is nothing to
  // expose.
  void Exposed(const QRegion&) override {}

  // The compositor showed the last commit, or released a buffer: what is
  // waiting goes now.
  void Commit() {
    if (!begun_ || frame_ || !wanted_ || *surface_.broken) return;
    WaylandBuffer* to = nullptr;
    if (last_ && !last_->busy) to = last_;
    else
      for (auto& b : buffers_)
        if (b && !b->busy) to = b.get();
    if (!to) return;  // both held: the next release brings it
    if (to != last_ && last_) {
      to->CopyFrom(*last_, to->stale);
      to->stale.clear();
    } else if (to != last_) {
      to->stale.clear();
    }
    wanted_ = false;
    show_.ComposeChanged(to->bits, static_cast<std::size_t>(to->width));
    const std::vector<TRect>& changed = show_.ChangedRects();
    if (changed.empty() && !first_) {
      // Composed into a free buffer that will be written again next time.
      last_ = to;
      return;
    }
    for (auto& b : buffers_)
      if (b && b.get() != to) {
        auto& stale = b->stale;
        stale.insert(stale.end(), changed.begin(), changed.end());
        // A long list of small rectangles is copied as its bounding box.
        if (stale.size() > 256) {
          TRect box;
          for (const TRect& r : stale) box = Unite(box, r);
          stale.assign(1, box);
        }
      }
    wl_surface* s = surface_.surface;
    wl_surface_attach(s, to->wl, 0, 0);
    if (first_ || surface_.compositorVersion < 4) {
      // Before damage in buffer pixels (wl_surface 4), the whole surface.
      wl_surface_damage(s, 0, 0, INT32_MAX, INT32_MAX);
    } else {
      // Each change in buffer pixels, and in surface pixels as well: with
      // damage in buffer pixels alone KWin 5.27 (OpenGL compositing) kept
      // showing the first, black buffer.
      const int k = surface_.scale;
      for (const TRect& r : changed) {
        wl_surface_damage_buffer(s, r.Left, r.Top, r.Width(), r.Height());
        const int left = r.Left / k, top = r.Top / k;
        wl_surface_damage(s, left, top, (r.Right + k - 1) / k - left, (r.Bottom + k - 1) / k - top);
      }
    }
    const bool first = std::exchange(first_, false);
    frame_ = wl_surface_frame(s);
    static const wl_callback_listener listener = {
        .done =
            [](void* data, wl_callback*, std::uint32_t) {
              auto* self = static_cast<LayerPainter*>(data);
              wl_callback_destroy(self->frame_);
              self->frame_ = nullptr;
              self->Commit();
            },
    };
    wl_callback_add_listener(frame_, &listener, this);
    wl_surface_commit(s);
    to->busy = true;
    last_ = to;
    if (first && surface_.painted) surface_.painted();
  }

 private:
  LayerSurface surface_;
  Show& show_;
  std::unique_ptr<WaylandBuffer> buffers_[2];
  WaylandBuffer* last_ = nullptr;  // the buffer written last
  wl_callback* frame_ = nullptr;
  bool begun_ = false;
  bool wanted_ = false;  // the show changed since the last commit
  bool first_ = true;    // the surface still shows its black buffer
};

}  // namespace

std::unique_ptr<ShowPainter> MakeLayerPainter(const LayerSurface& surface, Show& show) {
  return std::make_unique<LayerPainter>(surface, show);
}

}  // namespace tolva
