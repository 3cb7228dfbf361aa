// Fitting pictures larger than the screen (the option fit=1): the fitted
// size, the resampling's quality against ImageMagick's Lanczos filter, fine
// patterns without aliasing, no shift, the JPEG decoder's reduced scales,
// the orientation applied once, and the show placing a fitted picture as
// any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "picture/picture.h"
#include "raster/resample.h"
#include "raster/rows.h"
#include "show/show.h"

namespace tolva {
namespace {

namespace fs = std::filesystem;

const std::string kData = TOLVA_TESTDATA;
const std::string kLandscapes = kData + "/jpeg/good/exif-orientation-examples/";

using test::RunTool;
using test::Slurp;

bool HaveImageMagick() { return !RunTool("convert -version").empty(); }

// A binary PPM (P6, 8 bits) as a bitmap; empty when it is none.
TBitmap FromPpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || max != 255 || w < 1 || h < 1) return TBitmap();
  TBitmap out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char rgb[3];
      in.read(reinterpret_cast<char*>(rgb), 3);
      out.Row(y)[x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
  }
  return in ? out : TBitmap();
}

void WritePpm(const std::string& path, const TBitmap& b) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.Width() << ' ' << b.Height() << "\n255\n";
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint32_t p = b.Row(y)[x];
      const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
      out.write(rgb, 3);
    }
  }
}

// ImageMagick's Lanczos resize of a file to exactly w x h.
TBitmap Reference(const std::string& file, int w, int h) {
  return FromPpm(RunTool("convert '" + file + "' -filter Lanczos -resize " + std::to_string(w) + "x" +
                         std::to_string(h) + "! -depth 8 ppm:-"));
}

// Peak signal-to-noise ratio of two pictures of one size over the three
// channels, in dB.
double Psnr(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      for (int shift : {0, 8, 16}) {
        const double d = static_cast<double>((a.Row(y)[x] >> shift) & 0xFF) - ((b.Row(y)[x] >> shift) & 0xFF);
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * a.Width() * a.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A picture without edges: slow waves of colour over a gradient.
TBitmap Smooth(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const auto c = [](double t) { return static_cast<std::uint32_t>(std::lround(127.5 + 120 * t)); };
      b.Row(y)[x] = 0xFF000000u | c(std::sin(6.1 * u + 2.3 * v)) << 16 | c(std::cos(4.7 * v - 1.9 * u)) << 8 |
                    c(std::sin(3.3 * (u + v)) * std::cos(2.9 * u));
    }
  }
  return b;
}

}  // namespace

TEST(FitInside, LargestSizeInsideTheBoxWithTheAspectKept) {
  const struct {
    int w, h, boxW, boxH, fitW, fitH;
  } cases[] = {
      {4000, 3000, 1920, 1080, 1440, 1080},   // a 4:3 photo on a 16:9 screen
      {3000, 4000, 1920, 1080, 810, 1080},    // the same upright
      {8000, 4500, 1920, 1080, 1920, 1080},   // the screen's own aspect
      {10000, 5000, 3840, 2160, 3840, 1920},  // wider than the screen
      {1920, 1080, 1920, 1080, 1920, 1080},   // exactly the screen: as it is
      {800, 600, 1920, 1080, 800, 600},       // smaller: as it is
      {1921, 1080, 1920, 1080, 1920, 1079},   // 1079.44 rounds down
      {1000, 999, 500, 500, 500, 500},        // 499.5 rounds up, still inside
      {3000, 1001, 1000, 1000, 1000, 334},    // 333.67
      {10000, 1, 1920, 1080, 1920, 1},        // a line stays a pixel high
      {1, 30000, 1920, 1080, 1, 1080},       {32767, 32767, 1, 1, 1, 1},
      {5000, 300, 1920, 0, 1920, 115},  // no limit on the height
  };
  for (const auto& c : cases) {
    const TPoint got = FitInside(c.w, c.h, c.boxW, c.boxH);
    EXPECT_EQ(got.X, c.fitW) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
    EXPECT_EQ(got.Y, c.fitH) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
  }
}

// The whole way a fitted JPEG photograph takes (a reduced decode, the
// orientation, one resample) against ImageMagick's Lanczos resize of the
// whole picture, and the resampler alone on a smooth picture.
TEST(FitQuality, CloseToALanczosResizeOfTheWholePicture) {
  if (!HaveImageMagick()) GTEST_SKIP() << "no ImageMagick for the reference";
  test::ScratchDir s;
  const struct {
    const char* file;
    int boxW, boxH;
    double minPsnr;
  } photos[] = {
      {"Landscape_1.jpg", 640, 480, 34},   // 1800 x 1200 to 640 x 427: decoded at 3/8
      {"Landscape_1.jpg", 1280, 720, 34},  // to 1080 x 720: decoded at 5/8
      {"Landscape_1.jpg", 333, 333, 34},   // to 333 x 222: decoded at 2/8
      {"Portrait_1.jpg", 500, 500, 34},
  };
  for (const auto& c : photos) {
    SCOPED_TRACE(std::string(c.file) + " into " + std::to_string(c.boxW) + "x" + std::to_string(c.boxH));
    const TBitmap got = LoadPicture(kLandscapes + c.file, {c.boxW, c.boxH});
    const TBitmap ref = Reference(kLandscapes + c.file, got.Width(), got.Height());
    ASSERT_GT(ref.Width(), 0);
    const double psnr = Psnr(got, ref);
    std::printf("fit %s into %dx%d (%dx%d): PSNR %.2f dB\n", c.file, c.boxW, c.boxH, got.Width(),
                got.Height(), psnr);
    EXPECT_GE(psnr, c.minPsnr);
  }
  const TBitmap smooth = Smooth(1500, 1000);
  WritePpm(s.Path("smooth.ppm"), smooth);
  for (const TPoint size : {TPoint{640, 427}, TPoint{1111, 741}, TPoint{97, 65}}) {
    const TBitmap ref = Reference(s.Path("smooth.ppm"), size.X, size.Y);
    ASSERT_GT(ref.Width(), 0);
    const double psnr = Psnr(Resample(smooth, size.X, size.Y), ref);
    std::printf("resample smooth 1500x1000 to %dx%d: PSNR %.2f dB\n", size.X, size.Y, psnr);
    EXPECT_GE(psnr, 40) << size.X << "x" << size.Y;
  }
}

// One-pixel stripes and a checkerboard average out to grey; picking pixels
// would show stripes or moiré at these ratios.
TEST(FitQuality, FinePatternsDoNotAlias) {
  const auto pattern = [](int w, int h, auto lit) {
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.Row(y)[x] = lit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
    return b;
  };
  const TBitmap checks = pattern(999, 777, [](int x, int y) { return (x + y) % 2 == 0; });
  const TBitmap stripes = pattern(1000, 600, [](int x, int) { return x % 2 == 0; });
  const TBitmap lines = pattern(640, 1000, [](int, int y) { return y % 3 == 0; });
  const struct {
    const TBitmap* picture;
    int w, h;
    int grey;
  } cases[] = {{&checks, 333, 259, 128},
               {&checks, 500, 389, 128},
               {&stripes, 313, 188, 128},
               {&stripes, 701, 421, 128},
               {&lines, 277, 433, 85}};
  for (const auto& c : cases) {
    const TBitmap out = Resample(*c.picture, c.w, c.h);
    int worst = 0;
    // The rows and columns at the edges see only part of the filter.
    for (int y = 3; y < c.h - 3; ++y) {
      for (int x = 3; x < c.w - 3; ++x) {
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(static_cast<int>((out.Row(y)[x] >> shift) & 0xFF) - c.grey));
      }
    }
    EXPECT_LE(worst, 12) << c.picture->Width() << "x" << c.picture->Height() << " to " << c.w << "x" << c.h;
  }
}

// A picture that is its own mirror image stays so: a shift of half a pixel
// (or of any amount) would break the symmetry.
TEST(FitQuality, NoShift) {
  TBitmap b(1203, 901);
  std::uint32_t seed = 7;
  for (int y = 0; y < 451; ++y) {
    for (int x = 0; x < 602; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t p = 0xFF000000u | (seed >> 8);
      for (const auto& [mx, my] : {std::pair{x, y}, {1202 - x, y}, {x, 900 - y}, {1202 - x, 900 - y}})
        b.Row(my)[mx] = p;
    }
  }
  for (const TPoint size : {TPoint{640, 479}, TPoint{333, 250}, TPoint{1202, 900}}) {
    const TBitmap out = Resample(b, size.X, size.Y);
    int worst = 0;
    for (int y = 0; y < size.Y; ++y) {
      for (int x = 0; x < size.X; ++x) {
        const std::uint32_t p = out.Row(y)[x], q = out.Row(size.Y - 1 - y)[size.X - 1 - x];
        for (int shift : {0, 8, 16})
          worst = std::max(
              worst, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
      }
    }
    EXPECT_LE(worst, 1) << size.X << "x" << size.Y;
  }
  // A flat picture stays flat to the last pixel of every edge.
  TBitmap flat(300, 200);
  for (int y = 0; y < 200; ++y) std::fill(flat.Row(y), flat.Row(y) + 300, 0xFF4080C0u);
  const TBitmap out = Resample(flat, 77, 51);
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 77; ++x) ASSERT_EQ(out.Row(y)[x], 0xFF4080C0u) << x << "," << y;
}

// The JPEG decoder picks the smallest of its scales that still covers the
// fitted size, and reports the whole size the fit is computed from.
TEST(FitJpeg, DecodesAtTheSmallestScaleThatCoversTheFittedSize) {
  const std::string jpeg = Slurp(kLandscapes + "Landscape_1.jpg");  // 1800 x 1200
  const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  const struct {
    TPoint box, decoded;
  } cases[] = {
      {{0, 0}, {1800, 1200}},        // no box
      {{1920, 1080}, {1800, 1200}},  // fits already
      {{1799, 1200}, {1800, 1200}},  // 1799 x 1199: nothing smaller covers it
      {{1600, 1200}, {1800, 1200}},  // 1600 x 1067 is more than 7/8: whole
      {{640, 480}, {675, 450}},      // 640 x 427: 3/8
      {{675, 450}, {675, 450}},      // exactly 3/8
      {{676, 451}, {900, 600}},      // 676 x 451: 4/8
      {{225, 150}, {225, 150}},      // 1/8
      {{100, 100}, {225, 150}},      // below 1/8: the smallest there is
  };
  for (const auto& c : cases) {
    TPoint full;
    const TBitmap b = DecodeJpegReduced(data, jpeg.size(), c.box, &full);
    const TPoint fitted = FitInside(1800, 1200, c.box.X, c.box.Y);
    EXPECT_EQ(b.Width(), c.decoded.X) << c.box.X << "x" << c.box.Y;
    EXPECT_EQ(b.Height(), c.decoded.Y) << c.box.X << "x" << c.box.Y;
    EXPECT_GE(b.Width(), fitted.X);
    EXPECT_GE(b.Height(), fitted.Y);
    EXPECT_EQ(full.X, 1800);
    EXPECT_EQ(full.Y, 1200);
  }
}

// The resample of rows as they come: the same picture as Resample's when
// they come in strips; a writer that fails halfway has its error thrown on,
// and one that stops short still gives a picture; neither leaves the second
// thread waiting.
TEST(FitQuality, ResamplingRowsAsTheyComeGivesResamplesPicture) {
  TBitmap picture = Smooth(300, 400);
  ArrivingRows strips;
  const TBitmap got = ResampleAsWritten(picture, 100, 130, strips, [&] {
    for (int y = 7; y < 400; y += 7) strips.Written(y);
    strips.Written(400);
  });
  EXPECT_TRUE(test::SamePixelsAs(got, Resample(picture, 100, 130)));
  ArrivingRows failing;
  EXPECT_THROW(ResampleAsWritten(picture, 100, 130, failing,
                                 [&] {
                                   failing.Written(150);
                                   throw PictureError("cut short");
                                 }),
               PictureError);
  ArrivingRows short_;
  const TBitmap partial = ResampleAsWritten(picture, 100, 130, short_, [&] { short_.Written(200); });
  EXPECT_EQ(partial.Width(), 100);
  EXPECT_EQ(partial.Height(), 130);
}

// The fitted load decodes row by row while a second thread resamples the
// rows that came: its picture is the whole reduced decode resampled, pixel
// for pixel, for any box, and for a file cut short (decoded as far as it
// goes, the rest grey, as the whole decode does). The finishing work runs
// once on every row of the result: an inversion done twice, or not at all,
// shows.
TEST(FitJpeg, RowByRowGivesTheWholeDecodeResampled) {
  const std::string whole = Slurp(kLandscapes + "Landscape_1.jpg");  // 1800 x 1200
  const std::string cut = whole.substr(0, whole.size() * 3 / 5);
  const RowFinish invert = [](std::uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) row[x] ^= 0x00FFFFFFu;
  };
  for (const std::string* file : {&whole, &cut}) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(file->data());
    for (const TPoint box : {TPoint{640, 480}, TPoint{1280, 720}, TPoint{333, 333}, TPoint{1799, 1200},
                             TPoint{97, 1000}, TPoint{1, 1}}) {
      SCOPED_TRACE(std::to_string(file->size()) + " bytes into " + std::to_string(box.X) + "x" +
                   std::to_string(box.Y));
      const TPoint size = FitInside(1800, 1200, box.X, box.Y);
      TPoint full;
      TBitmap want = Resample(DecodeJpegReduced(data, file->size(), box, nullptr), size.X, size.Y);
      const TBitmap got = DecodeJpegFitted(data, file->size(), box, &full);
      EXPECT_EQ(full.X, 1800);
      EXPECT_EQ(full.Y, 1200);
      EXPECT_TRUE(test::SamePixelsAs(got, want));
      for (int y = 0; y < want.Height(); ++y) invert(want.Row(y), want.Width());
      EXPECT_TRUE(test::SamePixelsAs(DecodeJpegFitted(data, file->size(), box, nullptr, invert), want));
    }
  }
  // A file that ends inside its header fails as the whole decode does.
  const std::string header = whole.substr(0, 200);
  EXPECT_THROW(DecodeJpegFitted(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(),
                                {640, 480}, nullptr),
               PictureError);
}

// Every orientation of the same photograph comes upright and fitted to the
// same size, and looks like the upright original fitted.
TEST(FitJpeg, OrientationIsAppliedOnceBeforeTheFit) {
  for (const char* set : {"Landscape_", "Portrait_"}) {
    const TBitmap upright = LoadPicture(kLandscapes + set + "1.jpg", {400, 300});
    const TPoint size = FitInside(set[0] == 'L' ? 1800 : 1200, set[0] == 'L' ? 1200 : 1800, 400, 300);
    EXPECT_EQ(upright.Width(), size.X);
    EXPECT_EQ(upright.Height(), size.Y);
    for (int o = 2; o <= 8; ++o) {
      const TBitmap got = LoadPicture(kLandscapes + set + std::to_string(o) + ".jpg", {400, 300});
      const double psnr = Psnr(got, upright);
      EXPECT_GE(psnr, 30) << set << o;
    }
  }
}

// Every format fits the same way; a picture that fits comes as without the
// box, pixel for pixel.
TEST(FitFormats, EveryFormatFitsAndSmallPicturesStayAsTheyAre) {
  const struct {
    const char* file;
  } cases[] = {{"/heif/example.heic"},
               {"/png/pngsuite/basn2c08.png"},
               {"/webp/test.webp"},
               {"/bmp/golang-image/yellow_rose-small.bmp"},
               {"/jpeg/good/pillow/hopper.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TBitmap whole = LoadPicture(kData + c.file);
    ASSERT_GT(whole.Width(), 2);
    EXPECT_TRUE(test::SamePixelsAs(LoadPicture(kData + c.file, {whole.Width(), whole.Height()}), whole));
    const TPoint box{whole.Width() / 2, whole.Height()};
    const TBitmap fitted = LoadPicture(kData + c.file, box);
    const TPoint size = FitInside(whole.Width(), whole.Height(), box.X, box.Y);
    EXPECT_EQ(fitted.Width(), size.X);
    EXPECT_EQ(fitted.Height(), size.Y);
    EXPECT_GE(Psnr(fitted, Resample(whole, size.X, size.Y)), 30);
  }
}

// Broken files fail or decode as without the box; nothing crashes.
TEST(FitFormats, BrokenFilesFailCleanly) {
  int loaded = 0, failed = 0;
  for (const char* dir :
       {"/jpeg/bad", "/bmp/bmpsuite/b", "/heif/corpus", "/jpeg/good/pillow-libjpeg-warnings"}) {
    for (const auto& e : fs::recursive_directory_iterator(kData + dir)) {
      if (!e.is_regular_file()) continue;
      try {
        const TBitmap b = LoadPicture(e.path().string(), {64, 48});
        EXPECT_LE(b.Width(), 64) << e.path();
        EXPECT_LE(b.Height(), 48) << e.path();
        ++loaded;
      } catch (const PictureError&) {
        ++failed;
      }
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

// The show with fit=1 gets pictures no larger than its screen and places
// them as any picture; without the option it gets them whole.
TEST(FitShow, TheOptionFitsLargePicturesIntoTheScreen) {
  test::ScratchDir s;
  const std::string photo = kLandscapes + "Landscape_1.jpg";         // 1800 x 1200
  const std::string small = kData + "/jpeg/good/pillow/hopper.jpg";  // 128 x 128
  const struct {
    const char* options;
    int W, H;
    TPoint photoSize;
  } cases[] = {
      {"", 1024, 768, {1800, 1200}},
      {"\nfit=0", 1024, 768, {1800, 1200}},
      {"\nfit=1", 1024, 768, {1024, 683}},
      {"\nfit=1", 600, 1000, {600, 400}},
      {"\nnorepeat=1\nfit=1\nzoom=3", 1800, 1200, {1800, 1200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("options \"") + c.options + "\" on " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    const std::string list = s.Path("tolva.ints");
    std::ofstream(list, std::ios::binary) << "2\n16\n10\n" << photo << '\n' << small << c.options;
    Show show(c.W, c.H, list);
    show.Rng.Seed(3);
    show.Start();
    EXPECT_EQ(show.FitPictures(), std::string(c.options).find("fit=1") != std::string::npos);
    for (int i = 0; i < 4; ++i) {
      const bool isPhoto = show.PictureIndex == 0;
      const TPoint want = isPhoto ? c.photoSize : TPoint{128, 128};
      EXPECT_EQ(show.Source.Width(), want.X);
      EXPECT_EQ(show.Source.Height(), want.Y);
      // Placed as any picture: inside the screen where it is smaller.
      if (want.X < c.W) EXPECT_LT(show.PicLeft() + want.X, c.W);
      else EXPECT_EQ(show.PicLeft(), 0);
      if (want.Y < c.H) EXPECT_LT(show.PicTop() + want.Y, c.H);
      else EXPECT_EQ(show.PicTop(), 0);
      show.NextPicture();
    }
  }
}

}  // namespace tolva
