// The blurred fill (fill=1): which pictures get one, the photo whole and
// exact in the middle, the border dimmed, smooth and made of the photo's own
// colours, and the show getting screen-sized pictures (the built-in one
// too) while a list without the option stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "picture/picture.h"
#include "raster/fill.h"
#include "show/show.h"

namespace tolva {
namespace {

const std::string kData = TOLVA_TESTDATA;

int Channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// A picture with hard edges everywhere: blocks of strong colours.
TBitmap Blocks(int w, int h, int block) {
  TBitmap b(w, h);
  static constexpr std::uint32_t kColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu,
                                               0xFF000000u};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.Row(y)[x] = kColours[(x / block * 3 + y / block * 7) % 5];
  }
  return b;
}

TEST(Fill, OnlyPicturesSmallerThanTheScreenThatFitIt) {
  const struct {
    int w, h, W, H;
    bool fill;
  } cases[] = {
      {300, 400, 640, 360, false},  // taller than the screen (not fitted): shown as it is
      {300, 360, 640, 360, true},   // portrait, fitted
      {640, 200, 640, 360, true},   // landscape, fitted
      {640, 360, 640, 360, false},  // as large as the screen
      {100, 80, 640, 360, true},    // small
      {700, 100, 640, 360, false},  // wider than the screen
      {0, 0, 640, 360, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsFill(c.w, c.h, c.W, c.H), c.fill) << c.w << "x" << c.h << " on " << c.W << "x" << c.H;
  }
}

// Portrait and landscape photos, odd sizes and odd margins: the result is
// the screen, the photo's pixels sit unchanged in the middle, and every
// pixel around it is dimmed and changes little from its neighbour, though
// the photo itself is all hard edges.
TEST(Fill, PhotoWholeInTheMiddleOnADimmedSmoothBorder) {
  const struct {
    int w, h, W, H;
  } cases[] = {
      {270, 360, 640, 360},      // portrait on landscape
      {640, 213, 640, 360},      // landscape, bars above and below
      {361, 480, 800, 480},      // odd margin
      {99, 77, 333, 201},        // small, odd everything
      {1080, 1439, 1080, 1920},  // a phone screen, one pixel short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    const TBitmap photo = Blocks(c.w, c.h, std::max(4, c.w / 6));
    const TBitmap filled = FillAround(photo, c.W, c.H);
    ASSERT_EQ(filled.Width(), c.W);
    ASSERT_EQ(filled.Height(), c.H);
    const TPoint at = FillOrigin(c.w, c.h, c.W, c.H);
    EXPECT_EQ(at.X, (c.W - c.w) / 2);
    EXPECT_EQ(at.Y, (c.H - c.h) / 2);
    int wrong = 0, bright = 0, steep = 0, notOpaque = 0;
    for (int y = 0; y < c.H; ++y) {
      for (int x = 0; x < c.W; ++x) {
        const std::uint32_t p = filled.Row(y)[x];
        notOpaque += (p >> 24) != 0xFF;
        const bool inPhoto = x >= at.X && x < at.X + c.w && y >= at.Y && y < at.Y + c.h;
        if (inPhoto) {
          wrong += p != photo.Row(y - at.Y)[x - at.X];
          continue;
        }
        for (int shift = 0; shift < 24; shift += 8) {
          // At most kFillDim of full brightness.
          bright += Channel(p, shift) > (255 * kFillDim + 255) / 256;
          // The next pixel right and down, where it is border too.
          if (x + 1 < c.W && !(x + 1 == at.X && y >= at.Y && y < at.Y + c.h))
            steep += std::abs(Channel(p, shift) - Channel(filled.Row(y)[x + 1], shift)) > 3;
          if (y + 1 < c.H && !(y + 1 == at.Y && x >= at.X && x < at.X + c.w))
            steep += std::abs(Channel(p, shift) - Channel(filled.Row(y + 1)[x], shift)) > 3;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "photo pixels changed";
    EXPECT_EQ(notOpaque, 0);
    EXPECT_EQ(bright, 0) << "border channels above the dimmed brightness";
    EXPECT_EQ(steep, 0) << "border steps of more than 3 between neighbours";
  }
}

// The border is the photo's own picture, enlarged to cover the screen: a
// plain photo gives a plain border at the dimmed brightness; a photo red
// above and blue below gives red above and blue below, also where it is
// enlarged past the photo's own height; left and right likewise.
TEST(Fill, TheBorderShowsThePhotoEnlargedAndDimmed) {
  TBitmap plain(90, 160);
  for (int y = 0; y < 160; ++y) std::fill_n(plain.Row(y), 90, 0xFFC86432u);
  const TBitmap filled = FillAround(plain, 320, 180);
  const auto dim = [](int v) { return (v * kFillDim + 128) / 256; };
  for (const TPoint p : {TPoint{0, 0}, TPoint{319, 179}, TPoint{60, 90}, TPoint{300, 5}}) {
    const std::uint32_t got = filled.Row(p.Y)[p.X];
    EXPECT_NEAR(Channel(got, 16), dim(0xC8), 1);
    EXPECT_NEAR(Channel(got, 8), dim(0x64), 1);
    EXPECT_NEAR(Channel(got, 0), dim(0x32), 1);
  }

  TBitmap halves(120, 160);  // portrait: covers a wide screen by its width
  for (int y = 0; y < 160; ++y) std::fill_n(halves.Row(y), 120, y < 80 ? 0xFFFF0000u : 0xFF0000FFu);
  const TBitmap tall = FillAround(halves, 640, 180);
  EXPECT_GT(Channel(tall.Row(0)[0], 16), 3 * Channel(tall.Row(0)[0], 0));
  EXPECT_GT(Channel(tall.Row(179)[639], 0), 3 * Channel(tall.Row(179)[639], 16));

  TBitmap sides(160, 60);  // landscape on a tall screen: covered by its height
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 160; ++x) sides.Row(y)[x] = x < 80 ? 0xFF00FF00u : 0xFFFFFFFFu;
  }
  const TBitmap wide = FillAround(sides, 160, 300);
  EXPECT_LT(Channel(wide.Row(0)[2], 16), Channel(wide.Row(0)[2], 8) / 3);        // green at the left
  EXPECT_GT(Channel(wide.Row(299)[157], 16), Channel(wide.Row(0)[2], 16) + 30);  // white at the right
}

// The show with fill=1 gets every picture smaller than its screen as the
// screen, placed at its corner; the built-in picture standing in for a
// missing file comes filled too. A picture as large as the screen needs no
// fill and runs as without the option, line for line, and so does every
// list without the option's line.
TEST(FillShow, PicturesComeScreenSizedAndTheRestAsBefore) {
  test::ScratchDir s;
  const std::string small = kData + "/jpeg/good/pillow/hopper.jpg";  // 128 x 128
  const std::string missing = s.Path("missing.jpg");
  const TBitmap hopper = LoadPicture(small);
  const TBitmap builtin = BuiltinPicture();
  const auto start = [&](const std::string& list, int W, int H) {
    Show show(W, H, list);
    show.Rng.Seed(7);
    show.Start();
    return show;
  };
  {
    const std::string list = s.Path("fill.ints");
    std::ofstream(list, std::ios::binary) << "2\n16\n10\n" << small << '\n' << missing << "\nfill=1";
    Show show = start(list, 640, 480);
    EXPECT_TRUE(show.FillPictures());
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(show.Source.Width(), 640);
      ASSERT_EQ(show.Source.Height(), 480);
      EXPECT_EQ(show.PicLeft(), 0);
      EXPECT_EQ(show.PicTop(), 0);
      const TBitmap& inner = show.PictureIndex == 0 ? hopper : builtin;
      const TPoint at = FillOrigin(inner.Width(), inner.Height(), 640, 480);
      const TBitmap& shown = show.Source;
      bool same = true;
      for (int y = 0; y < inner.Height(); ++y)
        same = same && std::equal(inner.Row(y), inner.Row(y) + inner.Width(), shown.Row(at.Y + y) + at.X);
      EXPECT_TRUE(same) << "picture " << show.PictureIndex << " not whole in the middle";
      show.NextPicture();
    }
  }
  // hopper on a 128 x 128 screen: nothing to fill, the same show.
  for (const char* options : {"", "\nfill=0", "\nfit=1"}) {
    SCOPED_TRACE(options);
    const std::string with = s.Path("with.ints"), without = s.Path("without.ints");
    std::ofstream(with, std::ios::binary) << "1\n16\n10\n" << small << options << "\nfill=1";
    std::ofstream(without, std::ios::binary) << "1\n16\n10\n" << small << options;
    Show a = start(with, 128, 128), b = start(without, 128, 128);
    for (int ev = 0; ev < 400; ++ev) {
      a.Timer1Timer();
      b.Timer1Timer();
    }
    EXPECT_EQ(a.Phase, b.Phase);
    EXPECT_EQ(a.Tick, b.Tick);
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_TRUE(test::SamePixelsAs(a.Image.Bitmap(), b.Image.Bitmap()));
  }
}

}  // namespace
}  // namespace tolva
