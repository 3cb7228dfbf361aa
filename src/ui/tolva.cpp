#include "ui/tolva.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "config/settings.h"
#include "ui/offthread.h"

namespace tolva {
namespace {

// How far the mouse may move from where it was when the show started.
constexpr int kMouseSlack = 5;

std::uint32_t ProcessSeed() {
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch();
  return MixSeed(
      static_cast<std::uint64_t>(std::time(nullptr)), static_cast<std::uint64_t>(::getpid()),
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(nanos).count()));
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

TForm1::TForm1() {
  CoverScreen(QGuiApplication::primaryScreen());

  // Another program becoming active ends the show.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) wasActive_ = true;
    else if (wasActive_) FormDeactivate();
  });
  saverHold_ = std::make_unique<HoldOffSystemSaver>();
  marker_ = std::make_unique<ShowMarker>();
  onTop_ = std::make_unique<KeepOnTop>();
  onTop_->Add(this);
  CoverOtherScreens();
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &TForm1::CoverOtherScreens);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TForm1::CoverOtherScreens);
}

TForm1::TForm1(QScreen* screen) : sibling_(true) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  CoverScreen(screen);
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

  setCursor(Qt::BlankCursor);
  setMouseTracking(true);
  startCursor_ = QCursor::pos();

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
      if (size == QSize(show_->W, show_->H)) return;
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
  timer_.stop();
  // The old show's painter and frame go before the new ones are made.
  painter_.reset();
  if (!show_) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TForm1::Timer1Timer);
  }
  show_ = std::make_unique<Show>(W, H, ProgramSettings().Path);
  show_->Rng.Seed(ProcessSeed());
  // Pictures are read off the GUI thread (StartLoad).
  show_->DeferLoad = true;
  ++generation_;
  loading_ = false;

  // The black window first: the frame, the settings, the folders in the
  // list and the first picture come once it has been painted (the show
  // begins with a pause anyway).
  painter_ = MakeShowPainter(*this, *show_, dpr_);
  setAttribute(Qt::WA_PaintOnScreen, painter_->OnScreen());
  const qreal hz = screen() ? screen()->refreshRate() : 0;
  refreshMs_ = RefreshInterval(hz);
  begun_ = false;
  update();
}

void TForm1::BeginShow() {
  painter_->Begin();
  // The settings file and the folders it lists are read off the GUI thread
  // as well: a folder on a share that stopped answering must not freeze the
  // window.
  loading_ = true;
  const unsigned long generation = generation_;
  RunOffThread<Show::Settings>(
      this,
      [path = show_->SettingsPath]() {
        try {
          return Show::LoadSettings(path);
        } catch (const std::exception&) {
          return Show::Settings{};  // as if there were no file
        }
      },
      [this, generation](Show::Settings settings) {
        if (generation != generation_) return;
        loading_ = false;
        const bool everyScreen = settings.Options.AllMonitors;
        show_->ApplySettings(std::move(settings));
        if (everyScreen && !showOnAll_ && !sibling_ && !preview_ && !hack_) {
          // Pictures on every screen: the black covers give way to shows.
          showOnAll_ = true;
          CoverOtherScreens();
        }
        show_->Begin();
        AfterStep();
      });
}

void TForm1::StartLoad() {
  loading_ = true;
  timer_.stop();
  const unsigned long generation = generation_;
  RunOffThread<std::optional<TBitmap>>(
      this, [loader = show_->Loader, name = *show_->PendingLoad]() { return Show::LoadEntry(loader, name); },
      [this, generation](std::optional<TBitmap> picture) {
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

void TForm1::AfterStep() {
  if (show_->PendingLoad && !loading_) StartLoad();
  SyncTimer();
  painter_->Changed();
}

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
      cover.reset(new TForm1(screen));
    } else {
      cover = std::make_unique<QWidget>(nullptr, kCoverFlags);
      cover->setWindowTitle(QStringLiteral("Form1 cover"));
      cover->setAttribute(Qt::WA_ShowWithoutActivating);
      MakeBlack(cover.get());
      cover->setCursor(Qt::BlankCursor);
      cover->setMouseTracking(true);
      cover->setGeometry(area);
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
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TForm1::Timer1Timer() {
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
    // or a picture to load first.
    if (!show_->Timer1.Enabled || show_->PendingLoad || show_->Timer1.Interval != interval) break;
  }
  AfterStep();
}

void TForm1::SyncTimer() {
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

void TForm1::paintEvent(QPaintEvent* e) {
  if (!painter_) {  // a preview: plain black
    QWidget::paintEvent(e);
    return;
  }
  painter_->Exposed(e->region());
  if (!begun_) {
    begun_ = true;
    // Queued by name: a functor here would be a heap object the static
    // analyser cannot see Qt free.
    QMetaObject::invokeMethod(this, "BeginShow", Qt::QueuedConnection);
  }
}

QPaintEngine* TForm1::paintEngine() const {
  return painter_ && painter_->OnScreen() ? nullptr : QWidget::paintEngine();
}

// A daemon's saver leaves input to the daemon.
void TForm1::keyPressEvent(QKeyEvent*) {
  if (!hack_) close();
}

void TForm1::mousePressEvent(QMouseEvent*) {
  if (!hack_) close();
}

void TForm1::mouseMoveEvent(QMouseEvent* e) {
  if (preview_ || hack_ || !Running()) return;
  // Measured on the screen, wherever the cursor is.
  const QPoint p = e->globalPosition().toPoint();
  if (std::abs(p.x() - startCursor_.x()) > kMouseSlack || std::abs(p.y() - startCursor_.y()) > kMouseSlack)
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
  if (!preview_ && !hack_ && !sibling_) {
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
