// Painting the show: the screen's refresh interval, when the backing store
// can take the layers composed straight into it, and what each way of
// painting puts on the screen: Qt's ways on a window on the offscreen
// platform, at one and at two device pixels per pixel, and the layer
// shell's on a Wayland compositor's output where there is one (the
// end-to-end test paint_wayland runs it under sway). (MIT-SHM needs an X
// server: the end-to-end paint tests run it.)
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/layer_screens.h"
#include "platform/painter.h"
#include "platform/painter_ways.h"
#include "rerun.h"
#include "show/show.h"

namespace tolva {
namespace {

TEST(RefreshInterval, WholeMillisecondsAndSixtyHertzWhenUnknown) {
  const struct {
    qreal hz;
    int ms;
  } cases[] = {
      {60, 16},
      {59.94, 16},
      {75, 13},
      {120, 8},
      {144, 6},
      {240, 4},
      {30, 33},
      {20, 50},
      // Unknown (Qt reports 0) or implausibly low: taken as 60 Hz.
      {19.9, 16},
      {10, 16},
      {0, 16},
      {-1, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(RefreshInterval(c.hz), c.ms) << c.hz << " Hz";
}

TEST(ComposesDirect, OnlyOpaqueWordsHoldingTheWholeFrameAtOnePixelEach) {
  const QSize frame(40, 30);
  const struct {
    const char* name;
    QImage::Format format;
    QSize image;
    QTransform transform;
    qreal dpr;
    bool direct;
  } cases[] = {
      {"RGB32, the frame's size", QImage::Format_RGB32, frame, {}, 1, true},
      {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied, frame, {}, 1, true},
      {"larger, the window at a whole offset",
       QImage::Format_RGB32,
       {60, 50},
       QTransform::fromTranslate(20, 20),
       1,
       true},
      {"larger, the window sticking out",
       QImage::Format_RGB32,
       {60, 50},
       QTransform::fromTranslate(21, 0),
       1,
       false},
      {"the window left of the image",
       QImage::Format_RGB32,
       {60, 50},
       QTransform::fromTranslate(-1, 0),
       1,
       false},
      {"smaller than the frame", QImage::Format_RGB32, {40, 29}, {}, 1, false},
      {"scaled", QImage::Format_RGB32, {80, 60}, QTransform::fromScale(2, 2), 1, false},
      {"two device pixels per pixel", QImage::Format_RGB32, frame, {}, 2, false},
      {"ARGB32, not premultiplied", QImage::Format_ARGB32, frame, {}, 1, false},
      {"RGB888", QImage::Format_RGB888, frame, {}, 1, false},
      {"RGB16", QImage::Format_RGB16, frame, {}, 1, false},
  };
  for (const auto& c : cases) {
    QImage image(c.image, c.format);
    QPainter p(&image);
    p.setTransform(c.transform);
    EXPECT_EQ(ComposesDirect(p, frame, c.dpr), c.direct) << c.name;
  }
  // Not an image at all.
  QPicture picture;
  QPainter p(&picture);
  EXPECT_FALSE(ComposesDirect(p, frame, 1));
}

// A window painted as the saver window is: every paint event goes to its
// painter.
class Canvas : public QWidget {
 public:
  Canvas() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  std::unique_ptr<ShowPainter> painter;

 protected:
  void paintEvent(QPaintEvent* e) override { painter->Exposed(e->region()); }
  QPaintEngine* paintEngine() const override {
    return painter && painter->OnScreen() ? nullptr : QWidget::paintEngine();
  }
};

enum class Way { Chosen, Frame, Direct, Layer };

struct PaintCase {
  const char* name;
  Way way;
  int scale;  // device pixels per pixel
};

void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }

// The screen as the show composes it: its layers over black.
std::vector<std::uint32_t> Composed(const Show& show) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(show.W) * static_cast<std::size_t>(show.H));
  const auto layers = show.Layers();
  ComposeLayers(frame.data(), show.W, show.H, static_cast<std::size_t>(show.W), TRect{0, 0, show.W, show.H},
                layers.data(), static_cast<int>(layers.size()));
  return frame;
}

// The pixels of `shown` that differ from `expected`, with the first of them.
std::string Differences(const QImage& shown, const std::vector<std::uint32_t>& expected, int W, int H) {
  if (shown.size() != QSize(W, H))
    return "a picture of " + std::to_string(shown.width()) + " x " + std::to_string(shown.height());
  const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  std::string first;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::uint32_t want = expected[static_cast<std::size_t>(y) * W + x] | 0xFF000000u;
      const std::uint32_t got = rgb.pixel(x, y) | 0xFF000000u;
      if (got == want) continue;
      if (count++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, " first at (%d, %d): %08x, not %08x", x, y, got, want);
        first = text;
      }
    }
  return count ? std::to_string(count) + " pixels differ," + first : std::string();
}

class PaintWays : public ::testing::TestWithParam<PaintCase> {};

// Runs Qt's event loop until `done` holds, for up to `ms` milliseconds;
// whether it held. A loop that sleeps between events, unlike QTest::qWaitFor:
// the layer shell's connection sends its requests when the loop is about to
// sleep.
bool RunUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= ms) loop.quit();
  });
  poll.start(10);
  if (!done()) loop.exec();
  return done();
}

// The compositor's picture of its outputs now, from grim; null when grim
// fails.
QImage Grim() {
  QProcess grim;
  grim.start("grim", {"-t", "ppm", "-"});
  if (!grim.waitForFinished(10000) || grim.exitCode() != 0) return {};
  return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

TEST_P(PaintWays, TheScreenShowsWhatTheShowComposedAfterEachBatchAndEachExpose) {
  const PaintCase& c = GetParam();
  // The device pixel ratio is read once, when the application starts.
  if (c.scale != 1 && !IsRerun()) {
    EXPECT_EQ(RerunThisTest({"QT_SCALE_FACTOR=" + std::to_string(c.scale)}, false), 0);
    return;
  }
  int W = 96, H = 64;  // device pixels
  // A layer-shell surface on the compositor's one output, as large as it.
  bool settled = false;
  std::unique_ptr<LayerScreens> screens;
  std::optional<LayerSurface> surface;
  if (c.way == Way::Layer) {
    if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
      GTEST_SKIP() << "no Wayland session (the end-to-end test paint_wayland runs this under sway)";
    std::string why;
    bool noLayerShell = false;
    screens = LayerScreens::Open(why, noLayerShell);
    ASSERT_TRUE(screens) << why;
    LayerScreens::Events events;
    events.Settled = [&](std::optional<LayerScreens::OutputId>) { settled = true; };
    events.Gone = [](const std::string& gone) { ADD_FAILURE() << gone; };
    screens->Run(std::move(events));
    ASSERT_TRUE(RunUntil([&] { return settled; }, 5000)) << "the surfaces were not mapped";
    ASSERT_EQ(screens->Mapped().size(), 1u) << "one output wanted";
    const LayerScreens::OutputId output = screens->Mapped().front();
    W = screens->Size(output).width();
    H = screens->Size(output).height();
    surface = screens->Surface(output);
    ASSERT_TRUE(surface);
  }
  Show show(W, H, std::string());
  Canvas window;
  const qreal dpr = window.devicePixelRatioF();
  ASSERT_EQ(dpr, c.scale);
  switch (c.way) {
    case Way::Chosen:
      window.painter = MakeShowPainter(window, show, dpr);
      break;
    case Way::Frame:
      window.painter = MakeFramePainter(window, show, dpr);
      break;
    case Way::Direct:
      window.painter = MakeDirectPainter(window, show);
      break;
    case Way::Layer:
      window.painter = MakeShowPainter(*surface, show);
      break;
  }
  ShowPainter& painter = *window.painter;
  const bool onWindow = c.way != Way::Layer;
  if (onWindow) {
    ASSERT_FALSE(painter.OnScreen());  // no MIT-SHM on the offscreen platform
  }
  window.setGeometry(0, 0, W / c.scale, H / c.scale);

  // What the screen holds of the show: Qt's backing store of the window, or
  // what the compositor shows. The compositor shows a commit a frame or so
  // later: its picture is taken until it matches, for a few seconds.
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const auto shown = [&](const std::vector<std::uint32_t>& expected) {
    if (onWindow) {
      settle();
      auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
      return Differences(image ? image->copy() : QImage(), expected, W, H);
    }
    QElapsedTimer clock;
    clock.start();
    std::string differences;
    do {
      RunUntil([] { return false; }, 50);
      differences = Differences(Grim(), expected, W, H);
    } while (!differences.empty() && clock.elapsed() < 3000);
    return differences;
  };
  // What an expose of all of the window paints; the compositor repaints a
  // surface from its buffers without the show.
  const auto exposed = [&](const std::vector<std::uint32_t>& expected) {
    return onWindow ? Differences(window.grab().toImage(), expected, W, H) : std::string();
  };

  // A picture on the stage and a stretched overlay over part of it, there
  // before the show begins; at odd device pixels, which at two device pixels
  // per pixel share a window pixel with their neighbours.
  TBitmap& stage = show.Image.Bitmap();
  stage.SetSize(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) stage.SetPixels(x, y, static_cast<TColor>(0x400000 | (y * 8) << 8 | x * 6));
  show.Image.SetBounds(11, 9, 40, 30);
  show.Image.SetVisible(true);
  TBitmap& overlay = show.Image2.Bitmap();
  overlay.SetSize(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) overlay.SetPixels(x, y, static_cast<TColor>(0x00C000 | (x * 4 + y) * 15));
  show.Image2.SetBounds(41, 21, 29, 33);
  show.Image2.SetVisible(true);

  const std::vector<std::uint32_t> black(static_cast<std::size_t>(W) * H, 0xFF000000u);
  if (onWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  EXPECT_EQ(shown(black), "") << "the first paint";
  EXPECT_EQ(exposed(black), "") << "an expose before the show begins";

  painter.Begin();
  painter.Changed();
  const std::vector<std::uint32_t> first = Composed(show);
  EXPECT_EQ(shown(first), "") << "the first batch";
  EXPECT_EQ(exposed(first), "") << "an expose after the first batch";

  // The stage moves, part of its picture changes and the overlay goes: what
  // they left must turn black again.
  show.Image.SetLeft(31);
  stage.FillRect(TRect{0, 0, 12, 5});
  show.Image2.SetVisible(false);
  painter.Changed();
  const std::vector<std::uint32_t> second = Composed(show);
  ASSERT_NE(second, first);
  EXPECT_EQ(shown(second), "") << "the second batch";
  EXPECT_EQ(exposed(second), "") << "an expose after the second batch";

  // A few pixels change, away from any edge of the picture.
  stage.Brush.Color = 0x3060F0;
  stage.FillRect(TRect{7, 5, 10, 8});
  painter.Changed();
  const std::vector<std::uint32_t> third = Composed(show);
  ASSERT_NE(third, second);
  EXPECT_EQ(shown(third), "") << "a change of a few pixels";

  // A batch that changed nothing paints nothing new.
  painter.Changed();
  EXPECT_EQ(shown(third), "") << "an empty batch";
  // The painter before the surface it paints.
  window.painter.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Qt, PaintWays,
    ::testing::Values(PaintCase{"chosen", Way::Chosen, 1}, PaintCase{"frame", Way::Frame, 1},
                      PaintCase{"direct", Way::Direct, 1}, PaintCase{"chosenAtTwo", Way::Chosen, 2},
                      PaintCase{"frameAtTwo", Way::Frame, 2}, PaintCase{"layer", Way::Layer, 1}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolva
