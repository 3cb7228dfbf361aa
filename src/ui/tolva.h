// TForm1, the saver window: a black, borderless, stay-on-top window over the
// primary screen in which the show runs, with a black cover over each other
// screen; or, as a preview, a black child of a host window; or, as a
// daemon's saver, the show inside the daemon's window. It turns Qt's events
// into calls of the show and keeps its pace; its painter (platform/painter.h)
// puts what the show composes on the window, and what the show does is
// decided in the show itself.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/painter.h"
#include "platform/platform.h"
#include "show/show.h"

namespace tolva {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The show over the whole primary screen, with the other screens covered
  // black, or each showing pictures of its own (allmonitors=1).
  TForm1();
  // The preview inside the host window `host` of the given size.
  TForm1(unsigned long host, QSize hostSize);
  // A daemon's saver: the show inside `host` (of the given size in device
  // pixels), or over the whole screen when `host` is 0. The daemon owns
  // input: nothing but the end of the host or of the process ends the show.
  static std::unique_ptr<TForm1> Hack(unsigned long host, QSize hostSize);
  ~TForm1() override;

 protected:
  // Hands what was exposed to the painter; the first paint sets off the
  // show's start.
  void paintEvent(QPaintEvent* e) override;
  // None while the painter puts on the window itself.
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
  // A show of its own over `screen`, beside the main window's: no
  // activation of its own (the main window keeps the keyboard), and its
  // end, by input on it, ends the program as the main window's does.
  explicit TForm1(QScreen* screen);

  // Covers the window's screen with a borderless, stay-on-top window in
  // device pixels and starts a show of its size there.
  void CoverScreen(QScreen* screen);

  // Makes the window a child of the foreign window `host`.
  void EmbedIn(unsigned long host, QSize hostSize);
  // A new show of W x H device pixels and its painter; it begins, from its
  // pause, once the window has been painted black.
  void StartShow(int W, int H);
  Q_INVOKABLE void BeginShow();
  // The screens other than the show's: black covers, or shows of their own
  // when the settings ask for every monitor (showOnAll_), made and dropped
  // as screens come and go.
  void CoverOtherScreens();
  void Timer1Timer();
  // After any step of the show: a picture it left to load is loaded off the
  // GUI thread, the timer follows the show's, and the painter puts what
  // changed.
  void AfterStep();
  void StartLoad();
  // Whether input ends the show: once the show has started, including while
  // its settings or its first picture are being read.
  bool Running() const { return show_ && (show_->Timer1.Enabled || loading_); }
  void FormDeactivate();
  // Mirrors the show's timer onto the real timer. Steps faster than the
  // screen refreshes run in batches (stepsPerTimeout_, StepsPerRepaint),
  // each batch repainted once; the steps, their order and their pace stay
  // the same. A new interval is set only when it differs, as setting it
  // restarts the timer.
  void SyncTimer();

  bool preview_ = false;
  bool hack_ = false;
  bool sibling_ = false;    // a show on another screen, beside the main one
  bool showOnAll_ = false;  // the settings ask for pictures on every screen
  bool begun_ = false;      // whether the show's start has been set off
  // Whether the settings or a picture are being read off the GUI thread;
  // the timer stands still meanwhile, so the pause lasts until the picture
  // is there.
  bool loading_ = false;
  // Counts the shows StartShow made: what a job reads for an earlier show is
  // dropped.
  unsigned long generation_ = 0;
  std::unique_ptr<Show> show_;
  // Puts the show on the window; made with each show, and gone before it.
  std::unique_ptr<ShowPainter> painter_;
  QTimer timer_;
  int stepsPerTimeout_ = 1;
  int refreshMs_ = 16;  // the screen's refresh interval
  qreal dpr_ = 1;
  QPoint startCursor_;
  bool wasActive_ = false;
  std::unique_ptr<HoldOffSystemSaver> saverHold_;
  std::unique_ptr<HostWatcher> host_;
  std::unique_ptr<KeepOnTop> onTop_;
  std::unique_ptr<ShowMarker> marker_;
  // What covers each other screen (by its area): a black window, or a show.
  struct Cover {
    QRect Area;
    bool Shows = false;
    std::unique_ptr<QWidget> Window;
  };
  std::vector<Cover> covers_;
};

}  // namespace tolva
