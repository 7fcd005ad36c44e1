// A flight's clock over seeded days of noisy reports: a position's noise of any kind moves no clock,
// ordinary ages refuse no report, reports heard late move nothing, and a step of one flight's own
// clock is followed, resent reports or not, without a change of pace beyond a tenth and without
// moving any other flight.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "feed/traffic_handover.h"
#include "feed/traffic_mailbox.h"
#include "traffic/decode_message.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;

enum class Noise { none, along, across, sawtooth, backSawtooth, gaussian };

// Flights circling (or flying lanes) at their speed, a batch every 2 s handed over a little late now
// and then; each report heard 0 to mostAgeS before its batch, or the last one sent again when none
// was heard since. Flight 0's stamps step by stepS at stepAtS.
struct ClockDay {
  Noise noise = Noise::none;
  double noiseM = 0.0;  // the bound (the deviation for gaussian noise)
  double kt = 110.0;
  double stepS = 0.0;
  double stepAtS = 120.0;
  double seconds = 600.0;
  bool circling = true;
  double mostAgeS = 2.5;
  double stopS = 0.0;  // the program stopped this long at stopAtS: the feed's batches came in after it at once
  double stopAtS = 300.0;
  // Of the stop's batches only those of its first keptS seconds come in after it (a socket's
  // buffer full); negative: all of them.
  double keptS = -1.0;
  // The last of them cut after this many reports, its end lost: it runs into the first batch after.
  std::size_t keptReports = 0;
  // Only this many flights report after the stop: batches too small to tell a report's place.
  int flightsAfterStop = 9;
  double firstAgeS = 0.0;  // flight 0's first live report is this old, its flight made 20 s before
  // This share of flight 0's reports come lateMinS to lateMaxS late, after a newer one.
  double lateShare = 0.0;
  double lateMinS = 2.5;
  double lateMaxS = 12.0;
  unsigned seed = 1;
};

struct DayOutcome {
  double worstOtherClockS = 0.0;  // the most another flight's report was due off its place
  double worstNoisyClockS = 0.0;  // the same for flight 0, over the whole day
  double lastClockS = 0.0;        // the most flight 0's was off over the day's last quarter
  double worstPace = 0.0;         // the most a leg of flight 0 was flown off its pace (a fraction), its step's leg aside
  double stepLegPace = 0.0;
  int lost = 0;
};

constexpr int kFlights = 9;
constexpr double kRadiusM = 7.0 * 1852.0;

class FlightClockTest : public EngineTest {
 protected:
  DayOutcome fly(const ClockDay& day) {
    reset();
    std::int64_t machineTicks = 0;
    hooks.steadyNanos = [&machineTicks] { return machineTicks * 10'000'000; };
    hooks.checkKnownAcChanges = [](LiveAc&, TrafficRecord&) { return true; };
    struct Report {
      double heardS, trueM;
      Lalo lalo;
      double stepS = 0.0;  // how far its stamp was stepped when first sent
      std::optional<std::int32_t> due;
      std::optional<double> clockS;  // its stamp as taken, less when it was heard
      bool late = false;
    };
    std::vector<std::vector<Report>> reports(kFlights);
    std::map<std::pair<double, double>, Report*> byPlace;
    hooks.decodeExisting = [&](LiveAc& aircraft, StreamPoint& point) {
      aircraft.stream.push_back(point);
      Report* report = byPlace[{point.lalo.lat, point.lalo.lon}];
      if (report && !report->due) {
        report->due = point.time;
        report->clockS = aircraft.lastMessageTime - 1e9 - report->heardS;
      }
    };
    install();
    std::mt19937 random(day.seed);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double mps = day.kt * 1852.0 / 3600.0;
    // Where a flight is after `metres` of its path, off by alongM and acrossM, and its track there.
    const auto place = [&](int flight, double metres, double alongM, double acrossM) {
      const Lalo centre = offset(kEham, 30000.0 * flight);
      if (!day.circling) {
        const Lalo on = offset(centre, acrossM, metres + alongM);
        return std::pair{on, 90.0};
      }
      const double angle = (metres + alongM) / kRadiusM;  // clockwise from north
      const double r = kRadiusM + acrossM;
      const double track = std::fmod(angle / geo::kDegToRad + 90.0, 360.0);
      return std::pair{offset(centre, r * std::cos(angle), r * std::sin(angle)), track};
    };
    const auto noiseAt = [&](double seconds) {
      const double phase = std::fmod(seconds, 60.0) / 60.0;
      switch (day.noise) {
        case Noise::along:
        case Noise::across: return uniform(-day.noiseM, day.noiseM);
        case Noise::sawtooth: return -day.noiseM + 2.0 * day.noiseM * phase;
        case Noise::backSawtooth: return day.noiseM - 2.0 * day.noiseM * phase;
        case Noise::gaussian: return day.noiseM * gauss(random);
        case Noise::none: break;
      }
      return 0.0;
    };
    for (int flight = 0; flight < kFlights; ++flight) {
      reports[flight].reserve(static_cast<std::size_t>(day.seconds / 2.0) + 2);  // byPlace points into it
      const double madeS = flight == 0 && day.firstAgeS > 0.0 ? -20.0 : 0.0;
      const auto [lalo, track] = place(flight, madeS * mps, 0.0, 0.0);
      reports[flight].push_back({madeS, madeS * mps, lalo});
      addLive(Rec(0x600000 + flight, fmt::format("CLK{}", flight).c_str(), "A320").at(lalo).air(5000, day.kt, track - 4.5)
                  .time(1e9 + madeS),
              SimStatus::active, FlightPhase::flying);
    }
    std::vector<std::vector<TrafficRecord>> waiting;
    std::vector<TrafficRecord> cut;
    std::vector<std::pair<double, std::size_t>> lateOnes;  // when sent, and which of flight 0's reports
    std::int64_t readNanos = 0;
    gf_setMailboxClockForTest([&readNanos] { return readNanos; });
    gf_resetTrafficMailbox();
    gf_setMailboxActive(true);
    for (int batch = 1; batch * 2.0 <= day.seconds; ++batch) {
      const double batchS = batch * 2.0;
      const std::int32_t handOver = static_cast<std::int32_t>(std::lround(batchS * 100.0));
      std::vector<TrafficRecord> records;
      for (int flight = 0; flight < kFlights; ++flight) {
        if (day.stopS > 0.0 && batchS > day.stopAtS + day.stopS && flight >= day.flightsAfterStop) continue;
        std::vector<Report>& mine = reports[flight];
        const double at = batchS - (flight == 0 && batch == 1 && day.firstAgeS > 0.0 ? day.firstAgeS : uniform(0.0, day.mostAgeS));
        const double off = flight == 0 ? noiseAt(at) : 0.0;
        const bool across = day.noise == Noise::across;
        const double step = flight == 0 && batchS >= day.stepAtS ? day.stepS : 0.0;
        // Weaving a little, so that their reports are not thinned out.
        const auto record = [&](const Report& report, double stepS) {
          const double track = place(flight, report.trueM, 0.0, 0.0).second + (batch % 4 - 1.5) * 3.0;
          return Rec(0x600000 + flight, fmt::format("CLK{}", flight).c_str(), "A320")
              .at(report.lalo).air(5000, day.kt, track).time(1e9 + report.heardS + stepS);
        };
        if (at - mine.back().heardS > 1.2) {
          const double trueM = at * mps;
          const bool late = flight == 0 && day.lateShare > 0.0 && uniform(0.0, 1.0) < day.lateShare;
          mine.push_back({at, trueM, place(flight, trueM, across ? 0.0 : off, across ? off : 0.0).first, step});
          mine.back().late = late;
          byPlace[{mine.back().lalo.lat, mine.back().lalo.lon}] = &mine.back();
          if (late) {
            lateOnes.emplace_back(at + uniform(day.lateMinS, day.lateMaxS), mine.size() - 1);
            continue;
          }
        }
        if (!mine.back().late) records.push_back(record(mine.back(), step));
        if (flight != 0) continue;
        for (auto late = lateOnes.begin(); late != lateOnes.end();) {
          if (late->first > batchS) {
            ++late;
            continue;
          }
          records.push_back(record(mine[late->second], mine[late->second].stepS));
          late = lateOnes.erase(late);
        }
      }
      const bool inStop = batchS > day.stopAtS && batchS <= day.stopAtS + day.stopS;
      if (inStop && day.keptReports > 0 && batchS > day.stopAtS + day.keptS - 2.0 && batchS <= day.stopAtS + day.keptS) {
        records.resize(std::min(records.size(), day.keptReports));
        cut = std::move(records);
        continue;
      }
      if (!inStop && !cut.empty()) {
        records.insert(records.begin(), cut.begin(), cut.end());
        cut.clear();
      }
      if (!inStop || day.keptS < 0.0 || batchS <= day.stopAtS + day.keptS) waiting.push_back(std::move(records));
      if (inStop) continue;
      g_engineTime = handOver;
      machineTicks = handOver + (batch % 5 == 3 ? 130 : batch * 7 % 25);
      // Handed over as the reader does, a stop's batches read a millisecond apart after it.
      readNanos = static_cast<std::int64_t>(batchS * 1e9);
      gf_publishHandOverTime(handOver);
      for (std::vector<TrafficRecord>& waited : waiting) {
        gf_postTrafficBatch(waited, kLiveTrafficKind, true);
        for (TrafficRecord& record : gf_takeTrafficBatch()) decodeMessage(record);
        readNanos += 1'000'000;
      }
      waiting.clear();
    }
    gf_setMailboxClockForTest({});
    gf_resetTrafficMailbox();
    // A flight's clock: how far its stamps as taken lie from when it was heard, against where they
    // lay at first; its pace: how fast that changes over a leg, a share of the leg's time.
    DayOutcome outcome;
    for (int flight = 0; flight < kFlights; ++flight) {
      const Report* before = nullptr;
      const std::vector<Report>& mine = reports[flight];
      std::optional<double> first;
      for (std::size_t i = 1; i < mine.size(); ++i) {  // the first is where it was made
        const Report& report = mine[i];
        // Heard in the stop, lost or past its due time once the program went on.
        const bool dropped = day.keptS >= 0.0 && report.heardS > day.stopAtS && report.heardS <= day.stopAtS + day.stopS;
        // A late report older than the last one taken tells nothing new.
        if (!report.clockS && (dropped || report.late || ++outcome.lost)) continue;
        if (!first) first = *report.clockS;
        const double walk = std::abs(*report.clockS - *first);
        if (flight != 0) {
          outcome.worstOtherClockS = std::max(outcome.worstOtherClockS, walk);
        } else {
          outcome.worstNoisyClockS = std::max(outcome.worstNoisyClockS, walk);
          if (report.heardS > day.seconds * 0.75) outcome.lastClockS = std::max(outcome.lastClockS, walk);
        }
        if (flight == 0 && before) {
          const bool stepLeg = before->stepS != report.stepS;
          const double pace = std::abs(*report.clockS - *before->clockS) / (report.heardS - before->heardS);
          double& worst = stepLeg ? outcome.stepLegPace : outcome.worstPace;
          worst = std::max(worst, pace);
        }
        before = &report;
      }
    }
    return outcome;
  }
};

std::string lf_noiseName(Noise noise) {
  switch (noise) {
    case Noise::none: return "none";
    case Noise::along: return "along";
    case Noise::across: return "across";
    case Noise::sawtooth: return "sawtooth";
    case Noise::backSawtooth: return "back sawtooth";
    case Noise::gaussian: return "gaussian";
  }
  return "?";
}

// Noise of every kind at 60 to 250 kt over 20 minutes, a first report far older than its batch,
// and stops of the whole program: no clock moves beyond its noise's size in seconds plus one, none
// is taken for a step, and with ordinary ages no report is refused.
TEST_F(FlightClockTest, NoiseOfAnyKindMovesNoClockAndAgesRefuseNoReport) {
  std::vector<ClockDay> days;
  for (const double kt : {60.0, 110.0, 150.0, 250.0})
    for (const Noise noise : {Noise::along, Noise::across, Noise::sawtooth, Noise::backSawtooth})
      days.push_back({.noise = noise, .noiseM = kt < 100.0 ? 100.0 : 150.0, .kt = kt, .seconds = 1200.0,
                      .seed = static_cast<unsigned>(kt)});
  days.push_back({.noise = Noise::gaussian, .noiseM = 50.0, .kt = 250.0, .seconds = 1200.0, .seed = 7});
  days.push_back({.noise = Noise::along, .noiseM = 60.0, .kt = 110.0, .seconds = 1200.0, .circling = false, .seed = 8});
  days.push_back({.kt = 110.0, .seconds = 1200.0, .seed = 9});
  days.push_back({.kt = 110.0, .firstAgeS = 11.0, .seed = 11});
  // A stop of the whole program: the reports of those seconds come in at once after it.
  for (const double stopS : {30.0, 60.0, 200.0})
    days.push_back({.noise = Noise::along, .noiseM = 60.0, .kt = 140.0, .seconds = 900.0, .stopS = stopS, .seed = 10});
  // Only the stop's first seconds kept, the rest lost: the next reports come a stop's length on.
  for (const double kt : {140.0, 12.0})
    for (const double stopS : {60.0, 200.0})
      for (const std::size_t cutAfter : {0, 1, 2, 4, 7})
        days.push_back({.kt = kt, .seconds = 900.0, .stopS = stopS, .keptS = 6.0, .keptReports = cutAfter, .seed = 12});
  // Two flights left after it, in batches that cannot tell a report's place: the last report kept
  // from the stop, taken as it was read, set their clocks a stop's length off the next one.
  for (const double kt : {140.0, 12.0})
    days.push_back({.kt = kt, .seconds = 900.0, .stopS = 200.0, .keptS = 14.0, .flightsAfterStop = 2, .seed = 13});
  for (const ClockDay& day : days) {
    SCOPED_TRACE(fmt::format("{} +-{:.0f} m at {:.0f} kt{}, the program stopped {:.0f} s, its first {:.0f} s kept",
                             lf_noiseName(day.noise), day.noiseM, day.kt, day.circling ? ", circling" : "", day.stopS,
                             day.keptS));
    const std::size_t logBefore = logText().size();
    const DayOutcome outcome = fly(day);
    const double bound = (day.noise == Noise::gaussian ? 3.0 : 1.0) * day.noiseM / (day.kt * 1852.0 / 3600.0);
    EXPECT_LE(outcome.worstNoisyClockS, std::min(bound + 1.0, 1.0));
    EXPECT_LE(outcome.worstOtherClockS, 1.0);
    EXPECT_EQ(outcome.lost, 0);
    const std::string log = logText().substr(logBefore);
    EXPECT_EQ(log.find("times settled"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("report refused"), std::string::npos) << log.substr(0, 2000);
  }
}

// Steps of 2 to 30 s of one flight's clock, clean or noisy, at 60 to 250 kt: followed by the day's
// last quarter to within a second (a noisy flight's, plus its noise's size in seconds), every leg but
// the step's own within a tenth of its pace (on a clean feed that one too), and no other flight
// moved. A noisy flight's step may cost a report, and stamps gone back those of the seconds they
// went back: they lie behind the last report taken, and its move cannot tell the step at once.
TEST_F(FlightClockTest, AStepOfOneFlightsClockIsFollowedWithoutAChangeOfPace) {
  std::vector<ClockDay> days;
  unsigned seed = 20;
  for (const double step : {2.0, -2.0, 4.0, -4.0, 10.0, -10.0, 30.0, -30.0, -60.0})
    for (const double kt : {60.0, 110.0, 250.0}) {
      days.push_back({.kt = kt, .stepS = step, .seed = ++seed});
      days.push_back({.noise = Noise::along, .noiseM = 60.0, .kt = kt, .stepS = step, .seed = ++seed});
    }
  // Clean 2-s steps on more days: two reports' ages can put their places nearer no step than the step.
  for (const unsigned more : {30u, 43u})
    for (const double kt : {60.0, 110.0, 250.0}) days.push_back({.kt = kt, .stepS = 2.0, .seed = more});
  days.push_back({.noise = Noise::sawtooth, .noiseM = 150.0, .kt = 110.0, .stepS = 10.0, .seconds = 900.0, .seed = 40});
  days.push_back({.noise = Noise::across, .noiseM = 150.0, .kt = 250.0, .stepS = -4.0, .seed = 41});
  for (const ClockDay& day : days) {
    SCOPED_TRACE(fmt::format("{:+.0f} s, {} +-{:.0f} m at {:.0f} kt, seed {}", day.stepS, lf_noiseName(day.noise),
                             day.noiseM, day.kt, day.seed));
    const std::size_t logBefore = logText().size();
    const DayOutcome outcome = fly(day);
    const bool clean = day.noise == Noise::none;
    const double noiseS = day.noiseM / (day.kt * 1852.0 / 3600.0);
    EXPECT_LE(outcome.lastClockS, 1.0 + noiseS);
    EXPECT_LE(outcome.worstPace, 0.1);
    if (clean) {
      EXPECT_LE(outcome.stepLegPace, 0.1);
    }
    EXPECT_LE(outcome.worstOtherClockS, 1.0) << logText().substr(logBefore);
    EXPECT_LE(outcome.lost, clean ? 0 : day.stepS > 0.0 ? 1 : static_cast<int>(-day.stepS / 2.0) + 1);
    const std::string log = logText().substr(logBefore);
    if (clean || day.stepS > 0.0) {
      EXPECT_EQ(log.find("report refused"), std::string::npos) << log.substr(0, 2000);
    }
  }
}

// 10 to 50 % of a flight's reports 2.5 to 12 s late, each after a newer one, clean or noisy: what
// such a report tells is known already, and it moves neither the flight's clock nor any leg's pace.
TEST_F(FlightClockTest, LateReportsMoveNoClockAndNoLeg) {
  std::vector<ClockDay> days;
  unsigned seed = 60;
  for (const double kt : {80.0, 110.0, 150.0, 200.0})
    for (const double share : {0.1, 0.2, 0.5}) {
      days.push_back({.kt = kt, .lateShare = share, .seed = ++seed});
      days.push_back({.kt = kt, .lateShare = share, .lateMaxS = 5.0, .seed = ++seed});
      days.push_back({.noise = Noise::along, .noiseM = 60.0, .kt = kt, .lateShare = share, .seed = ++seed});
    }
  for (const ClockDay& day : days) {
    SCOPED_TRACE(fmt::format("{:.0f} % late by {:.1f}-{:.0f} s, {} +-{:.0f} m at {:.0f} kt, seed {}", day.lateShare * 100.0,
                             day.lateMinS, day.lateMaxS, lf_noiseName(day.noise), day.noiseM, day.kt, day.seed));
    const std::size_t logBefore = logText().size();
    const DayOutcome outcome = fly(day);
    EXPECT_LE(outcome.worstNoisyClockS, 1.0);
    EXPECT_LE(outcome.worstPace, 0.1);
    EXPECT_LE(outcome.worstOtherClockS, 1.0);
    EXPECT_EQ(outcome.lost, 0);
    const std::string log = logText().substr(logBefore);
    EXPECT_EQ(log.find("times settled"), std::string::npos) << log.substr(0, 2000);
  }
}

}  // namespace
