#include "ui/layershow.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace tolva {

LayerShow::LayerShow(std::unique_ptr<LayerScreens> screens, bool hosted)
    : screens_(std::move(screens)), everyOutput_(hosted), focus_(kFocusGraceMs) {
  clock_.start();
  LayerScreens::Events events;
  events.Settled = [this](std::optional<OutputId> pointer) { Settled(pointer); };
  events.Ready = [this](OutputId id, QSize) { Ready(id); };
  events.Lost = [this](OutputId id) { Lost(id); };
  events.Gone = [this](const std::string& why) {
    std::fprintf(stderr, "tolva: %s\n", why.c_str());
    End(1);
  };
  events.Closed = [this] { End(0); };
  if (hosted) {
    screens_->Run(std::move(events), LayerScreens::Layer::Wallpaper);
    return;
  }
  events.Mapped = [this] { focus_.Mapped(clock_.elapsed()); };
  events.Key = [this] { End(0); };
  events.Button = [this] { End(0); };
  events.Pointer = [this](double x, double y) { Pointer(x, y); };
  events.FocusIn = [this] { focus_.Gained(); };
  events.FocusOut = [this] {
    if (focus_.Lost(clock_.elapsed()) && Running()) End(0);
  };
  screens_->Run(std::move(events));
}

LayerShow::~LayerShow() {
  // The shows' painters before the surfaces they paint.
  shows_.clear();
}

void LayerShow::Settled(std::optional<OutputId> pointer) {
  settled_ = true;
  const std::vector<OutputId> mapped = screens_->Mapped();
  if (everyOutput_) {
    for (OutputId id : mapped) ShowOn(id);
    return;
  }
  if (pointer) ShowOn(*pointer);
  else if (!mapped.empty()) ShowOn(mapped.front());
}

void LayerShow::Ready(OutputId id) {
  // An output whose show starts over at its new size, one that came while
  // no show ran, or any with allmonitors=1.
  if (settled_ && (everyOutput_ || shows_.empty() || shows_.contains(id))) ShowOn(id);
}

void LayerShow::Lost(OutputId id) {
  if (shows_.erase(id) == 0 || everyOutput_) return;
  // The show's output went: the first one left takes it over, black until
  // the show starts there.
  const std::vector<OutputId> mapped = screens_->Mapped();
  if (!mapped.empty()) ShowOn(mapped.front());
}

void LayerShow::ShowOn(OutputId id) {
  const QSize size = screens_->Size(id);
  if (size.isEmpty()) return;
  std::unique_ptr<ShowDriver>& driver = shows_[id];
  if (!driver) {
    driver = std::make_unique<ShowDriver>();
    driver->OnOptions([this](const SettingsOptions& options) {
      if (!options.AllMonitors || everyOutput_) return;
      // Pictures on every output: the black ones get shows of their own.
      everyOutput_ = true;
      for (OutputId other : screens_->Mapped())
        if (!shows_.contains(other)) ShowOn(other);
    });
  }
  // The output's surface is black already: the show begins at once, from
  // its pause.
  driver->Start({.W = size.width(),
                 .H = size.height(),
                 .RefreshMs = screens_->RefreshMs(id),
                 .MakePainter = [this, id](Show& show) -> std::unique_ptr<ShowPainter> {
                   const std::optional<LayerSurface> surface = screens_->Surface(id);
                   return surface ? MakeShowPainter(*surface, show) : nullptr;
                 }});
  driver->Begin();
}

bool LayerShow::Running() const {
  return std::any_of(shows_.begin(), shows_.end(), [](const auto& entry) { return entry.second->Running(); });
}

void LayerShow::End(int status) {
  for (auto& [id, driver] : shows_) driver->Stop();
  QCoreApplication::exit(status);
}

void LayerShow::Pointer(double x, double y) {
  if (!start_) start_.emplace(x, y);
  if (Running() && MovedPastSlack(start_->first, start_->second, x, y)) End(0);
}

}  // namespace tolva
