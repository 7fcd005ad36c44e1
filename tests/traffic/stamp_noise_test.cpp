// A report's stamp is judged against its flight's move: a position's noise along its track is no step of its clock,
// and a step of its clock is followed at the flight's pace whatever the noise.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "feed/traffic_handover.h"
#include "traffic/decode_message.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;

// Flights in lanes of their own at their speed +-0.5 %, a batch every everyS, some taken late. A report is heard up to
// mostAgeS before its batch (too soon after the last: that one again), off along its track by up to +-noiseM, at 60 s
// once by outlierM; flight 0's stamps step by stepS from 40 s on.
struct Feed {
  const char* name;
  double noiseM = 0.0, stepS = 0.0;
  int flights = 5;
  double everyS = 2.0, seconds = 160.0, reportedKt = 200.0, mostAgeS = 0.0, outlierM = 0.0;
  bool sentTwice = false;
  unsigned seed = 1;
};
// The most a report was due off its place behind its batch, the most a leg was flown off its pace (a fraction).
struct Outcome { double worstClockS = 0.0, worstPace = 0.0; int lost = 0; };

class StampNoiseTest : public EngineTest {
 protected:
  Outcome fly(const Feed& feed) {
    reset();
    std::int64_t machineTicks = 0;
    hooks.steadyNanos = [&machineTicks] { return machineTicks * 10'000'000; };
    hooks.checkKnownAcChanges = [](LiveAc&, TrafficRecord&) { return true; };
    struct Report { double heardS, trueM; Lalo lalo; std::int32_t wanted = 0; std::optional<std::int32_t> due; };
    std::vector<std::vector<Report>> reports(feed.flights);
    std::map<std::pair<double, double>, Report*> byPlace;
    hooks.decodeExisting = [&](LiveAc& aircraft, StreamPoint& point) {
      aircraft.stream.push_back(point);
      Report* report = byPlace[{point.lalo.lat, point.lalo.lon}];
      if (report && !report->due) report->due = point.time;
    };
    install();
    std::mt19937 random(feed.seed);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const auto kt = [&](int flight) { return feed.reportedKt * (1.0 + 0.005 * (flight % 3 - 1)); };
    for (int flight = 0; flight < feed.flights; ++flight) {
      reports[flight].reserve(static_cast<std::size_t>(feed.seconds / feed.everyS) + 1);  // byPlace points into it
      reports[flight].push_back({0.0, 0.0, offset(kEham, 5000.0 * flight)});
      addLive(Rec(0x500000 + flight).at(reports[flight][0].lalo).air(5000, feed.reportedKt, 90).time(1e9),
              SimStatus::active, FlightPhase::flying);
    }
    for (int batch = 1; batch * feed.everyS <= feed.seconds; ++batch) {
      const double batchS = batch * feed.everyS;
      const std::int32_t handOver = static_cast<std::int32_t>(std::lround(batchS * 100.0));
      std::vector<TrafficRecord> records;
      std::vector<double> heard;
      for (int flight = 0; flight < feed.flights; ++flight) {
        std::vector<Report>& mine = reports[flight];
        const double at = batchS - uniform(0.0, feed.mostAgeS), noiseM = uniform(-feed.noiseM, feed.noiseM);
        if (at - mine.back().heardS > 1.0) {
          const double trueM = at * kt(flight) * 1852.0 / 3600.0;
          const double offM = noiseM + (batchS == 60.0 ? feed.outlierM : 0.0);
          mine.push_back({at, trueM, offset(mine[0].lalo, 0.0, trueM + offM)});
          byPlace[{mine.back().lalo.lat, mine.back().lalo.lon}] = &mine.back();
        }
        const double step = flight == 0 && batchS >= 40.0 ? feed.stepS : 0.0;
        // Weaving a little, so that its reports are not thinned out.
        records.push_back(Rec(0x500000 + flight).at(mine.back().lalo).air(5000, feed.reportedKt, 90 + batch % 2 * 2)
                              .time(1e9 + mine.back().heardS + step));
        if (feed.sentTwice) records.push_back(records.back());
        heard.push_back(mine.back().heardS);
      }
      gf_setMailboxTimeOffsets(records, handOver, kLiveTrafficKind);
      std::sort(heard.begin(), heard.end());
      const double median = feed.flights < 3 ? 0.0 : (heard[(heard.size() - 1) / 2] + heard[heard.size() / 2]) / 2.0;
      for (std::vector<Report>& flight : reports)
        if (const double place = feed.flights < 3 ? 0.0 : flight.back().heardS - median; !flight.back().wanted)
          flight.back().wanted = handOver + 3000 + static_cast<std::int32_t>(std::lround(place * 100.0));
      g_engineTime = handOver;
      machineTicks = handOver + (batch % 5 == 3 ? 130 : batch * 7 % 25);
      for (TrafficRecord& record : records) decodeMessage(record);
    }
    Outcome outcome;
    for (int flight = 0; flight < feed.flights; ++flight) {
      const Report* before = nullptr;
      for (std::size_t i = 1; i < reports[flight].size(); ++i) {  // the first is where it was made
        const Report& report = reports[flight][i];
        if (!report.due && ++outcome.lost) continue;
        outcome.worstClockS = std::max(outcome.worstClockS, std::abs(*report.due - report.wanted) / 100.0);
        if (before) {
          const double seconds = (*report.due - *before->due) / 100.0;
          const double pace = (report.trueM - before->trueM) / 1852.0 * 3600.0 / seconds / kt(flight);
          outcome.worstPace = std::max(outcome.worstPace, std::abs(pace - 1.0));
        }
        before = &report;
      }
    }
    return outcome;
  }
};

// Multilateration's noise averages out: a clock wanders at most a second in 20 minutes, is never taken as stepped, and
// one position far off is taken back by the next. A flight's own step is followed, its place in its batch kept, noisy
// or not, no other flight moved; on a clean feed each leg at its pace.
TEST_F(StampNoiseTest, NoiseIsNoStepOfAFlightsClockAndItsOwnStepIsFollowedAtItsPace) {
  std::vector<Feed> feeds;
  for (const double noiseM : {30.0, 60.0, 100.0, 150.0})
    for (const unsigned seed : {1u, 2u, 3u})
      feeds.push_back({"noise", noiseM, 0.0, 5, 2.0, 1200.0, 110.0, 2.5, 0.0, false, seed});
  feeds.insert(feeds.end(), {
      {.name = "one report 400 m ahead", .outlierM = 400.0}, {.name = "one report 400 m back", .outlierM = -400.0},
      {"30 s ahead", 0.0, 30.0}, {"14.9 s ahead", 0.0, 14.9}, {"45 s ahead", 0.0, 45.0}, {"30 s back", 0.0, -30.0},
      {"4 s ahead", 0.0, 4.0}, {"4 s back", 0.0, -4.0}, {"a batch of two, 45 s ahead", 0.0, 45.0, 2},
      {.name = "sent twice, 30 s ahead", .stepS = 30.0, .sentTwice = true},
      {.name = "reports 30 s apart, 30 s ahead", .stepS = 30.0, .everyS = 30.0, .seconds = 300.0},
      {"+-60 m, 30 s ahead", 60.0, 30.0}, {"+-60 m, 14.9 s ahead", 60.0, 14.9}, {"+-60 m, 30 s back", 60.0, -30.0}});
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(fmt::format("{} +-{:.0f} m, {:+.0f} m once, seed {}", feed.name, feed.noiseM, feed.outlierM, feed.seed));
    const std::size_t logBefore = logText().size();
    const Outcome outcome = fly(feed);
    EXPECT_LE(outcome.worstClockS, 1.0);
    EXPECT_EQ(outcome.lost, 0);
    if (feed.stepS == 0.0) {
      EXPECT_EQ(logText().find("times settled", logBefore), std::string::npos);
    }
    if (feed.stepS != 0.0 && feed.noiseM == 0.0) {
      EXPECT_LE(outcome.worstPace, 0.1);
    }
  }
}

}  // namespace
