// The date taken and the GPS position from a picture file's EXIF block. Each
// container keeps the block in its own place: JPEG in an APP1 segment (libexif
// walks the markers itself), PNG in an eXIf chunk, WebP in an EXIF chunk of
// its RIFF file, HEIF and AVIF in an Exif item that libheif hands over behind
// a 4-byte offset. Every length is checked against the data before it is
// followed; anything damaged simply gives no fact.
#include "picture/facts.h"

#include <libexif/exif-data.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/exif_block.h"
#include "picture/late_libs.h"
#include "picture/picture.h"

namespace tolva {
namespace {

bool Digits(const char* s, int n, int& out) {
  out = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY:MM:DD HH:MM:SS" (any one character between the date's fields, as
// some writers put "-" or "/"): the day, when it is a real one.
std::optional<PictureFacts::Date> ReadDay(const ExifEntry* e) {
  if (!e || !e->data || e->size < 10 ||
      (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED))
    return std::nullopt;
  const auto* s = reinterpret_cast<const char*>(e->data);
  PictureFacts::Date d;
  if (!Digits(s, 4, d.Year) || !Digits(s + 5, 2, d.Month) || !Digits(s + 8, 2, d.Day)) return std::nullopt;
  if (d.Year < 1 || d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > DaysIn(d.Year, d.Month))
    return std::nullopt;
  return d;
}

// Degrees from three rationals (degrees, minutes, seconds), signed by the
// reference letter (S and W negative; a missing one counts as N or E).
std::optional<double> ReadAngle(const ExifEntry* value, const ExifEntry* ref, ExifByteOrder order,
                                double limit, char negative) {
  if (!value || !value->data || value->format != EXIF_FORMAT_RATIONAL || value->components < 1)
    return std::nullopt;
  const unsigned long n = value->components < 3 ? value->components : 3;
  if (value->size < n * 8) return std::nullopt;
  double degrees = 0, scale = 1;
  for (unsigned long i = 0; i < n; ++i, scale *= 60) {
    const ExifRational r = exif_get_rational(value->data + i * 8, order);
    if (r.denominator == 0) return std::nullopt;
    degrees += static_cast<double>(r.numerator) / r.denominator / scale;
  }
  if (!std::isfinite(degrees) || degrees > limit) return std::nullopt;
  if (ref && ref->data && ref->size >= 1) {
    const char c = static_cast<char>(ref->data[0]);
    if (c == negative) degrees = -degrees;
    else if (c != (negative == 'S' ? 'N' : 'E')) return std::nullopt;
  }
  return degrees;
}

PictureFacts FactsOf(const ExifBlock& exif) {
  PictureFacts facts;
  ExifData* ed = exif.get();
  if (!ed) return facts;
  facts.Taken = ReadDay(exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL));
  ExifContent* gps = ed->ifd[EXIF_IFD_GPS];
  const ExifByteOrder order = exif_data_get_byte_order(ed);
  const auto lat =
      ReadAngle(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)),
                exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)), order, 90, 'S');
  const auto lon = ReadAngle(exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE)),
                             exif_content_get_entry(gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)),
                             order, 180, 'W');
  if (lat && lon) facts.Where = PictureFacts::Position{*lat, *lon};
  return facts;
}

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

struct Span {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The eXIf chunk of a PNG file.
Span PngExif(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 8;  // after the signature
  while (at <= size && size - at >= 12) {
    const std::uint32_t length = Big32(data + at);
    if (length > size - at - 12) break;
    const std::uint8_t* type = data + at + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) return {type + 4, length};
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + std::size_t{length};
  }
  return {};
}

// The EXIF chunk of a WebP file (its RIFF chunks, each padded to an even size).
Span WebpExif(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 12;  // after "RIFF", the size and "WEBP"
  while (at <= size && size - at >= 8) {
    const std::uint32_t length = Little32(data + at + 4);
    if (length > size - at - 8) break;
    if (std::memcmp(data + at, "EXIF", 4) == 0) return {data + at + 8, length};
    at += 8 + std::size_t{length} + (length & 1);
  }
  return {};
}

struct ContextFree {
  void operator()(heif_context* c) const { Heif()->heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { Heif()->heif_image_handle_release(h); }
};

// The primary image's Exif item of a HEIF or AVIF file, without the offset
// that comes before its TIFF header.
PictureFacts HeifFacts(const std::uint8_t* data, std::size_t size) {
  const HeifLibrary* heif = Heif();
  if (!heif) return {};
  const std::unique_ptr<heif_context, ContextFree> context(heif->heif_context_alloc());
  if (!context) return {};
  if (heif->heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
      heif_error_Ok)
    return {};
  heif_image_handle* raw = nullptr;
  if (heif->heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return {};
  const std::unique_ptr<heif_image_handle, HandleFree> handle(raw);
  heif_item_id id = 0;
  if (heif->heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return {};
  const std::size_t length = heif->heif_image_handle_get_metadata_size(handle.get(), id);
  if (length < 4 || length > (std::size_t{64} << 20)) return {};
  std::vector<std::uint8_t> item(length);
  if (heif->heif_image_handle_get_metadata(handle.get(), id, item.data()).code != heif_error_Ok) return {};
  const std::uint32_t offset = Big32(item.data());
  if (offset > length - 4) return {};
  return ReadExifFacts(item.data() + 4 + offset, length - 4 - offset);
}

}  // namespace

PictureFacts ReadExifFacts(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (!data || size < 8 || size > UINT_MAX - sizeof kHeader) return {};
  const ExifBlock exif;
  if (!exif.get()) return {};
  if (std::memcmp(data, kHeader, sizeof kHeader) == 0) {
    exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  } else {
    // libexif takes a bare block only behind its header.
    std::vector<std::uint8_t> block(kHeader, kHeader + sizeof kHeader);
    block.insert(block.end(), data, data + size);
    exif_data_load_data(exif.get(), block.data(), static_cast<unsigned int>(block.size()));
  }
  return FactsOf(exif);
}

PictureFacts ReadPictureFacts(const std::uint8_t* data, std::size_t size) {
  try {
    switch (SniffFormat(data, size)) {
      case PictureFormat::Jpeg: {
        if (size > UINT_MAX) return {};
        const ExifBlock exif;
        if (!exif.get()) return {};
        // libexif walks the markers up to the first APP1 segment with an EXIF
        // header, every length checked against the data.
        exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
        return FactsOf(exif);
      }
      case PictureFormat::Png: {
        const Span s = PngExif(data, size);
        return ReadExifFacts(s.data, s.size);
      }
      case PictureFormat::Webp: {
        const Span s = WebpExif(data, size);
        return ReadExifFacts(s.data, s.size);
      }
      case PictureFormat::Heif:
        return HeifFacts(data, size);
      default:
        return {};
    }
  } catch (const std::exception&) {
    return {};  // out of memory on the way: no facts, the picture still shows
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  std::size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;  // "a//b.jpg"
  if (end == 0) return {};
  const std::size_t slashBefore = path.find_last_of('/', end - 1);
  const std::size_t begin = slashBefore == std::string::npos ? 0 : slashBefore + 1;
  return path.substr(begin, end - begin);
}

}  // namespace tolva
