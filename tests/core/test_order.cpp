// The order without repeats (norepeat=1): the round's draws as a table, whole
// rounds as shuffles of the list, the state file's text and its damage, the
// file shared by shows drawing at once, a round kept in memory where no file
// can be written, and the show drawing from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "picture/picture_list.h"
#include "show/order.h"
#include "show/random.h"
#include "show/show.h"

namespace tolva {
namespace {

using test::RunTool;
using test::ScratchDir;
using test::Slurp;

// Pictures named by letters; keys 'A', 'B' ... stand for their paths.
std::vector<PictureKey> Keys(const std::string& letters) { return {letters.begin(), letters.end()}; }

// The settings file whose list the orders of these tests are, and its order
// file in `folder`.
constexpr std::string_view kList = "/lists/tolva.ints";
std::string OrderFile(const std::string& folder) { return folder + "/" + PictureOrder::FileName(kList); }

std::vector<std::string> Names(int n, const std::string& prefix = "/pictures/p") {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(prefix + std::to_string(i) + ".jpg");
  return names;
}

// Whether every block of `n` draws (from the first) holds n pictures, none
// twice, and no block begins with the picture that ended the one before.
template <typename Picture>
::testing::AssertionResult RoundsOf(std::size_t n, const std::vector<Picture>& draws) {
  for (std::size_t b = 0; b + n <= draws.size(); b += n) {
    const auto from = draws.begin() + static_cast<long>(b);
    if (std::set<Picture>(from, from + static_cast<long>(n)).size() != n)
      return ::testing::AssertionFailure() << "the round from draw " << b << " repeats a picture";
    if (b > 0 && draws[b] == draws[b - 1])
      return ::testing::AssertionFailure() << "the round from draw " << b << " begins with the last one";
  }
  return ::testing::AssertionSuccess();
}

TEST(NoRepeatRound, DrawsAsTheTableSays) {
  struct Case {
    const char* what;
    std::string keys;   // the list
    std::string shown;  // the round before the draw
    PictureKey last;    // 0: none
    int value;          // what random(n) gives
    int n;              // the n it must be asked
    std::size_t at;     // the place drawn
    std::string shownAfter;
  };
  const std::vector<Case> cases = {
      {"a first round draws among all", "ABC", "", 0, 1, 3, 1, "B"},
      {"shown pictures are skipped", "ABCD", "BD", 'D', 1, 2, 2, "BDC"},
      {"the last of a round", "ABC", "AC", 'C', 0, 1, 1, "ACB"},
      {"a new round leaves out the last", "ABC", "ACB", 'B', 1, 2, 2, "C"},
      {"a new round after a lost file leaves out the last", "ABC", "", 'A', 0, 2, 1, "B"},
      {"one picture comes again", "A", "A", 'A', 0, 1, 0, "A"},
      {"one picture listed twice comes again", "AA", "A", 'A', 1, 2, 1, "A"},
      {"a picture listed twice counts twice in a draw", "ABA", "", 0, 2, 3, 2, "A"},
      {"a picture listed twice is shown once a round", "ABA", "A", 'A', 0, 1, 1, "AB"},
      {"an added picture joins the round", "ABCN", "AB", 'B', 1, 2, 3, "ABN"},
      {"a removed picture drops out", "AC", "AB", 'B', 0, 1, 1, "ABC"},
      {"a removed picture holds no round open", "AC", "ABC", 'C', 0, 1, 0, "A"},
      {"a last picture the list no longer has", "AB", "", 'Z', 1, 2, 1, "B"},
      {"shown pictures beyond the list's size are dropped", "AB", "XYA", 'A', 0, 1, 1, "AB"},
      {"a value out of range wraps", "ABC", "B", 'B', 7, 2, 2, "BC"},
  };
  for (const Case& c : cases) {
    Round round{Keys(c.shown), c.last};
    std::vector<int> asked;
    const std::size_t at = DrawUnshown(Keys(c.keys), round, [&](int n) {
      asked.push_back(n);
      return c.value;
    });
    EXPECT_EQ(asked, std::vector<int>{c.n}) << c.what;
    EXPECT_EQ(at, c.at) << c.what;
    EXPECT_EQ(round.Shown, Keys(c.shownAfter)) << c.what;
    EXPECT_EQ(round.Last, Keys(c.keys)[c.at]) << c.what;
  }
}

TEST(NoRepeatRound, EveryRoundIsAShuffleOfTheList) {
  // Over many rounds with the show's generator: each round holds every
  // picture once, none begins with the one before it ended with, and every
  // picture begins some round (the order is not fixed).
  constexpr int kPictures = 50;
  std::vector<PictureKey> keys;
  for (const std::string& name : Names(kPictures)) keys.push_back(KeyOf(name));
  ASSERT_EQ(std::set<PictureKey>(keys.begin(), keys.end()).size(), keys.size());
  TRandom rng;
  rng.Seed(7);
  Round round;
  std::vector<std::size_t> draws;
  std::set<std::size_t> firsts;
  for (int i = 0; i < kPictures * 400; ++i) {
    draws.push_back(DrawUnshown(keys, round, [&rng](int n) { return rng.random(n); }));
    if (i % kPictures == 0) firsts.insert(draws.back());
  }
  EXPECT_TRUE(RoundsOf(kPictures, draws));
  EXPECT_EQ(firsts.size(), static_cast<std::size_t>(kPictures));
}

TEST(NoRepeatRound, TheStateTextAndItsDamage) {
  const Round round{{0x0123456789abcdefull, 2, 0xffffffffffffffffull}, 0xffffffffffffffffull};
  const std::string text = RoundText(round);
  EXPECT_EQ(text,
            "tolva norepeat 1\nlast ffffffffffffffff\n0123456789abcdef\n0000000000000002\n"
            "ffffffffffffffff\nend 3\n");
  EXPECT_EQ(ParseRound(text), round);
  const Round empty{{}, 5};
  EXPECT_EQ(ParseRound(RoundText(empty)), empty);

  const std::string head = "tolva norepeat 1\nlast 0000000000000005\n";
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"another format", "tolva norepeat 2\nlast 0000000000000005\nend 0\n"},
      {"no last line", "tolva norepeat 1\nend 0\n"},
      {"a last of 0", "tolva norepeat 1\nlast 0000000000000000\nend 0\n"},
      {"cut short before the end", head + "0000000000000001\n"},
      {"cut short in a key", head + "00000000000"},
      {"no line break at the end", head + "end 0"},
      {"a count that differs", head + "0000000000000001\nend 2\n"},
      {"a count with more", head + "end 0x\n"},
      {"a key too short", head + "000000000000001\nend 1\n"},
      {"a key in capitals", head + "00000000000000AB\nend 1\n"},
      {"a key not hexadecimal", head + "000000000000000g\nend 1\n"},
      {"a key of 0", head + "0000000000000000\nend 1\n"},
      {"carriage returns", "tolva norepeat 1\r\nlast 0000000000000005\r\nend 0\r\n"},
      {"something after the end", head + "end 0\n0000000000000001\n"},
      {"binary noise", std::string("\x00\xff\x13tolva", 8)},
  };
  for (const auto& [what, bad] : damaged) EXPECT_FALSE(ParseRound(bad)) << what;
}

// Draws with an order of its own (as one show does) and a generator of its
// own, `count` times.
std::vector<std::size_t> DrawMany(const std::string& folder, const std::vector<std::string>& names,
                                  std::uint32_t seed, int count) {
  PictureOrder order(folder, kList, names);
  TRandom rng;
  rng.Seed(seed);
  std::vector<std::size_t> draws;
  for (int i = 0; i < count; ++i) draws.push_back(order.Next([&rng](int n) { return rng.random(n); }));
  return draws;
}

TEST(NoRepeatOrder, GoesOnAcrossRestartsThroughItsFile) {
  ScratchDir dir;
  const std::string folder = dir.Path("state/tolva");  // made on the first draw
  const auto names = Names(50);
  std::vector<std::size_t> draws;
  for (std::uint32_t run = 1; run <= 9; ++run) {
    const auto more = DrawMany(folder, names, run, 17);  // rounds end in the middle of runs
    draws.insert(draws.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(RoundsOf(50, draws));
  const auto kept = ParseRound(Slurp(OrderFile(folder)));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Shown.size(), 9u * 17 % 50);
  EXPECT_EQ(kept->Last, KeyOf(names[draws.back()]));
  EXPECT_EQ(::access((OrderFile(folder) + ".lock").c_str(), F_OK), 0);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(NoRepeatOrder, ShowsDrawingAtOnceShowDifferentPictures) {
  // Two shows of one process (one per monitor) drawing on two threads, each
  // with its order and generator: the first 50 draws of both together are 50
  // pictures, and in the 4 rounds after them each picture comes 4 times.
  ScratchDir dir;
  const auto names = Names(50);
  std::vector<std::size_t> a, b;
  std::thread ta([&] { a = DrawMany(dir.Path("tolva"), names, 1, 25); });
  std::thread tb([&] { b = DrawMany(dir.Path("tolva"), names, 2, 25); });
  ta.join();
  tb.join();
  std::set<std::size_t> first(a.begin(), a.end());
  first.insert(b.begin(), b.end());
  EXPECT_EQ(first.size(), 50u);

  std::map<std::size_t, int> times;
  std::thread tc([&] { a = DrawMany(dir.Path("tolva"), names, 3, 100); });
  std::thread td([&] { b = DrawMany(dir.Path("tolva"), names, 4, 100); });
  tc.join();
  td.join();
  for (const std::size_t i : a) ++times[i];
  for (const std::size_t i : b) ++times[i];
  ASSERT_EQ(times.size(), 50u);
  for (const auto& [picture, n] : times) EXPECT_EQ(n, 4) << picture;
}

TEST(NoRepeatOrder, ADamagedOrMissingFileBeginsANewRound) {
  ScratchDir dir;
  const std::string folder = dir.Path("tolva");
  const auto names = Names(10);
  for (const std::string& damage : {std::string("garbage\n"), std::string(), std::string("\xff\xfe", 2)}) {
    EXPECT_EQ(DrawMany(folder, names, 5, 4).size(), 4u);
    if (damage.empty()) std::filesystem::remove(OrderFile(folder));
    else dir.Write("tolva/" + PictureOrder::FileName(kList), damage);
    const auto after = DrawMany(folder, names, 6, 10);
    EXPECT_TRUE(RoundsOf(10, after)) << "a whole new round after " << damage.size() << " bytes of damage";
    const auto kept = ParseRound(Slurp(OrderFile(folder)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Shown.size(), 10u);
    std::filesystem::remove(OrderFile(folder));
  }
}

TEST(NoRepeatOrder, WithoutAWritableFolderTheRoundGoesOnInMemory) {
  // Two shows of one process, where no folder can be made (a file stands in
  // the way) or where the state file is read-only: still no repeats in a
  // round, across both shows, and no file written.
  ScratchDir dir;
  dir.Write("file", "x");
  const std::string readOnly = RoundText(Round{{}, KeyOf("/pictures/p3.jpg")});
  std::filesystem::create_directory(dir.Path("readonly"));
  dir.Write("readonly/" + PictureOrder::FileName(kList), readOnly);
  ::chmod(OrderFile(dir.Path("readonly")).c_str(), 0444);
  for (const std::string& folder : {dir.Path("file/tolva"), dir.Path("readonly")}) {
    const auto names = Names(12);
    PictureOrder one(folder, kList, names), two(folder, kList, names);
    TRandom rng;
    rng.Seed(3);
    std::vector<std::size_t> draws;
    for (int i = 0; i < 12 * 4; ++i)
      draws.push_back((i % 3 == 0 ? two : one).Next([&rng](int n) { return rng.random(n); }));
    EXPECT_TRUE(RoundsOf(12, draws)) << folder;
  }
  EXPECT_EQ(Slurp(OrderFile(dir.Path("readonly"))), readOnly);
}

TEST(NoRepeatOrder, AChangedListKeepsTheRoundGoing) {
  // 20 of 50 pictures shown; then 5 shown and 5 not shown are taken out of
  // the list and 5 new ones put in: the round ends with exactly the 30 listed
  // pictures not shown yet, each once, and rounds of the new list follow.
  ScratchDir dir;
  const std::string folder = dir.Path("tolva");
  const auto names = Names(50);
  const auto before = DrawMany(folder, names, 11, 20);
  std::set<std::string> shown;
  for (const std::size_t i : before) shown.insert(names[i]);
  std::vector<std::string> changed;
  int shownOut = 0, unshownOut = 0;
  for (const std::string& name : names) {
    const bool wasShown = shown.count(name) > 0;
    if (wasShown && shownOut < 5) ++shownOut;
    else if (!wasShown && unshownOut < 5) ++unshownOut;
    else changed.push_back(name);
  }
  for (const std::string& name : Names(5, "/pictures/new")) changed.insert(changed.begin() + 7, name);
  ASSERT_EQ(changed.size(), 45u);

  const auto after = DrawMany(folder, changed, 12, 30);
  std::set<std::string> rest;
  for (const std::size_t i : after) rest.insert(changed[i]);
  EXPECT_EQ(rest.size(), 30u);
  for (const std::string& name : changed) EXPECT_NE(shown.count(name) > 0, rest.count(name) > 0) << name;
  EXPECT_TRUE(RoundsOf(45, DrawMany(folder, changed, 13, 45 * 2)));
}

TEST(NoRepeatOrder, ListsUsedInTurnKeepTheirOwnRounds) {
  // A portable copy's list and the user's own, sharing some pictures, drawn
  // from in turn a few pictures at a time: each list's draws are whole
  // rounds of it, each kept in a file of its own.
  ScratchDir dir;
  const std::string folder = dir.Path("tolva");
  auto mine = Names(10);
  auto portable = Names(7, "/media/stick/p");
  portable.insert(portable.end(), mine.begin(), mine.begin() + 4);
  std::vector<std::size_t> a, b;
  for (std::uint32_t turn = 1; turn <= 12; ++turn) {
    PictureOrder one(folder, "/home/me/.config/tolva/tolva.ints", mine);
    PictureOrder two(folder, "/media/stick/tolva.ints", portable);
    TRandom rng;
    rng.Seed(turn);
    const auto random = [&rng](int n) { return rng.random(n); };
    for (int i = 0; i < 3; ++i) a.push_back(one.Next(random));
    for (int i = 0; i < 4; ++i) b.push_back(two.Next(random));
  }
  EXPECT_TRUE(RoundsOf(10, a));
  EXPECT_TRUE(RoundsOf(11, b));
  EXPECT_NE(PictureOrder::FileName("/media/stick/tolva.ints"),
            PictureOrder::FileName("/home/me/.config/tolva/tolva.ints"));
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.insert(e.path().filename());
  EXPECT_EQ(files,
            (std::set<std::string>{PictureOrder::FileName("/media/stick/tolva.ints"),
                                   PictureOrder::FileName("/media/stick/tolva.ints") + ".lock",
                                   PictureOrder::FileName("/home/me/.config/tolva/tolva.ints"),
                                   PictureOrder::FileName("/home/me/.config/tolva/tolva.ints") + ".lock"}));
}

TEST(NoRepeatOrder, OrdersOfListsNotUsedFor90DaysGo) {
  // The first draw of a process that writes its file looks through the
  // folder once: order files (and their locks) last written more than 90
  // days ago go; newer ones, locks of newer order files, the drawing list's
  // own file and files of other kinds stay.
  ScratchDir dir;
  const std::string folder = dir.Path("tolva");
  std::filesystem::create_directory(folder);
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    int daysOld;
    bool stays;
  };
  const std::string mine = PictureOrder::FileName(kList);
  const std::vector<Case> cases = {
      {"order-00000000000000aa", 91, false},
      {"order-00000000000000aa.lock", 400, false},
      {"order-00000000000000bb", 89, true},
      {"order-00000000000000bb.lock", 400, true},
      {"order-00000000000000cc.lock", 120, false},
      {"order-00000000000000dd.lock", 10, true},
      {"order", 200, false},
      {"order.lock", 200, false},
      {"dialog.ini", 500, true},
      {"order-notakey", 500, true},
      {mine, 365, true},
      {mine + ".lock", 365, true},
  };
  for (const Case& c : cases) {
    dir.Write("tolva/" + c.name, c.name == mine ? RoundText(Round{}) : "x");
    const auto when = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24 * c.daysOld));
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("tolva/" + c.name).c_str(), times, 0), 0) << c.name;
  }
  EXPECT_EQ(DrawMany(folder, Names(5), 1, 2).size(), 2u);
  for (const Case& c : cases)
    EXPECT_EQ(std::filesystem::exists(folder + "/" + c.name), c.stays)
        << c.name << ", " << c.daysOld << " days";
}

TEST(NoRepeatOrder, WhileTheFileDoesNotAnswerTheRoundGoesOnInMemory) {
  // A draw stuck in the file (here: its generator does not answer, with the
  // file and its lock held, as a share that stopped answering would hold
  // it): the process's other draws give up on the file within the wait and
  // go on in memory, in whole rounds; once the stuck draw ends, the file
  // takes the memory's round on, and the rounds go on through it.
  ScratchDir dir;
  const std::string folder = dir.Path("tolva");
  const auto names = Names(8);
  PictureOrder stuck(folder, kList, names), show(folder, kList, names);
  TRandom rng;
  rng.Seed(4);
  const auto random = [&rng](int n) { return rng.random(n); };
  std::vector<std::size_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(show.Next(random));
  EXPECT_TRUE(show.FileAnswers());

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread held([&] {
    stuck.Next([released](int) {
      released.wait();
      return 0;
    });
  });
  std::this_thread::sleep_for(kOrderFileWait + std::chrono::milliseconds(200));
  EXPECT_FALSE(show.FileAnswers());
  EXPECT_FALSE(stuck.FileAnswers());
  const auto start = std::chrono::steady_clock::now();
  draws.push_back(show.Next(random));  // gives up on the file after the wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, kOrderFileWait + std::chrono::milliseconds(500));
  for (int i = 0; i < 8 * 3; ++i) draws.push_back(show.NextInMemory(random));
  release.set_value();
  held.join();
  EXPECT_TRUE(show.FileAnswers());
  for (int i = 0; i < 8 * 3; ++i) draws.push_back(show.Next(random));
  EXPECT_TRUE(RoundsOf(8, draws));
  const auto kept = ParseRound(Slurp(OrderFile(folder)));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Last, KeyOf(names[draws.back()]));
  EXPECT_EQ(kept->Shown.size(), draws.size() % 8);
}

TEST(NoRepeatShow, TheShowDrawsFromTheOrderOnlyWithTheOption) {
  ScratchDir dir;
  for (const bool option : {false, true}) {
    Show s(64, 48, "/nonexistent/tolva.ints");
    s.NoRepeatFolder = dir.Path(option ? "on" : "off");
    s.Rng.Seed(9);
    s.Loader = [](const std::string&) { return test::Gradient(4, 3); };
    Show::Settings settings;
    settings.Names = Names(6);
    settings.Options.NoRepeat = option;
    s.ApplySettings(settings);
    EXPECT_EQ(s.NoRepeatOrder() != nullptr, option);
    std::vector<std::size_t> draws;
    for (int i = 0; i < 6 * 20; ++i) {
      s.NextPicture();
      draws.push_back(static_cast<std::size_t>(s.PictureIndex));
    }
    EXPECT_EQ(static_cast<bool>(RoundsOf(6, draws)), option);
    // Without the option no state is kept.
    EXPECT_EQ(std::filesystem::exists(option ? dir.Path("on") + "/" + PictureOrder::FileName(s.SettingsPath)
                                             : dir.Path("off")),
              option);
  }
}

// tolva-render on a deck of pictures: a folder of links to one small
// picture, each link a picture of its own (pictures are known by path), and a
// state folder of the test's own.
class NoRepeatRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.Path("deck"));
    for (int i = 0; i < 50; ++i) AddPicture("p" + std::to_string(100 + i));
    dir_.Write("tolva.ints", "1\n20\n20\n" + dir_.Path("deck") + "\nnorepeat=1\n");
  }
  void AddPicture(const std::string& name) {
    std::filesystem::create_symlink(std::string(TOLVA_TESTDATA) + "/bmp/bmpsuite/g/pal1.bmp",
                                    dir_.Path("deck/" + name + ".bmp"));
  }
  void RemovePicture(const std::string& name) { std::filesystem::remove(dir_.Path("deck/" + name + ".bmp")); }
  // The order file of the deck's list.
  std::string StateFile() const {
    return dir_.Path("state/tolva/" + PictureOrder::FileName(dir_.Path("tolva.ints")));
  }
  // The deck as the show lists it.
  std::vector<std::string> Deck() const { return ExpandPictureList({dir_.Path("deck")}); }
  // tolva-render's output for one run; empty when it failed.
  std::string Render(std::uint32_t seed, int events) const {
    return RunTool("XDG_STATE_HOME='" + dir_.Path("state") + "' " + TOLVA_RENDER + " --settings '" +
                   dir_.Path("tolva.ints") + "' --screen 160x120 --seed " + std::to_string(seed) +
                   " --events " + std::to_string(events));
  }
  // The pictures a run drew, by path: the one at its start, and each one
  // drawn where a vanish ended.
  std::vector<std::string> Drawn(const std::string& output) const {
    const std::vector<std::string> deck = Deck();
    std::vector<std::string> drawn;
    int phase = 0;
    for (std::size_t pos = 0; pos < output.size();) {
      std::size_t end = output.find('\n', pos);
      if (end == std::string::npos) end = output.size();
      const std::string line = output.substr(pos, end - pos);
      pos = end + 1;
      const std::size_t p = line.find(" phase="), i = line.find(" pic=");
      if (p == std::string::npos || i == std::string::npos) continue;
      const int before = phase;
      phase = std::atoi(line.c_str() + p + 7);
      if (line.starts_with("ev=0 ") || (before == kVanishPhase && phase == kPausePhase))
        drawn.push_back(deck.at(static_cast<std::size_t>(std::atoi(line.c_str() + i + 5))));
    }
    return drawn;
  }
  // Runs with seeds from `seed` on until `count` pictures are drawn.
  std::vector<std::string> RunsUntil(std::size_t count, std::uint32_t& seed) const {
    std::vector<std::string> drawn;
    while (drawn.size() < count) {
      const auto more = Drawn(Render(seed++, kEvents));
      if (more.empty()) {
        ADD_FAILURE() << "tolva-render drew nothing";
        break;
      }
      drawn.insert(drawn.end(), more.begin(), more.end());
    }
    return drawn;
  }
  static constexpr int kEvents = 2000;  // a short run: some ten pictures
  ScratchDir dir_;
};

TEST_F(NoRepeatRender, FiftyPicturesOverShortRunsComeAllBeforeAnyRepeats) {
  std::uint32_t seed = 1;
  const auto drawn = RunsUntil(160, seed);
  EXPECT_GT(seed, 6u) << "several runs";
  EXPECT_TRUE(RoundsOf(50, drawn));
}

TEST_F(NoRepeatRender, TwoShowsAtOnceDrawFromOneOrder) {
  // Two runs at once for many rounds: each picture has come as often as the
  // draws of both make whole rounds, once more for the pictures of the round
  // under way; a draw that did not see the other show's would make one come
  // twice in a round.
  std::string a, b;
  std::thread ta([&] { a = Render(1, 40 * kEvents); });
  std::thread tb([&] { b = Render(2, 40 * kEvents); });
  ta.join();
  tb.join();
  std::map<std::string, std::size_t> times;
  std::size_t total = 0;
  for (const std::string* out : {&a, &b}) {
    const auto drawn = Drawn(*out);
    EXPECT_GT(drawn.size(), 100u);
    for (const std::string& p : drawn) ++times[p];
    total += drawn.size();
  }
  ASSERT_EQ(times.size(), 50u);
  std::size_t more = 0;
  for (const auto& [picture, n] : times) {
    EXPECT_TRUE(n == total / 50 || n == total / 50 + 1) << picture << " came " << n << " times";
    more += n == total / 50 + 1;
  }
  EXPECT_EQ(more, total % 50);
}

TEST_F(NoRepeatRender, AListChangedBetweenRunsKeepsTheRoundGoing) {
  // Some 20 pictures into a round, 3 shown and 3 not shown leave the folder
  // and 4 come into it: the round ends with the listed pictures not shown
  // yet, and the rounds after it are rounds of the new list.
  std::uint32_t seed = 1;
  RunsUntil(20, seed);
  const auto kept = ParseRound(Slurp(StateFile()));
  ASSERT_TRUE(kept);
  std::set<std::string> shown;
  for (const std::string& p : Deck())
    if (std::count(kept->Shown.begin(), kept->Shown.end(), KeyOf(p))) shown.insert(p);
  ASSERT_GE(shown.size(), 20u);
  ASSERT_LE(shown.size(), 40u);
  int shownOut = 0, unshownOut = 0;
  for (const std::string& p : Deck()) {
    int& out = shown.count(p) ? shownOut : unshownOut;
    if (out == 3) continue;
    ++out;
    RemovePicture(std::filesystem::path(p).stem().string());
  }
  for (const char* name : {"a", "p1250", "p12", "z"}) AddPicture(name);
  const std::vector<std::string> deck = Deck();
  ASSERT_EQ(deck.size(), 48u);
  std::set<std::string> open;
  for (const std::string& p : deck)
    if (!shown.count(p)) open.insert(p);
  ASSERT_EQ(open.size(), 50 - shown.size() - 3 + 4);

  const auto after = RunsUntil(open.size() + 2 * deck.size(), seed);
  const auto roundEnd = after.begin() + static_cast<long>(open.size());
  EXPECT_EQ(std::set<std::string>(after.begin(), roundEnd), open);
  EXPECT_TRUE(RoundsOf(deck.size(), std::vector<std::string>(roundEnd, after.end())))
      << "then whole rounds of the new list";
}

TEST_F(NoRepeatRender, ADamagedStateFileBeginsANewRound) {
  std::uint32_t seed = 1;
  RunsUntil(30, seed);
  for (const std::string& damage : {std::string("tolva norepeat 1\nlast 00"), std::string(70000, '\xff')}) {
    dir_.Write("state/tolva/" + PictureOrder::FileName(dir_.Path("tolva.ints")), damage);
    const std::string out = Render(seed++, kEvents);
    ASSERT_FALSE(out.empty()) << "the run goes on";
    auto drawn = Drawn(out);
    const auto more = RunsUntil(100, seed);
    drawn.insert(drawn.end(), more.begin(), more.end());
    EXPECT_TRUE(RoundsOf(50, drawn));
    ASSERT_TRUE(ParseRound(Slurp(StateFile()))) << "written anew";
  }
}

}  // namespace
}  // namespace tolva
