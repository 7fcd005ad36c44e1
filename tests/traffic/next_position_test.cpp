// The movement step through the update as the program installs it: extensions when the stream
// runs dry, the guard, hovering, leg timing, the climb-out cut, the stand check and the pose.
#include "traffic/next_position.h"

#include "simlink/ai_positions.h"
#include "simlink/facility_stand.h"
#include "traffic/runway_validation.h"
#include "tests/traffic/stream_builder.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;
using stream_test::StreamBuilder;

// Engine time, in ticks, at which every case starts; each stream's first point is built at this
// tick, so each case's update runs with its first point due now.
constexpr std::int32_t kStepNow = 10000;

// Each case starts with engine time at kStepNow and the AI pose maps empty, so a pose read from
// g_aiLastPoses can only have come from the update under test.
class NextPosition : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_engineTime = kStepNow;
    gf_clearAiPoseMaps();
  }
  // Engine time, stands and pose maps are globals, so they are cleared here before the base
  // teardown; otherwise a case's stands or poses would still be there in the next test.
  void TearDown() override {
    g_engineTime = 0;
    g_stands.clear();
    gf_clearAiPoseMaps();
    EngineTest::TearDown();
  }
  // An aircraft in the simulator in the state, its stream from the builder.
  LiveAc& aircraft(const StreamBuilder& stream, std::uint32_t state, const char* model = "B738") {
    // Every aircraft gets the same hex and the callsign KLM1, which the log checks search for.
    // Table cases call again() first, so only one such aircraft is live at a time.
    LiveAc& a = addLive(Rec(0x4001, "KLM1", model), SimStatus::active, state);
    stream.into(a);
    return a;
  }
  // A clean engine for the next case of a table, at the same time.
  void again() {
    // Time and pose maps are set again because an earlier case may have moved g_engineTime forward
    // in its own loop.
    reset();
    g_engineTime = kStepNow;
    gf_clearAiPoseMaps();
  }
  // Goes through the hooks as installed, so the cases exercise the entry point the program uses;
  // the returned flag is not checked.
  static bool update(LiveAc& a) { return gf_engineHooks().updateLiveAc(a); }
  // `removed` keeps growing until reset, so each table case must start with again() or an earlier
  // removal would count.
  bool wasRemoved() const { return !removed.empty(); }
};

// A level stream at 5000 ft and 250 kt heading east from the given place, starting at kStepNow;
// callers add its points with moving().
StreamBuilder cruising(const Lalo& from = kEham) { return StreamBuilder(from, kStepNow).air(5000.0, 250.0).track(90.0); }

TEST_F(NextPosition, ADryStreamIsExtendedWhileTheBudgetLastsThenTheAircraftGoes) {
  struct Case {
    const char* what;
    std::int32_t budget, after;
    bool removes;
    std::uint32_t state = FlightPhase::flying;
    const char* logged = nullptr;  // the removal's log line on the ground
  } cases[] = {
      {"none begun: a minute's allowance", 0, 20, false},
      {"five left", 5, 4, false},
      {"the last one used", 1, -1, true},
      {"used up", -1, -1, true},
      // An arrival whose reports stopped on the runway stood out its extensions: it says why it goes.
      {"landing roll, used up", -1, -1, true, FlightPhase::landing_roll, " removed on the ground at 0 kt, fs:"},
      {"taxi, the last one used", 1, -1, true, FlightPhase::taxi, "its extensions are used up"},
  };
  // The budget row maps the count before one update to the count after: 0 becomes 20 and the
  // aircraft stays, 5 becomes 4, and 1 and -1 both end at -1 with the aircraft gone, so -1 marks a
  // spent budget.
  for (const Case& c : cases) {
    again();
    // Ground cases get a stopped ground stream, and the ground flag is also set on the aircraft
    // itself, so the removal takes the branch that writes the ground log line.
    const bool onGround = c.state != FlightPhase::flying;
    LiveAc& a = aircraft(onGround ? StreamBuilder(kEham, kStepNow).ground(0.0).moving(1) : cruising().moving(1), c.state);
    a.onGround = onGround;
    a.extensionCount = c.budget;
    update(a);
    EXPECT_EQ(wasRemoved(), c.removes) << c.what;
    if (c.logged) { EXPECT_NE(logText().find(c.logged), std::string::npos) << c.what << ": " << logText(); }
    // An airborne removal must not write the ground removal text.
    if (!onGround && c.removes) { EXPECT_EQ(logText().find(" removed on the ground"), std::string::npos) << c.what; }
    EXPECT_EQ(a.extensionCount, c.after) << c.what;
    if (!c.removes) { EXPECT_EQ(a.stream.size(), 1u) << c.what << ": one point appended, the reached one dropped"; }
  }
}

// Ours whose reports end standing on a runway leaves at once and says so: it would block others.
TEST_F(NextPosition, StandingOnARunwayWhenItsReportsEndItLeavesAtOnce) {
  struct Case {
    const char* what;
    std::uint32_t state;
    double asideM, speedKt;
    bool removes, onGround = true;
  } cases[] = {
      {"taxiing, stopped on the runway", FlightPhase::taxi, 0.0, 0.0, true},
      {"lined up for its roll", FlightPhase::takeoff_roll, 5.0, 0.0, true},
      {"an arrival stopped on the runway", FlightPhase::landing_roll, 0.0, 0.0, true},
      {"at the edge, a wing over it", FlightPhase::taxi, 35.0, 0.0, true},
      {"on a taxiway beside it", FlightPhase::taxi, 60.0, 0.0, false},
      {"still taxiing across: it brakes first", FlightPhase::taxi, 0.0, 15.0, false},
      {"in the air over it", FlightPhase::flying, 0.0, 0.0, false, false},
  };
  // Places are given relative to the runway centre: with heading 90 the east metres run along the
  // runway and northM runs across it.
  const auto east = [](double m, double northM = 0.0) { return offset(kEham, northM, m); };
  Runway r;
  // At 45 m wide the runway's half width is 22.5 m. The table counts 35 m off the centre line as
  // still on it and 60 m as off it. Every point sits 300 m east of the centre, well inside the
  // 1500 m half length.
  r.centre = kEham, r.heading = 90.0, r.length = 3000.0, r.width = 45.0, r.primaryNumber = 9, r.secondaryNumber = 27;
  r.primaryEnd = east(-1500.0), r.secondaryEnd = east(1500.0);
  for (const Case& c : cases) {
    again();
    g_parkRunways = {r};
    StreamBuilder s(east(300.0, c.asideM), kStepNow);
    LiveAc& a = aircraft((c.onGround ? s.ground(0.0) : s.air(2000.0, 150.0)).track(90.0).moving(1), c.state);
    // Speed is set on both the aircraft and its first point; at 15 kt the aircraft is not removed
    // and no message is logged.
    a.speed = a.stream.front().groundSpeed = c.speedKt;
    // The log is searched only from here on, so text written while the case was set up cannot
    // match.
    const std::size_t logFrom = logText().size();
    update(a);
    if (c.onGround) {
      // The airborne row only checks that nothing is logged; whether it stays is not checked.
      EXPECT_EQ(wasRemoved(), c.removes) << c.what;
    }
    EXPECT_EQ(logText().find("its reports ended on runway 09", logFrom) != std::string::npos, c.removes) << c.what;
  }
}

TEST_F(NextPosition, AfterFeedLossAFlightRunsOnTwentyThreeSecondExtensions) {
  LiveAc& a = aircraft(cruising().moving(1), FlightPhase::flying);
  std::int32_t extensions = 0;
  // Due time of the last point. Each time it changes, one extension has been added and the gap
  // must be exactly 300 ticks.
  std::int32_t lastDue = a.stream.back().time;
  for (std::int32_t t = kStepNow; t < kStepNow + 7000 && !wasRemoved(); ++t) {
    g_engineTime = t;
    update(a);
    if (!a.stream.empty() && a.stream.back().time != lastDue) {
      EXPECT_EQ(a.stream.back().time - lastDue, 300);
      lastDue = a.stream.back().time;
      ++extensions;
    }
  }
  EXPECT_EQ(extensions, 20);
  EXPECT_TRUE(wasRemoved());
  // Removal falls on the tick the twentieth extension runs out: 10000 + 20 * 300 = 16000. The loop
  // stops there and leaves the engine time unchanged.
  EXPECT_EQ(g_engineTime.load(), kStepNow + 20 * 300);
  EXPECT_GT(gf_distanceNm(kEham, a.position), 1.0) << "it flew on meanwhile";
}

TEST_F(NextPosition, AFeedWithItsFaultsIsFlownToItsEndWithFinitePosesOnly) {
  StreamBuilder b = cruising();
  // One stream mixing NaN speeds, repeated points, points in the past and a 3000-tick gap. The
  // loop runs tick by tick until removal, or at most 10000 ticks after the last report.
  b.reports(10, 7).nanSpeed().repeats(2).past(150).gap(3000).reports(10, 8).nanSpeed().every(400).moving(2);
  LiveAc& a = aircraft(b, FlightPhase::flying);
  const std::int32_t lastReport = a.stream.back().time;
  std::int32_t t = kStepNow;
  for (; t < lastReport + 10000 && !wasRemoved(); ++t) {
    g_engineTime = t;
    update(a);
    std::lock_guard lock(g_simObjectMapMutex);
    // at() throws when no pose was stored, so each tick must send a pose as well as keep it
    // finite.
    const AiPose& pose = g_aiLastPoses.at(a.objectId);
    ASSERT_TRUE(std::isfinite(pose.latitude) && std::isfinite(pose.longitude) && std::isfinite(pose.altitude)) << t;
  }
  EXPECT_TRUE(wasRemoved());
  EXPECT_GT(t, lastReport) << "not before its reports ran out";
}

TEST_F(NextPosition, RepeatedAirbornePointsTripTheGuard) {
  // Forty repeated airborne points trip the guard on the very first update; the log line gives the
  // callsign, a stream size of 9, the phase and the status.
  LiveAc& a = aircraft(cruising().moving(1).repeats(40), FlightPhase::flying);
  update(a);
  EXPECT_TRUE(wasRemoved());
  EXPECT_NE(logText().find("nextPosMain: guard exceeded KLM1 "), std::string::npos);
  EXPECT_NE(logText().find(", sz:9, fs:flying, st:active"), std::string::npos);
}

TEST_F(NextPosition, AStandingAirbornePointHoldsARotorcraftAndEndsAnAeroplane) {
  struct Case {
    const char* what;
    const char* model;
    double nextMetres;
    bool flagged, removes;
  } cases[] = {
      {"hovering rotorcraft", "EC35", 0.0, true, false},
      {"aeroplane, standing point not yet flagged", "B738", 0.0, false, true},
      {"aeroplane creeping 1.5 m in 10 s", "B738", 1.5, false, true},
  };
  for (const Case& c : cases) {
    again();
    StreamBuilder b = cruising();
    // The second point's speed matches the distance flown in 1000 ticks (10 s): metres / 1852 *
    // 360 kt, so 1.5 m gives about 0.29 kt.
    b.moving(1).air(5000.0, c.nextMetres / 1852.0 * 360.0).every(1000).moving(1);
    LiveAc& a = aircraft(b, FlightPhase::flying, c.model);
    // The standing flag is set by hand. Only the rotorcraft with a flagged point is held; the
    // aeroplane goes whether the point is flagged or creeping.
    a.stream[1].repeated = c.flagged;
    update(a);
    EXPECT_EQ(wasRemoved(), c.removes) << c.what;
    // An aeroplane that leaves in the air says why.
    EXPECT_EQ(logText().find(" removed in the air at ") != std::string::npos, c.removes) << c.what;
    if (c.removes) continue;
    // A held rotorcraft has zero velocity and is left with one point, due at least 25 ticks ahead.
    EXPECT_EQ(a.velocity, (Lalo{0.0, 0.0})) << c.what;
    ASSERT_EQ(a.stream.size(), 1u) << c.what;
    EXPECT_GE(a.stream.front().time, kStepNow + 25) << c.what;
  }
}

TEST_F(NextPosition, ALegDueWithin25TicksTakes25) {
  // The leg takes max(25, ahead) ticks: -50, 0, 10 and 25 all give 25, and 100 gives 100. So at
  // ahead 10 the eastward velocity per tick is east / 25.
  for (const std::int32_t ahead : {-50, 0, 10, 25, 100}) {
    again();
    LiveAc& a = aircraft(cruising().moving(2), FlightPhase::flying);
    a.stream[1].time = kStepNow + ahead;
    a.extensionCount = 5;  // on extended points the times stand as they are
    const double east = a.stream[1].lalo.lon - a.position.lon;
    update(a);
    EXPECT_DOUBLE_EQ(a.velocity.lon, east / std::max(25, ahead)) << ahead;
  }
}

TEST_F(NextPosition, AClimbOutReportFarTooSlowCutsTheStream) {
  for (const double metres : {300.0, 2500.0}) {
    again();
    StreamBuilder b = StreamBuilder(kEham, kStepNow).air(800.0, 150.0, 2000.0).track(90.0).moving(1);
    // Over 4000 ticks, 300 m gives about 15 kt and 2500 m about 121 kt.
    b.air(1500.0, metres / 1852.0 * 90.0).every(4000).moving(1);  // 40 s later
    LiveAc& a = aircraft(b, FlightPhase::takeoff);
    const StreamPoint report = a.stream[1];
    update(a);
    const bool cut = metres < 1000.0;  // 15 kt against 150: cut; 121 kt: plausible
    EXPECT_EQ(a.extensionFlag, cut) << metres;
    ASSERT_EQ(a.stream.size(), 1u) << metres;
    EXPECT_EQ(a.stream.front().lalo == report.lalo, !cut) << metres;
    // A cut sets extensionFlag, replaces the report with another point and grants 20 extensions; a
    // plausible report is kept and the count stays 0.
    EXPECT_EQ(a.extensionCount, cut ? 20 : 0) << metres;
  }
}

TEST_F(NextPosition, AStandCheckThatSaysNotYetIsAskedAgainAndNeverRemoves) {
  // One stand, id 1, at kEham, where the parking aircraft is placed.
  g_stands.assign(1, Stand("B7", {}, kEham, 0.0, 25.0, 10, false, false, false));
  g_stands[0].id = 1;
  struct Case {
    const char* what;
    std::int32_t otherUse, budget;
    std::uint32_t state;
    std::int32_t standId;
  } cases[] = {
      {"held by another: tries, then taxis on", 1, 0, FlightPhase::taxi, 0},
      {"free, with one extension left", 0, 1, FlightPhase::parked, 1},
  };
  for (const Case& c : cases) {
    again();
    // The hook returns otherUse for any stand and aircraft. It is installed after it is set,
    // because again() reset the engine.
    hooks.standUseByOtherLiveAc = [&c](std::int32_t, std::uint32_t) { return c.otherUse; };
    install();
    LiveAc& a = aircraft(StreamBuilder(kEham, kStepNow).ground(0.0).moving(1), FlightPhase::parking);
    a.standId = 1;
    a.standPos = kEham;
    a.extensionCount = c.budget;
    // 3600 ticks is twelve 300-tick intervals. The free case starts with one extension left, which
    // removes a taxiing aircraft in the first test, yet here it ends parked and stays.
    for (std::int32_t t = kStepNow; t <= kStepNow + 12 * 300; ++t) {
      g_engineTime = t;
      update(a);
    }
    EXPECT_FALSE(wasRemoved()) << c.what;
    EXPECT_EQ(a.state, c.state) << c.what;
    EXPECT_EQ(a.standId, c.standId) << c.what;
    EXPECT_FALSE(a.stream.empty()) << c.what;
  }
}

TEST_F(NextPosition, AFlightAcross180DegreesTakesTheShortWay) {
  // 8500 ticks between points; the target lies past 180, at a longitude below -179.9.
  LiveAc& a = aircraft(cruising({10.0, 179.95}).every(8500).moving(2), FlightPhase::flying);
  const Lalo target = a.stream[1].lalo;
  ASSERT_LT(target.lon, -179.9);
  double distance = gf_distanceNm(a.position, target);
  for (std::int32_t t = kStepNow; t < kStepNow + 8000; t += 10) {
    for (std::int32_t k = 0; k < 10; ++k) {
      g_engineTime = t + k;
      update(a);
    }
    // Every 10 ticks the longitude stays within 0.1 degree of 180 and the distance to the target
    // shrinks, so the aircraft never turns back through 0.
    ASSERT_GT(std::fabs(a.position.lon), 179.9) << t;
    ASSERT_LE(std::fabs(a.position.lon), 180.0) << t;
    const double now = gf_distanceNm(a.position, target);
    ASSERT_LT(now, distance) << t;
    distance = now;
  }
  // Within 0.5 NM after 8000 ticks, 500 ticks before the point is due.
  EXPECT_LT(distance, 0.5);
}

// A NaN altitude or pitch means no pose is stored. A NaN next latitude still sends a pose, finite
// in every field.
TEST_F(NextPosition, OnlyAFinitePoseReachesTheLink) {
  struct Case {
    const char* what;
    double altitude, pitch, nextLat;
    bool sent;
  } cases[] = {
      {"all finite", 5000.0, 0.0, 52.4, true},
      {"altitude not a number", NAN, 0.0, 52.4, false},
      {"pitch not a number", 5000.0, NAN, 52.4, false},
      {"next point not a number: no movement", 5000.0, 0.0, NAN, true},
  };
  for (const Case& c : cases) {
    again();
    LiveAc& a = aircraft(cruising().moving(2), FlightPhase::flying);
    a.altitude = c.altitude;
    a.pitch = c.pitch;
    a.stream[1].lalo.lat = c.nextLat;
    update(a);
    std::lock_guard lock(g_simObjectMapMutex);
    const auto pose = g_aiLastPoses.find(a.objectId);
    ASSERT_EQ(pose != g_aiLastPoses.end(), c.sent) << c.what;
    if (!c.sent) continue;
    for (const double v : {pose->second.latitude, pose->second.longitude, pose->second.pitch, pose->second.bank,
                           pose->second.heading, pose->second.altitude, pose->second.verticalSpeed,
                           pose->second.airspeedTrue})
      EXPECT_TRUE(std::isfinite(v)) << c.what;
  }
}

TEST_F(NextPosition, AGroundPointBehindThePredictedRunwayIsDroppedOnce) {
  LiveAc& a = aircraft(StreamBuilder(kEham, kStepNow).ground(10.0).track(270.0).moving(3), FlightPhase::taxi);
  a.runwayPredicted = true;
  a.predictedRunway = "09-27:09";
  // Radians: pi / 2 is east, while the points track 270.
  a.predictedRunwayHeading = geo::kPi / 2.0;  // the points run west, away from it
  const StreamPoint third = a.stream[2];
  // The first check drops the second point, so the third moves into its place, and it clears the
  // prediction; the second check then finds nothing to drop.
  EXPECT_TRUE(gf_checkStreamHead(a));
  EXPECT_TRUE(a.pointBehindDropped);
  ASSERT_EQ(a.stream.size(), 2u);
  EXPECT_EQ(a.stream[1].lalo, third.lalo);
  EXPECT_FALSE(gf_checkStreamHead(a)) << "only one point is dropped";
  EXPECT_FALSE(a.runwayPredicted || a.predictedRunway || a.pointBehindDropped) << "the prediction is used up";
}

// Phase and status codes map to their enumerator names; codes such as 11 and 5 throw
// std::out_of_range instead of returning a name.
TEST_F(NextPosition, PhaseAndStatusNames) {
  EXPECT_EQ(gf_flightPhaseName(FlightPhase::pushing_back), "pushing_back");
  EXPECT_EQ(gf_flightPhaseName(FlightPhase::landing_roll), "landing_roll");
  EXPECT_EQ(gf_flightPhaseName(FlightPhase::birth), "birth");
  EXPECT_EQ(gf_simStatusName(SimStatus::removingfromsim), "removingfromsim");
  EXPECT_THROW(gf_flightPhaseName(11), std::out_of_range);
  EXPECT_THROW(gf_simStatusName(5), std::out_of_range);
}

}  // namespace
