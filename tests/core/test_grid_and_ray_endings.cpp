// How the kinds of the block grid (block fade, tile flip) and of the border
// rays (radial sweep, random rays) end, over many seeds and odd picture
// sizes: what the stage holds after the last drawing tick, the tick that ends
// each transition, and the arrays released by it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "grid_ray_helpers.h"
#include "show/kind.h"
#include "transitions/centre.h"

namespace tolva::test {
namespace {

struct Size {
  int w, h;
};
// Single pixels and lines, the smallest grid, sides just under and at a
// multiple of 50, sides whose last block edge needs care, and a picture
// larger than the 64 x 48 screen.
constexpr Size kSizes[] = {{1, 1},   {1, 9},    {9, 1},   {2, 2},   {3, 2},
                           {99, 37}, {100, 51}, {504, 3}, {3, 928}, {130, 70}};
constexpr std::uint32_t kSeeds[] = {1, 2, 3, 4, 5, 6};

std::string Name(int kind, Size z, std::uint32_t seed, bool appear) {
  return "kind " + std::to_string(kind) + " " + std::to_string(z.w) + "x" + std::to_string(z.h) + " seed " +
         std::to_string(seed) + (appear ? " appear" : " vanish");
}

// Runs the appear (or, after it, the vanish) of `kind` up to its last drawing
// tick and returns the stage then; checks the ending tick that follows.
TBitmap LastDrawn(int kind, const TBitmap& picture, std::uint32_t seed, bool appear) {
  Show s = MakeShowState(64, 48, picture, seed);
  SetUpAppear(s, kind, picture);
  if (!appear) SetUpVanish(s, kind);
  const std::string name = Name(kind, Size{picture.Width(), picture.Height()}, seed, appear);
  // Random rays' vanish draws one ray fewer than there are border points.
  const int last = (kind == kRandomRays && !appear) ? s.Total - 1 : s.Total;
  StepTo(s, last);
  EXPECT_EQ(s.Phase, appear ? kAppearPhase : kVanishPhase) << name;
  TBitmap stage = s.Image.Bitmap();
  NextKindIsLineWipe(s);
  StepOnce(s);
  EXPECT_EQ(s.Phase, appear ? kHoldPhase : kPausePhase) << name;
  EXPECT_EQ(s.Tick, appear || kind == kBlockFade ? 0 : -1) << name;
  EXPECT_TRUE(s.Order.empty()) << name;
  EXPECT_TRUE(s.Marks.empty()) << name;
  return stage;
}

// Block fade and tile flip: the picture exactly after the appear, black after
// the vanish.
TEST(GridAndRayEndings, BlockGridKindsCoverEveryPixel) {
  for (const int kind : {kBlockFade, kTileFlip})
    for (const Size z : kSizes) {
      const TBitmap picture = Gradient(z.w, z.h);
      for (const std::uint32_t seed : kSeeds) {
        EXPECT_TRUE(SamePixelsAs(LastDrawn(kind, picture, seed, true), picture)) << Name(kind, z, seed, true);
        EXPECT_EQ(CountNonBlack(LastDrawn(kind, picture, seed, false)), 0) << Name(kind, z, seed, false);
      }
    }
}

// Radial sweep and random rays, appear: the same rays about the same centre
// (the set-ups draw it alike), so the same pixels come in whatever the order;
// the rest stays black, and those are pixels no segment reaches: never a
// border pixel or the centre.
TEST(GridAndRayEndings, RayKindsAppearAlike) {
  for (const Size z : kSizes) {
    const TBitmap picture = Gradient(z.w, z.h);
    for (const std::uint32_t seed : kSeeds) {
      const TBitmap sweep = LastDrawn(kRadialSweep, picture, seed, true);
      const TBitmap rays = LastDrawn(kRandomRays, picture, seed, true);
      const std::string name = Name(kRadialSweep, z, seed, true);
      EXPECT_TRUE(SamePixelsAs(sweep, rays)) << name;
      for (int y = 0; y < z.h; ++y)
        for (int x = 0; x < z.w; ++x) {
          const TColor c = sweep.Pixels(x, y);
          if (c == picture.Pixels(x, y)) continue;
          ASSERT_EQ(c, clBlack) << name << " at " << x << "," << y;
          ASSERT_FALSE(x == 0 || y == 0 || x == z.w - 1 || y == z.h - 1)
              << name << ": border pixel " << x << "," << y << " not reached";
        }
      // A picture narrower or lower than 3 pixels has its centre on an
      // edge's line on every appear: nothing may stay black there.
      if (z.w < 3 || z.h < 3) {
        EXPECT_TRUE(SamePixelsAs(sweep, picture)) << name;
      }
    }
  }
}

// Radial sweep, vanish: black. Random rays, vanish: black except along the
// ray to the top-left corner, which it never draws.
TEST(GridAndRayEndings, RayKindsVanish) {
  for (const Size z : kSizes) {
    const TBitmap picture = Gradient(z.w, z.h);
    for (const std::uint32_t seed : kSeeds) {
      EXPECT_EQ(CountNonBlack(LastDrawn(kRadialSweep, picture, seed, false)), 0)
          << Name(kRadialSweep, z, seed, false);

      const TBitmap rays = LastDrawn(kRandomRays, picture, seed, false);
      // The centre the vanish drew: the same seed's set-ups, replayed.
      Show s = MakeShowState(64, 48, picture, seed);
      SetUpAppear(s, kRandomRays, picture);
      SetUpVanish(s, kRandomRays);
      TBitmap corner = Plain(z.w, z.h, 0xFFFFFF);
      corner.Pen.Color = clBlack;
      corner.MoveTo(CentreX(s), CentreY(s));
      corner.LineTo(0, 0);
      corner.SetPixels(0, 0, clBlack);
      for (int y = 0; y < z.h; ++y)
        for (int x = 0; x < z.w; ++x)
          if (rays.Pixels(x, y) != clBlack) {
            ASSERT_EQ(corner.Pixels(x, y), clBlack)
                << Name(kRandomRays, z, seed, false) << " left " << x << "," << y;
          }
    }
  }
}

}  // namespace
}  // namespace tolva::test
