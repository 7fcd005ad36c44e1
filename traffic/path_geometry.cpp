/*
 * Builds and samples two kinds of curved path in a flat local frame in metres around a start
 * position: a cubic Hermite turn (TurnPlan) and a quadratic Bezier (PositionCurve). Each build
 * converts the geographic points to flat offsets, samples the curve at kSamples steps and stores
 * cumulative arc length normalised to 0..1 in lengthShares, so gf_curveParameter can map a share
 * of distance to a curve parameter. TurnPlan::build also checks the geometry, failing with a
 * TurnResult code, and records the heading turned at each sample. evaluate, shareWithinTurn and
 * fittingSpeed read those tables and give up unless the last build succeeded.
 */
#include "traffic/path_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// build rejects a leg shorter than 2 m as legTooShort and one longer than 250 m as legOutOfRange.
constexpr double kMinLegM = 2.0;
constexpr double kMaxLegM = 250.0;
// A tangent or derivative whose squared length is not above this counts as zero.
constexpr double kTinySquared = 1e-8;

struct CurveSample {
  FlatPoint position;
  FlatPoint derivative;
};

// Cubic Hermite from the origin to e with tangents m0 and m1.
CurveSample lf_hermite(FlatPoint m0, FlatPoint e, FlatPoint m1, double t) {
  // The start point is the origin, so its basis term drops out: t=0 gives position 0 and
  // derivative m0, and t=1 gives position e and derivative m1.
  t = std::clamp(t, 0.0, 1.0);
  const double t2 = t * t;
  const double t3 = t2 * t;
  return {(t3 - 2 * t2 + t) * m0 + (3 * t2 - 2 * t3) * e + (t3 - t2) * m1,
          (3 * t2 - 4 * t + 1) * m0 + (6 * t - 6 * t2) * e + (3 * t2 - 2 * t) * m1};
}

FlatPoint lf_unit(double heading) { return {std::sin(heading), std::cos(heading)}; }

// Signed offset of a point to the right of a line through `through` along `direction` (unit).
double lf_rightOffset(FlatPoint point, FlatPoint through, FlatPoint direction) {
  const FlatPoint d = point - through;
  // Cross product, positive to the right: direction north (0,1) and a point 1 m east give 1*1 -
  // 0*0 = 1.
  return d.east * direction.north - d.north * direction.east;
}

// Zero, negative and NaN request fields all take the fallback.
double lf_orDefault(double value, double fallback) { return value > 0.0 ? value : fallback; }

}  // namespace

std::string_view TurnPlan::resultText(TurnResult code) {
  switch (code) {
    case TurnResult::none: return "none";
    case TurnResult::invalidInput: return "invalid input";
    case TurnResult::legTooShort: return "leg too short";
    case TurnResult::legOutOfRange: return "leg out of range";
    case TurnResult::turnTooSmall: return "turn too small";
    case TurnResult::turnTooLarge: return "turn too large";
    case TurnResult::startHeadingMismatch: return "start heading mismatch";
    case TurnResult::invalidTangent: return "invalid tangent";
    case TurnResult::excessiveLength: return "excessive length";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

bool TurnPlan::build(const TurnRequest& rq) {
  *this = TurnPlan{};
  const auto fail = [this](TurnResult code) {
    result = code;
    return false;
  };
  // A missing endHeading is allowed; a present one must be a valid heading.
  if (!gf_isLaloInRange(rq.start) || !gf_isLaloInRange(rq.corner) || !gf_isLaloInRange(rq.end) ||
      !gf_isHeading(rq.startHeading) || (rq.endHeading && !gf_isHeading(*rq.endHeading))) {
    return fail(TurnResult::invalidInput);
  }
  const double minLeg = lf_orDefault(rq.minLeg, 15.0);
  const double minLegSum = lf_orDefault(rq.minLegSum, 50.0);
  const double maxEntryAngle = lf_orDefault(rq.maxEntryAngle, 60.0);
  const double maxStartMismatch = lf_orDefault(rq.maxStartMismatch, 60.0);
  const double cornerRatio = lf_orDefault(rq.cornerRatio, 0.35);
  const double maxCurvature = lf_orDefault(rq.maxCurvature, 3.0);
  const double startTangentScale = lf_orDefault(rq.startTangentScale, 2.0);

  origin = rq.start;
  endAtCorner = rq.endAtCorner;
  // A degree of longitude shrinks with cos(latitude), e.g. half a latitude degree's metres at 60°;
  // the scale is kept so evaluate rebuilds the same frame.
  metresPerDegreeLon = motion::kMetresPerDegreeLat * std::cos(origin.lat * geo::kDegToRad);
  const LocalFrame frame(origin, motion::kMetresPerDegreeLat, metresPerDegreeLon);
  corner = frame.toFlat(rq.corner);
  end = frame.toFlat(rq.end);
  const FlatPoint leg2 = end - corner;
  // The start is the frame origin, so the corner's own length is the first leg.
  const double l1 = corner.length();
  const double l2 = leg2.length();
  // Written negated so NaN lengths also fail.
  if (!(l1 >= kMinLegM) || !(l2 >= kMinLegM)) return fail(TurnResult::legTooShort);
  if (!(l1 <= kMaxLegM) || !(l2 <= kMaxLegM)) return fail(TurnResult::legOutOfRange);

  const double b1 = gf_flatHeading(corner);
  const double b2 = gf_flatHeading(leg2);
  // turn is leg 2's bearing against leg 1; entry is leg 2's bearing against the current heading.
  const double turn = gf_wrapAngle(b2 - b1);
  const double entry = gf_wrapAngle(b2 - rq.startHeading);
  turnAngle = std::fabs(turn) / geo::kDegToRad;
  startMismatch = std::fabs(gf_wrapAngle(b1 - rq.startHeading)) / geo::kDegToRad;
  const double entryAngle = std::fabs(entry) / geo::kDegToRad;

  // Heading already along leg 2 needs a real bend between the legs; near-straight legs with the
  // heading off need a corner turn; otherwise, e.g. entry 30° and turn 40° on the same side with a
  // 10° start mismatch, no corner turn.
  if (entryAngle <= 5.0) {
    if (turnAngle <= 3.0) return fail(TurnResult::turnTooSmall);
    cornerTurn = false;
  } else if (turnAngle <= 3.0) {
    cornerTurn = true;
  } else {
    // Already heading into the turn: the curve follows the path without rounding the corner.
    cornerTurn = !(entry * turn > 0.0 && startMismatch < 20.0);
  }
  if (turnAngle >= 165.0) return fail(TurnResult::turnTooLarge);
  // The mismatch limit is never tighter than 70° here, though maxStartMismatch applies again to
  // corner turns.
  if (startMismatch > std::max(maxStartMismatch, 70.0)) return fail(TurnResult::startHeadingMismatch);

  FlatPoint e;
  // Ending at the corner, the end tangent runs along leg 2 with length l1/2; ending at the end
  // point, tangents default to twice each leg, e.g. 200 m for a 100 m first leg.
  if (endAtCorner) {
    e = corner;
    startTangent = l1 * lf_unit(rq.startHeading);
    endTangent = (l1 / 2.0 / l2) * leg2;
  } else {
    e = end;
    startTangent = (startTangentScale * l1) * lf_unit(rq.startHeading);
    endTangent = rq.endHeading ? (2.0 * l2) * lf_unit(*rq.endHeading) : 2.0 * leg2;
  }
  // An entry of 175° or more means pointing almost against leg 2.
  if (!(startTangent.lengthSquared() > kTinySquared) || !(entryAngle < 175.0)) {
    return fail(TurnResult::invalidTangent);
  }
  if (cornerTurn && !(entryAngle >= 10.0 && entryAngle <= maxEntryAngle && turnAngle <= 60.0 &&
                      startMismatch <= maxStartMismatch && l1 >= minLeg && l2 >= minLeg && l1 + l2 >= minLegSum)) {
    return fail(TurnResult::invalidTangent);
  }

  const double turnSign = turn >= 0.0 ? 1.0 : -1.0;
  const FlatPoint legDirection = (1.0 / l1) * corner;
  const FlatPoint secondDirection = (1.0 / l2) * leg2;
  const FlatPoint endDirection = (1.0 / endTangent.length()) * endTangent;
  // A non-corner turn may swing back against the turn by at most 0.5° per sample.
  const double maxBackTurn = 0.5 * geo::kDegToRad;
  FlatPoint previous;
  double previousDirection = std::atan2(startTangent.east, startTangent.north);
  double total = 0.0;
  double running = 0.0;
  double runningMax = 0.0;
  double runningMin = 0.0;
  double absoluteSum = 0.0;
  // Starts at the origin's distance from the corner, which is l1.
  double closestToCorner = l1;
  // Sample 0 is the origin, so index 0 of the share and turned tables keeps its reset value.
  for (std::size_t k = 1; k <= kSamples; ++k) {
    const CurveSample s = lf_hermite(startTangent, e, endTangent, static_cast<double>(k) / kSamples);
    if (!s.position.isFinite() || !s.derivative.isFinite() || !(s.derivative.lengthSquared() > kTinySquared)) {
      return fail(TurnResult::invalidTangent);
    }
    const double direction = std::atan2(s.derivative.east, s.derivative.north);
    const double change = gf_wrapAngle(direction - previousDirection);
    const double step = (s.position - previous).length();
    if (!cornerTurn) {
      if (change * turnSign < -maxBackTurn) return fail(TurnResult::invalidTangent);
    } else if (std::fabs(change) / geo::kDegToRad > maxCurvature * step) {
      return fail(TurnResult::invalidTangent);
    }
    total += step;
    lengthShares[k] = total;
    running += change;
    turned[k] = running;
    runningMax = std::max(runningMax, running);
    runningMin = std::min(runningMin, running);
    absoluteSum += std::fabs(change);
    closestToCorner = std::min(closestToCorner, (s.position - corner).length());
    // Offsets: how far the path strays to the turning side of leg 1, off the line through e along
    // the end tangent, and inside both legs at once.
    maxTurnOffset = std::max(maxTurnOffset, turnSign * lf_rightOffset(s.position, {}, legDirection));
    maxEndLineOffset = std::max(maxEndLineOffset, std::fabs(lf_rightOffset(s.position, e, endDirection)));
    maxCornerCut = std::max(maxCornerCut, std::min(turnSign * lf_rightOffset(s.position, {}, legDirection),
                                                   turnSign * lf_rightOffset(s.position, corner, secondDirection)));
    previous = s.position;
    previousDirection = direction;
  }

  // A corner turn must stay within the entry's span plus 25°, turn no more than |entry| plus 50°
  // in all, and pass near the corner: legs of 100 m and 60 m with ratio 0.35 need 21 m or closer.
  if (cornerTurn) {
    const double slack = 25.0 * geo::kDegToRad;
    if (runningMin < std::min(entry, 0.0) - slack || runningMax > std::max(entry, 0.0) + slack ||
        absoluteSum > std::fabs(entry) + 50.0 * geo::kDegToRad || closestToCorner > cornerRatio * std::min(l1, l2)) {
      return fail(TurnResult::invalidTangent);
    }
  }
  // A path longer than 1.6 times both legs is rejected.
  if (!std::isfinite(total) || !(total > 0.0) || total > 1.6 * (l1 + l2)) return fail(TurnResult::excessiveLength);
  // After this the last share is 1.
  for (double& share : lengthShares) share /= total;
  length = total;
  result = TurnResult::none;
  return true;
}

std::optional<GeoPose> TurnPlan::evaluate(double fraction) const {
  // NaN is refused here; other out-of-range fractions are left to gf_curveParameter.
  if (result != TurnResult::none || !(length > 0.0) || std::isnan(fraction)) return std::nullopt;
  // stepSegment receives the segment found, which shareWithinTurn tries first.
  const double t = gf_curveParameter(lengthShares, fraction, &stepSegment);
  const CurveSample s = lf_hermite(startTangent, endAtCorner ? corner : end, endTangent, t);
  if (!(s.derivative.lengthSquared() > kTinySquared) || !s.position.isFinite()) return std::nullopt;
  const std::optional<Lalo> position =
      LocalFrame(origin, motion::kMetresPerDegreeLat, metresPerDegreeLon).toLalo(s.position);
  if (!position) return std::nullopt;
  return GeoPose{*position, gf_flatHeading(s.derivative)};
}

double TurnPlan::shareWithinTurn(double from, double to, double limit) const {
  // Returns the share after `from` where the heading turned since `from` first exceeds `limit`, or
  // `to` when it never does or the inputs are unusable.
  if (result != TurnResult::none || !(length > 0.0) || !(to > from) || !(limit >= 0.0)) return to;
  // The heading turned runs linearly in the share between two samples.
  const auto turnedAt = [this](std::size_t i, double share) {
    const double step = lengthShares[i] - lengthShares[i - 1];
    const double within = step > 0.0 ? std::clamp((share - lengthShares[i - 1]) / step, 0.0, 1.0) : 1.0;
    return turned[i - 1] + (turned[i] - turned[i - 1]) * within;
  };
  // The first segment from 1 on whose end is not below `share` (the last where none is).
  const auto segmentOf = [this](double share) {
    // The remembered segment is checked first; otherwise a binary search over shares from index 1.
    const std::size_t h = stepSegment;
    if (h >= 1 && h <= kSamples && (h == 1 || lengthShares[h - 1] < share) && share <= lengthShares[h]) return h;
    const auto i = static_cast<std::size_t>(
        std::lower_bound(lengthShares.begin() + 1, lengthShares.end(), share) - lengthShares.begin());
    return std::min(i, kSamples);
  };
  std::size_t i = segmentOf(std::max(from, 0.0));
  // base is the heading already turned at `from`; each segment's turn is measured against it.
  const double base = turnedAt(i, from);
  for (double start = from; i <= kSamples; ++i) {
    const double stop = std::min(to, lengthShares[i]);
    const double a = turnedAt(i, start) - base;
    const double b = turnedAt(i, stop) - base;
    if (std::fabs(b) > limit) {
      // Where the turned heading reaches the limit within this segment.
      const double bound = std::copysign(limit, b);
      // Linear within the segment: a=0.1, b=0.3, limit 0.2 gives f=0.5, halfway from start to
      // stop.
      const double f = std::fabs(b - a) > 0.0 ? std::clamp((bound - a) / (b - a), 0.0, 1.0) : 0.0;
      return start + (stop - start) * f;
    }
    if (stop >= to) break;
    start = stop;
  }
  return to;
}

// Highest speed at share `from` that still lets each bend ahead be taken at `rate`, braking at
// brakingMps2 on the way; infinity when nothing ahead bends or inputs are unusable.
double TurnPlan::fittingSpeed(double from, double rate, double brakingMps2) const {
  double fastest = std::numeric_limits<double>::infinity();
  if (result != TurnResult::none || !(length > 0.0) || !(rate > 0.0) || !(brakingMps2 >= 0.0)) return fastest;
  const double at = std::clamp(std::isfinite(from) ? from : 0.0, 0.0, 1.0);
  // Segment i's bend taken at the turn rate, without the way to it; NaN where it does not bend.
  const auto bendOf = [&](std::size_t i) {
    FitBend bend{std::numeric_limits<double>::quiet_NaN(), lengthShares[i - 1]};
    const double metres = (lengthShares[i] - lengthShares[i - 1]) * length;
    const double angle = std::fabs(turned[i] - turned[i - 1]);
    if (!(angle > 0.0) || !(metres > 0.0)) return bend;
    // Bend radius is metres over angle: a 10 m segment turning 0.1 rad at rate 0.05 allows 5; with
    // braking 2 over 20 m ahead, sqrt(25 + 80) is about 10.2.
    const double turning = rate * metres / angle;
    bend.turningSquared = turning * turning;
    return bend;
  };
  // The speed a segment allows at `at`: its bend taken at the turn rate, braked for over the way to it.
  const auto fits = [&](const FitBend& bend) {
    if (std::isnan(bend.turningSquared)) return std::numeric_limits<double>::infinity();
    const double ahead = std::max(0.0, bend.start - at) * length;
    return std::sqrt(bend.turningSquared + 2.0 * brakingMps2 * ahead);
  };
  // The suffix table depends only on rate and braking, so it is rebuilt only when they change, and
  // the window is dropped with it.
  if (!(rate == fitRate && brakingMps2 == fitBraking)) {
    // Seen from before every segment, one segment lies as far ahead as the other at any share:
    // the order of their speeds is the same from anywhere, so the least from each segment on is
    // found once.
    std::array<double, kSamples + 2> least{};
    least[kSamples + 1] = std::numeric_limits<double>::infinity();
    fitLeast[kSamples + 1] = 0;
    for (std::size_t i = kSamples; i >= 1; --i) {
      const double metres = (lengthShares[i] - lengthShares[i - 1]) * length;
      const double bend = std::fabs(turned[i] - turned[i - 1]);
      double own = std::numeric_limits<double>::infinity();
      if (bend > 0.0 && metres > 0.0) {
        const double turning = rate * metres / bend;
        // Squared speed measured from share 0: moving the viewpoint subtracts the same amount from
        // every segment ahead.
        own = turning * turning + 2.0 * brakingMps2 * lengthShares[i - 1] * length;
      }
      const bool here = own < least[i + 1];
      least[i] = here ? own : least[i + 1];
      // fitLeast[i] names the segment with the least value from i on; 0 where none bends.
      fitLeast[i] = here ? static_cast<std::uint8_t>(i) : fitLeast[i + 1];
    }
    fitRate = rate;
    fitBraking = brakingMps2;
    fitWindow = FitWindow{};
  }
  FitWindow& w = fitWindow;
  // While `at` stays inside the cached segment the three bends are reused; the search starts from
  // the last segment, so steadily advancing shares move only a few steps.
  if (!(w.segment != 0 && w.from <= at && at < w.to)) {
    // The segments that end past `at`: the one `at` lies within, then those wholly ahead.
    std::size_t i = fitSegment;
    while (i > 1 && lengthShares[i - 1] > at) --i;
    while (i <= kSamples && lengthShares[i] <= at) ++i;
    fitSegment = static_cast<std::uint8_t>(i);
    if (i > kSamples) return fastest;
    w.segment = static_cast<std::uint8_t>(i);
    w.from = lengthShares[i - 1];
    w.to = lengthShares[i];
    w.own = bendOf(i);
    w.at = fitLeast[i] != 0 ? bendOf(fitLeast[i]) : FitBend{};
    w.after = i + 1 <= kSamples && fitLeast[i + 1] != 0 ? bendOf(fitLeast[i + 1]) : FitBend{};
  }
  // Past a segment's start, its own bend applies with no way ahead, plus the best from the next
  // segment on.
  if (w.from < at) return std::min(fits(w.own), fits(w.after));
  return fits(w.at);
}

namespace {

constexpr double kTinyDirectionSquared = 1e-18;

struct BezierSample {
  FlatPoint position;
  FlatPoint direction;
};

// Quadratic Bezier from the origin through c to e.
BezierSample lf_bezier(FlatPoint c, FlatPoint e, double t) {
  const double u = 1.0 - t;
  // With the first point at the origin the curve is 2ut·c + t²·e, and the direction is its
  // derivative.
  return {(2.0 * u * t) * c + (t * t) * e, (2.0 * u) * c + (2.0 * t) * (e - c)};
}

bool lf_isCurvePoint(const CurvePoint& p) { return gf_isLaloInRange(p.position) && std::isfinite(p.value); }

}  // namespace

// value is mapped linearly onto arc length, so start.value must be below endPoint.value.
bool PositionCurve::build(const CurvePoint& start, const CurvePoint& controlPoint, const CurvePoint& endPoint) {
  // Cleared first, so any failure leaves the curve unset.
  clear();
  if (!lf_isCurvePoint(start) || !lf_isCurvePoint(controlPoint) || !lf_isCurvePoint(endPoint) ||
      !(start.value < endPoint.value)) {
    return false;
  }
  const LocalFrame frame(start.position);
  const FlatPoint c = frame.toFlat(controlPoint.position);
  const FlatPoint e = frame.toFlat(endPoint.position);
  double total = 0.0;
  FlatPoint previous;
  for (std::size_t k = 1; k <= kSamples; ++k) {
    const FlatPoint p = lf_bezier(c, e, static_cast<double>(k) / kSamples).position;
    total += (p - previous).length();
    lengthShares[k] = total;
    previous = p;
  }
  // Zero when all three points coincide.
  if (!std::isfinite(total) || !(total > 0.0)) {
    clear();
    return false;
  }
  for (double& share : lengthShares) share /= total;
  origin = start.position;
  s0 = start.value;
  s1 = endPoint.value;
  end = e;
  control = c;
  return true;
}

std::optional<GeoPose> PositionCurve::evaluate(double value) const {
  if (!isSet() || !std::isfinite(value) || value < s0 || value > s1 || !(s1 - s0 > 0.0)) return std::nullopt;
  // s0=10, s1=30 and value 15 ask for a quarter of the arc length.
  const double t = gf_curveParameter(lengthShares, (value - s0) / (s1 - s0));
  const BezierSample s = lf_bezier(control, end, t);
  FlatPoint direction = s.direction;
  // Where the first derivative vanishes (a control point on an end), the curve still bends
  // the way of its second derivative.
  if (!(direction.lengthSquared() > kTinyDirectionSquared)) direction = 2.0 * (end - 2.0 * control);
  if (!(direction.lengthSquared() > kTinyDirectionSquared) || !s.position.isFinite()) return std::nullopt;
  const std::optional<Lalo> position = LocalFrame(origin).toLalo(s.position);
  if (!position) return std::nullopt;
  return GeoPose{*position, gf_flatHeading(direction)};
}
