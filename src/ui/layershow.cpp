#include "ui/layershow.h"

#include <QCoreApplication>
#include <cstdio>
#include <utility>

namespace tolva {
namespace {

// How long after a surface of the show is mapped the compositor may still
// move the keyboard's focus around without ending the show.
constexpr qint64 kFocusGraceMs = 1000;

}  // namespace

LayerShow::LayerShow(std::unique_ptr<LayerScreens> screens)
    : screens_(std::move(screens)), focus_(kFocusGraceMs) {
  clock_.start();
  LayerScreens::Events events;
  events.ShowScreen = [this](QSize size) {
    if (size.isEmpty()) {
      driver_.Stop();
      return;
    }
    // The output's surface is black already: the show begins at once, from
    // its pause.
    driver_.Start(size.width(), size.height(), [this](Show& show) { return screens_->MakePainter(show); });
    driver_.SetRefreshMs(screens_->RefreshMs());
    driver_.Begin();
  };
  events.Mapped = [this] { focus_.Mapped(clock_.elapsed()); };
  events.Key = [this] { End(0); };
  events.Button = [this] { End(0); };
  events.Pointer = [this](double x, double y) { Pointer(x, y); };
  events.FocusIn = [this] { focus_.Gained(); };
  events.FocusOut = [this] {
    if (focus_.Lost(clock_.elapsed()) && driver_.Running()) End(0);
  };
  events.Gone = [this](const std::string& why) {
    std::fprintf(stderr, "tolva: %s\n", why.c_str());
    End(1);
  };
  screens_->Run(std::move(events));
}

LayerShow::~LayerShow() {
  // The show's painter before the surfaces it paints.
  driver_.Stop();
}

void LayerShow::End(int status) {
  driver_.Stop();
  QCoreApplication::exit(status);
}

void LayerShow::Pointer(double x, double y) {
  if (!start_) start_.emplace(x, y);
  if (driver_.Running() && MovedPastSlack(start_->first, start_->second, x, y)) End(0);
}

}  // namespace tolva
