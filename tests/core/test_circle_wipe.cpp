// Circle wipe (kind 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kind_run.h"
#include "show/kind.h"
#include "transitions/centre.h"

namespace tolva::test {
namespace {

// The stage as letters: 'x' where it shows the picture's pixel, '.' where it
// is black, '?' anywhere else.
std::vector<std::string> Mask(const TBitmap& stage, const TBitmap& picture) {
  std::vector<std::string> rows;
  for (int y = 0; y < stage.Height(); ++y) {
    std::string row;
    for (int x = 0; x < stage.Width(); ++x) {
      const TColor c = stage.Pixels(x, y);
      row += c == clBlack ? '.' : c == picture.Pixels(x, y) ? 'x' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// The centre comes from the generator, x before y.
Show CircleAppear(const TBitmap& picture, int X, int Y) {
  Show s = MakeShowState(1000, 1000, picture);
  s.Rng.Script({static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y)});
  SetUpAppear(s, kCircleWipe, picture);
  return s;
}

TEST(CircleWipe, TotalIsHalfTheDistanceToTheFarthestCornerPlusThree) {
  struct Case {
    int w, h, X, Y, total;
  };
  const Case cases[] = {
      {20, 10, 5, 5, 10},   // sqrt(15^2 + 5^2) = 15.8
      {1, 1, 0, 0, 3},      // sqrt(2)
      {20, 10, 0, 0, 14},   // a corner: sqrt(500) = 22.4, the longest
      {20, 10, 19, 9, 13},  // sqrt(19^2 + 9^2) = 21.02
      {7, 24, 0, 0, 15},    // exactly 25
  };
  for (const Case& c : cases) {
    Show s = CircleAppear(Gradient(c.w, c.h), c.X, c.Y);
    EXPECT_EQ(CentreX(s), c.X) << c.w << "x" << c.h;
    EXPECT_EQ(CentreY(s), c.Y) << c.w << "x" << c.h;
    EXPECT_EQ(s.Total, c.total) << c.w << "x" << c.h << " at " << c.X << "," << c.Y;
    // The vanish draws its own centre and computes the length from it.
    s.Rng.Script({static_cast<std::uint32_t>(c.X), static_cast<std::uint32_t>(c.Y)});
    SetUpVanish(s, kCircleWipe);
    EXPECT_EQ(s.Total, c.total) << c.w << "x" << c.h << " vanish";
  }
}

TEST(CircleWipe, FirstTickCopiesTheBlockAroundTheCentre) {
  const TBitmap picture = Gradient(5, 4);
  struct Case {
    int X, Y;
    std::vector<std::string> mask;
  };
  const Case cases[] = {
      {2, 1, {".xxx.", ".xxx.", ".xxx.", "....."}},
      {0, 0, {"xx...", "xx...", ".....", "....."}},  // clipped at the corner
      {4, 3, {".....", ".....", "...xx", "...xx"}},
  };
  for (const Case& c : cases) {
    Show s = CircleAppear(picture, c.X, c.Y);
    s.AppearStep();
    EXPECT_EQ(Mask(s.Image.Bitmap(), picture), c.mask) << c.X << "," << c.Y;
  }
}

// One ring alone: radius 4 about the middle of the picture. The appear's ring
// lies inside the radius, the vanish's outside it.
TEST(CircleWipe, RingOfRadiusFourInEachForm) {
  const TBitmap appearPicture = Gradient(9, 9);
  Show a = CircleAppear(appearPicture, 4, 4);
  a.Tick = 1;
  a.AppearStep();  // tick 2: radius 4
  EXPECT_EQ(Mask(a.Image.Bitmap(), appearPicture), (std::vector<std::string>{
                                                       ".........",
                                                       "..xxxxx..",
                                                       ".xxxxxxx.",
                                                       ".xxxxxxx.",
                                                       ".xxx.xxx.",
                                                       ".xxxxxxx.",
                                                       ".xxxxxxx.",
                                                       "..xxxxx..",
                                                       ".........",
                                                   }));

  const TBitmap vanishPicture = Gradient(11, 11);
  Show v = CircleAppear(vanishPicture, 0, 0);
  v.Rng.Script({5, 5});
  SetUpVanish(v, kCircleWipe);
  v.Tick = v.Total - 3;
  v.VanishStep();  // radius 2 x (Total - Tick) = 4
  EXPECT_EQ(Mask(v.Image.Bitmap(), vanishPicture), (std::vector<std::string>{
                                                       "xxx.....xxx",
                                                       "xx.......xx",
                                                       "x.........x",
                                                       "...xxxxx...",
                                                       "...xxxxx...",
                                                       "...xxxxx...",
                                                       "...xxxxx...",
                                                       "...xxxxx...",
                                                       "x.........x",
                                                       "xx.......xx",
                                                       "xxx.....xxx",
                                                   }));
}

// Each ring, drawn alone on a black stage (appear) or on the whole picture
// (vanish), takes exactly the pixels its four groups name: (X +- i,
// Y +- (n + dir d)) and (X +- (n + dir d), Y +- i) for i below the radius R,
// n the largest with i^2 + n^2 < R^2 and d = 0, 1, 2 (dir -1 appearing, 1
// vanishing), those inside the picture. Centres at the corners, an edge and
// inside; every radius the transition draws.
TEST(CircleWipe, EveryRingIsExactlyThePixelsItsFourGroupsName) {
  struct Case {
    int w, h, X, Y;
  };
  const Case cases[] = {{9, 7, 4, 3},    {40, 30, 0, 0},  {40, 30, 39, 29},
                        {40, 30, 0, 15}, {31, 45, 20, 7}, {1, 12, 0, 5}};
  for (const Case& c : cases) {
    const TBitmap picture = Gradient(c.w, c.h);
    for (const bool appear : {true, false}) {
      Show s = CircleAppear(picture, c.X, c.Y);
      if (!appear) {
        s.Rng.Script({static_cast<std::uint32_t>(c.X), static_cast<std::uint32_t>(c.Y)});
        SetUpVanish(s, kCircleWipe);
      }
      for (int tick = 1; tick <= s.Total; ++tick) {
        const int R = appear ? 2 * tick : 2 * (s.Total - tick);
        std::vector<std::string> want(static_cast<std::size_t>(c.h),
                                      std::string(static_cast<std::size_t>(c.w), appear ? '.' : 'x'));
        const auto mark = [&](int x, int y) {
          if (x >= 0 && x < c.w && y >= 0 && y < c.h)
            want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = appear ? 'x' : '.';
        };
        const int dir = appear ? -1 : 1;
        for (int i = 0, n = R; i < R; ++i) {
          while (i * i + n * n >= R * R) --n;
          for (int d = 0; d < 3; ++d)
            for (const int sx : {1, -1})
              for (const int sy : {1, -1}) {
                mark(c.X + sx * i, c.Y + sy * (n + dir * d));
                mark(c.X + sx * (n + dir * d), c.Y + sy * i);
              }
        }
        TBitmap& stage = s.Image.Bitmap();
        stage.Assign(picture);
        if (appear) stage.FillRect(stage.ClipRect());
        s.Tick = tick - 1;
        if (appear) s.AppearStep();
        else s.VanishStep();
        ASSERT_EQ(Mask(stage, picture), want) << c.w << "x" << c.h << " at " << c.X << "," << c.Y
                                              << " radius " << R << (appear ? " appearing" : " vanishing");
      }
    }
  }
}

TEST(CircleWipe, OnePixelPictureCopiesOnTickOneAndEndsOnTickFour) {
  const TBitmap picture = Gradient(1, 1);
  Show s = CircleAppear(picture, 0, 0);
  ASSERT_EQ(s.Total, 3);
  s.AppearStep();
  EXPECT_TRUE(SamePixelsAs(s.Image.Bitmap(), picture));
  s.AppearStep();
  s.AppearStep();
  EXPECT_EQ(s.Phase, kAppearPhase);
  s.Rng.Script({0});  // the vanish set up next is the line wipe
  s.AppearStep();
  EXPECT_EQ(s.Phase, kHoldPhase);

  SetUpVanish(s, kCircleWipe);
  const Ending e = RunThroughEnd(s, 4);
  EXPECT_TRUE(SamePixelsAs(e.before, picture));  // the centre is never blackened
  EXPECT_EQ(s.Phase, kPausePhase);
  EXPECT_EQ(s.Tick, 0);
}

// Over many seeds and odd sizes: the appear leaves the whole picture, the
// vanish blackens everything but the centre and the four pixels diagonally
// two away from it, and each ends on tick Total + 1.
TEST(CircleWipe, EveryAppearShowsThePictureAndEveryVanishBlackensAllButFivePixels) {
  for (const SweepSize& size : kSweepSizes) {
    const TBitmap picture = Gradient(size.w, size.h);
    for (std::uint32_t seed = 1; seed <= kSweepSeeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " seed " << seed);
      Show s = SweepShow(kCircleWipe, picture, seed);
      Ending e = RunThroughEnd(s, s.Total + 1);
      EXPECT_TRUE(SamePixelsAs(e.before, picture));
      EXPECT_EQ(s.Phase, kHoldPhase);

      SetUpVanish(s, kCircleWipe);
      const int X = CentreX(s), Y = CentreY(s);
      e = RunThroughEnd(s, s.Total + 1);
      EXPECT_EQ(s.Phase, kPausePhase);
      EXPECT_EQ(s.Tick, 0);
      for (int y = 0; y < size.h; ++y)
        for (int x = 0; x < size.w; ++x) {
          const bool diagonal = (x == X - 2 || x == X + 2) && (y == Y - 2 || y == Y + 2);
          const bool kept = (x == X && y == Y) || diagonal;
          ASSERT_EQ(e.before.Pixels(x, y), kept ? picture.Pixels(x, y) : clBlack)
              << "pixel " << x << "," << y << " centre " << X << "," << Y;
        }
    }
  }
}

}  // namespace
}  // namespace tolva::test
