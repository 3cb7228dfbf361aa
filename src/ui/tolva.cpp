#include "ui/tolva.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "ui/offthread.h"
#include "config/settings.h"

namespace tolva {
namespace {

// How far the mouse may move from where it was when the show started.
constexpr int kMouseSlack = 5;

std::uint32_t ProcessSeed() {
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch();
  return MixSeed(static_cast<std::uint64_t>(std::time(nullptr)),
                 static_cast<std::uint64_t>(::getpid()),
                 static_cast<std::uint64_t>(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(nanos).count()));
}

// The region of the window a step changed, from its rectangles in device
// pixels, rounded outward to the widget's coordinates. A layer reports its
// changes as bands, top to bottom, one rectangle each: such a run is already
// a region's own form and is taken as it is; uniting rectangle by rectangle
// would cost more than painting them.
QRegion ToRegion(const std::vector<TRect>& rects, qreal dpr) {
  QRegion region;
  std::vector<QRect> run;
  const auto flush = [&] {
    if (run.empty()) return;
    QRegion part;
    part.setRects(run.data(), static_cast<int>(run.size()));
    region += part;
    run.clear();
  };
  for (const TRect& r : rects) {
    const int l = static_cast<int>(std::floor(r.Left / dpr));
    const int t = static_cast<int>(std::floor(r.Top / dpr));
    const int rr = static_cast<int>(std::ceil(r.Right / dpr));
    const int b = static_cast<int>(std::ceil(r.Bottom / dpr));
    if (l >= rr || t >= b) continue;
    // A rectangle that does not lie wholly below the run starts a new one.
    if (!run.empty() && t < run.back().y() + run.back().height()) flush();
    run.emplace_back(l, t, rr - l, b - t);
  }
  flush();
  return region;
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
  setWindowTitle(QStringLiteral("Form1"));
  setWindowFlags(kCoverFlags);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAutoFillBackground(false);

  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect geometry = screen->geometry();
  dpr_ = screen->devicePixelRatio();
  setGeometry(geometry);

  setCursor(Qt::BlankCursor);
  setMouseTracking(true);
  startCursor_ = QCursor::pos();

  // One picture pixel is one device pixel: the show works in device pixels.
  StartShow(qRound(geometry.width() * dpr_), qRound(geometry.height() * dpr_));

  // Another program becoming active ends the show.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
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
      if (size == frameSize_) return;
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
  frame_ = QImage();
  frameBits_ = TBitmap();
  frameSize_ = QSize(W, H);
  // The show puts its frame on the window itself where it can: Qt's
  // painting would add a round trip to the server and a pass through its
  // repaint machinery to every step.
  screen_.reset();
  screen_ = ScreenFrame::Create(winId(), W, H);
  setAttribute(Qt::WA_PaintOnScreen, screen_ != nullptr);
  const qreal hz = screen() ? screen()->refreshRate() : 0;
  refreshMs_ = hz >= 20 ? static_cast<int>(1000 / hz) : 16;
  begun_ = false;
  update();
}

void TForm1::BeginShow() {
  if (screen_) screen_->MakePages();
  if (!direct_ && !screen_) {
    // Black, in the pixel memory pictures use (huge pages where there are).
    frameBits_ = TBitmap(frameSize_.width(), frameSize_.height());
    frame_ = QImage(reinterpret_cast<uchar*>(frameBits_.Bits()), frameSize_.width(), frameSize_.height(),
                    static_cast<qsizetype>(frameSize_.width()) * 4, QImage::Format_RGB32);
    frame_.setDevicePixelRatio(dpr_);
  }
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
        show_->ApplySettings(std::move(settings));
        show_->Begin();
        AfterStep();
      });
}

void TForm1::StartLoad() {
  loading_ = true;
  timer_.stop();
  const unsigned long generation = generation_;
  RunOffThread<std::optional<TBitmap>>(
      this,
      [loader = show_->Loader, name = *show_->PendingLoad]() { return Show::LoadEntry(loader, name); },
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
  RepaintChanged();
}

void TForm1::CoverOtherScreens() {
  for (auto& cover : covers_) onTop_->Remove(cover.get());
  covers_.clear();
  const QRect mine = geometry();
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->geometry().intersects(mine)) continue;
    auto cover = std::make_unique<QWidget>(nullptr, kCoverFlags);
    cover->setWindowTitle(QStringLiteral("Form1 cover"));
    cover->setAttribute(Qt::WA_ShowWithoutActivating);
    MakeBlack(cover.get());
    cover->setCursor(Qt::BlankCursor);
    cover->setMouseTracking(true);
    cover->setGeometry(screen->geometry());
    // Input on a cover ends the show as input on the show's own window does.
    cover->installEventFilter(this);
    cover->show();
    onTop_->Add(cover.get());
    covers_.push_back(std::move(cover));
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
  // The steps nearest to two refreshes: at 8 ms a step on a 60 Hz screen,
  // four steps every 32 ms.
  const int interval = std::max(show_->Timer1.Interval, 1);
  stepsPerTimeout_ = interval < refreshMs_ ? std::max(1, (2 * refreshMs_ + interval / 2) / interval) : 1;
  const int period = interval * stepsPerTimeout_;
  if (timer_.interval() != period) timer_.setInterval(period);
  if (!timer_.isActive()) timer_.start();
}

void TForm1::RepaintChanged() {
  if (screen_) {
    show_->ComposeChanged(screen_->Bits(), static_cast<std::size_t>(screen_->Width()));
    const std::vector<TRect>& changed = show_->ChangedRects();
    for (const TRect& r : changed) screen_->Put(r.Left, r.Top, r.Width(), r.Height());
    if (!changed.empty()) screen_->Flush();
    return;
  }
  if (frame_.isNull() && !direct_) return;
  // Painted straight from the layers, or composed into the frame first.
  const std::vector<TRect>* changed = &changed_;
  if (direct_) {
    changed_.clear();
    show_->TakeDirty(&changed_);
  } else {
    show_->ComposeChanged(reinterpret_cast<std::uint32_t*>(frame_.bits()),
                          static_cast<std::size_t>(frame_.bytesPerLine() / 4));
    changed = &show_->ChangedRects();
  }
  const QRegion region = ToRegion(*changed, dpr_);
  if (!region.isEmpty()) update(region);
}

void TForm1::paintEvent(QPaintEvent* e) {
  if (preview_) {
    QWidget::paintEvent(e);
    return;
  }
  if (screen_) {
    // What was exposed, from the frame; plain black before the show begins.
    for (const QRect& r : e->region()) {
      const int l = static_cast<int>(std::floor(r.left() * dpr_));
      const int t = static_cast<int>(std::floor(r.top() * dpr_));
      const int rr = static_cast<int>(std::ceil((r.right() + 1) * dpr_));
      const int b = static_cast<int>(std::ceil((r.bottom() + 1) * dpr_));
      if (begun_) screen_->Put(l, t, rr - l, b - t);
      else screen_->FillBlack(l, t, rr - l, b - t);
    }
    screen_->Flush();
  } else {
    QPainter p(this);
    if (!begun_) direct_ = ComposeInto(p, QRegion());
    if (!direct_ || !ComposeInto(p, e->region())) {
      p.setClipRegion(e->region());
      if (frame_.isNull()) p.fillRect(rect(), Qt::black);
      else p.drawImage(QPointF(0, 0), frame_);
    }
  }
  if (!begun_) {
    begun_ = true;
    // Queued by name: a functor here would be a heap object the static
    // analyser cannot see Qt free.
    QMetaObject::invokeMethod(this, "BeginShow", Qt::QueuedConnection);
  }
}

QPaintEngine* TForm1::paintEngine() const { return screen_ ? nullptr : QWidget::paintEngine(); }

bool TForm1::ComposeInto(QPainter& painter, const QRegion& region) {
  // Only an image of opaque 0xFFRRGGBB words, with the window at a whole
  // offset in it and one device pixel per pixel.
  QPaintEngine* engine = painter.paintEngine();
  auto* image = engine ? dynamic_cast<QImage*>(engine->paintDevice()) : nullptr;
  const QTransform t = painter.deviceTransform();
  if (!image || dpr_ != 1 || t.type() > QTransform::TxTranslate) return false;
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  const int dx = qRound(t.dx()), dy = qRound(t.dy());
  if (dx < 0 || dy < 0 || image->width() < dx + frameSize_.width() || image->height() < dy + frameSize_.height())
    return false;
  // The bits without a detach: the painter's image is written in place.
  auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(image->constBits()));
  const auto stride = static_cast<std::size_t>(image->bytesPerLine() / 4);
  std::uint32_t* origin = bits + static_cast<std::size_t>(dy) * stride + static_cast<std::size_t>(dx);
  const auto layers = show_->Layers();
  for (const QRect& r : region) {
    const TRect clip{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    ComposeLayers(origin, frameSize_.width(), frameSize_.height(), stride, clip, layers.data(),
                  static_cast<int>(layers.size()));
  }
  return true;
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
  if (!preview_ && !hack_) {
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
