// A parked aircraft leaves its stand: forward release distances, the pushback run, its
// confirmation and the deferred point, removal when too far.
#include "traffic/stand_departure.h"

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "refdata/registration.h"
#include "traffic/decode_message.h"
#include "traffic/live_update.h"
#include "simlink/stand_slots.h"
#include "tests/traffic/traffic_fixture.h"

namespace {
using namespace traffic_test;

// A stand at EHAM facing north; "ahead" is north of it.
class StandDepartureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_dbaseRecords = {DbaseRecord{"PH-BXA", DbaseEntry{1, 0, 1, 0, 1}}};
    g_currentWeekTime = gf_packWeekTime({3, 20});
    Stand stand;
    stand.name = "A1", stand.id = 1, stand.position = kEham;
    g_stands = {stand};
    g_engineTime = 1000;
  }
  void TearDown() override {
    gf_resetStandTables();
    g_dbaseRecords.clear();
    g_currentWeekTime = 0;
    g_engineTime = 0;
    EngineTest::TearDown();
  }
  static LiveAc& parked(const char* model, std::uint32_t prevState = FlightPhase::birth) {
    LiveAc& ac =
        addLive(Rec(0x4001, "KLM1", model).ground(0.0).registration("PH-BXA"), SimStatus::active, FlightPhase::parked);
    ac.prevState = prevState, ac.standPos = kEham, ac.standId = 1;
    return ac;
  }
  static StreamPoint at(double northM, std::int32_t time) {
    StreamPoint p;
    p.lalo = offset(kEham, northM);
    p.time = time;
    return p;
  }
  static std::vector<std::uint32_t> lightValues() {
    std::lock_guard lock(g_simQueueMutex);
    std::vector<std::uint32_t> values;
    for (const SimClientEvent& e : g_simClientEvents) values.push_back(e.value);
    return values;
  }
};

TEST_F(StandDepartureTest, OneFarPointDepartsForwardStaysOrIsRemoved) {
  struct Case {
    const char* what;
    const char* model;
    bool noseIn;
    double northM;
    bool departs, removed;
  };
  const Case cases[] = {{"150 m ahead, heavy (220 m)", "B77W", false, 150, false, false},
                        {"150 m ahead, category 0 (120 m)", "C172", false, 150, true, false},
                        {"140 m ahead, category 0 nose-in (150 m)", "C172", true, 140, false, false},
                        {"280 m ahead", "B738", false, 280, true, false},
                        {"310 m ahead", "B738", false, 310, false, true},
                        {"280 m behind", "B738", false, -280, false, true}};
  for (const Case& c : cases) {
    reset();
    g_stands[0].options.clear();
    LiveAc& ac = parked(c.model);
    ac.standNoseIn = c.noseIn;
    StreamPoint p = at(c.northM, 2000);
    EXPECT_EQ(checkAtStandSituations(ac, p), c.departs) << c.what;
    EXPECT_EQ(ac.departureStarted, c.departs) << c.what;
    if (c.departs) {
      EXPECT_EQ(ac.departureKind, 1) << c.what;
    }
    EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.what;
    // Leaving and being removed both record the stand's use.
    EXPECT_EQ(g_stands[0].options.size(), c.departs || c.removed ? 1u : 0u) << c.what;
  }
}

TEST_F(StandDepartureTest, ABackwardRunOfHalfTheSpanIsConfirmedAndDeferred) {
  struct Case {
    const char* what;
    std::uint32_t prevState;
    double runM;  // B738: half the span is 17.9 m
    bool confirms;
    std::int32_t due;
  };
  const Case cases[] = {{"new aircraft: lights at the first move", FlightPhase::birth, 18.5, true, 1200},
                        {"landed here: lights at the confirmation", FlightPhase::landing_roll, 18.5, true, 3000},
                        {"a run short of half the span", FlightPhase::birth, 17.0, false, 0}};
  for (const Case& c : cases) {
    reset();
    g_engineTime = 1000;
    LiveAc& ac = parked("B738", c.prevState);
    const auto next = [&](double northM, std::int32_t time) {
      StreamPoint p = at(northM, time);
      return checkAtStandSituations(ac, p);
    };
    EXPECT_FALSE(next(-20, 1100) || next(-22, 1150)) << c.what;  // within 3 m: nothing
    EXPECT_FALSE(ac.awayCount || ac.pushbackDueSet || ac.lightsOn) << c.what;
    EXPECT_FALSE(next(-30, 1200)) << c.what;
    EXPECT_EQ(ac.lightsOn, c.prevState == FlightPhase::birth) << c.what;
    EXPECT_FALSE(next(-20 - c.runM, 1300)) << c.what;
    EXPECT_EQ(ac.confirmPending, c.confirms) << c.what;
    if (!c.confirms) continue;
    EXPECT_FALSE(next(-45, 1400) || next(-50, 1500)) << c.what;  // the second refused while one waits
    EXPECT_TRUE(ac.deferredPending && ac.deferredPoint.time == 1400) << c.what;
    EXPECT_EQ(ac.deferredDue, c.due) << c.what;
    EXPECT_EQ(lightValues(), (std::vector<std::uint32_t>{1, 1, 0, 1, 0, 1, 0})) << c.what;
  }
}

// The feed as it reports a departure: standing, pushed back tail first at 3 kt for 70 m, a pause
// while the tug leaves, then taxiing forward. Fed through the intake at the feed's rhythm and
// flown by the update pass the program runs, the aircraft leaves its stand within the push's
// time and the program's delay plus the lights' lead. A push the program sees less than half a
// span of, from the first report it takes, does not move it.
TEST_F(StandDepartureTest, AFedPushbackMovesTheAircraftOffItsStand) {
  struct Case {
    const char* what;
    const char* model;
    double everyS;  // the feed's rhythm
    double feedEndS;
    double pushM = 70.0;
    double firstS = 0.0;  // the first report the aircraft takes on its stand
    bool placedByProgram = false;  // first reported at firstS and placed when that report falls due
  };
  const Case cases[] = {{"B738, a report every 5 s", "B738", 5.0, 1e9},
                        {"B77W (32 m half span), every 7 s", "B77W", 7.0, 1e9},
                        {"B77W, every 3 s", "B77W", 3.0, 1e9},
                        {"B77W, the feed ends 23 m into the push: less than half the span", "B77W", 5.0, 56.0},
                        // Measured from the first report taken: only the taxi beyond 100 m moves it.
                        {"B77W, first taken 25 m into a 45 m push", "B77W", 5.0, 1e9, 45.0, 56.0},
                        // Placed 10 s into the push: the reports it was placed from show where it began.
                        {"B77W first reported 20 s before a 45 m push", "B77W", 5.0, 1e9, 45.0, 20.0, true},
                        {"B738 first reported 10 s before a 45 m push", "B738", 2.0, 1e9, 45.0, 30.0, true}};
  constexpr double kPushKt = 3.0;
  constexpr double kPushStartS = 40.0;
  constexpr std::int32_t kDelayTicks = 3000;
  for (const Case& c : cases) {
    reset();
    g_stands[0].radius = 30.0 / 1852.0;
    g_engineTime = 1000;
    g_liveryChoices[0x4001] = std::string_view("KLM Boeing");
    g_stands[0].type = 12;  // any aircraft as wide as the stand
    parkAtElevation(0);
    if (!c.placedByProgram) {
      LiveAc& ac = parked(c.model);
      ac.stream.front().time = g_engineTime.load();
      ac.stream.front().repeated = true;
    }
    const double pushS = c.pushM / (kPushKt * 1852.0 / 3600.0);
    // Where the feed has the aircraft s seconds after the first report, and at what speed.
    const auto feed = [&](double s) -> std::pair<Lalo, double> {
      if (s < kPushStartS) return {kEham, 0.0};
      if (s < kPushStartS + pushS) return {offset(kEham, -(s - kPushStartS) * kPushKt * 1852.0 / 3600.0), kPushKt};
      if (s < kPushStartS + pushS + 12.0) return {offset(kEham, -c.pushM), 0.0};
      return {offset(kEham, -c.pushM, (s - kPushStartS - pushS - 12.0) * 5.0), 10.0};
    };
    double nextReport = c.firstS;
    double leftAt = -1.0;
    // The update pass runs every tick (10 ms of engine time).
    for (std::int32_t tick = 0; tick < 15000 && leftAt < 0.0; ++tick) {
      const double s = tick / 100.0;
      g_engineTime = 1000 + tick;
      if (s >= nextReport && s < c.feedEndS) {
        nextReport += c.everyS;
        const auto [where, gs] = feed(s);
        const bool pushing = gs > 0.0 && where.lat < kEham.lat && std::abs(where.lon - kEham.lon) < 1e-9;
        TrafficRecord record = Rec(0x4001, "KLM1", c.model)
                                   .registration("PH-BXA")
                                   .at(where)
                                   .ground(gs, pushing ? 180.0 : 90.0)
                                   .time(1000.0 + s)
                                   .due(g_engineTime.load() + kDelayTicks);
        decodeMessage(record);
      }
      if (g_liveAcs.empty()) continue;
      LiveAc& ac = g_liveAcs.front();
      gf_engineHooks().updateLiveAc(ac);
      if (ac.simState == SimStatus::adding2sim) {  // the simulator creates it at once
        ASSERT_EQ(ac.state, FlightPhase::parked) << c.what;
        ac.simState = SimStatus::active, ac.objectId = 100;
      }
      if (ac.simState == SimStatus::active && gf_distanceNm(ac.position, kEham) * 1852.0 > 5.0) leftAt = s;
    }
    if (c.feedEndS < kPushStartS + pushS) {
      EXPECT_LT(leftAt, 0.0) << c.what;
      EXPECT_EQ(g_liveAcs.front().state, FlightPhase::parked) << c.what;
      continue;
    }
    ASSERT_GE(leftAt, 0.0) << c.what << ": never left, state " << g_liveAcs.front().state;
    ASSERT_FALSE(g_liveAcs.empty()) << c.what;
    if (c.firstS > kPushStartS) {
      // Only by the taxi: more than 20 s after the push was due.
      EXPECT_GT(leftAt, kPushStartS + kDelayTicks / 100.0 + 20.0) << c.what;
      continue;
    }
    // Not before the push reached the program; late at most by the lights' lead and a report.
    EXPECT_GE(leftAt, kPushStartS + kDelayTicks / 100.0 - c.everyS) << c.what;
    EXPECT_LE(leftAt, kPushStartS + kDelayTicks / 100.0 + 20.0 + 2.0 * c.everyS) << c.what;
    EXPECT_EQ(g_liveAcs.front().departureKind, 0) << c.what;
  }
}

// A tow as fed (stand, push at 3 kt, stop, nose round, taxi at 10 kt): the push runs along the reports, ends where and
// when they do, and the taxi is late only by a heavy's turn and start (a push drawn from the stand's size: 31-39 s).
TEST_F(StandDepartureTest, APushRunsAlongItsReportsAndTheTaxiKeepsItsDelay) {
  // turn*: the report bringing the nose round; firstS > 0: first reported mid-push, made from it; nose: reported.
  struct Case { const char* what; double turnM, turnBearingDeg, turnNoseDeg, taxiDeg, firstS = 0.0; bool nose = true; };
  const Case cases[] = {{"turned 113 degrees near the spot, as N601FE", 3.0, 330.0, 318.6, 247.2},
                        {"turned 125 degrees moving 11 m off, as D-AIXA", 11.0, 65.0, 96.7, 125.1},
                        {"the same without a reported nose", 11.0, 65.0, 96.7, 125.1, 0.0, false},
                        {"made 40 m into the push, as at a resumption", 3.0, 330.0, 318.6, 247.2, 66.0}};
  constexpr double kPushKt = 3.0, kTaxiKt = 10.0, kPushM = 70.0, kPushStartS = 40.0, kEveryS = 4.0;
  using motion::kMetresPerSecondPerKt;
  constexpr std::int32_t kDelayTicks = 3000;
  const double pushS = kPushM / (kPushKt * kMetresPerSecondPerKt), turnAtS = kPushStartS + pushS + 10.0, taxiAtS = turnAtS + 5.0;
  const Lalo pushEnd = offset(kEham, -kPushM);
  const auto toward = [](const Lalo& from, double deg, double m) {
    return offset(from, m * std::cos(deg * geo::kDegToRad), m * std::sin(deg * geo::kDegToRad));
  };
  const auto metres = [](const Lalo& a, const Lalo& b) { return gf_distanceNm(a, b) * 1852.0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    g_stands[0].radius = 23.0 / 1852.0;  // a push drawn from the stand's size: 57.5 m
    g_stands[0].type = 12;
    g_engineTime = 1000;
    g_liveryChoices[0x4001] = std::string_view("KLM Boeing");
    parkAtElevation(0);
    if (c.firstS == 0.0) {
      StreamPoint& standing = parked("B77W").stream.front();
      standing.time = g_engineTime.load(), standing.repeated = true;
    }
    const Lalo turnPoint = toward(pushEnd, c.turnBearingDeg, c.turnM);
    struct Report { Lalo at; double kt, trackDeg, noseDeg; };
    const auto feed = [&](double s) -> Report {
      if (s < kPushStartS) return {kEham, 0.0, 0.0, 0.0};
      if (s < kPushStartS + pushS) return {offset(kEham, -(s - kPushStartS) * kPushKt * kMetresPerSecondPerKt), kPushKt, 180.0, 0.0};
      if (s < turnAtS) return {pushEnd, 0.0, 180.0, 0.0};
      if (s < taxiAtS) return {turnPoint, 3.0, c.turnBearingDeg, c.turnNoseDeg};
      return {toward(turnPoint, c.taxiDeg, (s - taxiAtS) * kTaxiKt * kMetresPerSecondPerKt), kTaxiKt, c.taxiDeg, c.taxiDeg};
    };
    const double checkS = taxiAtS + 20.0;  // the taxi report whose place is due reached 30 s after it came
    std::optional<Lalo> madeAt, pushEndedAt;
    double nextS = c.firstS, leftStandS = -1.0, pushEndedS = -1.0, reachedS = -1.0, turnDeg = 0.0, lastHeading = NAN;
    for (std::int32_t tick = 0; tick < 30000 && reachedS < 0.0; ++tick, g_engineTime = 1000 + tick) {
      const double s = tick / 100.0;
      if (s >= nextS) {
        const Report r = feed(nextS);
        Rec rec = Rec(0x4001, "KLM1", "B77W").registration("PH-BXA").at(r.at).ground(r.kt, r.trackDeg);
        if (c.nose) rec.r.trueHeadingRad = r.noseDeg > 0.0 ? r.noseDeg * geo::kDegToRad : 2.0 * geo::kPi;
        TrafficRecord record = rec.time(1000.0 + nextS).due(g_engineTime.load() + kDelayTicks);
        decodeMessage(record);
        nextS += kEveryS;
      }
      if (g_liveAcs.empty()) continue;
      LiveAc& ac = g_liveAcs.front();
      const bool pushing = ac.state == FlightPhase::pushing_back;
      gf_engineHooks().updateLiveAc(ac);
      if (ac.simState == SimStatus::adding2sim) ac.simState = SimStatus::active, ac.objectId = 100;
      if (ac.simState != SimStatus::active) continue;
      if (!madeAt) madeAt = ac.position;
      if (leftStandS < 0.0 && metres(ac.position, kEham) > 1.0) leftStandS = s;
      if (pushing && ac.state != FlightPhase::pushing_back && !pushEndedAt) pushEndedAt = ac.position, pushEndedS = s;
      if (metres(ac.position, feed(checkS).at) < 3.0) reachedS = s;
      if (tick % 100 != 0 || !pushEndedAt) continue;  // the nose's whole turn from the push's end to 30 m on
      if (!std::isnan(lastHeading) && metres(ac.position, *pushEndedAt) < 30.0)
        turnDeg += std::fabs(gf_wrapAngle(ac.heading - lastHeading)) / geo::kDegToRad;
      lastHeading = ac.heading;
    }
    ASSERT_TRUE(madeAt && pushEndedAt);
    if (c.firstS > 0.0) {
      EXPECT_LT(metres(*madeAt, feed(c.firstS).at), 2.0);
    } else {  // off with the due time of the first report that moved, no later
      EXPECT_LT(leftStandS, kPushStartS + kDelayTicks / 100.0 + kEveryS + 1.0);
      EXPECT_NEAR(pushEndedS - leftStandS, pushS, 6.0);
    }
    EXPECT_LT(metres(*pushEndedAt, pushEnd), 3.0);
    EXPECT_LT(turnDeg, std::fabs(gf_wrapAngle(c.taxiDeg * geo::kDegToRad)) / geo::kDegToRad + 15.0);
    ASSERT_GE(reachedS, 0.0);
    EXPECT_LT(reachedS - checkS - kDelayTicks / 100.0, 25.0);
  }
}

// A push as the feed reports a wide-body's: standing, eased back at 3 kt for 65 m tail first,
// slowing into its stop, a 10-s wait, then the taxi away nose first; a report every 1 or 2 s,
// each up to 0.3 s off its hand-over. The reports that come while the push waits for the
// program's own delay and its lights are its path: the push runs along them, and neither the
// push nor the taxi after it falls behind the reports' delay by more than a few seconds, wherever
// on the stand the aircraft stood.
TEST_F(StandDepartureTest, APushKeepsTheReportsThatCameWhileItWaited) {
  struct Report { double s, eastM, northM, kt, trackDeg; };
  static constexpr Report kFeed[] = {
      {0.0, 0, 0, 0, 110},          {48.2, 0.9, -0.3, 1.3, 110},   {54.0, 8.1, -2.9, 3, 110},
      {61.1, 18.4, -6.7, 3, 110},   {69.3, 30.2, -10.9, 3, 110},   {76.5, 40.6, -14.8, 3, 110},
      {86.8, 55.6, -20.3, 3, 110},  {93.5, 65.2, -23.7, 1.5, 110}, {99.1, 65.3, -23.7, 0, 110},
      {103.8, 65.3, -23.7, 0, 110}, {111.8, 64.2, -12.7, 7.4, 27}, {119.5, 94.5, 10.6, 10, 55},
      {126.0, 121.9, 29.7, 10, 55}, {133.9, 155.5, 53.2, 10, 55},  {147.5, 212.7, 93.2, 10, 55}};
  const auto feed = [](double s) {
    std::size_t k = 0;
    while (k + 2 < std::size(kFeed) && kFeed[k + 1].s < s) ++k;
    const Report& a = kFeed[k];
    const Report& b = kFeed[k + 1];
    const double u = std::clamp((s - a.s) / (b.s - a.s), 0.0, 1.0);
    return Report{s, a.eastM + u * (b.eastM - a.eastM), a.northM + u * (b.northM - a.northM), a.kt + u * (b.kt - a.kt),
                  b.trackDeg};
  };
  // The push's end and stop lost, the aircraft stands at its last report until the next comes, 30 s
  // before it falls due, 140 m on and 120 degrees aside: it turns on the spot and taxis at that
  // report's speed. Crossing the gap at the mean of a start and that speed, it came 22 s late.
  struct Case { const char* what; double everyS, standNorthM, lostFromS = 0.0, lostToS = 0.0, mostTaxiLateS = 2.0; };
  const Case cases[] = {{"every 2 s, standing on the stand's point", 2.0, 0.0},
                        {"every 2 s, the stand's point 4 m north", 2.0, 4.0},
                        {"every 2 s, the stand's point 4 m south", 2.0, -4.0},
                        {"every second, the stand's point 4 m north", 1.0, 4.0},
                        // The gap is crossed from the last report the intake's thinning let through
                        // before it, 76 s or 80 s in as the push's start falls: 5-7 s.
                        {"every 2 s, the push's end and stop lost", 2.0, 0.0, 91.0, 136.0, 7.0}};
  constexpr std::int32_t kDelayTicks = 3000;
  constexpr double kPushEndS = 93.5, kTaxiS = 147.5;
  const Lalo pushEnd = offset(kEham, -23.7, 65.2), taxiPoint = offset(kEham, 93.2, 212.7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    g_stands[0].radius = 30.0 / 1852.0;
    g_stands[0].type = 12;
    g_stands[0].position = offset(kEham, c.standNorthM);
    g_engineTime = 1000;
    g_liveryChoices[0x4001] = std::string_view("KLM Boeing");
    parkAtElevation(0);
    int sent = 0;
    double pushEndedS = -1.0, taxiReachedS = -1.0;
    for (std::int32_t tick = 0; tick < 30000 && taxiReachedS < 0.0; ++tick, g_engineTime = 1000 + tick) {
      const double s = tick / 100.0;
      if (s >= sent * c.everyS && s <= kTaxiS + 20.0) {
        const Report r = feed(sent * c.everyS);
        const bool lost = r.s > c.lostFromS && r.s < c.lostToS;
        Rec rec = Rec(0x4001, "DLH392", "B77W").registration("PH-BXA").at(offset(kEham, r.northM, r.eastM));
        rec.ground(r.kt, r.trackDeg);
        rec.r.trueHeadingRad = (r.kt < 5.0 ? 290.0 : r.trackDeg) * geo::kDegToRad;
        TrafficRecord record = rec.time(1000.0 + r.s).due(g_engineTime.load() + kDelayTicks + (sent * 37 % 7 - 3) * 10);
        if (!lost) decodeMessage(record);
        ++sent;
      }
      if (g_liveAcs.empty()) continue;
      LiveAc& ac = g_liveAcs.front();
      gf_engineHooks().updateLiveAc(ac);
      if (ac.simState == SimStatus::adding2sim) ac.simState = SimStatus::active, ac.objectId = 100;
      if (ac.simState != SimStatus::active) continue;
      if (pushEndedS < 0.0 && gf_distanceNm(ac.position, pushEnd) * 1852.0 < 2.0) pushEndedS = s;
      if (gf_distanceNm(ac.position, taxiPoint) * 1852.0 < 3.0) taxiReachedS = s;
    }
    ASSERT_TRUE(pushEndedS >= 0.0 || c.lostToS > 0.0);
    ASSERT_GE(taxiReachedS, 0.0);
    // Held back, the push ran straight to the report it waited with, stopped there, and took its
    // next leg from a report 13 s on: 50-60 s behind. Thinned as it slowed, its last leg ran at
    // 2 kt: 40 s behind.
    if (c.lostToS == 0.0) {
      EXPECT_LE(pushEndedS - kPushEndS - kDelayTicks / 100.0, 6.5);
    }
    EXPECT_LE(taxiReachedS - kTaxiS - kDelayTicks / 100.0, c.mostTaxiLateS);
  }
}

// A push as the feed gave D-AIXA's: standing, 1 m back at 1.3 kt, 8.6 m back at 3 kt, then on at
// 3 kt. Due with its first step of 3 m, it left its stand as the reports stood 8.6 m out and ran
// 4-6 s behind them all the way. It leaves with its reports, or as the report confirming the push
// comes when that is later, and never makes time up faster than the reports' pace.
TEST_F(StandDepartureTest, APushLeavesItsStandWithItsReports) {
  struct Case {
    const char* what;
    double everyS;
    std::uint32_t seed;
    std::int32_t delayTicks;
    double mostLateS;
    double stepKt = 3.0;  // the first report 3 m out
  };
  const Case cases[] = {{"every 7 s, 31 s behind, as D-AIXA", 7.0, 1, 3100, 1.0},
                        {"every 7 s, 30 s behind", 7.0, 2, 3000, 1.0},
                        {"every 5 s", 5.0, 3, 3100, 1.0},
                        {"every 2 s", 2.0, 5, 3100, 1.0},
                        {"every 16 s: confirmed 6 s after the reports moved", 16.0, 8, 3100, 7.0},
                        // No speed to reckon back with: due at that report, as before.
                        {"every 7 s, the first report 3 m out without a speed", 7.0, 1, 3100, 6.0, 0.0}};
  constexpr double kPushMps = 3.0 * motion::kMetresPerSecondPerKt, kFirstMoveS = 77.67, kStepS = 83.44;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    g_stands[0].radius = 30.0 / 1852.0;
    g_stands[0].type = 12;
    g_engineTime = 1000;
    g_liveryChoices[0x4001] = std::string_view("KLM Boeing");
    parkAtElevation(0);
    struct Report { double s, backM, kt; };
    std::vector<Report> feed;
    for (double t = 0.0; t < 69.38; t += c.everyS) feed.push_back({t, 0.0, 0.0});
    feed.insert(feed.end(), {{69.38, 0.0, 0.0}, {kFirstMoveS, 1.0, 1.3}, {kStepS, 8.6, c.stepKt}});
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (double t = kStepS + c.everyS + jitter(random); feed.back().backM < 70.0; t += c.everyS + jitter(random))
      feed.push_back({t, std::min(70.0, 8.6 + (t - kStepS) * kPushMps), 3.0});
    for (const double endS = feed.back().s; feed.back().s < endS + 30.0;)
      feed.push_back({feed.back().s + 3.0, 70.0, 0.0});
    std::size_t sent = 0, passed = 0;
    double leftS = -1.0, worstLateS = 0.0, fastestMps = 0.0, lastBackM = 0.0;
    std::optional<Lalo> start;
    for (std::int32_t tick = 0; tick < 20000; ++tick, g_engineTime = 1000 + tick) {
      const double s = tick / 100.0;
      for (; sent < feed.size() && feed[sent].s <= s; ++sent) {
        Rec rec = Rec(0x4001, "DLH392", "B77W").registration("PH-BXA").at(offset(kEham, -feed[sent].backM));
        rec.ground(feed[sent].kt, 180.0);
        rec.r.trueHeadingRad = 2.0 * geo::kPi;
        TrafficRecord record = rec.time(1000.0 + feed[sent].s).due(g_engineTime.load() + c.delayTicks);
        decodeMessage(record);
      }
      if (g_liveAcs.empty()) continue;
      LiveAc& ac = g_liveAcs.front();
      gf_engineHooks().updateLiveAc(ac);
      if (ac.simState == SimStatus::adding2sim) ac.simState = SimStatus::active, ac.objectId = 100;
      if (ac.simState != SimStatus::active) continue;
      if (!start) start = ac.position;
      const double backM = gf_distanceNm(ac.position, *start) * 1852.0;
      if (leftS < 0.0 && backM > 0.5) leftS = s;
      if (tick % 100 == 0) fastestMps = std::max(fastestMps, backM - lastBackM), lastBackM = backM;
      for (; passed < feed.size() && backM >= feed[passed].backM - 0.5; ++passed)
        if (feed[passed].backM > 0.0) worstLateS = std::max(worstLateS, s - feed[passed].s - c.delayTicks / 100.0);
    }
    ASSERT_EQ(passed, feed.size());
    const double firstMoveDueS = kFirstMoveS + c.delayTicks / 100.0;
    EXPECT_GE(leftS, firstMoveDueS - 2.0);
    EXPECT_LE(leftS, firstMoveDueS + c.mostLateS);
    EXPECT_LE(worstLateS, c.mostLateS);
    EXPECT_LE(fastestMps, 3.1 * motion::kMetresPerSecondPerKt);
  }
}

}  // namespace
