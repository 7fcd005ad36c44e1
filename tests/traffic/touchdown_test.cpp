// Ground reports, the touch-down, parking over a static aircraft, live against parked aircraft and
// the flight plan of a new object: through the engine's hooks as installed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "appbase/gui.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "traffic/delayed_sim_commands.h"
#include "traffic/flight_plans.h"
#include "traffic/live_registry.h"
#include "traffic/touchdown.h"

#include <optional>
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;
namespace fs = std::filesystem;

using geo::kDegToRad;

class TouchdownTest : public EngineTest {
 protected:
  void TearDown() override {
    g_stands.clear();
    takeMessages();
    EngineTest::TearDown();
  }
  // The flight messages posted to the window since the last call.
  static std::string takeMessages() {
    std::string text;
    std::lock_guard lock(g_gui.queueMutex);
    for (const GuiUpdate& update : g_gui.queue)
      if (const auto* message = std::get_if<gui::ShowMessage>(&update)) text += message->text + "\n";
    g_gui.queue.clear();
    return text;
  }
  // Builds the command these tests hand to the ground-report code. value1 carries the ground
  // altitude and value2 the reported height in feet. hexid carries the on-ground flag as 1 or 0.
  static DelayedSimCommand report(double groundFt, double heightFt, bool onGround = true) {
    DelayedSimCommand c;
    c.kind = 3;
    c.value1 = groundFt;
    c.value2 = heightFt;
    c.hexid = onGround ? 1 : 0;
    return c;
  }
  // The stand's id is its 1-based place in g_stands, taken from the size after emplace_back;
  // addStatic relies on this when it indexes standId - 1. emplace_back can reallocate, so a
  // returned reference stays valid only until the next stand is added.
  static Stand& addStand(const char* name, const Lalo& position) {
    Stand& stand =
        g_stands.emplace_back(name, std::vector<StandOption>{}, position, 0.0, 14.0, 10, false, false, false);
    stand.id = static_cast<std::uint32_t>(g_stands.size());
    return stand;
  }
  // A B738 static aircraft shown on the stand.
  static StaticAc& addStatic(std::int32_t standId, const char* callsign = "TRA55") {
    // at() throws std::out_of_range for a standId that has no stand, so the stand must be added
    // first.
    const Stand& stand = g_stands.at(static_cast<std::size_t>(standId - 1));
    StaticAc& parked = g_staticAcs.emplace_back(actest::aircraftOf("B738", callsign), standId,
                                                GeoPose{stand.position, stand.heading}, false);
    // The static gets fixed hexid and objectId values and starts active, so a test can watch it
    // switch to removingfromsim.
    parked.hexid = 7;
    parked.objectId = 900;
    parked.simState = SimStatus::active;
    return parked;
  }
};

// Each case checks the altitude the report leaves: the 100 ft ground plus a CG offset. In the nose
// case, pitch -2 lies halfway between refPitch 0 and pitchAtMeasure -4, so the offset is halfway
// between the static 8 and the measured 12, giving 10. In the airborne cases, 5 + 7.94 * sin(20°)
// ≈ 5 + 2.72 = 7.72, and a 30 degree nose-up pitch is held to the same 20 degrees.
TEST_F(TouchdownTest, GroundReportsSetTheAltitude) {
  struct Case {
    const char* what;
    bool onGround;
    std::int32_t groundCounter;
    double staticCg, measured;  // 0: none
    double pitchDeg;            // against a ground pitch of 0
    double expected;            // ft above the 100 ft ground
  } cases[] = {
      {"on the ground, measured CG only", true, 1, 0.0, 6.0, 0.0, 6.0},
      {"on the ground, static CG only", true, 1, 8.0, 0.0, 0.0, 8.0},
      {"on the ground, neither", true, 1, 0.0, 0.0, 0.0, 0.0},
      {"nose halfway down from the touch-down pitch", true, 1, 8.0, 12.0, -2.0, 10.0},
      // C172: 11 m span, 7.94 ft of tail allowance (the half span would give the 4 ft clamp).
      {"airborne after a touch-down, 20 degrees nose up", false, 2, 5.0, 0.0, -20.0, 5.0 + 7.94 * std::sin(20 * kDegToRad)},
      {"airborne, nose up beyond 20 degrees counts 20", false, 2, 5.0, 0.0, -30.0, 5.0 + 7.94 * std::sin(20 * kDegToRad)},
  };
  for (const Case& c : cases) {
    // reset() gives every case a fresh aircraft, so no measured CG or counter carries over from
    // the case before.
    reset();
    LiveAc& a = addLive(Rec(0x100, "N172SP", "C172").ground(10.0));
    a.onGround = c.onGround;
    a.state = c.onGround ? FlightPhase::taxi : FlightPhase::flying;
    a.groundCounter = c.groundCounter;
    a.cgHeightFt = c.staticCg;
    a.refPitch = 0.0;
    a.pitch = c.pitchDeg * kDegToRad;
    // The flag follows the case table's rule that a measured value of 0 means none was measured.
    a.measuredCgHeightSet = c.measured != 0.0;
    a.measuredCgHeight = c.measured;
    // This is the pitch the measured CG belongs to. The offset is interpolated between refPitch
    // and this pitch.
    a.pitchAtMeasure = -4.0 * kDegToRad;
    lf_applyGroundReport(a, report(100.0, 7.0, c.onGround));
    EXPECT_NEAR(a.altitude, 100.0 + c.expected, 0.01) << c.what;
    // In every case simAgl takes the reported 7 ft height unchanged, on the ground or not.
    EXPECT_EQ(a.simAgl, 7.0) << c.what;
  }
  // The span argument is 5.5 m given in nautical miles, and it yields the 7.94 ft used by the
  // airborne cases above.
  EXPECT_NEAR(gf_tailAllowanceFt(5.5 / 1852.0), 7.94, 0.01);
}

// With no static CG, the first report on the landing roll stores its 9.5 ft height as the measured
// CG, so altitude = 10 + 9.5 = 19.5. The later 3.0 ft report neither replaces the measured CG nor
// changes that altitude. This is why the NaN report can still be checked against 19.5.
TEST_F(TouchdownTest, TheLandingRollMeasuresTheCgOnce) {
  LiveAc& a = addLive(Rec(0x100).ground(120.0), SimStatus::active, FlightPhase::landing_roll);
  a.cgHeightFt = 0.0;
  lf_applyGroundReport(a, report(10.0, 9.5));
  EXPECT_TRUE(a.measuredCgHeightSet);
  EXPECT_DOUBLE_EQ(a.measuredCgHeight, 9.5);
  EXPECT_DOUBLE_EQ(a.altitude, 19.5);
  lf_applyGroundReport(a, report(10.0, 3.0));
  EXPECT_DOUBLE_EQ(a.measuredCgHeight, 9.5) << "kept";
  // A NaN ground altitude must leave the altitude untouched, not turn it into NaN.
  lf_applyGroundReport(a, report(std::nan(""), 3.0));
  EXPECT_DOUBLE_EQ(a.altitude, 19.5) << "a report without ground altitude moves nothing";
}

// The report reaches the aircraft through the delayed command queue, matched by objectId, rather
// than through a direct call. This exercises the path the engine takes.
TEST_F(TouchdownTest, ASimulatorReportOfTheGroundLandsTheApproach) {
  parkAtElevation(0);
  LiveAc& a = addLive(Rec(0x100).air(300.0, 140.0), SimStatus::active, FlightPhase::landing);
  a.origin = IataCode("LHR");
  a.registration = "PH-BXA";
  a.rolloutSteps = 10;
  a.pitch = -4.0 * kDegToRad;
  a.refPitch = -1.0 * kDegToRad;
  a.bank = 2.0 * kDegToRad;
  a.stream.push_back(gf_streamPoint(Rec(0x100).air(0.0, 130.0)));
  DelayedSimCommand ground = report(0.0, 5.0);
  ground.objectId = a.objectId;
  gf_queueDelayedSimCommand(ground);
  gf_processDelayedSimCommands();

  EXPECT_EQ(a.state, FlightPhase::landing_roll);
  EXPECT_TRUE(a.onGround);
  EXPECT_TRUE(a.arrivalConfirmed) << "it landed here";
  EXPECT_EQ(a.groundCounter, 1);
  EXPECT_TRUE(a.touchdownLogged);
  // Going from pitch -4 to refPitch -1 over 10 steps would be 0.3 degrees a step. The step is
  // capped at 0.02 degrees instead. The bank of 2 degrees over 10 steps gives an uncapped -0.2 a
  // step.
  EXPECT_NEAR(a.pitchStep, 0.02 * kDegToRad, 1e-9) << "the nose no faster than 2 degrees a second";
  EXPECT_NEAR(a.bankStep, -0.2 * kDegToRad, 1e-9);
  EXPECT_EQ(g_landedHexids, std::vector<std::uint32_t>{0x100});
  const std::string messages = takeMessages();
  // Rec(0x100) names no callsign, so KLM1234 comes from the fixture's default record.
  EXPECT_NE(messages.find(" KLM1234 PH-BXA "), std::string::npos) << messages;
  EXPECT_NE(messages.find(" B738 touch down at EHAM from LHR ...\n"), std::string::npos) << messages;
  // The lock is held to the end of the test while the reverse-thrust requests are read and then
  // cleared, so none is left for the next test.
  std::lock_guard lock(g_simQueueMutex);
  ASSERT_EQ(g_simReverseThrustRequests.size(), 1u);
  EXPECT_TRUE(g_simReverseThrustRequests[0].on);
  g_simReverseThrustRequests.clear();
}

// pitch -4.5 to refPitch -1 is 3.5 degrees. Over the B738's own 350 steps that is 0.01 degrees a
// step, under the 0.02 cap. Over 100 steps it would be 0.035, so the cap of 0.02 applies. With 0
// steps the cap applies too, and only that case writes the "onGround slots" log line.
TEST_F(TouchdownTest, ALandingEasesTheNoseDownOverTheCategorysSteps) {
  struct Case {
    const char* what;
    std::optional<std::int32_t> rolloutSteps;  // none: the type's own
    double expectedStep;
    bool slotsLine;
  };
  const Case cases[] = {
      {"a B738 over its 350 steps, not in one", std::nullopt, 3.5 * kDegToRad / 350, false},
      {"over 100 steps it would come down 3.5 degrees a second", 100, 0.02 * kDegToRad, false},
      {"without steps it would come down at once", 0, 0.02 * kDegToRad, true},
  };
  for (const Case& c : cases) {
    reset();
    parkAtElevation(0);
    LiveAc& a = addLive(Rec(0x100).air(30.0, 140.0), SimStatus::active, FlightPhase::landing);
    // rolloutSteps is overridden only when the case sets it; otherwise the value addLive gave the
    // type stays.
    if (c.rolloutSteps) a.rolloutSteps = *c.rolloutSteps;
    a.pitch = -4.5 * kDegToRad;
    a.refPitch = -1.0 * kDegToRad;
    lf_touchDown(a);
    EXPECT_EQ(a.state, FlightPhase::landing_roll) << c.what;
    EXPECT_NEAR(a.pitchStep, c.expectedStep, 1e-12) << c.what;
    EXPECT_EQ(logText().find("onGround slots") != std::string::npos, c.slotsLine) << c.what;
  }
}

// The two ages, 2900 and 3100 engine time units, lie on either side of 3000. Both touch-downs
// count as logged, but only the older one posts a message naming LIFE1.
TEST_F(TouchdownTest, ARotorcraftHopRightAfterItsCreationWritesNoLine) {
  for (const std::int32_t sinceCreation : {2900, 3100}) {
    reset();
    g_engineTime = 10000;
    LiveAc& a = addLive(Rec(0x100, "LIFE1", "EC35").air(50.0, 20.0), SimStatus::active, FlightPhase::landing);
    a.createdAirborne = true;
    // createdTime is counted back from the fixed engine time of 10000.
    a.createdTime = 10000 - sinceCreation;
    lf_touchDown(a);
    EXPECT_EQ(a.state, FlightPhase::landing_roll) << sinceCreation;
    EXPECT_TRUE(a.touchdownLogged) << sinceCreation;
    EXPECT_EQ(takeMessages().find("LIFE1") != std::string::npos, sinceCreation >= 3000) << sinceCreation;
  }
}

// After the touch-down and taxi, a lone 30 ft point at 0 ft/min following a ground point keeps the
// aircraft taxiing. A 160 ft point climbing 500 ft/min after an airborne 100 ft point at the same
// rate starts the take-off roll.
TEST_F(TouchdownTest, AfterLandingANoisyPointStartsNothingButAClimbTakesOff) {
  struct Case {
    const char* what;
    double lastAltitude, lastRate, altitude, rate;
    bool lastAirborne;
    std::uint32_t state;
  } cases[] = {
      {"one airborne point of noise", 0.0, 0.0, 30.0, 0.0, false, FlightPhase::taxi},
      {"60 ft at 500 ft/min", 100.0, 500.0, 160.0, 500.0, true, FlightPhase::takeoff_roll},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = addLive(Rec(0x100).air(20.0, 130.0), SimStatus::active, FlightPhase::landing);
    lf_touchDown(a);
    ASSERT_TRUE(a.arrivalConfirmed) << c.what;
    // Setting taxi makes the new point be judged against a taxiing aircraft, not one still in its
    // landing state.
    gf_changeState(a, FlightPhase::taxi);  // off the runway
    // The latest stream point is rewritten to be the case's previous report, at time 100, ahead of
    // the new report at 600.
    StreamPoint& last = a.stream.back();
    last.airborne = c.lastAirborne;
    last.altitude = c.lastAltitude;
    last.verticalRate = c.lastRate;
    last.time = 100;
    StreamPoint point = gf_streamPoint(Rec(0x100).at(offset(kEham, 150.0)).air(c.altitude, 40.0));
    point.verticalRate = c.rate;
    point.time = 600;
    gf_engineHooks().decodeExisting(a, point);
    EXPECT_EQ(a.state, c.state) << c.what;
  }
}

// Landed with no climb in sight, the reports that come climb away in steps smaller than 50 ft: they
// lift it off once they are 50 ft over the lowest of them, climbing in two reports running, and
// those it climbed through are in the air again. A flicker of the airborne flag lifts nothing.
TEST_F(TouchdownTest, AfterAnArmedTouchDownAClimbInSmallStepsLiftsItOffFromItsFirstReport) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> reports;  // ft over the field (0 on the ground), ft/min
    std::size_t airborne;                            // of them in the air once all have come
    bool liftedOff;
  } cases[] = {
      {"a flicker at 10 ft", {{10.0, 0.0}, {0.0, 0.0}}, 0, false},
      {"1,200 ft/min every 2 s", {{15.0, 1200.0}, {55.0, 1200.0}, {95.0, 1200.0}}, 3, true},
      {"400 ft/min every 2 s", {{15.0, 400.0}, {28.0, 400.0}, {41.0, 400.0}, {54.0, 400.0}, {67.0, 400.0}}, 5, true},
  };
  for (const Case& c : cases) {
    reset();
    LiveAc& a = addLive(Rec(0x100).air(20.0, 130.0), SimStatus::active, FlightPhase::landing);
    a.touchdownHoldArmed = true;
    lf_touchDown(a);
    ASSERT_TRUE(a.touchdownHold) << c.what;
    std::int32_t time = 200;
    double metres = 100.0;
    // Each report lies 120 m farther along and 200 time units later, starting at 220 m and time
    // 400. At 1200 ft/min, 95 is the first report 50 ft over the lowest 15, since 55 - 15 = 40;
    // all three are then airborne. At 400 ft/min only 67 - 15 = 52 reaches it, at the fifth
    // report, and all five are airborne.
    for (const auto& [feet, rate] : c.reports) {
      Rec rec = Rec(0x100).at(offset(kEham, metres += 120.0));
      // A report at 0 ft is made as a ground report at 120 kt, and the flicker case ends on one.
      StreamPoint point = gf_streamPoint(feet > 0.0 ? rec.air(feet, 120.0) : rec.ground(120.0, 0.0));
      point.verticalRate = rate;
      point.time = time += 200;
      gf_engineHooks().decodeExisting(a, point);
    }
    // The count covers the whole stream, not just the reports added in this case.
    const auto up = std::count_if(a.stream.begin(), a.stream.end(), [](const StreamPoint& p) { return p.airborne; });
    EXPECT_EQ(static_cast<std::size_t>(up), c.airborne) << c.what;
    EXPECT_EQ(a.state == FlightPhase::takeoff_roll, c.liftedOff) << c.what;
  }
}

// Reports of a pass over the field, some of them at or under its height or without one (the intake
// takes the height off those), between reports clearly over it: a few such are those reports'
// error and take their neighbours' heights; more, or ones that come down to the ground, are kept.
TEST_F(TouchdownTest, AFewStrayLowReportsAmongAirborneOnesTakeTheirNeighboursHeights) {
  struct Case {
    const char* what;
    std::vector<double> feet;  // over the field; 0 without a height, NaN on the ground
    bool evened;
  } cases[] = {
      {"one at the field's height", {60.0, 0.5, 40.0}, true},
      {"one without a height", {60.0, 0.0, 40.0}, true},
      {"two, one under the field", {60.0, 0.0, -5.0, 40.0}, true},
      {"five in a row", {60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 40.0}, false},
      {"before the ground", {60.0, 0.0, NAN}, false},
  };
  for (const Case& c : cases) {
    reset();
    // The field is at 1000 ft, so each report's height is 1000 + feet, and 0 feet is rewritten
    // below to a missing altitude.
    parkAtElevation(1000);
    LiveAc& a = addLive(Rec(0x100).air(1100.0, 140.0), SimStatus::active, FlightPhase::landing);
    std::int32_t time = 100;
    for (const double feet : c.feet) {
      // Positions step 100 m with time: 100 m, then 200 m and so on.
      Rec rec = Rec(0x100).at(offset(kEham, 100.0 * (time / 100)));
      const bool ground = std::isnan(feet);
      StreamPoint point = gf_streamPoint(ground ? rec.ground(120.0, 0.0) : rec.air(1000.0 + feet, 140.0));
      if (!ground && feet == 0.0) point.altitude = 0.0;
      point.time = time += 100;
      gf_engineHooks().decodeExisting(a, point);
    }
    // This assumes each decoded report appended one point. first is then the second report and
    // last the final 40 ft report, leaving the strays between them.
    const std::size_t first = a.stream.size() - c.feet.size() + 1, last = a.stream.size() - 1;
    for (std::size_t i = first; i < last && c.evened; ++i) {
      const double f = static_cast<double>(i - first + 1) / static_cast<double>(last - first + 1);
      // The strays should lie on the line from 1060 to 1040. With one stray, f = 1/2 gives 1050.
      // With two, f = 1/3 and 2/3 give about 1053.3 and 1046.7.
      EXPECT_NEAR(a.stream[i].altitude, 1060.0 - 20.0 * f, 0.5) << c.what << " " << i;
    }
    if (!c.evened) {
      // When the strays are kept, the report after the 60 ft one stays at or under the field plus
      // 1 ft.
      EXPECT_LT(a.stream[first].altitude, 1001.0) << c.what;
    }
  }
}

// Points are pushed straight into the stream without decoding, so lf_touchDown itself must find
// the climb. Index 0 is the point addLive made, and 1 to 3 are the pushed ones: 20 ft sinking,
// then 5 ft and 80 ft climbing.
TEST_F(TouchdownTest, AnArmedTouchDownFindsTheGoAroundInTheStream) {
  LiveAc& a = addLive(Rec(0x100).air(50.0, 140.0), SimStatus::active, FlightPhase::landing);
  a.touchdownHoldArmed = true;
  const struct {
    double altitude, rate;
    std::int32_t time;
  } points[] = {{20.0, -600.0, 200}, {5.0, 450.0, 400}, {80.0, 900.0, 600}};
  for (const auto& p : points) {
    StreamPoint point = gf_streamPoint(Rec(0x100).air(p.altitude, 140.0));
    point.verticalRate = p.rate;
    point.time = p.time;
    a.stream.push_back(point);
  }
  lf_touchDown(a);
  EXPECT_EQ(a.state, FlightPhase::takeoff_roll) << "the climb starts the take-off again";
  EXPECT_FALSE(a.touchdownHold);
  ASSERT_EQ(a.stream.size(), 4u);
  EXPECT_FALSE(a.stream[1].airborne) << "the report sinking to it is held on the ground";
  EXPECT_TRUE(a.stream[2].airborne && a.stream[3].airborne) << "the climb stays airborne from its first report";

  // A touch-and-go's climb reported every second at 1,200 ft/min: 20 ft a report.
  reset();
  LiveAc& b = addLive(Rec(0x100).air(30.0, 130.0), SimStatus::active, FlightPhase::landing);
  b.touchdownHoldArmed = true;
  // i = 0 to 2 are ground reports. i = 3 to 7 are climbing reports at 20, 40, 60, 80 and 100 ft.
  // With addLive's point at index 0, stream[4] is the 20 ft report.
  for (int i = 0; i < 8; ++i) {
    const bool up = i >= 3;
    StreamPoint point = gf_streamPoint(up ? Rec(0x100).air(20.0 * (i - 2), 125.0) : Rec(0x100).ground(120.0, 0.0));
    point.verticalRate = up ? 1200.0 : 0.0;
    point.time = 100 * (i + 1);
    b.stream.push_back(point);
  }
  lf_touchDown(b);
  EXPECT_EQ(b.state, FlightPhase::takeoff_roll) << "a climb in steps of 20 ft";
  EXPECT_TRUE(b.stream[4].airborne) << "lifted off at its first report in the air";
}

// The live aircraft spawns at the stand's own position while still being added. Handling it on the
// ground must put it on the ground and mark the static on its stand for removal.
TEST_F(TouchdownTest, ASpawnOntoAStandWithAStaticAircraftParksOverIt) {
  addStand("B7", kEham);
  StaticAc& parked = addStatic(1);
  LiveAc& a = addLive(Rec(0x100).at(kEham).ground(0.0), SimStatus::adding2sim, FlightPhase::parked);
  a.standId = 1;
  hp_handleGroundTraffic(a, false);
  EXPECT_TRUE(a.onGround);
  EXPECT_EQ(a.groundCounter, 1);
  EXPECT_EQ(parked.simState, SimStatus::removingfromsim);
  const std::string log = logText();
  // The stand name is padded to a fixed width before the colon in both log lines.
  EXPECT_NE(log.find("B7            : KLM1234  parks\n"), std::string::npos) << log;
  EXPECT_NE(log.find("B7            : KLM1234  parks over static TRA55 , static will be removed"), std::string::npos);
}

// Each case puts the taxiing aircraft at the case's along and cross metres from the stand. It then
// checks whether the static is removed and whether the aircraft takes the stand, which leaves it
// parking with standId 1, or taxiing with 0.
TEST_F(TouchdownTest, LiveAgainstParked) {
  struct Case {
    const char* what;
    double headingDeg;
    double crossM, alongM;  // the aircraft against the stand
    bool staticRemoved, taken;
  } cases[] = {
      {"10 degrees: removes and takes", 10.0, 0.0, -30.0, true, true},
      {"15 degrees, drifting onto the centre line", 15.0, -2.5, -20.0, true, true},
      {"15 degrees, drifting away", 15.0, 2.5, -20.0, true, false},
      {"15 degrees, 3.5 m aside", 15.0, -3.5, -20.0, true, false},
      {"15 degrees, too close to turn in", 15.0, -2.5, -12.0, true, false},
      {"46 degrees: across its path, no collision", 46.0, 0.0, -30.0, false, false},
  };
  for (const Case& c : cases) {
    reset();
    // Stands are cleared so the new stand's size-based id is 1 again in every case.
    g_stands.clear();
    addStand("B7", kEham);
    StaticAc& parked = addStatic(1);
    LiveAc& a = addLive(Rec(0x100).at(offset(kEham, c.alongM, c.crossM)).ground(5.0));
    // The aircraft is marked as coming off the landing roll before the check runs.
    a.prevState = FlightPhase::landing_roll;
    a.heading = c.headingDeg * kDegToRad;
    gf_checkLiveWithParkedCollisions();
    EXPECT_EQ(parked.simState == SimStatus::removingfromsim, c.staticRemoved) << c.what;
    EXPECT_EQ(a.state, c.taken ? FlightPhase::parking : FlightPhase::taxi) << c.what;
    EXPECT_EQ(a.standId, c.taken ? 1 : 0) << c.what;
    // In every case the check leaves prevPosition equal to position.
    EXPECT_EQ(a.prevPosition, a.position) << c.what;
  }
  // The log must name the 10-degree case's removal with its heading difference.
  EXPECT_NE(logText().find("B7            : TRA55    removed for 'live vs parked' collision avoidance with KLM1234, "
                           "delta hdg:10"),
            std::string::npos);
}

// North or south of a parked aircraft, a taxiing one touches it up to the sum of their radii and
// no farther.
TEST_F(TouchdownTest, LiveAgainstParkedAtTheEdgeOfTheirRadii) {
  // The aircraft keeps the stand's heading, so only its distance north or south decides. It is
  // placed 5 cm inside or outside the sum of both ground radii.
  struct Case {
    double side;    // 1 north of the stand, -1 south
    double beyond;  // metres past the sum of the radii
    bool removed;
  } cases[] = {{1.0, -0.05, true}, {1.0, 0.05, false}, {-1.0, -0.05, true}, {-1.0, 0.05, false}};
  for (const Case& c : cases) {
    reset();
    g_stands.clear();
    addStand("B7", kEham);
    StaticAc& parked = addStatic(1);
    LiveAc& a = addLive(Rec(0x100).at(kEham).ground(5.0));
    a.prevState = FlightPhase::landing_roll;
    a.heading = g_stands.front().heading;
    // The radii are in nautical miles, converted here to metres.
    const double reachM = (a.groundRadius + parked.groundRadius) * 1852.0;
    // A reach under 1 m would make the 5 cm margins meaningless, so the test stops there.
    ASSERT_GT(reachM, 1.0);
    a.position = offset(kEham, c.side * (reachM + c.beyond));
    gf_checkLiveWithParkedCollisions();
    EXPECT_EQ(parked.simState == SimStatus::removingfromsim, c.removed) << c.side << " " << c.beyond;
  }
}

// SetUp points JORV_APPDATA at the fixture's directory and resets the program folders so they are
// derived from it. It then publishes the sim choice under which plans are written. TearDown undoes
// these steps and clears the queued flight-plan requests under the queue mutex before the base
// teardown.
class FlightPlanHookTest : public TouchdownTest {
 protected:
  void SetUp() override {
    TouchdownTest::SetUp();
    ::setenv("JORV_APPDATA", dir.path().c_str(), 1);
    gf_resetProgramFolders();
    gf_publishSimChoice(SimChoice{1, 0});
  }
  void TearDown() override {
    gf_publishSimChoice(SimChoice{});
    ::unsetenv("JORV_APPDATA");
    gf_resetProgramFolders();
    {
      std::lock_guard lock(g_simQueueMutex);
      g_simFlightPlanRequests.clear();
    }
    TouchdownTest::TearDown();
  }
  // The requests are copied out under the lock, so the test reads them without holding it.
  static std::vector<FlightPlanCommand> queuedPlans() {
    std::lock_guard lock(g_simQueueMutex);
    return g_simFlightPlanRequests;
  }
  // An empty code leaves that end of the route unset. The fixed objectId 4711 names the plan file.
  LiveAc& routed(const char* origin, const char* destination, const char* model = "B738") {
    LiveAc& a = addLive(Rec(0x100, "KLM1234", model).air(3000.0, 200.0));
    a.objectId = 4711;
    if (*origin) a.origin = IataCode(origin);
    if (*destination) a.destination = IataCode(destination);
    return a;
  }
  // This is where plans are expected: <appdata>/JORV/orig_dest.
  const fs::path folder = dir.path() / "JORV" / "orig_dest";
};

TEST_F(FlightPlanHookTest, ANewObjectWithARouteGetsItsPlan) {
  ASSERT_TRUE(gf_ensureFlightPlanFolder());
  LiveAc& a = routed("LHR", "AMS", "EC35");
  // With both codes set, the EC35 gets a VFR plan file named after its objectId and one queued
  // request.
  lf_createFlightPlan(a);
  EXPECT_TRUE(a.hasFlightPlan);
  EXPECT_EQ(testing_support::readFile(folder / "4711.pln"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
            "<FlightPlan.FlightPlan>\n<FPType>VFR</FPType>\n<DepartureID>LHR</DepartureID>\n"
            "<DestinationID>AMS</DestinationID>\n</FlightPlan.FlightPlan>\n</SimBase.Document>\n");
  const std::vector<FlightPlanCommand> plans = queuedPlans();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].objectId, 4711u);
  EXPECT_EQ(plans[0].path, folder / "4711") << "the simulator is given the path without \".pln\"";

  // Its removal takes the plan along.
  lf_cleanupLiveAircraft(a);
  EXPECT_FALSE(fs::exists(folder / "4711.pln"));
}

TEST_F(FlightPlanHookTest, NoPlanWithoutBothCodesOrWithMsfs2024) {
  ASSERT_TRUE(gf_ensureFlightPlanFolder());
  // A route missing either code queues nothing.
  lf_createFlightPlan(routed("LHR", ""));
  lf_createFlightPlan(routed("", "AMS"));
  EXPECT_TRUE(queuedPlans().empty());

  // Under this sim choice, an aircraft already marked as having a plan loses the mark, nothing is
  // queued, and the folder stays empty.
  gf_publishSimChoice(SimChoice{2, 0});
  LiveAc& a = routed("LHR", "AMS");
  a.hasFlightPlan = true;
  lf_createFlightPlan(a);
  EXPECT_FALSE(a.hasFlightPlan);
  EXPECT_TRUE(queuedPlans().empty());
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(FlightPlanHookTest, AFileInTheFolderPlaceFailsThePlan) {
  // A regular file where the folder should be makes the folder check fail.
  fs::create_directories(folder.parent_path());
  testing_support::writeFile(folder, "");
  EXPECT_FALSE(gf_ensureFlightPlanFolder());
  LiveAc& a = routed("LHR", "AMS");
  lf_createFlightPlan(a);
  EXPECT_FALSE(a.hasFlightPlan);
  EXPECT_TRUE(queuedPlans().empty());
  const std::string log = logText();
  EXPECT_NE(log.find(fmt::format("Flight-plan path '{}' is not a directory", folder.string())), std::string::npos);
  const std::size_t failed = log.find("creating a flight plan failed");
  ASSERT_NE(failed, std::string::npos) << log;
  // rfind from the failure line checks that KLM1234 appears at or before it in the log.
  EXPECT_NE(log.rfind("KLM1234", failed), std::string::npos);
}

}  // namespace
