// Ground movement as a pilot sees it in the simulator: through the installed update pass against
// the stand-in, second by second, the nose stays with the motion, speed changes stay within an
// airliner's, and a turn on the spot is no faster than the aircraft's own turn rate.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/traffic/engine_sim_fixture.h"
#include "tests/traffic/stream_builder.h"
#include "traffic/adding_stack.h"
#include "traffic/engine_state.h"
#include "traffic/takeoff.h"

namespace {
using namespace traffic_test;
namespace sim = standin::sim;
constexpr std::uint32_t kTaxiingHexid = 0x4840D6;
constexpr double kKtPerMps = 1.9438444924406046;

// What a pilot would object to in one second of the simulator's picture.
struct Faults {
  double worstSlideDeg = 0.0;      // nose against motion above 5 kt
  double worstGainKt = 0.0;        // speed gained in one second
  double worstLossKt = 0.0;        // speed lost in one second
  double worstPivotDegPerS = 0.0;  // turn while standing
  double reachedEndS = -1.0;       // when it first stood within 3 m of its last report
  double turnedBeforeMovingDeg = 0.0;  // the nose's turn before the aircraft first moved 5 m
  double leastRollingKt = INFINITY;    // once it has rolled above 5 kt, short of its last 15 m
  bool rolled = false;
  std::string where;
  void note(double& worst, double value, double t, const char* what) {
    if (!(value > worst)) return;
    worst = value;
    where += std::string(what) + " " + std::to_string(value) + " at " + std::to_string(t) + " s; ";
  }
};

class GroundMotionSimTest : public EngineSimLinkTest {
 protected:
  void SetUp() override {
    EngineSimLinkTest::SetUp();
    g_dbaseModelCodes.insert("B738");
    parkAirport("EHAM", kEham, 0);
    connect();
  }

  static LiveAc& taxiing(const stream_test::StreamBuilder& reports) {
    const std::deque<StreamPoint> points = reports.build();
    Rec first(kTaxiingHexid, "KLM1234", "B738");
    first.at(points.front().lalo).ground(points.front().groundSpeed, points.front().track);
    LiveAc& ac = addLive(first, SimStatus::buffer, FlightPhase::birth);
    reports.into(ac);
    g_liveryChoices[kTaxiingHexid] = kStandInA320Title;
    return ac;
  }

  // One engine tick per update with a simulator frame every tenth, read once a second from the
  // simulator's own object.
  // The nose is set to startHeadingDeg once the aircraft is in the simulator.
  Faults taxi(std::int32_t ticks, double startHeadingDeg, std::optional<Lalo> end = std::nullopt) {
    Faults faults;
    struct Second {
      Lalo at;
      double heading;
      double kt;
    };
    std::optional<Second> last;
    std::optional<Lalo> first;
    for (std::int32_t tick = 0; tick < ticks && !g_liveAcs.empty(); ++tick) {
      lf_handleAddingStack();
      if (tick % 10 == 0) frame();
      if (g_liveAcs[0].simState != SimStatus::active) continue;
      if (!std::isnan(startHeadingDeg)) {
        if (departing_) gf_startDepartureTaxi(g_liveAcs[0]);
        g_liveAcs[0].heading = startHeadingDeg * geo::kDegToRad;
        startHeadingDeg = std::nan("");
      }
      if (tick % 100 != 0) continue;
      const auto object = sim::object(g_liveAcs[0].objectId);
      if (!object) continue;
      const Lalo at{object->latitude, object->longitude};
      const double heading = object->heading;
      if (end && faults.reachedEndS < 0.0 && gf_distanceNm(at, *end) * 1852.0 < 3.0) faults.reachedEndS = tick / 100.0;
      if (!first) first = at;
      if (last && gf_distanceNm(*first, at) * 1852.0 < 5.0)
        faults.turnedBeforeMovingDeg += std::fabs(gf_wrapAngle(heading - last->heading)) / geo::kDegToRad;
      if (last) {
        const double metres = gf_distanceNm(last->at, at) * 1852.0;
        const double kt = metres * kKtPerMps;
        const double t = tick / 100.0;
        if (faults.rolled && end && gf_distanceNm(at, *end) * 1852.0 > 15.0)
          faults.leastRollingKt = std::min(faults.leastRollingKt, kt);
        faults.rolled = faults.rolled || kt > 5.0;
        if (kt > 5.0) {
          const double motion = gf_bearingRad(last->at, at);
          const double middle = last->heading + gf_wrapAngle(heading - last->heading) / 2.0;
          faults.note(faults.worstSlideDeg, std::fabs(gf_wrapAngle(middle - motion)) / geo::kDegToRad, t, "slide");
        }
        if (!std::isnan(last->kt)) {
          faults.note(faults.worstGainKt, kt - last->kt, t, "gain");
          faults.note(faults.worstLossKt, last->kt - kt, t, "loss");
        }
        if (kt < 1.0 && !(last->kt >= 1.0))
          faults.note(faults.worstPivotDegPerS, std::fabs(gf_wrapAngle(heading - last->heading)) / geo::kDegToRad, t,
                      "pivot");
        last = Second{at, heading, kt};
      } else {
        last = Second{at, heading, std::nan("")};
      }
    }
    return faults;
  }

  bool departing_ = false;  // taxiing to its runway: its legs run in the take-off roll's state
};

TEST_F(GroundMotionSimTest, ATaxiWithTurnsStartsStopsAndTurnsAsAnAirlinerDoes) {
  struct Leg {
    double trackDeg, speedKt;
    int reports;
    double noseDeg = NAN;  // the nose the reports give, where a tug pushes
  };
  struct Case {
    const char* what;
    double startTrackDeg;  // the nose at the start
    std::vector<Leg> legs;
    int standingReports;   // at the last point; 0: the reports end while it rolls
    double mostLossKt = 6.0;  // in one second; a stop the program makes up brakes evenly
    double mostLateS = 99.0;  // at its last point, against the feed's time for it
    double mostTurnFirstDeg = 360.0;  // before it has moved 5 m
    double leastRollingKt = 0.0;      // once rolling, short of its stop
    std::int32_t everyTicks = 400;    // between reports
    double mostSlideDeg = 20.0;       // nose against motion, over a second above 5 kt
    bool departing = false;           // a departure's taxi, not yet lined up
    // Every report's feed time this much before it is due: the stream already waits out its
    // window, and no turn or start moves it later.
    std::int32_t lateByTicks = 0;
  } cases[] = {
      // Each right angle at 15 kt costs it about 4.5 s: it brakes to about 5 kt before the turn.
      {"turns of 45 and 90 degrees, then a stop", 0.0, {{0.0, 15.0, 5}, {45.0, 15.0, 5}, {315.0, 15.0, 5}}, 3, 4.0, 8.0},
      {"the reports end while it rolls", 0.0, {{0.0, 18.0, 6}}, 0, 3.5},
      // What the start after the stop costs it is taken off the wait there.
      {"a stop amid the taxi, then on", 0.0, {{0.0, 15.0, 4}, {0.0, 0.0, 3}, {0.0, 15.0, 4}}, 2, 6.0, 6.0},
      {"a start from standstill 40 degrees aside", 320.0, {{0.0, 0.0, 2}, {0.0, 12.0, 6}}, 2, 6.0, 8.0},
      {"a start from standstill 100 degrees aside", 260.0, {{0.0, 0.0, 2}, {0.0, 12.0, 6}}, 2, 6.0, 16.0},
      // Late by its window after the third corner, it keeps its 15 kt on instead of making the
      // time up at 18.
      {"four right angles in a row",
       0.0,
       {{0.0, 15.0, 5}, {90.0, 15.0, 5}, {0.0, 15.0, 5}, {90.0, 15.0, 5}, {0.0, 15.0, 5}},
       2,
       4.0,
       21.0},
      // Off the runway at taxi speed, the reports ending soon after the turn: on out of the turn
      // at its pace, then the stop the program makes up, begun at the speed it rolls at.
      {"off the runway at 22 kt, then the reports end", 138.0, {{138.0, 22.0, 3}, {166.0, 20.0, 3}}, 0, 3.5},
      {"a 30-degree turn at 20 kt, then a stop", 0.0, {{0.0, 20.0, 4}, {30.0, 20.0, 4}}, 3, 3.5, 5.0},
      // Too sharp for its pace: it slows before the turn at its braking rate, not inside it.
      {"a right angle at 18 kt", 0.0, {{0.0, 18.0, 5}, {90.0, 18.0, 5}}, 3, 4.0, 12.0},
      {"a right angle at 20 kt, then the reports end", 0.0, {{0.0, 20.0, 4}, {270.0, 20.0, 4}}, 0, 4.0},
      // Out of a stop straight into a turn: it gathers speed at an airliner's rate in the turn too.
      {"a start from standstill into a 60-degree turn", 0.0, {{0.0, 0.0, 2}, {0.0, 12.0, 2}, {60.0, 12.0, 4}}, 2, 4.0, 14.0},
      // First seen while a tug pushes it: on tail first, as reported, instead of turning on the
      // spot to drive the push nose first; then round to its taxi leg before it rolls.
      {"first seen pushed back, then taxiing 110 degrees aside",
       180.0,
       {{0.0, 3.0, 8, 180.0}, {0.0, 0.0, 3}, {70.0, 10.0, 6}},
       2,
       6.0,
       30.0,
       5.0},
      // Its nose 135 degrees off the way to a corner of 43 degrees 15 m on, the next leg 9 m:
      // turned on the spot, it takes the corner on a path instead of creeping round it.
      {"a start from standstill 135 degrees aside into a corner",
       180.0,
       {{45.0, 0.0, 2}, {45.0, 7.5, 2}, {88.0, 4.5, 2}, {70.0, 10.0, 8}},
       2,
       4.0,
       99.0,
       360.0,
       3.0,
       200},
      // First seen rolling off the runway at its exit's corner, its nose reported half-way round:
      // the first leg runs on 19 degrees from that nose, and the nose goes along it from the start.
      {"first seen rolling at a corner, its nose reported half-way round", NAN,
       {{166.0, 20.0, 1, 147.0}, {166.0, 20.0, 5}}, 0, 3.5, 99.0, 360.0, 0.0, 400, 5.0},
      // A departure taxiing to its runway (not yet lined up) round a 45-degree corner at 10 kt, its
      // reports faster after it: it takes the corner on its path. A profile toward the faster
      // report beyond the corner ran straight across it, 60 degrees off the nose.
      {"a departure's taxi round a 45-degree corner, reports 7 s apart", 55.0,
       {{55.0, 10.0, 6}, {100.0, 18.0, 6}}, 2, 4.0, 99.0, 360.0, 3.0, 700, 5.0, true},
      {"a departure's taxi round a 45-degree corner, reports 6.5 s apart", 55.0,
       {{55.0, 10.0, 6}, {100.0, 18.0, 6}}, 2, 4.0, 99.0, 360.0, 3.0, 650, 5.0, true},
      {"a departure's taxi round a 45-degree corner, reports 6 s apart", 55.0,
       {{55.0, 10.0, 6}, {100.0, 18.0, 6}}, 2, 4.0, 99.0, 360.0, 3.0, 600, 5.0, true},
      // Straight on, the reports speeding up: it gathers speed toward the faster one as before.
      {"a departure's taxi speeding up on a straight way", 55.0,
       {{55.0, 10.0, 6}, {55.0, 18.0, 6}}, 2, 4.0, 99.0, 360.0, 3.0, 700, 5.0, true},
      // Long legs into a right angle: it brakes to a crawl before the corner and turns there.
      {"a right angle between legs of 77 m", 0.0, {{0.0, 15.0, 3}, {90.0, 15.0, 4}}, 2, 6.0, 99.0, 360.0, 0.0, 1000},
      // The same after a turn on the spot, the stream already late by its window: left behind its
      // points, the aircraft brakes into the corner and into its stop instead of halting there
      // from 10 and 15 kt.
      {"a start 130 degrees aside, then a right angle, the stream late by its window", 230.0,
       {{0.0, 0.0, 2}, {0.0, 15.0, 3}, {90.0, 15.0, 4}}, 2, 6.0, 99.0, 360.0, 0.0, 1000, 20.0, false, 3000},
      // Beside it, the window still able to wait: the turn's time moves the stream, as before.
      {"a start 130 degrees aside, then a right angle, the window still open", 230.0,
       {{0.0, 0.0, 2}, {0.0, 15.0, 3}, {90.0, 15.0, 4}}, 2, 6.0, 99.0, 360.0, 0.0, 1000, 20.0, false, 0},
  };
  // A B738 turns on the spot at most 1.2 times its base rate of 7 degrees a second.
  const double pivotLimit = 1.2 * 7.0 + 0.5;
  for (const Case& c : cases) {
    g_liveAcs.clear();
    departing_ = c.departing;
    stream_test::StreamBuilder reports(kEham, g_engineTime.load() + 50);
    reports.every(c.everyTicks);
    bool first = true;
    for (const Leg& leg : c.legs) {
      reports.ground(leg.speedKt).track(leg.trackDeg).nose(leg.noseDeg);
      if (first) {
        reports.moving(leg.reports);
        first = false;
      } else if (leg.speedKt == 0.0) {
        reports.repeats(leg.reports);  // standing amid the taxi, as the intake marks it
      } else {
        reports.gap(c.everyTicks).moving(leg.reports - 1);
      }
    }
    if (c.standingReports > 0) reports.repeats(c.standingReports);
    LiveAc& ac = taxiing(reports);
    for (StreamPoint& p : ac.stream) p.feedTime = p.time - c.lateByTicks;
    const std::deque<StreamPoint> points = reports.build();
    const std::int32_t lastDue = points.back().time - g_engineTime.load();
    const Faults f = taxi(lastDue + 3000, c.startTrackDeg, points.back().lalo);
    // Due where it stops with the last moving report.
    const double stopDueS = (lastDue - c.everyTicks * c.standingReports) / 100.0;
    // The turns and starts the program slows for make it late; it stays within its window of the
    // feed's times and a stop takes what it is late off the wait.
    if (c.standingReports > 0) {
      ASSERT_GE(f.reachedEndS, 0.0) << c.what;
      EXPECT_LE(f.reachedEndS - stopDueS, c.mostLateS) << c.what;
    }
    EXPECT_LE(f.worstSlideDeg, c.mostSlideDeg) << c.what << ": " << f.where;
    EXPECT_LE(f.worstGainKt, 3.5) << c.what << ": " << f.where;
    EXPECT_LE(f.worstLossKt, c.mostLossKt) << c.what << ": " << f.where;
    EXPECT_LE(f.worstPivotDegPerS, pivotLimit) << c.what << ": " << f.where;
    EXPECT_LE(f.turnedBeforeMovingDeg, c.mostTurnFirstDeg) << c.what;
    EXPECT_GE(f.leastRollingKt, c.leastRollingKt) << c.what << ": " << f.where;
  }
}

// Seeded taxis, each first seen pushed back, taxiing or standing, then a stop and a way out 30-120
// degrees off the nose (turned on the spot), then a long straight taxi. However late the start
// leaves it, it is back on its reports' times well before the taxi ends, and making that up shows
// as no change of speed: each second on the straight within a tenth of the reported pace.
// A seeded taxi first seen pushed back, taxiing or standing: it stops, rolls off 30-120 degrees
// aside at 10-15 kt and runs a straight of 30 reports. With `stallTicks` the program stands still
// that long just as the flight is asked for, its object not yet made, and the engine flies the
// time on unseen at once; `lost`, it stands still before the flight is asked for, and the reports
// of the stall's later part and ten seconds after are lost. With `lostAtStop`, made and taxiing,
// it loses its reports after the last moving one before its stop to that many into the straight.
struct TaxiDay {
  std::string what;
  std::optional<double> passedS;  // when it passed the report four from the end, against that report's time
  std::optional<double> startS;   // so, the straight's third report, a few seconds after it moved off
  double fastest = 0.0;           // kt, the fastest and slowest second on the straight
  double slowest = INFINITY;
  double kt = 0.0;                // the straight's reported speed
};

class SeededTaxiTest : public GroundMotionSimTest {
 protected:
  TaxiDay day(std::uint32_t seed, std::int32_t stallTicks, bool lost = false, int lostAtStop = 0) {
    constexpr int kStraightReports = 30;
    constexpr std::int32_t kEvery = 400;
    TaxiDay result;
    std::mt19937 random(seed);
    // First seen pushed back, taxiing, or standing where it will roll off from.
    const int kind = static_cast<int>(seed % 3);
    const double nose = std::uniform_real_distribution<double>(0.0, 360.0)(random);
    const double aside = std::uniform_real_distribution<double>(30.0, 120.0)(random) * (seed % 4 < 2 ? 1.0 : -1.0);
    const double kt = std::uniform_real_distribution<double>(10.0, 15.0)(random);
    const int standing = 2 + static_cast<int>(seed % 2);
    g_liveAcs.clear();
    stream_test::StreamBuilder reports(kEham, g_engineTime.load() + 50);
    reports.every(kEvery);
    // Into the stop and out of it at the mean of the speeds either side, as real reports move.
    if (kind == 1)
      reports.ground(3.0).track(nose + 180.0).nose(nose).moving(6).ground(0.0).repeats(standing);
    else if (kind == 2)
      reports.ground(12.0).track(nose).moving(4).ground(6.0).moving(1).ground(0.0).repeats(standing);
    else
      reports.ground(0.0).track(nose).moving(1).repeats(standing + 2);
    const double way = nose + aside;
    reports.ground(kt / 2.0).track(way).nose(NAN).moving(1);
    reports.ground(kt).moving(kStraightReports - 1).repeats(2);
    LiveAc& ac = taxiing(reports);
    const std::deque<StreamPoint> points = reports.build();
    const std::int32_t start = g_engineTime.load();
    if (lost) {
      const auto gone = [&](const StreamPoint& p) {
        return p.time > start + stallTicks / 3 && p.time < start + stallTicks + 1000;
      };
      ac.stream.erase(std::remove_if(ac.stream.begin(), ac.stream.end(), gone), ac.stream.end());
      lf_flyOnUnseen(std::exchange(stallTicks, 0), kAfterStallWhy);
    }
    if (lostAtStop > 0) {
      // From the last moving report before the stop to some way into the straight.
      const auto stop =
          std::find_if(points.begin(), points.end(), [](const StreamPoint& p) { return p.groundSpeed == 0.0; });
      const auto rolling =
          std::find_if(stop, points.end(), [](const StreamPoint& p) { return p.groundSpeed > 0.0; });
      const std::int32_t from = (stop == points.begin() ? stop : stop - 1)->time;
      const std::int32_t to = (rolling + lostAtStop)->time;
      const auto gone = [&](const StreamPoint& p) { return p.time > from && p.time <= to; };
      ac.stream.erase(std::remove_if(ac.stream.begin(), ac.stream.end(), gone), ac.stream.end());
    }
    // The report four from the end of the straight, and the stretch whose seconds are judged.
    const StreamPoint& mark = points[points.size() - 3 - 4];
    const StreamPoint& early = points[points.size() - 2 - kStraightReports + 2];
    const std::size_t judgedFrom = points.size() - 2 - kStraightReports + 8;
    const double wayRad = way * geo::kDegToRad;
    const auto along = [wayRad](const Lalo& from, const Lalo& to) {
      return gf_distanceNm(from, to) * 1852.0 * std::cos(gf_bearingRad(from, to) - wayRad);
    };
    std::optional<Lalo> lastSecond;
    double lastAlong = NAN, lastEarly = NAN;
    const std::int32_t ticks = points.back().time - g_engineTime.load() + 1000;
    for (std::int32_t tick = 0; tick < ticks && !g_liveAcs.empty(); ++tick) {
      lf_handleAddingStack();
      if (stallTicks > 0 && ac.simState == SimStatus::adding2sim)
        lf_flyOnUnseen(std::exchange(stallTicks, 0), kAfterStallWhy);
      if (tick % 10 == 0) frame();
      if (ac.simState != SimStatus::active || tick % 10 != 0) continue;
      const auto object = sim::object(ac.objectId);
      if (!object) continue;
      const Lalo at{object->latitude, object->longitude};
      const double now = (g_engineTime.load() - mark.feedTime.value()) / 100.0;
      const double d = along(mark.lalo, at);
      if (!result.passedS && std::isfinite(lastAlong) && lastAlong < 0.0 && d >= 0.0)
        result.passedS = now - 0.1 * d / std::max(d - lastAlong, 1e-6);
      lastAlong = d;
      const double e = along(early.lalo, at);
      if (!result.startS && std::isfinite(lastEarly) && lastEarly < 0.0 && e >= 0.0)
        result.startS = (g_engineTime.load() - early.feedTime.value()) / 100.0 - 0.1 * e / std::max(e - lastEarly, 1e-6);
      lastEarly = e;
      if (tick % 100 != 0) continue;
      const bool judged = along(points[judgedFrom].lalo, at) >= 0.0 && along(mark.lalo, at) <= 0.0;
      if (lastSecond && judged) {
        const double secondKt = gf_distanceNm(*lastSecond, at) * 3600.0;
        result.fastest = std::max(result.fastest, secondKt);
        result.slowest = std::min(result.slowest, secondKt);
      }
      lastSecond = at;
    }
    const char* kinds[] = {"standing", "pushed back", "taxiing"};
    result.what = fmt::format("{}, seed {}, way out {:.0f} degrees aside at {:.1f} kt", kinds[kind], seed, aside, kt);
    result.kt = kt;
    return result;
  }
};

TEST_F(SeededTaxiTest, TaxisFirstSeenPushedBackTaxiingOrStandingKeepToTheirReportsTimesOverSeededDays) {
  for (std::uint32_t seed = 1; seed <= 9; ++seed) {
    const TaxiDay d = day(seed, 0);
    ASSERT_TRUE(d.passedS.has_value()) << d.what;
    EXPECT_LE(std::fabs(*d.passedS), 1.5) << d.what << ": off its report's time by " << *d.passedS << " s";
    EXPECT_LE(d.fastest, 1.1 * d.kt + 0.3) << d.what;
    EXPECT_GE(d.slowest, 0.9 * d.kt - 0.3) << d.what;
  }
}

// First seen standing, its way out well aside of its nose: it is made standing before its reports
// move off, and turns on the spot while they still stand, rather than made once they move and
// turned then, seconds behind them.
TEST_F(SeededTaxiTest, ATaxiFirstSeenStandingTurnsBeforeItsReportsMoveOff) {
  for (std::uint32_t seed = 3; seed <= 36; seed += 3) {
    const TaxiDay d = day(seed, 0);
    ASSERT_TRUE(d.startS.has_value()) << d.what;
    EXPECT_LE(*d.startS, 3.0) << d.what << ": moved off late by " << *d.startS << " s";
  }
}

// The program stands still 10 to 60 s as such a taxi is asked for: once made, it is where its
// reports have it and keeps to their times, the stall's time no wait of its own.
TEST_F(SeededTaxiTest, ATaxiStillBeingMadeWhenTheProgramStoodStillKeepsToItsReportsTimes) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const std::int32_t stallTicks = 1000 * static_cast<std::int32_t>(1 + seed % 6);
    const TaxiDay d = day(seed, stallTicks);
    const std::string what = fmt::format("{}, a stall of {} s", d.what, stallTicks / 100);
    ASSERT_TRUE(d.passedS.has_value()) << what;
    EXPECT_LE(std::fabs(*d.passedS), 1.5) << what << ": off its report's time by " << *d.passedS << " s";
    EXPECT_LE(d.fastest, 1.1 * d.kt + 0.3) << what;
    EXPECT_GE(d.slowest, 0.9 * d.kt - 0.3) << what;
  }
}

// The program stands still 60 to 110 s before such a taxi is asked for, and the reports of the
// stall's later part are lost: the taxi is made at its next report when that falls due, on its
// reports' times, and does not cross the gap at a pace of its own.
TEST_F(SeededTaxiTest, ATaxiWhoseReportsWereLostInAStallIsMadeAtItsNextReport) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const std::int32_t stallTicks = 1000 * static_cast<std::int32_t>(6 + seed % 6);
    const TaxiDay d = day(seed, stallTicks, true);
    const std::string what = fmt::format("{}, a stall of {} s with reports lost", d.what, stallTicks / 100);
    ASSERT_TRUE(d.passedS.has_value()) << what;
    EXPECT_LE(std::fabs(*d.passedS), 1.5) << what << ": off its report's time by " << *d.passedS << " s";
    EXPECT_LE(d.fastest, 1.1 * d.kt + 0.3) << what;
    EXPECT_GE(d.slowest, 0.9 * d.kt - 0.3) << what;
  }
}

// Such a taxi, made and on its way, whose reports from its last moving one before its stop to some
// way into the straight are lost: it stands, turns and gathers the next report's speed, rather
// than creeping across the gap at the mean of a standstill, or of the tug's pace, and that speed.
// First seen taxiing, it stops at its last report before the gap and turns there, rather than
// rolling round a corner of its own, or on early, where its reports stood.
TEST_F(SeededTaxiTest, ATaxiWhoseReportsOfItsStopAndStartWereLostRunsTheGapAtItsReportsSpeed) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const int lost = 1 + static_cast<int>(seed % 6);
    const TaxiDay d = day(seed, 0, false, lost);
    const std::string what = fmt::format("{}, the stop's reports and {} after it lost", d.what, lost);
    ASSERT_TRUE(d.passedS.has_value() && d.startS.has_value()) << what;
    EXPECT_GE(*d.startS, -1.5) << what << ": rolled on where its reports stood, early by " << -*d.startS << " s";
    EXPECT_LE(std::fabs(*d.passedS), 1.5) << what << ": off its report's time by " << *d.passedS << " s";
    EXPECT_LE(d.fastest, 1.1 * d.kt + 0.3) << what;
    EXPECT_GE(d.slowest, 0.9 * d.kt - 0.3) << what;
  }
}

}  // namespace
