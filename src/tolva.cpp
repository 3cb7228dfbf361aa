#include "tolva.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "settings.h"

namespace tolva {
namespace {

// How far the mouse may move from where it was when the show started.
constexpr int kMouseSlack = 5;

}  // namespace

TForm1::TForm1() {
  setWindowTitle(QStringLiteral("Form1"));
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::X11BypassWindowManagerHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAutoFillBackground(false);

  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect geometry = screen->geometry();
  dpr_ = screen->devicePixelRatio();
  // One picture pixel is one device pixel: the show works in device pixels.
  const int W = qRound(geometry.width() * dpr_), H = qRound(geometry.height() * dpr_);
  setGeometry(geometry);

  show_ = std::make_unique<Show>(W, H, ProgramSettings().Path);
  show_->Rng.Seed(static_cast<std::uint32_t>(std::time(nullptr)));

  frame_ = QImage(W, H, QImage::Format_RGB32);
  frame_.fill(Qt::black);
  frame_.setDevicePixelRatio(dpr_);

  setCursor(Qt::BlankCursor);
  setMouseTracking(true);
  startCursor_ = QCursor::pos();

  show_->Start();
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TForm1::Timer1Timer);
  SyncTimer();
  RepaintChanged();

  // Another program becoming active ends the show.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) wasActive_ = true;
            else if (wasActive_) FormDeactivate();
          });
  HoldOffSystemSaver(true);
}

TForm1::TForm1(unsigned long host, QSize hostSize) : preview_(true) {
  setWindowTitle(QStringLiteral("Form1"));
  setAttribute(Qt::WA_NativeWindow);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  winId();  // the native window must exist before it can be given a parent
  windowHandle()->setParent(QWindow::fromWinId(static_cast<WId>(host)));
  dpr_ = devicePixelRatioF();
  setGeometry(0, 0, qRound(hostSize.width() / dpr_), qRound(hostSize.height() / dpr_));
  host_ = std::make_unique<HostWatcher>(host, this);
}

TForm1::~TForm1() {
  if (!preview_) HoldOffSystemSaver(false);
}

void TForm1::Timer1Timer() {
  try {
    show_->Timer1Timer();
  } catch (const std::exception& e) {
    // A step that fails (memory exhausted, say) must not take the desktop
    // down with it: the show goes on with the next event.
    qWarning("tolva: %s", e.what());
  }
  SyncTimer();
  RepaintChanged();
}

void TForm1::SyncTimer() {
  if (!show_->Timer1.Enabled) {
    timer_.stop();
    return;
  }
  if (timer_.interval() != show_->Timer1.Interval) timer_.setInterval(show_->Timer1.Interval);
  if (!timer_.isActive()) timer_.start();
}

void TForm1::RepaintChanged() {
  const TRect r = show_->ComposeChanged(reinterpret_cast<std::uint32_t*>(frame_.bits()),
                                        static_cast<std::size_t>(frame_.bytesPerLine() / 4));
  if (r.Empty()) return;
  // Device pixels to the widget's coordinates, rounded outward.
  const int l = static_cast<int>(std::floor(r.Left / dpr_));
  const int t = static_cast<int>(std::floor(r.Top / dpr_));
  const int rr = static_cast<int>(std::ceil(r.Right / dpr_));
  const int b = static_cast<int>(std::ceil(r.Bottom / dpr_));
  update(QRect(l, t, rr - l, b - t));
}

void TForm1::paintEvent(QPaintEvent* e) {
  if (preview_) {
    QWidget::paintEvent(e);
    return;
  }
  QPainter p(this);
  p.setClipRegion(e->region());
  p.drawImage(QPointF(0, 0), frame_);
}

void TForm1::keyPressEvent(QKeyEvent*) { close(); }

void TForm1::mousePressEvent(QMouseEvent*) { close(); }

void TForm1::mouseMoveEvent(QMouseEvent* e) {
  if (preview_ || !show_->Timer1.Enabled) return;
  // Measured on the screen, wherever the cursor is.
  const QPoint p = e->globalPosition().toPoint();
  if (std::abs(p.x() - startCursor_.x()) > kMouseSlack ||
      std::abs(p.y() - startCursor_.y()) > kMouseSlack)
    close();
}

void TForm1::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) wasActive_ = true;
    else if (wasActive_) FormDeactivate();
  }
  QWidget::changeEvent(e);
}

void TForm1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!preview_) {
    activateWindow();
    raise();
  }
}

void TForm1::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  // The saver window is the main window: closing it ends the program, also
  // as a preview, whose foreign parent keeps Qt from seeing it as the last
  // window closed.
  QCoreApplication::exit(0);
}

void TForm1::FormDeactivate() {
  if (!preview_ && show_ && show_->Timer1.Enabled) close();
}

}  // namespace tolva
