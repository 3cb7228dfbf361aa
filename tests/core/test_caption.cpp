// The caption: what a picture's file tells (the EXIF date taken and the GPS
// position, in each container), the towns table, the text in a locale, and
// the caption and the clock as overlays of the show.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <libheif/heif.h>

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "overlay/caption.h"
#include "overlay/overlay.h"
#include "overlay/towns.h"
#include "picture/facts.h"
#include "picture/picture.h"
#include "show/show.h"

namespace tolva {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An EXIF block ("Exif\0\0", then the TIFF header and its directories) with
// DateTimeOriginal and a GPS position when given, in the byte order asked.
Bytes MakeExif(const char* date, std::optional<std::array<double, 2>> where,
               ExifByteOrder order = EXIF_BYTE_ORDER_INTEL) {
  ExifData* ed = exif_data_new();
  // The order set here governs the directories libexif writes on saving. Entry data is saved byte
  // for byte, so the rationals below must be encoded in this same order.
  exif_data_set_byte_order(ed, order);
  ExifMem* mem = exif_mem_new_default();
  // Builds one entry by hand: the bytes are copied into memory from the default allocator, which
  // the entry frees along with itself. For text the component count equals the byte size; three
  // rationals are 3 components but 24 bytes.
  auto add = [&](ExifIfd ifd, int tag, ExifFormat format, unsigned long components, const void* bytes,
                 unsigned int size) {
    ExifEntry* e = exif_entry_new();
    e->tag = static_cast<ExifTag>(tag);
    e->format = format;
    e->components = components;
    e->size = size;
    e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
    std::memcpy(e->data, bytes, size);
    exif_content_add_entry(ed->ifd[ifd], e);
    // The directory took its own reference when the entry was added. Dropping this one leaves the
    // directory as owner, so the entry lives until the whole EXIF data is released.
    exif_entry_unref(e);
  };
  // An ASCII value counts its closing zero, hence the length plus one. A null date leaves the tag
  // out altogether.
  if (date)
    add(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_FORMAT_ASCII, std::strlen(date) + 1, date,
        static_cast<unsigned int>(std::strlen(date) + 1));
  if (where) {
    // The sign goes into the reference letter and the size into degrees, minutes and seconds, the
    // seconds in thousandths. For -5.3242 that is W, 5/1, 19/1 and 27120/1000, since 0.3242 x 60 =
    // 19.452 and 0.452 x 60 = 27.12. Zero counts as north or east.
    auto angle = [&](int refTag, int tag, double v, char pos, char neg) {
      const char ref[2] = {v < 0 ? neg : pos, 0};
      add(EXIF_IFD_GPS, refTag, EXIF_FORMAT_ASCII, 2, ref, 2);
      const double a = std::abs(v);
      const ExifRational parts[3] = {
          {static_cast<ExifLong>(a), 1},
          {static_cast<ExifLong>(std::fmod(a, 1) * 60), 1},
          {static_cast<ExifLong>(std::round(std::fmod(a * 60, 1) * 60 * 1000)), 1000}};
      unsigned char raw[24];
      // Each rational takes eight bytes, a four-byte numerator and a four-byte denominator, so the
      // three parts fill the 24 bytes exactly.
      for (int i = 0; i < 3; ++i) exif_set_rational(raw + 8 * i, order, parts[i]);
      add(EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, 3, raw, 24);
    };
    angle(EXIF_TAG_GPS_LATITUDE_REF, EXIF_TAG_GPS_LATITUDE, (*where)[0], 'N', 'S');
    angle(EXIF_TAG_GPS_LONGITUDE_REF, EXIF_TAG_GPS_LONGITUDE, (*where)[1], 'E', 'W');
  }
  unsigned char* out = nullptr;
  unsigned int size = 0;
  // The library allocates the saved block and leaves it to the caller, so it is copied into a
  // vector and then freed by hand.
  exif_data_save_data(ed, &out, &size);
  Bytes block(out, out + size);
  std::free(out);
  exif_mem_unref(mem);
  exif_data_unref(ed);
  return block;
}

Bytes FileBytes(const std::string& path) {
  const std::string s = test::Slurp(path);
  return Bytes(s.begin(), s.end());
}

// A JPEG with the block as its first APP1 segment.
Bytes JpegWith(const Bytes& exif) {
  Bytes jpeg = FileBytes(TOLVA_TESTDATA "/jpeg/good/pillow/hopper.jpg");
  // A JPEG segment's length counts its own two bytes but not the FF E1 marker, and is stored high
  // byte first. It has 16 bits, so the block may hold at most 65533 bytes.
  const std::size_t length = exif.size() + 2;
  Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // Offset 2 is just behind the two-byte start-of-image marker, ahead of every segment the file
  // already has.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// The CRC that PNG chunks carry, worked out bit by bit without a table: the register starts as all
// ones, shifts right with the reflected polynomial, and is inverted at the end.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// A PNG with an eXIf chunk (the bare TIFF block) before its image data.
Bytes PngWith(const Bytes& exif) {
  Bytes png = FileBytes(TOLVA_TESTDATA "/png/pngsuite/basn2c08.png");
  // Drops the six bytes of "Exif\0\0", so the block passed in must be at least that long.
  const Bytes tiff(exif.begin() + 6, exif.end());
  Bytes chunk = {0, 0, 0, 0, 'e', 'X', 'I', 'f'};
  // Fills the four zero bytes with the length, high byte first: i = 0 takes bits 24 to 31, i = 3
  // the lowest eight. The length counts the data alone, not the type or the CRC.
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<std::uint8_t>(tiff.size() >> (24 - 8 * i));
  chunk.insert(chunk.end(), tiff.begin(), tiff.end());
  // The CRC covers the chunk type and the data but not the length, so it starts four bytes in. It
  // must be computed before its own bytes are appended.
  const std::uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  // The signature takes 8 bytes, and IHDR takes 25: 4 of length, 4 of type, 13 of data and 4 of
  // CRC.
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // after IHDR
  return png;
}

// A WebP file whose RIFF holds an EXIF chunk (after a chunk of odd size,
// padded) besides its picture.
Bytes WebpWith(const Bytes& exif) {
  // The first chunk declares 3 bytes and is followed by one zero byte of padding. A reader that
  // steps by the declared size without rounding up to even would look for the EXIF header one byte
  // too early.
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P',
                'X', 'Y', 'Z', ' ', 3, 0, 0, 0, 1,   2,   3,   0};
  const Bytes tiff(exif.begin() + 6, exif.end());
  // RIFF sizes are stored low byte first, unlike PNG's. Only the two low bytes are filled in, so
  // the TIFF block must stay below 65536 bytes.
  const Bytes head = {
      'E', 'X', 'I', 'F', static_cast<std::uint8_t>(tiff.size()), static_cast<std::uint8_t>(tiff.size() >> 8),
      0,   0};
  riff.insert(riff.end(), head.begin(), head.end());
  riff.insert(riff.end(), tiff.begin(), tiff.end());
  return riff;
}

// The conformance HEIC with the block added as its primary image's Exif
// item (libheif writes the file anew; nothing is encoded).
Bytes HeifWith(const Bytes& exif) {
  const Bytes file = FileBytes(TOLVA_TESTDATA "/heif/example.heic");
  heif_context* ctx = heif_context_alloc();
  // The context reads straight from this vector, so the vector has to outlive the context, which
  // is freed at the end of the function.
  heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(ctx, &handle);
  heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
  Bytes out;
  // The library hands over the finished file through this callback. The last argument of
  // heif_context_write comes back as the user pointer, which is how the lambda, having no
  // captures, reaches the output vector.
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* o = static_cast<Bytes*>(user);
                       o->insert(o->end(), static_cast<const std::uint8_t*>(data),
                                 static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                     }};
  heif_context_write(ctx, &writer, &out);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  return out;
}

PictureFacts Facts(const Bytes& b) { return ReadPictureFacts(b.data(), b.size()); }

// ---------------------------------------------------------------------------
// The facts of a file.

TEST(PictureFactsTest, EveryContainerGivesTheDateAndPosition) {
  // North and west together exercise both signs: the negative longitude comes back right only if
  // the reader applies the W letter to the unsigned angle.
  const Bytes exif = MakeExif("2019:07:14 10:22:01", std::array<double, 2>{60.3925, -5.3242});
  const PictureFacts::Date day{2019, 7, 14};
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"JPEG", JpegWith(exif)},
      {"JPEG, Motorola order",
       JpegWith(MakeExif("2019:07:14 10:22:01", std::array<double, 2>{60.3925, -5.3242},
                         EXIF_BYTE_ORDER_MOTOROLA))},
      {"PNG eXIf", PngWith(exif)},
      {"WebP EXIF", WebpWith(exif)},
      {"HEIF Exif item", HeifWith(exif)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureFacts f = Facts(c.file);
    ASSERT_TRUE(f.Taken.has_value());
    EXPECT_EQ(*f.Taken, day);
    ASSERT_TRUE(f.Where.has_value());
    // Rounding the seconds to thousandths moves an angle by less than 2e-7 of a degree, so this
    // tolerance leaves ample room for it while still catching a lost minutes or seconds part.
    EXPECT_NEAR(f.Where->Latitude, 60.3925, 1e-4);
    EXPECT_NEAR(f.Where->Longitude, -5.3242, 1e-4);
  }
  // The loader hands them over with the picture, and the folder with them;
  // the PNG still decodes with its extra chunk.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tolva-facts" / "Oslo trip";
  std::filesystem::create_directories(dir);
  for (const auto& [name, file] : {std::pair{"a.jpg", JpegWith(exif)}, std::pair{"b.png", PngWith(exif)}}) {
    const std::string path = (dir / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    PictureReader reader;
    PictureFacts f;
    const TBitmap picture = reader.Load(path, {}, &f);
    EXPECT_GT(picture.Width(), 0) << name;
    EXPECT_EQ(f.Taken, day) << name;
    EXPECT_EQ(f.Folder, "Oslo trip") << name;
  }
  // The parent goes too, because both directory levels were created above.
  std::filesystem::remove_all(dir.parent_path());
}

// Each text is stored as it stands in a real EXIF block, so the rows test the reader's own checks:
// month and day ranges, leap years, blanks and a text that ends too early. The time of day plays
// no part in the result.
TEST(PictureFactsTest, DatesThatAreNotRealDaysGiveNone) {
  const struct {
    const char* date;
    std::optional<PictureFacts::Date> day;
  } cases[] = {
      {"2019:07:14 10:22:01", PictureFacts::Date{2019, 7, 14}},
      {"2020:02:29 00:00:00", PictureFacts::Date{2020, 2, 29}},
      {"2019-07-14 10:22:01", PictureFacts::Date{2019, 7, 14}},  // other separators
      {"2019:02:29 00:00:00", std::nullopt},                     // not a leap year
      {"0000:00:00 00:00:00", std::nullopt},                     // a camera whose clock was never set
      {"    :  :     :  :  ", std::nullopt},
      {"2019:13:01 00:00:00", std::nullopt},
      {"2019:07", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(Facts(JpegWith(MakeExif(c.date, std::nullopt))).Taken, c.day);
  }
}

TEST(PictureFactsTest, MissingOrDamagedBlocksGiveNoFacts) {
  // No EXIF at all, an EXIF block with neither tag, and blocks cut short in
  // each container: nothing, and no crash (the fuzzers go further).
  EXPECT_EQ(Facts(FileBytes(TOLVA_TESTDATA "/jpeg/good/pillow/hopper.jpg")), PictureFacts{});
  // The block here is well formed but holds no tags, so this differs from the line above, where
  // the test adds no block at all. Both compare the whole struct, so no field may be filled.
  EXPECT_EQ(Facts(JpegWith(MakeExif(nullptr, std::nullopt))), PictureFacts{});
  const Bytes exif = MakeExif("2019:07:14 10:22:01", std::array<double, 2>{1, 2});
  for (const Bytes& whole : {JpegWith(exif), PngWith(exif), WebpWith(exif)}) {
    // Prefixes grow by seven bytes from the empty one, so the cuts land at varying places within
    // headers, lengths and values. Each is copied into a vector of its own, so that reading past
    // the cut leaves the buffer instead of finding the rest of the file.
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      (void)Facts(part);
    }
  }
  // The folder is the name of the directory right above the file, not its path. A bare file name
  // and a file in the root have none, and doubled slashes do not count as an empty name.
  EXPECT_EQ(FolderOf("/home/a/Oslo trip/x.jpg"), "Oslo trip");
  EXPECT_EQ(FolderOf("x.jpg"), "");
  EXPECT_EQ(FolderOf("/x.jpg"), "");
  EXPECT_EQ(FolderOf("//x.jpg"), "");
  EXPECT_EQ(FolderOf("rel//x.jpg"), "rel");
}

// ---------------------------------------------------------------------------
// The towns.

TEST(TownsTest, TheTableIsWholeAndItsLookupMatchesAScanOfEveryTown) {
  const TownTable& towns = BuiltinTowns();
  ASSERT_TRUE(towns.Valid());
  EXPECT_GT(towns.Size(), 100000u);
  // A radius wider than half the Earth scans every cell: what the grid finds
  // within 100 km must be the town that scan finds, near the date line and
  // the poles too.
  TRandom rng;
  rng.Seed(5);
  for (int i = 0; i < 300; ++i) {
    // Every third round stays in the far north, downwards from 89.5 degrees; the others range over
    // all latitudes. Every second round starts at longitude 179 and can pass 180, so the lookup
    // has to wrap round. Rounds divisible by six do both.
    const double lat = i % 3 == 0 ? 89.5 - rng.random(3000) / 100.0 : rng.random(18000) / 100.0 - 90;
    const double lon = i % 2 == 0 ? 179.0 + rng.random(200) / 100.0 : rng.random(36000) / 100.0 - 180;
    const std::optional<Town> grid = towns.Nearest(lat, lon);
    const std::optional<Town> all = towns.Nearest(lat, lon, 25000);
    ASSERT_TRUE(all.has_value());
    // The full scan decides whether a town lies within the radius at all. The grid must then agree
    // both ways: find one when there is one, and nothing when the nearest is farther off.
    const bool near = DistanceKm(lat, lon, all->Latitude, all->Longitude) <= kTownRadiusKm;
    SCOPED_TRACE(std::to_string(lat) + ", " + std::to_string(lon));
    // This has to stop the test on a mismatch, since the name is read through the optional just
    // below.
    ASSERT_EQ(grid.has_value(), near);
    if (near) {
      EXPECT_EQ(grid->Name, all->Name);
    }
  }
  // Bytes that are not a table find nothing.
  const std::uint8_t junk[64] = {'T', 'O', 'W', 'N', 'S', '1'};
  EXPECT_FALSE(TownTable(junk, sizeof junk).Valid());
  EXPECT_FALSE(TownTable(junk, sizeof junk).Nearest(0, 0).has_value());
}

// The caption's text for a table of dates, locales and positions.
TEST(CaptionTest, TextForDatesLocalesAndPlaces) {
  const PictureFacts::Date day{2019, 7, 14};
  auto at = [](double lat, double lon) { return PictureFacts::Position{lat, lon}; };
  // The rows fix how the parts combine. Date and place are joined by a spaced dot only when both
  // exist. The folder stands in only when there is no position: at sea, "Holiday" is not shown
  // although no town is near. Folder names that cameras and phones make up are dropped, and with
  // nothing left the text is empty.
  const struct {
    const char* what;
    const char* locale;
    std::optional<PictureFacts::Date> taken;
    std::optional<PictureFacts::Position> where;
    std::string folder;
    std::string text;
  } cases[] = {
      {"en_GB, Bergen", "en_GB", day, at(60.39, 5.32), "", "14 July 2019  ·  Bergen, Norway"},
      {"en_US", "en_US", day, at(60.39, 5.32), "", "July 14, 2019  ·  Bergen, Norway"},
      {"ja_JP", "ja_JP", day, at(35.68, 139.76), "", "2019年7月14日  ·  Tokyo, Japan"},
      {"C locale", "C", day, std::nullopt, "", "14 July 2019"},
      {"at sea: the date only", "en_GB", day, at(0, -30), "Holiday", "14 July 2019"},
      {"across the date line", "en_GB", std::nullopt, at(-16.8, -179.99), "", "Labasa, Fiji"},
      {"north pole", "en_GB", day, at(90, 0), "", "14 July 2019"},
      {"south pole", "en_GB", day, at(-90, 123), "", "14 July 2019"},
      {"near the north pole", "en_GB", std::nullopt, at(78.5, 15), "",
       "Longyearbyen, Svalbard and Jan Mayen"},
      {"near the south pole", "en_GB", std::nullopt, at(-77.9, 166.7), "", "McMurdo Station, Antarctica"},
      {"no position: the folder", "en_GB", day, std::nullopt, "Oslo trip", "14 July 2019  ·  Oslo trip"},
      {"a camera's folder", "en_GB", day, std::nullopt, "100APPLE", "14 July 2019"},
      {"DCIM", "en_GB", std::nullopt, std::nullopt, "DCIM", ""},
      {"a phone's Camera folder", "en_GB", std::nullopt, std::nullopt, "Camera", ""},
      {"a DCF folder", "en_GB", std::nullopt, std::nullopt, "101_FUJI", ""},
      {"nothing at all", "en_GB", std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFacts f;
    f.Taken = c.taken;
    f.Where = c.where;
    f.Folder = c.folder;
    const QLocale locale =
        std::string(c.locale) == "C" ? QLocale::c() : QLocale(QString::fromLatin1(c.locale));
    EXPECT_EQ(CaptionText(f, locale), c.text);
  }
}

TEST(CaptionTest, TheLocaleComesFromLcTime) {
  // The rows show the precedence: LC_ALL beats LC_TIME, which beats LANG. The fourth also needs
  // the encoding and the "@euro" modifier to do no harm to the language and country.
  const struct {
    const char *all, *time, *lang;
    std::string date, clock;
  } cases[] = {
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "2019年7月14日", "9:41"},
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", "July 14, 2019", "9:41 AM"},
      {"en_GB.UTF-8", "ja_JP.UTF-8", nullptr, "14 July 2019", "09:41"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "14. Juli 2019", "09:41"},
      {nullptr, "C", nullptr, "14 July 2019", "09:41"},
  };
  const char* tz = std::getenv("TZ");
  // Copied before the variable is changed, because setenv may invalidate the pointer getenv
  // returned.
  const std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new zone, so that the expected 9:41 does not depend on where
  // the test runs.
  tzset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    for (auto [name, value] :
         {std::pair{"LC_ALL", c.all}, std::pair{"LC_TIME", c.time}, std::pair{"LANG", c.lang}}) {
      // A null in the table removes the variable; otherwise a value from the row before would leak
      // into this one.
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    const QLocale locale = TimeLocale();
    EXPECT_EQ(CaptionDate({2019, 7, 14}, locale), c.date);
    EXPECT_EQ(ClockText(1563097260000ll, locale), c.clock);  // 2019-07-14 09:41 UTC
  }
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) unsetenv(name);
  if (tz) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// ---------------------------------------------------------------------------
// The overlays on the screen.

TEST(OverlayTest, PlacedInsideTheScreenForAnySize) {
  const TPoint screens[] = {{1, 1}, {7, 5}, {13, 1000}, {1001, 3}, {333, 77}, {1920, 1080}, {3840, 2160}};
  for (const TPoint screen : screens) {
    const int line = OverlayLineHeight(screen.Y);
    // On a very narrow screen the two margins can take up the whole width, so the text is left at
    // least one pixel.
    const int maxWidth = std::max(1, screen.X - 2 * OverlayMargin(line));
    for (const std::string text : {"9:41", "14 July 2019  ·  Llanfairpwllgwyngyll, United Kingdom"}) {
      TPoint size = OverlayStandInSize(text, line, maxWidth);
      // A box larger than the screen could not pass the bounds checks below, so both sides are cut
      // to the screen before placing.
      size = {std::min(size.X, screen.X), std::min(size.Y, screen.Y)};
      for (int corner = 0; corner < 4; ++corner) {
        // The smallest and the largest of the random moves.
        for (const bool high : {false, true}) {
          // The lambda stands in for the random generator. Answering 0 and n - 1 gives the two
          // ends of every range, so the placement is tested at its extremes without depending on a
          // seed.
          const TPoint at = PlaceInCorner(screen.X, screen.Y, size.X, size.Y, corner, OverlayMargin(line),
                                          [high](int n) { return high ? n - 1 : 0; });
          SCOPED_TRACE(std::to_string(screen.X) + "x" + std::to_string(screen.Y) + " corner " +
                       std::to_string(corner));
          EXPECT_GE(at.X, 0);
          EXPECT_GE(at.Y, 0);
          EXPECT_LE(at.X + size.X, screen.X);
          EXPECT_LE(at.Y + size.Y, screen.Y);
        }
      }
    }
  }
}

// A show of photos with facts, the caption and the clock on, run event by
// event: each hold shows the caption, from the hold's first event to the
// vanish's, inside the screen and never where it stood the time before; the
// clock stands in the other half, moved too; the transitions' layers show
// exactly what they show without either.
TEST(OverlayTest, CaptionAndClockStandInsideAndMoveWithEachPicture) {
  for (const TPoint screen : {TPoint{640, 480}, TPoint{333, 1001}, TPoint{1001, 77}}) {
    SCOPED_TRACE(std::to_string(screen.X) + "x" + std::to_string(screen.Y));
    // Both shows get the same seed, pictures and settings and differ only in the overlay options,
    // so any difference between the runs comes from the overlays.
    auto makeShow = [&](bool overlays) {
      Show s = test::MakeShowState(screen.X, screen.Y, test::Gradient(1, 1), 42);
      s.PictureNames = {"a", "b", "c"};
      s.PictureCount = 3;
      s.Loader = [](const std::string& name) {
        PictureFacts f;
        f.Taken = PictureFacts::Date{2019, 7, 14};
        f.Folder = "Trip " + name;
        return LoadedPicture(test::Gradient(120, 90), f);
      };
      Show::Settings settings;
      settings.Speed = 20;
      settings.Wait = 20;
      settings.Names = s.PictureNames;
      settings.Options.Caption = settings.Options.Clock = overlays;
      s.ApplySettings(settings);
      // Fixes the date's form, so the caption expected below does not depend on the environment.
      s.TextLocale = QLocale(QStringLiteral("en_GB"));
      long long t = 0;
      // Each call moves the time on by 997 ms from 12:00 UTC. The counter is held by value inside
      // the lambda, because the show is returned from this function and a reference to the local
      // would dangle.
      s.Now = [t]() mutable { return 1563105600000ll + (t += 997); };
      s.Begin();
      return s;
    };
    Show with = makeShow(true), without = makeShow(false);
    const TRect inside{0, 0, screen.X, screen.Y};
    int holds = 0;
    TRect lastCaption, lastClock;
    int previousPhase = with.Phase;
    // The run normally stops at the tenth hold. The limit on events keeps a show that never gets
    // there from looping for ever, and the count after the loop then fails.
    for (int ev = 0; ev < 40000 && holds < 10; ++ev) {
      with.Timer1Timer();
      without.Timer1Timer();
      // With equal seeds, overlays that drew from the transitions' random numbers or used up ticks
      // of their own would make the two runs drift apart, and this or the pixel comparison would
      // show it.
      ASSERT_EQ(with.Phase, without.Phase);
      ASSERT_TRUE(test::SamePixelsAs(with.Image.Bitmap(), without.Image.Bitmap())) << ev;
      ASSERT_EQ(with.Image.PaintedRect(), without.Image.PaintedRect());
      EXPECT_EQ(with.Caption.Layer.Visible(), with.Phase == kHoldPhase) << ev;
      EXPECT_TRUE(with.Clock.Layer.Visible());
      const TRect caption{with.Caption.Layer.Left(), with.Caption.Layer.Top(),
                          with.Caption.Layer.Left() + with.Caption.Layer.Width(),
                          with.Caption.Layer.Top() + with.Caption.Layer.Height()};
      const TRect clock{with.Clock.Layer.Left(), with.Clock.Layer.Top(),
                        with.Clock.Layer.Left() + with.Clock.Layer.Width(),
                        with.Clock.Layer.Top() + with.Clock.Layer.Height()};
      // A rectangle equals its intersection with the screen only if no part of it sticks out.
      EXPECT_EQ(Intersect(clock, inside), clock);
      // True only on the event that enters a hold. The positions must differ from one hold to the
      // next but may stay put within one, so comparing on later events would fail.
      if (with.Phase == kHoldPhase && previousPhase != kHoldPhase) {
        ++holds;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The picture's name follows it.
        EXPECT_EQ(with.Caption.Text.rfind("14 July 2019  ·  Trip ", 0), 0u) << with.Caption.Text;
        EXPECT_EQ(Intersect(caption, inside), caption);
        EXPECT_NE(caption, lastCaption);
        EXPECT_NE(clock, lastClock);
        EXPECT_TRUE(Intersect(caption, clock).Empty());
        lastCaption = caption;
        lastClock = clock;
      }
      previousPhase = with.Phase;
    }
    EXPECT_GE(holds, 10);
  }
}

// When the minute changes during a hold, the clock's text is new and its
// own rectangle is all the window repaints; within the minute nothing is.
TEST(OverlayTest, TheClockRepaintsOnlyItselfWhenTheMinuteChanges) {
  Show s = test::MakeShowState(640, 480, test::Gradient(1, 1), 9);
  s.Loader = [](const std::string&) { return LoadedPicture(test::Gradient(100, 80)); };
  Show::Settings settings;
  settings.Names = {"a"};
  settings.Speed = 20;
  settings.Wait = 0;  // a long hold
  settings.Options.Clock = true;
  s.ApplySettings(settings);
  // One second past a full minute. Adding 20 seconds gives 12:00:21 UTC, still the same minute;
  // adding 60 more gives 12:01:21, the next one.
  std::int64_t now = 1563105600000ll + 1000;
  // Captured by reference, so the test moves the show's time simply by changing the variable.
  s.Now = [&now] { return now; };
  // Replaces text drawing with a solid white box whose size depends only on the number of bytes
  // and the line height: five bytes at a line of 20 give 50 x 20. No font is involved.
  s.DrawOverlay = [](const std::string& text, int line, int) {
    TBitmap b(static_cast<int>(text.size()) * line / 2, line);
    std::fill(b.Bits(), b.Bits() + b.Width() * b.Height(), 0xFFFFFFFFu);
    return b;
  };
  s.Begin();
  for (int ev = 0; ev < 20000 && s.Phase != kHoldPhase; ++ev) s.Timer1Timer();
  ASSERT_EQ(s.Phase, kHoldPhase);
  s.Timer1Timer();
  // Throws away what the set-up and the appear have marked for repainting. Without this the next
  // call would report those areas as well.
  s.TakeDirty();
  now += 20000;  // the same minute
  s.Timer1Timer();
  EXPECT_TRUE(s.TakeDirty().Empty());
  const std::string before = s.Clock.Text;
  now += 60000;
  s.Timer1Timer();
  // If the hold had ended, the vanish would be drawing too, and the repainted area would no longer
  // be the clock's alone.
  ASSERT_EQ(s.Phase, kHoldPhase);
  EXPECT_NE(s.Clock.Text, before);
  EXPECT_EQ(s.TakeDirty(), s.Clock.Layer.PaintedRect());
}

// The built-in picture, standing in for one that cannot be read, has no
// caption.
TEST(OverlayTest, TheBuiltInPictureHasNoCaption) {
  Show s = test::MakeShowState(640, 480, test::Gradient(1, 1), 3);
  s.PictureNames = {"gone"};
  s.PictureCount = 1;
  // The only picture fails on each load, so the show has nothing but the built-in one to display.
  // The caption option is on, so its absence cannot be put down to the settings.
  s.Loader = [](const std::string&) -> LoadedPicture { throw PictureError("gone"); };
  Show::Settings settings;
  settings.Names = s.PictureNames;
  settings.Options.Caption = true;
  s.ApplySettings(settings);
  s.Begin();
  for (int ev = 0; ev < 3000; ++ev) {
    s.Timer1Timer();
    EXPECT_TRUE(s.Caption.Text.empty());
    EXPECT_FALSE(s.Caption.Layer.Visible());
  }
}

// A blended layer lays premultiplied text over what is below it, and a
// transparent pixel leaves it as it is.
TEST(OverlayTest, BlendedLayerOverThePicture) {
  TImage below;
  below.Bitmap() = TBitmap(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) below.Bitmap().SetPixels(x, y, 0xFFFFFF);
  below.SetBounds(0, 0, 4, 2);
  TImage text;
  text.SetBlend(true);
  text.Bitmap() = TBitmap(2, 1);
  // The text covers x 1 and 2 of row 1, which are entries 5 and 6 of the four-wide frame. Entry 7
  // lies just right of it and must stay white.
  text.Bitmap().Bits()[0] = 0x00000000u;  // transparent
  text.Bitmap().Bits()[1] = 0x80000000u;  // half black (premultiplied)
  text.SetBounds(1, 1, 2, 1);
  std::vector<std::uint32_t> frame(8, 0);
  // The frame starts as zeros and the picture's pixels are set without a top byte, so the 0xFF
  // there in the expected values has to come from the composing.
  const TImage* layers[] = {&below, &text};
  ComposeLayers(frame.data(), 4, 2, 4, TRect{0, 0, 4, 2}, layers, 2);
  EXPECT_EQ(frame[5], 0xFFFFFFFFu);
  // Alpha 0x80 leaves 255 - 128 = 127 parts in 255 of the white below, and the black adds nothing,
  // so each channel becomes 0x7F.
  EXPECT_EQ(frame[6], 0xFF7F7F7Fu);
  EXPECT_EQ(frame[7], 0xFFFFFFFFu);
}

// tolva-render says where the caption and the clock stand, only when asked.
TEST(OverlayTest, RenderPrintsWhereTheOverlaysStand) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tolva-render-caption";
  std::filesystem::create_directories(dir / "Bergen trip");
  // The photo carries a date but no position, so the caption has to fall back on the folder's
  // name.
  const Bytes jpeg = JpegWith(MakeExif("2019:07:14 10:22:01", std::nullopt));
  std::ofstream((dir / "Bergen trip" / "a.jpg").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  const std::string settings = (dir / "tolva.ints").string();
  auto run = [&](const std::string& options) {
    // The folder line is written without a line end, which is why the options passed in begin with
    // one. The stream is a temporary, so the file is complete before the tool starts.
    std::ofstream(settings) << "1\n20\n20\n" << (dir / "Bergen trip").string() << options;
    // Locale and time zone are pinned for the expected texts, and the state directory points into
    // the test's own folder. That path goes into the command unquoted and so must hold no spaces;
    // "Bergen trip" appears only inside the settings file.
    return test::RunTool("env LC_ALL=en_GB.UTF-8 TZ=UTC XDG_STATE_HOME=" + dir.string() +
                         " " TOLVA_RENDER " --settings " + settings +
                         " --screen 640x480 --seed 7 --events 400");
  };
  const std::string plain = run("");
  EXPECT_EQ(plain.find("caption="), std::string::npos);
  EXPECT_EQ(plain.find("clock="), std::string::npos);
  const std::string shown = run("\ncaption=1\nclock=1");
  EXPECT_NE(shown.find(",1 \"14 July 2019  ·  Bergen trip\""), std::string::npos) << shown.substr(0, 2000);
  EXPECT_NE(shown.find("clock="), std::string::npos);
  // The expected time is fixed, whatever the hour of the test run, so the tool must not take it
  // from the real clock.
  EXPECT_NE(shown.find("\"12:00\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolva
