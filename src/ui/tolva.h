// TForm1, the saver window: a black, borderless, stay-on-top window over the
// primary screen in which the show runs, with a black cover over each other
// screen; or, as a preview, a black child of a host window; or, as a
// daemon's saver, the show inside the daemon's window. It turns Qt's events
// into calls of the show and keeps its pace; its painter (platform/painter.h)
// puts what the show composes on the window, and what the show does is
// decided in the show itself.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/x11.h"
#include "ui/endrules.h"
#include "ui/showdriver.h"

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
  // The hosted show in a Wayland session without the layer shell: a
  // full-screen window on every screen, each with pictures of its own,
  // also on a screen that comes; keys and the pointer change nothing.
  static std::unique_ptr<TForm1> Hosted();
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
  // Where the pointer enters is where the show first sees it on Wayland.
  void enterEvent(QEnterEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Input on the covers of the other screens.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct HackTag {};
  TForm1(HackTag, unsigned long host, QSize hostSize);
  struct HostedTag {};
  explicit TForm1(HostedTag);
  // A show of its own over `screen`, beside the main window's: no
  // activation of its own (the main window keeps the keyboard), and its
  // end, by input on it, ends the program as the main window's does
  // (`hosted`: input changes nothing, as on the main window).
  TForm1(QScreen* screen, bool hosted);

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
  // Whether input ends the show.
  bool Running() const { return driver_.Running(); }
  void FormDeactivate();

  bool preview_ = false;
  bool hack_ = false;
  bool sibling_ = false;    // a show on another screen, beside the main one
  bool showOnAll_ = false;  // the settings ask for pictures on every screen
  bool begun_ = false;      // whether the show's start has been set off
  // The show, its pace and its painter.
  ShowDriver driver_;
  qreal dpr_ = 1;
  // Whether Qt runs on Wayland (a full-screen window per screen, the
  // fallback where the compositor has no layer shell).
  bool wayland_ = false;
  // Where the pointer was when the show started, or where it was first seen
  // (entering a window, on Wayland), whether the show ran yet or not.
  std::optional<QPoint> startCursor_;
  // Another program becoming active ends the show.
  FocusRule focus_{0};
  QElapsedTimer shown_;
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
