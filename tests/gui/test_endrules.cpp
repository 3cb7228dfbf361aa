// The input that ends a show, whatever puts it on the screen: when losing
// the keyboard's focus ends the show, and how far the pointer may move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/endrules.h"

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
      {"taken back while mapping", kFocusGraceMs, {{"map", 0}, {"gain", 50}, {"lose", 300}}, false},
      {"taken back, never given again",
       kFocusGraceMs,
       {{"map", 0}, {"gain", 50}, {"lose", 300}, {"lose", 5000}},
       false},
      {"taken back, given again, lost later",
       kFocusGraceMs,
       {{"map", 0}, {"gain", 50}, {"lose", 300}, {"gain", 400}, {"lose", 5000}},
       true},
      {"lost well after mapping", kFocusGraceMs, {{"map", 0}, {"gain", 50}, {"lose", 1000}}, true},
      // A surface mapped later (an output that came) opens a new grace.
      {"lost while a new output's surface maps",
       kFocusGraceMs,
       {{"map", 0}, {"gain", 50}, {"map", 8000}, {"lose", 8200}},
       false},
      {"lost after the new output's grace",
       kFocusGraceMs,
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

}  // namespace
}  // namespace tolva
