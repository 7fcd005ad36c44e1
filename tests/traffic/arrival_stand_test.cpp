// A landed aircraft chooses the stand it enters, and who else holding a stand gives way: through
// the engine's hooks as installed and its live-versus-parked pass.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "traffic/arrival_stand.h"
#include "traffic/live_registry.h"
#include "traffic/stand_conflicts.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;

using geo::kDegToRad;
constexpr std::uint32_t kGateHeavy = 10;

class ArrivalStandTest : public EngineTest {
 protected:
  void TearDown() override {
    g_stands.clear();
    EngineTest::TearDown();
  }
  // A stand heading north; radius in metres.
  static Stand& addStand(const char* name, const Lalo& position, double radiusM = 14.0,
                         std::uint32_t type = kGateHeavy) {
    // reserve only ever grows the capacity, so up to eight stands keep their returned references
    // valid; the grid test reserves 400 first, which makes this call do nothing there.
    g_stands.reserve(8);  // references to earlier stands stay good
    Stand& stand = g_stands.emplace_back(name, std::vector<StandOption>{}, position, 0.0, radiusM, type, false, false,
                                         false);
    // Ids count from 1 in insertion order, so a stand's index in g_stands is its id minus one, as
    // the lookup in the order test relies on.
    stand.id = static_cast<std::uint32_t>(g_stands.size());
    return stand;
  }
  // A B738 that landed and taxis north at `speedKt`, `southM` south of EHAM.
  static LiveAc& arrival(double southM, double speedKt = 3.0, std::uint32_t hexid = 0x4840D6,
                         const char* callsign = "KLM1234") {
    // The landing_roll previous phase and the confirmed arrival make this aircraft look freshly
    // landed, which is what the stand choice looks for; the cases below switch these off one at a
    // time.
    LiveAc& a = addLive(Rec(hexid, callsign).at(offset(kEham, -southM)).ground(speedKt));
    a.prevState = FlightPhase::landing_roll;
    a.arrivalConfirmed = true;
    a.speed = speedKt;
    return a;
  }
  // A refusal counts only if both the stand id and the exact reason text match.
  static bool refused(const LiveAc& a, std::int32_t standId, const std::string& reason) {
    return std::any_of(a.standRefusals.begin(), a.standRefusals.end(),
                       [&](const StandRefusal& r) { return r.standId == standId && r.reason == reason; });
  }
  // Stand choice is driven here through the live-versus-parked pass, not by calling the chooser
  // directly.
  static void step() { gf_checkLiveWithParkedCollisions(); }
};

// Each case starts from a single stand B7 (id 1) 20 m ahead and varies speed, arrival confirmation
// and route.
TEST_F(ArrivalStandTest, WhoTakesAStand) {
  struct Case {
    const char* what;
    double speedKt;
    bool confirmed, routed;
    const char* reason;  // noted for stand 1, or "" for none
    bool takes;
    double reportsKt;  // its reports ahead reach the stand at this pace; 0: none ahead
  } cases[] = {
      {"landed here, rolling at 6 kt", 6.0, true, true, "", true, 0.0},
      {"landed here, rolling at 7 kt", 7.0, true, true, "current speed exceeds 6 kt", false, 0.0},
      {"a route but no landing seen", 3.0, false, true, "arrival context not confirmed", false, 0.0},
      {"no route, no landing, first look", 3.0, false, false, "unknown route; stand approach not confirmed", false, 0.0},
      {"landed here, its reports taxi into the stand at 5 kt", 5.0, true, true, "", true, 5.0},
  };
  for (const Case& c : cases) {
    reset();
    g_stands.clear();
    addStand("B7", kEham);
    LiveAc& a = arrival(20.0, c.speedKt);
    a.arrivalConfirmed = c.confirmed;
    // The comma sets both ends of the route in one statement, so a case has either both or
    // neither.
    if (c.routed) a.origin = IataCode("LHR"), a.destination = IataCode("AMS");
    a.pushbackSpeedKt = 3.0;
    // 20 m over the pace in m/s, times 100, gives engine ticks: at 5 kt that is 20 / 2.572 ≈ 7.78
    // s, about 778 ticks. With a pace of 0 the result is not finite, so it is read only under the
    // guards below.
    const double dueTicks = 20.0 / (c.reportsKt * 0.5144444444444445) * 100.0;
    if (c.reportsKt > 0.0) {
      // A copy of the first report keeps its other fields; the added reports put it 10 m short of
      // the stand at half the due time and stopped on the stand at the full due time.
      StreamPoint p = a.stream.front();
      p.lalo = offset(kEham, -10.0);
      p.time = g_engineTime.load() + static_cast<std::int32_t>(dueTicks / 2.0);
      a.stream.push_back(p);
      p.lalo = kEham;
      p.groundSpeed = 0.0;
      p.time = g_engineTime.load() + static_cast<std::int32_t>(dueTicks);
      a.stream.push_back(p);
    }
    step();
    if (c.reportsKt > 0.0) {
      ASSERT_GE(a.stream.size(), 2u) << c.what;
      // After the step, the second report must still fall about dueTicks ahead, within 50 ticks,
      // so the taxi in keeps the pace of the reports.
      EXPECT_NEAR(a.stream[1].time - g_engineTime.load(), dueTicks, 50.0) << c.what << ": at its reports' pace";
    }
    // If the second look counted a refusal again, the size check below would see 2 instead of 1.
    step();  // a second look notes nothing twice
    EXPECT_EQ(a.state, c.takes ? FlightPhase::parking : FlightPhase::taxi) << c.what;
    EXPECT_EQ(a.standId, c.takes ? 1 : 0) << c.what;
    EXPECT_EQ(a.standTaken, c.takes) << c.what;
    // An empty reason means no refusal may be recorded; otherwise exactly one.
    EXPECT_EQ(a.standRefusals.size(), std::string(c.reason).empty() ? 0u : 1u) << c.what;
    if (*c.reason) { EXPECT_TRUE(refused(a, 1, c.reason)) << c.what; }
  }
}

// With neither a confirmed arrival nor a route, each look compares against the previous one: 20 to
// 19.7 m (0.3 m) is not enough, and 19.7 to 19.1 m (0.6 m) is.
TEST_F(ArrivalStandTest, WithoutARouteItMustComeHalfAMetreCloser) {
  addStand("B7", kEham);
  LiveAc& a = arrival(20.0);
  a.arrivalConfirmed = false;
  step();
  EXPECT_EQ(a.state, FlightPhase::taxi) << "no earlier position to compare";
  a.position = offset(kEham, -19.7);
  step();
  EXPECT_EQ(a.state, FlightPhase::taxi) << "0.3 m closer";
  a.position = offset(kEham, -19.1);
  step();
  EXPECT_EQ(a.state, FlightPhase::parking) << "0.6 m closer";
  EXPECT_EQ(a.standId, 1);
}

// The aircraft is 20 m from the near stand and 22 m from the far one. Running both insertion
// orders shows that the table order does not decide.
TEST_F(ArrivalStandTest, TheSmallerRemainingApproachWinsInEitherOrder) {
  // Two stands side by side: the aircraft lies on the centre line of the one 5 m east.
  for (const bool nearFirst : {true, false}) {
    reset();
    g_stands.clear();
    const Lalo nearStand = offset(kEham, 0.0, 5.0);
    const Lalo farStand = offset(kEham, 2.0, 5.0);
    addStand(nearFirst ? "NEAR" : "FAR", nearFirst ? nearStand : farStand);
    addStand(nearFirst ? "FAR" : "NEAR", nearFirst ? farStand : nearStand);
    LiveAc& a = arrival(20.0);
    a.position = offset(kEham, -20.0, 5.0);
    step();
    ASSERT_EQ(a.state, FlightPhase::parking) << nearFirst;
    EXPECT_EQ(g_stands[static_cast<std::size_t>(a.standId - 1)].name, "NEAR") << nearFirst;
  }
}

// The pass looks only at the stands within reach north and south of each aircraft: it settles
// every aircraft as the walk over the whole table does, in a grid of stands of mixed sizes with
// taxiing aircraft among them, slow and fast, on and off the centre lines.
TEST_F(ArrivalStandTest, ThePassFindsWhatTheWholeTableWalkFinds) {
  g_stands.clear();
  g_stands.reserve(400);
  for (int row = 0; row < 20; ++row)
    for (int column = 0; column < 20; ++column) {
      // Radii cycle 10, 17, 24 and 31 m by stand index mod 4, so neighbouring stands differ in
      // size.
      const double radiusM = 10.0 + 7.0 * ((row * 20 + column) % 4);
      // Rows lie 45 m apart to the north and columns 40 m apart to the east, 400 stands in all.
      addStand("G", offset(kEham, row * 45.0, column * 40.0), radiusM);
    }
  std::vector<LiveAc> aircraft;
  for (int i = 0; i < 60; ++i) {
    // Every fifth aircraft taxis at 9 kt, above the 6 kt limit; the rest at 3 kt. Each aircraft
    // gets its own hexid.
    LiveAc& a = arrival(0.0, i % 5 == 0 ? 9.0 : 3.0, 0x480000 + i, "KLM");
    // Each aircraft sits 25 m south of a row, moved north by 0, 4 or 8 m, with odd ones 3 m east
    // of the column centre line.
    a.position = offset(kEham, (i % 20) * 45.0 - 25.0 + (i % 3) * 4.0, (i % 13) * 40.0 + (i % 2) * 3.0);
    // Every seventh aircraft heads 20° off north, so it is off the stands' line.
    a.heading = (i % 7 == 0 ? 20.0 : 0.0) * kDegToRad;
    // A last check position 3 m behind makes each aircraft count as having closed in by 3 m, so
    // the no-route rule alone does not stop it.
    a.lastStandCheckPos = offset(a.position, -3.0);
    // These copies keep the starting state so the pass can be rerun from exactly the same point.
    aircraft.push_back(a);
  }
  // The whole-table walk, aircraft by aircraft as the pass takes them.
  for (LiveAc& a : g_liveAcs) lf_chooseArrivalStand(a);
  // Stand id, phase and refusal count are recorded per aircraft, in g_liveAcs order.
  std::vector<std::tuple<std::int32_t, decltype(LiveAc::state), std::size_t>> walked;
  for (const LiveAc& a : g_liveAcs) walked.emplace_back(a.standId, a.state, a.standRefusals.size());
  // The pass, from the same start.
  for (Stand& stand : g_stands) stand.taken = stand.blocked = 0;
  // Index i of aircraft matches g_liveAcs, since no other aircraft were added.
  for (std::size_t i = 0; i < aircraft.size(); ++i) g_liveAcs[i] = aircraft[i];
  step();
  std::size_t took = 0;
  for (std::size_t i = 0; i < g_liveAcs.size(); ++i) {
    const LiveAc& a = g_liveAcs[i];
    EXPECT_EQ(std::make_tuple(a.standId, a.state, a.standRefusals.size()), walked[i]) << i;
    took += a.state == FlightPhase::parking;
  }
  // More than ten takes ensures the two methods agree on real choices and not only on refusals.
  EXPECT_GT(took, 10u);
}

TEST_F(ArrivalStandTest, RefusalsBeyond60MetresAreNotNoted) {
  const Stand& stand = addStand("B7", kEham);
  LiveAc& a = arrival(20.0);
  // At 60.5 m the refusal is dropped; at 59.5 m it is kept. The 10 m call repeats the same stand
  // and reason, so it is not added again.
  lf_noteStandRefusal(a, stand, "x", 60.5);
  EXPECT_TRUE(a.standRefusals.empty());
  lf_noteStandRefusal(a, stand, "x", 59.5);
  lf_noteStandRefusal(a, stand, "x", 10.0);
  EXPECT_EQ(a.standRefusals.size(), 1u);

  // A stand 70 m ahead is too far to be refused for anything.
  g_stands.clear();
  // The stand is 50 m north and the aircraft 20 m south, 70 m apart. The 9 kt speed would be
  // refused at close range, yet nothing is noted.
  addStand("B9", offset(kEham, 50.0));
  LiveAc& b = arrival(20.0, 9.0, 0x4840D7, "KLM5");
  step();
  EXPECT_TRUE(b.standRefusals.empty());
}

TEST_F(ArrivalStandTest, AB738FitsAHeavyGateByItsHalfSpan) {
  // Half span 17.9 m over a 14 m stand radius: 3.9 m overhang is allowed; the full span is not.
  const Stand& stand = addStand("G1", kEham, 14.0, kGateHeavy);
  LiveAc& a = arrival(20.0);
  // The full span does not fit, so the take that follows shows the choice is judged by half the
  // span.
  EXPECT_FALSE(stand.fitsAircraft(a.category, 2.0 * a.wingspan));
  step();
  EXPECT_EQ(a.state, FlightPhase::parking);
  EXPECT_EQ(a.standId, 1);
}

TEST_F(ArrivalStandTest, AHelicopterTakesAHelipadThoughHelipadsHaveNoParkingType) {
  // The stand has no parking type; only the heli flag lets the EC35 take it.
  Stand& pad = addStand("HELIPAD 1", kEham, 14.0, PARKING_NONE);
  pad.heli = 1;
  LiveAc& a = addLive(Rec(0x100, "LIFE1", "EC35").at(offset(kEham, -20.0)).ground(2.0));
  a.prevState = FlightPhase::landing_roll;
  a.arrivalConfirmed = true;
  a.speed = 2.0;
  step();
  EXPECT_EQ(a.standId, 1);
  EXPECT_EQ(a.state, FlightPhase::parking);
}

TEST_F(ArrivalStandTest, AFailedTakeIsNoted) {
  addStand("B7", kEham);
  // The other aircraft is 200 m away and already in the parking phase for B7, so it holds the
  // stand without standing on it.
  LiveAc& other = arrival(200.0, 0.0, 0x100, "DLH4");
  other.state = FlightPhase::parking;  // driving into B7 already
  other.standId = 1;
  LiveAc& a = arrival(20.0);
  step();
  EXPECT_EQ(a.state, FlightPhase::taxi);
  EXPECT_TRUE(refused(a, 1, "stand protected, occupied or not reserved"));
  // An aircraft driving in is not removed; the newcomer is refused instead.
  EXPECT_TRUE(removed.empty());
}

class StandConflictTest : public ArrivalStandTest {};

TEST_F(StandConflictTest, AnOccupantGivesWayOnlyWhenParked) {
  struct Case {
    const char* what;
    std::uint32_t occupantState;
    bool occupantRemoved;
  } cases[] = {
      {"parked", FlightPhase::parked, true},
      {"holding after pushback", FlightPhase::pushed_back, false},
      {"driving in", FlightPhase::parking, false},
  };
  for (const Case& c : cases) {
    reset();
    g_stands.clear();
    const Stand& stand = addStand("B7", kEham);
    LiveAc& occupant = addLive(Rec(0x100, "DLH4").at(kEham).ground(0.0), SimStatus::active, c.occupantState);
    occupant.standId = 1;
    LiveAc& a = arrival(20.0);
    // The take fails in every case, including the one where the parked occupant is removed.
    EXPECT_FALSE(lf_takeStand(a, stand, true)) << c.what << ": never in the same step";
    EXPECT_EQ(a.state, FlightPhase::taxi) << c.what;
    // removed collects the hexids of aircraft the engine removed.
    EXPECT_EQ(removed, c.occupantRemoved ? std::vector<std::uint32_t>{0x100} : std::vector<std::uint32_t>{})
        << c.what;
  }
  // Comparing to false asserts that the removal line from the parked case was logged.
  EXPECT_EQ(logText().find("DLH4     removed, KLM1234 wants to park there") == std::string::npos, false);
}

TEST_F(StandConflictTest, GhostsAndCopiesOnAStand) {
  struct Case {
    const char* what;
    const char* holder;
    const char* wanting;
    bool seen;  // the holder was seen at its stand
    bool holderRemoved;
    const char* line;
  } cases[] = {
      {"the ghost wants the flight's stand", "KLM12", "KLM12_", false, false, ""},
      {"the flight replaces its ghost", "KLM12_", "KLM12", false, true, "KLM12_   ghost, replace by KLM12"},
      {"same callsign", "KLM12", "KLM12", false, true, "ac with same callsign KLM12 wants it, remove existing"},
      {"another flight, seen at its stand", "DLH4", "KLM12", true, false, ""},
      {"another flight, never seen there", "DLH4", "KLM12", false, true,
       "DLH4     removed because another live KLM12 wants the stand ..."},
  };
  for (const Case& c : cases) {
    reset();
    g_stands.clear();
    addStand("B7", kEham);
    // The holder is parked on stand 1, while the wanting aircraft is still buffered at birth.
    LiveAc& holder = addLive(Rec(0x100, c.holder).at(kEham).ground(0.0), SimStatus::active, FlightPhase::parked);
    holder.standId = 1;
    holder.atStandSeen = c.seen;
    LiveAc& a = addLive(Rec(0x200, c.wanting).at(kEham).ground(0.0), SimStatus::buffer, FlightPhase::birth);
    // The removed holder still stands there until its record is gone.
    EXPECT_FALSE(lf_checkStandIsNotUsedByOtherLiveAircraftSub(1, a)) << c.what;
    EXPECT_EQ(removed.size(), c.holderRemoved ? 1u : 0u) << c.what;
    if (*c.line) { EXPECT_NE(logText().find(c.line), std::string::npos) << c.what; }
  }
  reset();
  LiveAc& a = addLive(Rec(0x200).at(kEham).ground(0.0), SimStatus::buffer, FlightPhase::birth);
  // With the holder gone after reset, the check passes.
  EXPECT_TRUE(lf_checkStandIsNotUsedByOtherLiveAircraftSub(1, a)) << "nobody there";
}

TEST_F(StandConflictTest, AnOccupantOfAnExcludedStandBlocksOnlyWithinBothRadii) {
  // B738s reach 44.2 m each: a neighbour 80 m away overlaps, one 100 m away does not.
  for (const double apartM : {80.0, 100.0}) {
    reset();
    g_stands.clear();
    Stand& wanted = addStand("B7", kEham);
    addStand("B8", offset(kEham, 0.0, apartM));
    wanted.excludes = {2};
    LiveAc& neighbour = addLive(Rec(0x100, "DLH4").at(offset(kEham, 0.0, apartM)).ground(0.0), SimStatus::active,
                                FlightPhase::parked);
    neighbour.standId = 2;
    LiveAc& a = arrival(20.0);
    // The 88 m threshold is twice the 44.2 m reach; 80 m falls inside it and 100 m outside.
    const bool overlaps = apartM < 88.0;
    EXPECT_EQ(lf_isStandOccupantColliding(neighbour, 2, a, wanted), overlaps) << apartM;
    // When the stands overlap, the neighbour is removed but the take still fails in that step.
    EXPECT_EQ(lf_takeStand(a, wanted, true), !overlaps) << apartM;
    EXPECT_EQ(removed.size(), overlaps ? 1u : 0u) << apartM;
    if (overlaps) {
      EXPECT_NE(logText().find("DLH4     removed by parking KLM1234 at colliding adjacent stand B7"), std::string::npos);
    }
  }
}

TEST_F(StandConflictTest, TheUsersGateAndTheStandsOverlappingItAreRefused) {
  Stand& wanted = addStand("B7", kEham);
  addStand("B8", offset(kEham, 0.0, 30.0));
  addStand("B9", offset(kEham, 0.0, 90.0));
  wanted.excludes = {2};
  // A gate name matches the stand it names and any stand the wanted stand excludes (B8 is id 2);
  // B9 is not excluded and an empty gate matches nothing.
  EXPECT_TRUE(gf_isUserStand(wanted, "B7"));
  EXPECT_TRUE(gf_isUserStand(wanted, "B8"));
  EXPECT_FALSE(gf_isUserStand(wanted, "B9"));
  EXPECT_FALSE(gf_isUserStand(wanted, "")) << "no gate, and the user is not on a stand";

  // The hook puts the user at B8, which B7 excludes, so once installed the engine refuses B7.
  hooks.isUserStand = [](const Stand& stand, const LiveAc&, std::int32_t) { return gf_isUserStand(stand, "B8"); };
  install();
  LiveAc& a = arrival(20.0);
  EXPECT_FALSE(lf_takeStand(a, wanted, true));
  EXPECT_EQ(a.state, FlightPhase::taxi);
}

}  // namespace
