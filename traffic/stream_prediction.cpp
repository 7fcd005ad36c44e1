/*
 * Predicts the runway a departure on the ground is about to take, and turns it toward that runway.
 * gf_predictDepartureRunway is the per-step entry: it first updates the measured ground speed,
 * then clears everything once the aircraft leaves the departure gate. Otherwise it reads the stops
 * (repeated points) in the stream ahead, or, with no future point, the aircraft's own standing
 * pose. State lives on LiveAc: an unconfirmed candidate (name, place, tick) and a stored
 * prediction. A candidate becomes a prediction only after 300 ticks at the same spot, unless the
 * path after the stop already shows the way. Also holds the heading turn and the deferral of a
 * runway stop.
 */
#include "traffic/stream_prediction.h"

#include <algorithm>
#include <cmath>

#include "feed/traffic_mailbox.h"
#include "refdata/airports.h"
#include "traffic/flat_frame.h"

namespace {

// Corridor argument handed to gf_matchRunway by every prediction lookup.
constexpr double kCorridorM = 75.0;
constexpr double kMaxAbsoluteStep = 0.06283185307179587;  // 3.6 degrees: a larger step is a jump
constexpr double kSmoothRateLimit = 0.00034906585039886593;  // 0.02 degrees per tick
// The most the smooth turn's speed may change in one call.
constexpr double kTurnAcceleration = 6.981317007977318e-6;  // radians per tick squared
// A candidate must stay unchanged this long (3 s at 100 ticks a second) before it is confirmed.
constexpr std::int32_t kConfirmTicks = 300;
// Ground speed is published once per window of at least 200 ticks.
constexpr std::int32_t kWindowTicks = 200;

// On the runway's centre line (7.5 m), from 700 m before its start to its far end.
bool lf_onRunwayLine(const RunwayCandidate& runway) {
  // Example: a runway 3000 m long accepts fromStart from -700 to 3000, with crossTrack within 7.5.
  return std::fabs(runway.crossTrack) <= 7.5 && runway.fromStart >= -700.0 && runway.fromStart <= runway.length;
}

// Lined up or turning onto it: within 90 degrees; a prediction from a hold also wants 3 degrees
// at least (a smaller angle is lined up already).
bool lf_isAligned(const RunwayCandidate& runway, bool lineUpCounts) {
  // With lineUpCounts the angle may be 0 to 90 degrees, without it 3 to 90.
  return lf_onRunwayLine(runway) && runway.headingDiff <= 90.0 && (lineUpCounts || runway.headingDiff >= 3.0);
}

void lf_dropCandidate(LiveAc& aircraft) {
  aircraft.runwayCandidate.reset();
  aircraft.runwayCandidateSeen = false;
  aircraft.runwayCandidateTick = 0;
}

// Keeps predictedAtHold; lf_clearPrediction also resets that and the candidate.
void lf_dropPrediction(LiveAc& aircraft) {
  aircraft.predictedRunway.reset();
  aircraft.runwayPredicted = false;
  aircraft.pointBehindDropped = false;
  aircraft.lineUpRotate = false;
}

void lf_clearPrediction(LiveAc& aircraft) {
  lf_dropPrediction(aircraft);
  aircraft.predictedAtHold = false;
  lf_dropCandidate(aircraft);
}

void lf_storePrediction(LiveAc& aircraft, const RunwayCandidate& runway, bool atHold) {
  aircraft.predictedRunway = gf_runwayMatchName(runway);
  aircraft.predictedRunwayHeading = gf_normalizeAngle(runway.heading * geo::kDegToRad);
  aircraft.runwayPredicted = true;
  aircraft.pointBehindDropped = false;
  // Only a prediction made without a hold asks lf_lineUp to rotate the aircraft.
  aircraft.lineUpRotate = !atHold;
  if (atHold) aircraft.predictedAtHold = true;
  lf_dropCandidate(aircraft);
}

void lf_lineUp(LiveAc& aircraft) {
  if (!aircraft.lineUpRotate || !aircraft.runwayPredicted || !gf_isDepartureGate(aircraft)) return;
  // Restores the default rate so the non-smooth turn below is clamped to it.
  aircraft.maxTurnPerStep = aircraft.defaultTurnPerStep;
  gf_turnTowardHeading(aircraft, aircraft.predictedRunwayHeading, false);
}

void lf_measureSpeed(LiveAc& aircraft) {
  const std::int32_t now = g_engineTime.load();
  // Airborne: the window is reset and NaN speeds make gf_measuredSpeedKt return NaN.
  if (!aircraft.onGround) {
    aircraft.trackActive = false;
    aircraft.trackTick = now;
    aircraft.trackMetres = 0.0;
    aircraft.windowMetres = std::numeric_limits<double>::quiet_NaN();
    aircraft.windowSeconds = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // The first ground call only anchors the track; no window is published yet.
  if (!aircraft.trackActive) {
    aircraft.trackLalo = aircraft.position;
    aircraft.trackActive = true;
    aircraft.trackTick = now;
    aircraft.trackMetres = 0.0;
    return;
  }
  // A standing aircraft (every parked one, each tick) moved nothing: no need for the great circle.
  const bool stood = aircraft.trackLalo.lat == aircraft.position.lat && aircraft.trackLalo.lon == aircraft.position.lon;
  const double moved = stood ? 0.0 : gf_distanceMetres(aircraft.trackLalo, aircraft.position);
  // A non-finite distance is dropped rather than poisoning the sum.
  if (std::isfinite(moved)) aircraft.trackMetres += moved;
  aircraft.trackLalo = aircraft.position;
  if (now - aircraft.trackTick >= kWindowTicks) {
    aircraft.windowMetres = aircraft.trackMetres;
    // Uses the elapsed ticks, which may exceed 200: 20 m over 200 ticks gives 2 s, so 10 m/s.
    aircraft.windowSeconds = (now - aircraft.trackTick) / 100.0;
    aircraft.trackTick = now;
    aircraft.trackMetres = 0.0;
  }
}

// No further reports: standing lined up (or turning onto) a runway.
void lf_predictWithoutFuture(LiveAc& aircraft) {
  const double speed = gf_measuredSpeedKt(aircraft);
  // Before the first window closes the speed is NaN, so the aircraft does not count as standing.
  const bool stands = std::isfinite(speed) && speed <= 0.5;
  const std::optional<RunwayCandidate> runway = gf_predictionRunway(aircraft.position, aircraft.heading);
  if (!stands || !runway || !lf_isAligned(*runway, true)) {
    lf_dropCandidate(aircraft);
    // Only a prediction from this path (lineUpRotate) is dropped; one made at a hold survives.
    if (aircraft.lineUpRotate) lf_dropPrediction(aircraft);
    return;
  }
  const std::string name = gf_runwayMatchName(*runway);
  // A runway already predicted needs no new wait; any other must pass the 300-tick confirmation.
  const bool confirmed =
      aircraft.predictedRunway == name || gf_confirmRunwayCandidate(aircraft, name, aircraft.position);
  if (!confirmed) {
    if (aircraft.lineUpRotate) lf_dropPrediction(aircraft);
    return;
  }
  // Under 3 degrees the aircraft is lined up already: nothing new is stored, but an existing
  // rotation still runs.
  if (runway->headingDiff >= 3.0) lf_storePrediction(aircraft, *runway, false);
  lf_lineUp(aircraft);
}

}  // namespace

bool gf_isDepartureGate(const LiveAc& aircraft) {
  return aircraft.onGround && (aircraft.state == FlightPhase::takeoff_roll ||
                               (aircraft.state == FlightPhase::taxi && aircraft.prevState != FlightPhase::landing_roll));
}

bool gf_departsParkAirport(const LiveAc& aircraft) {
  // "XXX" stands for no code at all: two airports without one are not the same airport.
  if (aircraft.origin.empty() || aircraft.origin == g_defaultIataCode) return false;
  const Airport park = gf_parkAirportRecord();
  return !park.code.empty() && park.iata == aircraft.origin;
}

std::optional<RunwayCandidate> gf_predictionRunway(const Lalo& position, double headingRad) {
  return gf_matchRunway(position, gf_normalizeAngle(headingRad), true, kCorridorM);
}

// Example: runwayName "09/27" with endName "09" gives "09/27:09".
std::string gf_runwayMatchName(const RunwayCandidate& runway) { return runway.runwayName + ":" + runway.endName; }

double gf_measuredSpeedKt(const LiveAc& aircraft) {
  if (!std::isfinite(aircraft.windowMetres) || !std::isfinite(aircraft.windowSeconds) ||
      !(aircraft.windowSeconds > 0.0))
    return std::numeric_limits<double>::quiet_NaN();
  return aircraft.windowMetres / aircraft.windowSeconds / motion::kMetresPerSecondPerKt;
}

void gf_predictDepartureRunway(LiveAc& aircraft) {
  // Runs before the gate test so the speed window keeps counting in every branch.
  lf_measureSpeed(aircraft);
  if (!gf_isDepartureGate(aircraft)) {
    lf_clearPrediction(aircraft);
    return;
  }
  if (aircraft.stream.size() >= 2) {
    // Only a stop as the next point triggers the hold logic; a moving next point drops the
    // candidate but keeps the prediction.
    if (aircraft.stream[1].repeated)
      gf_predictRunwayAtHold(aircraft);
    else
      lf_dropCandidate(aircraft);
    return;
  }
  lf_predictWithoutFuture(aircraft);
}

void gf_predictRunwayAtHold(LiveAc& aircraft) {
  const auto& stream = aircraft.stream;
  if (stream.size() < 2) {
    lf_clearPrediction(aircraft);
    return;
  }
  // stop ends as stream.size() when no later point is a repeat.
  std::size_t stop = 1;
  while (stop < stream.size() && !stream[stop].repeated) ++stop;
  const bool holding = stream[1].repeated;
  const bool stopNear = stop < stream.size() && gf_distanceMetres(aircraft.position, stream[stop].lalo) <= 50.0;
  // Needs either a hold as the next point or a later stop within 50 m.
  if ((!holding && !stopNear) || !gf_isDepartureGate(aircraft)) {
    lf_clearPrediction(aircraft);
    return;
  }
  const Lalo reference = stream[stop].lalo;
  // The runway is looked up at the stop, with the current heading.
  const std::optional<RunwayCandidate> runway = gf_predictionRunway(reference, aircraft.heading);
  if (!runway) {
    lf_clearPrediction(aircraft);
    return;
  }
  const std::string name = gf_runwayMatchName(*runway);
  const bool aligned = lf_isAligned(*runway, false);

  // Where the path goes after the stop: along the runway, or off it.
  bool movesOn = false;
  bool continues = true;
  if (holding) {
    // The first later moving point more than 1 m from the stop decides: within 30 degrees of the
    // runway heading it continues along it, 135 or more it backtracks, anything between turns off.
    // Example: 10 degrees off continues, 90 does not.
    for (std::size_t i = stop + 1; i < stream.size(); ++i) {
      if (stream[i].repeated || !(gf_distanceMetres(reference, stream[i].lalo) > 1.0)) continue;
      const double turn =
          std::fabs(gf_wrapAngle(gf_bearingRad(reference, stream[i].lalo) - runway->heading * geo::kDegToRad)) /
          geo::kDegToRad;
      movesOn = true;
      continues = turn <= 30.0 || turn >= 135.0;
      break;
    }
  }

  bool accepted = false;
  // Not holding, misaligned or already named: decided at once. Holding with no move after:
  // confirmed over 300 ticks. Holding, aligned and then moving along the runway: accepted without
  // waiting.
  if (!holding || !aligned || aircraft.predictedRunway == name) {
    lf_dropCandidate(aircraft);
    accepted = aligned && continues;
  } else if (!movesOn) {
    accepted = gf_confirmRunwayCandidate(aircraft, name, reference);
  } else {
    lf_dropCandidate(aircraft);
    accepted = continues;
  }
  if (accepted) {
    lf_storePrediction(aircraft, *runway, true);
  } else if (aircraft.predictedRunway && *aircraft.predictedRunway != name) {
    lf_dropPrediction(aircraft);
    aircraft.predictedAtHold = false;
  }
}

bool gf_confirmRunwayCandidate(LiveAc& aircraft, const std::string& name, const Lalo& position) {
  const std::int32_t now = g_engineTime.load();
  // Same name, seen before, within 2 m: first seen at tick 1000, true from tick 1300. Anything
  // else restarts the timer and returns false.
  if (aircraft.runwayCandidate == name && aircraft.runwayCandidateSeen &&
      gf_distanceMetres(aircraft.runwayCandidateLalo, position) <= 2.0)
    return now - aircraft.runwayCandidateTick >= kConfirmTicks;
  aircraft.runwayCandidate = name;
  aircraft.runwayCandidateLalo = position;
  aircraft.runwayCandidateSeen = true;
  aircraft.runwayCandidateTick = now;
  return false;
}

void gf_turnTowardHeading(LiveAc& aircraft, double target, bool smooth) {
  const double d = gf_wrapAngle(target - aircraft.heading);
  const double rate = aircraft.maxTurnPerStep;
  if (!std::isfinite(d) || !(std::isfinite(rate) && rate > 0.0)) {
    aircraft.turnSpeed = 0.0;
    return;
  }
  double step = 0.0;
  // Small errors (6 degrees or less) get an accelerated turn; larger ones a plain step clamped to
  // the rate.
  if (smooth && std::fabs(d) <= 6.0 * geo::kDegToRad) {
    const double limit = std::min(kSmoothRateLimit, rate);
    // A turn in the opposite direction starts from zero speed.
    if (aircraft.turnSpeed * d < 0.0) aircraft.turnSpeed = 0.0;
    if (!(limit > 0.0) || d == 0.0) {
      aircraft.turnSpeed = 0.0;
    } else {
      const double sign = d > 0.0 ? 1.0 : -1.0;
      // The speed from which the turn can still stop within |d|.
      const double stoppable = std::sqrt(std::fabs(d) * 2.0 * kTurnAcceleration + kTurnAcceleration * kTurnAcceleration) -
                               kTurnAcceleration;
      const double wanted = sign * std::min(stoppable, limit);
      const double speed =
          aircraft.turnSpeed + std::clamp(wanted - aircraft.turnSpeed, -kTurnAcceleration, kTurnAcceleration);
      // The step never passes the target heading.
      step = sign * std::min(std::fabs(d), std::fabs(speed));
      aircraft.turnSpeed = step;
    }
  } else {
    aircraft.turnSpeed = 0.0;
    step = std::clamp(d, -rate, rate);
  }
  // A step over 3.6 degrees leaves the heading unchanged, although turnSpeed has already been
  // updated.
  if (std::fabs(step) > kMaxAbsoluteStep) return;
  aircraft.heading = gf_normalizeAngle(aircraft.heading + step);
}

bool gf_deferRunwayStop(LiveAc& aircraft, const StreamPoint& point) {
  auto& stream = aircraft.stream;
  // A pending point is appended only if this call's point is a stop within 1 m of it. Pending is
  // cleared either way, before this point is itself checked for deferral.
  if (aircraft.deferredPending) {
    if (point.repeated && gf_distanceMetres(point.lalo, aircraft.deferredPoint.lalo) <= 1.0) {
      StreamPoint held = aircraft.deferredPoint;
      // Keeps stream times strictly increasing.
      if (!stream.empty() && held.time <= stream.back().time) held.time = stream.back().time + 1;
      stream.push_back(held);
    }
    aircraft.deferredPending = false;
    aircraft.deferredLater.clear();
  }
  if (!point.repeated || stream.size() < 2 || stream.back().repeated || aircraft.state != FlightPhase::taxi ||
      !aircraft.onGround || aircraft.simState != SimStatus::active)
    return false;
  if (!gf_departsParkAirport(aircraft)) return false;
  const std::optional<RunwayCandidate> runway = gf_predictionRunway(point.lalo, aircraft.heading);
  if (!runway) return false;
  const StreamPoint& last = stream.back();
  const StreamPoint& before = stream[stream.size() - 2];
  // Direction of travel comes from the last two points, or from the heading when both points are
  // the same place.
  const double travel = gf_samePlace(before.lalo, last.lalo) ? aircraft.heading : gf_bearingRad(before.lalo, last.lalo);
  const double difference = std::fabs(gf_wrapAngle(runway->heading * geo::kDegToRad - travel)) / geo::kDegToRad;
  const double speed = last.groundSpeed;
  // Only a 2 to 35 kt taxi within 15 degrees of the runway and on its centre line is deferred; the
  // caller gets true and the point is held back.
  if (!gf_isDepartureGate(aircraft) || !std::isfinite(speed) || speed < 2.0 || speed > 35.0 || difference > 15.0 ||
      !lf_onRunwayLine(*runway))
    return false;
  aircraft.deferredPoint = point;
  aircraft.deferredDue = g_engineTime.load();
  aircraft.deferredPending = true;
  return true;
}
