// The rules the show's windows share, whatever puts the show on the screen:
// when losing the keyboard's focus ends the show, and how far the pointer
// may move; and the driver's pictures without repeats while the order's
// file does not answer.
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
#include "show/order.h"
#include "ui/showdriver.h"

namespace tolva {
namespace {

// One event for a FocusRule: "map", "gain", or "lose", at a time in ms.
struct Event {
  const char* what;
  qint64 at;
};

// Whether the focus rule ends the show on the last loss of `events`, and
// that no earlier loss did.
bool EndsOnLastLoss(qint64 graceMs, const std::vector<Event>& events) {
  FocusRule rule(graceMs);
  bool ended = false;
  for (const Event& e : events) {
    const std::string what = e.what;
    if (what == "map") rule.Mapped(e.at);
    else if (what == "gain") rule.Gained();
    else {
      EXPECT_FALSE(ended) << "an earlier loss ended the show";
      ended = rule.Lost(e.at);
    }
  }
  return ended;
}

TEST(FocusRule, ALossEndsTheShowOnlyAfterTheFocusWasHadPastTheGrace) {
  const struct {
    const char* name;
    qint64 grace;
    std::vector<Event> events;
    bool ends;
  } cases[] = {
      // X11: no grace; a loss ends the show once it had the focus.
      {"x11: had, lost", 0, {{"map", 0}, {"gain", 0}, {"lose", 0}}, true},
      {"x11: never had", 0, {{"map", 0}, {"lose", 0}}, false},
      // A compositor that gives the focus and takes it back while mapping
      // (XWayland, 0.3 s after the start): not the end; and the loss is
      // forgotten, so a later loss without a new gain is not the end either.
      {"taken back while mapping", 1000, {{"map", 0}, {"gain", 50}, {"lose", 300}}, false},
      {"taken back, never given again",
       1000,
       {{"map", 0}, {"gain", 50}, {"lose", 300}, {"lose", 5000}},
       false},
      {"taken back, given again, lost later",
       1000,
       {{"map", 0}, {"gain", 50}, {"lose", 300}, {"gain", 400}, {"lose", 5000}},
       true},
      {"lost well after mapping", 1000, {{"map", 0}, {"gain", 50}, {"lose", 1000}}, true},
      // A surface mapped later (an output that came) opens a new grace.
      {"lost while a new output's surface maps",
       1000,
       {{"map", 0}, {"gain", 50}, {"map", 8000}, {"lose", 8200}},
       false},
      {"lost after the new output's grace",
       1000,
       {{"map", 0}, {"gain", 50}, {"map", 8000}, {"lose", 9000}},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(EndsOnLastLoss(c.grace, c.events), c.ends) << c.name;
}

TEST(MovedPastSlack, FivePixelsInEitherDirectionKeepTheShowSixEndIt) {
  const struct {
    double x, y;
    bool moved;
  } cases[] = {
      {100, 100, false}, {105, 95, false}, {95, 105, false}, {105.5, 100, true},
      {106, 100, true},  {100, 94, true},  {94, 106, true},
  };
  for (const auto& c : cases) EXPECT_EQ(MovedPastSlack(100, 100, c.x, c.y), c.moved) << c.x << "," << c.y;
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
    driver.Start(64, 48, [&shown](Show& show) { return std::make_unique<NotingPainter>(show, shown); });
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
