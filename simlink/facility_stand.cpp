/*
 * Holds the parking-type table and the stand record of the park airport. A parking type number
 * maps to its ParkingTypeInfo, and a name maps back to its number. A Stand normalises its heading
 * and converts its radius from metres to nautical miles when it is built. fitsAircraft decides
 * from the parking type, the aircraft category and the wingspan overhang whether an aircraft may
 * park on the stand. Stands are reached by 1-based number through gf_standByNumber, which also
 * checks the stored id, and the exclusion and name-prefix helpers build text from those numbers
 * and codes.
 */
#include "simlink/facility_stand.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

// Indexed by stand number minus one; gf_standByNumber accepts an entry only when its id equals
// that number.
std::vector<Stand> g_stands;

namespace {

// The position in this table is the parking type number. gf_parkingTypeInfo reads by index and
// gf_parkingTypeOf returns the index of the matching name, so the order must agree with the
// numbers tested in fitsAircraft.
constexpr std::array<ParkingTypeInfo, PARKING_TYPE_COUNT> kParkingTypes{{
    {"NONE", false, false},
    {"RAMP_GA", false, true},
    {"RAMP_GA_SMALL", false, true},
    {"RAMP_GA_MEDIUM", false, true},
    {"RAMP_GA_LARGE", false, true},
    {"RAMP_CARGO", true, false},
    {"RAMP_MIL_CARGO", true, false},
    {"RAMP_MIL_COMBAT", false, false},
    {"GATE_SMALL", false, false},
    {"GATE_MEDIUM", false, false},
    {"GATE_HEAVY", false, false},
    {"DOCK_GA", false, false},
    {"FUEL", false, false},
    {"VEHICLE", false, false},
    {"RAMP_GA_EXTRA", false, true},
    {"GATE_EXTRA", false, false},
}};

// How much wider than the stand an aircraft may be (half wingspan minus the stand's radius).
constexpr double kMaxOverhangNm = 0.0029157667386609074;       // 5.4 m
// The limit for fuel stands, applied after the general 5.4 m check has already passed.
constexpr double kMaxFuelOverhangNm = 0.002699784017278618;    // 5.0 m
// The limit for the default branch of fitsAircraft, the tightest of the three.
constexpr double kMaxExtraOverhangNm = 0.0009719222462203025;  // 1.8 m

// Compares the category's underlying integer against the listed values; an empty list gives false.
bool lf_isOneOf(AcCategory category, std::initializer_list<int> categories) {
  for (const int c : categories)
    if (static_cast<int>(category) == c) return true;
  return false;
}

}  // namespace

// A number past the table's end, such as 16 for a 16-entry table, gives nullopt rather than
// reading out of bounds.
std::optional<ParkingTypeInfo> gf_parkingTypeInfo(std::uint32_t type) {
  if (type >= kParkingTypes.size()) return std::nullopt;
  return kParkingTypes[type];
}

// A linear, exact and case-sensitive scan that returns the first matching index; "ramp_ga" does
// not match "RAMP_GA".
std::optional<std::uint32_t> gf_parkingTypeOf(std::string_view name) {
  for (std::uint32_t type = 0; type < kParkingTypes.size(); ++type)
    if (kParkingTypes[type].name == name) return type;
  return std::nullopt;
}

// Non-finite input gives 0. For example, -0.1 rad gives an fmod result of -0.1, which becomes 2π -
// 0.1 ≈ 6.183 after adding 2π; 7.0 rad gives 7.0 - 2π ≈ 0.717.
double gf_normalizeHeading(double headingRad) {
  if (!std::isfinite(headingRad)) return 0.0;
  double heading = std::fmod(headingRad, geo::kTwoPi);
  if (heading < 0.0) heading += geo::kTwoPi;
  // A tiny negative turn lands on 2 pi itself after the addition.
  return heading >= geo::kTwoPi ? 0.0 : heading;
}

// The radius is stored in nautical miles, so every later overhang comparison is in nautical miles.
// The three flags are stored as 0 or 1.
Stand::Stand(std::string standName, std::vector<StandOption> standOptions, Lalo standPosition, double headingRad,
             double radiusMetres, std::uint32_t parkingType, bool isCargo, bool isRamp, bool isHeli)
    : options(std::move(standOptions)),
      name(std::move(standName)),
      position(standPosition),
      heading(gf_normalizeHeading(headingRad)),
      radius(radiusMetres * kNmPerMetre),
      type(parkingType),
      cargo(isCargo ? 1 : 0),
      ramp(isRamp ? 1 : 0),
      heli(isHeli ? 1 : 0) {}

// The overhang is half the wingspan beyond the stand's radius. It must pass the general limit
// first; helicopter stands then accept rotorcraft only, and otherwise the parking type chooses the
// allowed categories or a tighter overhang limit.
bool Stand::fitsAircraft(AcCategory category, double halfWingspanNm) const {
  const double overhang = halfWingspanNm - radius;
  // Written as a negated comparison so that a NaN wingspan or radius fails here instead of
  // passing.
  if (!(overhang <= kMaxOverhangNm)) return false;
  if (heli) return category == AcCategory::rotorcraft;
  switch (type) {
    case 1:
    case 2:
    case 11:
      return lf_isOneOf(category, {0, 1, 2, 6});
    case 3:
      return lf_isOneOf(category, {2, 3, 6});
    case 4:
    case 5:
    case 10:
      return lf_isOneOf(category, {3, 4});
    case 6:
      return lf_isOneOf(category, {2, 3, 4, 6});
    case 7:
      return lf_isOneOf(category, {5, 6});
    case PARKING_GATE_SMALL:
      // A large aircraft fits here only when half its wingspan lies within the stand's radius, so
      // this stand type allows no overhang for that category.
      return lf_isOneOf(category, {0, 1, 2}) || (category == AcCategory::large && overhang <= 0.0);
    case 9:
      return lf_isOneOf(category, {2, 3});
    case PARKING_FUEL:
      return overhang <= kMaxFuelOverhangNm;
    case PARKING_NONE:
    case PARKING_VEHICLE:
      return false;
    default:  // 14, 15 and anything above
      return overhang <= kMaxExtraOverhangNm;
  }
}

// Stand numbers are 1-based. For example, number 3 reads stands[2] and returns it only if its id
// is 3. Zero, negative numbers and numbers past the end give nullptr.
Stand* gf_standByNumber(std::span<Stand> stands, std::int64_t number) {
  if (number < 1 || static_cast<std::uint64_t>(number) > stands.size()) return nullptr;
  Stand& stand = stands[static_cast<std::size_t>(number - 1)];
  return stand.id == static_cast<std::uint64_t>(number) ? &stand : nullptr;
}

// Gives the empty string for a stand without excludes. Exclude numbers that gf_standByNumber
// rejects are skipped, so the line can end in an empty list.
std::string gf_describeStandExcludes(const Stand& stand) {
  if (stand.excludes.empty()) return "";
  std::string names;
  for (const std::int32_t number : stand.excludes) {
    const Stand* other = gf_standByNumber(g_stands, number);
    if (!other) continue;
    if (!names.empty()) names += ',';
    names += other->name;
  }
  // The name is padded to at least 8 characters after a fixed indent, so successive lines align.
  return fmt::format("          {:8}: excludes {}", stand.name, names);
}

// Codes 0 to 11 come from the table. Codes 12 to 37 become "GATE " plus a letter, for example 12 →
// "GATE A" and 14 → "GATE C". Any higher code gives "".
std::string gf_parkingNamePrefix(std::uint32_t code) {
  static constexpr std::array<const char*, 12> kPrefixes = {"",           "PARKING ",    "N_PARKING ", "NE_PARKING ",
                                                            "E_PARKING ", "SE_PARKING ", "S_PARKING ", "SW_PARKING ",
                                                            "W_PARKING ", "NW_PARKING ", "GATE ",      "DOCK "};
  if (code < kPrefixes.size()) return kPrefixes[code];
  if (code <= 37) return fmt::format("GATE {}", static_cast<char>('A' + (code - 12)));
  return "";
}
