#include "traffic/flight_clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "feed/traffic_mailbox.h"
#include "traffic/engine_hooks.h"
#include "traffic/flat_frame.h"
#include "traffic/live_ac.h"

namespace {

// The least step of a clock told: beyond the rounding of a report's place and speed, and beyond
// the ages of a batch's reports.
constexpr double kLeastStepSeconds = 1.5;

void lf_logSettled(const LiveAc& aircraft, double seconds, const char* note = "") {
  gf_logLimited("Reports on a clock of their own",
                fmt::format("{} {} reports' times settled {:+.0f} s off its own{}: flown on them", aircraft.callsign,
                            aircraft.registration, std::clamp(seconds, -1e9, 1e9), note));
}

void lf_logRefused(const LiveAc& aircraft, double off) {
  gf_logLimited("Report refused for its time",
                fmt::format("{} {} report refused: its time lies {:+.0f} s off its own reports'", aircraft.callsign,
                            aircraft.registration, std::clamp(off, -1e9, 1e9)));
}

// A report's due time for a flight whose stamps the program corrects: its hand-over time, at the
// place in its batch the flight had before its own clock stepped (its stamp's place when they
// stopped tells nothing). The engine's clock at the decode would add each late batch's delay.
void lf_correctDue(const FlightClock& check, TrafficRecord& record) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t due = record.mailboxTime;
  const auto ticks = [](double seconds) { return static_cast<std::int64_t>(std::llround(std::clamp(seconds * 100.0, -1e12, 1e12))); };
  if (check.restamp)
    due -= ticks(record.placeInBatch);
  else
    due += ticks(check.placeShift);
  record.mailboxTime = static_cast<std::int32_t>(std::clamp(due, kMin, kMax));
}

// A held report whose new clock did not last: a lone outlier, refused.
void lf_refuseHeld(LiveAc& aircraft) {
  FlightClock& check = *aircraft.stampCheck;
  for (const FlightClock::Held& held : check.held) {
    lf_logRefused(aircraft, held.record.timestamp + check.shift - held.expected);
  }
  check.held.clear();
}

// A moving flight's stamp against its move from the last report taken: how many seconds it lies
// past where the move at its reported speeds puts it, and the seconds that move took. A report of
// several ages in a mixed batch is stamped when its position was heard, and its move agrees; a
// stepped clock's does not. Not told below 60 kt, where a stop or a taxi's turns say little, nor
// over spans long enough for a turn to shorten the move.
struct StampOnMove {
  double ahead = 0.0;
  double moveSeconds = 0.0;
};

std::optional<StampOnMove> lf_stampAheadOfMove(const LiveAc& aircraft, const TrafficRecord& record, double placed) {
  constexpr double kMovingKt = 60.0;
  constexpr double kLongestMoveSeconds = 10.0;
  const double lastKt = aircraft.stream.back().groundSpeed;
  if (!(record.gs >= kMovingKt && lastKt >= kMovingKt)) return std::nullopt;
  // Along the track: a position off by more than the move would read, by the move's length alone,
  // as a move forward however it lay, and its stamp as that much behind it.
  double moveNm = gf_distanceNm(aircraft.lastMessageLalo, record.lalo);
  const double lastTrack = aircraft.stream.back().track * geo::kDegToRad, track = record.track * geo::kDegToRad;
  const double along = std::atan2(std::sin(lastTrack) + std::sin(track), std::cos(lastTrack) + std::cos(track));
  if (moveNm > 0.0 && std::isfinite(along))
    moveNm *= std::cos(gf_bearingRad(aircraft.lastMessageLalo, record.lalo) - along);
  const double moveSeconds = moveNm / ((record.gs + lastKt) / 2.0) * 3600.0;
  if (!std::isfinite(moveSeconds) || moveSeconds > kLongestMoveSeconds) return std::nullopt;
  const double ahead = placed - aircraft.lastMessageTime - moveSeconds;
  if (!std::isfinite(ahead)) return std::nullopt;
  return StampOnMove{ahead, moveSeconds};
}

// Over this many reports a report's distance from the level of its stamps against its move is
// learnt, and the level itself follows a slow change of pace (a reported speed a little off).
constexpr double kNoiseWeight = 0.05;
constexpr double kLevelWeight = 0.2;
constexpr std::int32_t kLevelLegs = 5;  // reports in a row before the level tells a step

// A flight's place in its batches is learnt over this many reports; a step of its own clock is
// told from the mean of the last kPlaceWindow of them.
constexpr double kPlaceWeight = 0.05;
constexpr double kPlaceLevelWeight = 0.01;
constexpr std::size_t kPlaceWindow = 10;

// The report's distance from the place its flight keeps in its batches, on its clock as it will
// stand once the correction to come is in; none where its batch tells no place.
std::optional<double> lf_placeOff(const FlightClock& clock, const TrafficRecord& record) {
  if (!record.placed || clock.restamp || !clock.placeLevel) return std::nullopt;
  const double off = record.placeInBatch + clock.placeShift + clock.pending - *clock.placeLevel;
  return std::isfinite(off) ? std::optional<double>(off) : std::nullopt;
}

double lf_placeSpread(const FlightClock& clock) { return std::sqrt(clock.placeNoise); }

// A report taken on the flight's clock: its place is learnt. A far one counts only as far as the
// flight's own scatter reaches, so that a step not yet told neither drags the level nor widens it.
void lf_learnPlace(FlightClock& clock, const TrafficRecord& record) {
  if (!record.placed || clock.restamp || !std::isfinite(record.placeInBatch)) return;
  const double place = record.placeInBatch + clock.placeShift + clock.pending;
  if (!clock.placeLevel) {
    clock.placeLevel = place;
    clock.placeCount = 1;
    return;
  }
  const double off = place - *clock.placeLevel;
  const double spread = lf_placeSpread(clock);
  // Its scatter from one report to the next, which a step not yet told moves but once.
  if (!clock.recent.empty()) {
    const double reach = 3.0 * spread * std::sqrt(2.0) + 0.25;
    const double change = std::clamp(off - clock.recent.back(), -reach, reach);
    ++clock.placeSamples;
    clock.placeNoise +=
        std::max(kPlaceWeight, 1.0 / (clock.placeSamples + 1.0)) * (change * change / 2.0 - clock.placeNoise);
  }
  clock.recent.push_back(off);
  if (clock.recent.size() > kPlaceWindow) clock.recent.erase(clock.recent.begin());
  // The level is the median of the first reports (a first report far older than its batch moves
  // it not), their mean over the next ones, then follows slowly.
  ++clock.placeCount;
  if (clock.placeCount == static_cast<std::int32_t>(kPlaceWindow)) {
    std::vector<double> sorted = clock.recent;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    *clock.placeLevel += median;
    for (double& recent : clock.recent) recent -= median;
  } else if (clock.placeCount > static_cast<std::int32_t>(kPlaceWindow)) {
    const bool learning = clock.placeCount <= static_cast<std::int32_t>(2 * kPlaceWindow);
    const double weight = learning ? 1.0 / clock.placeCount : kPlaceLevelWeight;
    *clock.placeLevel += weight * (learning ? off : std::clamp(off, -2.0 * spread, 2.0 * spread));
  }
}

// A step of the flight's own clock that its place tells over many reports and its move did not
// (a noisy position, or too slow a flight to tell by): brought in over the reports to come.
void lf_stepByPlace(const LiveAc& aircraft, FlightClock& clock) {
  if (clock.recent.size() < kPlaceWindow || static_cast<std::size_t>(clock.placeCount) < 2 * kPlaceWindow) return;
  double sum = 0.0;
  for (const double off : clock.recent) sum += off;
  const double mean = sum / static_cast<double>(clock.recent.size());
  const double least = std::max(kLeastStepSeconds, 5.0 * lf_placeSpread(clock) / std::sqrt(double{kPlaceWindow}));
  if (!(std::abs(mean) >= least)) return;
  clock.pending -= mean;
  clock.recent.clear();
  lf_logSettled(aircraft, mean);
}

// The flight's move tells its stamps to within half a second: a step it sizes is flown through at
// its pace.
bool lf_preciseMove(const FlightClock& clock) { return 3.0 * std::sqrt(clock.noise) < 0.5; }

// The flight's reports keep their place in their batches to within a quarter second (a feed
// whose ages hardly vary): two of them tell a step on their own.
bool lf_precisePlace(const FlightClock& clock) { return lf_placeSpread(clock) < 0.25; }

// A step the move tells is followed only where the reports' place in their batches moved with
// it: a position's noise along or across its track moves no place. Where the move is noisy, two
// reports' places tell a step only where they keep their place precisely; else the place's own
// window does, over more of them.
bool lf_placeAgrees(const FlightClock& clock, const FlightClock::Stepped& held, std::optional<double> off) {
  if (!held.placeOff || !off) return true;  // no place to tell by: the move alone
  const double mean = (*held.placeOff + *off) / 2.0;
  // A precise move is gainsaid only where the places make no step a thousand times likelier than the
  // step: two reports' ages in their batches scatter their mean by as much as a 2-s step.
  if (lf_preciseMove(clock)) {
    const double meanNoise = std::max(0.0625, clock.placeNoise / 2.0);
    return held.step * (2.0 * mean - held.step) / (2.0 * meanNoise) > -std::log(1000.0);
  }
  if ((mean > 0.0) != (held.step > 0.0)) return false;
  return lf_precisePlace(clock) && std::abs(mean) >= kLeastStepSeconds;
}

// The correction to come, brought in over the time since the last report at kClockRampShare of it
// at most; what it brought, to be added to the report's time. Timed from the last report that
// brought some in, so that a report dropped after it (thinned out) brings in nothing twice.
double lf_rampIn(FlightClock& clock, double raw) {
  const double most = kClockRampShare * std::max(0.0, raw - std::max(clock.lastRaw, clock.rampedAt));
  clock.rampedAt = std::max(clock.rampedAt, raw);
  const double step = std::clamp(clock.pending, -most, most);
  clock.shift += step;
  clock.placeShift += step;
  clock.pending -= step;
  return step;
}

// The clock set anew (a new clock, stamps that stick, a step too large to hold): nothing to come,
// and the place's recent distances were from the old one.
void lf_restartCorrection(FlightClock& clock) {
  clock.pending = 0.0;
  clock.recent.clear();
}

// The report held for a small step, judged by the next one's move and place and let go: a step
// of the clock keeps the next report off the level by as much, and its place in its batch with
// it, and is followed from the held report on; a position off along its track does neither, and
// the held report is taken as it came.
void lf_judgeProvisional(LiveAc& aircraft, const TrafficRecord& record, double raw,
                         std::vector<ReleasedReport>& released) {
  FlightClock& check = *aircraft.stampCheck;
  if (!check.provisional) return;
  FlightClock::Stepped held = std::move(*std::exchange(check.provisional, std::nullopt));
  const std::optional<StampOnMove> move =
      check.restamp ? std::nullopt : lf_stampAheadOfMove(aircraft, record, raw + check.shift);
  if (move && std::abs(check.lead + move->ahead - held.step) < std::abs(held.step) / 2.0 &&
      lf_placeAgrees(check, held, lf_placeOff(check, record))) {
    // Sized by the move where it is precise, else by the places. Taken at once only where the
    // stamps stepped at the held report itself, which it then cancels; a step already flown
    // through, or one told by a noisy move alone, comes in gradually, as no change of speed.
    const std::optional<double> off = lf_placeOff(check, record);
    const double size = lf_preciseMove(check) || !held.placeOff || !off ? held.step : (*held.placeOff + *off) / 2.0;
    const bool atItsLeg =
        held.jump && std::abs(*held.jump - size) < std::max(kLeastStepSeconds, std::abs(size) / 2.0);
    if (atItsLeg) {
      check.shift -= size;
      check.placeShift -= size;
    } else {
      check.pending -= size;
    }
    check.recent.clear();
    lf_logSettled(aircraft, size);
  }
  TrafficRecord& report = held.report.record;
  const double heldRaw = report.timestamp;
  report.timestamp = heldRaw + check.shift + lf_rampIn(check, heldRaw);
  lf_correctDue(check, report);
  released.push_back({std::move(report), heldRaw, held.report.at});
}

constexpr double kFarSeconds = 60.0;
constexpr double kOwnStepSeconds = 15.0;  // beyond what one flight's reports' age varies by
// A report held longer than this (a quarter of the delay) might reach the stream past its time.
constexpr double kLongestHoldSeconds = kLiveTrafficKind / 4.0;
constexpr std::int32_t kNewClockReports = 3;
constexpr std::int32_t kOwnStepReports = 2;
constexpr double kNewClockSeconds = 2.0;

// A report as it came: when it was heard on the machine's clock, had it been read on time (a
// report of the backlog a stop of the program left is as old as its batch), the time since the
// last report taken, its stamp, and where the machine's clock puts it.
struct Arrival {
  double now = 0.0;
  double elapsed = 0.0;
  double raw = 0.0;
  double expected = 0.0;
  bool fresh = false;  // a later stamp, or the same one at a new place: the stamps stuck
};

Arrival lf_arrival(const LiveAc& aircraft, const TrafficRecord& record) {
  const FlightClock& check = *aircraft.stampCheck;
  Arrival a;
  a.now = static_cast<double>(gf_engineHooks().steadyNanos()) / 1e9 - record.heardLate;
  a.elapsed = std::max(0.0, a.now - check.takenAt);
  a.raw = record.timestamp;
  a.expected = aircraft.lastMessageTime + a.elapsed;
  a.fresh = a.raw > check.lastRaw || (a.raw == check.lastRaw && record.lalo != aircraft.lastMessageLalo);
  return a;
}

// Stamps that stopped advancing: a report that is no news is dropped (false), and stamps
// advancing with the machine's clock again are followed from this report on.
bool lf_restampGoesOn(FlightClock& check, const Arrival& a) {
  if (!check.restamp) return true;
  if (!a.fresh) return false;
  if (a.elapsed > 0.0 && a.raw - check.lastRaw >= a.elapsed / 2.0) {
    check.restamp = false;
    check.shift = a.expected - a.raw;
  }
  return true;
}

// The same report again, the last one taken or the one held (the app may send a datagram twice,
// or resend a flight not heard since): it neither counts nor clears what the clock has learnt.
bool lf_sentAgain(const LiveAc& aircraft, const TrafficRecord& record) {
  const FlightClock& check = *aircraft.stampCheck;
  if (record.timestamp == check.lastRaw && record.lalo == aircraft.lastMessageLalo) return true;
  return check.provisional && record.timestamp == check.provisional->report.record.timestamp &&
         record.lalo == check.provisional->report.record.lalo;
}

// A report stamped before the last one taken and lying behind it along its track, by about as far
// as its stamp says: one heard late, after a newer one. What it tells is known already; it is
// let go untaken, and neither its place in its batch nor its move is learnt, nor counted as a
// clock of its own. A stamp gone back with the flight moving on is no late report but a step.
bool lf_lateReport(const LiveAc& aircraft, const TrafficRecord& record, const Arrival& a) {
  const FlightClock& check = *aircraft.stampCheck;
  if (check.restamp || a.raw >= check.lastRaw) return false;
  const double placed = a.raw + check.shift;
  const double behind = placed - aircraft.lastMessageTime;
  if (!(behind < 0.0)) return false;
  const std::optional<StampOnMove> move = lf_stampAheadOfMove(aircraft, record, placed);
  return move && move->moveSeconds < 0.0 && std::abs(move->ahead) < -behind / 2.0;
}

// How a report's stamp reads against the flight's clock: where it puts the report, how far that
// lies off the machine's clock and off its place in its batch, and what that makes of it.
struct Reading {
  double placed = 0.0;  // the report's time on the flight's clock
  double off = 0.0;     // that time against the machine's clock
  double bound = 0.0;   // the least step of the flight's own clock
  double moved = 0.0;   // how far its place in its batch moved from the last report's
  std::optional<double> placeOff;
  bool far = false;
  bool stepped = false;
  bool stuck = false;
  std::optional<StampOnMove> move;
  std::optional<double> ahead;  // the stamp past the move, where that tells more than a change of speed
};

// Far off the machine's clock: where its batch tells its place, a report far off the machine's
// clock in its place is the program's own stall or the whole feed stepping, not the flight's
// clock; only one gone back past the last report taken needs a new clock.
bool lf_farOff(const LiveAc& aircraft, const Arrival& a, const Reading& r) {
  return std::abs(r.off) > std::max(kFarSeconds, a.elapsed / 4.0) &&
         (!r.placeOff || std::abs(*r.placeOff) > kFarSeconds / 2.0 || r.placed <= aircraft.lastMessageTime);
}

// Stamps that stopped advancing: a fresh report that advanced less than a quarter of the time
// gone, and fell behind its batch too (a report heard a second before its batch while the last
// was heard at its own does not). Where its place tells, a stamp that moved is as likely a step
// back, which its move tells: stuck once it stands (to 5 ms), or a second report in a row looks so.
bool lf_stuck(const LiveAc& aircraft, FlightClock& check, const Arrival& a, const Reading& r) {
  const double advance = r.placed - aircraft.lastMessageTime;
  const bool looksStuck =
      !check.restamp && a.elapsed >= 2.0 && a.fresh && advance < a.elapsed / 4.0 &&
      (!r.placeOff || *r.placeOff < -std::max(kLeastStepSeconds, 3.0 * lf_placeSpread(check)));
  const bool stuck = looksStuck && (!r.placeOff || check.stuckSeen || a.raw - check.lastRaw < 0.005);
  check.stuckSeen = looksStuck;
  return stuck;
}

Reading lf_read(const LiveAc& aircraft, FlightClock& check, const TrafficRecord& record, const Arrival& a) {
  Reading r;
  r.placed = check.restamp ? a.expected : a.raw + check.shift;
  r.off = r.placed - a.expected;
  r.bound = std::max(kOwnStepSeconds, a.elapsed / 4.0);
  r.placeOff = lf_placeOff(check, record);
  r.far = lf_farOff(aircraft, a, r);
  // Off the machine's clock and off its batch alike: the flight's own clock stepped. A whole feed
  // stepping keeps each report in its place in the batch, and the hand-over times it right; so
  // does a batch the engine took late, though the machine's clock has its reports far behind.
  r.moved = record.placeInBatch + check.placeShift - check.placeInBatch;
  r.stepped = std::abs(r.off) > r.bound && std::abs(r.moved) > r.bound && (r.off > 0.0) == (r.moved > 0.0);
  r.stuck = lf_stuck(aircraft, check, a, r);
  if (!r.far && !r.stuck && !check.restamp) r.move = lf_stampAheadOfMove(aircraft, record, r.placed);
  // Within a quarter of the move's span, a change of speed between the reports tells as much.
  if (r.move && std::abs(r.move->ahead) >= r.move->moveSeconds / 4.0) r.ahead = r.move->ahead;
  return r;
}

// The report's distance from the level its flight's recent reports keep, by their moves: a
// position's noise scatters about it and is learnt, a step of the clock moves it for good. A step
// is told only beyond three times the flight's own scatter; a small one of the flight's own holds
// the report (true) until the next report tells whether it keeps to it.
bool lf_heldForItsMove(FlightClock& check, const TrafficRecord& record, const Arrival& a, const Reading& r) {
  check.nextLead = 0.0;
  if (check.oddCount > 0 || !r.move) {
    check.legs = 0;
    return false;
  }
  const double lead = check.lead + r.move->ahead;
  const double least = std::max({kLeastStepSeconds, r.move->moveSeconds / 4.0, 3.0 * std::sqrt(check.noise)});
  // Off the machine's clock by more than its place in the batch moved: the batch's stamps stepped,
  // the whole feed's clock, which the hand-over times right.
  const double feedStep = r.off - r.moved;
  const bool told = ++check.legs > kLevelLegs && std::abs(lead) >= least;
  // Where its batch tells its place, the next report's place tells a step of the feed from the
  // flight's own; else its stamp against the machine's clock.
  if (told && std::abs(lead) <= kOwnStepSeconds && (r.placeOff || std::abs(feedStep) < std::abs(lead) / 2.0)) {
    // How far the stamps stepped at this report itself, where its own move or its place against
    // the last report's tells it precisely.
    std::optional<double> jump;
    if (lf_preciseMove(check))
      jump = r.move->ahead;
    else if (r.placeOff && lf_precisePlace(check) && !check.recent.empty())
      jump = *r.placeOff - check.recent.back();
    check.provisional = FlightClock::Stepped{{record, a.expected, a.now}, lead, r.placeOff, jump};
    return true;
  }
  if (told || r.stepped) {
    // A step of the whole feed, or one too large to take at once: the level starts anew from here.
    check.legs = 0;
  } else {
    ++check.samples;
    check.noise += std::max(kNoiseWeight, 1.0 / check.samples) * (lead * lead - check.noise);
    check.nextLead = (1.0 - kLevelWeight) * lead;
  }
  return false;
}

// A report heard late in its batch, older in it than the last report learnt, while its move puts
// it where its stamp says: its place tells of its hearing, not of its flight's clock. A step of
// the clock moves the place with the move, and keeps it there.
bool lf_lateInBatch(const FlightClock& check, const Reading& r) {
  if (!r.move || !r.placeOff || check.recent.empty()) return false;
  const double older = check.recent.back() - *r.placeOff;
  return older > std::max(kLeastStepSeconds, 3.0 * lf_placeSpread(check)) && std::abs(r.move->ahead) < older / 2.0;
}

// A report on the flight's clock: taken at its time there, with any correction to come brought in
// a little; its place is learnt, unless it was heard late, and a run of odd reports before it ends.
void lf_takeOnClock(LiveAc& aircraft, TrafficRecord& record, const Arrival& a, const Reading& r) {
  FlightClock& check = *aircraft.stampCheck;
  lf_refuseHeld(aircraft);
  check.oddCount = 0;
  record.timestamp = r.placed + (check.restamp ? 0.0 : lf_rampIn(check, a.raw));
  lf_correctDue(check, record);
  if (lf_lateInBatch(check, r)) return;
  lf_learnPlace(check, record);
  lf_stepByPlace(aircraft, check);
}

// An odd report counted into the run of those on one clock: its stamps go on, neither back nor
// faster than the machine's clock by much, beyond what two reports' ages in their batches (up to
// 2.5 s each) may add. Another clock starts a new run, and the reports held for the old one go.
void lf_countOdd(LiveAc& aircraft, const TrafficRecord& record, const Arrival& a) {
  FlightClock& check = *aircraft.stampCheck;
  const bool onward = a.raw > check.oddRaw || (a.raw == check.oddRaw && record.lalo != check.oddLalo);
  const bool sameRun = check.oddCount > 0 && onward && a.raw - check.oddRaw <= (a.now - check.oddAt) * 1.5 + 5.0;
  if (!sameRun) {
    lf_refuseHeld(aircraft);
    check.oddCount = 0;
    check.oddSince = a.now;
    check.oddFirstRaw = a.raw;
  }
  ++check.oddCount;
  check.oddRaw = a.raw;
  check.oddAt = a.now;
  check.oddLalo = record.lalo;
}

// The run's clock followed from this report on, its held reports let go ahead of it. Stamps that
// stopped advancing are timed by the machine's clock. A step of the flight's own clock keeps the
// report's age in its batch: sized by its move where the flight's speed tells it, else by its
// place in its batch; any other new clock is set by the machine's.
void lf_followNewClock(LiveAc& aircraft, TrafficRecord& record, const Arrival& a, const Reading& r, bool ownStep,
                       std::vector<ReleasedReport>& released) {
  FlightClock& check = *aircraft.stampCheck;
  check.restamp = a.raw - check.oddFirstRaw < (a.now - check.oddSince) / 4.0;
  const std::optional<double> step =
      !ownStep ? std::nullopt
      : r.ahead && std::abs(*r.ahead) > r.bound && (!r.placeOff || lf_preciseMove(check)) ? r.ahead
      : r.placeOff && std::abs(*r.placeOff) > r.bound ? r.placeOff
      : r.ahead && std::abs(*r.ahead) > r.bound ? r.ahead : std::nullopt;
  const bool byMove = step.has_value();
  check.shift = byMove ? check.shift - *step : a.expected - a.raw;
  check.placeShift = byMove ? check.placeShift - *step : check.placeInBatch - record.placeInBatch;
  check.oddCount = 0;
  lf_restartCorrection(check);
  lf_logSettled(aircraft, r.off, check.restamp ? ", no longer advancing" : "");
  for (FlightClock::Held& held : check.held) {
    const double heldRaw = held.record.timestamp;
    held.record.timestamp = check.restamp ? held.expected : heldRaw + check.shift;
    lf_correctDue(check, held.record);
    released.push_back({std::move(held.record), heldRaw, held.at});
  }
  check.held.clear();
  record.timestamp = byMove ? a.raw + check.shift : a.expected;
  lf_correctDue(check, record);
}

// A report off the flight's clock: far off, stuck, or its own clock stepped. A few reports in a
// row on one new clock over two seconds have it followed; a step of the flight's own clock once a
// second report is on it, or at once when its reports come too far apart to hold one. Until then
// a step's reports are held, to be let go into the stream ahead of the one that confirms it, and
// others are refused (false).
bool lf_oddReport(LiveAc& aircraft, TrafficRecord& record, const Arrival& a, const Reading& r,
                  std::vector<ReleasedReport>& released) {
  FlightClock& check = *aircraft.stampCheck;
  // The last odd report again, as the app may send each datagram twice: it is no second report.
  if (check.oddCount > 0 && a.raw == check.oddRaw && record.lalo == check.oddLalo) return false;
  lf_countOdd(aircraft, record, a);
  const bool ownStep = r.stepped && !r.far && !r.stuck;
  const bool longGap = a.elapsed > kLongestHoldSeconds;
  const bool confirmed = ownStep ? check.oddCount >= kOwnStepReports || longGap
                                 : check.oddCount >= kNewClockReports && a.now - check.oddSince >= kNewClockSeconds;
  if (confirmed) {
    lf_followNewClock(aircraft, record, a, r, ownStep, released);
    return true;
  }
  if (ownStep)
    check.held.push_back({record, a.expected, a.now});
  else
    lf_logRefused(aircraft, r.off);
  return false;
}

}  // namespace

bool gf_placeStamp(LiveAc& aircraft, TrafficRecord& record, std::vector<ReleasedReport>& released) {
  std::optional<FlightClock>& check = aircraft.stampCheck;
  if (!check || !std::isfinite(record.timestamp)) return true;
  const Arrival arrival = lf_arrival(aircraft, record);
  if (!lf_restampGoesOn(*check, arrival) || lf_sentAgain(aircraft, record)) return false;
  if (lf_lateReport(aircraft, record, arrival)) return false;
  lf_judgeProvisional(aircraft, record, arrival.raw, released);
  const Reading reading = lf_read(aircraft, *check, record, arrival);
  if (lf_heldForItsMove(*check, record, arrival, reading)) return false;
  if (reading.far || reading.stepped || reading.stuck) return lf_oddReport(aircraft, record, arrival, reading, released);
  lf_takeOnClock(aircraft, record, arrival, reading);
  return true;
}

// The machine's clock and the feed's stamp of a live report taken: the next one is judged by them.
void gf_noteStampTaken(LiveAc& aircraft, const TrafficRecord& record, double raw, std::optional<double> at) {
  if (!std::isfinite(raw)) return;
  if (!aircraft.stampCheck) aircraft.stampCheck.emplace();
  aircraft.stampCheck->takenAt =
      at ? *at : static_cast<double>(gf_engineHooks().steadyNanos()) / 1e9 - record.heardLate;
  aircraft.stampCheck->lastRaw = raw;
  aircraft.stampCheck->placeInBatch = record.placeInBatch + aircraft.stampCheck->placeShift;
  aircraft.stampCheck->lead = aircraft.stampCheck->nextLead;
}

