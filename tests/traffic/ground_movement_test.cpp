// Ground movement: departures from a stand, the time a ground leg takes, the drive into a stand,
// and the turns built into a taxi path.
#include "traffic/ground_movement.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tests/traffic/traffic_fixture.h"
#include "traffic/ground_turns.h"
#include "traffic/leg_motion.h"
#include "traffic/movement_geometry.h"
#include "traffic/next_position.h"
#include "traffic/removal.h"
#include "traffic/takeoff.h"

namespace {

using namespace traffic_test;

using geo::kDegToRad;
using motion::kMetresPerNm;

class GroundMovement : public EngineTest {
 protected:
  // Stand A1 at EHAM heading east with the given radius (NM); a B738 parked on it.
  LiveAc& parkedOn(double radiusNm, std::int32_t standId) {
    g_stands.assign(1, Stand("A1", {}, kEham, 90.0 * kDegToRad, radiusNm * kMetresPerNm, 10, false, false, false));
    g_stands[0].id = 1;
    LiveAc& a = addLive(Rec(0x4840D6).ground(0.0), SimStatus::active, FlightPhase::parked);
    a.standId = standId;
    a.standPos = kEham;
    a.standHeading = 90.0 * kDegToRad;
    a.heading = 90.0 * kDegToRad;
    a.stream.push_back(a.stream.front());
    a.departureStarted = true;
    return a;
  }
  void TearDown() override {
    g_stands.clear();
    EngineTest::TearDown();
  }
};

TEST_F(GroundMovement, PushbackAndPullOutFromTheStand) {
  struct Case {
    const char* what;
    double radiusNm;
    std::int32_t standId;
    std::uint8_t kind;
    std::uint32_t state;   // after the step
    double alongM;         // of the new point 1 from the aircraft along the stand heading
    const char* logLine;
  } cases[] = {
      {"pushback", 0.02, 1, 0, FlightPhase::pushing_back, -0.05 * kMetresPerNm, ""},
      {"radius 0", 0.0, 1, 0, FlightPhase::parked, NAN, "invalid stand radius for stand A1, callsign KLM1234"},
      {"no stand", 0.02, 0, 0, FlightPhase::parked, NAN, "invalid stand radius for stand sid==0?"},
      {"pull-out: one full span", 0.02, 1, 1, FlightPhase::taxi, 35.8, "A1            : KLM1234  pulling out"},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = parkedOn(c.radiusNm, c.standId);
    a.departureKind = c.kind;
    nextPosGround(a);
    EXPECT_EQ(a.state, c.state) << c.what;
    EXPECT_NE(logText().find(c.logLine), std::string::npos) << c.what;
    if (std::isnan(c.alongM)) {
      EXPECT_FALSE(a.departureStarted) << c.what << ": the request is cleared";
      EXPECT_EQ(a.stream.size(), 2u) << c.what;
      continue;
    }
    const RelativeGeometry g = gf_relativeGeometry(kEham, a.standHeading, a.stream[1].lalo);
    EXPECT_NEAR(g.alongM, c.alongM, 0.05) << c.what;
    EXPECT_NEAR(g.crossM, 0.0, 0.05) << c.what;
    if (c.kind == 0) {
      ASSERT_EQ(a.stream.size(), 3u) << c.what;
      EXPECT_TRUE(a.stream[2].repeated && a.stream[2].lalo == a.stream[1].lalo) << "a stop at the end of the push";
      EXPECT_TRUE(a.departureStarted) << "held until the push ends";
    } else {
      EXPECT_FALSE(a.departureStarted);
    }
  }
}

TEST_F(GroundMovement, TheEndOfThePushbackReleasesTheRequest) {
  LiveAc& a = parkedOn(0.02, 1);
  nextPosGround(a);  // pushing back
  a.stream.pop_front();
  nextPosGround(a);
  EXPECT_EQ(a.state, FlightPhase::pushed_back);
  EXPECT_FALSE(a.departureStarted);
  EXPECT_EQ(a.pushbackTurnHeading, 900.0);
}

// A new object half-way through the push (the simulator's new session, a new livery) goes on from
// where the old one was to the push's end; only there does the push end.
TEST_F(GroundMovement, APushCreatedAgainHalfWayGoesOnToItsEnd) {
  for (const bool newSession : {true, false}) {
    reset();
    LiveAc& a = parkedOn(0.02, 1);
    nextPosGround(a);
    a.stream.pop_front();
    const Lalo end = a.stream.front().lalo;
    a.position = Lalo{(kEham.lat + end.lat) / 2.0, (kEham.lon + end.lon) / 2.0};
    if (newSession)
      gf_recreateLostLiveAc(a);
    else
      liveryRespawn(a);
    ASSERT_EQ(a.stream.size(), 3u) << newSession;
    nextPosGround(a);
    EXPECT_EQ(a.state, FlightPhase::pushing_back) << newSession;
    EXPECT_EQ(a.stream[1].lalo, end) << newSession;
    a.stream.pop_front();
    nextPosGround(a);
    EXPECT_EQ(a.state, FlightPhase::pushed_back) << newSession << ": at the push's end";
  }
}

TEST_F(GroundMovement, LegTimeAndATurnOnTheSpot) {
  for (const double turnDeg : {0.0, 90.0}) {
    reset();
    hooks.acSpeedKt = [](LiveAc& a) { return a.stream[0].groundSpeed; };
    install();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x4840D6).ground(20.0));
    a.stream.push_back(a.stream.front());
    a.stream[1].lalo = offset(kEham, 0.01 * kMetresPerNm);
    a.stream[1].time = 1600;
    a.stream[1].feedTime = 1180;  // on time at its speed: nothing to make up
    a.heading = turnDeg * kDegToRad;
    a.turnAngle = turnDeg;
    a.turnPending = turnDeg > 3.0;
    gf_groundLegTiming(a);
    if (turnDeg == 0.0) {
      EXPECT_EQ(a.stream[1].time, 1180) << "0.01 NM at 20 kt";
      EXPECT_FALSE(a.turnHold);
      continue;
    }
    EXPECT_TRUE(a.turnHold);
    EXPECT_EQ(a.turnHoldTicks, 180u);
    // At the rate the nose really turns: a shaped rate above it would have the leg fall due first.
    const double rate = std::min(a.maxTurnPerStep, 1.2 * a.defaultTurnPerStep);
    const double turnTicks = std::max(25.0, std::ceil(85.0 * kDegToRad / rate));
    EXPECT_EQ(a.stream[1].time, 1000 + 180 + static_cast<std::int32_t>(turnTicks)) << "the turn comes first";
  }
  // Standing after its push-back with its way on 40 degrees aside of the nose, bending little
  // further on: it turns toward its taxi on the spot before it rolls (off a path from its push's
  // end an MD11 rolled east at 5 kt with its nose 50-60 degrees aside). Standing elsewhere it
  // turns onto such a way as it rolls off.
  for (const std::uint32_t before : {FlightPhase::pushed_back, FlightPhase::taxi}) {
    reset();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x4840D6).ground(0.0), SimStatus::active, FlightPhase::taxi);
    a.prevState = before;
    a.heading = 0.0;
    for (const double metres : {40.0, 80.0}) {
      StreamPoint p = a.stream.front();
      p.lalo = gf_destinationPoint(kEham, {(metres > 40.0 ? 43.0 : 40.0) * kDegToRad, metres * 3.2808399});
      p.groundSpeed = 10.0, p.time = 1000 + static_cast<std::int32_t>(metres * 20.0);
      a.stream.push_back(p);
    }
    a.trackToNext = gf_bearingRad(a.stream[0].lalo, a.stream[1].lalo);
    nextPosGround(a);
    const bool pushed = before == FlightPhase::pushed_back;
    EXPECT_EQ(a.turnHold, pushed) << gf_flightPhaseName(before);
    EXPECT_EQ(a.legPlan.hasTurn() || a.legPlan.hasCurve(), !pushed) << gf_flightPhaseName(before);
  }
  // Rolling along reports that turn off the runway, leg by leg, the nose comes round onto each leg
  // within its first half: at 25 kt's own rate it fell up to 7 degrees behind the motion.
  struct Leg {
    std::uint32_t state;
    bool pending;  // a turn without a path at its start
  };
  for (const Leg leg : {Leg{FlightPhase::landing_roll, false}, Leg{FlightPhase::taxi, false}, Leg{FlightPhase::taxi, true}}) {
    const std::uint32_t state = leg.state;
    reset();
    hooks.acSpeedKt = [](LiveAc& a) { return a.stream[0].groundSpeed; };
    install();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x4840D6).ground(25.0), SimStatus::active, state);
    a.stream.push_back(a.stream.front());
    a.stream[1].lalo = offset(kEham, 25.7);  // 2 s at 25 kt
    a.stream[1].time = 1200;
    a.heading = 8.0 * kDegToRad;  // the reports turn 4 degrees a second
    a.turnAngle = 8.0;
    a.turnPending = leg.pending;
    gf_groundLegTiming(a);
    ASSERT_FALSE(a.turnHold) << gf_flightPhaseName(state);
    for (std::int32_t tick = 1000; tick < 1000 + (a.stream[1].time - 1000) / 2; ++tick) gf_moveAlongLeg(a);
    EXPECT_NEAR(gf_wrapAngle(a.heading) / kDegToRad, 0.0, 0.5) << gf_flightPhaseName(state) << (leg.pending ? ", pending" : "");
  }
}

// A departure late on its reports catches up on its roll, but taxis into its line-up at the leg's
// own pace: caught up there at three times that, it rolled through the stop.
TEST_F(GroundMovement, ALateTakeOffRollLegCatchesUpExceptIntoAStop) {
  struct Case {
    const char* what;
    bool standsAfter;  // the point after the leg's stands on its end
    double afterKt;
    std::int32_t arrival;  // 0.01 NM at 20 kt: 180 ticks at its pace, 60 caught up
  } cases[] = {
      {"rolling on", false, 20.0, 1060},
      {"into a standing point", true, 20.0, 1180},
      // Caught up into the point before its stop, it ran to 14 kt and braked 5.7 kt a second.
      {"into the last point before a stop", false, 0.0, 1180},
  };
  for (const Case& c : cases) {
    reset();
    hooks.acSpeedKt = [](LiveAc& a) { return a.stream[0].groundSpeed; };
    install();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x4840D6).ground(20.0), SimStatus::active, FlightPhase::takeoff_roll);
    a.stream.push_back(a.stream.front());
    a.stream[1].lalo = offset(kEham, 0.01 * kMetresPerNm);
    a.stream[1].time = 900;  // due a second ago
    a.stream.push_back(a.stream[1]);
    a.stream[2].repeated = c.standsAfter;
    a.stream[2].groundSpeed = c.afterKt;
    a.stream[2].time = 1900;
    gf_groundLegTiming(a);
    EXPECT_EQ(a.stream[1].time, c.arrival) << c.what;
  }
}

// How long an aircraft stands at a stop: a late line-up takes its lateness off its reported wait,
// standing a quarter of it still; no stop is left before its reports leave it.
TEST_F(GroundMovement, AStopHoldsAsItsReportsDo) {
  struct Case {
    const char* what;
    std::uint32_t state;
    std::int32_t now, reachedFeed, leavesAt, leavesFeed;
    std::int32_t expected;
    double rollMetres = 0.0, rollKt = 0.0;  // on to a moving point 6 s after the wait
    bool afterLateStop = false;  // it stood 20 s late at an earlier stop, and reaches this one on a repeated point
    std::int32_t rollLater = 0;  // the roll's point moved this much later than its report by an overrun
    // Its stream, not the aircraft, this late: the ground rules moved it later on the way, and the
    // aircraft reaches the stop on the stream's time, now.
    bool streamLate = false;
  } cases[] = {
      {"a line-up reached in time waits its 30 s", FlightPhase::takeoff_roll, 1000, 1000, 4000, 4000, 4000},
      {"20 s late it gives up 20 s of them", FlightPhase::takeoff_roll, 3000, 1000, 4000, 4000, 4000},
      {"40 s late on a minute it gives up 40 s", FlightPhase::takeoff_roll, 5000, 1000, 7000, 7000, 7000},
      {"50 s late on a minute it still stands 15 s", FlightPhase::takeoff_roll, 6000, 1000, 7000, 7000, 7500},
      // The turns onto its runway made it 11 s late on a 12-s wait: it rolls 2 s late, not 8.
      {"11 s late on 12 s it still stands 3 s", FlightPhase::takeoff_roll, 2100, 1000, 2200, 2200, 2400},
      {"a taxi stop late takes it off its wait", FlightPhase::taxi, 3000, 1000, 4000, 4000, 4000},
      {"a taxi stop run early leaves with its reports", FlightPhase::taxi, 1000, 1000, 3500, 4000, 4000},
      {"a taxi stop its stream reached 20 s late takes it off its wait", FlightPhase::taxi, 3000, 1000, 6000, 4000, 4000,
       0.0, 0.0, false, 0, true},
      {"a taxi stop its stream reached 40 s late stands no more", FlightPhase::taxi, 5000, 1000, 8000, 4000, 5025, 0.0,
       0.0, false, 0, true},
      // Its reports move it 1 m in the 6 s after the wait, at 3.8 kt: standing, then speeding up,
      // not creeping all the way.
      {"a line-up stands until its roll", FlightPhase::takeoff_roll, 1000, 1000, 4000, 4000, 4475, 1.0, 3.8},
      {"a line-up after a late stop waits its own 30 s", FlightPhase::takeoff_roll, 9000, 9000, 12000, 12000, 12000,
       0.0, 0.0, true},
      // A tick run late, or a stream run dry and extended, moved the rest of the stream 30 s later:
      // lined up in time, it still leaves and rolls with its reports.
      {"a line-up whose standing point an overrun moved later", FlightPhase::takeoff_roll, 1000, 1000, 7000, 4000, 4000},
      {"a line-up whose roll an overrun moved later", FlightPhase::takeoff_roll, 1000, 1000, 4000, 4000, 4475, 1.0, 3.8,
       false, 3000},
      // Held at the lateness it came with, it rolled 20 s late and gave up nothing.
      {"a line-up its stream reached 20 s late gives up 20 s", FlightPhase::takeoff_roll, 3000, 1000, 6000, 4000, 4000,
       0.0, 0.0, false, 0, true},
      {"50 s late on a minute by its stream it still stands 15 s", FlightPhase::takeoff_roll, 6000, 1000, 12000, 7000,
       7500, 0.0, 0.0, false, 0, true},
      {"a line-up its stream reached 3 s late gives up all 3 s", FlightPhase::takeoff_roll, 1300, 1000, 4300, 4000, 4000,
       0.0, 0.0, false, 0, true},
      // Its roll 6 s after the wait, moved as late as the stream: it rolls on time too.
      {"a line-up its stream reached 20 s late rolls on time", FlightPhase::takeoff_roll, 3000, 1000, 6000, 4000, 4475,
       1.0, 3.8, false, 2000, true},
  };
  for (const Case& c : cases) {
    reset();
    g_engineTime = c.now;
    LiveAc& a = addLive(Rec(0x4840D6).ground(0.0), SimStatus::active, c.state);
    if (c.afterLateStop) {
      a.stopFeedTime = 1000;
      a.stopReachedTick = 3000;
      a.stream.push_back(a.stream.front());
      a.stream[1].lalo = offset(kEham, 50.0);
      a.stream[1].groundSpeed = 10.0;
      gf_groundLegTiming(a);
      a.stream.pop_back();
    }
    a.stream.front().time = a.stream.front().feedTime.emplace(c.reachedFeed);
    if (c.streamLate) a.stream.front().time = c.now;
    a.stream.front().repeated = c.afterLateStop;
    a.stream.push_back(a.stream.front());
    a.stream[1].repeated = true;
    a.stream[1].time = c.leavesAt;
    a.stream[1].feedTime = c.leavesFeed;
    if (c.rollKt > 0.0) {
      a.stream.push_back(a.stream[1]);
      a.stream[2].repeated = false;
      a.stream[2].lalo = offset(kEham, c.rollMetres);
      a.stream[2].groundSpeed = c.rollKt;
      a.stream[2].feedTime = c.leavesFeed + 600;
      a.stream[2].time = *a.stream[2].feedTime + c.rollLater;
    }
    gf_groundLegTiming(a);
    EXPECT_EQ(a.stream[1].time, c.expected) << c.what;
  }
}

// Off a line-up the reports move the aircraft 1 m at 3.8 kt some seconds after their last
// standing point: it stands until it can speed up to that, instead of creeping there.
TEST_F(GroundMovement, ARollOffALineUpStandsUntilItCanSpeedUp) {
  struct Case {
    std::int32_t dueIn;
    std::int32_t standsUntil;  // 0: rolls off at once
    bool reachedLate = false;  // it reached its stop 8 s after its reports, its stream moved as much
  } cases[] = {{640, 1515}, {200, 0}, {640, 1515, true}};
  for (const Case& c : cases) {
    reset();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x4840D6).ground(0.0), SimStatus::active, FlightPhase::takeoff_roll);
    a.stream.front().repeated = true;
    a.stream.front().time = a.stream.front().feedTime.emplace(1000);  // its wait there ends now
    a.stream.push_back(a.stream.front());
    a.stream[1].repeated = false;
    a.stream[1].lalo = offset(kEham, 1.0);
    a.stream[1].groundSpeed = 3.8;
    a.stream[1].time = a.stream[1].feedTime.emplace(1000 + c.dueIn);
    if (c.reachedLate) {
      a.stopFeedTime = 0;
      a.stopReachedTick = 800;
      a.stream[1].feedTime = a.stream[1].time - 800;
    }
    gf_groundLegTiming(a);
    ASSERT_EQ(a.stream.size(), c.standsUntil ? 3u : 2u) << c.dueIn;
    if (c.standsUntil == 0) continue;
    EXPECT_TRUE(a.stream[1].repeated);
    EXPECT_EQ(a.stream[1].time, c.standsUntil) << "1.25 s to speed up at 2.5 kt/s";
  }
}

// Lined up on 09 with its roll due, a departure looks at who else of ours is on the runway: it
// stands while one is on it ahead, on its wheels or taking off or landing low, and rolls at its
// own time once the way is clear. As in the run where the departure ahead was held 13 s longer
// than this one behind their reports, and was still at 127 kt 1673 m ahead when this one's roll
// came due.
class RunwayAhead : public GroundMovement {
 protected:
  static constexpr double kRunwayM = 3500.0;
  static constexpr double kElevationFt = -11.0;
  static constexpr std::int32_t kNow = 20000;
  static constexpr std::int32_t kRollDue = kNow + 600;  // its first moving report, 20 m on at 15 kt
  static Lalo along(double metres, double asideM = 0.0) { return offset(kEham, -asideM, metres); }
  // The departure, standing at the line-up at the runway's start: it rolls off now to be at its
  // roll's first report on time.
  LiveAc& lineUp() {
    LiveAc& a = addLive(Rec(0x4840D6, "FGKCX").ground(0.0, 90.0), SimStatus::active, FlightPhase::takeoff_roll);
    a.heading = 90.0 * kDegToRad;
    a.departureRunway = DepartureRunway{"09", along(kRunwayM), 90.0, kRunwayM, 45.0, kElevationFt};
    a.stream.front().repeated = true;
    a.stream.front().time = a.stream.front().feedTime.emplace(kNow - 1000);
    a.stream.push_back(a.stream.front());
    a.stream[1].repeated = false;
    a.stream[1].lalo = along(20.0);
    a.stream[1].groundSpeed = 15.0;
    a.stream[1].time = kRollDue;
    a.stream[1].feedTime = kRollDue - 2500;  // 25 s behind its reports
    a.stopFeedTime = kNow - 4000;
    a.stopReachedTick = kNow - 1500;
    return a;
  }
  // Another of ours, on the ground or in the air at a height over the runway.
  LiveAc& other(const Lalo& at, std::uint32_t state, double heightFt, double headingDeg = 90.0,
                std::uint32_t simState = SimStatus::active) {
    Rec rec = Rec(0x4B1805, "HBJTF").at(at);
    if (heightFt > 0.0)
      rec.air(kElevationFt + heightFt, 150.0, headingDeg);
    else
      rec.ground(127.0, headingDeg);
    LiveAc& b = addLive(rec, simState, state);
    b.heading = headingDeg * kDegToRad;
    return b;
  }
};

TEST_F(RunwayAhead, ALineUpRollsOnlyOnceTheRunwayAheadIsClear) {
  struct Case {
    const char* what;
    Lalo at;
    std::uint32_t state;
    double heightFt;
    bool holds;
    double headingDeg = 90.0;
    std::uint32_t simState = SimStatus::active;
    std::int32_t heldTicks = 0;  // it has stood this long for the runway already
  } cases[] = {
      {"the departure ahead still rolls 1673 m on", along(1673.0), FlightPhase::takeoff_roll, 0.0, true},
      {"the departure ahead rotates on its wheels", along(2600.0), FlightPhase::takeoff, 0.0, true},
      {"the departure ahead is off its wheels, 20 ft up", along(2700.0), FlightPhase::takeoff, 20.0, false},
      {"the departure ahead is airborne and clear, 80 ft up", along(3000.0), FlightPhase::takeoff, 80.0, false},
      {"the departure ahead has rolled past the runway's end", along(kRunwayM + 60.0), FlightPhase::takeoff_roll, 0.0,
       false},
      {"an arrival rolls out toward it on the reciprocal", along(2200.0), FlightPhase::landing_roll, 0.0, true, 270.0},
      {"an arrival flares over the runway ahead, 10 ft up", along(900.0), FlightPhase::landing, 10.0, true},
      {"an arrival 250 ft over the runway ahead, coming down on it", along(300.0), FlightPhase::landing, 250.0, true},
      {"an arrival 400 ft over the runway, not coming down on it", along(1500.0), FlightPhase::landing, 400.0, false},
      {"an arrival turned off onto a taxiway beside the runway", along(2200.0, 60.0), FlightPhase::taxi, 0.0, false},
      {"an aircraft on the runway behind it", along(-40.0), FlightPhase::taxi, 0.0, false},
      {"an aircraft not in the simulator yet", along(1673.0), FlightPhase::takeoff_roll, 0.0, false, 90.0,
       SimStatus::buffer},
      {"no one on the runway", along(kRunwayM, 500.0), FlightPhase::taxi, 0.0, false},
      {"it has stood 3 minutes for an aircraft that never clears", along(1673.0), FlightPhase::taxi, 0.0, false, 90.0,
       SimStatus::active, 18000},
  };
  for (const Case& c : cases) {
    reset();
    g_engineTime = kNow;
    LiveAc& a = lineUp();
    a.runwayHoldTicks = c.heldTicks;
    other(c.at, c.state, c.heightFt, c.headingDeg, c.simState);
    const std::size_t logFrom = logText().size();
    gf_groundLegTiming(a);
    ASSERT_GE(a.stream.size(), 2u) << c.what;
    if (!c.holds) {
      EXPECT_FALSE(a.stream[1].repeated) << c.what << ": rolls at its own time";
      EXPECT_EQ(logText().find("holds at its line-up", logFrom), std::string::npos) << c.what;
      continue;
    }
    ASSERT_EQ(a.stream.size(), 3u) << c.what;
    EXPECT_TRUE(a.stream[1].repeated && a.stream[1].lalo == kEham) << c.what << ": stands where it is";
    EXPECT_EQ(a.stream[1].time, kNow + 100) << c.what << ": looks again in a second";
    EXPECT_GT(a.stream[2].time, kRollDue) << c.what << ": its roll later";
    EXPECT_NE(logText().find("FGKCX    holds at its line-up on runway 09: HBJTF is on it ahead", logFrom),
              std::string::npos)
        << c.what;
  }
}

// Held while the one ahead rolls on and lifts off, the departure stands the whole time and then
// rolls off as it would have at its own time, that much later: no spurt to make the stand up.
TEST_F(RunwayAhead, AHeldLineUpRollsAtItsOwnPaceOnceTheOneAheadIsAirborne) {
  g_engineTime = kNow;
  LiveAc& a = lineUp();
  LiveAc& b = other(along(1673.0), FlightPhase::takeoff_roll, 0.0);
  const std::int32_t rollOffTicks = gf_rollOffTicks(20.0, 15.0);  // speeding up as an airliner does
  std::int32_t stoodUntil = kNow;
  for (int leg = 0; leg < 40; ++leg) {
    const std::int32_t now = g_engineTime.load();
    // The one ahead on its roll, then in the air: 6 s after this one's roll came due it is 80 ft up.
    if (now >= kRollDue + 600) {
      b.onGround = false;
      b.state = FlightPhase::takeoff;
      b.altitude = kElevationFt + 80.0;
      b.position = along(3200.0);
    }
    gf_groundLegTiming(a);
    if (!a.stream[1].repeated) break;
    EXPECT_LT(now, kRollDue + 700) << "held after the runway was clear";
    stoodUntil = a.stream[1].time;
    g_engineTime = stoodUntil;
    a.stream.pop_front();
  }
  ASSERT_FALSE(a.stream[1].repeated) << "never rolled";
  EXPECT_GE(stoodUntil, kRollDue + 600) << "rolled while the one ahead was on the runway";
  EXPECT_GE(a.stream[1].time - g_engineTime.load(), rollOffTicks - 5) << "a spurt to make the stand up";
  EXPECT_LE(a.stream[1].time - g_engineTime.load(), kRollDue - kNow);
  EXPECT_EQ(a.runwayHoldTicks, 0) << "left its stop";
}

// Departures on one runway roll in their reports' order, not the order the program lined them up;
// one taxiing into its line-up is ordered by the roll its reports give it after its stand there.
TEST_F(RunwayAhead, DeparturesStandingOnOneRunwayRollInTheirReportsOrder) {
  constexpr std::int32_t kRoll = kRollDue - 2500;
  constexpr double kFar = kRunwayM - 20.0;
  struct Case {
    const char* what;
    double atM, headingDeg;
    std::optional<std::int32_t> rollFeed;  // its first moving report, if any
    std::int32_t standingFeed;             // its last standing report before that
    bool holds;
    double speedKt = 0.0;
    std::uint32_t state = FlightPhase::takeoff_roll;
    bool predicted = false;   // a taxi heading for a predicted departure runway
    double standAsideM = 0.0;  // where its standing report lies off the centre line
    double moveKt = 15.0;      // its moving report's speed
  } cases[] = {
      {"facing, rolled 10 s later", kFar, 270.0, kRoll + 1000, kRoll, false},
      {"facing, rolled 10 s sooner", kFar, 270.0, kRoll - 1000, kRoll - 1500, true},
      {"facing, rolled at once: lower hexid first", kFar, 270.0, kRoll, kRoll - 500, false},
      {"ahead the same way, rolled later", 1200.0, 90.0, kRoll + 300, kRoll, false},
      {"ahead the same way, rolled sooner", 1200.0, 90.0, kRoll - 300, kRoll - 800, true},
      {"facing, standing past this one's roll", kFar, 270.0, std::nullopt, kRoll + 2000, false},
      {"facing, its standing reports end before", kFar, 270.0, std::nullopt, kRoll - 2000, true},
      {"facing, taxiing into its line-up, rolled later", kRunwayM - 200.0, 270.0, kRoll + 1000, kRoll, false, 12.0},
      {"facing, taxiing into its line-up, rolled sooner", kRunwayM - 200.0, 270.0, kRoll - 1000, kRoll - 1500, true, 12.0},
      {"facing, a taxi for this runway stopping on it, rolled later", kRunwayM - 200.0, 270.0, kRoll + 1000, kRoll,
       false, 10.0, FlightPhase::taxi, true},
      {"facing, a taxi with no runway ahead of it", kRunwayM - 200.0, 270.0, kRoll + 1000, kRoll, true, 10.0,
       FlightPhase::taxi},
      {"crossing, its stop off the runway", 1500.0, 0.0, kRoll + 1000, kRoll, true, 10.0, FlightPhase::taxi, true, 120.0},
      {"rolling toward it, no stand ahead", kFar, 270.0, kRoll + 1000, kRoll, true, 40.0, FlightPhase::takeoff_roll,
       false, 0.0, 60.0},
  };
  for (const Case& c : cases) {
    reset();
    g_engineTime = kNow;
    LiveAc& a = lineUp();
    LiveAc& b = other(along(c.atM), c.state, 0.0, c.headingDeg);
    b.speed = c.speedKt;
    b.runwayPredicted = c.predicted;
    StreamPoint& p = b.stream.front();
    p.lalo = along(c.atM, c.standAsideM);
    p.repeated = true, p.groundSpeed = 0.0, p.feedTime = c.standingFeed;
    StreamPoint q = p;
    q.repeated = false, q.groundSpeed = c.moveKt, q.feedTime = c.rollFeed.value_or(0);
    if (c.moveKt >= 40.0) p = q;  // rolling: no stand left in its stream
    if (c.rollFeed) b.stream.push_back(q);
    gf_groundLegTiming(a);
    ASSERT_GE(a.stream.size(), 2u) << c.what;
    EXPECT_EQ(a.stream[1].repeated, c.holds) << c.what;
  }
}

// Rolling for its take-off, a departure gives the roll up for one of ours standing or crossing 800 m
// ahead, or a departure held there; not for a departure ahead rolling away or lined up to roll, one
// passing low over the runway or across it at a landing roll's speed, nor while it still taxis into
// its line-up (its next report a stop): it stands there anyway.
TEST_F(RunwayAhead, ARollIsGivenUpOnlyForOneStandingOrCrossingAhead) {
  struct Case {
    const char* what;
    double headingDeg, kt;
    std::uint32_t state;
    bool givesUp;
    std::int32_t heldTicks = 0;
    double ownKt = 30.0, ownNextKt = 60.0, heightFt = 0.0;
  } cases[] = {
      {"one standing across it", 0.0, 0.0, FlightPhase::taxi, true},
      {"one crossing at a slant", 45.0, 15.0, FlightPhase::taxi, true},
      {"a departure rolling toward it", 270.0, 60.0, FlightPhase::takeoff_roll, true},
      {"a departure ahead held at its line-up", 90.0, 0.0, FlightPhase::takeoff_roll, true, 300},
      {"a departure ahead rolling away", 90.0, 60.0, FlightPhase::takeoff_roll, false},
      {"a departure ahead lined up to roll", 90.0, 0.0, FlightPhase::takeoff_roll, false},
      {"an arrival for a crossing runway 150 ft over it", 330.0, 150.0, FlightPhase::landing, false, 0, 30.0, 60.0,
       150.0},
      {"an arrival rolling out across it", 330.0, 120.0, FlightPhase::landing_roll, false},
      {"one standing across it as this one taxis in", 0.0, 0.0, FlightPhase::taxi, false, 0, 7.0, 0.0},
  };
  for (const Case& c : cases) {
    reset();
    g_engineTime = kNow;
    LiveAc& a = lineUp();
    a.stream[0].repeated = false, a.stream[0].groundSpeed = c.ownKt;
    a.stream[1].lalo = along(150.0), a.stream[1].groundSpeed = c.ownNextKt;
    a.groundStepMetres = c.ownKt * motion::kMetresPerSecondPerKt / 100.0;
    LiveAc& b = other(along(800.0), c.state, c.heightFt, c.headingDeg);
    b.speed = c.kt, b.groundStepMetres = c.kt * motion::kMetresPerSecondPerKt / 100.0, b.runwayHoldTicks = c.heldTicks;
    b.stream.front().feedTime = kNow - 3000;  // standing since before this one's roll
    EXPECT_EQ(gf_rejectRollForRunwayAhead(a), c.givesUp) << c.what;
  }
}

// Of two departures facing each other, one rolls whichever reports roll first: never both held.
TEST_F(RunwayAhead, OfTwoDeparturesFacingEachOtherOneRolls) {
  for (const std::int32_t apart : {-1000, -1, 0, 1, 1000}) {
    reset();
    g_engineTime = kNow;
    LiveAc& a = lineUp();
    LiveAc& b = other(along(kRunwayM), FlightPhase::takeoff_roll, 0.0, 270.0);
    b.speed = 0.0;
    b.departureRunway = DepartureRunway{"27", kEham, 270.0, kRunwayM, 45.0, kElevationFt};
    b.stream = a.stream;
    for (StreamPoint& p : b.stream) p.lalo = along(kRunwayM);
    b.stream[1].lalo = along(kRunwayM - 20.0);
    *b.stream[1].feedTime += apart;
    const bool aHeld = gf_runwayTakenAhead(a) != nullptr;
    EXPECT_NE(aHeld, gf_runwayTakenAhead(b) != nullptr) << apart;
    EXPECT_EQ(aHeld, apart < 0) << apart;
  }
}

TEST_F(GroundMovement, DriveIntoTheStand) {
  const GeoPose stand{kEham, 0.0};  // heading north
  struct Case {
    double behindM, lateralM, headingDeg;
    bool check;
    std::size_t points;  // after drive2Stand
  } cases[] = {
      {1.7, 0.9, 9.0, true, 2},    // there already (1.92 m): only the stop
      {2.1, 0.0, 0.0, true, 3},    // a little short: the stand point, then the stop
      {1.0, 1.1, 0.0, true, 3},
      {1.0, 0.0, 11.0, true, 3},
      {1.0, 0.0, 0.0, false, 3},   // not asked to check
      {40.0, 5.0, 0.0, true, 4},   // aside and far: a point behind the stand first
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = addLive(Rec(0x4840D6).at(offset(kEham, -c.behindM, c.lateralM)).ground(3.0));
    a.heading = gf_normalizeAngle(c.headingDeg * kDegToRad);
    drive2Stand(a, stand, c.check);
    ASSERT_EQ(a.stream.size(), c.points) << c.behindM << " m behind, " << c.lateralM << " m aside";
    EXPECT_TRUE(a.stream.back().repeated);
    EXPECT_EQ(a.stream.back().lalo, a.stream[c.points - 2].lalo);
    if (c.points > 2) {
      EXPECT_EQ(a.stream[c.points - 2].lalo, kEham) << "the stand point";
    }
  }
}

// A taxi path: the aircraft at point 0 heading north, point 1 `legM` ahead (or at `firstDeg` to
// the right), point 2 `secondM` on at `cornerDeg` to the right.
LiveAc& taxiCorner(double legM, double cornerDeg, double speedKt = 20.0, double firstDeg = 0.0, double secondM = 60.0) {
  LiveAc& a = addLive(Rec(0x4840D6).ground(speedKt));
  StreamPoint p = a.stream.front();
  p.lalo = gf_destinationPoint(p.lalo, {firstDeg * kDegToRad, legM * 3.2808399});
  p.time += 1000;
  a.stream.push_back(p);
  p.lalo = gf_destinationPoint(p.lalo, {cornerDeg * kDegToRad, secondM * 3.2808399});
  p.time += 1000;
  a.stream.push_back(p);
  return a;
}

TEST_F(GroundMovement, TurnsBuiltIntoTheTaxiPath) {
  // The lead: 1.5 to 6 s of travel, held to 12..90 m.
  EXPECT_EQ(gf_turnLeadMetres(1.0, 7.0, 1.0), 12.0);
  EXPECT_EQ(gf_turnLeadMetres(170.0, 7.0, 60.0), 90.0);
  EXPECT_NEAR(gf_turnLeadMetres(30.0, 7.0, 20.0), 30.0 / 7.0 * 20.0 * 0.5144444444444445, 1e-9);

  struct Case {
    double legM, cornerDeg;
    bool built;
    std::size_t points;  // after the call
    bool planned, turnStart;
    double speedKt = 20.0, firstDeg = 0.0, secondM = 60.0, headingDeg = 0.0;
    double spotDeg = 0.0;  // turned on the spot before the planned turn
    std::uint32_t state = FlightPhase::taxi;
    double cornerKt = NAN;  // the corner's report, when not `speedKt`
    double cutM = 0.0;      // the corner cut by two reports this far either side of it instead
    double thirdDeg = NAN;  // a point 3, 60 m on from point 2 at this heading
  } cases[] = {
      {40.0, 2.9, false, 3, false, false},   // 3 degrees or less: nothing
      {40.0, 30.0, true, 2, true, false},    // lead 44 m reaches 0.75 x 40: planned at once
      {100.0, 30.0, true, 4, false, true},   // a long leg: the turn starts 44 m before the corner
      // Standing after its push-back, nose 135 degrees off the way to a 43-degree corner: planned
      // from the heading it turns to on the spot, not left to a creep through the corner.
      {15.4, 88.0, true, 2, true, false, 0.0, 45.0, 9.1, 180.0, 135.0},
      // Off the runway at 44 kt onto a 74 m leg 26 degrees aside: a path, its end 32 m off the runway's line.
      {82.0, 26.0, true, 2, true, false, 44.0, 0.0, 74.0, 0.0, 0.0, FlightPhase::landing_roll},
      // A stop at the corner, the next report creeping on from it: no turn through the stop.
      {40.0, 30.0, false, 3, false, false, 20.0, 0.0, 8.0, 0.0, 0.0, FlightPhase::taxi, 0.0},
      // A departure turning 37 degrees toward its runway at 7 kt: a path, not the bare corner.
      {30.0, 37.0, true, 2, true, false, 7.0, 0.0, 30.0, 0.0, 0.0, FlightPhase::takeoff_roll},
      // Off the runway at 25 kt round a 28-degree corner the reports cut in two bends of 14: one exit.
      {82.0, 28.0, true, 2, true, false, 25.0, 0.0, 74.0, 0.0, 0.0, FlightPhase::landing_roll, NAN, 13.0},
      // An 8-degree bend right before a 40-degree corner: not curved through, or the corner's
      // path would lose the report it is planned from.
      {40.0, 8.0, false, 4, false, false, 20.0, 0.0, 60.0, 0.0, 0.0, FlightPhase::taxi, NAN, 0.0, 48.0},
      // A taxi at 7 kt round a 42-degree corner its reports cut in two bends 6 m apart, the way out
      // reported again 8 m on: one path round the corner, its way out the 68 m to the report after.
      {30.0, 42.0, true, 2, true, false, 7.0, 0.0, 8.0, 0.0, 0.0, FlightPhase::taxi, NAN, 3.0, 42.0},
      // A 40-degree corner with a report 4 m after it on the way out: the path runs on to the next.
      {30.0, 40.0, true, 2, true, false, 7.0, 0.0, 4.0, 0.0, 0.0, FlightPhase::taxi, NAN, 0.0, 40.0},
      // Standing at a stop, nose 45 degrees off a way on that bends 3 degrees at point 1: a path
      // it turns along as it rolls off, not a turn start that leaves it a turn on the spot.
      {21.4, 17.0, true, 2, true, false, 0.0, 20.0, 22.7, 65.0},
      // The same with a bend of 8 degrees at point 1, still no taxi corner.
      {21.4, 12.0, true, 2, true, false, 0.0, 20.0, 22.7, 60.0},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = taxiCorner(c.legM, c.cornerDeg, c.speedKt, c.firstDeg, c.secondM);
    a.state = c.state;
    a.heading = c.headingDeg * kDegToRad;
    if (std::isfinite(c.cornerKt)) a.stream[1].groundSpeed = c.cornerKt;
    if (c.cutM > 0.0) {
      StreamPoint after = a.stream[1];
      after.lalo = gf_destinationPoint(after.lalo, {c.cornerDeg * kDegToRad, c.cutM * 3.2808399}), after.time += 100;
      a.stream[1].lalo = gf_destinationPoint(a.stream[1].lalo, {(c.firstDeg + 180.0) * kDegToRad, c.cutM * 3.2808399});
      a.stream[1].time -= 100;
      a.stream.insert(a.stream.begin() + 2, after);
    }
    if (std::isfinite(c.thirdDeg)) {
      StreamPoint p = a.stream.back();
      p.lalo = gf_destinationPoint(p.lalo, {c.thirdDeg * kDegToRad, 60.0 * 3.2808399});
      p.time += 1000;
      a.stream.push_back(p);
    }
    for (StreamPoint& p : a.stream) p.feedTime = p.time;
    EXPECT_EQ(gf_buildGroundTurn(a), c.built) << c.legM << " m, " << c.cornerDeg << " degrees";
    EXPECT_EQ(a.stream.size(), c.points) << c.legM << " m, " << c.cornerDeg << " degrees";
    EXPECT_EQ(a.legPlan.hasTurn() || a.legPlan.hasCurve(), c.planned) << c.legM;
    EXPECT_EQ(a.stream[1].turnStart, c.turnStart) << c.legM;
    if (c.turnStart) {
      EXPECT_NEAR(gf_distanceNm(a.stream[1].lalo, a.stream[2].lalo) * kMetresPerNm, 30.0 / 7.0 * 10.29, 0.2);
      // Due where it lies on the leg (at 20 kt, by its distance), not at the first point's time.
      ASSERT_TRUE(a.stream[1].feedTime.has_value());
      EXPECT_NEAR(*a.stream[1].feedTime - a.stream[0].time, 1000.0 * (1.0 - 30.0 / 7.0 * 10.29 / c.legM), 3.0);
    }
    if (c.planned) {
      // A corner the reports cut, or planned to a far report, is found again in a flat frame.
      const bool flat = c.cutM > 0.0 || std::isfinite(c.thirdDeg);
      EXPECT_NEAR(a.legPlan.legTurnAngle, std::fabs(c.cornerDeg - c.headingDeg), flat ? 1e-4 : 1e-6);
    }
    EXPECT_NEAR(gf_spotTurnBeforePlanDeg(a), c.spotDeg, 0.5) << c.legM;
  }
}

// A small jog is straightened, but not through a stop the feed reports on it, nor where its end
// is a corner or nothing is known after its end: the corner's path is planned from the jog's last
// report before it.
TEST_F(GroundMovement, ASmallJogIsStraightened) {
  struct Case {
    const char* what;
    double stopKt;
    double afterDeg;  // the leg after the jog's end; NAN: none reported yet
    bool straightened;
  } cases[] = {
      {"straight on", 15.0, 0.0, true},
      {"a stop on the jog", 0.0, 0.0, false},
      {"a corner at its end", 15.0, 40.0, false},
      {"nothing known after its end", 15.0, NAN, false},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = addLive(Rec(0x4840D6).ground(15.0));
    for (const auto& [north, east] : {std::pair{40.0, 0.5}, {80.0, 2.8}, {160.0, 0.0}}) {
      StreamPoint p = a.stream.back();
      p.lalo = offset(kEham, north, east);
      p.groundSpeed = north == 80.0 ? c.stopKt : 15.0;
      p.time += 500;
      a.stream.push_back(p);
    }
    if (std::isfinite(c.afterDeg)) {
      StreamPoint p = a.stream.back();
      p.lalo = gf_destinationPoint(p.lalo, {c.afterDeg * kDegToRad, 80.0 * 3.2808399});
      p.time += 500;
      a.stream.push_back(p);
    }
    gf_buildGroundTurn(a);
    const Lalo jog = offset(kEham, 80.0, 2.8);
    const bool kept = std::any_of(a.stream.begin(), a.stream.end(), [&](const StreamPoint& p) { return p.lalo == jog; });
    EXPECT_EQ(kept, !c.straightened) << c.what;
    if (!c.straightened) continue;
    ASSERT_EQ(a.stream.size(), 3u);
    EXPECT_EQ(a.stream[1].lalo, offset(kEham, 160.0));
    EXPECT_NEAR(gf_wrapAngle(a.trackToNext), 0.0, 1e-9);
  }
}

// A turn into a stop keeps the stop where the aircraft then waits: a report repeats it, or the next
// one moves on from it no faster than a creep. A 0 kt the aircraft passes through is rolled into at
// the mean speed.
TEST_F(GroundMovement, ATurnIntoAStopKeepsItWhereTheAircraftWaits) {
  struct Case {
    const char* what;
    bool repeated;
    double nextM;
    std::int32_t nextTicks;
    double stopKt;
  } cases[] = {
      {"a report repeats the stop", true, 0.0, 700, 0.0},
      {"the next report moves on 5 m after 9 s", false, 5.0, 900, 0.0},
      {"the next report 40 m on after 4 s", false, 40.0, 400, 20.0},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = taxiCorner(40.0, 30.0);
    a.stream[2].groundSpeed = 0.0;
    const Lalo stop = a.stream[2].lalo;
    StreamPoint next = a.stream[2];
    next.repeated = c.repeated;
    next.groundSpeed = c.repeated ? 0.0 : 8.6;
    next.lalo = gf_destinationPoint(stop, {30.0 * kDegToRad, c.nextM * 3.2808399});
    next.time += c.nextTicks;
    a.stream.push_back(next);
    makeTurnGnd(a, 30.0);
    const auto at = std::find_if(a.stream.begin(), a.stream.end(), [&](const StreamPoint& p) { return p.lalo == stop; });
    ASSERT_NE(at, a.stream.end()) << c.what;
    EXPECT_EQ(at->groundSpeed, c.stopKt) << c.what;
  }
}

TEST_F(GroundMovement, APointTwoThatRepeatsPointOneGetsNoPlan) {
  LiveAc& a = taxiCorner(40.0, 30.0);
  a.stream[2].repeated = true;
  EXPECT_FALSE(makeTurnGnd(a, 30.0));
  EXPECT_NE(logText().find("makeTurnGnd: unexpected same at stream[2], KLM1234"), std::string::npos);
}

}  // namespace
