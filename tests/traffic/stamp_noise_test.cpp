// A flight's report stamps against its own move: a position's noise along its track is no step of
// its clock, and a step of its clock is followed at the flight's pace whatever the noise.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "feed/traffic_handover.h"
#include "traffic/decode_message.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;

// Flights in lanes of their own at their reported speed give or take half a percent, a batch every
// few seconds, the engine taking some late. Each report was heard up to mostAgeS before its batch
// (one heard too little since its last sends that again), its position off along its track by up
// to noiseM either way, at 60 s once by outlierM; flight 0's stamps step by stepS from 40 s on.
struct Feed {
  const char* name;
  double noiseM = 0.0, stepS = 0.0;
  int flights = 5;
  double everyS = 2.0, seconds = 160.0, reportedKt = 200.0, mostAgeS = 0.0, outlierM = 0.0;
  bool sentTwice = false;
  unsigned seed = 1;
};

struct Outcome {
  double worstClockS = 0.0;  // the most a report was due off its place behind its batch
  double worstPace = 0.0;    // the most a leg was flown off its flight's pace, as a fraction
  int lost = 0;
};

class StampNoiseTest : public EngineTest {
 protected:
  Outcome fly(const Feed& feed) {
    reset();
    std::int64_t machineTicks = 0;
    hooks.steadyNanos = [&machineTicks] { return machineTicks * 10'000'000; };
    hooks.checkKnownAcChanges = [](LiveAc&, TrafficRecord&) { return true; };
    struct Report {
      double heardS, trueM;
      Lalo lalo;
      std::int32_t wanted = 0;
      std::optional<std::int32_t> due;
    };
    std::vector<std::vector<Report>> reports(feed.flights);
    std::map<std::pair<double, double>, Report*> byPlace;
    hooks.decodeExisting = [&](LiveAc& aircraft, StreamPoint& point) {
      aircraft.stream.push_back(point);
      Report* report = byPlace[{point.lalo.lat, point.lalo.lon}];
      if (report && !report->due) report->due = point.time;
    };
    install();
    std::mt19937 random(feed.seed);
    const auto kt = [&](int flight) { return feed.reportedKt * (1.0 + 0.005 * (flight % 3 - 1)); };
    for (int flight = 0; flight < feed.flights; ++flight) {
      reports[flight].reserve(static_cast<std::size_t>(feed.seconds / feed.everyS) + 1);
      reports[flight].push_back({0.0, 0.0, offset(kEham, 5000.0 * flight)});
      addLive(Rec(0x500000 + flight).at(reports[flight][0].lalo).air(5000, feed.reportedKt, 90).time(1e9),
              SimStatus::active, FlightPhase::flying);
    }
    for (int batch = 1; batch * feed.everyS <= feed.seconds; ++batch) {
      const std::int32_t handOver = static_cast<std::int32_t>(std::lround(batch * feed.everyS * 100.0));
      std::vector<TrafficRecord> records;
      std::vector<double> heard;
      for (int flight = 0; flight < feed.flights; ++flight) {
        const double at = batch * feed.everyS - std::uniform_real_distribution<double>(0.0, feed.mostAgeS)(random);
        const double noiseM = std::uniform_real_distribution<double>(-feed.noiseM, feed.noiseM)(random);
        if (at - reports[flight].back().heardS > 1.0) {
          const double trueM = at * kt(flight) * 1852.0 / 3600.0;
          const double offM = noiseM + (batch * feed.everyS == 60.0 ? feed.outlierM : 0.0);
          reports[flight].push_back({at, trueM, offset(reports[flight][0].lalo, 0.0, trueM + offM)});
          byPlace[{reports[flight].back().lalo.lat, reports[flight].back().lalo.lon}] = &reports[flight].back();
        }
        const Report& report = reports[flight].back();
        const double step = flight == 0 && batch * feed.everyS >= 40.0 ? feed.stepS : 0.0;
        // Weaving a little, so that its reports are not thinned out.
        records.push_back(Rec(0x500000 + flight).at(report.lalo).air(5000, feed.reportedKt, 90 + batch % 2 * 2)
                              .time(1e9 + report.heardS + step));
        if (feed.sentTwice) records.push_back(records.back());
        heard.push_back(report.heardS);
      }
      gf_setMailboxTimeOffsets(records, handOver, kLiveTrafficKind);
      std::sort(heard.begin(), heard.end());
      const double median = feed.flights < 3 ? 0.0 : (heard[(heard.size() - 1) / 2] + heard[heard.size() / 2]) / 2.0;
      for (std::vector<Report>& flight : reports)
        if (!flight.back().wanted) {
          const double place = feed.flights < 3 ? 0.0 : flight.back().heardS - median;
          flight.back().wanted = handOver + 3000 + static_cast<std::int32_t>(std::lround(place * 100.0));
        }
      g_engineTime = handOver;
      machineTicks = handOver + (batch % 5 == 3 ? 130 : batch * 7 % 25);
      for (TrafficRecord& record : records) decodeMessage(record);
    }
    Outcome outcome;
    for (int flight = 0; flight < feed.flights; ++flight) {
      const Report* before = nullptr;
      for (const Report& report : reports[flight]) {
        if (report.heardS == 0.0) continue;
        if (!report.due) {
          ++outcome.lost;
          continue;
        }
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

// Multilateration's positions are this noisy: noise that averages out is no step, and a flight's
// clock wanders no more than a second over 20 minutes however the noise falls. One position far
// off is taken back by the next.
TEST_F(StampNoiseTest, PositionNoiseDoesNotWalkAFlightsClock) {
  std::vector<Feed> feeds;
  for (const double noiseM : {30.0, 60.0, 100.0, 150.0})
    for (const unsigned seed : {1u, 2u, 3u})
      feeds.push_back({"noise", noiseM, 0.0, 5, 2.0, 1200.0, 110.0, 2.5, 0.0, false, seed});
  feeds.push_back({"one report 400 m ahead", 0.0, 0.0, 5, 2.0, 160.0, 200.0, 0.0, 400.0});
  feeds.push_back({"one report 400 m back", 0.0, 0.0, 5, 2.0, 160.0, 200.0, 0.0, -400.0});
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(fmt::format("{} +-{:.0f} m, {:+.0f} m once, seed {}", feed.name, feed.noiseM, feed.outlierM, feed.seed));
    const std::size_t logBefore = logText().size();
    const Outcome outcome = fly(feed);
    EXPECT_LE(outcome.worstClockS, 1.0);
    EXPECT_EQ(outcome.lost, 0);
    EXPECT_EQ(logText().find("times settled", logBefore), std::string::npos);
  }
}

// A flight's own clock stepping is followed, its place in its batch kept, noisy or not, and no
// other flight moves; on a clean feed each leg at its pace.
TEST_F(StampNoiseTest, AFlightsOwnClockStepIsFollowedAtItsPace) {
  const Feed feeds[] = {
      {"30 s ahead", 0.0, 30.0},
      {"14.9 s ahead", 0.0, 14.9},
      {"45 s ahead", 0.0, 45.0},
      {"30 s back", 0.0, -30.0},
      {"4 s ahead", 0.0, 4.0},
      {"4 s back", 0.0, -4.0},
      {"a batch of two, 45 s ahead", 0.0, 45.0, 2},
      {"sent twice, 30 s ahead", 0.0, 30.0, 5, 2.0, 160.0, 200.0, 0.0, 0.0, true},
      {"reports 30 s apart, 30 s ahead", 0.0, 30.0, 5, 30.0, 300.0},
      {"+-60 m, 30 s ahead", 60.0, 30.0},
      {"+-60 m, 14.9 s ahead", 60.0, 14.9},
      {"+-60 m, 30 s back", 60.0, -30.0},
  };
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(feed.name);
    const Outcome outcome = fly(feed);
    EXPECT_LE(outcome.worstClockS, 1.0);
    if (feed.noiseM == 0.0) EXPECT_LE(outcome.worstPace, 0.1);
    EXPECT_EQ(outcome.lost, 0);
  }
}

}  // namespace
