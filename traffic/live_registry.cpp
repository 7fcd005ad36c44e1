/*
 * Removes and reconciles aircraft in the two registries, the live flights in g_liveAcs and the
 * static parked aircraft in g_staticAcs. An active object is removed through lf_removeInPass,
 * which reports any exception under the pass's name so that the loop goes on. An aircraft still
 * waiting for its creation either has its unsent request taken back from the adding queue, and is
 * then erased from its table once the loop is done, or is marked to go as soon as its object id
 * arrives. Stand use is judged from the live aircraft that hold a stand, and a static that stands
 * for a live flight on the ground is removed. Before a record leaves its table, lf_forgetAircraft
 * drops every queued reference to its hexid and object id.
 */
#include "traffic/live_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "appbase/gui.h"
#include "core/log.h"
#include "core/utc_time.h"
#include "liveries/ac_stands.h"
#include "simlink/sim_commands.h"
#include "simlink/stand_table.h"
#include "traffic/arrival_stand.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"
#include "traffic/flight_plans.h"
#include "traffic/ground_index.h"
#include "traffic/removal.h"
#include "traffic/stand_conflicts.h"
#include "traffic/stand_names.h"
#include "traffic/touchdown.h"
#include "traffic/traffic_exceptions.h"

namespace {

// Half-hour slots: lf_weekSlot counts 48 a day, and gf_countParkedLive turns slots into hours by
// halving.
constexpr std::int32_t kSlotsPerDay = 48;
// Every 60th call of gf_checkLiveWithParkedCollisions checks every taxiing aircraft, moved or not.
constexpr std::int32_t kFullCheckPeriod = 60;
// Compared with a squared distance in NM, so the movement check needs no square root.
constexpr double kRecheckNmSquared = 9e-6;  // 0.003 NM moved since the last check

// A live aircraft goes through the engine hooks' removal and a static one through
// removeAircraftFromSim; any exception is reported under passName and not rethrown, so the
// caller's pass carries on with the other aircraft.
template <class Aircraft>
void lf_removeInPass(Aircraft& aircraft, std::string_view passName) {
  try {
    if constexpr (std::is_same_v<Aircraft, LiveAc>)
      gf_engineHooks().removeAircraftFromSim(aircraft);
    else
      removeAircraftFromSim(aircraft);
  } catch (...) {
    gf_reportTrafficException(passName);
  }
}

// A create request not sent yet is taken back (true); one on its way is marked to go as soon as
// its object id arrives.
template <class Aircraft>
bool lf_cancelOrMark(Aircraft& aircraft, std::deque<AiCreateRequest>& queue) {
  // On success the record stays in its table with createCancelled set: the caller erases such
  // records after its loop, as erasing here would disturb the iteration over the table.
  if (gf_removeFromAddingDeque(queue, aircraft.hexid)) {
    aircraft.createCancelled = true;
    return true;
  }
  aircraft.removeWhenCreated = true;
  return false;
}

// Only a pending create that is not marked yet: one already marked is neither cancelled nor marked
// a second time.
bool lf_waitsForCreation(std::uint32_t simState, bool removeWhenCreated) {
  return simState == SimStatus::adding2sim && !removeWhenCreated;
}

// Each cancelled static first has its queued commands and list entries forgotten, then all of them
// are erased in one sweep.
void lf_eraseCancelledStatic() {
  for (const StaticAc& aircraft : g_staticAcs)
    if (aircraft.createCancelled) lf_forgetAircraft(aircraft.hexid, aircraft.objectId);
  std::erase_if(g_staticAcs, [](const StaticAc& a) { return a.createCancelled; });
}

void lf_logCategoryRemoval(const AcIdentity& aircraft, AcCategory category) {
  gf_log(fmt::format("{} {} removed because '{}' no longer included category", gf_modelName(aircraft.modelId),
                     aircraft.callsign, gf_categoryName(category)));
}

// Days count from 1: day 1 holds slots 0 to 47. Day 2, slot 3 gives 2*48 - 48 + 3 = 51.
std::int32_t lf_weekSlot(WeekTime time) {
  return static_cast<std::int32_t>(time.day) * kSlotsPerDay - kSlotsPerDay + static_cast<std::int32_t>(time.slot);
}

// Latitude degrees become NM at 60 per degree, and longitude degrees the same, shrunk by
// cos(latitude). An invalid previous position counts as moved, and so does a NaN distance, since
// !(d <= limit) is then true. A move of 0.002 NM north gives 4e-6, below 9e-6: not moved.
bool lf_movedSinceCheck(const LiveAc& aircraft) {
  if (!gf_isValidLalo(aircraft.prevPosition)) return true;
  const double dy = (aircraft.position.lat - aircraft.prevPosition.lat) * 60.0;
  const double dx = gf_wrapLongitude(aircraft.position.lon - aircraft.prevPosition.lon) * 60.0 *
                    std::cos(aircraft.position.lat * geo::kDegToRad);
  return !(dx * dx + dy * dy <= kRecheckNmSquared);
}

// The hexid of the RealTraffic parked aircraft a static aircraft stands for; none when it was
// placed from the stand file.
std::optional<std::uint32_t> lf_staticAcHitHexid(const StaticAc& aircraft) {
  // Only a static with hitFlag 0 has a hexid, and hitKind holds it.
  if (aircraft.hitFlag != 0) return std::nullopt;
  return aircraft.hitKind;
}

}  // namespace

// Returns 0 when no other live aircraft holds the stand and 1 when one does. It returns 2 at once
// for a holder parked with objectId above 2. The aircraft with this hexid is skipped, and stand
// ids below 1 are no stand: 0.
std::int32_t gf_standUseByOtherLiveAc(std::int32_t standId, std::uint32_t hexid) {
  if (standId < 1) return 0;
  std::int32_t use = 0;
  for (const LiveAc& aircraft : g_liveAcs) {
    if (aircraft.hexid == hexid || !gf_holdsStand(aircraft, standId)) continue;
    if (aircraft.state == FlightPhase::parked && aircraft.objectId > 2) return 2;
    use = 1;
  }
  return use;
}

// Reservable only for a stand id of 1 or more that g_stands knows, a nonzero hexid, and no other
// live aircraft holding the stand.
bool lf_standReservable(std::int32_t standId, std::uint32_t hexid) {
  return standId >= 1 && hexid != 0 && gf_standUseByOtherLiveAc(standId, hexid) == 0 &&
         gf_standByNumber(g_stands, standId) != nullptr;
}

// True when the live aircraft with this hexid is itself the one holding the stand.
bool lf_ownsStandReservation(std::int32_t standId, std::uint32_t hexid) {
  if (standId < 1 || hexid == 0) return false;
  return std::any_of(g_liveAcs.begin(), g_liveAcs.end(),
                     [&](const LiveAc& a) { return a.hexid == hexid && gf_holdsStand(a, standId); });
}

// Drops every queued reference to the aircraft: delayed simulator commands, the adding stack, the
// landed list and parked actions.
void lf_forgetAircraft(std::uint32_t hexid, std::uint32_t objectId) {
  // Static aircraft count from 0: hexid 0 is then a real aircraft, while answers without an
  // aircraft of their own carry 0 too; those go by object id only.
  std::erase_if(g_pendingDelayedCommands, [&](const DelayedSimCommand& c) {
    if (c.hexid == hexid && hexid != 0) return true;
    return c.hexid == 0 && objectId != 0 && c.objectId == objectId;
  });
  std::erase(g_addingStack, hexid);
  std::erase(g_landedHexids, hexid);
  std::erase_if(g_parkedAcActions, [hexid](const ParkedAcAction& a) { return a.hexid == hexid; });
}

// The flight plan is removed only once an object id is known. A failure is logged as a warning and
// not rethrown, so the queue entries below are still forgotten.
void lf_cleanupLiveAircraft(LiveAc& aircraft) {
  if (aircraft.hasFlightPlan && aircraft.objectId != 0) {
    try {
      gf_removeFlightPlan(aircraft.objectId);
    } catch (const std::exception& e) {
      gf_logWarning(fmt::format("{}: removing flight plan for {} failed: {}", "lf_cleanupLiveAircraft",
                                aircraft.callsign, e.what()));
    } catch (...) {
      gf_logWarning(fmt::format("{}: removing flight plan for {} failed with an unknown exception",
                                "lf_cleanupLiveAircraft", aircraft.callsign));
    }
  }
  lf_forgetAircraft(aircraft.hexid, aircraft.objectId);
}

// Swap and pop: the last record is moved into this slot, so the table's order changes and any
// index or reference to the old last record goes stale. std::less orders any two pointers, so a
// reference from outside the table is found and ignored.
void lf_eraseLiveAc(LiveAc& aircraft) {
  const std::less<const LiveAc*> before;
  if (g_liveAcs.empty() || before(&aircraft, g_liveAcs.data()) || before(&g_liveAcs.back(), &aircraft)) return;
  lf_cleanupLiveAircraft(aircraft);
  // A record that is already the last is not moved onto itself.
  if (&aircraft != &g_liveAcs.back()) aircraft = std::move(g_liveAcs.back());
  g_liveAcs.pop_back();
}

// The ghost carries the same callsign with one trailing underscore; a ghost already being removed
// is passed over. A parked ghost's log line names its stand.
void lf_removeGhostWithUnderscoreIfPresent(const std::string& callsign) {
  const std::string ghostCallsign = callsign + "_";
  const auto ghost = std::find_if(g_liveAcs.begin(), g_liveAcs.end(), [&](const LiveAc& a) {
    return a.callsign == ghostCallsign && a.simState != SimStatus::removingfromsim;
  });
  if (ghost == g_liveAcs.end()) return;
  if (ghost->state == FlightPhase::parked)
    gf_log(fmt::format("{:14}: {:8} is a ghost and will be removed, continue with {}", gf_standName(ghost->standId),
                       ghost->callsign, callsign));
  else
    gf_log(fmt::format("          {:8} is a ghost and will be removed, continue with {}", ghost->callsign, callsign));
  gf_noteGhostCallsign(ghost->callsign);
  lf_removeInPass(*ghost, "lf_removeGhostWithUnderscoreIfPresent");
}

// Drops the last character, the ghost's underscore, without checking it, and seeks a live aircraft
// not being removed under what remains: "ABC123_" looks for "ABC123". A string of under two
// characters has no plain callsign.
bool lf_liveAcWithCallsignExists(const std::string& ghostCallsign) {
  if (ghostCallsign.size() < 2) return false;
  const std::string_view plain(ghostCallsign.data(), ghostCallsign.size() - 1);
  return std::any_of(g_liveAcs.begin(), g_liveAcs.end(),
                     [&](const LiveAc& a) { return a.callsign == plain && a.simState != SimStatus::removingfromsim; });
}

// Only active statics are tried. The checks run in this order: the static's hexid, the
// registration, either static name against the callsign or against name2, and last the callsign
// without its trailing underscore. The static's stand is returned only when wantStand is set and
// the registrations match, and it is read before the static is removed. Exceptions are reported
// and give no stand.
std::optional<std::int32_t> lf_checkForStaticWithCallsignOrHexidAndRemove(LiveAc& aircraft, bool wantStand) noexcept {
  try {
    if (aircraft.callsign.empty()) return std::nullopt;
    const std::string& callsign = aircraft.callsign;
    const auto namedAs = [](const StaticAc& s, std::string_view name) { return name == s.name1 || name == s.name2; };
    const auto sameFlight = [&](const StaticAc& s) {
      if (lf_staticAcHitHexid(s) == aircraft.hexid) return true;
      if (!aircraft.registration.empty() && aircraft.registration == s.registration) return true;
      if (namedAs(s, callsign)) return true;
      if (!aircraft.name2.empty() && namedAs(s, aircraft.name2)) return true;
      return gf_endsInUnderscore(callsign) && callsign.size() > 1 &&
             namedAs(s, std::string_view(callsign).substr(0, callsign.size() - 1));
    };
    const auto found = std::find_if(g_staticAcs.begin(), g_staticAcs.end(), [&](const StaticAc& s) {
      return s.simState == SimStatus::active && sameFlight(s);
    });
    if (found == g_staticAcs.end()) return std::nullopt;
    std::optional<std::int32_t> stand;
    if (wantStand && !aircraft.registration.empty() && aircraft.registration == found->registration)
      stand = found->standId;
    lf_removeInPass(*found, "lf_checkForStaticWithCallsignOrHexidAndRemove");
    return stand;
  } catch (...) {
    gf_reportTrafficException("lf_checkForStaticWithCallsignOrHexidAndRemove");
    return std::nullopt;
  }
}

// Active statics are logged by stand and removed; those waiting for creation are cancelled or
// marked, and the cancelled ones are erased after the loop.
void gf_removeAllStatic() {
  bool cancelled = false;
  for (StaticAc& aircraft : g_staticAcs) {
    if (aircraft.simState == SimStatus::active) {
      gf_log(fmt::format("{:14}: {:8} removed", gf_standName(aircraft.standId), aircraft.callsign));
      lf_removeInPass(aircraft, "gf_removeAllStatic");
    } else if (lf_waitsForCreation(aircraft.simState, aircraft.removeWhenCreated)) {
      cancelled |= lf_cancelOrMark(aircraft, g_staticCreateQueue);
    }
  }
  if (cancelled) lf_eraseCancelledStatic();
}

// Aircraft already being removed are skipped, so none is logged or removed twice.
void gf_removeLiveAircraftCategory(AcCategory category) {
  for (LiveAc& aircraft : g_liveAcs) {
    if (aircraft.category != category || aircraft.simState == SimStatus::removingfromsim) continue;
    lf_logCategoryRemoval(aircraft, category);
    lf_removeInPass(aircraft, "gf_removeLiveAircraftCategory");
  }
}

// Only rotorcraft are handled, whatever their state besides active or waiting. The engine's stand
// search hits whose model is a rotorcraft are erased as well.
void gf_removeStaticAircraftCategory() {
  bool cancelled = false;
  for (StaticAc& aircraft : g_staticAcs) {
    if (aircraft.category != AcCategory::rotorcraft) continue;
    if (aircraft.simState == SimStatus::active) {
      lf_logCategoryRemoval(aircraft, AcCategory::rotorcraft);
      lf_removeInPass(aircraft, "gf_removeStaticAircraftCategory");
    } else if (lf_waitsForCreation(aircraft.simState, aircraft.removeWhenCreated)) {
      lf_logCategoryRemoval(aircraft, AcCategory::rotorcraft);
      cancelled |= lf_cancelOrMark(aircraft, g_staticCreateQueue);
    }
  }
  if (cancelled) lf_eraseCancelledStatic();
  gf_engineHooks().eraseStandSearchHits([](const DbaseEntry& identity) {
    return gf_categoryOfModel(gf_modelName(identity.modelId)) == AcCategory::rotorcraft;
  });
}

// At most one aircraft is removed. An active static on the stand is tried first; only when there
// is none is an active live aircraft parked on it removed.
void gf_clearUserDestGate(const std::string& standName) {
  const auto it = standName.empty() ? g_standsByName.end() : g_standsByName.find(standName);
  // No such stand: nothing stands on it (stand 0 is "no stand", not a stand to clear).
  if (it == g_standsByName.end()) return;
  const auto standId = static_cast<std::int32_t>(it->second);
  const auto parked = std::find_if(g_staticAcs.begin(), g_staticAcs.end(), [&](const StaticAc& a) {
    return a.simState == SimStatus::active && a.standId == standId;
  });
  if (parked != g_staticAcs.end()) {
    lf_removeInPass(*parked, "gf_clearUserDestGate");
    return;
  }
  const auto live = std::find_if(g_liveAcs.begin(), g_liveAcs.end(), [&](const LiveAc& a) {
    return a.simState == SimStatus::active && a.state == FlightPhase::parked && a.standId == standId;
  });
  if (live != g_liveAcs.end()) lf_removeInPass(*live, "gf_clearUserDestGate");
}

// Only aircraft in the ground states go; flights, take-offs, approaches and unplaced aircraft are
// kept. Each aircraft that goes has its stand cleared whatever its simulator state, and those
// whose creates were cancelled are cleaned up and erased after the loop.
void lf_removeAllStaticAndLiveAtAirport() {
  gf_removeAllStatic();
  bool cancelled = false;
  for (LiveAc& aircraft : g_liveAcs) {
    switch (aircraft.state) {
      case FlightPhase::pushing_back:
      case FlightPhase::pushed_back:
      case FlightPhase::taxi:
      case FlightPhase::takeoff_roll:
      case FlightPhase::landing_roll:
      case FlightPhase::parking:  // drives into a stand of this airport: it must not keep it
      case FlightPhase::parked:
        break;
      default:
        continue;
    }
    aircraft.standPos = Lalo{};
    aircraft.standHeading = 0.0;
    aircraft.standId = 0;
    aircraft.standCargo = false;
    aircraft.standNoseIn = false;
    if (aircraft.simState == SimStatus::active)
      lf_removeInPass(aircraft, "lf_removeAllStaticAndLiveAtAirport");
    else if (lf_waitsForCreation(aircraft.simState, aircraft.removeWhenCreated))
      cancelled |= lf_cancelOrMark(aircraft, g_liveCreateQueue);
  }
  if (!cancelled) return;
  for (LiveAc& aircraft : g_liveAcs)
    if (aircraft.createCancelled) lf_cleanupLiveAircraft(aircraft);
  std::erase_if(g_liveAcs, [](const LiveAc& a) { return a.createCancelled; });
}

// Counts the active parked live aircraft. Those with a creation stamp, and parked for at least one
// slot, are timed as well. An aircraft with no stamp (day below 1) or parked 0 slots counts but is
// not timed.
std::int32_t gf_countParkedLive(bool report) {
  std::int32_t count = 0;
  std::int64_t slots = 0;
  std::int32_t timed = 0;
  const std::int32_t now = lf_weekSlot(gf_currentWeekTime());
  for (const LiveAc& aircraft : g_liveAcs) {
    if (aircraft.state != FlightPhase::parked || aircraft.simState != SimStatus::active) continue;
    ++count;
    const WeekTime stamp = gf_unpackWeekTime(aircraft.createdWeekTime);
    if (stamp.day < 1) continue;
    // Parked before the week's wrap (Sunday to Monday) still counts its time.
    const std::int32_t parked = ((now - lf_weekSlot(stamp)) % kSlotsPerWeek + kSlotsPerWeek) % kSlotsPerWeek;
    if (parked == 0) continue;
    slots += parked;
    ++timed;
  }
  if (report) {
    // The mean parked time in hours (2 slots an hour) plus 0.5. Two aircraft parked 4 and 6 slots
    // give 10 / 4 + 0.5 = 3.0; with none timed it is 0.
    const double hours = timed > 0 ? static_cast<double>(slots) / (2.0 * timed) + 0.5 : 0.0;
    Gui::enqueueUpdate(gui::SetLiveFit{static_cast<float>(hours)});
  }
  return count;
}

void gf_checkLiveWithParkedCollisions() noexcept {
  try {
    ParkedCollisionCounters& counters = g_parkedCollisionCounters;
    // A full check runs when the static parked count changed since the last call, or on every 60th
    // call; otherwise only aircraft that moved past the threshold are checked.
    bool fullCheck = counters.staticParkedSeen != g_staticParkedCount;
    counters.staticParkedSeen = g_staticParkedCount;
    if (++counters.calls >= kFullCheckPeriod) {
      counters.calls = 0;
      fullCheck = true;
    }
    const GroundIndexScope index;
    // By index: the checks may remove aircraft and reach the table.
    for (std::size_t i = 0; i < g_liveAcs.size(); ++i) {
      LiveAc& aircraft = g_liveAcs[i];
      if (!aircraft.onGround || aircraft.simState != SimStatus::active) continue;
      if (aircraft.state != FlightPhase::taxi && aircraft.state != FlightPhase::parking) continue;
      if (!g_staticAcs.empty() && (fullCheck || lf_movedSinceCheck(aircraft))) collisionWithParked(aircraft);
      // One the check removed chooses no stand.
      if (i >= g_liveAcs.size() || g_liveAcs[i].state != FlightPhase::taxi ||
          g_liveAcs[i].simState != SimStatus::active)
        continue;
      // The stand is chosen only for a taxiing aircraft, not one already parking, and an exception
      // is reported per aircraft so that the rest still get theirs.
      try {
        lf_chooseArrivalStand(g_liveAcs[i]);
      } catch (...) {
        gf_reportTrafficException("gf_checkLiveWithParkedCollisions");
      }
    }
  } catch (...) {
    gf_reportTrafficException("gf_checkLiveWithParkedCollisions");
  }
}

namespace {

// Keys of the static aircraft to their index in g_staticAcs, sorted by key, then index: the first
// entry of a key is its first static. Kept between passes for their room.
struct StaticKeys {
  // The views point into the static records' strings, so they hold only until g_staticAcs changes;
  // the entries are rebuilt at each call.
  std::vector<std::pair<std::string_view, std::size_t>> entries;
  void add(std::string_view key, std::size_t index) {
    if (!key.empty()) entries.emplace_back(key, index);
  }
  void sort() { std::sort(entries.begin(), entries.end()); }
  // The index of the first static of the key, or the bound when it is none's or not below it.
  std::size_t first(std::string_view key, std::size_t bound) const {
    if (key.empty()) return bound;
    // Searching with index 0 finds the key's first entry, which after the sort has its smallest
    // index.
    const auto found = std::lower_bound(entries.begin(), entries.end(), std::pair{key, std::size_t{0}});
    return found != entries.end() && found->first == key ? std::min(found->second, bound) : bound;
  }
};

}  // namespace

// Removes at most one static per call, returning after the first. A live aircraft without a
// registration is matched by callsign against any static name. One with a registration takes the
// earlier of the static with that registration and an unregistered static named by the callsign: a
// registration match at index 7 and a name match at 2 remove the static at 2.
void gf_checkForAllGndIfParkedVersionExistsAndRemove() noexcept {
  try {
    // A live aircraft and a static one are the same flight by registration when both have one,
    // else by the live callsign as one of the static names. Looked up by those keys, the pair
    // found is the one a comparison of every pair in table order would find.
    static StaticKeys byRegistration, byName, byNameUnregistered;
    for (StaticKeys* keys : {&byRegistration, &byName, &byNameUnregistered}) keys->entries.clear();
    for (std::size_t i = 0; i < g_staticAcs.size(); ++i) {
      const StaticAc& parked = g_staticAcs[i];
      if (parked.simState != SimStatus::active) continue;
      byRegistration.add(parked.registration, i);
      for (const std::string* name : {&parked.name1, &parked.name2}) {
        byName.add(*name, i);
        if (parked.registration.empty()) byNameUnregistered.add(*name, i);
      }
    }
    // byNameUnregistered is a subset of byName, so these two being empty means nothing can match.
    if (byRegistration.entries.empty() && byName.entries.empty()) return;
    for (StaticKeys* keys : {&byRegistration, &byName, &byNameUnregistered}) keys->sort();
    const std::size_t none = g_staticAcs.size();
    for (const LiveAc& live : g_liveAcs) {
      if (live.simState != SimStatus::active || !live.onGround) continue;
      const std::size_t first =
          live.registration.empty()
              ? byName.first(live.callsign, none)
              : byNameUnregistered.first(live.callsign, byRegistration.first(live.registration, none));
      if (first == none) continue;
      lf_removeInPass(g_staticAcs[first], "gf_checkForAllGndIfParkedVersionExistsAndRemove");
      return;
    }
  } catch (...) {
    gf_reportTrafficException("gf_checkForAllGndIfParkedVersionExistsAndRemove");
  }
}

// Sends 1 or 0 to every active static and every active live aircraft that is parked.
void gf_setParkedNavLights(bool on) {
  const std::uint32_t value = on ? 1 : 0;
  for (const StaticAc& aircraft : g_staticAcs)
    if (aircraft.simState == SimStatus::active) gf_queueNavLights(aircraft.objectId, value);
  for (const LiveAc& aircraft : g_liveAcs)
    if (aircraft.simState == SimStatus::active && aircraft.state == FlightPhase::parked)
      gf_queueNavLights(aircraft.objectId, value);
}

// Takes one landed hexid per call, oldest first. The hexid is dropped even when no live aircraft
// has it, and the real stand option is matched only once for each aircraft.
void gf_matchQueuedStandOption() noexcept {
  try {
    if (g_landedHexids.empty()) return;
    const std::uint32_t hexid = g_landedHexids.front();
    g_landedHexids.erase(g_landedHexids.begin());
    const auto found =
        std::find_if(g_liveAcs.begin(), g_liveAcs.end(), [hexid](const LiveAc& a) { return a.hexid == hexid; });
    if (found == g_liveAcs.end()) return;
    LiveAc& aircraft = *found;
    if (!aircraft.standOptionMatched) {
      gf_matchRealStandOption(g_stands, gf_currentWeekTime(), aircraft);
      aircraft.standOptionMatched = true;
    }
    // An aircraft at its stand keeps it: the static's stand only serves one that has none.
    const std::optional<std::int32_t> stand = lf_checkForStaticWithCallsignOrHexidAndRemove(aircraft, true);
    if (stand && aircraft.standId == 0) aircraft.standId = *stand;
  } catch (...) {
    gf_reportTrafficException("gf_matchQueuedStandOption");
  }
}
