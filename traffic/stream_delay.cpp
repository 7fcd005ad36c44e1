#include "traffic/stream_delay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geodesy.h"
#include "feed/traffic_mailbox.h"
#include "traffic/flat_frame.h"
#include "traffic/live_ac.h"

namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kMostMakeUp = 0.08;
constexpr double kMakeUpKtPerSecond = 0.3;
constexpr double kUnmindedLateS = 0.25;  // what the smoothed places still scatter by

// A leg run at an even pace toward a time of the feed's: in flight, or taxiing straight on between
// its starts, stops, corners and turns on the spot (taken at speed, a corner's path is planned at
// the reported pace). Not on the program's own extensions: their points keep the time of the
// report they go on from.
bool lf_makesUpOnItsLeg(const LiveAc& aircraft) {
  constexpr double kCornerDeg = 20.0;
  if (aircraft.extensionCount > 0) return false;
  if (aircraft.state == FlightPhase::flying) return true;
  if (aircraft.state != FlightPhase::taxi || !aircraft.onGround || aircraft.groundKind != 0 || aircraft.turnHold ||
      aircraft.legPlan.hasTurn() || aircraft.legPlan.hasCurve())
    return false;
  const auto& s = aircraft.stream;
  if (s.size() < 3 || s[2].repeated) return true;
  const double bend = gf_wrapAngle(gf_bearingRad(s[1].lalo, s[2].lalo) - gf_bearingRad(s[0].lalo, s[1].lalo));
  return std::fabs(bend) <= kCornerDeg * geo::kDegToRad;
}

// Point `first` moves `earlier` ticks earlier; each later point by no more than it is late, and
// stays after the one before it. `keepSpacing`: nor closer to point `first` than the feed has it.
void lf_moveEarlier(LiveAc& aircraft, std::size_t first, std::int64_t earlier, bool keepSpacing) {
  auto& s = aircraft.stream;
  s[first].time = static_cast<std::int32_t>(s[first].time - earlier);
  const std::optional<std::int32_t> anchor = keepSpacing ? s[first].feedTime : std::nullopt;
  for (std::size_t i = first + 1; i < s.size(); ++i) {
    std::int64_t own = s[i].feedTime ? std::clamp<std::int64_t>(gf_feedLateness(aircraft, i), 0, earlier) : earlier;
    if (anchor && s[i].feedTime)
      own = std::clamp<std::int64_t>(std::int64_t{s[i].time} - s[first].time - (*s[i].feedTime - *anchor), 0, own);
    s[i].time = static_cast<std::int32_t>(std::max<std::int64_t>(s[i].time - own, std::int64_t{s[i - 1].time} + 1));
  }
}

}  // namespace

std::int32_t gf_feedLateness(const LiveAc& aircraft, std::size_t index) {
  if (index >= aircraft.stream.size()) return 0;
  const StreamPoint& point = aircraft.stream[index];
  if (!point.feedTime) return 0;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{point.time} - *point.feedTime, -kI32Max, kI32Max));
}

std::int32_t gf_delayStream(LiveAc& aircraft, std::int64_t ticks, std::size_t first) {
  auto& s = aircraft.stream;
  if (!(ticks > 0) || first >= s.size()) return 0;
  // The ticks point i may move later.
  const auto roomAt = [&aircraft, &s](std::size_t i) {
    const std::int64_t room = kI32Max - s[i].time;
    return s[i].feedTime ? std::min(room, std::int64_t{*s[i].feedTime} + aircraft.predictLimitB - s[i].time) : room;
  };
  // Most delays asked on the ground are refused, by the same point late by its limit each tick.
  const std::size_t hint = aircraft.delayRefusedAt;
  if (hint >= first && hint < s.size() && roomAt(hint) <= 0) return 0;
  std::int64_t room = std::min<std::int64_t>(ticks, kI32Max);
  for (std::size_t i = first; i < s.size(); ++i) {
    const std::int64_t own = roomAt(i);
    if (own < room) {
      room = own;
      if (own <= 0) aircraft.delayRefusedAt = static_cast<std::uint32_t>(i);
    }
  }
  if (room <= 0) return 0;
  const auto later = static_cast<std::int32_t>(room);
  for (std::size_t i = first; i < s.size(); ++i) s[i].time += later;
  return later;
}

std::int32_t gf_advanceStream(LiveAc& aircraft, std::int64_t ticks) {
  auto& s = aircraft.stream;
  if (s.empty()) return 0;
  std::int64_t earlier = std::min<std::int64_t>(ticks, std::int64_t{s[0].time} - (g_engineTime.load() + 1));
  if (s[0].feedTime) earlier = std::min<std::int64_t>(earlier, gf_feedLateness(aircraft, 0));
  if (earlier <= 0) return 0;
  lf_moveEarlier(aircraft, 0, earlier, true);
  return static_cast<std::int32_t>(earlier);
}

std::int32_t gf_makeUpStandingDelay(LiveAc& aircraft) {
  auto& s = aircraft.stream;
  if (s.size() < 2 || !s[1].repeated) return 0;
  const std::int64_t late = gf_feedLateness(aircraft, 1);
  const std::int64_t spare = std::int64_t{s[1].time} - (std::int64_t{g_engineTime.load()} + 1);
  const std::int64_t earlier = std::min(late, spare);
  if (earlier <= 0) return 0;
  lf_moveEarlier(aircraft, 1, earlier, false);
  return static_cast<std::int32_t>(earlier);
}

std::optional<std::int32_t> gf_feedTimeBetween(const StreamPoint& a, const StreamPoint& b, double f) {
  if (!a.feedTime || !b.feedTime) return std::nullopt;
  f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.5;
  const double va = a.groundSpeed;
  const double vb = b.groundSpeed;
  // Slowing, the aircraft takes longer over the leg's second half: its share of the time runs
  // behind its share of the distance.
  double share = f;
  if (std::isfinite(va) && std::isfinite(vb) && va >= 0.0 && vb >= 0.0 && va + vb > 0.0) {
    const double vf = std::sqrt(va * va + (vb * vb - va * va) * f);
    share = va + vf > 0.0 ? std::clamp(f * (va + vb) / (va + vf), 0.0, 1.0) : 0.0;
  }
  const double t = *a.feedTime + (static_cast<double>(*b.feedTime) - *a.feedTime) * share;
  return static_cast<std::int32_t>(std::clamp<double>(std::lround(t), -kI32Max, kI32Max));
}

double gf_makeUpShare(LiveAc& aircraft, double legTicks) {
  double& share = aircraft.makeUpShare;
  const auto& s = aircraft.stream;
  const double kt = aircraft.stream.empty() ? NAN : s[0].groundSpeed;
  if (!std::isfinite(share) || !std::isfinite(legTicks) || !(legTicks > 0.0) || !(kt > 1.0)) return share = 0.0;
  // Changed at a pace that brings it to 0 just as the lateness runs out, not beyond.
  const double rate = kMakeUpKtPerSecond / kt;
  double wanted = 0.0;
  if (lf_makesUpOnItsLeg(aircraft) && s.size() >= 2 && s[1].feedTime) {
    const double lateS = (static_cast<double>(g_engineTime.load()) + legTicks - *s[1].feedTime) / 100.0;
    const double beyond = std::max(0.0, std::fabs(lateS) - kUnmindedLateS);
    wanted = std::copysign(std::min(kMostMakeUp, std::sqrt(2.0 * rate * beyond)), lateS);
  }
  const double step = rate * legTicks / 100.0;
  share = std::clamp(wanted, share - step, share + step);
  return share;
}
