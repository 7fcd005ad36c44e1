/*
 * Picks a parking stand for an arriving aircraft that taxis slowly, and keeps a list of why nearby
 * stands were turned down. lf_chooseArrivalStand first checks the aircraft's phase, arrival
 * context and speed. It then scans the stands near the aircraft and keeps those whose own checks
 * pass and whose approach check accepts the aircraft. The one with the least remaining distance is
 * taken through lf_takeStand. When no stand is taken, one reason is noted against a stand within
 * 60 m, once per stand and reason. The position stored in lastStandCheckPos carries from one call
 * to the next, so an unrouted aircraft can be seen closing on a stand.
 */
#include "traffic/arrival_stand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "traffic/flat_frame.h"
#include "traffic/ground_index.h"
#include "traffic/movement_geometry.h"
#include "traffic/stand_conflicts.h"

namespace {

constexpr double kNoteReachM = 60.0;
// 60 / 1852 NM; the squared form lets the ahead scan compare without a square root.
constexpr double kNoteReachNm = 0.032397408207343416;          // 60 m
constexpr double kAheadReachNmSquared = 0.0010495920585532426;  // 60 m, squared
constexpr double kMaxSpeedKt = 6.0;
constexpr double kCloserM = 0.5;  // an unrouted aircraft shows it enters the stand by coming this much closer

constexpr std::string_view kNotConfirmed = "arrival context not confirmed";
constexpr std::string_view kTooFast = "current speed exceeds 6 kt";
constexpr std::string_view kNoType = "stand has no parking type";
constexpr std::string_view kBlocked = "stand blocked";
constexpr std::string_view kWrongType = "aircraft type does not match stand";
constexpr std::string_view kNoFit = "aircraft does not fit stand";
constexpr std::string_view kUnconfirmedApproach = "unknown route; stand approach not confirmed";
constexpr std::string_view kNotTaken = "stand protected, occupied or not reserved";

// NM on the flat earth at the first position's latitude, whose cosine is cosLat.
double lf_flatNm(const Lalo& from, const Lalo& to, double cosLat) {
  // One degree of latitude is 60 NM, and longitude is scaled by the cosine. For example, 0.001° of
  // latitude is 0.06 NM, about 111 m.
  const double dy = (to.lat - from.lat) * 60.0;
  const double dx = gf_wrapLongitude(to.lon - from.lon) * 60.0 * cosLat;
  return std::hypot(dx, dy);
}
double lf_flatNm(const Lalo& from, const Lalo& to) {
  return lf_flatNm(from, to, std::cos(from.lat * geo::kDegToRad));
}

// The stands within reachNm north and south of the position: from the pass's index while it
// stands, else every stand. In table order.
const std::vector<std::uint32_t>& lf_standsNear(const Lalo& position, double reachNm) {
  // The vector is reused across calls, so each call overwrites the list the last one returned. A
  // caller must finish its loop before calling again.
  static std::vector<std::uint32_t> found;
  if (g_groundIndex.active) {
    // The reach is turned into degrees of latitude and widened by a millionth.
    g_groundIndex.stands.near(position.lat, reachNm / 60.0 * 1.000001, found);
  } else {
    // Without the index, every stand index is returned, and callers apply their own distance test.
    found.resize(g_stands.size());
    for (std::uint32_t i = 0; i < found.size(); ++i) found[i] = i;
  }
  return found;
}

// Helipads carry no parking type: for them the helipad flag is the type.
bool lf_hasParkingType(const Stand& stand) { return stand.type != PARKING_NONE || stand.heli != 0; }

// Empty when the stand could take the aircraft.
std::string_view lf_standVerdict(const LiveAc& aircraft, const Stand& stand) {
  // The first failing check names the reason. A helipad accepts only a rotorcraft, and any other
  // stand accepts anything but one.
  if (!lf_hasParkingType(stand)) return kNoType;
  if (stand.blocked != 0) return kBlocked;
  if ((stand.heli != 0) != (aircraft.category == AcCategory::rotorcraft)) return kWrongType;
  // The record's half span, against the stand's half width.
  if (!stand.fitsAircraft(aircraft.category, aircraft.wingspan)) return kNoFit;
  return {};
}

double lf_nearReachM(const LiveAc& aircraft, const Stand& stand) {
  // Both radii are in NM, plus 10 m of slack.
  return (stand.radius + aircraft.groundRadius) * motion::kMetresPerNm + 10.0;
}

// A position of (0, 0) counts as none recorded yet.
bool lf_isZero(const Lalo& position) { return position.lat == 0.0 && position.lon == 0.0; }

}  // namespace

void lf_noteStandRefusal(LiveAc& aircraft, const Stand& stand, std::string_view reason, double distanceM) {
  // Refusals are kept only within 60 m. A repeat of the same stand and reason is not added again,
  // so calls on every check do not grow the list.
  if (distanceM > kNoteReachM) return;
  const auto standId = static_cast<std::int32_t>(stand.id);
  const bool known = std::any_of(aircraft.standRefusals.begin(), aircraft.standRefusals.end(),
                                 [&](const StandRefusal& r) { return r.standId == standId && r.reason == reason; });
  if (!known) aircraft.standRefusals.push_back(StandRefusal{standId, std::string(reason)});
}

void lf_noteStandRefusalAhead(LiveAc& aircraft, std::string_view reason) {
  const Stand* closest = nullptr;
  double closestM = kNoteReachM;
  const double cosLat = std::cos(aircraft.position.lat * geo::kDegToRad);
  for (const std::uint32_t i : lf_standsNear(aircraft.position, kNoteReachNm)) {
    const Stand& stand = g_stands[i];
    // Only stands that would accept this aircraft are considered, so the reason given is about the
    // aircraft's state and not the stand.
    if (!lf_standVerdict(aircraft, stand).empty()) continue;
    const double nm = lf_flatNm(aircraft.position, stand.position, cosLat);
    // Written as !(x <= y) so that a NaN distance is also skipped.
    if (!std::isfinite(nm) || !(nm * nm <= kAheadReachNmSquared)) continue;
    const RelativeGeometry g = gf_relativeGeometry(stand.position, stand.heading, aircraft.position);
    const double headingOff = std::fabs(gf_wrapAngle(aircraft.heading - stand.heading)) * geo::kRadToDeg;
    // In the stand's frame, the aircraft must sit at least 5 m along the negative axis and within
    // 5 m across it, heading within 15° of the stand.
    if (!(g.distanceM <= lf_nearReachM(aircraft, stand)) || !(g.alongM <= -5.0) || !(std::fabs(g.crossM) <= 5.0) ||
        !(headingOff <= 15.0))
      continue;
    if (g.distanceM < closestM) {
      closestM = g.distanceM;
      closest = &stand;
    }
  }
  if (closest) lf_noteStandRefusal(aircraft, *closest, reason, closestM);
}

void lf_chooseArrivalStand(LiveAc& aircraft) {
  if (!aircraft.onGround || aircraft.simState != SimStatus::active || aircraft.state != FlightPhase::taxi ||
      aircraft.prevState == FlightPhase::pushed_back || aircraft.prevState == FlightPhase::parked ||
      aircraft.stream.empty())
    return;
  // The current position is stored before any early return, so the next call compares against this
  // one.
  const Lalo previous = aircraft.lastStandCheckPos;
  aircraft.lastStandCheckPos = aircraft.position;

  bool confirmApproach = false;
  // An aircraft with an origin or destination but no confirmed arrival is refused. One with
  // neither may go on, but only by showing that it closes on the stand.
  if (!aircraft.arrivalConfirmed) {
    if (!aircraft.origin.empty() || !aircraft.destination.empty()) {
      lf_noteStandRefusalAhead(aircraft, kNotConfirmed);
      return;
    }
    confirmApproach = true;
  }
  // A NaN speed is refused too.
  if (!std::isfinite(aircraft.speed) || std::fabs(aircraft.speed) > kMaxSpeedKt) {
    lf_noteStandRefusalAhead(aircraft, kTooFast);
    return;
  }

  const Stand* nearest = nullptr;
  std::string_view nearestVerdict;
  double nearestM = std::numeric_limits<double>::infinity();
  const Stand* best = nullptr;
  double bestRemainingM = std::numeric_limits<double>::infinity();
  const double cosLat = std::cos(aircraft.position.lat * geo::kDegToRad);
  // The reach covers the largest stand radius plus the aircraft's radius, and never less than 60
  // m.
  const double reachNm = std::max(g_groundIndex.maxStandRadiusNm + aircraft.groundRadius, kNoteReachNm);
  for (const std::uint32_t i : lf_standsNear(aircraft.position, reachNm)) {
    const Stand& stand = g_stands[i];
    const double nm = lf_flatNm(aircraft.position, stand.position, cosLat);
    if (!std::isfinite(nm) || !(nm <= std::max(stand.radius + aircraft.groundRadius, kNoteReachNm))) continue;
    const double d = nm * motion::kMetresPerNm;
    std::string_view verdict = lf_standVerdict(aircraft, stand);
    // A refused stand keeps NaN here, and NaN < x is false, so it can never become best.
    double remainingM = std::numeric_limits<double>::quiet_NaN();
    if (verdict.empty()) {
      const StandApproachCheck check = gf_checkStandApproach(GeoPose{stand.position, stand.heading}, stand.radius,
                                                             aircraft.position, aircraft.heading, aircraft.groundRadius);
      remainingM = check.distanceM;
      if (!check.ok) {
        verdict = check.reason;
      } else if (confirmApproach) {
        // For example, 12.0 m to the stand before and 11.6 m now closes only 0.4 m. That is under
        // 0.5 m, so the approach is unconfirmed.
        const double before = lf_flatNm(previous, stand.position) * motion::kMetresPerNm;
        if (lf_isZero(previous) || !std::isfinite(before) || !std::isfinite(remainingM) ||
            !(before - remainingM >= kCloserM))
          verdict = kUnconfirmedApproach;
      }
    }
    // The nearest stand is tracked only within 60 m and its own reach, and it serves only for the
    // refusal note.
    if (d < nearestM && d <= std::min(lf_nearReachM(aircraft, stand), kNoteReachM)) {
      nearest = &stand;
      nearestVerdict = verdict;
      nearestM = d;
    }
    if (verdict.empty() && remainingM < bestRemainingM) {
      best = &stand;
      bestRemainingM = remainingM;
    }
  }

  if (best) {
    if (lf_takeStand(aircraft, *best, true)) {
      aircraft.standTaken = true;
      return;
    }
    // The note is dropped when the remaining distance exceeds 60 m.
    lf_noteStandRefusal(aircraft, *best, kNotTaken, bestRemainingM);
    return;
  }
  // This is reached only when no stand passed, and it records the nearest stand's reason.
  if (nearest && !nearestVerdict.empty()) lf_noteStandRefusal(aircraft, *nearest, nearestVerdict, nearestM);
}
