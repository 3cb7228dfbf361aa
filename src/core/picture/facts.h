// What a picture's file tells about the photo besides its pixels: when it
// was taken (EXIF DateTimeOriginal) and where (the EXIF GPS position), and
// the folder it lies in. Read from the bytes the loader already holds, so
// a caption needs no second read of the file; the file's own times (when it
// was copied) are never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolva {

struct PictureFacts {
  // The day the photo was taken, as the camera's clock read it.
  struct Date {
    int Year = 0, Month = 0, Day = 0;
    bool operator==(const Date&) const = default;
  };
  // Degrees, north and east positive.
  struct Position {
    double Latitude = 0, Longitude = 0;
    bool operator==(const Position&) const = default;
  };
  std::optional<Date> Taken;
  std::optional<Position> Where;
  // The name of the folder the file lies in (its path's last folder).
  std::string Folder;

  bool operator==(const PictureFacts&) const = default;
};

// The date taken and the position from the EXIF block of a JPEG (APP1), a
// PNG (eXIf), a WebP (EXIF) or a HEIF/AVIF file (its Exif item); nothing
// for other formats, for a file without EXIF, and for a value that is
// missing, damaged or out of range (a date of 0000:00:00, a latitude beyond
// 90 degrees). Never throws.
PictureFacts ReadPictureFacts(const std::uint8_t* data, std::size_t size);

// The last folder of `path` ("/home/a/Oslo trip/x.jpg" gives "Oslo trip"),
// empty for a file name without a folder or one in the root.
std::string FolderOf(const std::string& path);

// The date and position of a bare EXIF block: a TIFF header and its
// directories, with or without the "Exif\0\0" before them.
PictureFacts ReadExifFacts(const std::uint8_t* data, std::size_t size);

}  // namespace tolva
