// Mosaic (kind 8).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "kind_run.h"
#include "show/kind.h"

namespace tolva::test {
namespace {

std::array<int, 4> Bounds(const TImage& i) { return {i.Left(), i.Top(), i.Width(), i.Height()}; }

// Whether the stage shows the level of n cells per side: min(n, w) x min(n, h)
// pixels, each a colour of the picture found in its cell's area, and Image2,
// hidden, holding the same level.
::testing::AssertionResult ShowsLevel(const Show& s, int n) {
  const TBitmap& picture = s.Source;
  const TBitmap& stage = s.Image.Bitmap();
  const int w = picture.Width(), h = picture.Height();
  const int cw = std::min(n, w), ch = std::min(n, h);
  if (stage.Width() != cw || stage.Height() != ch)
    return ::testing::AssertionFailure()
           << "stage " << stage.Width() << "x" << stage.Height() << " for " << n << " cells";
  if (!SamePixelsAs(s.Image2.Bitmap(), stage) || s.Image2.Visible())
    return ::testing::AssertionFailure() << "Image2 does not hold the level or is shown";
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      bool found = false;
      for (int py = h * y / ch; py < h * (y + 1) / ch && !found; ++py)
        for (int px = w * x / cw; px < w * (x + 1) / cw && !found; ++px)
          found = picture.Pixels(px, py) == stage.Pixels(x, y);
      if (!found) return ::testing::AssertionFailure() << "cell " << x << "," << y << " of " << n;
    }
  return ::testing::AssertionSuccess();
}

TEST(Mosaic, LevelsReachTheLargerSide) {
  struct Case {
    int w, h, levels;
  };
  const Case cases[] = {{1, 1, 0},   {2, 1, 1},   {384, 307, 9},  {256, 3, 8},
                        {257, 3, 9}, {3, 256, 8}, {1000, 20, 10}, {1024, 768, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const TBitmap picture = Gradient(c.w, c.h);
    Show s = MakeShowState(1920, 1080, picture);
    SetUpAppear(s, kMosaic, picture, 7, 9);
    EXPECT_EQ(s.Total, c.levels);
    // One black pixel stretched over the picture; Image2 hidden over it too.
    EXPECT_EQ(s.Image.Bitmap().Width(), 1);
    EXPECT_EQ(s.Image.Bitmap().Height(), 1);
    EXPECT_EQ(s.Image.Bitmap().Pixels(0, 0), clBlack);
    EXPECT_TRUE(s.Image.Stretch());
    EXPECT_EQ(Bounds(s.Image), (std::array<int, 4>{7, 9, c.w, c.h}));
    EXPECT_TRUE(s.Image2.Stretch());
    EXPECT_FALSE(s.Image2.Visible());
    EXPECT_EQ(Bounds(s.Image2), (std::array<int, 4>{7, 9, c.w, c.h}));

    // As every appear leaves the stage: the picture's size, unstretched.
    s.Image.Bitmap().SetSize(c.w, c.h);
    s.Image.SetStretch(false);
    s.Image2.SetBounds(0, 0, 0, 0);
    SetUpVanish(s, kMosaic);
    EXPECT_EQ(s.Total, c.levels);
    EXPECT_TRUE(s.Image.Stretch());
    EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
    EXPECT_EQ(Bounds(s.Image2), (std::array<int, 4>{7, 9, c.w, c.h}));
  }
}

// The first level (2 x 2 cells) of a picture. Each cell draws its column
// offset, then its row offset; the cells go down the columns, column by
// column. The sampled column is trunc(w x column / cw + offset) with the
// quotient taken as a real number, so a cell starting at 2.5 samples column 2
// with offset 0 and 3 with offset 1 (never 3 and 4, as rounding would); an
// offset range of trunc(3 / 2) = 1 still draws a value.
TEST(Mosaic, LevelSamplesEachCellWithOffsetsDrawnColumnByColumn) {
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    std::vector<std::uint32_t> script;  // rx, ry of cells (0,0), (0,1), (1,0), (1,1)
    std::vector<std::string> level;
    std::vector<int> draws;
  };
  const Case cases[] = {
      // Cell (0,0): b; cell (0,1): m; cell (1,0): h; cell (1,1): k.
      {"4 x 4",
       {"abcd", "efgh", "ijkl", "mnop"},
       {1, 0, 0, 1, 1, 1, 0, 0},
       {"bh", "mk"},
       std::vector<int>(8, 2)},
      // Columns start at 0 and 2.5, rows at 0 and 1.5. Cell (0,0): (1, 0) b;
      // cell (0,1): (0, 1) f; cell (1,0): (2, 0) c; cell (1,1): (3, 1) i.
      {"5 x 3",
       {"abcde", "fghij", "klmno"},
       {1, 0, 0, 0, 0, 0, 1, 0},
       {"bc", "fi"},
       {2, 1, 2, 1, 2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TBitmap picture = BitmapFrom(c.picture);
    Show s = MakeShowState(100, 100, picture);
    SetUpAppear(s, kMosaic, picture);
    std::vector<int> draws;
    s.Rng.Trace(&draws);
    s.Rng.Script(c.script);
    StepTo(s, 100);
    EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), BitmapFrom(c.level)));
    EXPECT_EQ(draws, c.draws);
    s.Rng.Trace(nullptr);
  }
}

// A 5 x 3 picture has 3 levels: 2 x 2, 4 x 3, then 5 x 3, its own pixels.
// Only every 100th tick changes anything.
TEST(Mosaic, TimelineOfBothDirections) {
  const TBitmap picture = Gradient(5, 3);
  Show s = MakeShowState(100, 100, picture, 3);
  SetUpAppear(s, kMosaic, picture, 4, 6);
  ASSERT_EQ(s.Total, 3);
  StepTo(s, 99);
  EXPECT_EQ(s.Image.Bitmap().Width(), 1);
  EXPECT_EQ(CountNonBlack(s.Image.Bitmap()), 0);
  for (int level = 1; level <= 3; ++level) {
    StepTo(s, 100 * level);
    EXPECT_TRUE(ShowsLevel(s, 1 << level)) << "appear tick " << 100 * level;
  }
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
  const TBitmap finest = s.Image.Bitmap();
  StepTo(s, 399);
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), finest));
  EXPECT_TRUE(s.Image.Stretch());
  EXPECT_EQ(s.Phase, kAppearPhase);

  RunThroughEnd(s, 400);
  EXPECT_EQ(s.Phase, kHoldPhase);
  EXPECT_FALSE(s.Image.Stretch());
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));

  SetUpVanish(s, kMosaic);
  StepTo(s, 99);
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
  for (int level = 1; level <= 3; ++level) {
    StepTo(s, 100 * level);
    EXPECT_TRUE(ShowsLevel(s, 1 << (4 - level))) << "vanish tick " << 100 * level;
  }
  const TBitmap coarsest = s.Image.Bitmap();
  StepTo(s, 399);
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), coarsest));
  const Ending vanishEnd = RunThroughEnd(s, 400);
  EXPECT_EQ(vanishEnd.stageAtNext.Width(), 0);
  EXPECT_EQ(vanishEnd.stageAtNext.Height(), 0);
  EXPECT_FALSE(vanishEnd.stretchAtNext);
  EXPECT_EQ(s.Phase, kPausePhase);
  EXPECT_EQ(s.Tick, -1);
}

TEST(Mosaic, TheFinestLevelIsThePictureAsReadNotACopy) {
  // A large picture is held once, not on the stage and in the overlay too:
  // from the finest level on, both show the picture's own pixels, and the
  // overlay's room is only that of the level below (32 x 20 here).
  const auto room = kTransitions[kMosaic]->Room;
  EXPECT_TRUE(room(37, 20).StageSharesPicture);
  EXPECT_EQ(room(37, 20).Stage.X * room(37, 20).Stage.Y, 0);
  EXPECT_EQ(room(37, 20).Overlay.X, 32);
  EXPECT_EQ(room(37, 20).Overlay.Y, 20);
  EXPECT_EQ(room(1, 1).Overlay.X, 0);
  const TBitmap picture = Gradient(37, 20);
  for (const int next : {kMosaic, kLineWipe}) {
    SCOPED_TRACE(::testing::Message() << "vanish of kind " << next);
    Show s = MakeShowState(100, 100, picture, 3);
    SetUpAppear(s, kMosaic, picture, 4, 6);
    const std::uint32_t* const read = std::as_const(s.Source).Bits();
    const auto stage = [&s] { return std::as_const(s.Image.Bitmap()).Bits(); };
    StepTo(s, 100 * s.Total);
    EXPECT_EQ(stage(), read);
    EXPECT_EQ(std::as_const(s.Image2.Bitmap()).Bits(), read);
    // The appear's ending tick, and the vanish set up.
    StepTo(s, 100 * s.Total + 99);
    s.Rng.Script({static_cast<std::uint32_t>(next)});
    StepOnce(s);
    ASSERT_EQ(s.Phase, kHoldPhase);
    EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
    if (next == kMosaic) {
      EXPECT_EQ(stage(), read);
      SetUpVanish(s, kMosaic);
      StepTo(s, 100);
      EXPECT_EQ(stage(), read);
      StepTo(s, 200);
      EXPECT_TRUE(ShowsLevel(s, 32));
    } else {
      // A vanish that draws on the stage has its own copy from its set-up.
      EXPECT_NE(stage(), read);
    }
  }
}

// The level of n cells per side as the straightforward sampling makes it:
// each cell's start the real quotient size x i / cells in long double, each
// offset std::minstd_rand's next value modulo its range, added to the start
// and truncated; offsets drawn column by column, the column's first.
TBitmap ReferenceLevel(const TBitmap& picture, int n, std::minstd_rand& gen) {
  const int w = picture.Width(), h = picture.Height();
  const int cw = std::min(n, w), ch = std::min(n, h);
  const auto start = [](int size, int cells, int i) {
    return static_cast<long double>(static_cast<std::int64_t>(size) * i) / cells;
  };
  const auto span = [](int size, int cells) {
    return static_cast<std::uint32_t>(static_cast<long double>(size) / cells);
  };
  TBitmap level(cw, ch);
  for (int x = 0; x < cw; ++x)
    for (int y = 0; y < ch; ++y) {
      const auto rx = static_cast<int>(gen() % span(w, cw));
      const int sx = static_cast<int>(start(w, cw, x) + rx);
      const auto ry = static_cast<int>(gen() % span(h, ch));
      const int sy = static_cast<int>(start(h, ch, y) + ry);
      level.SetPixels(x, y, picture.Pixels(sx, sy));
    }
  return level;
}

// Every level, in both directions, pixel for pixel what the straightforward
// sampling gives with the same seed: where each offset has a range of one
// (the draws then only move the generator on), where the ranges differ by
// axis, and with the draws traced, which makes every draw one by one.
TEST(Mosaic, LevelsAreThoseOfTheStraightforwardSampling) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{5, 3}, {64, 33}, {1000, 20}, {257, 3}, {300, 200}, {600, 300}};
  for (const Case& c : cases) {
    const TBitmap picture = Gradient(c.w, c.h);
    for (const std::uint32_t seed : {1u, 4000000000u}) {
      for (const bool traced : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " seed " << seed << (traced ? " traced" : ""));
        std::vector<int> trace;
        Show s = MakeShowState(2000, 1000, picture, seed);
        if (traced) s.Rng.Trace(&trace);
        SetUpAppear(s, kMosaic, picture);  // a set-up that draws nothing
        std::minstd_rand gen(seed);
        const int L = s.Total;
        for (int level = 1; level <= L; ++level) {
          StepTo(s, 100 * level);
          const TBitmap ref = ReferenceLevel(picture, 1 << level, gen);
          ASSERT_TRUE(SamePixelsAs(s.Image2.Bitmap(), ref)) << "appear level " << level;
          ASSERT_TRUE(SamePixelsAs(s.Image.Bitmap(), ref)) << "appear level " << level;
        }
        // The vanish on a fresh show with the same seed.
        Show v = MakeShowState(2000, 1000, picture, seed);
        if (traced) v.Rng.Trace(&trace);
        SetUpAppear(v, kMosaic, picture);
        v.Image.Bitmap().SetSize(c.w, c.h);
        v.Image.SetStretch(false);
        SetUpVanish(v, kMosaic);
        gen.seed(seed);
        for (int level = 1; level <= L; ++level) {
          StepTo(v, 100 * level);
          const TBitmap ref = ReferenceLevel(picture, 1 << (L + 1 - level), gen);
          ASSERT_TRUE(SamePixelsAs(v.Image2.Bitmap(), ref)) << "vanish level " << level;
        }
        EXPECT_EQ(v.Rng.Next(), gen()) << "the draws after the vanish";
        EXPECT_EQ(traced, !trace.empty());
      }
    }
  }
}

// The cells' starts and the offsets' ranges in integers are the truncated
// real quotients, for every side up to 2048 and the sides of large screens,
// at every level: size x i / cells + r truncated is size x i div cells + r
// for every cell i and every offset r in its range.
TEST(Mosaic, IntegerCellStartsAreTheTruncatedRealQuotients) {
  std::vector<int> sides;
  for (int side = 1; side <= 2048; ++side) sides.push_back(side);
  for (const int side : {2160, 2560, 2880, 3840, 4096, 4320, 5120, 6000, 7680, 8192, 65535})
    sides.push_back(side);
  for (const int size : sides) {
    for (std::int64_t n = 2; n < 2 * static_cast<std::int64_t>(size); n *= 2) {
      const int cells = n < size ? static_cast<int>(n) : size;
      const int span = size / cells;
      ASSERT_EQ(static_cast<int>(static_cast<long double>(size) / cells), span) << size << " / " << cells;
      for (int i = 0; i < cells; ++i) {
        const std::int64_t product = static_cast<std::int64_t>(size) * i;
        const long double real = static_cast<long double>(product) / cells;
        const auto start = static_cast<int>(product / cells);
        for (int r = 0; r < span; ++r)
          ASSERT_EQ(static_cast<int>(real + r), start + r)
              << "side " << size << ", cell " << i << " of " << cells << ", offset " << r;
      }
    }
  }
}

// Over many seeds and odd sizes: every level samples each cell inside its
// area, the appear ends with the picture drawn unscaled on its rectangle and
// the vanish with an empty, unstretched stage.
TEST(Mosaic, EveryLevelSamplesItsCellsAndBothEndsAreClean) {
  for (const SweepSize& size : kSweepSizes) {
    const TBitmap picture = Gradient(size.w, size.h);
    for (std::uint32_t seed = 1; seed <= kSweepSeeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " seed " << seed);
      Show s = SweepShow(kMosaic, picture, seed);
      const int L = s.Total;
      for (int level = 1; level <= L; ++level) {
        StepTo(s, 100 * level);
        ASSERT_TRUE(ShowsLevel(s, 1 << level)) << "appear level " << level;
      }
      RunThroughEnd(s, 100 * L + 100);
      EXPECT_EQ(s.Phase, kHoldPhase);
      EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
      EXPECT_FALSE(s.Image.Stretch());
      EXPECT_EQ(Bounds(s.Image), (std::array<int, 4>{s.PicLeft(), s.PicTop(), size.w, size.h}));

      SetUpVanish(s, kMosaic);
      for (int level = 1; level <= L; ++level) {
        StepTo(s, 100 * level);
        ASSERT_TRUE(ShowsLevel(s, 1 << (L + 1 - level))) << "vanish level " << level;
      }
      const Ending e = RunThroughEnd(s, 100 * L + 100);
      EXPECT_EQ(e.stageAtNext.Width() + e.stageAtNext.Height(), 0);
      EXPECT_FALSE(e.stretchAtNext);
      EXPECT_EQ(s.Tick, -1);
    }
  }
}

}  // namespace
}  // namespace tolva::test
