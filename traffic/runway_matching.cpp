/*
 * Picks the runway direction of g_parkRunways that best fits an aircraft's position and heading.
 * Each usable runway gets its own flat frame centred on the runway, in which the aircraft's along-
 * and cross-track offsets are measured; both directions of the runway then become candidates
 * scored by cross-track metres plus heading degrees, and the lowest score wins, with the second
 * best kept as the runner-up. gf_matchRunway does the shared search and the public matchers add
 * stricter acceptance tests. The approach matcher builds its own candidates and falls back to the
 * landing match when none lies ahead.
 */
#include "traffic/runway_matching.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "simlink/facility_helpers.h"
#include "traffic/flat_frame.h"
#include "traffic/runway_validation.h"

namespace {

constexpr double kEarthRadiusM = 6.371e6;  // the runway frame's own sphere
constexpr double kCorridorMarginM = 30.0;  // beyond the runway's half width
constexpr double kBeyondEndM = 700.0;      // before either end still counts
// With the cap below, a 2000 m runway has an 800 m start zone, and any runway of 3000 m or more
// has a 1200 m one.
constexpr double kStartZoneShare = 0.4;
constexpr double kStartZoneMaxM = 1200.0;
constexpr double kMaxThresholdShare = 0.4;  // a longer displaced threshold is not believed
constexpr double kMaxHeadingDiffDeg = 20.0;
constexpr double kOnCentrelineM = 15.0;
constexpr double kClearLead = 20.0;         // the score gap over the runner-up for a sure match
constexpr double kClearLeadForName = 10.0;  // enough for naming the runway in a log line
constexpr double kApproachReachM = 10000.0;  // before the start, on the extended centre line
constexpr double kApproachSplay = 0.1;       // the corridor widens by this per metre farther out

bool lf_isUsable(const Runway& runway) {
  return gf_isValidLalo(runway.centre) && gf_isRunwayHeadingValid(runway.heading) &&
         gf_isRunwayLengthValid(runway.length) && gf_isRunwayWidthValid(runway.width);
}

// The aircraft in the flat frame of one runway.
struct TrackOffsets {
  double along = 0.0;
  double cross = 0.0;
};

// A flat-earth approximation: north comes from the latitude difference, and east from the
// longitude difference scaled by the cosine of the mean latitude.
TrackOffsets lf_trackOffsets(const Runway& runway, const Lalo& position) {
  const double meanLatitude = (position.lat + runway.centre.lat) * 0.5 * geo::kDegToRad;
  const double north = (position.lat - runway.centre.lat) * geo::kDegToRad * kEarthRadiusM;
  // Wrapped, so a runway by the 180-degree meridian sees aircraft on its other side.
  const double east =
      std::cos(meanLatitude) * gf_wrapLongitude(position.lon - runway.centre.lon) * geo::kDegToRad * kEarthRadiusM;
  // The east/north offset is rotated into the runway frame, so along is positive toward the
  // primary heading and cross is positive to its right. With heading 90°, a point 100 m east gives
  // along 100, cross 0, and a point 100 m north gives along 0, cross −100.
  const double h = runway.heading * geo::kDegToRad;
  return {std::sin(h) * east + std::cos(h) * north, std::cos(h) * east - std::sin(h) * north};
}

RunwayCandidate lf_candidate(const Runway& runway, const std::string& runwayName, TrackOffsets offsets,
                             double aircraftHeading, bool reciprocal) {
  RunwayCandidate c;
  c.runwayName = runwayName;
  const double direction = gf_normalizeAngle(runway.heading * geo::kDegToRad + (reciprocal ? geo::kPi : 0.0));
  c.heading = direction * geo::kRadToDeg;
  c.headingDiff = std::fabs(gf_wrapAngle(direction - aircraftHeading)) * geo::kRadToDeg;
  c.crossTrack = offsets.cross;
  c.alongTrack = offsets.along;
  // The primary direction begins at along = −length/2 and the reciprocal at +length/2. On a 3000 m
  // runway, along = −1600 gives a primary fromStart of −100, that is 100 m before the start.
  c.fromStart = reciprocal ? runway.length * 0.5 - offsets.along : offsets.along + runway.length * 0.5;
  c.startZone = std::min(kStartZoneShare * runway.length, kStartZoneMaxM);
  c.length = runway.length;
  c.width = runway.width;

  const RunwayStart& ownStart = reciprocal ? runway.secondaryStart : runway.primaryStart;
  const bool ownPresent = reciprocal ? runway.hasSecondaryStart : runway.hasPrimaryStart;
  const RunwayStart& otherStart = reciprocal ? runway.primaryStart : runway.secondaryStart;
  const bool otherPresent = reciprocal ? runway.hasPrimaryStart : runway.hasSecondaryStart;
  c.elevation = gf_chooseElevation(runway.altitude, gf_startAltitude(ownStart, ownPresent),
                                   gf_startAltitude(otherStart, otherPresent))
                    .value;

  const RunwayThreshold& threshold = reciprocal ? runway.secondaryThreshold : runway.primaryThreshold;
  std::optional<double> offset;
  // A disabled threshold counts as zero offset. An enabled one counts only when it is finite,
  // positive and at most 40% of the length; any other value leaves fromThreshold and landingLength
  // empty. On a 3000 m runway, a 1500 m threshold therefore counts as unknown.
  if (!threshold.enabled) {
    offset = 0.0;
  } else if (std::isfinite(threshold.length) && threshold.length > 0.0 &&
             threshold.length <= kMaxThresholdShare * runway.length) {
    offset = threshold.length;
  }
  if (offset) {
    c.fromThreshold = c.fromStart - *offset;
    c.landingLength = runway.length - *offset;
  }

  const std::uint32_t number = reciprocal ? runway.secondaryNumber : runway.primaryNumber;
  const std::uint32_t designator = reciprocal ? runway.secondaryDesignator : runway.primaryDesignator;
  c.endName = gf_formatRunwayName(number, static_cast<std::int32_t>(designator));
  c.farEnd = reciprocal ? runway.primaryEnd : runway.secondaryEnd;
  // Metres and degrees are added as plain numbers: 10 m off the centre line and 5° off the heading
  // score 15.
  c.score = std::fabs(c.crossTrack) + c.headingDiff;
  return c;
}

// A direction an aircraft may land on from here: aligned, in its corridor, with a known threshold.
bool lf_inApproachCorridor(const RunwayCandidate& c) {
  // The comparisons are negated so that a NaN heading difference or length fails the test instead
  // of passing.
  if (!(c.headingDiff <= kMaxHeadingDiffDeg) || !c.fromThreshold || !std::isfinite(*c.fromThreshold) ||
      !c.landingLength || !std::isfinite(*c.landingLength) || !(*c.landingLength > 0.0))
    return false;
  // The corridor reaches from 10 km before the start to the far end. It widens only beyond 700 m
  // before the start. For a 45 m wide runway and an aircraft 5000 m out, the half-width is 22.5 +
  // 30 + 0.1 × 4300 = 482.5 m.
  if (!(c.fromStart >= -kApproachReachM && c.fromStart <= c.length)) return false;
  const double outside = std::max(0.0, -c.fromStart - kBeyondEndM);
  return std::fabs(c.crossTrack) <= c.width * 0.5 + kCorridorMarginM + kApproachSplay * outside;
}

// Ahead of the runner-up by at least the lead, when there is one.
bool lf_clearlyBest(const RunwayCandidate& c, double lead) {
  // A candidate with no runner-up always counts as clearly best.
  return c.runnerUp.empty() || c.runnerUpScore - c.score >= lead;
}

// The best-scored of non-empty candidates, naming the runner-up for the log.
RunwayCandidate lf_bestWithRunnerUp(std::vector<RunwayCandidate>& candidates) {
  // The vector must not be empty, since front() is read unchecked. Both callers return early on an
  // empty vector. The sort reorders the caller's vector in place.
  std::sort(candidates.begin(), candidates.end(),
            [](const RunwayCandidate& a, const RunwayCandidate& b) { return a.score < b.score; });
  RunwayCandidate best = candidates.front();
  if (candidates.size() >= 2) {
    best.runnerUp = fmt::format("{}:{}", candidates[1].runwayName, candidates[1].endName);
    best.runnerUpScore = candidates[1].score;
  }
  return best;
}

}  // namespace

std::string gf_runwayPairName(const Runway& runway) {
  return fmt::format(
      "{}-{}", gf_formatRunwayName(runway.primaryNumber, static_cast<std::int32_t>(runway.primaryDesignator)),
      gf_formatRunwayName(runway.secondaryNumber, static_cast<std::int32_t>(runway.secondaryDesignator)));
}

std::optional<RunwayCandidate> gf_matchRunway(const Lalo& position, double heading, bool startZoneOnly,
                                              double minHalfCorridor) {
  // The heading must be in radians within [0, 2π). A NaN heading fails this check.
  if (!gf_isValidLalo(position) || !(heading >= 0.0 && heading < motion::kTwoPi)) return std::nullopt;
  std::vector<RunwayCandidate> candidates;
  candidates.reserve(2 * g_parkRunways.size());
  for (const Runway& runway : g_parkRunways) {
    if (!lf_isUsable(runway)) continue;
    const TrackOffsets offsets = lf_trackOffsets(runway, position);
    // This is a coarse filter applied before any candidate is built. minHalfCorridor can only
    // widen the corridor: a 45 m runway gives 52.5 m, and asking for 75 m raises that to 75.
    if (!(std::fabs(offsets.cross) <= std::max(runway.width * 0.5 + kCorridorMarginM, minHalfCorridor) &&
          std::fabs(offsets.along) <= runway.length * 0.5 + kBeyondEndM))
      continue;
    const std::string runwayName = gf_runwayPairName(runway);
    candidates.push_back(lf_candidate(runway, runwayName, offsets, heading, false));
    candidates.push_back(lf_candidate(runway, runwayName, offsets, heading, true));
  }
  // This filter runs on both directions after collection, so one runway may keep just one of its
  // two directions.
  if (startZoneOnly)
    std::erase_if(candidates,
                  [](const RunwayCandidate& c) { return c.fromStart < -kBeyondEndM || c.fromStart > c.startZone; });
  if (candidates.empty()) return std::nullopt;

  return lf_bestWithRunnerUp(candidates);
}

std::optional<RunwayCandidate> gf_matchRunwayOnCentreline(const Lalo& position, double heading) {
  auto c = gf_matchRunway(position, heading, false, kRunwayMinHalfCorridor);
  if (!c) return std::nullopt;
  // Beyond the coarse match, this requires alignment within 20°, at most 15 m off the centre line,
  // a valid far end, a position between 700 m before the start and the far end, and a lead of 20
  // over the runner-up.
  const bool accepted = c->headingDiff <= kMaxHeadingDiffDeg && std::fabs(c->crossTrack) <= kOnCentrelineM &&
                        std::isfinite(c->length) && c->length > 0.0 && gf_isValidLalo(c->farEnd) &&
                        c->fromStart >= -kBeyondEndM && c->fromStart <= c->length && lf_clearlyBest(*c, kClearLead);
  if (!accepted) return std::nullopt;
  return c;
}

std::optional<RunwayCandidate> gf_matchRunwayForLanding(const Lalo& position, double heading) {
  auto c = gf_matchRunway(position, heading, false, kRunwayMinHalfCorridor);
  if (!c) return std::nullopt;
  const bool accepted = c->headingDiff <= kMaxHeadingDiffDeg &&
                        std::fabs(c->crossTrack) <= c->width * 0.5 + kCorridorMarginM && c->fromThreshold &&
                        std::isfinite(*c->fromThreshold) && c->landingLength && std::isfinite(*c->landingLength) &&
                        *c->landingLength > 0.0 && lf_clearlyBest(*c, kClearLead);
  if (!accepted) return std::nullopt;
  return c;
}

std::optional<RunwayCandidate> gf_matchRunwayForApproach(const Lalo& position, double heading,
                                                         const RunwayCandidate* following) {
  if (!gf_isValidLalo(position) || !(heading >= 0.0 && heading < motion::kTwoPi)) return std::nullopt;
  std::vector<RunwayCandidate> ahead;
  for (const Runway& runway : g_parkRunways) {
    if (!lf_isUsable(runway)) continue;
    const TrackOffsets offsets = lf_trackOffsets(runway, position);
    const std::string runwayName = gf_runwayPairName(runway);
    for (const bool reciprocal : {false, true}) {
      RunwayCandidate c = lf_candidate(runway, runwayName, offsets, heading, reciprocal);
      if (!lf_inApproachCorridor(c)) continue;
      // The followed direction is returned before the start-zone test and the runner-up
      // comparison. An approach therefore keeps its runway even once it is over that runway.
      if (following && c.runwayName == following->runwayName && c.endName == following->endName) return c;
      // Past its start zone the aircraft is over that runway, not on its way to it.
      if (c.fromStart <= c.startZone) ahead.push_back(std::move(c));
    }
  }
  // When no direction lies ahead, for example because the aircraft is past every start zone, the
  // landing match decides.
  if (ahead.empty()) return gf_matchRunwayForLanding(position, heading);
  RunwayCandidate best = lf_bestWithRunnerUp(ahead);
  // Several directions ahead with close scores yield no match rather than a guess.
  if (!lf_clearlyBest(best, kClearLead)) return std::nullopt;
  return best;
}

std::optional<std::string> gf_matchRunwayEndName(const Lalo& position, double heading) {
  auto c = gf_matchRunway(position, heading, false, kRunwayMinHalfCorridor);
  // The lead needed here is 10 rather than 20, and only alignment is checked. This is enough for
  // naming a runway in a log line, but not for accepting it as a match.
  if (!c || !(c->headingDiff <= kMaxHeadingDiffDeg) || !lf_clearlyBest(*c, kClearLeadForName)) return std::nullopt;
  return c->endName;
}
