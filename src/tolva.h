// TForm1, the saver window: a black, borderless, stay-on-top window over the
// whole screen in which the show runs, or, as a preview, a black child of a
// host window. It turns Qt's events into calls of the show and paints the
// show's layers; what the show does is decided in the show itself.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform.h"
#include "show/show.h"

namespace tolva {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The show over the whole screen.
  TForm1();
  // The preview inside the host window `host` of the given size.
  TForm1(unsigned long host, QSize hostSize);
  ~TForm1() override;

  bool Preview() const { return preview_; }
  Show* ShowState() { return show_.get(); }
  QPoint StartCursor() const { return startCursor_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Timer1Timer();
  void FormDeactivate();
  // Mirrors the show's timer value onto the real timer. A new interval is set
  // only when it differs, as setting it restarts the timer.
  void SyncTimer();
  // Composes what the last step changed into the frame and schedules its
  // repaint.
  void RepaintChanged();

  bool preview_ = false;
  std::unique_ptr<Show> show_;
  QTimer timer_;
  QImage frame_;  // the screen as the show composes it, in device pixels
  qreal dpr_ = 1;
  QPoint startCursor_;
  bool wasActive_ = false;
  std::unique_ptr<HostWatcher> host_;
};

}  // namespace tolva
