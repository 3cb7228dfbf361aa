/*
 * Finds the town nearest to a point in a packed table of bytes that is read in place. The
 * constructor checks the whole layout once and sets the pointers only if it holds, so the lookups
 * read without further bounds checks on cells and towns. Towns are grouped by cells of a
 * two-degree grid, and a town's record stores its position only as an offset inside its cell.
 * Nearest turns the radius into a range of rows and columns, measures each town there with
 * DistanceKm and has At build the names of those that beat the best so far.
 */
#include "overlay/towns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tolva {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr int kCellDegrees = 2;
constexpr int kRows = 180 / kCellDegrees, kColumns = 360 / kCellDegrees;
constexpr std::size_t kCells = static_cast<std::size_t>(kRows) * kColumns;
// Eight bytes of signature, then four 32-bit words: towns, countries, bytes of names, cell size.
constexpr std::size_t kHeaderBytes = 8 + 4 * 4;
constexpr std::size_t kTownBytes = 8;

// Little-endian, put together byte by byte, so neither the alignment of p nor the host's byte
// order matters.
std::uint32_t Read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  // Haversine, steady for short and long distances alike.
  const double dlat = Radians(lat2 - lat1), dlon = Radians(lon2 - lon1);
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(Radians(lat1)) *
                                                                 std::cos(Radians(lat2)) *
                                                                 std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

TownTable::TownTable(const std::uint8_t* data, std::size_t size) {
  if (!data || size < kHeaderBytes + (kCells + 1) * 4 || std::memcmp(data, "TOWNS1\0\0", 8) != 0) return;
  const std::size_t count = Read32(data + 8), countries = Read32(data + 12), nameBytes = Read32(data + 16);
  // Rows and columns are computed from kCellDegrees, so a table cut into other cells would give
  // wrong positions.
  if (Read32(data + 20) != kCellDegrees) return;
  const std::uint8_t* first = data + kHeaderBytes;
  const std::size_t need = kHeaderBytes + (kCells + 1) * 4 + count * kTownBytes + countries * 2 + nameBytes;
  if (size < need || nameBytes == 0 || data[need - 1] != 0) return;
  // The cells' first towns rise and end at the count: every town read later
  // lies inside the table.
  std::uint32_t previous = 0;
  for (std::size_t c = 0; c <= kCells; ++c) {
    const std::uint32_t f = Read32(first + c * 4);
    if (f < previous || f > count) return;
    previous = f;
  }
  if (previous != count) return;
  first_ = first;
  towns_ = first + (kCells + 1) * 4;
  countries_ = reinterpret_cast<const char*>(towns_ + count * kTownBytes);
  names_ = countries_ + countries * 2;
  count_ = count;
  countryCount_ = countries;
  nameBytes_ = nameBytes;
}

// `cell` must be the one that holds town i, as the record alone does not give its position. A
// country index beyond the table leaves Country empty.
Town TownTable::At(std::uint32_t i, int cell) const {
  const std::uint8_t* t = towns_ + std::size_t{i} * kTownBytes;
  Town town;
  const int row = cell / kColumns, column = cell % kColumns;
  // 16 bits divide the cell: in row 75 an offset of 0x8000 is -90 + 150 + 1 = 61 degrees.
  town.Latitude = -90.0 + row * kCellDegrees + (t[0] | t[1] << 8) * (kCellDegrees / 65536.0);
  town.Longitude = -180.0 + column * kCellDegrees + (t[2] | t[3] << 8) * (kCellDegrees / 65536.0);
  if (t[4] < countryCount_) town.Country.assign(countries_ + std::size_t{t[4]} * 2, 2);
  const std::size_t name = std::size_t{t[5]} | std::size_t{t[6]} << 8 | std::size_t{t[7]} << 16;
  // The names end with a 0 byte (checked when the table was opened).
  if (name < nameBytes_) town.Name = names_ + name;
  return town;
}

std::optional<Town> TownTable::Nearest(double latitude, double longitude, double radiusKm) const {
  if (!Valid() || !std::isfinite(latitude) || !std::isfinite(longitude) || !(radiusKm > 0))
    return std::nullopt;
  latitude = std::clamp(latitude, -90.0, 90.0);
  longitude = std::remainder(longitude, 360.0);  // -180 to 180
  // The cells that may hold a point within the radius: the rows within its
  // angle north and south, and in each the columns within the bounding
  // longitudes of the circle; every column where the circle reaches a pole.
  const double angle = radiusKm / kEarthRadiusKm * 180 / std::numbers::pi;  // degrees
  const int rowFrom = std::max(0, static_cast<int>(std::floor((latitude - angle + 90) / kCellDegrees)));
  const int rowTo = std::min(kRows - 1, static_cast<int>(std::floor((latitude + angle + 90) / kCellDegrees)));
  int columnFrom = 0, columnTo = kColumns - 1;
  // Below this limit the asin argument stays under 1. Meridians converge, so 100 km is 0.9 degrees
  // of latitude but at 60 north a spread of 1.8 degrees of longitude.
  if (std::abs(latitude) + angle < 90) {
    const double spread =
        std::asin(std::sin(Radians(angle)) / std::cos(Radians(latitude))) * 180 / std::numbers::pi;
    columnFrom = static_cast<int>(std::floor((longitude - spread + 180) / kCellDegrees));
    columnTo = static_cast<int>(std::floor((longitude + spread + 180) / kCellDegrees));
    // A wider range would visit some columns twice.
    if (columnTo - columnFrom >= kColumns) columnFrom = 0, columnTo = kColumns - 1;
  }
  std::optional<Town> best;
  double bestKm = radiusKm;
  for (int row = rowFrom; row <= rowTo; ++row) {
    for (int c = columnFrom; c <= columnTo; ++c) {
      // C++ keeps the sign in %, hence the added kColumns: -1 becomes 179, and 180 becomes 0.
      const int column = ((c % kColumns) + kColumns) % kColumns;  // across the date line
      const int cell = row * kColumns + column;
      // The next cell's first town ends this one; the extra entry after the last cell serves that
      // cell.
      const std::uint32_t end = Read32(first_ + (static_cast<std::size_t>(cell) + 1) * 4);
      for (std::uint32_t i = Read32(first_ + static_cast<std::size_t>(cell) * 4); i < end; ++i) {
        const std::uint8_t* t = towns_ + std::size_t{i} * kTownBytes;
        const double lat = -90.0 + row * kCellDegrees + (t[0] | t[1] << 8) * (kCellDegrees / 65536.0);
        const double lon = -180.0 + column * kCellDegrees + (t[2] | t[3] << 8) * (kCellDegrees / 65536.0);
        const double km = DistanceKm(latitude, longitude, lat, lon);
        // Starting at the radius, bestKm serves as both limit and minimum; a town exactly at the
        // radius counts, and of equal distances the later one wins.
        if (km <= bestKm) {
          bestKm = km;
          best = At(i, cell);
        }
      }
    }
  }
  return best;
}

}  // namespace tolva
