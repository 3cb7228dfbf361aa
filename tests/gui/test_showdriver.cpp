// Pacing a show: how many of its steps go into one repaint of its screen;
// and the driver's pictures without repeats while the order's file does not
// answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/painter.h"
#include "show/order.h"
#include "ui/showdriver.h"

namespace tolva {
namespace {

TEST(StepsPerRepaint, BatchesOfAboutTwoRefreshesForStepsFasterThanARefresh) {
  const struct {
    qreal hz;
    int interval;
    int steps;
  } cases[] = {
      // 60 Hz, a refresh every 16 ms: the steps nearest to 32 ms.
      {60, 8, 4},   // 32 ms, the dialog's default speed
      {60, 1, 32},  // 32 ms
      {60, 2, 16},  // 32 ms
      {60, 3, 11},  // 33 ms
      {60, 5, 6},   // 30 ms
      {60, 10, 3},  // 30 ms
      {60, 12, 3},  // 36 ms
      {60, 15, 2},  // 30 ms
      // As slow as a refresh or slower: one step a repaint.
      {60, 16, 1},
      {60, 17, 1},
      {60, 20, 1},
      {60, 80, 1},
      // 144 Hz, every 6 ms: batches of about 12 ms.
      {144, 1, 12},
      {144, 2, 6},
      {144, 3, 4},
      {144, 5, 2},
      {144, 6, 1},
      {144, 8, 1},
      // 30 Hz, every 33 ms: batches of about 66 ms.
      {30, 8, 8},
      {30, 20, 3},
      {30, 25, 3},
      {30, 33, 1},
      // An unknown refresh rate counts as 60 Hz.
      {0, 8, 4},
      {0, 16, 1},
      // An interval below 1 ms counts as 1.
      {60, 0, 32},
      {60, -5, 32},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepsPerRepaint(c.interval, RefreshInterval(c.hz)), c.steps)
        << c.interval << " ms steps at " << c.hz << " Hz";
}

// A painter that puts nothing anywhere and notes the place of each picture
// as it begins to show.
class NotingPainter : public ShowPainter {
 public:
  NotingPainter(Show& show, std::vector<int>& shown) : show_(show), shown_(shown) {}
  bool OnScreen() const override { return false; }
  void Begin() override {}
  void Changed() override {
    const bool visible = show_.Image.Visible();
    if (visible && !visible_) shown_.push_back(show_.PictureIndex);
    visible_ = visible;
  }
  void Exposed(const QRegion&) override {}

 private:
  Show& show_;
  std::vector<int>& shown_;
  bool visible_ = false;
};

TEST(ShowDriver, WhileTheOrderFileDoesNotAnswerPicturesComeFromTheRoundInMemory) {
  // Another draw of the process holds the order's file (as one stuck in a
  // share that stopped answering would): the window's show goes on at its
  // pace, each round of the three pictures whole, drawn in memory.
  char tmpl[] = "/tmp/tolva-driver-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/config/tolva");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back(dir + "/p" + std::to_string(i) + ".bmp");
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(0xff0000 + i);
    ASSERT_TRUE(picture.save(QString::fromStdString(names.back()), "BMP"));
  }
  std::ofstream(dir + "/config/tolva/tolva.ints") << "3\n20\n20\n"
                                                  << names[0] << "\n"
                                                  << names[1] << "\n"
                                                  << names[2] << "\nnorepeat=1\n";
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  const std::string settings = ProgramSettings().Path;
  ASSERT_EQ(settings, dir + "/config/tolva/tolva.ints");

  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  PictureOrder held(dir + "/state/tolva", settings, names);
  std::thread stuck([&held, released] {
    held.Next([released](int) {
      released.wait();
      return 0;
    });
  });
  QElapsedTimer clock;
  clock.start();
  while (held.FileAnswers() && clock.elapsed() < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(held.FileAnswers());

  std::vector<int> shown;
  {
    ShowDriver driver;
    driver.Start(ShowScreen{64, 48, 16,
                            [&shown](Show& show) { return std::make_unique<NotingPainter>(show, shown); }});
    driver.Begin();
    clock.restart();
    while (shown.size() < 6 && clock.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    driver.Stop();
  }
  release.set_value();
  stuck.join();
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_STATE_HOME");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_GE(shown.size(), 6u) << "pictures in " << clock.elapsed() << " ms";
  EXPECT_EQ(std::set<int>(shown.begin(), shown.begin() + 3).size(), 3u);
  EXPECT_EQ(std::set<int>(shown.begin() + 3, shown.begin() + 6).size(), 3u);
}

}  // namespace
}  // namespace tolva
