#include "traffic/air_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "traffic/flat_frame.h"

namespace {

constexpr std::size_t kMostPointsAhead = 8;
constexpr std::int32_t kMostSpanTicks = 1600;
constexpr double kMostShiftM = 600.0;
// Of the curve's offset across the reported track, the share a leg takes: the rest of a scattered
// place is left to the legs after, so that the move keeps to the nose.
constexpr double kAcrossShare = 0.15;

// Sums of the least-squares fit x(t) = v t + c t^2 (its origin is where the aircraft is).
struct CurveSums {
  double tt = 0.0, ttt = 0.0, tttt = 0.0;
  FlatPoint tx, ttx;
  int count = 0;

  void add(double t, FlatPoint x) {
    tt += t * t;
    ttt += t * t * t;
    tttt += t * t * t * t;
    tx = tx + t * x;
    ttx = ttx + t * t * x;
    ++count;
  }
  FlatPoint at(double t) const {
    if (count >= 3) {
      const double det = tt * tttt - ttt * ttt;
      if (std::fabs(det) > 1e-9 * tt * tttt) {
        const FlatPoint v = (1.0 / det) * (tttt * tx - ttt * ttx);
        const FlatPoint c = (1.0 / det) * (tt * ttx - ttt * tx);
        return t * v + t * t * c;
      }
    }
    return (t / tt) * tx;
  }
};

// The point on the curve, brought only kAcrossShare of the way across the line from where the
// aircraft is along its reported tracks. Scatter along the track changes a leg's pace a little;
// across it, it turns the move off the nose.
FlatPoint lf_evenAcross(const StreamPoint& from, const StreamPoint& to, FlatPoint fitted) {
  constexpr double kMostOffTrack = 0.7071;  // cos 45 degrees
  const double a = from.track * geo::kDegToRad, b = to.track * geo::kDegToRad;
  const double course = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
  if (!std::isfinite(course)) return fitted;
  const FlatPoint along{std::sin(course), std::cos(course)};
  const double ahead = fitted.east * along.east + fitted.north * along.north;
  // Tracks that do not lie along the move (none given comes as 0, north) tell nothing of it: taken,
  // they shortened an eastbound leg to a crawl.
  if (!(ahead >= kMostOffTrack * fitted.length())) return fitted;
  return ahead * along + kAcrossShare * (fitted - ahead * along);
}

}  // namespace

void gf_smoothNextAirPoint(LiveAc& aircraft) {
  auto& s = aircraft.stream;
  if (aircraft.onGround || aircraft.state != FlightPhase::flying || aircraft.category == AcCategory::rotorcraft)
    return;
  if (s.size() < 3 || !s[0].feedTime || !s[0].airborne || !s[1].feedTime) return;
  const LocalFrame frame(s[0].lalo);
  const std::int32_t origin = *s[0].feedTime;
  CurveSums sums;
  for (std::size_t i = 1; i < s.size() && static_cast<std::size_t>(sums.count) < kMostPointsAhead; ++i) {
    const StreamPoint& p = s[i];
    if (p.repeated || !p.airborne || !p.feedTime || *p.feedTime - *s[1].feedTime > kMostSpanTicks) break;
    const double t = (*p.feedTime - origin) / 100.0;
    const FlatPoint x = frame.toFlat(p.lalo);
    if (!(t > 0.0) || !x.isFinite()) break;
    sums.add(t, x);
  }
  if (sums.count < 2) return;
  const FlatPoint raw = frame.toFlat(s[1].lalo);
  const FlatPoint fitted = lf_evenAcross(s[0], s[1], sums.at((*s[1].feedTime - origin) / 100.0));
  if (!fitted.isFinite() || !((fitted - raw).length() <= kMostShiftM)) return;
  if (const std::optional<Lalo> lalo = frame.toLalo(fitted); lalo && gf_isLaloInRange(*lalo)) s[1].lalo = *lalo;
}
