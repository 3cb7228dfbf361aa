// The towns a caption names: GeoNames' towns of at least 1,000 people
// (cities1000, CC BY 4.0, geonames.org), kept in res/towns.bin (made by
// tools/make-towns.py, whose header describes the format) and compiled into
// the program. Read in place, nothing parsed at start: a lookup touches only
// the few cells around its point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolva {

// How far a town may be from a photo's position to name it.
inline constexpr double kTownRadiusKm = 100;

struct Town {
  std::string Name;     // as GeoNames writes it (UTF-8)
  std::string Country;  // ISO 3166-1 alpha-2 code ("NO")
  double Latitude = 0, Longitude = 0;
};

// A table in the format of res/towns.bin, over bytes that outlive it.
class TownTable {
 public:
  TownTable(const std::uint8_t* data, std::size_t size);
  // Whether the bytes hold a whole table; an invalid one finds nothing.
  bool Valid() const { return towns_ != nullptr; }
  std::size_t Size() const { return count_; }
  // The town nearest to the point on the great circle, if one is within
  // `radiusKm`. Any latitude and longitude are taken (the longitude wraps,
  // the latitude is clamped to the poles); not a number finds nothing.
  std::optional<Town> Nearest(double latitude, double longitude, double radiusKm = kTownRadiusKm) const;

 private:
  Town At(std::uint32_t i, int cell) const;

  const std::uint8_t* first_ = nullptr;  // the cells' first towns
  const std::uint8_t* towns_ = nullptr;
  const char* countries_ = nullptr;
  const char* names_ = nullptr;
  std::size_t count_ = 0, countryCount_ = 0, nameBytes_ = 0;
};

// The table compiled into the program.
const TownTable& BuiltinTowns();

// The great-circle distance in kilometres between two points given in
// degrees (on a sphere of the Earth's mean radius).
double DistanceKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace tolva
