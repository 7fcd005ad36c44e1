/*
 * Handles static parked aircraft and their stands. It builds a StaticAc from a stand, copies a
 * stand onto a live aircraft, and applies the simulator's reported CG height and pitch for a
 * static object. It also queues the parked systems, blocks user stands together with the stands
 * they exclude, and derives the static target count from a percentage. Finally, it counts static
 * aircraft in the simulator and reports their mean parked time. Stands are looked up in g_stands
 * by 1-based number, or by name through g_standsByName.
 */
#include "traffic/static_stands.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "appbase/gui.h"
#include "core/log.h"
#include "core/utc_time.h"
#include "simlink/sim_commands.h"
#include "simlink/stand_table.h"
#include "traffic/engine_state.h"
#include "traffic/flat_frame.h"
#include "traffic/sim_events.h"

// Written only by gf_setStaticTargetCount.
std::atomic<std::int32_t> g_staticTargetCount{0};

namespace {
bool lf_namesGate(std::string_view name) { return name.find("GATE") != std::string_view::npos; }
}  // namespace

StaticAc::StaticAc(AcIdentity&& identity, std::int32_t standNumber, const GeoPose& standPose, bool noCabinLight)
    : AcIdentity(std::move(identity)),
      standId(standNumber),
      cargo(noCabinLight),
      position(standPose.position),
      heading(standPose.heading) {
  const Stand* stand = gf_standByNumber(g_stands, standNumber);
  // An unknown stand number leaves atGate false.
  atGate = stand && stand->name.size() >= 4 && lf_namesGate(stand->name);
}

void gf_assignStand(LiveAc& aircraft, const Stand& stand) {
  aircraft.standPos = stand.position;
  aircraft.standHeading = stand.heading;
  aircraft.standId = static_cast<std::int32_t>(stand.id);
  aircraft.standCargo = stand.cargo != 0;
  aircraft.standNoseIn = lf_namesGate(stand.name);
}

void gf_applyStaticPose(AcIdentity& aircraft, bool& cgKnown, const DelayedSimCommand& answer) {
  const double cg = answer.value1;
  // A CG height is kept only when finite, nonzero and within -1..35 ft; otherwise the category
  // model's height is used, with the flag cleared.
  if (std::isfinite(cg) && cg >= -1.0 && cg <= 35.0 && cg != 0.0) {
    aircraft.cgHeightFt = cg;
    aircraft.cgHeightFlag = true;
  } else {
    aircraft.cgHeightFt = gf_categoryModel(aircraft.category).cgHeightFt;
    aircraft.cgHeightFlag = false;
  }
  cgKnown = true;
  const double pitch = answer.value2;
  // A pitch outside (-1°, 2.5°], or NaN, falls back to 0.7°.
  aircraft.refPitch = pitch > -1.0 * geo::kDegToRad && pitch <= 2.5 * geo::kDegToRad ? pitch : 0.7 * geo::kDegToRad;
}

void gf_setParkedSystems(StaticAc& aircraft) {
  gf_setThrottle(aircraft, 0);
  gf_setFlaps(aircraft, 0);
  gf_queueEngineShutdown(aircraft.objectId);
  gf_queueLightSet(aircraft.objectId, gf_parkedLightSet(aircraft.cargo));
}

Stand* gf_findStandByName(std::string_view name) {
  const auto found = g_standsByName.find(name);
  // A name that is missing, or that maps to a number below 1, finds no stand.
  if (found == g_standsByName.end() || found->second < 1) return nullptr;
  return gf_standByNumber(g_stands, found->second);
}

void gf_blockUserStandsForStatic(std::string_view name, std::string_view label) {
  Stand* stand = gf_findStandByName(name);
  if (!stand) return;
  stand->blocked = 1;
  gf_log(fmt::format("{} user stand '{}' blocked for static aircraft", label, stand->name));
  // Excluded numbers that name no stand are skipped.
  for (const std::int32_t id : stand->excludes) {
    if (Stand* excluded = gf_standByNumber(g_stands, id)) {
      excluded->blocked = 1;
      gf_log(fmt::format("{} excluded by {} user stand '{}' blocked for static aircraft", excluded->name, label,
                         stand->name));
    }
  }
}

std::int32_t gf_setStaticTargetCount(const StaticTargetInput& input) {
  const auto stands = static_cast<std::int64_t>(g_stands.size());
  std::int64_t target = 0;
  // A maximum of 0 or below gives 0. One stand or none, or up to 3 stands below 50 %, gives 1.
  // Otherwise the target is rounded: 40 stands at 25 % gives 10, which is then capped at maximum.
  if (input.maximum > 0) {
    if (stands <= 1 || (stands <= 3 && input.percent < 50.0))
      target = 1;
    else
      target = std::llround(input.percent * static_cast<double>(stands) / 100.0);
    target = std::clamp<std::int64_t>(target, 0, input.maximum);
  }
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(target, std::numeric_limits<std::int32_t>::max()));
  g_staticTargetCount = count;
  const auto percent =
      stands > 0 ? static_cast<std::int32_t>(std::lround(static_cast<double>(count) * 100.0 / stands)) : 0;
  Gui::enqueueUpdate(gui::SetStaticTarget{count, percent});
  return count;
}

std::int64_t gf_countParkedStatic(bool post) {
  std::int64_t inSim = 0;
  std::int64_t timed = 0;
  std::int64_t slots = 0;
  const WeekTime now = gf_currentWeekTime();
  // The slot of the week runs 0..335; for example, day 2 slot 3 is slot 51.
  const std::int32_t nowSlot = (static_cast<std::int32_t>(now.day) - 1) * 48 + static_cast<std::int32_t>(now.slot);
  for (const StaticAc& aircraft : g_staticAcs) {
    if (aircraft.simState != SimStatus::active && aircraft.simState != SimStatus::removingfromsim) continue;
    ++inSim;
    const WeekTime parked = aircraft.parkedWeekTime;
    // An aircraft with an out-of-range week time still counts as in the simulator, but is left out
    // of the mean.
    if (parked.day < 1 || parked.day > 7 || parked.slot > 47 || now.day < 1 || now.day > 7 || now.slot > 47) continue;
    std::int32_t since = nowSlot - ((static_cast<std::int32_t>(parked.day) - 1) * 48 + static_cast<std::int32_t>(parked.slot));
    // Wraps across the week's end: parked at slot 335 with now at slot 1 gives -334 + 336 = 2
    // slots.
    if (since < 0) since += kSlotsPerWeek;
    slots += since;
    ++timed;
  }
  if (post && !g_gui.closing.load() && !g_gui.staticFitHold.load()) {
    // Slots are half hours, so the mean is slots / (2 * timed) hours, plus half an hour. For
    // example, 6 slots over 2 aircraft gives 1.5 + 0.5 = 2.0 h.
    const double hours = timed > 0 ? static_cast<double>(slots) / (2.0 * static_cast<double>(timed)) + 0.5 : 0.0;
    Gui::enqueueUpdate(gui::SetStaticFit{static_cast<float>(hours)});
  }
  return inSim;
}

bool gf_standNameMatches(const Stand& stand, std::string_view name) {
  // Also true when the name belongs to any stand this one excludes.
  if (stand.name == name) return true;
  for (const std::int32_t id : stand.excludes)
    if (const Stand* excluded = gf_standByNumber(g_stands, id); excluded && excluded->name == name) return true;
  return false;
}

bool gf_standOfPositionMatches(const Stand& stand, const Lalo& position) {
  const Stand* nearest = nullptr;
  double nearestNm = std::numeric_limits<double>::infinity();
  // A linear scan by flat distance over every stand; an empty table finds none and gives false.
  for (const Stand& candidate : g_stands) {
    const double nm = gf_flatNm(position, candidate.position);
    if (nm < nearestNm) {
      nearestNm = nm;
      nearest = &candidate;
    }
  }
  // The stand within 20 m of the position is the nearest one, and so is the fallback.
  return nearest && gf_standNameMatches(stand, nearest->name);
}
