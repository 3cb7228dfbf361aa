#include "ui/tolva.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace tolva {
namespace {

bool OnWayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

// The screen the show's pictures go to: the primary one. Wayland has none,
// and Qt cannot tell where the pointer is before it enters a window: there
// the screen at the top left of the layout.
QScreen* PictureScreen(bool wayland) {
  QScreen* best = QGuiApplication::primaryScreen();
  if (!wayland) return best;
  for (QScreen* s : QGuiApplication::screens()) {
    const QPoint a = s->geometry().topLeft(), b = best->geometry().topLeft();
    if (a.y() < b.y() || (a.y() == b.y() && a.x() < b.x())) best = s;
  }
  return best;
}

// The flags of a window that covers a screen above everything else, outside
// the window manager's care.
constexpr Qt::WindowFlags kCoverFlags =
    Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

void MakeBlack(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::black);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace

TForm1::TForm1() : wayland_(OnWayland()), focus_(wayland_ ? kFocusGraceMs : 0) {
  CoverScreen(PictureScreen(wayland_));

  // Another program becoming active ends the show.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) focus_.Gained();
    else if (focus_.Lost(shown_.isValid() ? shown_.elapsed() : 0)) FormDeactivate();
  });
  saverHold_ = std::make_unique<HoldOffSystemSaver>();
  marker_ = std::make_unique<ShowMarker>();
  onTop_ = std::make_unique<KeepOnTop>();
  onTop_->Add(this);
  CoverOtherScreens();
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &TForm1::CoverOtherScreens);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TForm1::CoverOtherScreens);
  driver_.OnOptions([this](const SettingsOptions& options) {
    if (!options.AllMonitors || showOnAll_) return;
    // Pictures on every screen: the black covers give way to shows.
    showOnAll_ = true;
    CoverOtherScreens();
  });
}

TForm1::TForm1(QScreen* screen, bool hosted)
    : hack_(hosted), sibling_(true), wayland_(OnWayland()), focus_(wayland_ ? kFocusGraceMs : 0) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  CoverScreen(screen);
}

std::unique_ptr<TForm1> TForm1::Hosted() { return std::unique_ptr<TForm1>(new TForm1(HostedTag{})); }

TForm1::TForm1(HostedTag) : hack_(true), showOnAll_(true), wayland_(OnWayland()) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  CoverScreen(PictureScreen(wayland_));
  CoverOtherScreens();
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &TForm1::CoverOtherScreens);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TForm1::CoverOtherScreens);
}

void TForm1::CoverScreen(QScreen* screen) {
  setWindowTitle(QStringLiteral("Form1"));
  setWindowFlags(kCoverFlags);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAutoFillBackground(false);

  const QRect geometry = screen->geometry();
  dpr_ = screen->devicePixelRatio();
  setGeometry(geometry);
  if (wayland_) {
    // A full-screen window on the screen (the compositor places windows;
    // there is no position of our own to take).
    setScreen(screen);
    setWindowState(Qt::WindowFullScreen);
  }

  setCursor(Qt::BlankCursor);
  setMouseTracking(true);
  // Wayland tells no client where the pointer is until it enters one of its
  // windows: there the first position seen is the start.
  if (!wayland_) startCursor_ = QCursor::pos();

  // One picture pixel is one device pixel: the show works in device pixels.
  StartShow(qRound(geometry.width() * dpr_), qRound(geometry.height() * dpr_));
}

TForm1::TForm1(unsigned long host, QSize hostSize) : preview_(true) {
  setWindowTitle(QStringLiteral("Form1"));
  MakeBlack(this);
  EmbedIn(host, hostSize);
  host_ = std::make_unique<HostWatcher>(host, [this](QSize size) {
    setGeometry(0, 0, qRound(size.width() / dpr_), qRound(size.height() / dpr_));
  });
}

std::unique_ptr<TForm1> TForm1::Hack(unsigned long host, QSize hostSize) {
  return std::unique_ptr<TForm1>(new TForm1(HackTag{}, host, hostSize));
}

TForm1::TForm1(HackTag, unsigned long host, QSize hostSize) : hack_(true) {
  setWindowTitle(QStringLiteral("Form1"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  if (host) {
    EmbedIn(host, hostSize);
    // The daemon may resize its window (a settings program's preview): the
    // show starts over at the new size.
    host_ = std::make_unique<HostWatcher>(host, [this](QSize size) {
      if (size == QSize(driver_.GetShow()->W, driver_.GetShow()->H)) return;
      setGeometry(0, 0, qRound(size.width() / dpr_), qRound(size.height() / dpr_));
      StartShow(size.width(), size.height());
      update();
    });
  } else {
    // The root window: a window of our own over all of it.
    setWindowFlags(kCoverFlags);
    dpr_ = devicePixelRatioF();
    setGeometry(0, 0, qRound(hostSize.width() / dpr_), qRound(hostSize.height() / dpr_));
  }
  StartShow(hostSize.width(), hostSize.height());
}

TForm1::~TForm1() = default;

void TForm1::EmbedIn(unsigned long host, QSize hostSize) {
  setAttribute(Qt::WA_NativeWindow);
  winId();  // the native window must exist before it can be given a parent
  windowHandle()->setParent(QWindow::fromWinId(static_cast<WId>(host)));
  dpr_ = devicePixelRatioF();
  setGeometry(0, 0, qRound(hostSize.width() / dpr_), qRound(hostSize.height() / dpr_));
}

void TForm1::StartShow(int W, int H) {
  // The black window first: the frame, the settings, the folders in the
  // list and the first picture come once it has been painted (the show
  // begins with a pause anyway).
  const qreal hz = screen() ? screen()->refreshRate() : 0;
  driver_.Start({.W = W, .H = H, .RefreshMs = RefreshInterval(hz), .MakePainter = [this](Show& show) {
                   return MakeShowPainter(*this, show, dpr_);
                 }});
  setAttribute(Qt::WA_PaintOnScreen, driver_.Painter()->OnScreen());
  begun_ = false;
  update();
}

void TForm1::BeginShow() { driver_.Begin(); }

void TForm1::CoverOtherScreens() {
  // What covers a screen that is still there, as it was, stays: a show on
  // one monitor goes on when another comes or goes.
  const QRect mine = geometry();
  std::vector<QScreen*> others;
  for (QScreen* screen : QGuiApplication::screens())
    if (!screen->geometry().intersects(mine)) others.push_back(screen);
  std::erase_if(covers_, [&](Cover& cover) {
    const bool stays =
        cover.Shows == showOnAll_ &&
        std::any_of(others.begin(), others.end(), [&](QScreen* s) { return s->geometry() == cover.Area; });
    if (!stays) onTop_->Remove(cover.Window.get());
    return !stays;
  });
  for (QScreen* screen : others) {
    const QRect area = screen->geometry();
    if (std::any_of(covers_.begin(), covers_.end(), [&](const Cover& c) { return c.Area == area; })) continue;
    std::unique_ptr<QWidget> cover;
    if (showOnAll_) {
      cover.reset(new TForm1(screen, hack_));
    } else {
      cover = std::make_unique<QWidget>(nullptr, kCoverFlags);
      cover->setWindowTitle(QStringLiteral("Form1 cover"));
      cover->setAttribute(Qt::WA_ShowWithoutActivating);
      MakeBlack(cover.get());
      cover->setCursor(Qt::BlankCursor);
      cover->setMouseTracking(true);
      cover->setGeometry(area);
      if (wayland_) {
        cover->setScreen(screen);
        cover->setWindowState(Qt::WindowFullScreen);
      }
      // Input on a cover ends the show as input on the show's own window does.
      cover->installEventFilter(this);
    }
    cover->show();
    onTop_->Add(cover.get());
    covers_.push_back(Cover{area, showOnAll_, std::move(cover)});
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  if (watched != this) {
    switch (e->type()) {
      case QEvent::KeyPress:
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
      case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(e));
        return true;
      case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(e));
        return true;
      case QEvent::Enter:
        enterEvent(static_cast<QEnterEvent*>(e));
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TForm1::paintEvent(QPaintEvent* e) {
  ShowPainter* painter = driver_.Painter();
  if (!painter) {  // a preview: plain black
    QWidget::paintEvent(e);
    return;
  }
  painter->Exposed(e->region());
  if (!begun_) {
    begun_ = true;
    // Queued by name: a functor here would be a heap object the static
    // analyser cannot see Qt free.
    QMetaObject::invokeMethod(this, "BeginShow", Qt::QueuedConnection);
  }
}

QPaintEngine* TForm1::paintEngine() const {
  return driver_.Painter() && driver_.Painter()->OnScreen() ? nullptr : QWidget::paintEngine();
}

// A daemon's saver leaves input to the daemon.
void TForm1::keyPressEvent(QKeyEvent*) {
  if (!hack_) close();
}

void TForm1::mousePressEvent(QMouseEvent*) {
  if (!hack_) close();
}

void TForm1::mouseMoveEvent(QMouseEvent* e) {
  if (preview_ || hack_) return;
  // Measured on the screen, wherever the cursor is, from where the show
  // first saw it, also before it ran: a first move after a jump while the
  // show was starting is measured from before the jump.
  const QPoint p = e->globalPosition().toPoint();
  if (!startCursor_) startCursor_ = p;
  if (Running() && MovedPastSlack(startCursor_->x(), startCursor_->y(), p.x(), p.y())) close();
}

void TForm1::enterEvent(QEnterEvent* e) {
  if (!preview_ && !hack_ && !startCursor_) startCursor_ = e->globalPosition().toPoint();
  QWidget::enterEvent(e);
}

void TForm1::changeEvent(QEvent* e) {
  // On Wayland the compositor may hand focus to a cover, one of the show's
  // own windows: there only the application's state counts.
  if (e->type() == QEvent::ActivationChange && !wayland_) {
    if (isActiveWindow()) focus_.Gained();
    else if (focus_.Lost(0)) FormDeactivate();
  }
  QWidget::changeEvent(e);
}

void TForm1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!preview_ && !hack_ && !sibling_) {
    shown_.start();
    focus_.Mapped(0);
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
  if (!preview_ && !hack_ && Running()) close();
}

}  // namespace tolva
