// The airborne half of the per-aircraft step: vertical rate, pitch, turn, the configuration by
// height, the approach to the park airport and its flare.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "core/geodesy.h"
#include "core/log.h"
#include "feed/qnh.h"
#include "feed/traffic_mailbox.h"
#include "refdata/airports.h"
#include "simlink/sim_commands.h"
#include "traffic/aircraft_step.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"
#include "traffic/flat_frame.h"
#include "traffic/movement_geometry.h"
#include "traffic/runway_matching.h"
#include "traffic/sim_events.h"
#include "traffic/stream_extension.h"
#include "traffic/takeoff.h"
#include "traffic/touchdown.h"

namespace {

constexpr double kFtMinPerRate = 6000.0;  // ft/min in one ft per tick
constexpr double kRateStep = 0.001;       // the most a rate changes in one step
constexpr double kNearParkNm = 10.0;
constexpr double kHighAltitudeFt = 10000.0;
constexpr double kLevelOffFtMin = 601.0;
constexpr double kLeastClimbFtMin = 300.0;  // reports climbing slower are level flight's steps
constexpr double kClearlyAheadM = 50.0;  // the least distance to a touch-down point worth moving to
constexpr double kTouchDownM = 300.0;    // past the threshold, a third of a short runway
constexpr double kFtPerM = 3.2808399;
// The approach floor: 2.5 degrees up from the touch-down point, a little under the usual 3.
const double kFloorSlope = std::tan(2.5 * geo::kDegToRad);
// Near the ground a landing aircraft sinks at most 1500 ft/min; higher up it may sink faster.
constexpr double kNearGroundFt = 200.0;
constexpr double kNearGroundSinkFtMin = 1450.0;
constexpr std::int32_t kGoAroundTicks = 3000;  // after leaving the approach, its climb still eases in
// Reports that bottom out over the field, no higher than this, and hold or climb are a low pass:
// higher, a step of the approach. However low, a level run is a flare's float only where the reports
// then land, and those on the ground among them make it no pass.
constexpr double kLowPassMostFt = 500.0;
constexpr double kLevelSinkFtMin = 100.0;  // the feed's level flight sinks no faster
// A pass or a go-around keeps its wheels this far over the runway, however low its reports: they
// say it is in the air, and wheels on the runway are a touch-down to the simulator.
constexpr double kPassWheelsFt = 5.0;
constexpr double kLevelDropFt = 10.0;      // nor drops more from one report to the next

// Per category 0..6: the nose-up attitude (degrees) of level flight, the most the pitch turns in
// a second (degrees) and the largest bank of the air step's turns (degrees).
constexpr std::array<double, 7> kLevelPitchDeg{3.0, 3.0, 2.5, 2.5, 2.5, 2.0, 0.0};
constexpr std::array<double, 7> kPitchRateDegPerS{3.0, 3.0, 2.0, 2.0, 1.5, 5.0, 3.0};
constexpr std::array<double, 7> kTurnBankDeg{8.0, 8.0, 8.0, 8.0, 8.0, 12.0, 20.0};

std::size_t lf_index(AcCategory category) { return std::min<std::size_t>(static_cast<std::size_t>(category), 6); }

bool lf_isRotorcraft(const LiveAc& aircraft) { return aircraft.category == AcCategory::rotorcraft; }

// The park airport's field elevation (ft) while the aircraft is near it.
std::optional<double> lf_nearParkAltitude(const LiveAc& aircraft) {
  return gf_parkAirportElevationNear(aircraft.position, kNearParkNm);
}

// Height for the configuration: over the park airport's field near it, else the point's altitude.
double lf_configHeight(const LiveAc& aircraft) {
  if (const auto park = lf_nearParkAltitude(aircraft)) return aircraft.altitude - *park;
  return aircraft.stream[0].altitude;
}

double lf_flapsHeight(const LiveAc& aircraft) {
  const auto c = aircraft.category;
  return c == AcCategory::buzjet || c == AcCategory::large || c == AcCategory::heavy ? 2050.0 : 625.0;
}

double lf_vs(const StreamPoint& p) { return std::isfinite(p.verticalRate) ? p.verticalRate : 0.0; }

double lf_streamClimbSum(const LiveAc& aircraft) {
  double sum = 0.0;
  for (const StreamPoint& p : aircraft.stream) sum += lf_vs(p);
  return sum;
}

void lf_setLimits(LiveAc& aircraft, std::int32_t ticks) { aircraft.predictLimitA = aircraft.predictLimitB = ticks; }

// A ground point of the approach that lies more than 50 m before the threshold while the
// aircraft is still in the air.
bool lf_shortOfRunway(const LiveAc& aircraft, const StreamPoint& point) {
  if (aircraft.state != FlightPhase::landing || point.airborne) return false;
  if (!(aircraft.simAgl > aircraft.cgHeightFt + 1.0)) return false;
  const auto match = gf_approachRunwayAt(aircraft, point.lalo);
  return match && match->fromThreshold && *match->fromThreshold < -50.0;
}

double lf_cg(const LiveAc& aircraft) {
  return std::isfinite(aircraft.cgHeightFt) ? std::max(aircraft.cgHeightFt, 0.0) : 0.0;
}

// The runway ahead of an approach as the floor sees it: the ground the simulator draws there,
// and where a point lies from the threshold and the touch-down point.
struct ApproachFrame {
  double groundFt = 0.0;
  double fromThresholdM = 0.0;
  double aimM = 0.0;  // the touch-down point past the threshold
};

std::optional<ApproachFrame> lf_approachFrame(const LiveAc& aircraft, const Lalo& at) {
  const auto match = gf_approachRunwayAt(aircraft, at);
  if (!match || !match->fromThreshold || !match->landingLength || !std::isfinite(match->elevation)) return std::nullopt;
  double ground = match->elevation;
  if (std::isfinite(aircraft.simGroundFt)) ground = std::max(ground, aircraft.simGroundFt);
  return ApproachFrame{ground, *match->fromThreshold, std::min(kTouchDownM, *match->landingLength / 3.0)};
}

// The lowest altitude of an approach at a point: on a shallow path down to the touch-down
// point, on the ground beyond it.
double lf_floorFt(const ApproachFrame& frame, double cg) {
  return frame.groundFt + cg + std::max(0.0, frame.aimM - frame.fromThresholdM) * kFloorSlope * kFtPerM;
}

// The fastest sink (ft/min, positive) a landing aircraft shows at this height over the ground.
double lf_sinkLimitFtMin(double heightFt) {
  if (!std::isfinite(heightFt)) return std::numeric_limits<double>::infinity();
  return std::clamp(kNearGroundSinkFtMin + (heightFt - kNearGroundFt) * 1.875, kNearGroundSinkFtMin, 3000.0);
}

// A slow aircraft's report barely over the field comes airborne but without a height: the feed
// cannot tell it from the ground.
bool lf_heightKnown(const StreamPoint& p) { return std::isfinite(p.altitude) && p.altitude > 0.0; }
bool lf_inAirAt(const StreamPoint& p) { return p.airborne && lf_heightKnown(p); }

// The first report ahead that climbs away before any is on the ground; `bottom` is the lowest
// known height up to it (the aircraft's own before any).
std::optional<std::size_t> lf_climbAwayIndex(const LiveAc& aircraft, double& bottom) {
  const auto& s = aircraft.stream;
  if (s.empty() || !s[0].airborne) return std::nullopt;
  bottom = lf_heightKnown(s[0]) ? s[0].altitude : aircraft.altitude;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const StreamPoint& p = s[i];
    if (!p.airborne) return std::nullopt;
    if (!lf_heightKnown(p)) continue;
    bottom = std::min(bottom, p.altitude);
    if (p.altitude >= bottom + kGoAroundClimbFt && lf_vs(p) >= kGoAroundClimbFtMin) {
      if (!std::isfinite(bottom)) return std::nullopt;
      return i;
    }
  }
  return std::nullopt;
}

// Only reports that reach the ground foretell a touch-down.
bool lf_reportsComeDown(const LiveAc& aircraft) {
  const auto& s = aircraft.stream;
  return s.size() > 1 && std::any_of(s.begin() + 1, s.end(), [](const StreamPoint& p) { return !p.airborne; });
}

// On the approach, reports near the field that bottom out and then hold their height or climb,
// none of them on the ground: a low pass or a go-around, however low the approach has brought the
// aircraft. `bottom` is their lowest.
bool lf_reportsLevelOff(const LiveAc& aircraft, double& bottom) {
  if (aircraft.state != FlightPhase::landing || lf_reportsComeDown(aircraft)) return false;
  const auto ground = gf_knownGroundFt(aircraft);
  if (!ground) return false;
  const StreamPoint* last = nullptr;
  const StreamPoint* before = nullptr;
  double lowest = std::numeric_limits<double>::infinity();
  for (const StreamPoint& p : aircraft.stream) {
    if (!lf_heightKnown(p)) continue;
    lowest = std::min(lowest, p.altitude);
    before = last;
    last = &p;
  }
  if (!before) return false;
  const double height = lowest - *ground;
  if (!(height > 0.0 && height <= kLowPassMostFt)) return false;
  if (lf_vs(*last) < -kLevelSinkFtMin || last->altitude < before->altitude - kLevelDropFt) return false;
  bottom = lowest;
  return true;
}

// A departure rolling the runway's way that is off the ground, with a few seconds to spare, before
// the arrival reaches the threshold: the arrival lands behind it as real ones do. Held up over it,
// the arrival came down long. Its lift-off is due at its first report in the air, or later where
// its pace only gets it there later (a roll late behind its reports); without one, at its
// lift-off speed.
bool lf_offBeforeThreshold(const LiveAc& other, double headingRad, double toThresholdS) {
  constexpr double kSpareS = 3.0;
  constexpr double kRollingKt = 40.0;
  if (other.state != FlightPhase::takeoff_roll && other.state != FlightPhase::takeoff) return false;
  if (std::cos(gf_normalizeAngle(other.heading) - headingRad) < std::cos(20.0 * geo::kDegToRad)) return false;
  const double v = std::isfinite(other.speed) ? std::max(0.0, other.speed * motion::kMetresPerSecondPerKt) : 0.0;
  // A take-off roll under way gathers speed as the roll does, not at a taxi's pace.
  const bool rolling = other.state == FlightPhase::takeoff_roll && other.speed >= kRollingKt;
  const double a = rolling ? kTakeoffRollAccelerationMps2 : kGroundAccelerationMps2;
  double liftOffS = std::numeric_limits<double>::infinity();
  const auto found = std::find_if(other.stream.begin(), other.stream.end(), [](const StreamPoint& p) { return p.airborne; });
  if (found != other.stream.end()) {
    const double m = gf_distanceNm(other.position, found->lalo) * motion::kMetresPerNm;
    liftOffS = std::max((found->time - g_engineTime.load()) / 100.0, (std::sqrt(v * v + 2.0 * a * m) - v) / a);
  } else if (v > 0.0) {
    liftOffS = (gf_referenceSpeed(other, 1) * motion::kMetresPerSecondPerKt - v) / a;
  }
  return liftOffS + kSpareS <= toThresholdS;
}

// A landing onto one of ours standing or rolling on the runway ahead, between the threshold and
// where the roll-out would stop, on short final or once its reports come down: the arrival is held
// up over it, never flown down onto it, until the runway is clear. Over the runway with one still
// there, it can no longer land short of it and goes around. Not aircraft clear of the runway,
// behind the arrival or past its roll-out. `bottom` is the height it is held at.
enum class LandingOverOurs { clear, holdUp, goAround };
LandingOverOurs lf_landsOverOneOfOurs(const LiveAc& aircraft, double& bottom) {
  constexpr double kClearOverFt = 150.0;   // over the runway: an airliner's tail and some
  constexpr double kRollOutMps2 = 1.5;     // a gentle roll-out's braking, for how far it may run
  constexpr double kPassedM = 100.0;       // behind the arrival by this much, its tail is clear
  constexpr double kShortFinalM = 1500.0;  // about 300 ft up on the path: held before it sinks below
  if (aircraft.state != FlightPhase::landing) return LandingOverOurs::clear;
  const auto here = gf_approachRunwayAt(aircraft, aircraft.position);
  const auto ground = gf_knownGroundFt(aircraft);
  if (!here || !here->fromThreshold || !here->landingLength || !ground) return LandingOverOurs::clear;
  const double ownM = *here->fromThreshold;
  if (!(ownM > -kShortFinalM) && !lf_reportsComeDown(aircraft)) return LandingOverOurs::clear;
  const double farM = *here->landingLength;  // the far end from the threshold
  const RunwaySurface runway = gf_runwaySurface(here->farEnd, here->heading, farM, here->width);
  // Before its reports reach the ground, as far as its own speed would roll it from the touch-down.
  const double ownMps = std::isfinite(aircraft.speed) ? aircraft.speed * motion::kMetresPerSecondPerKt : 0.0;
  double rollOutM = std::min(kTouchDownM, farM / 3.0) + ownMps * ownMps / (2.0 * kRollOutMps2);
  for (std::size_t i = 1; i < aircraft.stream.size(); ++i) {
    const StreamPoint& p = aircraft.stream[i];
    if (p.airborne || !std::isfinite(p.groundSpeed)) continue;
    const double mps = p.groundSpeed * motion::kMetresPerSecondPerKt;
    rollOutM = std::max(rollOutM, farM + runway.place(p.lalo).first + mps * mps / (2.0 * kRollOutMps2));
  }
  LandingOverOurs found = LandingOverOurs::clear;
  for (const LiveAc& other : g_liveAcs) {
    // Landing low ahead of it too, the other is gone from the runway by the time it comes there.
    std::pair<double, double> place;
    if (!other.onGround || !gf_usesRunway(runway, *ground, aircraft, other, place)) continue;
    const double along = farM + place.first;
    if (!(along >= ownM - kPassedM && along <= std::min(rollOutM, farM))) continue;
    if (ownMps > 0.0 && lf_offBeforeThreshold(other, runway.headingRad, std::max(0.0, -ownM) / ownMps)) continue;
    bottom = *ground + lf_cg(aircraft) + kClearOverFt;
    if (ownM > 0.0) return LandingOverOurs::goAround;
    found = LandingOverOurs::holdUp;
  }
  return found;
}

// Going around over one of ours: its reports ahead, on the ground or coming down, become a climb
// straight on from where it is at its speed and a go-around's rate, flown as reports that go
// around are. (Their own places would slow it down with their roll-out.)
void lf_goAroundOverOneOfOurs(LiveAc& aircraft) {
  constexpr double kClimbFtMin = 1500.0;
  const std::int32_t now = g_engineTime.load();
  const double kt = aircraft.speed > 0.0 ? aircraft.speed : gf_acSpeedKt(aircraft);
  for (StreamPoint& p : aircraft.stream) {
    const double seconds = std::max(0, p.time - now) / 100.0;
    const double metres = kt * motion::kMetresPerSecondPerKt * seconds;
    p.lalo = gf_destinationPoint(aircraft.position, {aircraft.heading, metres * kFtPerM});
    p.altitude = aircraft.altitude + kClimbFtMin * seconds / 60.0;
    p.verticalRate = kClimbFtMin;
    p.groundSpeed = kt;
    p.track = gf_normalizeAngle(aircraft.heading) / geo::kDegToRad;
    p.airborne = true;
    p.repeated = false;
  }
  aircraft.wentAroundForOneOfOurs = true;
}

// Going around, a report without a height lies between the known heights around it in time:
// flown as the ground, it would put the aircraft on the runway its reports never reach.
void lf_fillUnknownHeights(LiveAc& aircraft, std::size_t climb) {
  auto& s = aircraft.stream;
  double fromFt = aircraft.altitude;
  double fromTime = g_engineTime.load();
  for (std::size_t i = 0; i < climb; ++i) {
    if (lf_heightKnown(s[i])) {
      fromFt = s[i].altitude;
      fromTime = s[i].time;
      continue;
    }
    std::size_t known = i + 1;
    while (known < climb && !lf_heightKnown(s[known])) ++known;
    const double span = std::max(1.0, s[known].time - fromTime);
    s[i].altitude = fromFt + (s[known].altitude - fromFt) * std::clamp((s[i].time - fromTime) / span, 0.0, 1.0);
  }
}

// Set as a leg begins, and on the way down to a flare as reports come: on the approach whose
// reports go around, and for a while after any approach was left, the aircraft flies the reports
// with its climb easing in.
void lf_updateGoAround(LiveAc& aircraft) {
  const bool left = aircraft.state == FlightPhase::flying && aircraft.prevState == FlightPhase::landing &&
                    g_engineTime.load() - aircraft.stateSince <= kGoAroundTicks;
  double bottom = std::numeric_limits<double>::quiet_NaN();
  std::optional<std::size_t> climb;
  if (aircraft.state == FlightPhase::landing || left) climb = lf_climbAwayIndex(aircraft, bottom);
  bool ahead = climb.has_value();
  bool held = false;
  if (ahead) {
    lf_fillUnknownHeights(aircraft, *climb);
    for (std::size_t i = 0; i < *climb; ++i) bottom = std::min(bottom, aircraft.stream[i].altitude);
  } else if (!(ahead = lf_reportsLevelOff(aircraft, bottom))) {
    const LandingOverOurs runway = lf_landsOverOneOfOurs(aircraft, bottom);
    ahead = runway != LandingOverOurs::clear;
    held = runway == LandingOverOurs::holdUp;
    if (runway == LandingOverOurs::goAround) {
      lf_goAroundOverOneOfOurs(aircraft);
      bottom = aircraft.altitude;
    }
  }
  aircraft.goingAround = ahead || left;
  if (ahead && gf_passKeepsItsWheelsUp(aircraft))
    if (const auto ground = gf_knownGroundFt(aircraft)) bottom = std::max(bottom, *ground + lf_cg(aircraft) + kPassWheelsFt);
  if (aircraft.heldOverOneOfOurs && !aircraft.goingAround) aircraft.downFromHold = true;
  aircraft.heldOverOneOfOurs = held;
  aircraft.goAroundBottomFt = ahead ? bottom : std::numeric_limits<double>::quiet_NaN();
  // A flare begun toward reports that now climb away is given up.
  if (aircraft.goingAround) aircraft.flareStage = 0;
}


double lf_liftOffRate(const LiveAc& aircraft, std::int32_t ticks) {
  double rate = (aircraft.stream[1].altitude - aircraft.altitude) / ticks;
  if (!(rate > 0.0)) rate = 0.0;
  if (aircraft.state == FlightPhase::takeoff) rate = std::max(rate, aircraft.verticalRate);
  return rate;
}

// The aircraft flies toward a ground point: the touch-down, or a lift-off further on.
double lf_touchDownSearch(LiveAc& aircraft, std::int32_t& ticks) {
  gf_setGear(aircraft, true);
  auto& stream = aircraft.stream;
  if (aircraft.state == FlightPhase::landing || lf_streamClimbSum(aircraft) <= 100.0)
    return gf_descentRate(aircraft) / kFtMinPerRate;
  const std::size_t last = std::min<std::size_t>(10, stream.size() - 1);
  for (std::size_t k = 2; k <= last; ++k) {
    if (!stream[k].airborne) continue;
    // The ground points up to the one before the lift-off go; that one is flown to directly.
    stream.erase(stream.begin() + 1, stream.begin() + static_cast<std::ptrdiff_t>(k - 1));
    const double metres = gf_distanceNm(aircraft.position, stream[1].lalo) * 1852.0;
    const double speedMps = gf_acSpeedKt(aircraft) * motion::kMetresPerSecondPerKt;
    const double legTicks = metres / speedMps * 100.0;
    gf_retimeNextPoint(aircraft, std::isfinite(legTicks) ? static_cast<std::int32_t>(std::max(25.0, legTicks)) : 25);
    ticks = gf_ticksToNextPoint(aircraft);
    return lf_liftOffRate(aircraft, ticks);
  }
  stream[1].verticalRate = std::max(lf_vs(stream[1]), kLevelOffFtMin);
  return stream[1].verticalRate / kFtMinPerRate;
}

// What is left of a QNH change at stream point 1. With reports on the ground ahead, all of it is
// taken up by the last one in the air, evenly from when the change came: the leg down to the field
// starts at the reports' height, not from one the change left above or below them.
double lf_qnhLagAtNext(const LiveAc& aircraft) {
  const auto& s = aircraft.stream;
  const double lag = gf_qnhLagFt(aircraft, s[1].time);
  if (lag == 0.0) return 0.0;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i + 1].airborne) continue;
    const double span = static_cast<double>(s[i].time) - aircraft.qnhLagTick;
    const double left = static_cast<double>(s[i].time) - s[1].time;
    return span > 0.0 ? lag * std::clamp(left / span, 0.0, 1.0) : 0.0;
  }
  return lag;
}

// The vertical rate of the leg; none where the rate stays as it was.
std::optional<double> lf_legRate(LiveAc& aircraft, std::int32_t& ticks) {
  auto& stream = aircraft.stream;
  const StreamPoint& current = stream[0];
  const StreamPoint& next = stream[1];
  if (!current.airborne && !lf_shortOfRunway(aircraft, current)) {
    if (next.airborne) return lf_liftOffRate(aircraft, ticks);
    return lf_touchDownSearch(aircraft, ticks);
  }
  if (lf_shortOfRunway(aircraft, next)) {
    gf_setGear(aircraft, true);
    return gf_descentRate(aircraft) / kFtMinPerRate;
  }
  if (current.airborne && !next.airborne) {
    const bool liftOffAhead =
        aircraft.state == FlightPhase::takeoff &&
        std::any_of(stream.begin() + 2, stream.end(), [](const StreamPoint& p) { return p.airborne; });
    if (liftOffAhead) return std::nullopt;
    gf_setGear(aircraft, true);
    if (g_qnh.load() > kStandardQnh) return gf_descentRate(aircraft) / kFtMinPerRate;
    if (const auto elevation = gf_parkAirportElevation())
      return (*elevation + aircraft.cgHeightFt - aircraft.altitude) / ticks;
    return -kLevelOffFtMin / kFtMinPerRate;
  }
  if (!current.airborne || !next.airborne) return std::nullopt;
  double target = next.altitude;
  if (!aircraft.goingAround && !gf_justTookOff(aircraft)) target += lf_qnhLagAtNext(aircraft);
  if (aircraft.state == FlightPhase::landing) {
    // A report under the known ground or the approach's floor is no place to fly to; going
    // around, the reports leave the approach's path and are flown as they are.
    if (const auto ground = gf_knownGroundFt(aircraft))
      target = std::max(target, *ground + lf_cg(aircraft) + (gf_passKeepsItsWheelsUp(aircraft) ? kPassWheelsFt : 0.0));
    const auto frame = aircraft.goingAround ? std::nullopt : lf_approachFrame(aircraft, next.lalo);
    if (frame) target = std::max(target, lf_floorFt(*frame, lf_cg(aircraft)));
  }
  double rate = (target - aircraft.altitude) / ticks;
  // In flight a lag behind the reports is made up over some seconds, not within one short leg:
  // the step's blend would show that make-up as a surge of the climb of its own.
  if (aircraft.state == FlightPhase::flying && !aircraft.goingAround && !gf_justTookOff(aircraft)) {
    constexpr double kMakeUpTicks = 300.0;
    const double reported = next.altitude - current.altitude;
    rate = reported / ticks + (target - aircraft.altitude - reported) / std::max<double>(ticks, kMakeUpTicks);
    // Nor does the make-up take more than half of the reports' climb: above them (sent around over
    // one of ours), it climbs on slower until they meet it, rather than sinking as they climb.
    const double climbing = std::min(lf_vs(current), lf_vs(next));
    if (climbing >= kLeastClimbFtMin) rate = std::max(rate, 0.5 * climbing / kFtMinPerRate);
  }
  if (aircraft.state == FlightPhase::takeoff && aircraft.simAgl <= 1000.0) rate = std::max(rate, 0.2);
  // Right after the take-off or in a go-around the climb follows the feed's; a leg that would
  // make up a lag in one go is held to half again the feed's own rate. Above reports that climb,
  // it climbs on at half their rate until they meet it: levelled off or sinking toward them, a
  // go-around sent over one of ours hung while they climbed.
  if (gf_justTookOff(aircraft) || aircraft.goingAround) {
    const double reported = std::max(lf_vs(current), lf_vs(next));
    const double climbing = std::min(lf_vs(current), lf_vs(next));
    if (climbing > 0.0) rate = std::max(rate, 0.5 * climbing / kFtMinPerRate);
    if (reported > 0.0) rate = std::min(rate, 1.5 * reported / kFtMinPerRate);
  }
  // Level reports low on the approach are taken for a landing's only when the ground is among them.
  if (aircraft.state == FlightPhase::landing && !aircraft.goingAround && next.altitude == current.altitude &&
      aircraft.simAgl <= 1000.0 && lf_vs(current) + lf_vs(next) <= 100.0 && lf_reportsComeDown(aircraft))
    rate = gf_descentRate(aircraft) / kFtMinPerRate;
  return rate;
}

// Where the climb or descent toward stream point 1 ends: the reports' highest (lowest) before
// they turn back or hold level for some seconds; none where a descent goes on to the ground.
// Reports of 25 ft steps hold a slow descent level for a few seconds; the rates that need
// levelling off early are not slow.
double lf_levelAimFt(const LiveAc& aircraft, double rate) {
  constexpr double kLevelBandFt = 10.0;
  constexpr double kTurnBackFt = 30.0;
  constexpr std::int64_t kHeldLevelTicks = 600;
  const auto& s = aircraft.stream;
  const double sign = rate >= 0.0 ? 1.0 : -1.0;
  if (!lf_inAirAt(s[1]) || s.size() < 3) return std::numeric_limits<double>::quiet_NaN();
  double extreme = s[1].altitude;
  double anchor = extreme;
  std::int64_t since = s[1].time;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const StreamPoint& p = s[i];
    if (!lf_inAirAt(p)) {
      if (sign < 0.0) return std::numeric_limits<double>::quiet_NaN();
      break;
    }
    if (sign * (extreme - p.altitude) > kTurnBackFt) break;
    if (sign * (p.altitude - anchor) > kLevelBandFt) {
      anchor = p.altitude;
      since = p.time;
    } else if (static_cast<std::int64_t>(p.time) - since >= kHeldLevelTicks) {
      break;
    }
    if (sign * (p.altitude - extreme) > 0.0) extreme = p.altitude;
    // Reports that run out still on their way: where they end is not known yet.
    if (i + 1 == s.size()) return std::numeric_limits<double>::quiet_NaN();
  }
  return extreme + (gf_justTookOff(aircraft) ? 0.0 : lf_qnhLagAtNext(aircraft));
}

double lf_makeUpRate(const LiveAc& aircraft, double rate, std::int32_t ticks) {
  const auto& s = aircraft.stream;
  if (!lf_inAirAt(s[0]) || !lf_inAirAt(s[1]) || ticks <= 0 || gf_justTookOff(aircraft))
    return std::numeric_limits<double>::quiet_NaN();
  return rate - (s[1].altitude - s[0].altitude) / ticks;
}

// Nose up with the climb, down with the descent, around the category's level attitude.
double lf_pitchTarget(const LiveAc& aircraft, double verticalFtMin) {
  const double degrees = kLevelPitchDeg[lf_index(aircraft.category)] + std::clamp(verticalFtMin / 500.0, -4.0, 8.0);
  return -degrees * geo::kDegToRad;
}

void lf_verticalAndPitch(LiveAc& aircraft, std::int32_t& ticks) {
  if (aircraft.flareStage != 0) return;
  double shownFtMin = lf_vs(aircraft.stream[1]);
  if (const std::optional<double> rate = lf_legRate(aircraft, ticks); rate && std::isfinite(*rate)) {
    // In flight the leg's rate is an aim the step blends toward, a take-off's hand-over included:
    // a leg's end does not show as a jolt of the climb.
    if (gf_justTookOff(aircraft) || aircraft.goingAround || aircraft.state == FlightPhase::flying ||
        aircraft.downFromHold)
      aircraft.verticalRate = *rate;
    else
      aircraft.appliedVerticalRate = *rate;
    const bool flying = aircraft.state == FlightPhase::flying && !aircraft.goingAround;
    aircraft.levelAimFt = flying ? lf_levelAimFt(aircraft, *rate) : std::numeric_limits<double>::quiet_NaN();
    aircraft.makeUpRate = flying ? lf_makeUpRate(aircraft, *rate, ticks) : std::numeric_limits<double>::quiet_NaN();
    // In flight the simulator is shown the climb the aircraft flies, not the report's; the nose
    // of a go-around leads its climb.
    if (aircraft.state == FlightPhase::flying || aircraft.goingAround) {
      shownFtMin = *rate * kFtMinPerRate;
      aircraft.pendingNextValue = aircraft.goingAround ? aircraft.appliedVerticalRate * kFtMinPerRate : shownFtMin;
    }
  }
  if (aircraft.state == FlightPhase::takeoff) return;
  const double limit = kPitchRateDegPerS[lf_index(aircraft.category)] * geo::kDegToRad / 100.0;
  const double step = (lf_pitchTarget(aircraft, shownFtMin) - aircraft.pitch) / ticks;
  aircraft.pitchStep = std::isfinite(step) ? std::clamp(step, -limit, limit) : 0.0;
}

// The runway's extended centre line, from the approach points that follow, with 5 degrees bank.
std::optional<double> lf_approachCourse(const LiveAc& aircraft) {
  std::array<Lalo, 6> points;
  std::size_t count = 0;
  for (std::size_t i = 1; i < aircraft.stream.size() && count < points.size(); ++i) {
    const StreamPoint& p = aircraft.stream[i];
    if (p.airborne && !p.repeated) points[count++] = p.lalo;
  }
  const StraightAheadResult r = gf_straightAheadHeading({aircraft.position, {points.data(), count},
                                                         gf_normalizeAngle(aircraft.heading), 300.0, 20000.0,
                                                         30.0 * geo::kDegToRad});
  if (!r.found) return std::nullopt;
  return r.heading;
}

// In flight, the course the reported tracks of the leg ahead give, where the reports further on lie
// that way: a place scattered across the track, a leg's length off it, turns no nose.
std::optional<double> lf_reportedCourse(const LiveAc& aircraft) {
  const auto& stream = aircraft.stream;
  if (aircraft.state != FlightPhase::flying || stream.size() < 3 || !stream[1].airborne || !stream[2].airborne)
    return std::nullopt;
  const double a = stream[1].track * geo::kDegToRad, b = stream[2].track * geo::kDegToRad;
  const double course = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
  const std::size_t far = std::min<std::size_t>(stream.size() - 1, 8);
  const double toFar = gf_bearingRad(aircraft.position, stream[far].lalo);
  if (!std::isfinite(course) || !std::isfinite(toFar) || !stream[far].airborne) return std::nullopt;
  if (std::fabs(gf_wrapAngle(course - toFar)) > 45.0 * geo::kDegToRad) return std::nullopt;
  return course;
}

void lf_turn(LiveAc& aircraft, std::int32_t ticks) {
  const auto& stream = aircraft.stream;
  double course = stream.size() >= 3 ? gf_bearingRad(stream[1].lalo, stream[2].lalo)
                                     : gf_bearingRad(aircraft.position, stream[1].lalo);
  if (const auto reported = lf_reportedCourse(aircraft)) course = *reported;
  double maxBankDeg = kTurnBankDeg[lf_index(aircraft.category)];
  if (aircraft.state == FlightPhase::landing && aircraft.simAgl < 2000.0) {
    if (const auto approach = lf_approachCourse(aircraft)) {
      course = *approach;
      maxBankDeg = 5.0;
    }
  }
  TurnStepInput in;
  in.heading = aircraft.heading;
  in.targetHeading = course;
  in.bank = aircraft.bank;
  in.speedKt = gf_acSpeedKt(aircraft);
  in.dt = ticks / 100.0;
  in.timeConstant = 1.0;
  in.maxTurnRate = 3.0 * geo::kDegToRad;  // a standard-rate turn
  in.maxBank = maxBankDeg * geo::kDegToRad;
  in.maxRollRate = 3.0 * geo::kDegToRad;
  const TurnStepResult r = gf_turnStep(in);
  aircraft.bank = r.bank;
  aircraft.bankStep = r.rollRate / 100.0;
  aircraft.headingRate = r.turnRate / 100.0;
}

void lf_highAltitudeConfiguration(LiveAc& aircraft) {
  if (aircraft.highConfigDone) return;
  aircraft.highConfigDone = true;
  gf_queueLightEvents(aircraft.objectId, lightset::kAbove10000);
  gf_setThrottle(aircraft, lf_isRotorcraft(aircraft) ? 4 : 3);
  gf_setGear(aircraft, false);
  gf_setFlaps(aircraft, 0);
  lf_setLimits(aircraft, 900);
}

// Too high over the runway to land from here.
bool lf_highOnApproach(const LiveAc& aircraft) {
  const auto match = gf_approachRunwayAt(aircraft, aircraft.position);
  return match && match->fromStart - match->startZone > 100.0 && aircraft.altitude - match->elevation > 250.0;
}

void lf_clean(LiveAc& aircraft) {
  gf_setThrottle(aircraft, 4);
  gf_setGear(aircraft, false);
  gf_setFlaps(aircraft, 0);
  aircraft.flareStage = 0;
  aircraft.cleanClimb = true;
}

double lf_fieldElevation(const LiveAc& aircraft) {
  if (const auto ground = gf_knownGroundFt(aircraft)) return *ground;
  return aircraft.altitude - aircraft.simAgl;
}

}  // namespace

bool gf_passKeepsItsWheelsUp(const LiveAc& aircraft) {
  return aircraft.state == FlightPhase::landing && aircraft.goingAround && !aircraft.stream.empty() &&
         aircraft.stream.front().airborne;
}

bool gf_justTookOff(const LiveAc& aircraft) {
  if (aircraft.state == FlightPhase::takeoff) return true;
  return aircraft.state == FlightPhase::flying && aircraft.prevState == FlightPhase::takeoff &&
         g_engineTime.load() - aircraft.stateSince <= 3000;
}

double gf_descentRate(const LiveAc& aircraft) {
  if (aircraft.simAgl <= 100.0 || aircraft.stream.size() < 2) return -600.0;
  const double mean = (lf_vs(aircraft.stream[0]) + lf_vs(aircraft.stream[1])) / 2.0;
  return std::min(mean - (g_qnh.load() - 1013.25) * 6.0, -kLevelOffFtMin);
}

double gf_cruiseLimit(LiveAc& aircraft, double rate) {
  const bool climbing = aircraft.state == FlightPhase::takeoff || aircraft.state == FlightPhase::flying;
  if (!climbing || aircraft.category != AcCategory::none || !std::isfinite(aircraft.cruiseAltitude)) return rate;
  if (rate < 0.0) return std::max(rate, -1200.0 / kFtMinPerRate);
  const double above = aircraft.altitude - aircraft.cruiseAltitude;
  if (above > 650.0) return -600.0 / kFtMinPerRate;
  if (above >= 500.0) return std::min(rate, 0.0);
  return rate;
}

void gf_applyVerticalRate(LiveAc& aircraft, double rate) {
  aircraft.appliedVerticalRate = gf_approachValue(aircraft.appliedVerticalRate, rate, kRateStep);
  aircraft.altitude += aircraft.appliedVerticalRate;
  aircraft.nextValue = aircraft.appliedVerticalRate * kFtMinPerRate;
}

double gf_approachDescentRate(LiveAc& aircraft, double rate) {
  if (aircraft.state != FlightPhase::landing || aircraft.onGround || aircraft.stream.size() < 2) return rate;
  const auto match = gf_approachRunwayAt(aircraft, aircraft.position);
  if (!match || !match->fromThreshold) return rate;
  const StreamPoint& next = aircraft.stream[1];
  const double seconds = gf_ticksToNextPoint(aircraft) / 100.0;
  const double neededKt = gf_distanceNm(aircraft.position, next.lalo) * 3600.0 / seconds;
  // The faster of the two: the stream's timing may ask for more than the aircraft flies.
  double speedKt = std::isfinite(aircraft.speed) && aircraft.speed > 0.0 ? aircraft.speed : 0.0;
  if (std::isfinite(neededKt) && neededKt > speedKt) speedKt = neededKt;
  DescentInput in;
  in.q = {rate * kFtMinPerRate,
          aircraft.altitude,
          std::max(match->elevation, std::isfinite(aircraft.simGroundFt) ? aircraft.simGroundFt : match->elevation) +
              aircraft.cgHeightFt,
          *match->fromThreshold,
          match->landingLength.value_or(match->length),
          std::min(speedKt, 200.0),
          0.0,
          0.0,
          0.0};
  const DescentCorrection r = gf_descentCorrection(in);
  if (r.corrected) aircraft.approachCapped = true;
  return r.rate / kFtMinPerRate;
}

namespace {
// Held up short of the threshold over one of ours that is now off the runway, or off it in time:
// let go at once. Held to the leg's end, it came down from over the threshold and landed long.
bool lf_holdClears(LiveAc& aircraft) {
  if (!aircraft.heldOverOneOfOurs || aircraft.state != FlightPhase::landing) return false;
  const auto here = gf_approachRunwayAt(aircraft, aircraft.position);
  if (!here || !here->fromThreshold || *here->fromThreshold > 0.0) return false;
  double bottom = aircraft.goAroundBottomFt;
  if (lf_landsOverOneOfOurs(aircraft, bottom) != LandingOverOurs::clear) return false;
  aircraft.goingAround = aircraft.heldOverOneOfOurs = false;
  aircraft.downFromHold = true;
  aircraft.goAroundBottomFt = std::numeric_limits<double>::quiet_NaN();
  return true;
}

// Let go from a hold, it is high on the path: it comes down toward the runway's aiming point as the
// glide path does, eased in, not at a day's set rate (nor a leg's) that would land it past the
// touch-down zone or jolt its descent. None where it does not know where it is.
std::optional<double> lf_downFromHoldRate(const LiveAc& aircraft) {
  constexpr double kAimingPointM = 300.0;
  constexpr double kMostFtMin = 1200.0;
  // Asked every step of every landing: the runway is looked up only for one let go from a hold.
  if (!aircraft.downFromHold || aircraft.flareStage != 0) return std::nullopt;
  const auto here = gf_approachRunwayAt(aircraft, aircraft.position);
  const auto ground = gf_knownGroundFt(aircraft);
  if (!here || !here->fromThreshold || !ground) return std::nullopt;
  const double above = aircraft.altitude - (*ground + lf_cg(aircraft));
  const double mps = std::isfinite(aircraft.speed) ? aircraft.speed * motion::kMetresPerSecondPerKt : 0.0;
  if (!(mps > 0.0)) return std::nullopt;
  const double seconds = (kAimingPointM - *here->fromThreshold) / mps;
  const double ftMin = seconds > 0.0 ? std::min(std::max(above, 0.0) * 60.0 / seconds, kMostFtMin) : kMostFtMin;
  return -ftMin / kFtMinPerRate;
}
}  // namespace

void gf_approachVerticalStep(LiveAc& aircraft) {
  // The flare sets its own rates; the glide path has had its say by then.
  const std::optional<double> downFromHold = lf_downFromHoldRate(aircraft);
  double rate = downFromHold              ? *downFromHold
                : aircraft.flareStage != 0 ? aircraft.appliedVerticalRate
                                           : gf_approachDescentRate(aircraft, aircraft.appliedVerticalRate);
  const std::optional<double> ground = gf_knownGroundFt(aircraft);
  const double cg = lf_cg(aircraft);
  if (ground && !aircraft.onGround) {
    // No dive near the ground, whatever the reports or the solver ask.
    const double limit = -lf_sinkLimitFtMin(aircraft.altitude - cg - *ground) / kFtMinPerRate;
    rate = std::max(rate, limit);
    aircraft.appliedVerticalRate = std::max(aircraft.appliedVerticalRate, limit);
  }
  const std::optional<ApproachFrame> before =
      aircraft.onGround ? std::nullopt : lf_approachFrame(aircraft, aircraft.position);
  const double altitudeBefore = aircraft.altitude;
  gf_applyVerticalRate(aircraft, rate);
  if (!before) return;
  // On the approach's floor it slides down the floor; below it (it came in low) it holds its height
  // until the floor comes down to it.
  const double floorBefore = lf_floorFt(*before, cg);
  const auto after = lf_approachFrame(aircraft, aircraft.position);
  const double floorNow = after ? lf_floorFt(*after, cg) : floorBefore;
  const double lowest = altitudeBefore >= floorBefore - 0.5 ? floorNow : altitudeBefore;
  if (aircraft.altitude < lowest) {
    aircraft.altitude = lowest;
    aircraft.appliedVerticalRate = lowest - altitudeBefore;
    aircraft.nextValue = aircraft.appliedVerticalRate * kFtMinPerRate;
  }
}

void gf_goAroundVerticalStep(LiveAc& aircraft) {
  if (lf_holdClears(aircraft)) {
    gf_approachVerticalStep(aircraft);
    return;
  }
  double rate = aircraft.verticalRate;
  // Down to the reports' lowest point no faster than it can level off there at the step's limit.
  const double above = aircraft.altitude - aircraft.goAroundBottomFt;
  if (std::isfinite(above)) rate = std::max(rate, -std::sqrt(2.0 * kRateStep * std::max(above, 0.0)));
  gf_applyVerticalRate(aircraft, gf_cruiseLimit(aircraft, rate));
}

void gf_flyingVerticalStep(LiveAc& aircraft) {
  double rate = aircraft.verticalRate;
  // A later leg's rate is taken up half the blend before that leg begins, so that the climb's
  // easing lies about its report rather than behind it.
  if (std::isfinite(aircraft.makeUpRate)) {
    constexpr std::int64_t kMostLeadTicks = 600;
    const auto& s = aircraft.stream;
    const std::int64_t now = g_engineTime.load();
    for (std::size_t k = 0; k + 1 < s.size() && s[k].time - now <= kMostLeadTicks; ++k) {
      // The reports' own spacing: a leg re-timed to make up a delay is not their climb.
      const double span = static_cast<double>(s[k + 1].feedTime.value_or(s[k + 1].time)) - s[k].feedTime.value_or(s[k].time);
      if (!lf_inAirAt(s[k]) || !lf_inAirAt(s[k + 1]) || span <= 0.0) break;
      const double ahead = (s[k + 1].altitude - s[k].altitude) / span + aircraft.makeUpRate;
      if (s[k].time - now <= std::fabs(ahead - aircraft.appliedVerticalRate) / (2.0 * kRateStep)) rate = ahead;
    }
  }
  // Toward the level no faster than it can level off there at the step's limit.
  const double toGo = aircraft.levelAimFt - aircraft.altitude;
  if (std::isfinite(toGo)) {
    const double most = std::sqrt(2.0 * kRateStep * std::fabs(toGo));
    rate = toGo >= 0.0 ? std::min(rate, most) : std::max(rate, -most);
  }
  gf_applyVerticalRate(aircraft, gf_cruiseLimit(aircraft, rate));
}

void gf_flareStep(LiveAc& aircraft) {
  // The reports of a go-around may come while the aircraft is on its way down to them: it goes on
  // from the rate it flies.
  if (!aircraft.goingAround) {
    lf_updateGoAround(aircraft);
    if (aircraft.goingAround) aircraft.verticalRate = aircraft.appliedVerticalRate;
  }
  if (aircraft.goingAround) return;
  constexpr double kFlarePitch = -4.0 * geo::kDegToRad;
  struct Stage {
    double aboveCgFt;
    double rateFtMin;
  };
  constexpr std::array<Stage, 4> kStages{{{30.0, -600.0}, {20.0, -450.0}, {10.0, -300.0}, {3.0, -150.0}}};
  const double height = aircraft.altitude - lf_fieldElevation(aircraft);
  if (aircraft.flareStage < kStages.size()) {
    const Stage& stage = kStages[aircraft.flareStage];
    if (std::isfinite(height) && height <= aircraft.cgHeightFt + stage.aboveCgFt) {
      if (aircraft.flareStage == 0)
        aircraft.pitchStep = (kFlarePitch - aircraft.pitch) / std::max(1, aircraft.flareSteps);
      if (aircraft.flareStage == 2) gf_setThrottle(aircraft, 0);
      aircraft.appliedVerticalRate = stage.rateFtMin / kFtMinPerRate;
      if (!aircraft.stream.empty())
        aircraft.stream[0].verticalRate = aircraft.flareStage == 0 ? -kLevelOffFtMin : stage.rateFtMin;
      ++aircraft.flareStage;
    }
  }
  // The nose stops at the flare attitude.
  if (aircraft.flareStage != 0) {
    const double left = kFlarePitch - aircraft.pitch;
    if (std::fabs(left) <= std::fabs(aircraft.pitchStep) || left * aircraft.pitchStep < 0.0) aircraft.pitchStep = left;
  }
}

void gf_approachTransitions(LiveAc& aircraft) {
  const StreamPoint& current = aircraft.stream[0];
  const StreamPoint& next = aircraft.stream[1];
  const bool lower = next.altitude < current.altitude - 10.0;
  const bool descending =
      (lower && lf_vs(current) <= -250.0 && lf_vs(next) <= -250.0) ||
      (!next.airborne && (lf_vs(current) <= -250.0 || lower || aircraft.appliedVerticalRate * kFtMinPerRate <= -250.0));
  // Reports that go around leave the approach at their lowest, as soon as they climb.
  const bool climbing =
      next.airborne && ((next.altitude >= current.altitude + 50.0 && lf_vs(current) >= 400.0 && lf_vs(next) >= 400.0) ||
                        (aircraft.goingAround && next.altitude > current.altitude && lf_vs(next) >= 400.0));
  const bool nearPark = lf_nearParkAltitude(aircraft).has_value();
  if (aircraft.state == FlightPhase::landing && (climbing || !nearPark || lf_highOnApproach(aircraft))) {
    gf_changeState(aircraft, FlightPhase::flying);
    lf_clean(aircraft);
    lf_setLimits(aircraft, 900);
    return;
  }
  if (!descending) {
    if (lf_vs(current) > 600.0 && !aircraft.cleanClimb) lf_clean(aircraft);
    return;
  }
  if (aircraft.state == FlightPhase::flying && nearPark) {
    gf_changeState(aircraft, FlightPhase::landing);
    gf_setThrottle(aircraft, lf_isRotorcraft(aircraft) ? 4 : 1);
    gf_setFlaps(aircraft, 3);
    gf_setGear(aircraft, true);
    aircraft.reservedStandId = 0;
    aircraft.hasReservation = false;
    aircraft.cleanClimb = false;
    lf_setLimits(aircraft, 2700);
  }
}

void gf_lowAltitudeConfiguration(LiveAc& aircraft, double height) {
  if (!aircraft.lowLightsSent) {
    aircraft.lowLightsSent = true;
    gf_queueLightEvents(aircraft.objectId, lightset::kBelow10000);
  }
  const double flapsHeight = lf_flapsHeight(aircraft);
  if (aircraft.state != FlightPhase::landing && height > flapsHeight) {
    const double vs = lf_vs(aircraft.stream[0]);
    if (lf_isRotorcraft(aircraft))
      gf_setThrottle(aircraft, 4);
    else if (vs <= -250.0 && aircraft.throttleStep == 3)
      gf_setThrottle(aircraft, 2);
    else if (vs > 400.0 && aircraft.throttleStep == 4)
      gf_setThrottle(aircraft, 3);
    if (height >= 2400.0) {
      gf_setFlaps(aircraft, 0);
      gf_setGear(aircraft, false);
    } else if (vs <= 100.0) {
      if (aircraft.flapsIndex == 0)
        gf_setFlaps(aircraft, 1);
      else if (height < 2000.0 && aircraft.flapsIndex == 1)
        gf_setFlaps(aircraft, 2);
    }
    gf_queueCabinLights(aircraft.objectId, 1);
  }
  if (height <= flapsHeight || aircraft.state == FlightPhase::landing) gf_approachTransitions(aircraft);
}

void gf_airStep(LiveAc& aircraft) {
  if (aircraft.stream.size() < 2) return;
  // Its reports landed where it went around: the picture cannot follow them. It flies its go-around
  // on until it is out of the way, 1,000 ft over the field, and goes there; removed 160 ft up, it
  // vanished over the runway.
  if (aircraft.wentAroundForOneOfOurs && lf_reportsComeDown(aircraft)) {
    constexpr double kOutOfTheWayFt = 1000.0;
    const auto ground = gf_knownGroundFt(aircraft);
    if (ground && aircraft.altitude - *ground - lf_cg(aircraft) < kOutOfTheWayFt) {
      lf_goAroundOverOneOfOurs(aircraft);
    } else {
      gf_log(fmt::format("{} removed: went around over one of ours on its runway, its reports landed",
                         aircraft.callsign));
      gf_engineHooks().removeAircraftFromSim(aircraft);
      return;
    }
  }
  std::int32_t ticks = gf_ticksToNextPoint(aircraft);
  const StreamPoint& next = aircraft.stream[1];
  aircraft.pendingNextValue = std::isfinite(next.verticalRate) ? next.verticalRate : aircraft.nextValue;
  aircraft.pendingSpeed = gf_acSpeedKt(aircraft);

  lf_updateGoAround(aircraft);
  // Flying its reports as they come, its legs take up what is left of a QNH change at once.
  if (aircraft.goingAround || gf_justTookOff(aircraft)) aircraft.qnhLagFt = 0.0;
  lf_verticalAndPitch(aircraft, ticks);
  lf_turn(aircraft, ticks);

  const double height = lf_configHeight(aircraft);
  if (height < kHighAltitudeFt)
    gf_lowAltitudeConfiguration(aircraft, height);
  else
    lf_highAltitudeConfiguration(aircraft);

  if (aircraft.state == FlightPhase::landing && !aircraft.onGround && aircraft.stream[0].airborne) {
    if (auto match = gf_approachRunwayAt(aircraft, aircraft.position)) {
      aircraft.approachRunway = std::move(match);
      aircraft.approachCapturePos = aircraft.position;
    }
  }
}

std::optional<RunwayCandidate> gf_approachRunwayAt(const LiveAc& aircraft, const Lalo& at) {
  return gf_matchRunwayForApproach(at, gf_normalizeAngle(aircraft.heading),
                                   aircraft.approachRunway ? &*aircraft.approachRunway : nullptr);
}

namespace {
// gf_knownGroundFt as a number, NaN where it answers none: asked for every flying aircraft every tick.
double lf_knownGroundFt(const LiveAc& aircraft) {
  double ground = NAN;
  if (aircraft.approachRunway && std::isfinite(aircraft.approachRunway->elevation))
    ground = aircraft.approachRunway->elevation;
  else
    ground = gf_parkAirportElevationNearFt(aircraft.position, kNearParkNm);
  // The simulator draws its own ground: where it lies higher, that one holds.
  if (std::isfinite(aircraft.simGroundFt) && (std::isnan(ground) || aircraft.simGroundFt > ground))
    ground = aircraft.simGroundFt;
  return ground;
}
}  // namespace

std::optional<double> gf_knownGroundFt(const LiveAc& aircraft) {
  const double ground = lf_knownGroundFt(aircraft);
  if (std::isnan(ground)) return std::nullopt;
  return ground;
}

void gf_groundFloorStep(LiveAc& aircraft) {
  if (aircraft.onGround || aircraft.state == FlightPhase::takeoff) return;
  const double ground = lf_knownGroundFt(aircraft);
  if (std::isnan(ground)) return;
  const double cg = std::isfinite(aircraft.cgHeightFt) ? std::max(aircraft.cgHeightFt, 0.0) : 0.0;
  const double floor = ground + cg;
  // Its wheels on the runway: landed now, whatever the feed's last point says, as the simulator
  // would have it at its next report.
  if (aircraft.state == FlightPhase::landing && !aircraft.goingAround && aircraft.altitude <= floor + kGearReachFt &&
      lf_touchDownOnItsWheels(aircraft, ground))
    return;
  // A NaN altitude is left to the pose check; it is no height to compare.
  if (!(aircraft.altitude <= floor)) return;
  aircraft.altitude = floor;
  aircraft.appliedVerticalRate = std::max(aircraft.appliedVerticalRate, 0.0);
  aircraft.nextValue = std::max(aircraft.nextValue, 0.0);
  // The feed has it on the ground at the end of this leg: it lands here, runway known or not.
  if (aircraft.state == FlightPhase::landing && !aircraft.stream.empty() && !aircraft.stream.front().airborne)
    lf_touchDown(aircraft);
}

void gf_landingPointAdjust(LiveAc& aircraft) {
  auto& stream = aircraft.stream;
  if (aircraft.state != FlightPhase::landing || aircraft.onGround || stream.size() < 2 || stream[1].airborne) return;
  const auto here = gf_approachRunwayAt(aircraft, aircraft.position);
  auto there = gf_approachRunwayAt(aircraft, stream[1].lalo);
  if (!here || !there || here->runwayName != there->runwayName || here->endName != there->endName) return;
  if (!here->fromThreshold || !there->fromThreshold || !there->landingLength) return;
  // The touch-down zone: 300 m past the threshold, a third of a short runway.
  const double touchDown = std::min(300.0, *there->landingLength / 3.0);
  const double span = *there->fromThreshold - *here->fromThreshold;
  if (!(span > 1.0)) return;
  // Only a touch-down point clearly ahead is worth aiming for: at or past it, the flare is
  // under way and the feed's own ground point is where it lands.
  const double aheadM = touchDown - *here->fromThreshold;
  const double speedMps = std::isfinite(aircraft.speed) ? aircraft.speed * motion::kMetresPerSecondPerKt : 0.0;
  if (!(aheadM > std::max(kClearlyAheadM, 2.0 * speedMps))) return;
  const double fraction = std::clamp(aheadM / span, 0.0, 1.0);
  const std::int64_t left = static_cast<std::int64_t>(stream[1].time) - g_engineTime.load();
  const double metres = gf_distanceNm(aircraft.position, stream[1].lalo) * 1852.0;
  stream[1].lalo = gf_destinationPoint(
      aircraft.position, {gf_bearingRad(aircraft.position, stream[1].lalo), metres * fraction * 3.2808399});
  // The same speed over the shorter leg, but no steeper than 1500 ft/min for the height left.
  const double heightToLose = aircraft.altitude - (there->elevation + aircraft.cgHeightFt);
  double ticks = std::max(25.0, static_cast<double>(left) * fraction);
  if (heightToLose > 0.0) ticks = std::max(ticks, heightToLose / (1500.0 / kFtMinPerRate));
  gf_retimeNextPoint(aircraft, static_cast<std::int32_t>(std::min(ticks, 360000.0)));
  aircraft.approachRunway = std::move(there);
  aircraft.approachCapturePos = aircraft.position;
}
