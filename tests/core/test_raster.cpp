#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "fixtures.h"
#include "raster/layer.h"
#include "raster/stretch.h"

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
      {-2, -2, {"#...", "....", "...."}}, {2, 2, {"....", "....", "..##"}}, {-1, 1, {"....", "##..", "##.."}},
      {-3, 0, {"....", "....", "...."}},  {4, 0, {"....", "....", "...."}}, {0, 0, {"###.", "###.", "###."}},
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

TEST(Raster, AssignTakesSizeAndPixelsAsResizeAndDrawDo) {
  const TBitmap from = BitmapFrom({"abc", "def"});
  struct Case {
    const char* what;
    int w, h;
  };
  const Case cases[] = {{"larger", 5, 4}, {"same size", 3, 2}, {"smaller", 1, 1}, {"empty", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap drawn(c.w, c.h), assigned(c.w, c.h);
    drawn.TakeDirty();
    drawn.TakeResized();
    assigned.TakeDirty();
    assigned.TakeResized();
    assigned.Brush.Color = drawn.Brush.Color = 0x123456;
    drawn.SetHeight(from.Height());
    drawn.SetWidth(from.Width());
    drawn.Draw(0, 0, from);
    assigned.Assign(from);
    EXPECT_EQ(Ascii(assigned), Ascii(drawn));
    EXPECT_TRUE(tolva::test::SamePixelsAs(assigned, from));
    EXPECT_EQ(assigned.TakeDirty(), drawn.TakeDirty());
    EXPECT_EQ(assigned.TakeResized(), drawn.TakeResized());
    EXPECT_EQ(assigned.Brush.Color, 0x123456u);
  }
  TBitmap empty(4, 4);
  empty.Assign(TBitmap());
  EXPECT_EQ(empty.Width() + empty.Height(), 0);
  EXPECT_TRUE(empty.TakeDirty().Empty());
}

TEST(Raster, ReservedRoomKeepsPixelsAndTakesLaterSizesWithoutMoving) {
  TBitmap b = BitmapFrom({"ab", "cd"});
  b.Reserve(100, 50);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_TRUE(tolva::test::SamePixelsAs(b, BitmapFrom({"ab", "cd"})));
  const std::uint32_t* bits = b.Bits();
  // Growing and shrinking within the room: the same buffer, black each time.
  for (const auto& [w, h] : {std::pair{1, 1}, {100, 50}, {50, 100}, {7, 3}, {0, 0}, {99, 50}}) {
    b.SetSize(w, h);
    if (w * h > 0) {
      EXPECT_EQ(b.Bits(), bits) << w << "x" << h;
    }
    EXPECT_EQ(tolva::test::CountNonBlack(b), 0);
  }
  b.Assign(tolva::test::Gradient(60, 80));
  EXPECT_EQ(b.Bits(), bits);
  EXPECT_TRUE(tolva::test::SamePixelsAs(b, tolva::test::Gradient(60, 80)));
  // Less than the room already held changes nothing.
  b.Reserve(10, 10);
  EXPECT_EQ(b.Bits(), bits);
}

TEST(Raster, RoomsWithinWhatIsKeptStayForTheNextPictures) {
  // Each way of letting pixels go, with the words a room may keep: a room
  // that large or smaller stays (the same size again takes no new block),
  // a larger one goes. 10 x 10 pixels in a room of 400 words.
  struct Case {
    const char* what;
    void (*let_go)(TBitmap&, std::size_t keep);
    std::size_t keep;
    bool kept;
  };
  const Case cases[] = {
      {"Free keeping the room", [](TBitmap& b, std::size_t k) { b.Free(k); }, 400, true},
      {"Free keeping more", [](TBitmap& b, std::size_t k) { b.Free(k); }, 1 << 20, true},
      {"Free keeping less", [](TBitmap& b, std::size_t k) { b.Free(k); }, 399, false},
      {"Free", [](TBitmap& b, std::size_t) { b.Free(); }, 0, false},
      {"Trim keeping the room", [](TBitmap& b, std::size_t k) { b.Trim(k); }, 400, true},
      {"Trim keeping less", [](TBitmap& b, std::size_t k) { b.Trim(k); }, 399, false},
      {"Trim while showing another's pixels",
       [](TBitmap& b, std::size_t k) {
         b.Share(Gradient(4, 4));
         b.Trim(k);
       },
       400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b = Gradient(10, 10);
    b.Reserve(20, 20);
    c.let_go(b, c.keep);
    const std::uint64_t blocks = PixelBlocksAllocated();
    b.SetSize(20, 20);
    EXPECT_EQ(PixelBlocksAllocated() == blocks, c.kept);
    EXPECT_EQ(tolva::test::CountNonBlack(b), 0);
  }
  // A room made elsewhere is taken by a bitmap with no pixels only; the
  // other keeps its pixels, and the room stays with the one that made it.
  TBitmap made;
  made.Reserve(20, 20, 1000);
  TBitmap empty, full = Gradient(3, 3);
  full.TakeRoom(std::move(made));
  EXPECT_TRUE(tolva::test::SamePixelsAs(full, Gradient(3, 3)));
  empty.TakeRoom(std::move(made));
  EXPECT_EQ(empty.Width() + empty.Height(), 0);
  const std::uint64_t blocks = PixelBlocksAllocated();
  empty.SetSize(25, 40);
  EXPECT_EQ(PixelBlocksAllocated(), blocks);
  EXPECT_EQ(tolva::test::CountNonBlack(empty), 0);
}

// Whether freed large blocks are kept: not under AddressSanitizer, which
// sees every block come from operator new.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKept = false;
#elif defined(__has_feature)
constexpr bool kKept = !__has_feature(address_sanitizer);
#else
constexpr bool kKept = true;
#endif

// Large blocks of pixel memory given back are kept for the next ones of the
// same size. Whatever the order of the asks and the frees, the blocks in use
// never share memory (each keeps what was written into it), and a block of
// the size last freed is that block again; where blocks are not kept
// (kKept), only the first holds.
TEST(PixelMemory, BlocksGivenBackComeBackForTheSameSizeAndNeverTwice) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Step {
    int slot;         // which block
    std::size_t mib;  // its size when asked for; 0 to free it
    bool same;        // asked for in the size just freed: the same memory
  };
  const Step steps[] = {
      {0, 27, false}, {1, 25, false}, {2, 33, false},  // a load and its fill
      {0, 0, false},  {3, 27, true},                   // the next load's decode
      {1, 0, false},  {4, 25, true},  {2, 0, false},  {5, 33, true},
      {3, 0, false},  {4, 0, false},  {0, 9, false},  // another size: all kept go
      {1, 27, false}, {0, 0, false},  {2, 9, true},   {5, 0, false},
      {3, 33, true},  {6, 5, false},  {7, 5, false},  // two asks for the same size
  };
  struct Live {
    std::uint32_t* at = nullptr;
    std::size_t words = 0;
  } live[8];
  void* freed = nullptr;
  std::size_t freed_mib = 0;
  // Every block in use still holds its slot's number at each 64 KiB.
  const auto intact = [&] {
    for (int s = 0; s < 8; ++s) {
      for (std::size_t i = 0; live[s].at && i < live[s].words; i += 16384)
        if (live[s].at[i] != static_cast<std::uint32_t>(s)) return false;
    }
    return true;
  };
  for (const Step& step : steps) {
    Live& b = live[step.slot];
    SCOPED_TRACE("slot " + std::to_string(step.slot) + ", " + std::to_string(step.mib) + " MiB");
    if (step.mib == 0) {
      freed = b.at;
      freed_mib = b.words * 4 / kMiB;
      FreePixels(b.at, b.words * 4);
      b = {};
    } else {
      b.words = step.mib * kMiB / 4;
      b.at = static_cast<std::uint32_t*>(AllocatePixels(b.words * 4));
      if (kKept && step.same) {
        EXPECT_EQ(freed_mib, step.mib);
        EXPECT_EQ(static_cast<void*>(b.at), freed);
      }
      for (std::size_t i = 0; i < b.words; i += 16384) b.at[i] = static_cast<std::uint32_t>(step.slot);
    }
    ASSERT_TRUE(intact());
  }
  for (Live& b : live)
    if (b.at) FreePixels(b.at, b.words * 4);
}

// Whether the mapping that holds p is advised as huge pages ("hg" among its
// flags in /proc/self/smaps).
bool AdvisedHuge(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = at >= from && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return false;
}

// A block asked for in ordinary pages (a decode on its way to the fitted
// picture) is kept for the next ask in ordinary pages of its size, and
// never handed to an ask for huge pages (a stage), nor the other way round,
// with as many in use at once as a show has (a load's decode, the mosaic's
// two rooms).
TEST(PixelMemory, BlocksComeBackOnlyInThePagesTheyWereAskedFor) {
  if (!kKept) GTEST_SKIP() << "every block comes from operator new";
  constexpr std::size_t kBytes = std::size_t{27} << 20;
  const auto ordinary = [] {
    const OrdinaryPixelPages pages;
    return AllocatePixels(kBytes);
  };
  void* huge = AllocatePixels(kBytes);
  if (!AdvisedHuge(huge)) {
    FreePixels(huge, kBytes);
    GTEST_SKIP() << "this system takes no huge-page advice";
  }
  void* decodes[3];
  for (void*& d : decodes) {
    d = ordinary();
    EXPECT_FALSE(AdvisedHuge(d));
  }
  for (void* d : decodes) FreePixels(d, kBytes);
  FreePixels(huge, kBytes);
  // Kept: the three ordinary blocks, then the huge one.
  void* stage = AllocatePixels(kBytes);
  EXPECT_EQ(stage, huge);
  EXPECT_TRUE(AdvisedHuge(stage));
  void* decode = ordinary();
  EXPECT_NE(std::find(std::begin(decodes), std::end(decodes), decode), std::end(decodes));
  EXPECT_FALSE(AdvisedHuge(decode));
  // Only ordinary blocks are kept now: a second stage is not one of them.
  void* second = AllocatePixels(kBytes);
  EXPECT_TRUE(AdvisedHuge(second));
  for (void* p : {stage, decode, second}) FreePixels(p, kBytes);
}

TEST(Raster, SharedPixelsAreCopiedByWhicheverSideWritesFirst) {
  using tolva::test::SamePixelsAs;
  // Every way of writing, made on a bitmap that shows another's pixels
  // (the borrower) or whose pixels another shows (the lender): the side
  // written changes as a bitmap of its own would, the other not at all.
  struct Write {
    const char* what;
    void (*on)(TBitmap&);
  };
  const Write writes[] = {
      {"SetPixels", [](TBitmap& b) { b.SetPixels(1, 1, 0x00FF00); }},
      {"CopyPixel", [](TBitmap& b) { b.CopyPixel(0, 0, b, 2, 2); }},
      {"FillRect",
       [](TBitmap& b) {
         b.FillRect(TRect{1, 0, 3, 2});
       }},
      {"LineTo",
       [](TBitmap& b) {
         b.MoveTo(0, 0);
         b.LineTo(3, 3);
       }},
      {"Draw another", [](TBitmap& b) { b.Draw(1, 1, BitmapFrom({"zz"})); }},
      {"Draw onto itself", [](TBitmap& b) { b.Draw(1, 1, b); }},
      {"Row", [](TBitmap& b) { b.Row(2)[1] = 0xFF123456u; }},
      {"Bits", [](TBitmap& b) { b.Bits()[0] = 0xFF654321u; }},
      {"SetSize", [](TBitmap& b) { b.SetSize(2, 7); }},
      {"Assign", [](TBitmap& b) { b.Assign(BitmapFrom({"ab"})); }},
      {"Reserve, then SetPixels",
       [](TBitmap& b) {
         b.Reserve(50, 50);
         b.SetPixels(0, 1, 0x0000FF);
       }},
      {"Trim, then SetPixels",
       [](TBitmap& b) {
         b.Trim();
         b.SetPixels(0, 1, 0x0000FF);
       }},
      {"Free", [](TBitmap& b) { b.Free(); }},
      {"Trim keeping a room, then SetPixels",
       [](TBitmap& b) {
         b.Trim(1000);
         b.SetPixels(0, 1, 0x0000FF);
       }},
      {"Free keeping a room, then SetSize",
       [](TBitmap& b) {
         b.Free(1000);
         b.SetSize(3, 2);
       }},
  };
  const TBitmap original = Gradient(4, 3);
  for (const Write& w : writes) {
    for (const bool borrower : {true, false}) {
      SCOPED_TRACE(::testing::Message() << w.what << (borrower ? " on the borrower" : " on the lender"));
      TBitmap lender = original, borrow(9, 9);
      borrow.Share(lender);
      ASSERT_EQ(std::as_const(borrow).Bits(), std::as_const(lender).Bits());
      ASSERT_TRUE(borrow.Shared() && lender.Shared());
      TBitmap expected = original;
      w.on(expected);
      TBitmap& written = borrower ? borrow : lender;
      const TBitmap& other = borrower ? lender : borrow;
      w.on(written);
      EXPECT_TRUE(SamePixelsAs(written, expected));
      EXPECT_TRUE(SamePixelsAs(other, original));
      EXPECT_FALSE(written.Shared());
    }
  }
}

TEST(Raster, ABorrowerCopiesIntoItsOwnRoomAndOutlivesItsLender) {
  using tolva::test::SamePixelsAs;
  TBitmap b;
  b.Reserve(40, 40);
  const std::uint32_t* room = std::as_const(b).Bits();
  {
    TBitmap lender = Gradient(30, 20);
    b.Share(lender);
    EXPECT_EQ(b.Width(), 30);
    EXPECT_EQ(b.Height(), 20);
  }
  // The lender is gone; its pixels stay for as long as they are shown.
  EXPECT_TRUE(SamePixelsAs(b, Gradient(30, 20)));
  // The first write copies them into the room kept aside: nothing allocated.
  const std::uint64_t blocks = PixelBlocksAllocated();
  b.SetPixels(0, 0, 0xFFFFFF);
  EXPECT_EQ(PixelBlocksAllocated(), blocks);
  EXPECT_EQ(std::as_const(b).Bits(), room);
  EXPECT_EQ(b.Pixels(1, 0), Gradient(30, 20).Pixels(1, 0));
  // A copy of a borrower owns its pixels; a moved-from bitmap is empty.
  TBitmap lender = Gradient(5, 5), borrow;
  borrow.Share(lender);
  const TBitmap copy = borrow;
  EXPECT_NE(copy.Bits(), std::as_const(lender).Bits());
  EXPECT_TRUE(SamePixelsAs(copy, lender));
  TBitmap moved = std::move(borrow);
  EXPECT_EQ(std::as_const(moved).Bits(), std::as_const(lender).Bits());
  EXPECT_EQ(borrow.Width() + borrow.Height(), 0);  // NOLINT(bugprone-use-after-move)
  // Sharing an empty bitmap leaves an empty one.
  borrow.Share(TBitmap(0, 3));
  EXPECT_EQ(borrow.Height(), 3);
  EXPECT_EQ(borrow.Width(), 0);
}

// A stroke's pixels written as one list, and spans of a row written in one
// go, leave the bitmap, its changed rectangles and its changed rows as
// writing them pixel by pixel does: points and spans outside either bitmap,
// a source smaller than the target, a stroke that leaves a band and comes
// back, a point written twice.
TEST(Raster, StrokesAndSpansWrittenAtOnceAreWrittenAsPixelByPixel) {
  std::vector<TPoint> stroke;
  for (int i = -3; i < 300; ++i) stroke.push_back(TPoint{i / 3, i});    // steep, off the top
  for (int i = 0; i < 120; ++i) stroke.push_back(TPoint{119 - i, 40});  // along a row
  for (int i = 0; i < 50; ++i) stroke.push_back(TPoint{90, 250 - 5 * i});
  stroke.push_back(TPoint{500, 5});
  stroke.push_back(TPoint{-1, 5});
  stroke.push_back(TPoint{3, 9});
  stroke.push_back(TPoint{3, 9});
  struct Span {
    int y, x0, x1;
  };
  const Span spans[] = {{0, 0, 130},   {7, -5, 20},  {100, 90, 140}, {150, 3, 4},
                        {230, 10, 50},  // 230: below the source
                        {-1, 0, 10},   {260, 0, 10}, {20, 40, 40},   {20, 50, 45}};
  const auto picture = [](int w, int h) {
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixels(x, y, static_cast<TColor>(x * 7919 + y * 104729) & 0xFFFFFF);
    return b;
  };
  const TBitmap source = picture(100, 200);  // narrower and lower than the target
  enum class Way { Stroke, CopiedSpans, FilledSpans };
  for (const Way way : {Way::Stroke, Way::CopiedSpans, Way::FilledSpans}) {
    SCOPED_TRACE(static_cast<int>(way));
    TBitmap one = picture(130, 260), once = one;
    one.TakeDirty();
    once.TakeDirty();
    one.TakeChangedRows();
    once.TakeChangedRows();
    switch (way) {
      case Way::Stroke:
        for (const TPoint& p : stroke) one.CopyPixel(p.X, p.Y, source, p.X, p.Y);
        once.CopyPixels(stroke, source);
        break;
      case Way::CopiedSpans:
        for (const Span& sp : spans) {
          for (int x = sp.x0; x < sp.x1; ++x) one.CopyPixel(x, sp.y, source, x, sp.y);
          once.CopySpan(sp.y, sp.x0, sp.x1, source);
        }
        break;
      case Way::FilledSpans:
        for (const Span& sp : spans) {
          for (int x = sp.x0; x < sp.x1; ++x) one.SetPixels(x, sp.y, 0x00FF00);
          once.FillSpan(sp.y, sp.x0, sp.x1, 0x00FF00);
        }
        break;
    }
    for (int y = 0; y < one.Height(); ++y)
      ASSERT_TRUE(std::equal(one.Row(y), one.Row(y) + one.Width(), once.Row(y))) << "row " << y;
    const auto rows = [](TBitmap& b) {
      const TBitmap::RowSpan r = b.TakeChangedRows();
      return std::pair{r.top, r.bottom};
    };
    EXPECT_EQ(rows(one), rows(once));
    std::vector<TRect> bandsOne, bandsOnce;
    EXPECT_EQ(one.TakeDirty(&bandsOne, false), once.TakeDirty(&bandsOnce, false));
    EXPECT_EQ(bandsOne, bandsOnce);
  }
}

TEST(Raster, ChangedRowsCoverEveryWayPixelsChange) {
  struct Case {
    const char* what;
    void (*change)(TBitmap&);
    int top, bottom;  // the span reported after the change
  };
  const Case cases[] = {
      {"nothing", [](TBitmap&) {}, 10, 10},
      {"a pixel", [](TBitmap& b) { b.SetPixels(3, 4, 0xFFFFFF); }, 4, 5},
      {"a pixel outside", [](TBitmap& b) { b.SetPixels(3, 10, 0xFFFFFF); }, 10, 10},
      {"a copied pixel", [](TBitmap& b) { b.CopyPixel(0, 7, b, 1, 1); }, 7, 8},
      {"two pixels",
       [](TBitmap& b) {
         b.SetPixels(0, 8, 1);
         b.SetPixels(5, 2, 1);
       },
       2, 9},
      {"a rectangle",
       [](TBitmap& b) {
         b.FillRect(TRect{-5, 6, 4, 20});
       },
       6, 10},
      {"a drawing", [](TBitmap& b) { b.Draw(2, -1, TBitmap(3, 4)); }, 0, 3},
      {"a drawing outside", [](TBitmap& b) { b.Draw(20, 2, TBitmap(3, 4)); }, 10, 10},
      {"a line",
       [](TBitmap& b) {
         b.MoveTo(1, 2);
         b.LineTo(5, 6);
       },
       2, 6},
      {"a raw row", [](TBitmap& b) { b.Row(9)[0] = 0; }, 9, 10},
      {"raw bits", [](TBitmap& b) { b.Bits()[0] = 0; }, 0, 10},
      {"a new size", [](TBitmap& b) { b.SetHeight(12); }, 0, 12},
      {"the same size", [](TBitmap& b) { b.SetSize(8, 10); }, 10, 10},
      {"another bitmap's pixels", [](TBitmap& b) { b.Assign(TBitmap(8, 10)); }, 0, 10},
      {"a copy over it", [](TBitmap& b) { b = TBitmap(8, 10); }, 0, 10},
      {"room made", [](TBitmap& b) { b.Reserve(100, 100); }, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b(8, 10);
    const TBitmap::RowSpan fresh = b.TakeChangedRows();
    EXPECT_EQ(fresh.top, 0);
    EXPECT_EQ(fresh.bottom, 10);
    c.change(b);
    const TBitmap::RowSpan span = b.TakeChangedRows();
    EXPECT_EQ(span.top, c.top);
    EXPECT_EQ(span.bottom, c.bottom);
    // Taken: nothing more until the next change.
    const TBitmap::RowSpan again = b.TakeChangedRows();
    EXPECT_EQ(again.top, b.Height());
    EXPECT_EQ(again.bottom, b.Height());
  }
  // A copy is all changed for its reader, whatever the original's reader took.
  TBitmap original(4, 6);
  original.TakeChangedRows();
  TBitmap copy = original;
  EXPECT_EQ(copy.TakeChangedRows().top, 0);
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
  EXPECT_EQ(Letters(Compose(3, 3, {&img}), 3, "abcdef"), (std::vector<std::string>{"...", "...", "..."}));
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
      for (int x = inside.Left; x < inside.Right; ++x)
        want[static_cast<std::size_t>(y * W + x)] = ToStored(clBlack);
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

TEST(Compose, ChangedRectanglesFollowAThinLineNotItsBoundingBox) {
  // A radial sweep copies one segment from a centre to the border each tick:
  // its bounding box is a quarter of the picture, its pixels a line. The
  // rectangles reported hold every changed pixel, lie inside the bounding
  // box, and cover a small part of it.
  struct Case {
    int w, h, x0, y0, x1, y1;
  };
  for (const Case c : {Case{2000, 1400, 1000, 700, 0, 0}, Case{640, 5000, 0, 4999, 639, 0},
                       Case{300, 300, 150, 0, 150, 299}, Case{3000, 20, 0, 10, 2999, 12}}) {
    TImage img;
    img.Bitmap().SetSize(c.w, c.h);
    img.SetBounds(-7, 30, c.w, c.h);
    img.TakeDirty();
    img.Canvas().Pen.Color = 0xFFFFFF;
    img.Canvas().MoveTo(c.x0, c.y0);
    img.Canvas().LineTo(c.x1, c.y1);
    std::vector<TRect> rects;
    const TRect box = img.TakeDirty(&rects);
    ASSERT_FALSE(rects.empty());
    long long area = 0;
    for (const TRect& r : rects) {
      EXPECT_EQ(Intersect(r, box), r);
      area += r.Area();
    }
    const long long boxArea = static_cast<long long>(box.Width()) * box.Height();
    if (boxArea > 100000) {
      EXPECT_LT(area * 10, boxArea) << c.w << "x" << c.h;
    }
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        if (img.Bitmap().Pixels(x, y) == clBlack || x - 7 < 0) continue;
        const bool covered = std::any_of(rects.begin(), rects.end(), [&](const TRect& r) {
          return x - 7 >= r.Left && x - 7 < r.Right && y + 30 >= r.Top && y + 30 < r.Bottom;
        });
        ASSERT_TRUE(covered) << "pixel " << x << "," << y << " of " << c.w << "x" << c.h;
      }
    // Taken: nothing is left.
    rects.clear();
    EXPECT_TRUE(img.TakeDirty(&rects).Empty());
    EXPECT_TRUE(rects.empty());
  }
}

namespace {

// The colour one window pixel gets from the layers, from their definition:
// black, then each visible layer that covers the pixel, an unscaled one from
// its top-left corner, a stretched one by pixel replication between its
// edges, mirrored where they cross.
std::uint32_t ReferencePixel(int x, int y, const std::vector<const TImage*>& layers) {
  std::uint32_t c = ToStored(clBlack);
  for (const TImage* l : layers) {
    const TBitmap& b = l->Bitmap();
    if (!l->Visible() || b.Width() == 0 || b.Height() == 0) continue;
    if (!l->Stretch()) {
      const int bx = x - l->Left(), by = y - l->Top();
      if (bx >= 0 && by >= 0 && bx < std::min(l->Width(), b.Width()) &&
          by < std::min(l->Height(), b.Height()))
        c = b.Row(by)[bx];
      continue;
    }
    const auto index = [](int d, int origin, int extent, int size) {
      // The position's fraction of the way from the first edge to the second.
      const long long num = extent > 0 ? d - origin : origin - 1 - d;
      const long long den = extent > 0 ? extent : -extent;
      return num < 0 || num >= den ? -1 : static_cast<int>(num * size / den);
    };
    if (l->Width() == 0 || l->Height() == 0) continue;
    const int bx = index(x, l->Left(), l->Width(), b.Width());
    const int by = index(y, l->Top(), l->Height(), b.Height());
    if (bx >= 0 && by >= 0) c = b.Row(by)[bx];
  }
  return c;
}

}  // namespace

TEST(Compose, EveryPixelIsWhatTheLayersDefine) {
  // Random layers over a small window, composed into a clip rectangle: inside
  // it every pixel as defined, outside it the frame untouched. Among the
  // layers: stretched over their own size, shrunk, enlarged (rows repeated),
  // mirrored, unscaled, partly or wholly outside, hidden and empty.
  constexpr int W = 23, H = 17;
  std::mt19937 pick(2024);
  const auto in = [&pick](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(pick); };
  for (int round = 0; round < 4000; ++round) {
    std::vector<TImage> images(static_cast<std::size_t>(in(1, 3)));
    std::vector<const TImage*> layers;
    for (TImage& img : images) {
      img.Bitmap() = tolva::test::Gradient(in(0, 12), in(0, 12));
      img.SetStretch(in(0, 2) != 0);
      const bool own = in(0, 3) == 0;
      img.SetBounds(in(-8, 20), in(-8, 15), own ? img.Bitmap().Width() : in(-30, 30),
                    own ? img.Bitmap().Height() : in(-30, 30));
      img.SetVisible(in(0, 5) != 0);
      layers.push_back(&img);
    }
    const TRect clip{in(-3, W), in(-3, H), in(0, W + 3), in(0, H + 3)};
    std::vector<std::uint32_t> frame(W * H, 0x12345678);
    ComposeLayers(frame.data(), W, H, W, clip, layers.data(), static_cast<int>(layers.size()));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
        const std::uint32_t want = inside ? ReferencePixel(x, y, layers) : 0x12345678u;
        ASSERT_EQ(frame[static_cast<std::size_t>(y) * W + x], want)
            << "round " << round << ", pixel " << x << "," << y;
      }
  }
}

TEST(StretchPicture, AveragesWhenShrinkingAndRepeatsWhenGrowing) {
  TBitmap four(4, 4);
  // Top-left quadrant black and white in a checker (mean grey), the rest flat.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      four.SetPixels(x, y,
                     x < 2 && y < 2    ? ((x + y) % 2 ? 0xFFFFFF : 0x000000)
                     : x >= 2 && y < 2 ? 0x0000FF  // red (0x00BBGGRR)
                     : x < 2           ? 0x00FF00  // green
                                       : 0xFF0000);          // blue
  const QImage half = StretchPicture(four, 2, 2);
  ASSERT_EQ(half.size(), QSize(2, 2));
  EXPECT_EQ(half.pixel(0, 0), qRgb(128, 128, 128));
  EXPECT_EQ(half.pixel(1, 0), qRgb(255, 0, 0));
  EXPECT_EQ(half.pixel(0, 1), qRgb(0, 255, 0));
  EXPECT_EQ(half.pixel(1, 1), qRgb(0, 0, 255));

  const QImage grown = StretchPicture(four, 8, 12);
  ASSERT_EQ(grown.size(), QSize(8, 12));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(grown.pixel(x, y) & 0xFFFFFF, four.Row(y / 3)[x / 2] & 0xFFFFFF) << x << "," << y;

  EXPECT_TRUE(StretchPicture(TBitmap(), 209, 209).isNull());
  EXPECT_TRUE(StretchPicture(four, 0, 209).isNull());
}
