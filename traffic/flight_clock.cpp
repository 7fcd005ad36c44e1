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

// A report's due time for a flight whose stamps the program corrects: its hand-over time, at the
// place in its batch the flight had before its own clock stepped (its stamp's place when they
// stopped tells nothing). Taken from the engine's clock at the decode, it came later by each batch
// the engine took late, the report clock's rate learnt that as the feed's, and the flight slowed
// to 204 kt and fell further behind its reports for good.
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
    const double off = held.record.timestamp + check.shift - held.expected;
    gf_logLimited("Report refused for its time",
                  fmt::format("{} {} report refused: its time lies {:+.0f} s off its own reports'", aircraft.callsign,
                              aircraft.registration, std::clamp(off, -1e9, 1e9)));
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
constexpr double kLeastPlaceStep = 1.5;  // s, beyond the ages of a batch's reports
// A correction that cancels no step of the stamps comes in at this share of the time between
// reports at most: each leg then flown between 0.93 and 1.09 times its pace.
constexpr double kRampShare = 0.08;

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
  // The level is the median of the first reports, their mean over the next ones, then follows
  // slowly. Taken from the first alone, a flight's first live report 11 s older than its batch
  // had its clock told 8 s off a minute later.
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
  const double least = std::max(kLeastPlaceStep, 5.0 * lf_placeSpread(clock) / std::sqrt(double{kPlaceWindow}));
  if (!(std::abs(mean) >= least)) return;
  clock.pending -= mean;
  clock.recent.clear();
  gf_logLimited("Reports on a clock of their own",
                fmt::format("{} {} reports' times settled {:+.0f} s off its own: flown on them", aircraft.callsign,
                            aircraft.registration, mean));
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
  // step: two reports' ages in their batches scatter their mean by as much as a 2-s step, which,
  // read as no step, was flown through at 1.6 times its pace.
  if (lf_preciseMove(clock)) {
    const double meanNoise = std::max(0.0625, clock.placeNoise / 2.0);
    return held.step * (2.0 * mean - held.step) / (2.0 * meanNoise) > -std::log(1000.0);
  }
  if ((mean > 0.0) != (held.step > 0.0)) return false;
  return lf_precisePlace(clock) && std::abs(mean) >= kLeastPlaceStep;
}

// The correction to come, brought in over the time since the last report at kRampShare of it at
// most; what it brought, to be added to the report's time.
double lf_rampIn(FlightClock& clock, double raw) {
  // From the last report it moved: one dropped after (too close to the last, thinned out) had
  // the next bring in as much again.
  const double most = kRampShare * std::max(0.0, raw - std::max(clock.lastRaw, clock.rampedAt));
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
// the held report is taken as it came. Noise of +-60 m at 110 kt, each step told from one
// report's move followed, moved a flight's clock 21 s in 20 minutes, and nothing brought it back.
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
    const bool atItsLeg = held.jump && std::abs(*held.jump - size) < std::max(1.5, std::abs(size) / 2.0);
    if (atItsLeg) {
      check.shift -= size;
      check.placeShift -= size;
    } else {
      check.pending -= size;
    }
    check.recent.clear();
    gf_logLimited("Reports on a clock of their own",
                  fmt::format("{} {} reports' times settled {:+.0f} s off its own: flown on them", aircraft.callsign,
                              aircraft.registration, size));
  }
  TrafficRecord& report = held.report.record;
  const double heldRaw = report.timestamp;
  report.timestamp = heldRaw + check.shift + lf_rampIn(check, heldRaw);
  lf_correctDue(check, report);
  released.push_back({std::move(report), heldRaw, held.report.at});
}

// A live report's time on the aircraft's own clock, judged by the machine's clock since its last
// report was taken (the engine's falls behind it in a stall of the program); false when it is
// refused or held. One datagram stamped three hours ahead was taken as
// the newest report, its due time hours away, and the flight was removed in the air for a leg
// slower than 0.4 kt; stamps gone back for good, or advancing a millisecond a report, had every
// later report dropped as old until the flight ran dry. A few reports in a row on one new clock
// over two seconds are followed from then on, stamps that stopped advancing by the machine's clock.
// A flight's own clock stepping (off the machine's clock and off its batch alike) is followed with
// its place in its batch kept: a step of less than its reports' age varies by once its move
// shows it and the next report's move keeps to it, its batch's stamps kept with the machine's
// clock; a larger one once a second report is on it, or at
// once when its reports come too far apart to hold one. A batch's jitter of ages is no step: each
// report's move agrees with its stamp. Taken as they came, stamps 14.9 s ahead were due that
// much late for good, the leg at the step flown at 30 kt; the reports refused while the clock was
// confirmed were lost, 60 s of them at reports 30 s apart. Those reports are held, not refused,
// and released into the stream ahead of the one that confirms the step.
}  // namespace

bool gf_placeStamp(LiveAc& aircraft, TrafficRecord& record, std::vector<ReleasedReport>& released) {
  constexpr double kFarSeconds = 60.0;
  constexpr double kOwnStepSeconds = 15.0;  // beyond what one flight's reports' age varies by
  constexpr double kStepSeconds = 1.5;      // beyond the rounding of a report's place and speed
  // A report held longer than this (a quarter of the delay) might reach the stream past its time.
  constexpr double kLongestHoldSeconds = kLiveTrafficKind / 4.0;
  constexpr std::int32_t kNewClockReports = 3;
  constexpr std::int32_t kOwnStepReports = 2;
  constexpr double kNewClockSeconds = 2.0;
  std::optional<FlightClock>& check = aircraft.stampCheck;
  if (!check || !std::isfinite(record.timestamp)) return true;
  // When it was heard, had it been read on time: a report of the backlog a stop of the program
  // left, read at once after it, is as old as its batch. Timed by its reading, the last one kept
  // from a 200-s stop had the next one 185 s ahead of the machine's clock, refused where its batch
  // was too small to tell its place.
  const double now = static_cast<double>(gf_engineHooks().steadyNanos()) / 1e9 - record.heardLate;
  const double elapsed = std::max(0.0, now - check->takenAt);
  const double raw = record.timestamp;
  const double expected = aircraft.lastMessageTime + elapsed;
  // The same stamp at a new place is news: the stamps stuck, not the report repeated.
  const bool fresh = raw > check->lastRaw || (raw == check->lastRaw && record.lalo != aircraft.lastMessageLalo);
  if (check->restamp) {
    if (!fresh) return false;  // the same report again
    if (elapsed > 0.0 && raw - check->lastRaw >= elapsed / 2.0) {
      check->restamp = false;  // advancing with the clock again
      check->shift = expected - raw;
    }
  }
  // The same report again (the app may send a datagram twice, or resend a flight not heard
  // since): it neither counts nor clears what the flight's clock has learnt.
  if (raw == check->lastRaw && record.lalo == aircraft.lastMessageLalo) return false;
  if (check->provisional && raw == check->provisional->report.record.timestamp &&
      record.lalo == check->provisional->report.record.lalo)
    return false;  // the held report again
  lf_judgeProvisional(aircraft, record, raw, released);
  const double placed = check->restamp ? expected : raw + check->shift;
  const double off = placed - expected;
  const double bound = std::max(kOwnStepSeconds, elapsed / 4.0);
  // Where its batch tells its place, a report far off the machine's clock in its place is the
  // program's own stall (the feed went on meanwhile, its reports came in late) or the whole feed
  // stepping, not the flight's clock; only one gone back past the last report taken needs a new
  // clock. After a 200-s stall every report was refused as far behind, the flights unseen on
  // their extensions until those ran out.
  const std::optional<double> placeOff = lf_placeOff(*check, record);
  const bool far = std::abs(off) > std::max(kFarSeconds, elapsed / 4.0) &&
                   (!placeOff || std::abs(*placeOff) > kFarSeconds / 2.0 || placed <= aircraft.lastMessageTime);
  // Off the machine's clock and off its batch alike: the flight's own clock stepped. A whole feed
  // stepping keeps each report in its place in the batch, and the hand-over times it right; so
  // does a batch the engine took late, though the machine's clock has its reports far behind.
  const double moved = record.placeInBatch + check->placeShift - check->placeInBatch;
  const bool stepped = std::abs(off) > bound && std::abs(moved) > bound && (off > 0.0) == (moved > 0.0);
  // Stamps that stopped advancing fall behind their batches too; a report heard a second before
  // its batch while the last was heard at its own does not: with ages of 0 to 2.5 s in batches
  // 2 s apart, 6 to 9 % of reports advanced less than a quarter of the time gone and were refused.
  const double advance = placed - aircraft.lastMessageTime;
  const bool looksStuck = !check->restamp && elapsed >= 2.0 && fresh && advance < elapsed / 4.0 &&
                          (!placeOff || *placeOff < -std::max(kStepSeconds, 3.0 * lf_placeSpread(*check)));
  // Where its place tells, a stamp that moved is a step back as likely, which its move tells: stuck
  // once it stands (to 5 ms), or a second report in a row looks so.
  const bool stuck = looksStuck && (!placeOff || check->stuckSeen || raw - check->lastRaw < 0.005);
  check->stuckSeen = looksStuck;
  const std::optional<StampOnMove> move =
      far || stuck || check->restamp ? std::nullopt : lf_stampAheadOfMove(aircraft, record, placed);
  // Within a quarter of the move's span, a change of speed between the reports tells as much.
  const std::optional<double> ahead =
      move && std::abs(move->ahead) >= move->moveSeconds / 4.0 ? std::optional<double>(move->ahead) : std::nullopt;
  check->nextLead = 0.0;
  if (check->oddCount > 0 || !move) {
    check->legs = 0;
  } else {
    // The report's distance from the level its flight's recent reports keep: a position's noise
    // scatters about it, a step of the clock moves it for good. A step is told only beyond three
    // times the flight's own scatter, and followed only once the next report keeps to it.
    const double lead = check->lead + move->ahead;
    const double least = std::max({kStepSeconds, move->moveSeconds / 4.0, 3.0 * std::sqrt(check->noise)});
    // Off the machine's clock by more than its place in the batch moved: the batch's stamps stepped,
    // the whole feed's clock, which the hand-over times right.
    const double feedStep = off - moved;
    const bool told = ++check->legs > kLevelLegs && std::abs(lead) >= least;
    // Where its batch tells its place, the next report's place tells a step of the feed from the
    // flight's own; else its stamp against the machine's clock.
    if (told && std::abs(lead) <= kOwnStepSeconds && (placeOff || std::abs(feedStep) < std::abs(lead) / 2.0)) {
      // How far the stamps stepped at this report itself, where its own move or its place against
      // the last report's tells it precisely.
      std::optional<double> jump;
      if (lf_preciseMove(*check))
        jump = move->ahead;
      else if (placeOff && lf_precisePlace(*check) && !check->recent.empty())
        jump = *placeOff - check->recent.back();
      check->provisional = FlightClock::Stepped{{record, expected, now}, lead, placeOff, jump};
      return false;
    }
    if (told || stepped) {
      // A step of the whole feed, which the hand-over times right, or one too large to take at
      // once: the level starts anew from this report.
      check->legs = 0;
    } else {
      ++check->samples;
      check->noise += std::max(kNoiseWeight, 1.0 / check->samples) * (lead * lead - check->noise);
      check->nextLead = (1.0 - kLevelWeight) * lead;
    }
  }
  if (!far && !stepped && !stuck) {
    lf_refuseHeld(aircraft);
    check->oddCount = 0;
    record.timestamp = placed + (check->restamp ? 0.0 : lf_rampIn(*check, raw));
    lf_correctDue(*check, record);
    lf_learnPlace(*check, record);
    lf_stepByPlace(aircraft, *check);
    return true;
  }
  // The last odd report again, as the app may send each datagram twice: counted, it began the
  // run anew and a new clock was never followed.
  if (check->oddCount > 0 && raw == check->oddRaw && record.lalo == check->oddLalo) return false;
  // One clock: its stamps go on, neither back nor faster than the machine's clock by much, beyond
  // what two reports' ages in their batches (up to 2.5 s each) may add.
  const bool onward = raw > check->oddRaw || (raw == check->oddRaw && record.lalo != check->oddLalo);
  const bool sameRun = check->oddCount > 0 && onward && raw - check->oddRaw <= (now - check->oddAt) * 1.5 + 5.0;
  if (!sameRun) {
    lf_refuseHeld(aircraft);
    check->oddCount = 0;
    check->oddSince = now;
    check->oddFirstRaw = raw;
  }
  ++check->oddCount;
  check->oddRaw = raw;
  check->oddAt = now;
  check->oddLalo = record.lalo;
  const bool ownStep = stepped && !far && !stuck;
  const bool longGap = elapsed > kLongestHoldSeconds;
  const bool confirmed = ownStep ? check->oddCount >= kOwnStepReports || longGap
                                 : check->oddCount >= kNewClockReports && now - check->oddSince >= kNewClockSeconds;
  if (!confirmed) {
    if (ownStep) {
      check->held.push_back({record, expected, now});
      return false;
    }
    gf_logLimited("Report refused for its time",
                  fmt::format("{} {} report refused: its time lies {:+.0f} s off its own reports'", aircraft.callsign,
                              aircraft.registration, std::clamp(off, -1e9, 1e9)));
    return false;
  }
  check->restamp = raw - check->oddFirstRaw < (now - check->oddSince) / 4.0;
  // By its move where the flight's speed tells it: the report's age in its batch is kept, which
  // the machine's clock and the place of the last report had taken off it.
  // Or, where the move is noisy, by its place in its batch.
  const std::optional<double> step =
      !ownStep ? std::nullopt
      : ahead && std::abs(*ahead) > bound && (!placeOff || lf_preciseMove(*check)) ? ahead
      : placeOff && std::abs(*placeOff) > bound ? placeOff
      : ahead && std::abs(*ahead) > bound ? ahead : std::nullopt;
  const bool byMove = step.has_value();
  check->shift = byMove ? check->shift - *step : expected - raw;
  check->placeShift = byMove ? check->placeShift - *step : check->placeInBatch - record.placeInBatch;
  check->oddCount = 0;
  lf_restartCorrection(*check);
  gf_logLimited("Reports on a clock of their own",
                fmt::format("{} {} reports' times settled {:+.0f} s off its own{}: flown on them", aircraft.callsign,
                            aircraft.registration, std::clamp(off, -1e9, 1e9),
                            check->restamp ? ", no longer advancing" : ""));
  for (FlightClock::Held& held : check->held) {
    const double heldRaw = held.record.timestamp;
    held.record.timestamp = check->restamp ? held.expected : heldRaw + check->shift;
    lf_correctDue(*check, held.record);
    released.push_back({std::move(held.record), heldRaw, held.at});
  }
  check->held.clear();
  record.timestamp = byMove ? raw + check->shift : expected;
  lf_correctDue(*check, record);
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

