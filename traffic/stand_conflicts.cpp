/*
 * Settles which live aircraft may use a stand. lf_takeStand gates a stand on type, size, user use,
 * occupancy and reservation, then cuts the stream and plans the drive in. The occupancy checks
 * remove a parked or overlapping occupant as a side effect, yet still answer false, so the stand
 * is only taken on a later try. For a flight that starts on a stand, the callsign rules in
 * lf_checkStandIsNotUsedByOtherLiveAircraftSub decide which of two holders is removed.
 */
#include "traffic/stand_conflicts.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/log.h"
#include "feed/traffic_mailbox.h"
#include "simlink/user_aircraft.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"
#include "traffic/ground_movement.h"
#include "traffic/live_registry.h"
#include "traffic/spawning.h"
#include "traffic/stand_names.h"
#include "traffic/static_stands.h"
#include "traffic/traffic_exceptions.h"

namespace {

// Longitude is compared without wrapping, so points on either side of the 180° meridian never
// count as the same place.
bool lf_samePlaceUnwrapped(const Lalo& a, const Lalo& b) {
  return std::fabs(a.lat - b.lat) <= motion::kSamePlaceDeg && std::fabs(a.lon - b.lon) <= motion::kSamePlaceDeg;
}

// Drops the last character: "AB1_" becomes "AB1".
std::string lf_shortened(const std::string& callsign) {
  return callsign.empty() ? callsign : callsign.substr(0, callsign.size() - 1);
}

void lf_removeOccupant(LiveAc& aircraft, const char* functionName) {
  try {
    gf_engineHooks().removeAircraftFromSim(aircraft);
  } catch (...) {
    gf_reportTrafficException(functionName);
  }
}

std::string lf_name(std::int32_t standId) { return gf_standName(standId); }

}  // namespace

bool lf_takeStand(LiveAc& aircraft, const Stand& stand, bool arrivalMode) {
  const EngineHooks& hooks = gf_engineHooks();
  const auto standId = static_cast<std::int32_t>(stand.id);
  const bool rotorcraft = aircraft.category == AcCategory::rotorcraft;
  // The half span: fitsAircraft measures it against the stand's half width.
  if (aircraft.stream.empty() || stand.blocked != 0 || (stand.heli != 0) != rotorcraft ||
      !stand.fitsAircraft(aircraft.category, aircraft.wingspan) || hooks.isUserStand(stand, aircraft, 0) ||
      !lf_checkStandOrExcludedIsOccupiedByLiveParkedTry(stand, aircraft) ||
      !lf_standReservable(standId, aircraft.hexid))
    return false;

  lf_makeWayAtStand(aircraft, stand, false);
  aircraft.standApproach = false;
  gf_assignStand(aircraft, stand);

  RingDeque<StreamPoint>& stream = aircraft.stream;
  // The pace is read before the stream is cut to one point, because it needs the later reports;
  // outside arrival mode it is NaN.
  const double paceKt = arrivalMode ? gf_reportsPaceKt(aircraft) : NAN;
  stream.resize(1);
  StreamPoint& first = stream.front();
  // Without this, a first point already lying on the stand while the aircraft is elsewhere would
  // start the drive at its end.
  if (arrivalMode || (lf_samePlaceUnwrapped(first.lalo, aircraft.standPos) &&
                      !lf_samePlaceUnwrapped(aircraft.position, aircraft.standPos))) {
    first.lalo = aircraft.position;
    first.time = g_engineTime.load();
    first.repeated = false;
  }
  aircraft.standTaken = false;
  if (aircraft.state != FlightPhase::parking) gf_changeState(aircraft, FlightPhase::parking);
  drive2Stand(aircraft, GeoPose{aircraft.standPos, aircraft.standHeading}, arrivalMode, paceKt);
  if (stream.size() >= 2 && !stream[1].repeated && lf_samePlaceUnwrapped(stream[1].lalo, stream[0].lalo))
    stream[1].repeated = true;
  return true;
}

bool lf_checkStandOrExcludedIsOccupiedByLiveParkedTry(const Stand& stand, LiveAc& aircraft) {
  const auto standId = static_cast<std::int32_t>(stand.id);
  LiveAc* parked = nullptr;
  for (LiveAc& other : g_liveAcs) {
    if (other.hexid == aircraft.hexid || other.standId != standId) continue;
    // Whichever matching aircraft the loop meets first decides the outcome. One pushing or driving
    // in refuses at once, while a parked one is removed only if the simulator shows it active.
    if (other.state == FlightPhase::parking || other.state == FlightPhase::pushing_back ||
        other.state == FlightPhase::pushed_back)
      return false;
    if (other.state == FlightPhase::parked) {
      parked = &other;
      break;
    }
  }
  if (parked) {
    if (parked->simState != SimStatus::active) return false;
    gf_log(fmt::format("{:14}: {:8} removed, {} wants to park there", lf_name(standId), parked->callsign,
                       aircraft.callsign));
    lf_removeOccupant(*parked, "lf_checkStandOrExcludedIsOccupiedByLiveParkedTry");
    return false;
  }
  for (const std::int32_t excluded : stand.excludes)
    if (!lf_checkExcludedStandIsAvailableForLiveParkingTry(excluded, aircraft, stand)) return false;
  return true;
}

bool lf_checkExcludedStandIsAvailableForLiveParkingTry(std::int32_t excludedId, LiveAc& aircraft,
                                                       const Stand& wanted) {
  LiveAc* occupant = nullptr;
  for (LiveAc& other : g_liveAcs) {
    if (lf_isStandOccupantColliding(other, excludedId, aircraft, wanted)) {
      occupant = &other;
      break;
    }
  }
  if (!occupant) return true;
  if (occupant->simState != SimStatus::active) return false;
  // gf_holdsStand admits four states, so a pushed_back occupant stays in place while the stand is
  // still refused.
  if (occupant->state != FlightPhase::pushing_back && occupant->state != FlightPhase::parking &&
      occupant->state != FlightPhase::parked)
    return false;
  gf_log(fmt::format("{:14}: {:8} removed by parking {} at colliding adjacent stand {}", lf_name(excludedId),
                     occupant->callsign, aircraft.callsign, wanted.name));
  lf_removeOccupant(*occupant, "lf_checkExcludedStandIsAvailableForLiveParkingTry");
  return false;
}

bool lf_isStandOccupantColliding(const LiveAc& occupant, std::int32_t standId, const LiveAc& aircraft,
                                 const Stand& wanted) {
  if (occupant.hexid == aircraft.hexid || !gf_holdsStand(occupant, standId)) return false;
  const Stand* stand = gf_standByNumber(g_stands, standId);
  // A stand at latitude and longitude both 0 counts as unset.
  if (!stand || (stand->position.lat == 0.0 && stand->position.lon == 0.0)) return false;
  const double reach = occupant.groundRadius + aircraft.groundRadius;
  // A zero, negative or NaN reach never collides.
  if (!(reach > 0.0)) return false;
  // Offsets are in minutes of arc, that is nautical miles: 60 per degree, with longitude shrunk by
  // the cosine of latitude. Example: stands 0.001° of latitude apart lie 0.06 NM apart, and they
  // collide when the two ground radii sum to at least that.
  const double dy = (stand->position.lat - wanted.position.lat) * 60.0;
  const double dx = gf_wrapLongitude(stand->position.lon - wanted.position.lon) * 60.0 *
                    std::cos(stand->position.lat * geo::kDegToRad);
  return std::hypot(dx, dy) <= reach;
}

bool lf_checkStandIsNotUsedByOtherLiveAircraftSub(std::int32_t standId, LiveAc& aircraft) {
  LiveAc* holder = nullptr;
  for (LiveAc& other : g_liveAcs) {
    if (other.hexid != aircraft.hexid && gf_holdsStand(other, standId)) {
      holder = &other;
      break;
    }
  }
  if (!holder) return true;
  constexpr const char* kName = "lf_checkStandIsNotUsedByOtherLiveAircraftSub";
  const std::string& mine = aircraft.callsign;
  const std::string& theirs = holder->callsign;
  const auto ghostLine = [&] {
    gf_log(fmt::format("{:14}: {:8} ghost, replace by {}", lf_name(standId), theirs, mine));
  };
  // Take mine "AB1" and theirs "AB1_": mine equals theirs shortened, so theirs is the ghost and is
  // removed. Swapped, mine shortened equals theirs and this aircraft yields. A holder already seen
  // at its stand keeps it only when no callsign rule applies.
  if (theirs == mine) {
    gf_log(fmt::format("{:14}: {:8} ac with same callsign {} wants it, remove existing ... ", lf_name(standId), theirs,
                       mine));
  } else if (lf_shortened(mine) == theirs) {
    return false;  // this one is the ghost
  } else if (mine == lf_shortened(theirs)) {
    ghostLine();
  } else if (gf_endsInUnderscore(theirs) && !gf_endsInUnderscore(mine)) {
    ghostLine();
  } else if (gf_endsInUnderscore(mine) && !gf_endsInUnderscore(theirs)) {
    return false;
  } else if (holder->atStandSeen) {
    return false;
  } else {
    gf_log(fmt::format("{:14}: {:8} removed because another live {} wants the stand ...", lf_name(standId), theirs,
                       mine));
  }
  lf_removeOccupant(*holder, kName);
  // The removed aircraft holds the stand until its record is erased.
  return gf_engineHooks().standUseByOtherLiveAc(standId, 0) == 0;
}

bool gf_isUserStand(const Stand& stand, std::string_view destinationGate) {
  // An empty gate skips the gate match, leaving only the stand under the user aircraft.
  if (!destinationGate.empty() && gf_standNameMatches(stand, destinationGate)) return true;
  const UserAcPosition user = gf_getUserAcPosition();
  const std::optional<std::string> here = gf_standNameAtPos(Lalo{user.latitude, user.longitude});
  return here && gf_standNameMatches(stand, *here);
}
