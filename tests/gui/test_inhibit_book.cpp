// The D-Bus inhibits' bookkeeping: who may end which inhibit, what a closed
// connection ends, and the cookies handed out; and the reading of logind's
// list of blocked operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/inhibit.h"

namespace tolva {
namespace {

// One step of a sequence: a connection inhibits (the cookie it gets is kept
// under `slot`), ends the inhibit under `slot` (or the cookie `cookie` when
// slot is -1), or closes; then whether anything is held.
struct Step {
  enum { kInhibit, kUnInhibit, kGone } what;
  const char* owner;
  int slot;
  bool inhibited;
  std::uint32_t cookie = 0;
};

TEST(InhibitBook, OnlyTheHolderEndsAnInhibitAndAClosedConnectionEndsAllOfItsOwn) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"inhibit, then uninhibit", {{Step::kInhibit, ":1.1", 0, true}, {Step::kUnInhibit, ":1.1", 0, false}}},
      {"another connection's uninhibit is ignored",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.2", 0, true},
        {Step::kUnInhibit, ":1.1", 0, false}}},
      {"an unknown cookie is ignored, 0 too",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.1", -1, true, 12345},
        {Step::kUnInhibit, ":1.1", -1, true, 0}}},
      {"the same cookie twice ends it once",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kInhibit, ":1.1", 1, true},
        {Step::kUnInhibit, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.1", 1, false}}},
      {"the holder's connection closing ends every one of its inhibits",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kInhibit, ":1.1", 1, true},
        {Step::kGone, ":1.1", 0, false}}},
      {"another connection closing leaves them",
       {{Step::kInhibit, ":1.1", 0, true}, {Step::kGone, ":1.2", 0, true}, {Step::kGone, ":1.1", 0, false}}},
      {"two players: held until both let go",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kInhibit, ":1.2", 1, true},
        {Step::kGone, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.2", 1, false}}},
      {"a closed connection's cookie is not ended again by a later one",
       {{Step::kInhibit, ":1.1", 0, true},
        {Step::kGone, ":1.1", 0, false},
        {Step::kInhibit, ":1.2", 1, true},
        {Step::kUnInhibit, ":1.1", 0, true},
        {Step::kUnInhibit, ":1.2", 1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InhibitBook book;
    std::uint32_t cookies[4] = {};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      switch (s.what) {
        case Step::kInhibit:
          cookies[s.slot] = book.Inhibit(s.owner);
          EXPECT_NE(cookies[s.slot], 0u) << "step " << i;
          break;
        case Step::kUnInhibit:
          book.UnInhibit(s.owner, s.slot < 0 ? s.cookie : cookies[s.slot]);
          break;
        case Step::kGone:
          book.OwnerGone(s.owner);
          break;
      }
      EXPECT_EQ(book.Inhibited(), s.inhibited) << "after step " << i;
    }
  }
}

TEST(InhibitBook, CookiesAreDistinctAndNotReusedWhileHeld) {
  InhibitBook book;
  const std::uint32_t a = book.Inhibit(":1.1");
  const std::uint32_t b = book.Inhibit(":1.2");
  EXPECT_NE(a, b);
  EXPECT_TRUE(book.UnInhibit(":1.1", a));
  // A cookie that was ended is not handed out again at once: a player that
  // ends its inhibit twice must not end a newer one.
  const std::uint32_t c = book.Inhibit(":1.3");
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_FALSE(book.UnInhibit(":1.1", a));
  EXPECT_EQ(book.Count(), 2u);
}

TEST(InhibitBook, HoldsSaysWhetherAConnectionStillNeedsWatching) {
  InhibitBook book;
  const std::uint32_t a = book.Inhibit(":1.1");
  const std::uint32_t b = book.Inhibit(":1.1");
  EXPECT_TRUE(book.Holds(":1.1"));
  EXPECT_FALSE(book.Holds(":1.2"));
  EXPECT_TRUE(book.UnInhibit(":1.1", a));
  EXPECT_TRUE(book.Holds(":1.1"));
  EXPECT_TRUE(book.UnInhibit(":1.1", b));
  EXPECT_FALSE(book.Holds(":1.1"));
  EXPECT_FALSE(book.OwnerGone(":1.1"));
}

TEST(InhibitBook, BoundsPerConnectionAndInAll) {
  // 64 for a connection: the 65th is refused, and the others still hold;
  // one ended makes room for one more. 1,024 in all: 16 connections of 64
  // fill the book, a 17th connection gets none, and one that closes makes
  // room again. A refusal changes nothing that is held.
  InhibitBook book;
  std::vector<std::uint32_t> mine;
  for (std::size_t i = 0; i < InhibitBook::kPerOwner; ++i) mine.push_back(book.Inhibit(":1.1"));
  EXPECT_EQ(std::count(mine.begin(), mine.end(), 0u), 0);
  EXPECT_TRUE(book.Refuses(":1.1"));
  EXPECT_EQ(book.Inhibit(":1.1"), 0u);
  EXPECT_EQ(book.Count(":1.1"), 64u);
  EXPECT_TRUE(book.UnInhibit(":1.1", mine.back()));
  EXPECT_NE(book.Inhibit(":1.1"), 0u);
  EXPECT_EQ(book.Inhibit(":1.1"), 0u);

  for (int owner = 2; owner <= 16; ++owner)
    for (std::size_t i = 0; i < InhibitBook::kPerOwner; ++i)
      ASSERT_NE(book.Inhibit(":1." + std::to_string(owner)), 0u) << owner << ", " << i;
  EXPECT_EQ(book.Count(), InhibitBook::kInAll);
  EXPECT_TRUE(book.Refuses(":1.17"));
  EXPECT_EQ(book.Inhibit(":1.17"), 0u);
  EXPECT_FALSE(book.Holds(":1.17"));
  EXPECT_EQ(book.Count(), InhibitBook::kInAll);
  EXPECT_TRUE(book.OwnerGone(":1.5"));
  EXPECT_EQ(book.Count(":1.5"), 0u);
  EXPECT_NE(book.Inhibit(":1.17"), 0u);
  EXPECT_EQ(book.Count(), InhibitBook::kInAll - 63);
  book.Clear();
  EXPECT_FALSE(book.Refuses(":1.1"));
  EXPECT_EQ(book.Count(":1.1"), 0u);
}

TEST(InhibitBook, AFloodOfInhibitsEndedKeepsTheBookEmpty) {
  // 100,000 inhibits each ended at once: nothing is left, not even the
  // connection's count, and the cookies went on without wrapping to 0.
  InhibitBook book;
  std::uint32_t last = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t c = book.Inhibit(":1.9");
    ASSERT_GT(c, last);
    last = c;
    ASSERT_TRUE(book.UnInhibit(":1.9", c));
  }
  EXPECT_FALSE(book.Inhibited());
  EXPECT_FALSE(book.Holds(":1.9"));
}

TEST(ListsIdle, FindsIdleAsAWholeEntryOfTheColonList) {
  const struct {
    const char* list;
    bool idle;
  } cases[] = {
      {"idle", true},
      {"shutdown:sleep:idle", true},
      {"idle:sleep", true},
      {"sleep:idle:handle-lid-switch", true},
      {"", false},
      {"sleep", false},
      {"shutdown:sleep:handle-power-key", false},
      {"idler", false},
      {"no-idle:sleep", false},
      {"sleep:", false},
      {":", false},
      {"::idle", true},
      {"Idle", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ListsIdle(c.list), c.idle) << '"' << c.list << '"';
}

}  // namespace
}  // namespace tolva
