// The picture loaders against public conformance pictures (BMP Suite, the Go
// image BMPs, libjpeg-turbo, jpeg-decoder, Pillow) and against inputs made
// broken on purpose.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "picture/formats.h"
#include "picture/picture.h"

namespace tolva {
namespace {

namespace fs = std::filesystem;

const std::string kData = TOLVA_TESTDATA;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out) << "cannot write " << path;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Decodes bytes by their content, as stored (not turned upright).
TBitmap Decode(const std::string& bytes) { return DecodeStored(Bytes(bytes), bytes.size()); }

// The message of the PictureError that decoding throws, or "" when it gives
// a picture. Any other exception fails the calling test.
std::string DecodeError(const std::string& bytes) {
  try {
    Decode(bytes);
    return "";
  } catch (const PictureError& e) {
    return std::string("PictureError: ") + e.what();
  }
}

std::vector<std::string> FilesUnder(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// How a decoded picture differs from a reference picture.
struct Difference {
  bool sameSize = false;
  int maxChannel = 0;      // largest difference of one channel of one pixel
  double meanChannel = 0;  // mean difference over the channels compared
  long compared = 0;       // pixels compared
  long notOpaque = 0;      // decoded pixels whose top byte is not 0xFF
  std::string first;       // where the first difference is

  bool Exact() const { return sameSize && maxChannel == 0 && compared > 0 && notOpaque == 0; }
  bool Within(int maxTol, double meanTol) const {
    return sameSize && compared > 0 && notOpaque == 0 && maxChannel <= maxTol && meanChannel <= meanTol;
  }
};

std::ostream& operator<<(std::ostream& os, const Difference& d) {
  if (!d.sameSize) return os << "size differs";
  return os << "max " << d.maxChannel << ", mean " << d.meanChannel << " over " << d.compared << " pixels, "
            << d.notOpaque << " pixels with a top byte other than 0xFF" << d.first;
}

// Compares red, green and blue of every pixel; with opaqueOnly, only where
// the reference is fully opaque (references of pictures with an alpha channel
// leave the colour of transparent pixels to the encoder).
Difference Compare(const TBitmap& got, QImage ref, bool opaqueOnly = false) {
  Difference d;
  ref = ref.convertToFormat(QImage::Format_ARGB32);
  if (ref.isNull() || ref.width() != got.Width() || ref.height() != got.Height()) return d;
  d.sameSize = true;
  long sum = 0;
  for (int y = 0; y < got.Height(); ++y) {
    const auto* r = reinterpret_cast<const std::uint32_t*>(ref.constScanLine(y));
    const std::uint32_t* g = got.Row(y);
    for (int x = 0; x < got.Width(); ++x) {
      if ((g[x] >> 24) != 0xFF) ++d.notOpaque;
      if (opaqueOnly && (r[x] >> 24) != 0xFF) continue;
      ++d.compared;
      for (int shift = 0; shift < 24; shift += 8) {
        const int diff =
            std::abs(static_cast<int>((g[x] >> shift) & 0xFF) - static_cast<int>((r[x] >> shift) & 0xFF));
        sum += diff;
        if (diff > d.maxChannel) {
          if (d.maxChannel == 0) {
            char where[96];
            std::snprintf(where, sizeof where, "; first at (%d, %d): %06X, reference %06X", x, y,
                          g[x] & 0xFFFFFFu, r[x] & 0xFFFFFFu);
            d.first = where;
          }
          d.maxChannel = diff;
        }
      }
    }
  }
  if (d.compared > 0) d.meanChannel = static_cast<double>(sum) / (3.0 * static_cast<double>(d.compared));
  return d;
}

QImage Reference(const std::string& path) {
  QImage img(QString::fromStdString(path));
  EXPECT_FALSE(img.isNull()) << "cannot load reference " << path;
  return img;
}

QImage ToImage(const TBitmap& bmp) {
  QImage img(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bmp.Height(); ++y) {
    std::memcpy(img.scanLine(y), bmp.Row(y), static_cast<std::size_t>(bmp.Width()) * 4);
  }
  return img;
}

// ---------------------------------------------------------------------------
// Sizes and formats

TEST(PictureSize, LimitsAreInclusiveAndOverflowSafe) {
  constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t w, h;
    bool ok;
  } cases[] = {
      {1, 1, true},
      {kMaxSide, 1, true},
      {1, kMaxSide, true},
      {16384, 8192, true},  // exactly kMaxPixels
      {16384, 8193, false},
      {kMaxSide + 1, 1, false},
      {1, kMaxSide + 1, false},
      {kMaxSide, kMaxSide, false},
      {0, 5, false},
      {5, 0, false},
      {-1, 5, false},
      {5, -1, false},
      {kBig, kBig, false},  // would overflow if multiplied first
      {-kBig, -kBig, false},
      {3000000, 2000000, false},
  };
  ASSERT_EQ(std::int64_t{16384} * 8192, kMaxPixels);
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(CheckPictureSize(c.w, c.h)) << c.w << " x " << c.h;
    } else {
      EXPECT_THROW(CheckPictureSize(c.w, c.h), PictureError) << c.w << " x " << c.h;
    }
  }
}

TEST(PictureFormat, SniffedFromTheFirstBytes) {
  const struct {
    std::string bytes;
    PictureFormat format;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4), PictureFormat::Jpeg},
      {std::string("\xFF\xD8\xFF", 3), PictureFormat::Jpeg},
      {std::string("\xFF\xD8", 2), PictureFormat::Unknown},
      {std::string("\xFF\xD8\x00", 3), PictureFormat::Unknown},
      {"BM", PictureFormat::Bmp},
      {"BMxxxx", PictureFormat::Bmp},
      {"B", PictureFormat::Unknown},
      {"BA", PictureFormat::Unknown},  // OS/2 bitmap array
      {"bm", PictureFormat::Unknown},
      {"", PictureFormat::Unknown},
      {std::string("\x89PNG\r\n\x1A\n", 8), PictureFormat::Png},
      {std::string("\x89PNG\r\n\x1A", 7), PictureFormat::Unknown},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureFormat::Webp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), PictureFormat::Unknown},
      {std::string("RIFF\x10\0\0\0WEB", 11), PictureFormat::Unknown},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       PictureFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypavif",
                   12),
       PictureFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypmif1",
                   12),
       PictureFormat::Heif},
      {std::string("\0\0\0\x18"
                   "ftypisom",
                   12),
       PictureFormat::Unknown},  // an MP4 video
      {std::string("\0\0\0\x18"
                   "ftypavi",
                   11),
       PictureFormat::Unknown},
      {std::string("\xFF\x0A", 2), PictureFormat::Jxl},  // a bare JPEG XL codestream
      {std::string("\xFF\x0B", 2), PictureFormat::Unknown},
      {std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), PictureFormat::Jxl},  // its container
      {std::string("\0\0\0\x0CJXL \r\n\x87", 11), PictureFormat::Unknown},
      {"GIF89a", PictureFormat::Gif},
      {"GIF87a", PictureFormat::Gif},
      {"GIF88a", PictureFormat::Unknown},
      {"GIF8", PictureFormat::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SniffFormat(Bytes(c.bytes), c.bytes.size()), c.format) << testing::PrintToString(c.bytes);
  }
}

// ---------------------------------------------------------------------------
// BMP Suite

const std::string kSuite = kData + "/bmp/bmpsuite/";

// reference-map.tsv: BMP path -> its acceptable references ("-" rows left out).
std::map<std::string, std::vector<std::string>> ReferenceMap() {
  std::map<std::string, std::vector<std::string>> map;
  std::istringstream in(Slurp(kSuite + "reference-map.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto cols = Split(line, '\t');
    if (cols.size() < 3 || cols[0] == "bmp") continue;
    map[cols[0]] = cols[2] == "-" ? std::vector<std::string>{} : Split(cols[2], ';');
  }
  return map;
}

// Whether the picture matches one of the references of `bmp` exactly.
::testing::AssertionResult MatchesAReference(const std::string& bmp, const TBitmap& got,
                                             const std::vector<std::string>& refs, bool opaqueOnly = false,
                                             int maxTol = 0) {
  if (refs.empty()) return ::testing::AssertionFailure() << bmp << ": no reference";
  std::ostringstream why;
  for (const auto& ref : refs) {
    const Difference d = Compare(got, Reference(kSuite + ref), opaqueOnly);
    if (d.Within(maxTol, 255)) return ::testing::AssertionSuccess();
    why << "\n  " << ref << ": " << d;
  }
  return ::testing::AssertionFailure() << bmp << " matches none of its references:" << why.str();
}

TEST(BmpSuite, EveryGoodFileMatchesItsReferenceExactly) {
  const auto map = ReferenceMap();
  const auto files = FilesUnder(kSuite + "g", ".bmp");
  ASSERT_GE(files.size(), 27u);
  for (const auto& path : files) {
    const std::string name = "g/" + fs::path(path).filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(map.count(name)) << "not in reference-map.tsv";
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(path));
    EXPECT_TRUE(MatchesAReference(name, got, map.at(name)));
  }
}

// The questionable files: what tolva makes of each, file by file, so that a
// change of behaviour shows. Every file in q/ must be listed.
TEST(BmpSuite, QuestionableFilesDecodeAsDecidedOrFailCleanly) {
  enum Outcome { kExact, kOpaquePixelsExact, kWithinOne, kRefused };
  const std::map<std::string, std::pair<Outcome, const char*>> expected = {
      {"pal1p1.bmp", {kExact, ""}},  // index 1 beyond a one-colour palette: black
      {"pal2.bmp", {kExact, ""}},
      {"pal2color.bmp", {kExact, ""}},
      {"pal4rlecut.bmp", {kExact, ""}},  // skipped pixels black
      {"pal4rletrns.bmp", {kExact, ""}},
      {"pal8rlecut.bmp", {kExact, ""}},
      {"pal8rletrns.bmp", {kExact, ""}},
      {"pal8offs.bmp", {kExact, ""}},
      {"pal8oversizepal.bmp", {kExact, ""}},
      {"pal8os2-hs.bmp", {kExact, ""}},
      {"pal8os2-sz.bmp", {kExact, ""}},
      {"pal8os2sp.bmp", {kExact, ""}},
      {"pal8os2v2.bmp", {kExact, ""}},
      {"pal8os2v2-16.bmp", {kExact, ""}},
      {"pal8os2v2-40sz.bmp", {kExact, ""}},
      {"pal8os2v2-sz.bmp", {kExact, ""}},
      {"rgb16faketrns.bmp", {kExact, ""}},
      {"rgb16-231.bmp", {kExact, ""}},
      {"rgb16-3103.bmp", {kExact, ""}},
      {"rgb24largepal.bmp", {kExact, ""}},
      {"rgb24lprof.bmp", {kExact, ""}},  // the linked profile is ignored
      {"rgb32fakealpha.bmp", {kExact, ""}},
      {"rgb32h52.bmp", {kExact, ""}},
      {"rgb32-xbgr.bmp", {kExact, ""}},
      {"rgb32-7187.bmp", {kExact, ""}},
      // One stored 11-bit red value, 1690, is 210.53 scaled exactly; the
      // reference shows 210, the colour it was made from.
      {"rgb32-111110.bmp", {kWithinOne, ""}},
      // Alpha is ignored: colours must match wherever the reference is opaque.
      {"rgba16-1924.bmp", {kOpaquePixelsExact, ""}},
      {"rgba16-4444.bmp", {kOpaquePixelsExact, ""}},
      {"rgba16-5551.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32-1.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32-2.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32-1010102.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32-61754.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32-81284.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32abf.bmp", {kOpaquePixelsExact, ""}},
      {"rgba32h56.bmp", {kOpaquePixelsExact, ""}},
      {"pal1huffmsb.bmp", {kRefused, "Huffman"}},
      {"rgb24jpeg.bmp", {kRefused, "JPEG"}},
      {"rgb24png.bmp", {kRefused, "PNG"}},
      {"rgb24rle24.bmp", {kRefused, "RLE24"}},
      {"rgba64.bmp", {kRefused, "64-bit"}},
  };
  const auto map = ReferenceMap();
  for (const auto& path : FilesUnder(kSuite + "q", ".bmp")) {
    const std::string file = fs::path(path).filename().string();
    SCOPED_TRACE("q/" + file);
    const auto it = expected.find(file);
    ASSERT_NE(it, expected.end()) << "no decision for this file";
    const auto [outcome, reason] = it->second;
    const std::string bytes = Slurp(path);
    if (outcome == kRefused) {
      EXPECT_NE(DecodeError(bytes).find(reason), std::string::npos) << DecodeError(bytes);
      continue;
    }
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(bytes));
    EXPECT_TRUE(MatchesAReference("q/" + file, got, map.at("q/" + file), outcome == kOpaquePixelsExact,
                                  outcome == kWithinOne ? 1 : 0));
  }
}

// The bad files: refused with a message that says why, except those whose
// only fault is in a field the picture does not depend on.
TEST(BmpSuite, BadFilesAreRefusedUnlessTheFaultIsHarmless) {
  const std::map<std::string, const char*> refused = {
      {"badbitcount.bmp", "bit count 30000"},
      {"badheadersize.bmp", "header size 66"},
      {"badpalettesize.bmp", "palette"},
      {"badplanes.bmp", "plane"},
      {"badrle.bmp", "RLE"},
      {"badrle4.bmp", "RLE"},
      {"badrle4bis.bmp", "RLE"},
      {"badrle4ter.bmp", "RLE"},
      {"badrlebis.bmp", "RLE"},
      {"badrleter.bmp", "RLE"},
      {"badwidth.bmp", "width -127"},
      // Refused from the header, before pixels are allocated: the message
      // is the size check's.
      {"reallybig.bmp", "3000000 x 2000000 is too large"},
      {"rletopdown.bmp", "top-down"},
      {"shortfile.bmp", "ends inside the pixel data"},
  };
  // Decoded by design: file size, image size and resolution are fields
  // nothing depends on; these are pal1.bmp with one of them wrong.
  const std::set<std::string> likePal1 = {"badbitssize.bmp", "baddens1.bmp", "baddens2.bmp",
                                          "badfilesize.bmp"};
  const auto map = ReferenceMap();
  const auto pal1 = Reference(kSuite + "html/pal1.png");
  for (const auto& path : FilesUnder(kSuite + "b", ".bmp")) {
    const std::string file = fs::path(path).filename().string();
    SCOPED_TRACE("b/" + file);
    const std::string bytes = Slurp(path);
    if (refused.count(file)) {
      EXPECT_NE(DecodeError(bytes).find(refused.at(file)), std::string::npos) << DecodeError(bytes);
    } else if (likePal1.count(file)) {
      TBitmap got;
      ASSERT_NO_THROW(got = Decode(bytes));
      EXPECT_TRUE(Compare(got, pal1).Exact()) << Compare(got, pal1);
    } else if (file == "rgb16-880.bmp") {
      // An empty blue mask is a channel that is always 0; bmpsuite shows it so.
      TBitmap got;
      ASSERT_NO_THROW(got = Decode(bytes));
      EXPECT_TRUE(MatchesAReference("b/" + file, got, map.at("b/" + file)));
    } else if (file == "pal8badindex.bmp") {
      // Indices beyond the 101-colour palette give black.
      TBitmap got;
      ASSERT_NO_THROW(got = Decode(bytes));
      const std::uint32_t offset = Bytes(bytes)[10] | Bytes(bytes)[11] << 8;
      int beyond = 0, wrong = 0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 127; ++x) {
          if (Bytes(bytes)[offset + (63 - y) * 128 + x] < 101) continue;
          ++beyond;
          if (got.Row(y)[x] != 0xFF000000u) ++wrong;
        }
      }
      EXPECT_GT(beyond, 0);
      EXPECT_EQ(wrong, 0);
    } else {
      ADD_FAILURE() << "no decision for this file";
    }
  }
}

TEST(BmpSuite, BitmapArrayIsNotABmp) {
  EXPECT_NE(DecodeError(Slurp(kSuite + "x/ba-bm.bmp")), "");
  EXPECT_THROW(LoadPicture(kSuite + "x/ba-bm.bmp"), PictureError);
}

TEST(GolangImageBmp, EveryFileMatchesItsPngExactly) {
  const auto files = FilesUnder(kData + "/bmp/golang-image", ".bmp");
  ASSERT_EQ(files.size(), 9u);
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(path));
    const Difference d = Compare(got, Reference(fs::path(path).replace_extension(".png").string()));
    EXPECT_TRUE(d.Exact()) << d;
  }
}

// ---------------------------------------------------------------------------
// BMPs made here, one fault or one feature each

void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

struct BmpSpec {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1, height = 1;
  std::uint32_t planes = 1, bitCount = 24, compression = 0, colorsUsed = 0;
  std::vector<std::uint32_t> masks{};    // after a 40-byte header, inside a longer one
  std::vector<std::uint32_t> palette{};  // 0x00RRGGBB
  std::string pixels{};
  std::int64_t offset = -1;  // of the pixel data; -1: right after the palette
};

std::string MakeBmp(const BmpSpec& s) {
  std::string info;
  Put32(info, s.headerSize);
  Put32(info, static_cast<std::uint32_t>(s.width));
  Put32(info, static_cast<std::uint32_t>(s.height));
  Put16(info, s.planes);
  Put16(info, s.bitCount);
  Put32(info, s.compression);
  Put32(info, static_cast<std::uint32_t>(s.pixels.size()));
  Put32(info, 2835);
  Put32(info, 2835);
  Put32(info, s.colorsUsed);
  Put32(info, 0);
  std::string masks;
  for (auto m : s.masks) Put32(s.headerSize == 40 ? masks : info, m);
  info.resize(s.headerSize, '\0');
  std::string palette;
  for (auto c : s.palette) Put32(palette, c);
  const std::uint32_t offset =
      s.offset >= 0 ? static_cast<std::uint32_t>(s.offset)
                    : static_cast<std::uint32_t>(14 + info.size() + masks.size() + palette.size());
  std::string file = "BM";
  Put32(file, static_cast<std::uint32_t>(offset + s.pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  return file + info + masks + palette + s.pixels;
}

std::string Pixel16(std::uint32_t v) {
  std::string s;
  Put16(s, v);
  return s + std::string(2, '\0');  // row padding
}
std::string Pixel32(std::uint32_t v) {
  std::string s;
  Put32(s, v);
  return s;
}

// One-pixel bit-field pictures: channel widths from 1 to 32 bits scale
// exactly to 0..255, rounded to nearest; bad masks are refused.
TEST(BmpMade, BitFieldsScaleExactlyAndBadMasksAreRefused) {
  const struct {
    const char* what;
    std::uint32_t bitCount, compression, headerSize;
    std::vector<std::uint32_t> masks;
    std::string pixel;
    std::uint32_t word;  // expected, or 0 when refused
  } cases[] = {
      {"555 default, full scale is white", 16, 0, 40, {}, Pixel16(0x7FFF), 0xFFFFFFFF},
      {"555 default, 1/31 per channel", 16, 0, 40, {}, Pixel16(0x0421), 0xFF080808},
      {"565: 6-bit 32 is 130", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, Pixel16(0x0400), 0xFF008200},
      {"1-bit, 2-bit, 3-bit channels", 16, 3, 40, {0x1, 0x6, 0x38}, Pixel16(0x1 | 0x4 | 0x18), 0xFFFFAA6D},
      {"channels in any order", 32, 3, 40, {0xFF, 0xFF000000, 0xFF00}, Pixel32(0x11002233), 0xFF331122},
      {"a 32-bit channel", 32, 3, 40, {0xFFFFFFFF, 0, 0}, Pixel32(0x80000000), 0xFF800000},
      {"alpha bit fields: alpha ignored",
       32,
       6,
       40,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       Pixel32(0x00123456),
       0xFF123456},
      {"masks inside a V3 header",
       32,
       3,
       56,
       {0xFF00, 0xFF0000, 0xFF000000, 0xFF},
       Pixel32(0x332211AA),
       0xFF112233},
      {"32-bit default ignores the top byte", 32, 0, 40, {}, Pixel32(0x7F010203), 0xFF010203},
      {"a mask with a gap", 16, 3, 40, {0x5, 0x2, 0x0}, Pixel16(0x7), 0},
      {"a 16-bit pixel with a 17-bit mask", 16, 3, 40, {0x1F000, 0xF0, 0xF}, Pixel16(0), 0},
      {"bit fields on 24-bit pixels", 24, 3, 40, {0xFF0000, 0xFF00, 0xFF}, std::string(4, '\0'), 0},
      {"bit fields on 8-bit pixels", 8, 3, 40, {0xE0, 0x1C, 0x3}, std::string(4, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpSpec spec;
    spec.bitCount = c.bitCount;
    spec.compression = c.compression;
    spec.headerSize = c.headerSize;
    spec.masks = c.masks;
    spec.pixels = c.pixel;
    const std::string bmp = MakeBmp(spec);
    if (c.word == 0) {
      EXPECT_NE(DecodeError(bmp), "");
      continue;
    }
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(bmp));
    ASSERT_EQ(got.Width(), 1);
    EXPECT_EQ(got.Row(0)[0], c.word) << std::hex << got.Row(0)[0];
  }
}

TEST(BmpMade, BrokenHeadersAreRefusedWithTheirReason) {
  const auto withPixels = [](BmpSpec s) {
    if (s.pixels.empty()) s.pixels = std::string(16, '\0');
    return MakeBmp(s);
  };
  const struct {
    const char* what;
    std::string bmp;
    const char* reason;
  } cases[] = {
      {"width 0", withPixels({.width = 0}), "width 0"},
      {"height 0", withPixels({.height = 0}), "height"},
      {"height INT32_MIN", withPixels({.height = std::numeric_limits<std::int32_t>::min()}), "too large"},
      {"32768 wide", withPixels({.width = 32768}), "too large"},
      {"bit count 0", withPixels({.bitCount = 0}), "bit count 0"},
      {"bit count 64", withPixels({.bitCount = 64}), "64-bit"},
      {"compression 7", withPixels({.compression = 7}), "compression 7"},
      {"OS/2 2.x header, compression 6", withPixels({.headerSize = 64, .compression = 6}), "compression 6"},
      {"RLE8 on 4-bit pixels", withPixels({.bitCount = 4, .compression = 1}), "RLE8"},
      {"header size 41", withPixels({.headerSize = 41}), "header size 41"},
      {"header size 200", withPixels({.headerSize = 200}), "header size 200"},
      {"pixel data inside the header", withPixels({.offset = 20}), "offset"},
      {"pixel data beyond the file", withPixels({.offset = 100000}), "offset"},
      {"file of 17 bytes", MakeBmp({}).substr(0, 17), "header"},
      {"header cut short", MakeBmp({}).substr(0, 40), "header"},
      {"masks cut short",
       MakeBmp({.bitCount = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F}}).substr(0, 60), "masks"},
      {"palette larger than the room for it", withPixels({.bitCount = 8, .colorsUsed = 3, .palette = {1, 2}}),
       "palette"},
      {"last row missing", MakeBmp({.height = 2, .pixels = std::string(4, '\0')}), "pixel data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = DecodeError(c.bmp);
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << (error.empty() ? "a picture" : error);
  }
}

TEST(BmpMade, PalettesRowsAndRle) {
  // A 3x2 4-bit picture, bottom-up, with a two-colour palette: index 2 is
  // beyond it and black; the last row lacks its padding (accepted).
  {
    BmpSpec s{.width = 3, .height = 2, .bitCount = 4, .colorsUsed = 2, .palette = {0x112233, 0x445566}};
    s.pixels = std::string("\x01\x20\0\0\x10\x10", 6);
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(MakeBmp(s)));
    const std::vector<std::uint32_t> want = {0xFF445566, 0xFF112233, 0xFF445566,   // top row
                                             0xFF112233, 0xFF445566, 0xFF000000};  // bottom row
    EXPECT_EQ(std::vector<std::uint32_t>(got.Bits(), got.Bits() + 6), want);
  }
  // RLE8 on a 4x3 picture: a run of 2 and an end of line on the bottom row,
  // a delta of (1, 1) over the middle row, a literal of 3 on the top row. The
  // pixels the data skips stay black.
  const std::vector<std::uint32_t> pal = {0x000001, 0x000002, 0x000003, 0x000004};
  const auto rle8 = [&](std::string data) {
    return MakeBmp(
        {.width = 4, .height = 3, .bitCount = 8, .compression = 1, .palette = pal, .pixels = data});
  };
  {
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(rle8(std::string("\x02\x01\x00\x00\x00\x02\x01\x01\x00\x03\x02\x03\x00\x00"
                                                  "\x00\x01",
                                                  16))));
    const std::vector<std::uint32_t> want = {
        0xFF000000, 0xFF000003, 0xFF000004, 0xFF000001,  // top row
        0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,  // middle row
        0xFF000002, 0xFF000002, 0xFF000000, 0xFF000000,  // bottom row
    };
    EXPECT_EQ(std::vector<std::uint32_t>(got.Bits(), got.Bits() + 12), want);
  }
  const struct {
    const char* what;
    std::string data;
    bool ok;
  } rle[] = {
      {"end of bitmap at once", std::string("\x00\x01", 2), true},
      {"every row, then no marker", std::string("\x04\x01\x00\x00\x04\x01\x00\x00\x04\x01", 10), true},
      {"cut before the last row is full", std::string("\x04\x01\x00\x00\x04\x01\x00\x00\x03\x01", 10), false},
      {"no data at all", "", false},
      {"run past the row end", std::string("\x05\x01\x00\x01", 4), false},
      {"literal past the row end", std::string("\x00\x05\x01\x01\x01\x01\x01\x00\x00\x01", 10), false},
      {"literal cut short", std::string("\x00\x04\x01\x01", 4), false},
      {"delta past the right edge", std::string("\x00\x02\x05\x00\x00\x01", 6), false},
      {"delta past the top", std::string("\x00\x02\x00\x04\x00\x01", 6), false},
      {"delta to just above the top, then the end", std::string("\x00\x02\x00\x03\x00\x01", 6), true},
      {"delta cut short", std::string("\x00\x02\x01", 3), false},
      {"run after the last row", std::string("\x00\x02\x00\x03\x01\x01", 6), false},
  };
  for (const auto& c : rle) {
    SCOPED_TRACE(c.what);
    const std::string error = DecodeError(rle8(c.data));
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
}

// ---------------------------------------------------------------------------
// JPEG

const std::string kJpeg = kData + "/jpeg/";

// Every JPEG under jpeg/ as MANIFEST.tsv describes it: OK and WARN(decoded)
// give the picture at the size the file states (stored orientation, EXIF
// ignored), FAIL is a PictureError.
TEST(Jpeg, EveryFileBehavesAsTheManifestSays) {
  std::istringstream in(Slurp(kJpeg + "MANIFEST.tsv"));
  std::string line;
  std::set<std::string> listed;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto cols = Split(line, '\t');
    ASSERT_GE(cols.size(), 9u) << line;
    if (cols[0] == "file") continue;
    const std::string& file = cols[0];
    const std::string& verdict = cols[8];
    listed.insert(file);
    SCOPED_TRACE(file + " " + verdict);
    const std::string bytes = Slurp(kJpeg + file);
    if (verdict.rfind("FAIL", 0) == 0) {
      EXPECT_THROW(DecodeJpeg(Bytes(bytes), bytes.size()), PictureError);
      continue;
    }
    ASSERT_TRUE(verdict == "OK" || verdict == "WARN(decoded)") << "unknown verdict";
    TBitmap got;
    ASSERT_NO_THROW(got = DecodeJpeg(Bytes(bytes), bytes.size()));
    EXPECT_EQ(std::to_string(got.Width()) + "x" + std::to_string(got.Height()), cols[5]);
    long notOpaque = 0;
    for (int y = 0; y < got.Height(); ++y) {
      for (int x = 0; x < got.Width(); ++x) notOpaque += (got.Row(y)[x] >> 24) != 0xFF;
    }
    EXPECT_EQ(notOpaque, 0);
  }
  for (const auto& path : FilesUnder(kJpeg, ".jpg")) {
    EXPECT_TRUE(listed.count(fs::relative(path, kJpeg).string())) << path << " is not in MANIFEST.tsv";
  }
}

// References from other decoders (ImageMagick for jpeg-decoder's own files,
// Firefox for mozilla/): the inverse DCT and chroma upsampling may round
// differently, so a channel may differ by up to 3 and by at most half a unit
// on average. Channel swaps, a wrong CMYK conversion or shifted rows show as
// differences of tens.
TEST(Jpeg, DecoderReferencesMatchClosely) {
  int checked = 0;
  for (const auto& path : FilesUnder(kJpeg + "good/jpeg-decoder-reftest", ".jpg")) {
    const std::string png = fs::path(path).replace_extension(".png").string();
    if (!fs::exists(png)) continue;
    SCOPED_TRACE(path);
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(Slurp(path)));
    const Difference d = Compare(got, Reference(png));
    EXPECT_TRUE(d.Within(3, 0.5)) << d;
    ++checked;
  }
  EXPECT_EQ(checked, 36);
}

// Firefox converts Adobe CMYK as we do, R = C * K / 255 truncated, on the
// same libjpeg-turbo output: the pictures must be identical.
TEST(Jpeg, AdobeCmykMatchesTheBrowserExactly) {
  for (const char* name : {"mozilla/jpg-cmyk-1", "mozilla/jpg-cmyk-2"}) {
    const std::string base = kJpeg + "good/jpeg-decoder-reftest/" + name;
    SCOPED_TRACE(base);
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(Slurp(base + ".jpg")));
    const Difference d = Compare(got, Reference(base + ".png"));
    EXPECT_TRUE(d.Exact()) << d;
  }
  // Pillow's Adobe YCCK sample against its RGB twin: two separate encodings
  // of one photo, so only close on average; an uninverted or swapped
  // conversion would be off by about a hundred.
  TBitmap cmyk, rgb;
  ASSERT_NO_THROW(cmyk = Decode(Slurp(kJpeg + "good/pillow/pil_sample_cmyk.jpg")));
  ASSERT_NO_THROW(rgb = Decode(Slurp(kJpeg + "good/pillow/pil_sample_rgb.jpg")));
  const Difference d = Compare(cmyk, ToImage(rgb));
  EXPECT_TRUE(d.Within(64, 8.0)) << d;
}

std::string PpmMd5(const TBitmap& bmp) {
  QByteArray ppm = QByteArray("P6\n") + QByteArray::number(bmp.Width()) + " " +
                   QByteArray::number(bmp.Height()) + "\n255\n";
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      const std::uint32_t p = bmp.Row(y)[x];
      ppm.append(static_cast<char>(p >> 16)).append(static_cast<char>(p >> 8)).append(static_cast<char>(p));
    }
  }
  return QCryptographicHash::hash(ppm, QCryptographicHash::Md5).toHex().toStdString();
}

TEST(Jpeg, LibjpegTurboTestImages) {
  // Default djpeg settings, which the TurboJPEG decode shares, give these
  // exact pixels for the Huffman and the arithmetic-coded file alike
  // (libjpeg-turbo-md5.tsv).
  for (const char* name : {"testimgint.jpg", "testimgari.jpg"}) {
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(Slurp(kJpeg + "good/libjpeg-turbo/" + name)));
    EXPECT_EQ(PpmMd5(got), "4aaa551ce59d429ac673f730a56cd73d") << name;
  }
  // testorig.ppm is the picture testorig.jpg was made from: close, not equal.
  TBitmap got;
  ASSERT_NO_THROW(got = Decode(Slurp(kJpeg + "good/libjpeg-turbo/testorig.jpg")));
  const Difference d = Compare(got, Reference(kJpeg + "good/libjpeg-turbo/testorig.ppm"));
  EXPECT_TRUE(d.Within(4, 0.5)) << d;
}

// The offset of the first marker `code` (the FF byte), or npos.
std::size_t FindMarker(const std::string& jpeg, unsigned char code, std::size_t from = 2) {
  for (std::size_t i = from; i + 1 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code)
      return i;
  }
  return std::string::npos;
}

TEST(Jpeg, OversizedHeadersAreRefusedBeforeDecoding) {
  // libjpeg's own limit.
  EXPECT_NE(DecodeError(Slurp(kJpeg + "bad/jpeg-decoder-crashtest/max_size.jpg")).find("65500"),
            std::string::npos);
  // Sizes libjpeg accepts but tolva does not: the message is the size
  // check's, which comes before any pixel memory.
  const std::string orig = Slurp(kJpeg + "good/libjpeg-turbo/testorig.jpg");
  const std::size_t sof = FindMarker(orig, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  const struct {
    int w, h;
    const char* reason;
  } cases[] = {{40000, 8, "40000 x 8 is too large"}, {30000, 30000, "30000 x 30000 is too large"}};
  for (const auto& c : cases) {
    std::string jpeg = orig;
    jpeg[sof + 5] = static_cast<char>(c.h >> 8);
    jpeg[sof + 6] = static_cast<char>(c.h & 0xFF);
    jpeg[sof + 7] = static_cast<char>(c.w >> 8);
    jpeg[sof + 8] = static_cast<char>(c.w & 0xFF);
    EXPECT_NE(DecodeError(jpeg).find(c.reason), std::string::npos) << DecodeError(jpeg);
  }
}

// A progressive JPEG made here, of a gradient, in RGB or CMYK.
std::string MakeProgressiveJpeg(bool cmyk) {
  const int w = 48, h = 40;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<unsigned char>(x * 5);
      p[1] = static_cast<unsigned char>(y * 6);
      p[2] = static_cast<unsigned char>(255 - x * 3);
      p[3] = static_cast<unsigned char>(200 + y);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, pixels.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGBX, &out, &size,
                             TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  tjFree(out);
  tjDestroy(tj);
  EXPECT_EQ(rc, 0);
  return jpeg;
}

// libjpeg-turbo reports a fatal error that follows a warning as a warning;
// the decode must still fail, with the fatal error's text. Here the warning
// is a stray byte before a marker, the fatal error bad progression
// parameters in the last scan.
TEST(Jpeg, FatalErrorAfterAWarningIsStillAnError) {
  for (bool cmyk : {false, true}) {
    SCOPED_TRACE(cmyk ? "CMYK" : "RGB");
    const std::string good = MakeProgressiveJpeg(cmyk);
    ASSERT_FALSE(good.empty());
    TBitmap clean;
    ASSERT_NO_THROW(clean = Decode(good));

    std::size_t lastSos = std::string::npos;
    for (std::size_t at = FindMarker(good, 0xDA); at != std::string::npos;
         at = FindMarker(good, 0xDA, at + 2)) {
      lastSos = at;
    }
    ASSERT_NE(lastSos, std::string::npos);
    std::string badScan = good;
    const std::size_t ns = static_cast<unsigned char>(badScan[lastSos + 4]);
    badScan[lastSos + 5 + 2 * ns] = 0x50;      // Ss
    badScan[lastSos + 5 + 2 * ns + 1] = 0x50;  // Se

    const std::size_t dqt = FindMarker(good, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    const auto withStrayByte = [&](std::string s) { return s.insert(dqt, 1, '\0'); };

    // The warning alone: the same picture.
    TBitmap warned;
    ASSERT_NO_THROW(warned = Decode(withStrayByte(good)));
    EXPECT_TRUE(Compare(warned, ToImage(clean)).Exact());
    // The fatal error alone, and after the warning.
    for (const std::string& bad : {badScan, withStrayByte(badScan)}) {
      const std::string error = DecodeError(bad);
      EXPECT_NE(error.find("progressive"), std::string::npos) << (error.empty() ? "a picture" : error);
    }
  }
}

// ---------------------------------------------------------------------------
// Files

class PictureFiles : public test::ScratchDirTest {};

TEST_F(PictureFiles, FormatComesFromTheContentNotTheName) {
  const std::string jpeg = Slurp(kJpeg + "good/libjpeg-turbo/testimgint.jpg");
  const std::string bmp = Slurp(kSuite + "g/pal8.bmp");
  Spit(Path("IMG_0001.JPG"), jpeg);
  Spit(Path("picture.jpg"), bmp);
  Spit(Path("noname"), bmp);
  Spit(Path("picture.bmp"), jpeg);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"IMG_0001.JPG", jpeg}, {"picture.jpg", bmp}, {"noname", bmp}, {"picture.bmp", jpeg}}) {
    SCOPED_TRACE(name);
    TBitmap loaded;
    ASSERT_NO_THROW(loaded = LoadPicture(Path(name)));
    EXPECT_TRUE(Compare(loaded, ToImage(Decode(bytes))).Exact());
  }
  EXPECT_EQ(ReadPictureFile(Path("picture.jpg")), bmp);
}

// The show's reader keeps its read buffer from file to file: every load
// gives its own file's picture whatever the load before left in the buffer
// (a longer or a shorter file, a failure), and loads on several threads at
// once each get theirs.
TEST_F(PictureFiles, AReaderGivesEveryFileItsOwnPictureWhateverCameBefore) {
  Spit(Path("a.jpg"), Slurp(kJpeg + "good/libjpeg-turbo/testimgint.jpg"));
  Spit(Path("b.bmp"), Slurp(kSuite + "g/pal8.bmp"));
  Spit(Path("text.jpg"), "hello");
  const TBitmap a = LoadPicture(Path("a.jpg")), b = LoadPicture(Path("b.bmp"));
  PictureReader reader;
  for (const char* name : {"a.jpg", "b.bmp", "text.jpg", "a.jpg", "text.jpg", "b.bmp", "a.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    if (std::string(name) == "text.jpg") {
      EXPECT_THROW(reader.Load(path), PictureError);
    } else {
      EXPECT_TRUE(test::SamePixelsAs(reader.Load(path), name[0] == 'a' ? a : b));
    }
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const bool first = (i + t) % 2 == 0;
        if (!test::SamePixelsAs(reader.Load(Path(first ? "a.jpg" : "b.bmp")), first ? a : b)) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureFiles, WhatIsNotAPictureFileFailsAtOnce) {
  ASSERT_EQ(::mkfifo(Path("fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(Path("folder.jpg"));
  Spit(Path("empty.jpg"), "");
  Spit(Path("text.jpg"), "hello");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {Path("fifo.jpg"), "not a regular file"},  // must not wait for a writer
      {Path("folder.jpg"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {Path("missing.jpg"), "cannot open"},
      {Path("empty.jpg"), "empty"},
      {Path("text.jpg"), "not a picture tolva knows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      LoadPicture(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << "the message names the file";
    }
  }
}

TEST_F(PictureFiles, FileLargerThanTheLimitIsNotRead) {
  // A sparse file: its size is refused from fstat, without reading.
  const std::string path = Path("huge.bmp");
  Spit(path, "BM");
  fs::resize_file(path, kMaxFileBytes + 1);
  try {
    ReadPictureFile(path);
    ADD_FAILURE() << "read";
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Truncation: every cut either decodes or throws PictureError; where the
// defined behaviour says which, it is checked.

std::vector<std::size_t> CutLengths(std::size_t size) {
  std::set<std::size_t> cuts;
  for (std::size_t n = 0; n < std::min<std::size_t>(size, 160); ++n) cuts.insert(n);
  for (std::size_t i = 1; i < 48; ++i) cuts.insert(size * i / 48);
  for (std::size_t back = 1; back <= 8 && back <= size; ++back) cuts.insert(size - back);
  return {cuts.begin(), cuts.end()};
}

TEST(Truncated, UncompressedBmpCutAnywhereIsRefused) {
  // Uncompressed data must be complete: every cut fails, except cutting off
  // no more than the last row's padding.
  for (const char* name : {"g/pal1.bmp", "g/pal4.bmp", "g/pal8os2.bmp", "g/rgb16-565.bmp", "g/rgb24.bmp",
                           "g/rgb32bf.bmp", "g/pal8v5.bmp", "g/pal8topdown.bmp"}) {
    const std::string bytes = Slurp(kSuite + name);
    for (std::size_t n : CutLengths(bytes.size())) {
      const std::string error = DecodeError(bytes.substr(0, n));
      // A row's padding is at most 3 bytes.
      if (n + 3 < bytes.size()) {
        EXPECT_NE(error, "") << name << " cut to " << n;
      }
    }
  }
}

TEST(Truncated, RleBmpAndJpegCutAnywhereNeverCrash) {
  // RLE cut while rows are still missing: refused. These files end with an
  // end of line and the end-of-bitmap marker, which the last row does
  // without.
  for (const char* name : {"g/pal4rle.bmp", "g/pal8rle.bmp", "q/pal8rlecut.bmp"}) {
    const std::string bytes = Slurp(kSuite + name);
    for (std::size_t n : CutLengths(bytes.size())) {
      const std::string error = DecodeError(bytes.substr(0, n));
      if (n + 4 < bytes.size()) {
        EXPECT_NE(error, "") << name << " cut to " << n;
      }
    }
  }
  // A JPEG cut before its first scan's data fails. A single-scan JPEG cut
  // anywhere after that decodes, with a warning, to its full size; a
  // progressive one may also fail there, when the cut falls inside a later
  // scan's tables (libjpeg reads its stand-in end marker as table bytes).
  const struct {
    const char* name;
    bool singleScan;
  } jpegs[] = {{"good/libjpeg-turbo/testorig.jpg", true},
               {"good/libjpeg-turbo/testimgari.jpg", true},
               {"good/jpeg-decoder-reftest/mozilla/jpg-cmyk-2.jpg", true},
               {"good/pillow/hopper_gray.jpg", true},
               {"good/jpeg-decoder-reftest/mozilla/jpg-progressive.jpg", false}};
  for (const auto& [name, singleScan] : jpegs) {
    const std::string bytes = Slurp(kJpeg + name);
    const std::size_t sos = FindMarker(bytes, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const std::size_t scanData =
        sos + 2 +
        (static_cast<unsigned char>(bytes[sos + 2]) << 8 | static_cast<unsigned char>(bytes[sos + 3]));
    const TBitmap whole = Decode(bytes);
    for (std::size_t n : CutLengths(bytes.size())) {
      TBitmap got;
      const std::string cut = bytes.substr(0, n);
      try {
        got = Decode(cut);
      } catch (const PictureError&) {
        EXPECT_TRUE(n < scanData || !singleScan) << name << " cut to " << n << " has its scan header";
        continue;
      }
      EXPECT_GE(n, scanData) << name << " cut to " << n;
      EXPECT_EQ(got.Width(), whole.Width());
      EXPECT_EQ(got.Height(), whole.Height());
    }
  }
}

}  // namespace
}  // namespace tolva

namespace tolva {
namespace {

// ---------------------------------------------------------------------------
// References from other programs: ImageMagick (convert -auto-orient), netpbm
// (convert to PAM), libwebp's dwebp and libheif's heif-convert, read back as PAM
// or PPM.

struct Pam {
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<int> samples;  // row by row, depth samples a pixel
  int At(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * depth + c]; }
};

using test::RunTool;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A P5, P6 or P7 file; width 0 when it is none of them.
Pam ParsePam(const std::string& bytes) {
  Pam pam;
  std::istringstream in(bytes);
  std::string magic, word;
  in >> magic;
  const auto number = [&](int& v) {
    while (in >> std::ws && in.peek() == '#') std::getline(in, word);  // comments
    in >> v;
  };
  if (magic == "P6" || magic == "P5") {
    number(pam.width);
    number(pam.height);
    number(pam.maxval);
    pam.depth = magic == "P6" ? 3 : 1;
    in.get();
  } else if (magic == "P7") {
    while (in >> word && word != "ENDHDR") {
      if (word == "WIDTH") in >> pam.width;
      else if (word == "HEIGHT") in >> pam.height;
      else if (word == "DEPTH") in >> pam.depth;
      else if (word == "MAXVAL") in >> pam.maxval;
      else std::getline(in, word);
    }
    in.get();
  } else {
    return {};
  }
  const std::size_t n = static_cast<std::size_t>(pam.width) * pam.height * pam.depth;
  const int bytesPer = pam.maxval > 255 ? 2 : 1;
  std::string raw(n * bytesPer, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  if (static_cast<std::size_t>(in.gcount()) != raw.size()) return {};
  pam.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    pam.samples[i] = bytesPer == 1 ? static_cast<unsigned char>(raw[i])
                                   : static_cast<unsigned char>(raw[2 * i]) << 8 |
                                         static_cast<unsigned char>(raw[2 * i + 1]);
  }
  return pam;
}

// The reference as tolva must show it: each sample rounded to 8 bits, gray
// made RGB, then the colour over black through its alpha.
QImage OverBlackReference(const Pam& pam) {
  QImage img(pam.width, pam.height, QImage::Format_RGB32);
  const auto to8 = [&](int v) {
    return static_cast<int>((static_cast<std::int64_t>(v) * 255 + pam.maxval / 2) / pam.maxval);
  };
  const bool gray = pam.depth <= 2, alpha = pam.depth == 2 || pam.depth == 4;
  for (int y = 0; y < pam.height; ++y) {
    for (int x = 0; x < pam.width; ++x) {
      const int a = alpha ? to8(pam.At(x, y, pam.depth - 1)) : 255;
      int rgb[3];
      for (int c = 0; c < 3; ++c) rgb[c] = (to8(pam.At(x, y, gray ? 0 : c)) * a + 127) / 255;
      img.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
    }
  }
  return img;
}

// Upright JPEGs: both sets of EXIF orientation examples, and the files whose
// orientation is missing, damaged or 0, against ImageMagick's -auto-orient
// (libjpeg-turbo too, through the libjpeg API: the pixels agree to a unit).
TEST(Orientation, JpegsShowAsTheCameraMeantThem) {
  std::vector<std::string> files = FilesUnder(kJpeg + "good/exif-orientation-examples", ".jpg");
  for (const char* name :
       {"hopper.jpg", "hopper_orientation_2.jpg", "hopper_orientation_3.jpg", "hopper_orientation_4.jpg",
        "hopper_orientation_5.jpg", "hopper_orientation_6.jpg", "hopper_orientation_7.jpg",
        "hopper_orientation_8.jpg", "orientation_rectangle.jpg"}) {
    files.push_back(kJpeg + "good/pillow/" + name);
  }
  ASSERT_EQ(files.size(), 27u);
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(path));
    const Pam ref = ParsePam(RunTool("convert " + Quoted(path) + " -auto-orient ppm:-"));
    ASSERT_GT(ref.width, 0) << "no reference";
    const Difference d = Compare(got, OverBlackReference(ref));
    EXPECT_TRUE(d.Within(1, 0.01)) << d;
  }
}

// The orientation read from every JPEG of the test data, against what
// MANIFEST.tsv says the file states: a value of 1 to 8 is used, anything
// else (none, 0, a damaged block) leaves the picture as stored.
TEST(Orientation, ReadFromExifOrLeftAsStored) {
  std::istringstream in(Slurp(kJpeg + "MANIFEST.tsv"));
  std::string line;
  int rotated = 0;
  while (std::getline(in, line)) {
    const auto cols = Split(line, '\t');
    if (line.empty() || line[0] == '#' || cols.size() < 8 || cols[0] == "file") continue;
    const std::string bytes = Slurp(kJpeg + cols[0]);
    const int stated = std::atoi(cols[7].c_str());
    const int expected =
        cols[7].find_first_not_of("0123456789") == std::string::npos && stated >= 1 && stated <= 8 ? stated
                                                                                                   : 1;
    EXPECT_EQ(JpegOrientation(Bytes(bytes), bytes.size()), expected) << cols[0] << " states " << cols[7];
    rotated += expected > 1;
  }
  EXPECT_GE(rotated, 22);
}

// An EXIF block made here with one orientation entry: a value outside 1..8,
// the wrong type, or a block cut short shows the picture as stored.
TEST(Orientation, OutOfRangeOrDamagedTagsShowThePictureAsStored) {
  const std::string jpeg = Slurp(kJpeg + "good/pillow/hopper.jpg");
  const auto withExif = [&](int type, int value, std::size_t cut) {
    std::string tiff =
        std::string("II*\0\x08\0\0\0", 8) + std::string("\x01\0", 2) + std::string("\x12\x01", 2);
    tiff += static_cast<char>(type);
    tiff += std::string("\0\x01\0\0\0", 5);
    tiff += static_cast<char>(value & 0xFF);
    tiff += static_cast<char>(value >> 8);
    tiff += std::string("\0\0\0\0\0\0", 6);
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    app1 = app1.substr(0, app1.size() - cut);
    const std::size_t len = app1.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) +
           app1 + jpeg.substr(2);
  };
  const struct {
    int type, value;
    std::size_t cut;
    int expected;
  } cases[] = {{3, 6, 0, 6},      {3, 8, 0, 8}, {3, 1, 0, 1}, {3, 0, 0, 1},  {3, 9, 0, 1},
               {3, 0xFFFF, 0, 1}, {4, 6, 0, 1}, {1, 6, 0, 1}, {3, 6, 10, 1}, {3, 6, 20, 1}};
  for (const auto& c : cases) {
    const std::string bytes = withExif(c.type, c.value, c.cut);
    SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value) + " cut " +
                 std::to_string(c.cut));
    EXPECT_EQ(JpegOrientation(Bytes(bytes), bytes.size()), c.expected);
    const TBitmap got = DecodePicture(Bytes(bytes), bytes.size());
    EXPECT_TRUE(Compare(got, ToImage(Orient(Decode(jpeg), c.expected))).Exact());
  }
}

// PngSuite against ImageMagick's decode: every colour type and depth,
// palettes, interlacing, tRNS and alpha, composited over black exactly.
// (netpbm's pngtopam is no reference here: it drops a truecolour picture's
// tRNS colour.) ImageMagick gives the stored values, so the stored picture
// is compared: most of the suite carries gAMA 1.0, which the load converts
// (test_colour.cpp holds the loaded pictures against LittleCMS).
TEST(Png, PngSuiteMatchesImageMagickOverBlackExactly) {
  const auto files = FilesUnder(kData + "/png/pngsuite", ".png");
  ASSERT_GE(files.size(), 50u);
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    TBitmap got;
    ASSERT_NO_THROW(got = Decode(Slurp(path)));
    const Pam ref = ParsePam(RunTool("convert " + Quoted(path) + " pam:-"));
    ASSERT_GT(ref.width, 0) << "no reference";
    const Difference d = Compare(got, OverBlackReference(ref));
    EXPECT_TRUE(d.Exact()) << d;
  }
}

// Every 16-bit value rounds to the nearest 8-bit one (not truncated), and a
// 16-bit alpha is rounded before it is applied.
TEST(Png, SixteenBitChannelsRoundToNearest) {
  QImage gray(256, 256, QImage::Format_Grayscale16);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x)
      reinterpret_cast<std::uint16_t*>(gray.scanLine(y))[x] = static_cast<std::uint16_t>(y * 256 + x);
  }
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(gray.save(&buffer, "PNG"));
  const TBitmap got =
      DecodePng(reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<std::size_t>(png.size()));
  int wrong = 0;
  for (int v = 0; v < 65536; ++v) {
    const std::uint32_t e = (static_cast<std::uint32_t>(v) * 255 + 32767) / 65535;
    wrong += got.Row(v / 256)[v % 256] != (0xFF000000u | e << 16 | e << 8 | e);
  }
  EXPECT_EQ(wrong, 0);
}

// libwebp's test files against dwebp's decode (straight RGBA, composited
// here): lossy, lossless and alpha alike; what dwebp refuses, tolva refuses.
TEST(Webp, EveryTestFileMatchesDwebpOverBlackExactly) {
  const auto files = FilesUnder(kData + "/webp", ".webp");
  ASSERT_GE(files.size(), 100u);
  int decoded = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    const Pam ref = ParsePam(RunTool("dwebp -pam " + Quoted(path) + " -o -"));
    if (ref.width == 0) {
      EXPECT_THROW(LoadPicture(path), PictureError);
      continue;
    }
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(path));
    const Difference d = Compare(got, OverBlackReference(ref));
    EXPECT_TRUE(d.Exact()) << d;
    ++decoded;
  }
  EXPECT_GE(decoded, 100);
}

class MadeFiles : public PictureFiles {};

// An animated WebP made with img2webp: its first frame.
TEST_F(MadeFiles, AnimatedWebpShowsItsFirstFrame) {
  QImage first(20, 10, QImage::Format_ARGB32), second(20, 10, QImage::Format_ARGB32);
  first.fill(qRgba(200, 100, 50, 255));
  for (int x = 0; x < 10; ++x) first.setPixel(x, 3, qRgba(255, 255, 255, 128));
  second.fill(qRgba(0, 0, 255, 255));
  ASSERT_TRUE(first.save(QString::fromStdString(Path("1.png"))));
  ASSERT_TRUE(second.save(QString::fromStdString(Path("2.png"))));
  RunTool("img2webp -lossless " + Quoted(Path("1.png")) + " " + Quoted(Path("2.png")) + " -o " +
          Quoted(Path("anim.webp")));
  TBitmap got;
  ASSERT_NO_THROW(got = LoadPicture(Path("anim.webp")));
  ASSERT_EQ(got.Width(), 20);
  ASSERT_EQ(got.Height(), 10);
  EXPECT_EQ(got.Row(0)[0], 0xFFC86432u);
  EXPECT_EQ(got.Row(3)[0], 0xFF808080u);  // white at alpha 128 over black
  EXPECT_EQ(got.Row(3)[10], 0xFFC86432u);
}

// HEIF and AVIF: the primary image at its size, the pixels of libheif's own
// heif-convert.
TEST_F(MadeFiles, HeifAndAvifExamplesMatchHeifConvert) {
  for (const char* name : {"example.heic", "example.avif"}) {
    SCOPED_TRACE(name);
    const std::string path = kData + "/heif/" + name;
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(path));
    // heif-convert writes every top-level image, numbered when there are
    // several; the primary one must be among them.
    RunTool("heif-convert " + Quoted(path) + " " + Quoted(Path("ref.png")));
    std::ostringstream why;
    bool matched = false;
    for (const auto& ref : FilesUnder(dir_, ".png")) {
      const Difference d = Compare(got, Reference(ref));
      matched = matched || d.Within(2, 0.1);
      why << ref << ": " << d << "\n";
      fs::remove(ref);
    }
    EXPECT_TRUE(matched) << why.str();
    EXPECT_GT(got.Width(), 100);
  }
}

// Broken files of every format: a picture or a PictureError, never a crash.
// The heif corpus is mostly fuzzing finds; PNG and WebP files cut anywhere
// must be refused (they cannot be decoded completely).
TEST(Broken, HeifCorpusAndCutFilesFailCleanly) {
  int refused = 0;
  for (const auto& path : FilesUnder(kData + "/heif/corpus", ".heic")) {
    refused += DecodeError(Slurp(path)) != "";
  }
  for (const auto& path : FilesUnder(kData + "/heif/corpus", ".heif")) {
    refused += DecodeError(Slurp(path)) != "";
  }
  for (const auto& path : FilesUnder(kData + "/heif/corpus", ".avif")) {
    refused += DecodeError(Slurp(path)) != "";
  }
  EXPECT_GT(refused, 50);
  for (const char* name :
       {"/png/pngsuite/basn6a16.png", "/png/pngsuite/ibasn3p08.png", "/webp/lossless_vec_1_0.webp",
        "/webp/test.webp", "/webp/lossy_alpha1.webp", "/heif/example.avif"}) {
    const std::string bytes = Slurp(kData + name);
    for (std::size_t n : CutLengths(bytes.size())) {
      if (n == bytes.size()) continue;
      const std::string error = DecodeError(bytes.substr(0, n));
      EXPECT_NE(error, "") << name << " cut to " << n;
    }
  }
}

// The size caps hold for every format, from the header: a PNG's IHDR, a
// WebP's VP8X canvas, a JPEG XL codestream's size header (GIF's screen:
// GifSizesAndDamage).
TEST(PictureSize, NewFormatsAreRefusedFromTheHeader) {
  const auto crc = [](const std::string& s) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto le24 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
  };
  const auto png = [&](std::uint32_t w, std::uint32_t h) {
    const std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5);
    // libpng reads the header chunks up to the first IDAT.
    return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + ihdr + be32(crc(ihdr)) + be32(0) + "IDAT" +
           be32(crc("IDAT"));
  };
  const auto webp = [&](std::uint32_t w, std::uint32_t h) {
    const std::string vp8x = std::string("VP8X\x0A\0\0\0\0\0\0\0", 12) + le24(w - 1) + le24(h - 1);
    return "RIFF" + std::string{static_cast<char>(vp8x.size() + 4), 0, 0, 0} + "WEBP" + vp8x;
  };
  // A JPEG XL codestream's size header (bits from the lowest up): no
  // multiples of 8; the height and the width each as selector 2 (18 bits of
  // side - 1) or 0 (9 bits); then metadata all default.
  const auto jxl = [](std::uint32_t w, std::uint32_t h) {
    std::string out("\xFF\x0A", 2);
    std::uint64_t bits = 0;
    int n = 0;
    const auto put = [&](std::uint64_t v, int count) {
      bits |= v << n;
      n += count;
    };
    const auto side = [&](std::uint32_t v) {
      const bool small = v <= 512;
      put(small ? 0 : 2, 2);
      put(v - 1, small ? 9 : 18);
    };
    put(0, 1);
    side(h);
    put(0, 3);  // the width given on its own
    side(w);
    put(1, 1);
    for (int i = 0; i < 8; ++i) out += static_cast<char>(bits >> (8 * i));
    return out + std::string(32, '\0');
  };
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {{jxl(40000, 8), "40000 x 8 is too large"},
               {jxl(20000, 20000), "20000 x 20000 is too large"},
               {png(40000, 8), "40000 x 8 is too large"},
               {png(20000, 20000), "20000 x 20000 is too large"},
               {webp(16384, 16384), "16384 x 16384 is too large"}};
  for (const auto& c : cases) {
    EXPECT_NE(DecodeError(c.bytes).find(c.reason), std::string::npos) << "[" << DecodeError(c.bytes) << "]";
  }
}

// ---------------------------------------------------------------------------
// JPEG XL, made with cjxl here, against djxl's decode of the same file.

// A binary PPM or PAM of w x h pixels, channel values from `value`.
std::string Netpbm(int w, int h, int depth, int (*value)(int x, int y, int c)) {
  std::string out = depth == 3 ? "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n"
                               : "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                                     "\nDEPTH " + std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " +
                                     (depth == 4   ? "RGB_ALPHA"
                                      : depth == 1 ? "GRAYSCALE"
                                                   : "GRAYSCALE_ALPHA") +
                                     "\nENDHDR\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < depth; ++c) out += static_cast<char>(value(x, y, c) & 0xFF);
    }
  }
  return out;
}

int Busy(int x, int y, int c) { return (x * 37 + y * 11 + c * 85 + (x * y) % 23 * 7) & 0xFF; }
int Smooth(int x, int y, int c) { return c == 3 ? 40 + x * 5 : x * 4 + y * 2 + c * 30; }

// Lossless and lossy, alpha, gray, bare codestream and container, JPEGs
// carried over whole with their orientation, an animation: each as djxl
// shows it (upright, over black).
TEST_F(MadeFiles, JpegXlMatchesDjxl) {
  const std::string kPillow = kData + "/jpeg/good/pillow/";
  Spit(Path("busy.ppm"), Netpbm(61, 37, 3, Busy));
  Spit(Path("alpha.pam"), Netpbm(40, 31, 4, Smooth));
  Spit(Path("gray.pam"), Netpbm(33, 17, 1, Busy));
  QImage red(30, 20, QImage::Format_RGB32), blue(30, 20, QImage::Format_RGB32);
  red.fill(qRgb(220, 20, 10));
  blue.fill(qRgb(0, 0, 255));
  ASSERT_TRUE(red.save(QString::fromStdString(Path("red.png"))));
  ASSERT_TRUE(blue.save(QString::fromStdString(Path("blue.png"))));
  RunTool("convert -delay 10 " + Quoted(Path("red.png")) + " " + Quoted(Path("blue.png")) + " -loop 0 " +
          Quoted(Path("anim.gif")));
  const struct {
    const char* name;
    std::string source, options;
    bool exact;
    int width, height;
    std::string firstBytes;
  } cases[] = {
      {"lossless", Path("busy.ppm"), "-d 0", true, 61, 37, ""},
      {"lossless bare codestream", Path("busy.ppm"), "-d 0 --container=0", true, 61, 37, "\xFF\x0A"},
      {"lossless in a container", Path("busy.ppm"), "-d 0 --container=1", true, 61, 37,
       std::string("\0\0\0\x0CJXL ", 8)},
      {"lossy", Path("busy.ppm"), "-d 1", false, 61, 37, ""},
      {"lossy alpha", Path("alpha.pam"), "-d 1", false, 40, 31, ""},
      {"lossless alpha", Path("alpha.pam"), "-d 0", true, 40, 31, ""},
      {"lossless gray", Path("gray.pam"), "-d 0", true, 33, 17, ""},
      {"a JPEG carried over", kPillow + "hopper.jpg", "", true, 128, 128, ""},
      {"orientation 3", kPillow + "hopper_orientation_3.jpg", "", true, 128, 128, ""},
      {"orientation 6", kPillow + "hopper_orientation_6.jpg", "", true, 128, 128, ""},
      {"orientation 8 of a landscape photo", kData + "/jpeg/good/exif-orientation-examples/Landscape_8.jpg",
       "", true, 1800, 1200, ""},
      {"animation: its first frame", Path("anim.gif"), "-d 0", true, 30, 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunTool("cjxl " + c.options + " " + Quoted(c.source) + " " + Quoted(Path("t.jxl")) + " 2>/dev/null");
    const std::string jxl = Slurp(Path("t.jxl"));
    ASSERT_FALSE(jxl.empty()) << "cjxl made nothing";
    EXPECT_EQ(jxl.substr(0, c.firstBytes.size()), c.firstBytes);
    EXPECT_EQ(SniffFormat(Bytes(jxl), jxl.size()), PictureFormat::Jxl);
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(Path("t.jxl")));
    EXPECT_EQ(got.Width(), c.width);
    EXPECT_EQ(got.Height(), c.height);
    // djxl writes PAM only for pictures with alpha (an animation's frames
    // numbered), PPM or PGM for the others.
    for (const char* name : {"ref.pam", "ref-0.pam", "ref-1.pam", "ref.ppm"}) fs::remove(Path(name));
    RunTool("djxl " + Quoted(Path("t.jxl")) + " " + Quoted(Path("ref.pam")) + " >/dev/null 2>&1 || djxl " +
            Quoted(Path("t.jxl")) + " " + Quoted(Path("ref.ppm")) + " >/dev/null 2>&1");
    std::string refFile;
    for (const char* name : {"ref.pam", "ref-0.pam", "ref.ppm"})
      if (refFile.empty() && fs::exists(Path(name))) refFile = Path(name);
    ASSERT_FALSE(refFile.empty()) << "djxl wrote nothing";
    const Pam ref = ParsePam(Slurp(refFile));
    ASSERT_GT(ref.width, 0) << "no reference";
    const Difference d = Compare(got, OverBlackReference(ref));
    EXPECT_TRUE(c.exact ? d.Exact() : d.Within(1, 0.05)) << d;
  }
}

// The orientation comes from the codestream's header, and the picture as
// stored is not turned: the loader turns it once. libjxl and libjpeg-turbo
// decode the same coefficients a little differently; a picture turned the
// wrong way differs by far more.
constexpr int kOtherIdct = 20;
constexpr double kOtherIdctMean = 1.0;

TEST_F(MadeFiles, JpegXlOrientationIsReadAndAppliedOnce) {
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string jpeg =
        kData + "/jpeg/good/pillow/" +
        (o == 1 ? std::string("hopper.jpg") : "hopper_orientation_" + std::to_string(o) + ".jpg");
    RunTool("cjxl " + Quoted(jpeg) + " " + Quoted(Path("o.jxl")) + " 2>/dev/null");
    const std::string jxl = Slurp(Path("o.jxl"));
    EXPECT_EQ(kJxlDecoder.Orientation(Bytes(jxl), jxl.size()), o);
    // The stored picture is the JPEG's stored picture; upright, the JPEG's
    // upright one (the same coefficients, decoded by another library).
    const std::string stored = Slurp(jpeg);
    const Difference asStored = Compare(Decode(jxl), ToImage(Decode(stored)));
    EXPECT_TRUE(asStored.Within(kOtherIdct, kOtherIdctMean)) << asStored;
    const Difference upright = Compare(LoadPicture(Path("o.jxl")), ToImage(LoadPicture(jpeg)));
    EXPECT_TRUE(upright.Within(kOtherIdct, kOtherIdctMean)) << upright;
  }
  EXPECT_EQ(kJxlDecoder.Orientation(Bytes(std::string("\xFF\x0A", 2)), 2), 1);
}

// The colour description matches the pixels the decoder gives: a picture
// kept in its own colour space is described by the file's encoding (sRGB
// as such, others by their ICC profile); one coded in libjxl's absolute
// space comes in sRGB and is described so. GIF says nothing of colours.
TEST_F(MadeFiles, JpegXlColourDescriptionFitsItsPixels) {
  Spit(Path("srgb.ppm"), Netpbm(16, 8, 3, Busy));
  // ImageMagick's PNG carries a gAMA chunk of 1/2.2: a pure power law, not
  // sRGB's curve.
  RunTool("convert -size 16x8 gradient:red-blue " + Quoted(Path("gamma.png")));
  using Kind = ColourDescription::Kind;
  const struct {
    const char* source;
    const char* options;
    Kind kind;
  } cases[] = {
      {"srgb.ppm", "-d 0", Kind::Srgb},
      {"srgb.ppm", "-d 1", Kind::Srgb},
      {"gamma.png", "-d 0", Kind::Icc},
      {"gamma.png", "-d 1", Kind::Srgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.options);
    RunTool(std::string("cjxl ") + c.options + " " + Quoted(Path(c.source)) + " " + Quoted(Path("t.jxl")) +
            " 2>/dev/null");
    const std::string jxl = Slurp(Path("t.jxl"));
    ASSERT_FALSE(jxl.empty());
    const ColourDescription colour = kJxlDecoder.Colour(Bytes(jxl), jxl.size());
    EXPECT_EQ(colour.Type, c.kind);
    if (c.kind == Kind::Icc) EXPECT_GT(colour.Icc.size(), 100u);
  }
  EXPECT_EQ(kJxlDecoder.Colour(Bytes(std::string("\xFF\x0A", 2)), 2).Type, Kind::Untagged);
  EXPECT_EQ(kGifDecoder.Colour, nullptr);
}

// Cut anywhere, a JPEG XL file gives an error that names the format (or,
// cut only in what follows the picture, the whole picture); never a crash
// or a hang.
TEST_F(MadeFiles, JpegXlCutAnywhereFailsCleanly) {
  Spit(Path("busy.ppm"), Netpbm(61, 37, 3, Busy));
  for (const char* options : {"-d 0 --container=0", "-d 1 --container=1"}) {
    RunTool(std::string("cjxl ") + options + " " + Quoted(Path("busy.ppm")) + " " + Quoted(Path("t.jxl")) +
            " 2>/dev/null");
    const std::string bytes = Slurp(Path("t.jxl"));
    ASSERT_GT(bytes.size(), 100u);
    int refused = 0;
    for (std::size_t n : CutLengths(bytes.size())) {
      if (n == bytes.size()) continue;
      try {
        const TBitmap got = Decode(bytes.substr(0, n));
        EXPECT_EQ(got.Width(), 61) << options << " cut to " << n;
      } catch (const PictureError& e) {
        ++refused;
        if (SniffFormat(Bytes(bytes), n) == PictureFormat::Jxl)
          EXPECT_EQ(std::string(e.what()).rfind("JPEG XL: ", 0), 0u) << e.what();
      }
    }
    EXPECT_GE(refused, static_cast<int>(CutLengths(bytes.size()).size()) - 3) << options;
  }
}

// ---------------------------------------------------------------------------
// GIF: files written here with giflib's encoder (frames, offsets, palettes,
// interlacing, transparency exactly as wanted), and by ImageMagick, against
// ImageMagick's first frame flattened over black.

struct GifFrame {
  int left, top, width, height;
  bool interlaced;
  std::vector<GifColorType> local;  // empty: the global table
  int transparent;                  // -1: none
};

int GifOutput(GifFileType* gif, const GifByteType* bytes, int n) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  return n;
}

// Each frame's pixel (x, y) gets index (x + 2 * y + frame) % colours; rows
// go in the order an interlaced frame stores them.
std::string MakeGif(int width, int height, const std::vector<GifColorType>& global,
                    const std::vector<GifFrame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifOutput, &error);
  EXPECT_NE(gif, nullptr);
  if (!gif) return "";
  EGifSetGifVersion(gif, true);
  ColorMapObject* globalMap =
      global.empty() ? nullptr : GifMakeMapObject(static_cast<int>(global.size()), global.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, globalMap), GIF_OK);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const GifFrame& fr = frames[f];
    if (fr.transparent >= 0) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 10, fr.transparent};
      GifByteType ext[4];
      const std::size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    ColorMapObject* local =
        fr.local.empty() ? nullptr : GifMakeMapObject(static_cast<int>(fr.local.size()), fr.local.data());
    EXPECT_EQ(EGifPutImageDesc(gif, fr.left, fr.top, fr.width, fr.height, fr.interlaced, local), GIF_OK);
    const int colours = static_cast<int>((fr.local.empty() ? global : fr.local).size());
    std::vector<int> rows;
    if (fr.interlaced) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < fr.height; y += step) rows.push_back(y);
    } else {
      for (int y = 0; y < fr.height; ++y) rows.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(fr.width));
    for (int y : rows) {
      for (int x = 0; x < fr.width; ++x)
        line[static_cast<std::size_t>(x)] =
            static_cast<GifPixelType>((x + 2 * y + static_cast<int>(f)) % colours);
      EXPECT_EQ(EGifPutLine(gif, line.data(), fr.width), GIF_OK);
    }
    GifFreeMapObject(local);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(globalMap);
  return out;
}

QImage ImageMagickFirstFrame(const std::string& path) {
  const Pam ref = ParsePam(RunTool("convert " + Quoted(path + "[0]") + " -background black -flatten ppm:-"));
  EXPECT_GT(ref.width, 0) << "no reference";
  return OverBlackReference(ref);
}

TEST_F(MadeFiles, GifFirstFrameOnItsScreenMatchesImageMagick) {
  const std::vector<GifColorType> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 250}};
  const std::vector<GifColorType> eight = {{10, 20, 30}, {200, 100, 50}, {0, 128, 255}, {255, 255, 0},
                                           {90, 90, 90}, {1, 2, 3},      {77, 0, 77},   {240, 10, 140}};
  const struct {
    const char* name;
    int width, height;
    std::vector<GifColorType> global;
    std::vector<GifFrame> frames;
  } cases[] = {
      {"one frame, the global table", 40, 30, four, {{0, 0, 40, 30, false, {}, -1}}},
      {"interlaced, odd height", 23, 19, four, {{0, 0, 23, 19, true, {}, -1}}},
      {"interlaced, fewer rows than a pass", 9, 3, four, {{0, 0, 9, 3, true, {}, -1}}},
      {"a local table over the global one", 16, 12, four, {{0, 0, 16, 12, false, eight, -1}}},
      {"a local table and no global one", 16, 12, {}, {{0, 0, 16, 12, true, eight, -1}}},
      {"a smaller frame inside the screen", 40, 30, four, {{7, 5, 20, 10, false, eight, -1}}},
      {"transparent pixels", 40, 30, four, {{3, 4, 30, 20, false, {}, 2}}},
      {"only the first of two frames",
       20,
       20,
       four,
       {{0, 0, 20, 20, false, {}, -1}, {0, 0, 20, 20, false, eight, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(Path("t.gif"), MakeGif(c.width, c.height, c.global, c.frames));
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(Path("t.gif")));
    EXPECT_EQ(got.Width(), c.width);
    EXPECT_EQ(got.Height(), c.height);
    const Difference d = Compare(got, ImageMagickFirstFrame(Path("t.gif")));
    EXPECT_TRUE(d.Exact()) << d;
  }
  // A photo made a GIF by ImageMagick, plain and interlaced.
  for (const char* interlace : {"", "-interlace GIF"}) {
    SCOPED_TRACE(interlace);
    RunTool("convert " + Quoted(kData + "/jpeg/good/pillow/hopper.jpg") + " " + interlace + " " +
            Quoted(Path("photo.gif")));
    TBitmap got;
    ASSERT_NO_THROW(got = LoadPicture(Path("photo.gif")));
    const Difference d = Compare(got, ImageMagickFirstFrame(Path("photo.gif")));
    EXPECT_TRUE(d.Exact()) << d;
  }
}

// A first frame reaching past the screen grows the screen; a screen or a
// frame larger than the caps is refused from the header; damaged and cut
// files fail with a message that names the format.
TEST_F(MadeFiles, GifSizesAndDamage) {
  const std::vector<GifColorType> two = {{255, 255, 255}, {0, 0, 0}};
  const TBitmap grown = Decode(MakeGif(10, 10, two, {{4, 6, 10, 8, false, {}, -1}}));
  EXPECT_EQ(grown.Width(), 14);
  EXPECT_EQ(grown.Height(), 14);
  EXPECT_EQ(grown.Row(0)[0], 0xFF000000u);    // outside the frame
  EXPECT_EQ(grown.Row(6)[4], 0xFFFFFFFFu);    // its first pixel, index 0
  EXPECT_EQ(grown.Row(6)[5], 0xFF000000u);    // index 1
  EXPECT_EQ(grown.Row(13)[12], 0xFFFFFFFFu);  // its last row: (8 + 2 * 7) % 2 = 0
  const auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  // A header alone: the screen, a global table of two, one frame of 1 x 1.
  const auto header = [&](int sw, int sh, int fw, int fh) {
    return "GIF89a" + le16(sw) + le16(sh) + std::string("\x80\0\0", 3) +
           std::string("\xFF\xFF\xFF\0\0\0", 6) + "," + le16(0) + le16(0) + le16(fw) + le16(fh) +
           std::string("\0\x02\x02\x4C\x01\0;", 7);
  };
  EXPECT_EQ(Decode(header(1, 1, 1, 1)).Width(), 1);
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {header(65535, 65535, 1, 1), "65535 x 65535 is too large"},
      {header(40000, 1, 1, 1), "40000 x 1 is too large"},
      {header(10, 10, 65535, 3000), "65535 x 3000 is too large"},
      {header(0, 0, 0, 0), "GIF: empty first frame"},
      {"GIF89a" + le16(4) + le16(4) + std::string("\0\0\0;", 4), "GIF: no picture in the file"},
      {"GIF89a" + le16(4) + le16(4) + std::string("\0\0\0", 3) + "," + le16(0) + le16(0) + le16(1) + le16(1) +
           std::string("\0\x02\x02\x4C\x01\0;", 7),
       "GIF: no colour table"},
      {"GIF89a" + le16(4) + le16(4) + std::string("\0\0\0!", 4), "GIF: "},
      {"GIF89a\x01", "GIF: "},
  };
  for (const auto& c : cases) {
    EXPECT_NE(DecodeError(c.bytes).find(c.reason), std::string::npos) << "[" << DecodeError(c.bytes) << "]";
  }
  RunTool("convert " + Quoted(kData + "/jpeg/good/pillow/hopper.jpg") + " -interlace GIF " +
          Quoted(Path("photo.gif")));
  const std::string photo = Slurp(Path("photo.gif"));
  ASSERT_GT(photo.size(), 1000u);
  for (std::size_t n : CutLengths(photo.size())) {
    // The trailer's one byte after the frame is not needed.
    if (n + 1 >= photo.size()) {
      EXPECT_NO_THROW(Decode(photo.substr(0, n)));
      continue;
    }
    EXPECT_EQ(DecodeError(photo.substr(0, n)).rfind(n < 6 ? "PictureError: " : "PictureError: GIF: ", 0), 0u)
        << "cut to " << n;
  }
}

}  // namespace
}  // namespace tolva
