#include "ui/showdriver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <new>
#include <optional>

#include "config/settings.h"
#include "platform/x11.h"
#include "ui/offthread.h"
#include "ui/overlaylook.h"

namespace tolva {
namespace {

std::uint32_t ProcessSeed() {
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch();
  return MixSeed(
      static_cast<std::uint64_t>(std::time(nullptr)), static_cast<std::uint64_t>(::getpid()),
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(nanos).count()));
}

}  // namespace

int StepsPerRepaint(int interval, int refreshMs) {
  // The steps nearest to two refreshes.
  interval = std::max(interval, 1);
  return interval < refreshMs ? std::max(1, (2 * refreshMs + interval / 2) / interval) : 1;
}

ShowDriver::ShowDriver() {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ShowDriver::Timer1Timer);
  drawWait_.setSingleShot(true);
  drawWait_.setInterval(kOrderFileWait);
  connect(&drawWait_, &QTimer::timeout, this, &ShowDriver::DrawInMemory);
}

ShowDriver::~ShowDriver() = default;

void ShowDriver::Start(const ShowScreen& screen) {
  Stop();
  refreshMs_ = screen.RefreshMs;
  show_ = std::make_unique<Show>(screen.W, screen.H, ProgramSettings().Path);
  show_->Rng.Seed(ProcessSeed());
  show_->DrawOverlay = DrawOverlayText;
  // Pictures are read off the GUI thread (StartLoad).
  show_->DeferLoad = true;
  painter_ = screen.MakePainter(*show_);
}

void ShowDriver::Stop() {
  timer_.stop();
  drawWait_.stop();
  drawing_.reset();
  ++generation_;
  ++draws_;
  loading_ = false;
  // The old show's painter and frame go before the show, and before a new
  // one is made.
  painter_.reset();
  show_.reset();
}

void ShowDriver::Begin() {
  painter_->Begin();
  // The colours of the pictures about to be read go to the display's own
  // profile.
  UseDisplayProfile();
  // The settings file and the folders it lists are read off the GUI thread
  // as well: a folder on a share that stopped answering must not freeze the
  // window.
  loading_ = true;
  const unsigned long generation = generation_;
  // Pictures fitted to the screen need rooms a screenful large: they are
  // made there too, so that no tick of the show takes fresh memory for them.
  struct Read {
    Show::Settings settings;
    Show::Rooms rooms;
  };
  RunOffThread<Read>(
      this,
      [path = show_->SettingsPath, w = show_->W, h = show_->H]() {
        Read read;
        try {
          read.settings = Show::LoadSettings(path);
        } catch (const std::exception&) {
          read.settings = Show::Settings{};  // as if there were no file
        }
        try {
          if (read.settings.Options.Fit) read.rooms = Show::MakeRooms(w, h);
        } catch (const std::bad_alloc&) {
          // The show makes them as its pictures come.
        }
        return read;
      },
      [this, generation](Read read) {
        if (generation != generation_) return;
        loading_ = false;
        if (onOptions_) onOptions_(read.settings.Options);
        show_->ApplySettings(std::move(read.settings));
        show_->TakeRooms(std::move(read.rooms));
        show_->Begin();
        AfterStep();
      });
}

void ShowDriver::StartLoad() {
  loading_ = true;
  timer_.stop();
  const unsigned long generation = generation_;
  RunOffThread<std::optional<LoadedPicture>>(
      this, [loader = show_->Loader, name = *show_->PendingLoad]() { return Show::LoadEntry(loader, name); },
      [this, generation](std::optional<LoadedPicture> picture) {
        if (generation != generation_) return;
        loading_ = false;
        try {
          show_->FinishPicture(std::move(picture));
        } catch (const std::exception& e) {
          qWarning("tolva: %s", e.what());
        }
        AfterStep();
      });
}

void ShowDriver::StartDraw() {
  loading_ = true;
  timer_.stop();
  drawing_ = Drawing{show_->SharedOrder(), Show::DrawnBy(*show_->PendingDraw)};
  const unsigned long draw = ++draws_;
  if (!drawing_->order->FileAnswers()) {
    // A draw of this process is stuck in the file: no other waits for it.
    DrawInMemory();
    return;
  }
  RunOffThread<std::size_t>(
      this, [order = drawing_->order, random = drawing_->random]() { return order->Next(random); },
      [this, draw](std::size_t place) {
        if (draw == draws_) FinishDraw(place);
      });
  drawWait_.start();
}

void ShowDriver::DrawInMemory() {
  if (drawing_) FinishDraw(drawing_->order->NextInMemory(drawing_->random));
}

void ShowDriver::FinishDraw(std::size_t place) {
  // The first of the file's answer and the wait's end draws; the other
  // finds the draw done.
  drawWait_.stop();
  drawing_.reset();
  ++draws_;
  loading_ = false;
  try {
    show_->FinishDraw(place);
  } catch (const std::exception& e) {
    qWarning("tolva: %s", e.what());
  }
  AfterStep();
}

void ShowDriver::AfterStep() {
  if (show_->PendingDraw && !loading_) StartDraw();
  if (show_->PendingLoad && !loading_) StartLoad();
  SyncTimer();
  painter_->Changed();
}

void ShowDriver::Timer1Timer() {
  const int interval = show_->Timer1.Interval;
  for (int step = 0; step < stepsPerTimeout_; ++step) {
    try {
      show_->Timer1Timer();
    } catch (const std::exception& e) {
      // A step that fails (memory exhausted, say) must not take the desktop
      // down with it: the show goes on with the next event.
      qWarning("tolva: %s", e.what());
    }
    // A batch ends where the show's timer changes: a phase of another pace,
    // or a picture to draw or load first.
    if (!show_->Timer1.Enabled || show_->PendingDraw || show_->PendingLoad ||
        show_->Timer1.Interval != interval)
      break;
  }
  AfterStep();
}

void ShowDriver::SyncTimer() {
  if (!show_->Timer1.Enabled || loading_) {
    timer_.stop();
    return;
  }
  const int interval = std::max(show_->Timer1.Interval, 1);
  stepsPerTimeout_ = StepsPerRepaint(interval, refreshMs_);
  const int period = interval * stepsPerTimeout_;
  if (timer_.interval() != period) timer_.setInterval(period);
  if (!timer_.isActive()) timer_.start();
}

}  // namespace tolva
