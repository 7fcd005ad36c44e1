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
  const FlatPoint fitted = sums.at((*s[1].feedTime - origin) / 100.0);
  if (!fitted.isFinite() || !((fitted - raw).length() <= kMostShiftM)) return;
  if (const std::optional<Lalo> lalo = frame.toLalo(fitted); lalo && gf_isLaloInRange(*lalo)) s[1].lalo = *lalo;
}
