// ShowDriver: runs a show on a screen (ShowScreen), whatever puts it there.
// It mirrors the show's timer onto a real one (steps faster than
// the screen refreshes in batches, one paint each), reads the settings and
// the pictures off the GUI thread, and hands each batch's changes to the
// window's painter. The window keeps its mode, its input and when the show
// begins.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/painter.h"
#include "show/show.h"

namespace tolva {

// The screen a show runs on: its size in device pixels, its refresh
// interval in milliseconds (RefreshInterval), and the way the show gets onto
// it.
struct ShowScreen {
  int W = 0, H = 0;
  int RefreshMs = 16;
  std::function<std::unique_ptr<ShowPainter>(Show&)> MakePainter;
};

// How many steps of `interval` ms go into one repaint on a screen that
// refreshes every `refreshMs` ms. Steps faster than the screen refreshes run
// in batches of about two refreshes, each repainted once: frames evenly paced
// on every other refresh (four 8 ms steps every 32 ms on a 60 Hz screen)
// rather than on one refresh and then two, and one wake-up a batch rather
// than one a step. Steps as slow as a refresh or slower: one each. An
// interval below 1 ms counts as 1.
int StepsPerRepaint(int interval, int refreshMs);

class ShowDriver : public QObject {
 public:
  ShowDriver();
  ~ShowDriver() override;

  // A new show on `screen`, as large as it, with its painter; what an
  // earlier show still reads is dropped. The show waits for Begin.
  void Start(const ShowScreen& screen);
  // No show at all until the next Start.
  void Stop();
  // The show begins, its screen black: the settings and the folders they
  // list are read off the GUI thread, then the show starts from its pause.
  void Begin();
  // Called with the options of the settings once they are read, before the
  // show takes them (the window's own use of them: every monitor).
  void OnOptions(std::function<void(const SettingsOptions&)> hook) { onOptions_ = std::move(hook); }

  Show* GetShow() const { return show_.get(); }
  ShowPainter* Painter() const { return painter_.get(); }
  // Whether input ends the show: once it has begun, including while its
  // settings or its first picture are being read.
  bool Running() const { return show_ && (show_->Timer1.Enabled || loading_); }

 private:
  void Timer1Timer();
  // After any step of the show: a picture it left to load is loaded off the
  // GUI thread, the timer follows the show's, and the painter puts what
  // changed.
  void AfterStep();
  void StartLoad();
  // Mirrors the show's timer onto the real timer. Steps faster than the
  // screen refreshes run in batches (stepsPerTimeout_, StepsPerRepaint),
  // each batch painted once; the steps, their order and their pace stay the
  // same. A new interval is set only when it differs, as setting it
  // restarts the timer.
  void SyncTimer();

  // Whether the settings or a picture are being read off the GUI thread;
  // the timer stands still meanwhile, so the pause lasts until the picture
  // is there.
  bool loading_ = false;
  // Counts the shows Start made: what a job reads for an earlier show is
  // dropped.
  unsigned long generation_ = 0;
  std::unique_ptr<Show> show_;
  // Puts the show on the screen; made with each show, and gone before it.
  std::unique_ptr<ShowPainter> painter_;
  QTimer timer_;
  int stepsPerTimeout_ = 1;
  int refreshMs_ = 16;
  std::function<void(const SettingsOptions&)> onOptions_;
};

}  // namespace tolva
