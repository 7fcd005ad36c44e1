#include "traffic/takeoff.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "appbase/gui.h"
#include "config/parameter_snapshot.h"
#include "core/log.h"
#include "core/utc_time.h"
#include "feed/traffic_mailbox.h"
#include "refdata/airports.h"
#include "refdata/model_ids.h"
#include "simlink/sim_commands.h"
#include "traffic/aircraft_step.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"
#include "traffic/flat_frame.h"
#include "traffic/ground_movement.h"
#include "traffic/movement_geometry.h"
#include "traffic/next_position.h"
#include "traffic/runway_matching.h"
#include "traffic/sim_events.h"

namespace {

constexpr double kFtPerMinPerRate = 6000.0;  // ft/min in one ft per tick
constexpr double kRunwayHeadingToleranceDeg = 75.0;
constexpr double kLinedUpDeg = 10.0;  // nose this close to the runway's heading: lined up
constexpr double kLongRunwayM = 1800.0;
constexpr double kSteepClimbFtMin = 2000.0;
constexpr double kTakeoffRunEndM = 300.0;
constexpr double kFullRunM = 1200.0;
constexpr double kSlowestLiftOffKt = 30.0;  // a reported lift-off no slower than the type's speed less this
constexpr std::int32_t kSmoothClimbSteps = 300;
constexpr std::int32_t kLowestTakeoffStep = -1000;
constexpr std::int32_t kGearUpStep = -299;
constexpr double kLandingOnItFt = 300.0;     // a landing this low over the runway is coming down on it
constexpr double kLeastRunwayWidthM = 45.0;  // taken when the width is not known
constexpr double kPastRunwayEndM = 10.0;
constexpr double kStandingKt = 2.0;
constexpr double kRollingKt = 40.0;   // a report this fast on the runway is a take-off roll's
constexpr double kAlongAxisDeg = 30.0;  // a nose or a move this close to the runway's line, either way, is along it
constexpr double kLeastMoveM = 2.0;     // a shorter move between reports tells no direction
// A given-up roll brakes about as a rejected take-off does (6 kt a second), and up to 10 where
// that would not stop it short of the one ahead.
constexpr double kRejectBrakingMps2 = 6.0 * 0.5144444444444445;
constexpr double kHardestRejectMps2 = 10.0 * 0.5144444444444445;
constexpr double kRejectClearanceM = 80.0;  // stopped at least this far short of the one ahead
constexpr double kRejectFromKt = 0.5;        // slower than this, the standing hold sees to it
constexpr double kRollFromKt = 20.0;         // a line-up is slower
constexpr double kBeyondLiftOffM = 300.0;   // one this far past the lift-off is no longer in the way
constexpr std::int32_t kMostRollRejects = 3;
constexpr std::int32_t kRejectRecheckTicks = 100;

// Category speeds (kt) of phase 1, categories 0..6.
constexpr std::array<double, 7> kCategorySpeedsKt{80.0, 95.0, 110.0, 140.0, 150.0, 220.0, 0.0};
// ft/min right after lift-off, categories 0..6.
constexpr std::array<double, 7> kInitialClimbFtMin{700.0, 1200.0, 2500.0, 2000.0, 1800.0, 4000.0, 800.0};

// The model's pitches, at least 2.5 and 5 degrees nose up (negative).
double lf_takeoffPitch(const LiveAc& aircraft) { return std::min(aircraft.takeoffPitch, -2.5 * geo::kDegToRad); }
double lf_climbPitch(const LiveAc& aircraft) { return std::min(aircraft.climbPitch, -5.0 * geo::kDegToRad); }

// The current speed field, else the current point's.
double lf_currentSpeed(const LiveAc& aircraft) {
  if (std::isfinite(aircraft.speed) && aircraft.speed > 0.0) return aircraft.speed;
  return aircraft.stream.empty() ? 0.0 : aircraft.stream.front().groundSpeed;
}

bool lf_anyAirborne(const LiveAc& aircraft) {
  return std::any_of(aircraft.stream.begin(), aircraft.stream.end(), [](const StreamPoint& p) { return p.airborne; });
}

double lf_largestClimb(const LiveAc& aircraft) {
  double largest = -std::numeric_limits<double>::infinity();
  for (const StreamPoint& p : aircraft.stream)
    if (std::isfinite(p.verticalRate)) largest = std::max(largest, p.verticalRate);
  return largest;
}

bool lf_climbsSteeply(const LiveAc& aircraft) { return lf_largestClimb(aircraft) > kSteepClimbFtMin; }

// Whether every point after the current one passes the test; false with fewer than two points.
template <class Test>
bool lf_allLater(const LiveAc& aircraft, Test test) {
  return aircraft.stream.size() >= 2 && std::all_of(aircraft.stream.begin() + 1, aircraft.stream.end(), test);
}

double lf_lowered(double speed) { return std::max(1.0, speed - 5.0); }

// Ticks to the next point, at least 25.
double lf_ticksToNext(const LiveAc& aircraft) {
  if (aircraft.stream.size() < 2) return 25.0;
  return std::max(25.0, static_cast<double>(aircraft.stream[1].time) - g_engineTime.load());
}

double lf_heightAboveGround(const LiveAc& aircraft) {
  const Airport park = gf_parkAirportRecord();
  if (!park.code.empty() && gf_isValidLalo(park.position) && gf_distanceNm(park.position, aircraft.position) <= 10.0)
    return aircraft.altitude - park.altitude;
  return aircraft.simAgl;
}

// The rule of the runway logic: the run has come to the runway's end with a take-off due.
bool lf_takeoffRunEnded(double along, std::optional<double> nextAlong, bool airborneAhead, double largestClimb,
                        double speedKt, double lowestTakeoffKt, double limitM) {
  const bool takeoffDue = speedKt >= lowestTakeoffKt || airborneAhead || largestClimb > kSteepClimbFtMin;
  const bool atEnd = along >= -limitM || (nextAlong && *nextAlong >= 0.0);
  return takeoffDue && atEnd;
}

// The climb-out's rate (ft per tick): the one that meets the feed's next point on time, no
// less than the leg's aim, and no more than half again the feed's own climb. Followed step by
// step, so that the hand-over finds the aircraft where the feed has it.
double lf_climbAim(const LiveAc& aircraft) {
  double aim = aircraft.verticalRate;
  const auto& s = aircraft.stream;
  if (s.size() < 2 || !s[1].airborne || !std::isfinite(s[1].altitude)) return aim;
  // A report that came in while the aircraft ran behind its feed holds the feed's time until its
  // leg begins: it is due no sooner after the point before it than the feed has it.
  double ticks = lf_ticksToNext(aircraft);
  if (s[0].feedTime && s[1].feedTime)
    ticks = std::max(ticks, static_cast<double>(s[0].time) + (*s[1].feedTime - *s[0].feedTime) - g_engineTime.load());
  const double meet = (s[1].altitude - aircraft.altitude) / ticks;
  if (std::isfinite(meet)) aim = meet;
  double reported = 0.0;
  for (const StreamPoint* p : {&s[0], &s[1]})
    if (std::isfinite(p->verticalRate)) reported = std::max(reported, p->verticalRate);
  if (reported > 0.0) aim = std::min(aim, 1.5 * reported / kFtPerMinPerRate);
  return std::max(aim, 0.0);
}

double lf_initialClimbRateCapped(const LiveAc& aircraft) {
  const double rate = gf_initialClimbRate(aircraft.category);
  return aircraft.category == AcCategory::none ? std::min(rate, 0.2) : rate;
}

// On its wheels, or landing low: a user of the runway under it, whatever its state. A take-off off
// its wheels no longer is: the one behind it may start its roll, which takes it seconds to reach
// any speed, as a tower clears it once the one ahead is airborne. Held until this one was 50 ft up,
// it lost the seconds the arrival behind it needed. Nor is a low pass or a go-around climbing away
// over it: held for one 150 ft up, a departure rolled seconds late and stayed late all its climb.
bool lf_usesRunwayBelow(const LiveAc& other, double elevationFt) {
  if (other.onGround) return true;
  if (other.state != FlightPhase::landing || (other.goingAround && !other.heldOverOneOfOurs)) return false;
  const double height = std::isfinite(elevationFt) ? other.altitude - elevationFt : other.simAgl;
  return !(height >= kLandingOnItFt);
}

// When a departure's reports start its take-off roll on the runway: the due time the feed gave its
// first moving report after its last stand on it, found by the first report at take-off speed, or
// the first moving one while none is in its stream yet; with none moving, a time it rolls after
// (its last report, standing there). Still taxiing into its line-up, the same: facing a departure
// whose reports rolled it first, one taxiing into its line-up at the far end held it there. None
// for an aircraft not on its way to a roll there, or rolling: a stand off the runway (a holding
// point) is no line-up, nor is one standing across the runway or moving off it from its stand: a
// departure for another runway crossing this one, taken for a late roll, was rolled at.
struct ReportedRoll {
  std::int64_t at = 0;
  bool exact = false;
};
std::optional<ReportedRoll> lf_reportedRoll(const LiveAc& aircraft, const RunwaySurface& box) {
  const bool departure = aircraft.state == FlightPhase::takeoff_roll ||
                         (aircraft.state == FlightPhase::taxi && aircraft.runwayPredicted);
  if (!departure || !aircraft.onGround) return std::nullopt;
  bool stood = !(aircraft.speed > kStandingKt) && box.holds(aircraft.position);
  bool standsLast = stood;
  // A stand across the runway (by its reports' track, else as it came there) lines up only by a
  // move along it after. The nose alone misleads: one stood on the runway turned toward its way on.
  bool movedAcross = !box.alongAxis(aircraft.heading);
  bool across = stood && movedAcross;
  Lalo from = aircraft.position;
  std::optional<std::int64_t> firstMove, last;
  for (const StreamPoint& p : aircraft.stream) {
    if (!p.feedTime) continue;
    last = *p.feedTime;
    const Lalo was = std::exchange(from, p.lalo);
    if (p.repeated || !(p.groundSpeed > kStandingKt)) {
      if (!standsLast) across = movedAcross;
      // A track of exactly 0 is mostly none given.
      if (std::isfinite(p.track) && p.track != 0.0) across = !box.alongAxis(p.track * geo::kDegToRad);
      stood = standsLast = box.holds(p.lalo);
      firstMove.reset();
      continue;
    }
    if (gf_distanceNm(was, p.lalo) * 1852.0 > kLeastMoveM) movedAcross = !box.alongAxis(gf_bearingRad(was, p.lalo));
    standsLast = false;
    if (stood && !box.holds(p.lalo)) return std::nullopt;
    if (stood && !movedAcross) across = false;
    if (stood && !firstMove) firstMove = *p.feedTime;
    if (p.groundSpeed >= kRollingKt) break;
  }
  if (across) return std::nullopt;
  if (stood && firstMove) return ReportedRoll{*firstMove, true};
  if (standsLast && last) return ReportedRoll{*last, false};
  return std::nullopt;
}

// A departure standing for its roll gives the runway to another one on its way to a roll there
// whose reports roll it first; to one whose reports roll it later it does not, even facing it from
// the far end: the order the program happened to reach their line-ups in held both there for 3 minutes.
bool lf_rollsFirst(const LiveAc& aircraft, const ReportedRoll& own, const LiveAc& other, const RunwaySurface& box) {
  const std::optional<ReportedRoll> theirs = lf_reportedRoll(other, box);
  if (!theirs) return false;
  if (!theirs->exact) return own.at <= theirs->at;  // it stands past this one's roll
  return own.at < theirs->at || (own.at == theirs->at && aircraft.hexid < other.hexid);
}

// The pace an aircraft on its wheels really goes, kt.
double lf_groundPaceKt(const LiveAc& aircraft) {
  const double kt = aircraft.groundStepMetres * 100.0 / motion::kMetresPerSecondPerKt;
  return std::isfinite(kt) ? kt : 0.0;
}

// A take-off roll under way: its reports speed it up to a roll's pace with no stop before, or it
// goes faster than a line-up with none in sight. Taxiing into its line-up it is no roll to give up:
// it stops there anyway and the line-up's hold waits for the runway. Given up at 7 kt as it came
// in behind another's roll, a departure never stood at its line-up as its reports did.
bool lf_rollsForTakeoff(const LiveAc& aircraft) {
  const auto& s = aircraft.stream;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].airborne || s[i].groundSpeed >= kRollingKt) return true;
    if (s[i].repeated || gf_stopAhead(aircraft, i)) return false;
  }
  return lf_groundPaceKt(aircraft) >= kRollFromKt;
}

// A departure going the runway's way, rolling or lined up: it leaves the runway ahead of a roll
// behind it, which gives up nothing for it. Held at its stop for the runway, it stays in the way.
bool lf_departsAhead(const LiveAc& other, const RunwaySurface& box) {
  if (other.state != FlightPhase::takeoff_roll && other.state != FlightPhase::takeoff) return false;
  const bool sameWay = std::cos(other.heading - box.headingRad) >= std::cos(kAlongAxisDeg * geo::kDegToRad);
  return sameWay && other.runwayHoldTicks == 0;
}

// Metres a rolling departure still runs on its wheels: to its first report in the air, or as far
// as a slow roll takes it to its lift-off speed.
double lf_rollLeftM(const LiveAc& aircraft, const RunwaySurface& box, double own) {
  for (const StreamPoint& p : aircraft.stream)
    if (p.airborne) return std::max(0.0, box.place(p.lalo).first - own);
  const double v = lf_groundPaceKt(aircraft) * motion::kMetresPerSecondPerKt;
  const double vr = gf_referenceSpeed(aircraft, 1) * motion::kMetresPerSecondPerKt;
  return vr > v ? (vr * vr - v * v) / (2.0 * kGroundAccelerationMps2) : 0.0;
}

}  // namespace

double gf_referenceSpeed(const LiveAc& aircraft, std::int32_t phase) {
  if (aircraft.category == AcCategory::heavy) {
    if (phase == 3) return 135.0;
    if (phase == 2) return 140.0;
  }
  if (aircraft.isLightTwin) return 80.0;
  if (aircraft.isLightSingle) return 65.0;
  const auto index = static_cast<std::size_t>(aircraft.category);
  const double start = aircraft.isRegional ? 130.0 : index < kCategorySpeedsKt.size() ? kCategorySpeedsKt[index] : 0.0;
  if (!(start > 0.0)) return start;
  if (phase == 2) return std::max(1.0, start - 10.0);
  if (phase == 3) return std::max(1.0, start - 20.0);
  return start;
}

double gf_initialClimbRate(AcCategory category) {
  const auto index = static_cast<std::size_t>(category);
  return (index < kInitialClimbFtMin.size() ? kInitialClimbFtMin[index] : 1500.0) / kFtPerMinPerRate;
}

void gf_startDepartureTaxi(LiveAc& aircraft) {
  if (aircraft.towed) gf_log(fmt::format("towed aircraft takes-off? {}", aircraft));
  aircraft.departureRunway.reset();
  gf_enterState(aircraft, FlightPhase::takeoff_roll);
  gf_setThrottle(aircraft, 0);
  gf_setSpoilers(aircraft, false);
  gf_setFlaps(aircraft, 1);
  gf_queueLightEvents(aircraft.objectId, lightset::kDepartureTaxi);
  aircraft.predictLimitA = 2700;
  aircraft.predictLimitB = 4500;
}

void gf_lineUpForTakeoff(LiveAc& aircraft, bool rolling) {
  aircraft.rolling = rolling;
  aircraft.takeoffPending = false;
  aircraft.departureRunway.reset();
  gf_enterState(aircraft, FlightPhase::takeoff_roll);
  gf_setThrottle(aircraft, 3);
  gf_setSpoilers(aircraft, true);
  gf_setFlaps(aircraft, 1);
  gf_queueLightEvents(aircraft.objectId, lightset::kDepartureTaxi);
  aircraft.cleanClimb = false;
  aircraft.predictLimitA = 2700;
  aircraft.predictLimitB = 4500;
}

const DepartureRunway* gf_departureRunway(LiveAc& aircraft) {
  if (!aircraft.departureRunway) {
    const auto match =
        gf_matchRunway(aircraft.position, gf_normalizeAngle(aircraft.heading), false, kRunwayMinHalfCorridor);
    if (!match || match->headingDiff > kRunwayHeadingToleranceDeg) return nullptr;
    aircraft.departureRunway = DepartureRunway{match->endName, match->farEnd, match->heading, match->length,
                                               match->width,   match->elevation};
  }
  return &*aircraft.departureRunway;
}

std::optional<double> gf_alongRunway(LiveAc& aircraft, const Lalo& point) {
  const DepartureRunway* runway = gf_departureRunway(aircraft);
  if (!runway || !(runway->headingDeg >= 0.0 && runway->headingDeg < 360.0)) return std::nullopt;
  const double metres = gf_distanceNm(runway->runwayEnd, point) * 1852.0;
  if (metres <= 0.0) return 0.0;
  return metres * std::cos(gf_bearingRad(runway->runwayEnd, point) - runway->headingDeg * geo::kDegToRad);
}

bool gf_isOnRunway(LiveAc& aircraft, double limitM) {
  const std::optional<double> along = gf_alongRunway(aircraft, aircraft.position);
  if (!along || *along < -limitM || *along > 10.0) return false;
  const DepartureRunway& runway = *aircraft.departureRunway;
  if (std::fabs(gf_wrapAngle(aircraft.heading - runway.headingDeg * geo::kDegToRad)) > 20.0 * geo::kDegToRad)
    return false;
  const double metres = gf_distanceNm(runway.runwayEnd, aircraft.position) * 1852.0;
  const double cross =
      metres * std::sin(gf_bearingRad(runway.runwayEnd, aircraft.position) - runway.headingDeg * geo::kDegToRad);
  return std::fabs(cross) <= 15.0;
}

std::int32_t gf_takeoffReadiness(LiveAc& aircraft) {
  const RingDeque<StreamPoint>& stream = aircraft.stream;
  if (stream.size() < 2) return 0;
  if (aircraft.rolling) return stream[1].airborne ? 1 : 2;
  const auto airborne = [](const StreamPoint& p) { return p.airborne; };
  if (std::all_of(stream.begin(), stream.end(), [](const StreamPoint& p) { return p.verticalRate > 256.0; })) {
    if (lf_allLater(aircraft, airborne)) return 1;
    if (stream.back().airborne) return 2;
  }
  const double lowest = gf_referenceSpeed(aircraft, 3);
  const auto fast = [lowest](const StreamPoint& p) { return p.groundSpeed >= lowest; };
  if (lf_allLater(aircraft, [&](const StreamPoint& p) { return p.airborne && fast(p); })) return 2;
  if (lf_climbsSteeply(aircraft)) return 2;
  const DepartureRunway* runway = gf_departureRunway(aircraft);
  if (!runway || runway->length > kLongRunwayM) return 0;
  return lf_allLater(aircraft, fast) ? 2 : 0;
}

std::int32_t gf_takeoffMode(LiveAc& aircraft) {
  const RingDeque<StreamPoint>& stream = aircraft.stream;
  if (stream.size() < 2) return 0;
  const double speed = lf_currentSpeed(aircraft);
  double liftOff = gf_referenceSpeed(aircraft, 1);
  double fullRun = gf_referenceSpeed(aircraft, 2);
  double lowest = gf_referenceSpeed(aircraft, 3);
  const auto firstAirborne =
      std::find_if(stream.begin(), stream.end(), [](const StreamPoint& p) { return p.airborne; });
  if (firstAirborne != stream.end()) {
    if (aircraft.rolling) liftOff = lf_lowered(liftOff);
    // The reports lift it off where they do: a touch-and-go, or a lift-off into the wind, comes
    // slower over the ground than the type's speed, and held for it, it rolled on a kilometre. A
    // touch-and-go's roll, braked and gathering speed again, rotates within 10 kt of its report's.
    if (std::isfinite(firstAirborne->groundSpeed) && firstAirborne->groundSpeed > 0.0) {
      const double reported = lf_lowered(firstAirborne->groundSpeed) - (aircraft.rolling ? 5.0 : 0.0);
      liftOff = std::max(std::min(liftOff, reported), liftOff - kSlowestLiftOffKt);
    }
    const double metres = gf_distanceNm(aircraft.position, firstAirborne->lalo) * 1852.0;
    const double ticks = static_cast<double>(firstAirborne->time) - g_engineTime.load();
    if (speed >= liftOff && metres <= 600.0 && ticks <= std::max(1, aircraft.rotationSteps) + 300) return 1;
    if (lf_climbsSteeply(aircraft)) {
      fullRun = lf_lowered(fullRun);
      lowest = lf_lowered(lowest);
    }
    if (speed >= fullRun && metres <= kFullRunM && ticks <= 1500 && gf_isOnRunway(aircraft, kFullRunM)) return 2;
    if (speed >= lowest && gf_isOnRunway(aircraft, kTakeoffRunEndM)) return 3;
    return 0;
  }
  if (aircraft.rolling && speed >= liftOff + 10.0 && stream.front().groundSpeed >= liftOff + 10.0 &&
      gf_matchRunway(aircraft.position, gf_normalizeAngle(aircraft.heading), false, kRunwayMinHalfCorridor))
    return 1;
  const DepartureRunway* runway = gf_departureRunway(aircraft);
  const bool shortRunwayRun = runway && runway->length <= kLongRunwayM &&
                              lf_allLater(aircraft, [lowest](const StreamPoint& p) { return p.groundSpeed >= lowest; });
  if (!lf_climbsSteeply(aircraft) && !shortRunwayRun) return 0;
  if (gf_isOnRunway(aircraft, kFullRunM) && speed >= fullRun) return 2;
  if (gf_isOnRunway(aircraft, kTakeoffRunEndM) && speed >= lowest) return 3;
  return 0;
}

void gf_beginTakeoff(LiveAc& aircraft, std::int32_t mode) {
  aircraft.takeoffPending = false;
  if (mode == 1) {
    double rate = 0.0;
    if (aircraft.stream.size() >= 2)
      rate = (aircraft.stream[1].altitude - aircraft.altitude) / lf_ticksToNext(aircraft);
    aircraft.verticalRate = rate >= 0.1 ? rate : 0.1;  // at least 600 ft/min
  } else {
    aircraft.verticalRate = lf_initialClimbRateCapped(aircraft);
  }
  gf_takeoff(aircraft, mode);
}

void gf_takeoff(LiveAc& aircraft, std::int32_t mode) {
  aircraft.takeoffPending = false;
  aircraft.mode2ClimbRate = mode == 2 ? aircraft.verticalRate : 0.0;
  aircraft.recentRates.clear();
  aircraft.takeoffSteps = std::max(1, aircraft.rotationSteps);
  // A touch-and-go's nose may still be coming down from its touch-down: the rotation takes over.
  // Left on, the climb handed over at 800 ft held its height while the nose went on down.
  aircraft.pitchTransition = false;
  aircraft.pitchStep = (lf_takeoffPitch(aircraft) - aircraft.pitch) / aircraft.takeoffSteps;
  aircraft.bank = 0.0;
  aircraft.bankStep = 0.0;
  gf_changeState(aircraft, FlightPhase::takeoff);
  gf_postFlightMessage(gf_takeoffMessage(aircraft));
  gf_resetTurnState(aircraft);
  aircraft.bankStep = 0.0;
  const bool touchAndGo =
      aircraft.prevState == FlightPhase::landing_roll ||
      (aircraft.prevState == FlightPhase::taxi && aircraft.prevPrevState == FlightPhase::landing_roll);
  if (touchAndGo) {
    gf_setThrottle(aircraft, 4);
    gf_setSpoilers(aircraft, true);
    gf_setFlaps(aircraft, 1);
  }
}

void gf_takeoffClimbStep(LiveAc& aircraft) {
  if (aircraft.takeoffSteps > 0) {
    // Rotation: the nose comes up on the ground roll.
    aircraft.onGround = false;
    aircraft.pitch = gf_approachValue(aircraft.pitch, lf_takeoffPitch(aircraft), std::fabs(aircraft.pitchStep));
    --aircraft.takeoffSteps;
    // Still on its main wheels: the simulator's ground reports raise it so the tail clears the
    // runway, and do not land it again. Lifted off, they leave its climb alone.
    aircraft.groundCounter = aircraft.takeoffSteps > 0 ? 2 : 1;
    // No climb shown on the wheels: a leg begun here brought its report's, and the climb's own
    // growth then began from there.
    aircraft.nextValue = 0.0;
    return;
  }
  const std::int32_t startCount = aircraft.takeoffSteps;
  aircraft.takeoffSteps = std::max(kLowestTakeoffStep, aircraft.takeoffSteps - 1);
  aircraft.bank = std::clamp(aircraft.bank + aircraft.bankStep, -geo::kPi, geo::kPi);
  const double climbPitch = lf_climbPitch(aircraft);
  const double pitchStep = std::fabs(climbPitch - lf_takeoffPitch(aircraft)) / std::max(1, aircraft.climbPitchSteps);
  aircraft.pitch = gf_approachValue(aircraft.pitch, climbPitch, pitchStep);
  if (aircraft.takeoffSteps < 0) {
    double targetFtMin = std::max(0.0, std::isfinite(aircraft.nextValue) ? aircraft.nextValue : 0.0);
    const double aim = lf_climbAim(aircraft);
    if (aim > 0.0) {
      const double s = std::clamp(static_cast<double>(1 - aircraft.takeoffSteps) / kSmoothClimbSteps, 0.0, 1.0);
      targetFtMin = (3.0 - 2.0 * s) * s * s * aim * kFtPerMinPerRate;
    }
    gf_applyVerticalRate(aircraft, gf_cruiseLimit(aircraft, targetFtMin / kFtPerMinPerRate));
    aircraft.pendingNextValue = aircraft.nextValue;
  }
  if (startCount == kGearUpStep) gf_setGear(aircraft, false);
  if (aircraft.takeoffSteps < -kSmoothClimbSteps && aircraft.pitch == climbPitch) {
    aircraft.pitchStep = 0.0;
    const double handOverFt = aircraft.category == AcCategory::none ? 300.0 : 800.0;
    if (lf_heightAboveGround(aircraft) >= handOverFt) {
      gf_setThrottle(aircraft, aircraft.category == AcCategory::rotorcraft ? 4 : 3);
      aircraft.cleanClimb = true;
      gf_changeState(aircraft, FlightPhase::flying);
      aircraft.takeoffSteps = 1;
    }
  }
}

bool gf_runwayEndCheck(LiveAc& aircraft) {
  const std::optional<double> along = gf_alongRunway(aircraft, aircraft.position);
  if (!along) return false;
  std::optional<double> nextAlong;
  if (aircraft.stream.size() >= 2) nextAlong = gf_alongRunway(aircraft, aircraft.stream[1].lalo);
  const bool airborneAhead = lf_anyAirborne(aircraft);
  const double largestClimb = lf_largestClimb(aircraft);
  const double speed = lf_currentSpeed(aircraft);
  const double lowest = gf_referenceSpeed(aircraft, 3);
  const bool ended = lf_takeoffRunEnded(*along, nextAlong, airborneAhead, largestClimb, speed, lowest, kTakeoffRunEndM);
  const DepartureRunway& runway = *aircraft.departureRunway;
  if (ended && (gf_isOnRunway(aircraft, kTakeoffRunEndM) || gf_isOnRunway(aircraft, kFullRunM) ||
                (gf_isOnRunway(aircraft, runway.length) && speed >= gf_referenceSpeed(aircraft, 1)))) {
    aircraft.verticalRate = lf_initialClimbRateCapped(aircraft);
    gf_takeoff(aircraft, 2);
    return false;
  }
  const bool steep = largestClimb > kSteepClimbFtMin;
  if (!airborneAhead && !steep && speed < lowest && *along >= -300.0 && *along <= 100.0 && nextAlong &&
      *nextAlong > -50.0) {
    // Too slow where the runway ends and no lift-off in sight: it taxis off instead.
    aircraft.departureRunway.reset();
    gf_enterState(aircraft, FlightPhase::taxi);
    return false;
  }
  if (*along <= 100.0 && (airborneAhead || steep || ended || !nextAlong || *nextAlong <= -50.0)) return false;
  gf_log(fmt::format("{:8} {} removed on its take-off roll at {:.0f} kt, {:.0f} m past the end of runway {}",
                     aircraft.callsign, aircraft.registration, speed, *along, runway.designator));
  gf_engineHooks().removeAircraftFromSim(aircraft);
  return true;
}

void gf_vacateRunway(LiveAc& aircraft) {
  gf_setFlaps(aircraft, 0);
  if (aircraft.state != FlightPhase::taxi) gf_changeState(aircraft, FlightPhase::taxi);
  aircraft.runwayHeading = std::numeric_limits<double>::quiet_NaN();
  aircraft.landingRollEnded = true;
  gf_setThrottle(aircraft, aircraft.category == AcCategory::rotorcraft ? 4 : 0);
  gf_setSpoilers(aircraft, false);
  if (aircraft.category != AcCategory::none) gf_queueReverseThrust(aircraft.objectId, false, aircraft.reverseThrust);
  gf_queueLightEvents(aircraft.objectId, lightset::kRunwayVacated);
}

std::optional<PositionAirport> gf_airportCodesOfPosition(const LiveAc& aircraft) {
  const Airport park = gf_parkAirportRecord();
  if (!park.code.empty() && gf_isValidLalo(park.position) && gf_distanceNm(park.position, aircraft.position) <= 5.0)
    return PositionAirport{std::string(park.code.text()), park.iata};
  if (!aircraft.origin.empty()) return PositionAirport{std::string(aircraft.origin.text()), aircraft.origin};
  // A message is built within an engine step: no stand file is read for it.
  if (const auto nearest = gf_findClosestAirportCentre(aircraft.position))
    return PositionAirport{std::string(nearest->code.text()), nearest->iata};
  return std::nullopt;
}

std::optional<std::string> gf_airportOfPosition(const LiveAc& aircraft) {
  std::optional<PositionAirport> airport = gf_airportCodesOfPosition(aircraft);
  if (!airport) return std::nullopt;
  return std::move(airport->text);
}

void gf_postFlightMessage(const std::string& text) {
  if (g_parameterSnapshot.load()->flightMessages) Gui::showMessage(text, true);
}

std::string gf_takeoffMessage(LiveAc& aircraft) {
  const std::optional<PositionAirport> origin = gf_airportCodesOfPosition(aircraft);
  const std::string from = origin ? fmt::format(" from {}", origin->text) : "";
  // The destination is an IATA code: it is compared with the origin's IATA code, whatever the
  // origin's text shows; an origin without one ("XXX") differs from every destination.
  const bool sameAirport = origin && origin->iata != g_defaultIataCode && origin->iata == aircraft.destination;
  const std::string to = !aircraft.destination.empty() && aircraft.destination != g_defaultIataCode && !sameAirport
                             ? fmt::format(" to {}", aircraft.destination.text())
                             : "";
  std::optional<std::string> runwayName;
  if (aircraft.departureRunway)
    runwayName = aircraft.departureRunway->designator;
  else
    runwayName = gf_matchRunwayEndName(aircraft.position, gf_normalizeAngle(aircraft.heading));
  const std::string runway = runwayName ? fmt::format(" runway {}", *runwayName) : "";
  std::string airline(gf_airlineName(aircraft.airlineId));
  if (aircraft.secondAirlineId != 0) airline += fmt::format(",{}", gf_airlineName(aircraft.secondAirlineId));
  return fmt::format("{} {} {} {} {} take off{}{}{} ...", gf_timeStampHm(), aircraft.callsign, aircraft.registration,
                     airline, gf_modelName(aircraft.modelId), from, runway, to);
}

std::pair<double, double> RunwaySurface::place(const Lalo& p) const {
  const double metres = gf_distanceNm(farEnd, p) * 1852.0;
  const double off = gf_bearingRad(farEnd, p) - headingRad;
  return {metres * std::cos(off), metres * std::sin(off)};
}

bool RunwaySurface::holds(const Lalo& p) const {
  const auto [along, aside] = place(p);
  return std::fabs(aside) <= halfWidthM && along <= kPastRunwayEndM && along >= -(lengthM + kLineUpPadM);
}

bool RunwaySurface::alongAxis(double noseRad) const {
  return std::fabs(std::sin(noseRad - headingRad)) <= std::sin(kAlongAxisDeg * geo::kDegToRad);
}

double RunwaySurface::latitudeBandDeg() const {
  return (lengthM + kLineUpPadM + halfWidthM + kPastRunwayEndM) / (60.0 * 1852.0);
}

RunwaySurface gf_runwaySurface(const Lalo& farEnd, double headingDeg, double lengthM, double widthM) {
  const double width = std::isfinite(widthM) ? std::max(widthM, kLeastRunwayWidthM) : kLeastRunwayWidthM;
  return RunwaySurface{farEnd, gf_normalizeAngle(headingDeg * geo::kDegToRad), lengthM, width / 2.0 + kRunwaySideM};
}

bool gf_usesRunway(const RunwaySurface& runway, double elevationFt, const LiveAc& self, const LiveAc& other,
                   std::pair<double, double>& place) {
  if (&other == &self || other.simState == SimStatus::buffer || other.simState == SimStatus::removingfromsim)
    return false;
  // The live table may hold thousands, few of them near this runway.
  if (!(std::fabs(other.position.lat - runway.farEnd.lat) <= runway.latitudeBandDeg())) return false;
  if (!lf_usesRunwayBelow(other, elevationFt) || !runway.holds(other.position)) return false;
  place = runway.place(other.position);
  return true;
}

const LiveAc* gf_runwayTakenAhead(LiveAc& aircraft, bool rolling) {
  const DepartureRunway* runway = gf_departureRunway(aircraft);
  if (!runway) return nullptr;
  const std::optional<double> own = gf_alongRunway(aircraft, aircraft.position);
  if (!own) return nullptr;
  const RunwaySurface box = gf_runwaySurface(runway->runwayEnd, runway->headingDeg, runway->length, runway->width);
  std::optional<ReportedRoll> ownRoll = lf_reportedRoll(aircraft, box);
  // Rolling, it is in the way only short of where the departure will be off its wheels. Its roll
  // began no later than the report it rolls to: a departure whose reports roll it later still
  // waits for it, as it did while this one stood; one whose roll came between gets the runway.
  if (rolling) {
    ownRoll.reset();
    for (const StreamPoint& p : aircraft.stream)
      if (p.feedTime) {
        ownRoll = ReportedRoll{*p.feedTime, true};
        break;
      }
  }
  const double reach =
      rolling ? std::min(kPastRunwayEndM, *own + lf_rollLeftM(aircraft, box, *own) + kBeyondLiftOffM) : kPastRunwayEndM;
  // Rolling, the nearest of ours ahead once any of them is in the way: the stop comes short of it.
  const LiveAc* nearest = nullptr;
  double nearestAlong = 0.0;
  bool inWay = false;
  for (const LiveAc& other : g_liveAcs) {
    std::pair<double, double> place;
    if (!gf_usesRunway(box, runway->elevationFt, aircraft, other, place)) continue;
    const double along = place.first;
    if (!(along <= reach && along > *own)) continue;
    const bool givenWay = ownRoll && ownRoll->exact && lf_rollsFirst(aircraft, *ownRoll, other, box);
    if (!rolling) {
      if (givenWay) continue;
      return &other;
    }
    // Low over the runway (a landing on a crossing one) or rolling across it faster than a taxi,
    // it is gone long before the roll gets there. Given up for one passing 1400 m ahead, a roll
    // came so late that the arrival behind it was held up on short final and landed long.
    const bool passes = !other.onGround || (!box.alongAxis(other.heading) && lf_groundPaceKt(other) > kRollFromKt);
    if (passes) continue;
    if (!nearest || along < nearestAlong) nearest = &other, nearestAlong = along;
    inWay = inWay || !(givenWay || lf_departsAhead(other, box));
  }
  return inWay ? nearest : nullptr;
}

bool gf_linedUpToRoll(const LiveAc& aircraft) {
  if (aircraft.state == FlightPhase::takeoff) return true;
  if (aircraft.state != FlightPhase::takeoff_roll) return false;
  std::optional<double> runway;
  if (aircraft.departureRunway)
    runway = aircraft.departureRunway->headingDeg * geo::kDegToRad;
  else if (aircraft.runwayPredicted)
    runway = aircraft.predictedRunwayHeading;
  return runway && std::fabs(gf_wrapAngle(*runway - aircraft.heading)) <= kLinedUpDeg * geo::kDegToRad;
}

bool gf_rejectRollForRunwayAhead(LiveAc& aircraft) {
  auto& s = aircraft.stream;
  if (aircraft.state != FlightPhase::takeoff_roll || !aircraft.onGround || !aircraft.departureRunway || s.empty())
    return false;
  // A leg into a stop stops anyway, and the stand after it holds for the runway.
  if (s.front().repeated || !(s.front().groundSpeed > 0.0) || aircraft.rollsRejected >= kMostRollRejects) return false;
  const double paceKt = lf_groundPaceKt(aircraft);
  if (!(paceKt > kRejectFromKt) || !gf_linedUpToRoll(aircraft) || !lf_rollsForTakeoff(aircraft)) return false;
  const DepartureRunway& runway = *aircraft.departureRunway;
  if (!gf_isOnRunway(aircraft, runway.length + kLineUpPadM)) return false;
  const LiveAc* ahead = gf_runwayTakenAhead(aircraft, true);
  if (!ahead) return false;
  const double headingRad = runway.headingDeg * geo::kDegToRad;
  const std::optional<double> own = gf_alongRunway(aircraft, aircraft.position);
  const std::optional<double> theirs = gf_alongRunway(aircraft, ahead->position);
  if (!own || !theirs) return false;
  const double v = paceKt * motion::kMetresPerSecondPerKt;
  const double roomM = *theirs - *own - kRejectClearanceM;
  const double braking =
      roomM > 1.0 ? std::clamp(v * v / (2.0 * roomM), kRejectBrakingMps2, kHardestRejectMps2) : kHardestRejectMps2;
  const std::int64_t now = g_engineTime.load();
  const auto ticks = static_cast<std::int32_t>(std::clamp(std::ceil(100.0 * v / braking), 1.0, 6000.0));
  const double metres = v * ticks / 200.0;
  const Lalo stopAt = gf_destinationPoint(aircraft.position, {headingRad, metres * motion::kFeetPerMetre});
  const std::optional<double> stopAlong = gf_alongRunway(aircraft, stopAt);
  if (!gf_isLaloInRange(stopAt) || !stopAlong) return false;
  gf_log(fmt::format("{:8} stops its take-off roll on runway {} at {:.0f} kt: {} is on it {:.0f} m ahead",
                     aircraft.callsign, runway.designator, paceKt, ahead->callsign, *theirs - *own));
  // The roll goes on from the stop: its reports up to there are behind it.
  StreamPoint stop = s.front();
  while (!s.empty() && !s.front().airborne) {
    const std::optional<double> along = gf_alongRunway(aircraft, s.front().lalo);
    if (along && *along > *stopAlong + 1.0) break;
    s.pop_front();
  }
  stop.lalo = stopAt;
  stop.groundSpeed = 0.0;
  stop.repeated = stop.airborne = false;
  stop.altitude = 0.0;
  stop.verticalRate = 0.0;
  stop.turnStart = stop.fromPosition = false;
  stop.trueHeadingRad.reset();
  stop.feedTime.reset();  // a stop of our own
  stop.time = gf_ticksLater(static_cast<std::int32_t>(now), ticks);
  StreamPoint still = stop;
  still.repeated = true;
  still.time = gf_ticksLater(stop.time, kRejectRecheckTicks);
  // The rest comes no sooner than a roll off the stand reaches it; the stand's hold moves it on.
  if (!s.empty()) {
    const double toNext = gf_distanceNm(stopAt, s.front().lalo) * motion::kMetresPerNm;
    const std::int64_t later =
        std::int64_t{still.time} + gf_rollOffTicks(toNext, s.front().groundSpeed) - std::int64_t{s.front().time};
    if (later > 0)
      for (StreamPoint& p : s) p.time = gf_ticksLater(p.time, later);
  }
  s.push_front(still);
  s.push_front(stop);
  // Braked evenly along the runway from the pace it has to a stand at the stop.
  aircraft.legPlan.reset();
  aircraft.easingWeights = EasedShares();
  aircraft.easingCursor = 0;
  aircraft.groundKind = 0;
  aircraft.turnHold = false;
  aircraft.takeoffPending = false;
  aircraft.rolling = false;
  RollContext& roll = aircraft.rollContext;
  roll.reset();
  if (metres > 0.01 && roll.profile.build(metres, ticks / 100.0, v, 0.0)) {
    roll.start = aircraft.position;
    roll.end = stopAt;
    roll.runwayHeading = headingRad;
    roll.fromTakeoffRoll = true;
    roll.valid = true;
  }
  aircraft.velocity = {0.0, 0.0};
  ++aircraft.rollsRejected;
  gf_setThrottle(aircraft, 0);
  return true;
}
