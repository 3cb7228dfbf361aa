#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "stage/raster.h"

using namespace tolva;
using tolva::test::BitmapFrom;
using tolva::test::ColorOf;
using tolva::test::Gradient;

namespace {

// The bitmap as rows of characters: '.' for black, '#' for anything else.
std::vector<std::string> Ascii(const TBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x) r += b.Pixels(x, y) == clBlack ? '.' : '#';
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(Raster, ColoursSurviveTheStorageRoundTrip) {
  TBitmap b(1, 1);
  for (TColor c : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x123456u, 0xFFFFFFu}) {
    b.SetPixels(0, 0, c);
    EXPECT_EQ(b.Pixels(0, 0), c);
    EXPECT_EQ(ColorToRGB(c), c);
  }
  // Stored as the screen paints it: 0xFFRRGGBB.
  b.SetPixels(0, 0, 0x0000FFu);  // red
  EXPECT_EQ(b.Row(0)[0], 0xFFFF0000u);
}

TEST(Raster, PixelsOutsideReadBlackAndWriteNothing) {
  TBitmap b = BitmapFrom({"ab", "cd"});
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {-2147483647 - 1, 0}}) {
    EXPECT_EQ(b.Pixels(x, y), clBlack);
    b.SetPixels(x, y, 0xFFFFFF);
  }
  EXPECT_EQ(b.Pixels(0, 0), ColorOf('a'));
  EXPECT_EQ(b.Pixels(1, 1), ColorOf('d'));
  EXPECT_TRUE(b.TakeDirty().Empty());
}

TEST(Raster, DrawClipsOnEverySide) {
  const TBitmap g = BitmapFrom({"xxx", "xxx", "xxx"});
  const struct {
    int x, y;
    std::vector<std::string> want;
  } cases[] = {
      {-2, -2, {"#...", "....", "...."}},
      {2, 2, {"....", "....", "..##"}},
      {-1, 1, {"....", "##..", "##.."}},
      {-3, 0, {"....", "....", "...."}},
      {4, 0, {"....", "....", "...."}},
      {0, 0, {"###.", "###.", "###."}},
      {1, -1, {".###", ".###", "...."}},
  };
  for (const auto& c : cases) {
    TBitmap b(4, 3);
    b.Draw(c.x, c.y, g);
    EXPECT_EQ(Ascii(b), c.want) << c.x << "," << c.y;
  }
  // The source's pixels land where they belong.
  TBitmap b(2, 2);
  b.Draw(-1, -1, BitmapFrom({"abc", "def", "ghi"}));
  EXPECT_EQ(b.Pixels(0, 0), ColorOf('e'));
  EXPECT_EQ(b.Pixels(1, 1), ColorOf('i'));
}

TEST(Raster, DrawOntoItselfMatchesDrawingACopyForEveryShift) {
  // Every shift by up to two pixels, overlapping rows up and down included:
  // the result must be what drawing an untouched copy gives.
  const TBitmap picture = BitmapFrom({"abcde", "fghij", "klmno", "pqrst"});
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      TBitmap self = picture, copy = picture;
      self.Draw(dx, dy, self);
      copy.Draw(dx, dy, picture);
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
          ASSERT_EQ(self.Pixels(x, y), copy.Pixels(x, y)) << dx << "," << dy << " at " << x << "," << y;
    }
  }
}

TEST(Raster, FillRectExcludesRightAndBottomAndClips) {
  TBitmap b(4, 3);
  b.Brush.Color = 0x00FF00;
  b.FillRect(TRect{1, 1, 3, 2});
  EXPECT_EQ(Ascii(b), (std::vector<std::string>{"....", ".##.", "...."}));
  b.FillRect(TRect{-5, -5, 1, 100});
  EXPECT_EQ(Ascii(b), (std::vector<std::string>{"#...", "###.", "#..."}));
  b.Brush.Color = clBlack;
  b.FillRect(b.ClipRect());
  EXPECT_EQ(Ascii(b), (std::vector<std::string>{"....", "....", "...."}));
  b.FillRect(TRect{3, 3, 1, 1});  // inverted: nothing
}

TEST(Raster, LineToExcludesTheEndPointClipsAndMovesThePen) {
  TBitmap b(5, 3);
  b.Pen.Color = 0xFFFFFF;
  b.MoveTo(0, 1);
  b.LineTo(4, 1);
  EXPECT_EQ(Ascii(b), (std::vector<std::string>{".....", "####.", "....."}));
  EXPECT_EQ(b.PenPos().X, 4);
  // A line that starts outside draws only its part inside.
  TBitmap c(3, 3);
  c.Pen.Color = 0xFFFFFF;
  c.MoveTo(-2, -2);
  c.LineTo(3, 3);
  EXPECT_EQ(Ascii(c), (std::vector<std::string>{"#..", ".#.", "..#"}));
  // A line wholly outside changes nothing but the pen.
  c.MoveTo(-5, 10);
  c.LineTo(10, 10);
  EXPECT_EQ(c.PenPos().X, 10);
  EXPECT_EQ(Ascii(c), (std::vector<std::string>{"#..", ".#.", "..#"}));
}

TEST(Raster, ResizingLeavesABlackBitmapAndZeroShowsNothing) {
  TBitmap b = BitmapFrom({"ab"});
  b.SetHeight(3);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(Ascii(b), (std::vector<std::string>{"..", "..", ".."}));
  b.SetWidth(-4);
  EXPECT_EQ(b.Width(), 0);
  TImage img;
  img.Bitmap().SetSize(0, 0);
  img.SetBounds(0, 0, 10, 10);
  EXPECT_TRUE(img.PaintedRect().Empty());
}

namespace {

// A W x H frame composed from the layers.
std::vector<std::uint32_t> Compose(int W, int H, std::vector<const TImage*> layers) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(W * H), 0xDEADBEEF);
  ComposeLayers(frame.data(), W, H, static_cast<std::size_t>(W), TRect{0, 0, W, H}, layers.data(),
                static_cast<int>(layers.size()));
  return frame;
}

std::vector<std::string> Letters(const std::vector<std::uint32_t>& frame, int W,
                                 const std::string& alphabet) {
  std::vector<std::string> rows;
  for (std::size_t y = 0; y < frame.size() / static_cast<std::size_t>(W); ++y) {
    std::string r;
    for (int x = 0; x < W; ++x) {
      const TColor c = FromStored(frame[y * static_cast<std::size_t>(W) + x]);
      char ch = '?';
      if (c == clBlack) ch = '.';
      for (char a : alphabet)
        if (ColorOf(a) == c) ch = a;
      r += ch;
    }
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(Compose, UnscaledLayerIsClippedToItsBoundsAndTheWindow) {
  TImage img;
  img.Bitmap() = BitmapFrom({"abc", "def"});
  img.SetBounds(-1, 1, 2, 5);  // shows 2 columns of 3, both rows
  const auto frame = Compose(3, 3, {&img});
  EXPECT_EQ(Letters(frame, 3, "abcdef"), (std::vector<std::string>{"...", "b..", "e.."}));
  img.SetVisible(false);
  EXPECT_EQ(Letters(Compose(3, 3, {&img}), 3, "abcdef"),
            (std::vector<std::string>{"...", "...", "..."}));
}

TEST(Compose, StretchReplicatesPixelsAndMirrorsNegativeExtents) {
  TImage img;
  img.Bitmap() = BitmapFrom({"ab", "cd"});
  img.SetStretch(true);
  img.SetBounds(0, 0, 4, 2);
  EXPECT_EQ(Letters(Compose(4, 2, {&img}), 4, "abcd"), (std::vector<std::string>{"aabb", "ccdd"}));
  // Crossed edges: the picture shows mirrored between them.
  img.SetBounds(4, 2, -4, -2);
  EXPECT_EQ(Letters(Compose(4, 2, {&img}), 4, "abcd"), (std::vector<std::string>{"ddcc", "bbaa"}));
  // A zero extent shows nothing.
  img.SetBounds(0, 0, 0, 2);
  EXPECT_EQ(Letters(Compose(4, 2, {&img}), 4, "abcd"), (std::vector<std::string>{"....", "...."}));
  // One pixel stretched over more than the window.
  img.Bitmap() = BitmapFrom({"a"});
  img.SetBounds(-100, -100, 1000, 1000);
  EXPECT_EQ(Letters(Compose(2, 1, {&img}), 2, "a"), (std::vector<std::string>{"aa"}));
}

TEST(Compose, LaterLayersPaintOverEarlierOnes) {
  TImage stage, overlay;
  stage.Bitmap() = BitmapFrom({"aaa"});
  stage.SetBounds(0, 0, 3, 1);
  overlay.Bitmap() = BitmapFrom({"b"});
  overlay.SetStretch(true);
  overlay.SetBounds(1, 0, 1, 1);
  EXPECT_EQ(Letters(Compose(3, 1, {&stage, &overlay}), 3, "ab"), (std::vector<std::string>{"aba"}));
}

TEST(Compose, ManyLayersMatchPaintingEachInTurn) {
  // Random stacks of up to three layers (unscaled, stretched, mirrored,
  // hidden, overlapping, partly outside), composed at once and within a
  // random clip, against painting the layers one by one, each over the
  // last where it shows, on a frame that starts black.
  std::mt19937 rng(5);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int W = 23, H = 17;
  for (int round = 0; round < 400; ++round) {
    std::vector<TImage> images(static_cast<std::size_t>(pick(1, 3)));
    std::vector<const TImage*> stack;
    for (TImage& img : images) {
      img.Bitmap() = Gradient(pick(1, 12), pick(1, 12));
      img.SetStretch(pick(0, 1) == 1);
      img.SetVisible(pick(0, 5) > 0);
      img.SetBounds(pick(-8, W), pick(-8, H), pick(-14, 30), pick(-14, 30));
      stack.push_back(&img);
    }
    const TRect clip{pick(-3, W), pick(-3, H), pick(0, W + 3), pick(0, H + 3)};
    std::vector<std::uint32_t> got(static_cast<std::size_t>(W * H), 0xDEADBEEF);
    ComposeLayers(got.data(), W, H, W, clip, stack.data(), static_cast<int>(stack.size()));

    std::vector<std::uint32_t> want(static_cast<std::size_t>(W * H), 0xDEADBEEF);
    const TRect inside = Intersect(clip, TRect{0, 0, W, H});
    for (int y = inside.Top; y < inside.Bottom; ++y)
      for (int x = inside.Left; x < inside.Right; ++x) want[static_cast<std::size_t>(y * W + x)] = ToStored(clBlack);
    for (const TImage* img : stack) {
      const std::vector<std::uint32_t> alone = Compose(W, H, {img});
      const TRect shown = Intersect(img->PaintedRect(), inside);
      for (int y = shown.Top; y < shown.Bottom; ++y)
        for (int x = shown.Left; x < shown.Right; ++x)
          want[static_cast<std::size_t>(y * W + x)] = alone[static_cast<std::size_t>(y * W + x)];
    }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(Compose, DirtyRectanglesCoverWhatChangedOnly) {
  TImage img;
  img.Bitmap().SetSize(10, 10);
  img.SetBounds(100, 50, 10, 10);
  img.TakeDirty();
  EXPECT_TRUE(img.TakeDirty().Empty());  // nothing changed
  img.Canvas().SetPixels(3, 4, 0xFFFFFF);
  EXPECT_EQ(img.TakeDirty(), (TRect{103, 54, 104, 55}));
  // A move repaints where it was and where it is.
  img.SetLeft(120);
  EXPECT_EQ(img.TakeDirty(), (TRect{100, 50, 130, 60}));
  img.SetVisible(false);
  EXPECT_EQ(img.TakeDirty(), (TRect{120, 50, 130, 60}));
  // A change while hidden repaints nothing.
  img.Canvas().SetPixels(0, 0, 0xFFFFFF);
  EXPECT_TRUE(img.TakeDirty().Empty());
}
