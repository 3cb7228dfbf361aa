#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "fixtures.h"
#include "show/kind.h"
#include "show/show.h"

using namespace tolva;
using namespace tolva::test;

namespace {

struct Event {
  long long t;
  int phase, tick, interval;
};

// Runs `events` timer events on the virtual clock: the first at 1 ms, each
// next one the interval left in force after the previous.
std::vector<Event> RunClock(Show& s, int events) {
  std::vector<Event> out;
  long long t = 0, next = s.Timer1.Interval;
  for (int i = 0; i < events; ++i) {
    t = next;
    s.Timer1Timer();
    next = t + s.Timer1.Interval;
    out.push_back({t, s.Phase, s.Tick, s.Timer1.Interval});
  }
  return out;
}

// The index of the first event at which the phase is `phase`.
int FirstIn(const std::vector<Event>& ev, int phase, int from = 0) {
  for (int i = from; i < static_cast<int>(ev.size()); ++i)
    if (ev[static_cast<std::size_t>(i)].phase == phase) return i;
  return -1;
}

}  // namespace

TEST(PhaseCycle, PauseCountsTheWaitTableAtQuarterSeconds) {
  // Wait index 10: 35 ticks of 250 ms, then the appear at the step interval.
  Show s = MakeShowState(1024, 768, Gradient(4, 3));
  s.Phase = kPausePhase;
  s.NextPicture();
  s.Timer1.Enabled = true;
  const auto ev = RunClock(s, 40);
  EXPECT_EQ(ev[0].t, 1);
  EXPECT_EQ(ev[0].tick, 1);
  EXPECT_EQ(ev[0].interval, 250);
  const int appear = FirstIn(ev, kAppearPhase);
  ASSERT_EQ(appear, 35);  // events 0..34 count, event 35 switches
  EXPECT_EQ(ev[35].t, 1 + 35 * 250);
  EXPECT_EQ(ev[35].tick, 0);
  EXPECT_EQ(ev[35].interval, Show::SpeedTable[10]);
  EXPECT_EQ(ev[36].t, ev[35].t + 25);
  EXPECT_EQ(ev[36].tick, 1);  // the first step sees Tick 1
}

TEST(PhaseCycle, WaitIndicesAtTheEnds) {
  // Events a pause takes, from its first event to the one that switches.
  const struct {
    int wait, vanishTick, events;
  } cases[] = {{20, 0, 2}, {20, -1, 3}, {0, 0, 151}, {10, 0, 36}};
  for (const auto& c : cases) {
    Show s = MakeShowState(1024, 768, Gradient(4, 3));
    s.WaitIndex = c.wait;
    s.Phase = kPausePhase;
    s.Tick = c.vanishTick;
    int n = 0;
    while (s.Phase == kPausePhase && n < 1000) {
      s.Timer1Timer();
      ++n;
    }
    EXPECT_EQ(n, c.events) << "wait " << c.wait << " from tick " << c.vanishTick;
  }
}

TEST(PhaseCycle, FullCycleOfTheLineWipeWithItsTimes) {
  // A 3 x 2 picture, line wipe both ways (rows from the top, then columns
  // from the left); speed 20 (2 ms), wait 20 (one tick).
  Show s = MakeShowState(100, 100, Gradient(3, 2));
  s.SpeedIndex = 20;
  s.WaitIndex = 20;
  s.Rng.Script({kLineWipe, 10, 20, 1,  // the line wipe, place (10, 20), rows from the top
                kLineWipe, 3});        // vanish: the line wipe, columns from the left
  s.Phase = kPausePhase;
  s.Tick = 0;
  s.NextPicture();
  s.Timer1.Enabled = true;
  const auto ev = RunClock(s, 14);
  const std::vector<std::pair<int, int>> want = {
      {-1, 1}, {0, 0},                    // pause: 1 ms, then 250 ms
      {0, 1},  {0, 2}, {-2, 0},           // rows 0 and 1, then the end
      {-2, 1}, {1, 0},                    // hold
      {1, 1},  {1, 2}, {1, 3},  {-1, 0},  // columns 0..2, then the end
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(ev[i].phase, want[i].first) << "event " << i;
    EXPECT_EQ(ev[i].tick, want[i].second) << "event " << i;
  }
  EXPECT_EQ(ev[1].t, 251);
  EXPECT_EQ(ev[2].t, 253);
  EXPECT_EQ(ev[4].interval, 2);  // the end of the appear keeps the step interval
  EXPECT_EQ(ev[5].t, ev[4].t + 2);
  EXPECT_EQ(ev[6].t, ev[5].t + 250);
}

TEST(PictureChoice, DrawOrderForOnePicture) {
  // Three entries; the entry is drawn until it differs from the last one.
  Show s = MakeShowState(800, 600, Gradient(100, 50));
  s.PictureNames = {"a", "b", "c"};
  s.PictureCount = 3;
  std::vector<int> trace;
  s.Rng.Trace(&trace);
  s.Rng.Script({3, 5,   // entry: 3 % 3 = 0 again, then 5 % 3 = 2
                9,      // kind 9 mod 9: the line wipe
                7, 11,  // PicLeft, PicTop
                2});    // Variant: columns from the right
  s.NextPicture();
  EXPECT_EQ(trace, (std::vector<int>{3, 3, 9, 700, 550, 4}));
  EXPECT_EQ(s.PictureIndex, 2);
  EXPECT_EQ(s.Kind, kLineWipe);
  EXPECT_EQ(s.PicLeft(), 7);
  EXPECT_EQ(s.PicTop(), 11);
  EXPECT_EQ(s.Variant, 2);
  EXPECT_TRUE(s.Image.Visible());
  // The end of the appear draws the vanish's kind, then its set-up's draws.
  trace.clear();
  s.Phase = kAppearPhase;
  s.Tick = 0;
  s.Rng.Script({18, 1});
  StepToEnd(s);
  EXPECT_EQ(trace, (std::vector<int>{9, 4}));
  EXPECT_EQ(s.Phase, kHoldPhase);
  EXPECT_EQ(s.Variant, 1);
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), s.Source));  // the whole picture again
}

TEST(PictureChoice, PlacementDrawsOnlyWhereThePictureIsSmaller) {
  const struct {
    int w, h;
    std::vector<int> placeDraws;
  } cases[] = {
      {800, 600, {}},     // exactly the screen: (0, 0), no draw
      {799, 600, {1}},    // one narrower: random(1)
      {900, 100, {500}},  // wider but lower: PicLeft 0, PicTop drawn
      {1, 1, {799, 599}},
  };
  for (const auto& c : cases) {
    Show s = MakeShowState(800, 600, Gradient(c.w, c.h));
    std::vector<int> trace;
    s.Rng.Trace(&trace);
    s.Rng.Script({kLineWipe});
    s.NextPicture();
    std::vector<int> place(trace.begin() + 1, trace.end() - 1);  // between Kind and Variant
    EXPECT_EQ(place, c.placeDraws) << c.w << "x" << c.h;
    EXPECT_GE(s.PicLeft(), 0);
    EXPECT_LE(s.PicLeft() + c.w, std::max(800, c.w));
    if (c.w >= 800) {
      EXPECT_EQ(s.PicLeft(), 0);
    }
    if (c.h >= 600) {
      EXPECT_EQ(s.PicTop(), 0);
    }
  }
}

TEST(PictureChoice, TwoEntriesAlternateStartingWithTheSecond) {
  Show s = MakeShowState(800, 600, Gradient(10, 10), 12345);
  s.PictureNames = {"a", "b"};
  s.PictureCount = 2;
  for (int i = 0; i < 20; ++i) {
    s.NextPicture();
    EXPECT_EQ(s.PictureIndex, (i + 1) % 2);
  }
}

TEST(PictureChoice, EmptyListAndFailedLoadsShowTheBuiltInPicture) {
  Show s(800, 600, "/nonexistent/tolva.ints");
  s.Rng.Seed(3);
  s.NextPicture();
  EXPECT_EQ(s.Source.Width(), 384);
  EXPECT_EQ(s.Source.Height(), 307);
  EXPECT_TRUE(SamePixelsAs(s.Source, s.Image1));

  // Entries that cannot be loaded stay in the list; the built-in one stands in.
  s.PictureNames = {"/nonexistent/a.jpg", "/dev/null", "/"};
  s.PictureCount = 3;
  s.Source = Gradient(5, 5);
  for (int i = 0; i < 6; ++i) {
    s.NextPicture();
    EXPECT_TRUE(SamePixelsAs(s.Source, s.Image1));
    EXPECT_EQ(s.PictureNames.size(), 3u);
  }
  // A loader that throws something other than a picture error is caught too.
  s.Loader = [](const std::string&) -> TBitmap { throw std::bad_alloc(); };
  s.NextPicture();
  EXPECT_EQ(s.Source.Width(), 384);
}

TEST(Repaint, ComposingOnlyWhatChangedGivesTheWholeFrameEveryEvent) {
  // The window repaints only the rectangles the layers report. Over a long
  // run through every kind, the frame built that way must equal a frame
  // composed whole after each event.
  const int W = 64, H = 48;
  Show s = MakeShowState(W, H, Gradient(1, 1), 99);
  s.PictureNames = {"30x20", "1x1", "70x10", "64x48", "9x60", "50x40"};
  s.PictureCount = 6;
  s.Loader = [](const std::string& name) {
    const auto x = name.find('x');
    return Gradient(std::stoi(name.substr(0, x)), std::stoi(name.substr(x + 1)));
  };
  s.SpeedIndex = 20;
  s.WaitIndex = 20;
  s.Start();
  std::vector<std::uint32_t> incremental(W * H), whole(W * H), before(W * H);
  const auto layers = s.Layers();
  std::set<int> kinds;
  for (int ev = 0; ev < 60000; ++ev) {
    s.Timer1Timer();
    kinds.insert(s.Kind);
    before = incremental;
    s.ComposeChanged(incremental.data(), W);
    ComposeLayers(whole.data(), W, H, W, TRect{0, 0, W, H}, layers.data(), 2);
    if (incremental != whole) {
      ADD_FAILURE() << "stale pixels after event " << ev << " (phase " << s.Phase << ", kind " << s.Kind
                    << ", tick " << s.Tick << ")";
      break;
    }
    // What is painted on the screen: every pixel that changed, in a few
    // rectangles a layer.
    const std::vector<TRect>& painted = s.ChangedRects();
    ASSERT_LE(painted.size(), 4 * kMaxPaintedRects);
    for (int i = 0; i < W * H; ++i) {
      if (incremental[i] == before[i]) continue;
      const int x = i % W, y = i / W;
      ASSERT_TRUE(std::any_of(
          painted.begin(), painted.end(),
          [x, y](const TRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }))
          << "pixel " << x << "," << y << " changed but not painted, event " << ev;
    }
  }
  EXPECT_EQ(kinds.size(), 9u);
}

TEST(Repaint, ASlantedLineIsComposedAboutAsItsOwnPixels) {
  // A ray of the sweeps changes a line across a large picture: the frame is
  // composed in the bitmap's bands, not in the few boxes it is painted in,
  // whose area is many times the line's.
  const int W = 3000, H = 2000;
  Show s = MakeShowState(W, H, Gradient(1, 1), 5);
  s.Image.Bitmap().SetSize(W, H);
  s.Image.SetBounds(0, 0, W, H);
  s.Image.SetVisible(true);
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(W) * H);
  s.ComposeChanged(frame.data(), W);
  for (const auto& [x1, y1] : {std::pair{0, 900}, {2999, 0}, {2100, 1999}}) {
    SCOPED_TRACE(::testing::Message() << "line to " << x1 << "," << y1);
    std::fill(frame.begin(), frame.end(), 0x12345678u);
    s.Image.Canvas().Pen.Color = 0xFFFFFF;
    s.Image.Canvas().MoveTo(1500, 1000);
    s.Image.Canvas().LineTo(x1, y1);
    s.ComposeChanged(frame.data(), W);
    const long long composed =
        std::count_if(frame.begin(), frame.end(), [](std::uint32_t p) { return p != 0x12345678u; });
    long long painted = 0;
    for (const TRect& r : s.ChangedRects()) painted += r.Area();
    const long long line = std::max(std::abs(x1 - 1500), std::abs(y1 - 1000));
    EXPECT_LE(composed, 16 * line);
    EXPECT_LE(s.ChangedRects().size(), kMaxPaintedRects);
    EXPECT_GE(painted, composed);
  }
  // The two sides of a ring, in the same rows far apart: not one box across.
  std::fill(frame.begin(), frame.end(), 0x12345678u);
  for (const int x : {100, 2900}) {
    s.Image.Canvas().MoveTo(x, 500);
    s.Image.Canvas().LineTo(x, 1500);
  }
  s.ComposeChanged(frame.data(), W);
  const long long composed =
      std::count_if(frame.begin(), frame.end(), [](std::uint32_t p) { return p != 0x12345678u; });
  EXPECT_LE(composed, 2 * 1000 * 64);
  EXPECT_EQ(frame[static_cast<std::size_t>(1000) * W + 100],
            frame[static_cast<std::size_t>(1000) * W + 2900]);
}

TEST(Layers, NoTickAfterThePictureIsTakenAllocatesPixels) {
  // The room for a picture is made in the tick that loads it, and for a
  // mosaic vanish in the vanish's set-up; every tick of its appear and
  // vanish, of any kind, then draws in the rooms made or shows the picture
  // as it was read.
  for (int kind = 0; kind < kKinds; ++kind) {
    SCOPED_TRACE(::testing::Message() << "kind " << kind);
    Show s = MakeShowState(100, 80, Gradient(60, 40), 7);
    s.Rng.Script({static_cast<std::uint32_t>(kind), 3, 4});  // kind, place
    s.NextPicture();
    ASSERT_EQ(s.Kind, kind);
    std::uint64_t blocks = PixelBlocksAllocated();
    s.Phase = kAppearPhase;
    for (int tick = 0; s.Phase == kAppearPhase; ++tick) {
      s.AppearStep();
      // (The ending tick sets the vanish up, which may make room.)
      if (s.Phase == kAppearPhase) {
        ASSERT_EQ(PixelBlocksAllocated(), blocks) << "appear tick " << tick;
      }
    }
    // The vanish's set-up makes the overlay's room for a mosaic.
    SetUpVanish(s, kind);
    blocks = PixelBlocksAllocated();
    for (int tick = 0; s.Phase == kVanishPhase; ++tick) {
      s.VanishStep();
      // (The ending tick takes the next picture and makes its room.)
      if (s.Phase == kVanishPhase) {
        ASSERT_EQ(PixelBlocksAllocated(), blocks) << "vanish tick " << tick;
      }
    }
  }
}

TEST(Layers, AShowOfPicturesWithinTheScreenTakesNoFreshMemoryAfterItsRooms) {
  // With the rooms made before it begins (as for fit=1), a show of pictures
  // of every shape up to the screen's size, through every kind both ways,
  // allocates pixels only where it loads a picture: no set-up, no phase's
  // end and no step takes a new block.
  const TBitmap pictures[] = {Gradient(100, 80), Gradient(60, 80), Gradient(100, 30), Gradient(7, 5)};
  Show s = MakeShowState(100, 80, pictures[0], 11);
  int loads = 0;
  s.Loader = [&pictures, &loads](const std::string&) { return pictures[loads++ % 4]; };
  s.DeferLoad = true;
  s.TakeRooms(Show::MakeRooms(100, 80));
  s.SpeedIndex = 20;
  s.WaitIndex = 20;
  s.Begin();
  std::set<std::pair<int, int>> seen;  // kind, phase
  std::uint64_t blocks = PixelBlocksAllocated();
  while (loads < 60) {
    if (s.PendingLoad) {
      auto picture = Show::LoadEntry(s.Loader, *s.PendingLoad);
      blocks = PixelBlocksAllocated();
      s.FinishPicture(std::move(picture));
    } else {
      const int kind = s.Kind, phase = s.Phase;
      s.Timer1Timer();
      if (phase == kAppearPhase || phase == kVanishPhase) seen.insert({kind, phase});
    }
    ASSERT_EQ(PixelBlocksAllocated(), blocks)
        << "picture " << loads << ", kind " << s.Kind << ", phase " << s.Phase;
  }
  EXPECT_EQ(seen.size(), 2u * kKinds);
}
