// ShowDriver: runs a show for a saver window, whatever puts it on the
// screen. It mirrors the show's timer onto a real one (steps faster than
// the screen refreshes in batches, one paint each), reads the settings and
// the pictures off the GUI thread, and hands each batch's changes to the
// window's painter. The window keeps its mode, its input and when the show
// begins.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/painter.h"
#include "show/show.h"

namespace tolva {

// How far the pointer may move from where the show first saw it.
inline constexpr int kPointerSlack = 5;
// Whether a pointer now at (x, y) has moved too far from (x0, y0) for the
// show to go on: more than kPointerSlack in either direction.
bool MovedPastSlack(double x0, double y0, double x, double y);

// When the loss of keyboard focus (another program becoming active) ends the
// show: once the show had focus, losing it ends the show, except within
// `graceMs` of its surfaces being mapped, when a compositor may hand focus
// to them and take it back (XWayland does with a full-screen window): a
// loss then only forgets the focus, and the next gain arms the rule again.
class FocusRule {
 public:
  explicit FocusRule(qint64 graceMs) : graceMs_(graceMs) {}
  // A surface of the show was mapped at `nowMs`.
  void Mapped(qint64 nowMs) { mappedAt_ = nowMs; }
  void Gained() { had_ = true; }
  // Focus went elsewhere at `nowMs`: whether that ends the show.
  bool Lost(qint64 nowMs);

 private:
  qint64 graceMs_;
  qint64 mappedAt_ = 0;
  bool had_ = false;
};

class ShowDriver : public QObject {
 public:
  ShowDriver();
  ~ShowDriver() override;

  // A new show of W x H device pixels, and its painter from `makePainter`;
  // what an earlier show still reads is dropped. The show waits for Begin.
  void Start(int W, int H, const std::function<std::unique_ptr<ShowPainter>(Show&)>& makePainter);
  // No show at all until the next Start.
  void Stop();
  // The show begins, its screen black: the settings and the folders they
  // list are read off the GUI thread, then the show starts from its pause.
  void Begin();
  // The refresh interval of the show's screen, for the batching.
  void SetRefreshMs(int ms) { refreshMs_ = ms; }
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
  // The draw of a show without repeats through its order's file, off the
  // GUI thread; when the file does not answer within kOrderFileWait, the
  // draw is made from the round held in memory and the show goes on.
  void StartDraw();
  // The draw under way made from the round in memory (the wait ended).
  void DrawInMemory();
  // The draw is made: the show goes on with the place drawn.
  void FinishDraw(std::size_t place);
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
  // Counts the draws StartDraw began and Stop dropped: a draw's answer that
  // comes after another way drew it is dropped.
  unsigned long draws_ = 0;
  // The draw under way, and the wait for the file's answer.
  struct Drawing {
    std::shared_ptr<PictureOrder> order;
    std::function<int(int)> random;
  };
  std::optional<Drawing> drawing_;
  QTimer drawWait_;
  std::unique_ptr<Show> show_;
  // Puts the show on the screen; made with each show, and gone before it.
  std::unique_ptr<ShowPainter> painter_;
  QTimer timer_;
  int stepsPerTimeout_ = 1;
  int refreshMs_ = 16;
  std::function<void(const SettingsOptions&)> onOptions_;
};

}  // namespace tolva
