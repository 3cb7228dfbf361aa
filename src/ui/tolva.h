// TForm1, the saver window: a black, borderless, stay-on-top window over the
// primary screen in which the show runs, with a black cover over each other
// screen; or, as a preview, a black child of a host window; or, as a
// daemon's saver, the show inside the daemon's window. It turns Qt's events
// into calls of the show and paints the show's layers; what the show does is
// decided in the show itself.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "show/show.h"

namespace tolva {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The show over the whole screen.
  TForm1();
  // The preview inside the host window `host` of the given size.
  TForm1(unsigned long host, QSize hostSize);
  // A daemon's saver: the show inside `host` (of the given size in device
  // pixels), or over the whole screen when `host` is 0. The daemon owns
  // input: nothing but the end of the host or of the process ends the show.
  static std::unique_ptr<TForm1> Hack(unsigned long host, QSize hostSize);
  ~TForm1() override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  // None while the show paints its own frame on the window (screen_).
  QPaintEngine* paintEngine() const override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Input on the covers of the other screens.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct HackTag {};
  TForm1(HackTag, unsigned long host, QSize hostSize);

  // Makes the window a child of the foreign window `host`.
  void EmbedIn(unsigned long host, QSize hostSize);
  // A new show of W x H device pixels with a black frame; it begins, from
  // its pause, once the black frame has been painted.
  void StartShow(int W, int H);
  Q_INVOKABLE void BeginShow();
  // Black covers over the screens other than the show's, made and dropped
  // as screens come and go.
  void CoverOtherScreens();
  void Timer1Timer();
  // After any step of the show: a picture it left to load is loaded off the
  // GUI thread, the timer follows the show's, and what changed is painted.
  void AfterStep();
  void StartLoad();
  // Whether input ends the show: once the show has started, including while
  // its settings or its first picture are being read.
  bool Running() const { return show_ && (show_->Timer1.Enabled || loading_); }
  void FormDeactivate();
  // Mirrors the show's timer onto the real timer. Steps faster than the
  // screen refreshes run in batches of about two refreshes
  // (stepsPerTimeout_), each batch repainted once: frames evenly paced on
  // every other refresh (30 a second on a 60 Hz screen) rather than on one
  // refresh and then two, and the program wakes once a batch rather than
  // once a step. The steps, their order and their pace stay the same. A new
  // interval is set only when it differs, as setting it restarts the timer.
  void SyncTimer();
  // Composes what the last step changed into the frame and schedules its
  // repaint.
  void RepaintChanged();
  // Composes the show's layers straight into the window's backing store
  // under `painter` for `region`, when that is a plain image at the show's
  // scale; false when it is not (the frame is painted instead).
  bool ComposeInto(QPainter& painter, const QRegion& region);

  bool preview_ = false;
  bool hack_ = false;
  bool begun_ = false;  // whether the show's start has been set off
  // Whether the settings or a picture are being read off the GUI thread;
  // the timer stands still meanwhile, so the pause lasts until the picture
  // is there.
  bool loading_ = false;
  // Counts the shows StartShow made: what a job reads for an earlier show is
  // dropped.
  unsigned long generation_ = 0;
  std::unique_ptr<Show> show_;
  QTimer timer_;
  int stepsPerTimeout_ = 1;
  // The screen as the show composes it, in device pixels, put on the
  // window by the show itself, bypassing Qt's painting; null where the X
  // server cannot read our memory (then Qt paints, from frame_ or straight
  // from the layers).
  std::unique_ptr<ScreenFrame> screen_;
  // The screen as the show composes it for Qt's painting: a view of
  // frameBits_, made once the black window is up (until then the window
  // paints plain black).
  QImage frame_;
  TBitmap frameBits_;
  QSize frameSize_;
  // Whether paints compose the layers straight into the backing store, so
  // that no frame of our own is kept (decided at the first paint).
  bool direct_ = false;
  std::vector<TRect> changed_;  // this step's changed rectangles, reused
  int refreshMs_ = 16;  // the screen's refresh interval
  qreal dpr_ = 1;
  QPoint startCursor_;
  bool wasActive_ = false;
  std::unique_ptr<HoldOffSystemSaver> saverHold_;
  std::unique_ptr<HostWatcher> host_;
  std::unique_ptr<KeepOnTop> onTop_;
  std::unique_ptr<ShowMarker> marker_;
  std::vector<std::unique_ptr<QWidget>> covers_;
};

}  // namespace tolva
