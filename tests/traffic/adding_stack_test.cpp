// The engine's heartbeat: the pace at which removals and creations reach the simulator link,
// the adding stack, the engine clock, and an update that throws for one aircraft only.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "traffic/adding_stack.h"
#include "traffic/live_update.h"
#include "tests/traffic/traffic_fixture.h"

namespace {

using namespace traffic_test;

class AddingStackTest : public EngineTest {
 protected:
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) lf_handleAddingStack();
  }
  static AiCreateRequest request(std::uint32_t hexid) {
    AiCreateRequest r;
    r.hexid = hexid;
    return r;
  }
  static std::vector<std::uint32_t> sentCreates() {
    std::lock_guard lock(g_simQueueMutex);
    std::vector<std::uint32_t> hexids;
    for (const AiCreateRequest& r : g_simCreateRequests) hexids.push_back(r.hexid);
    return hexids;
  }
  static void removeBlocked(SnapshotAcIdentity blocked) {
    gf_changeParameterSnapshot([&](ParameterSnapshot& s) { s.blocked = blocked; });
    gf_removeBlockedAc();
  }
  static std::size_t sentRemovals() {
    std::lock_guard lock(g_simQueueMutex);
    return g_simRemoveRequests.size();
  }
};

TEST_F(AddingStackTest, OneRemovalPer10TicksOneCreationPer20LiveBeforeStatic) {
  for (std::uint32_t id = 1; id <= 8; ++id) g_removeStack.push_back(100 + id);
  g_liveCreateQueue = {request(20001)};
  g_staticCreateQueue = {request(5), request(6)};
  struct Case {
    int tick;
    std::size_t removals;
    std::vector<std::uint32_t> creates;
  };
  const Case cases[] = {
      {9, 0, {}},
      {10, 1, {}},
      {19, 1, {}},
      {20, 2, {20001}},
      {39, 3, {20001}},
      {40, 4, {20001, 5}},
      {60, 6, {20001, 5, 6}},
  };
  int done = 0;
  for (const Case& c : cases) {
    ticks(c.tick - done);
    done = c.tick;
    EXPECT_EQ(sentRemovals(), c.removals) << "after tick " << c.tick;
    EXPECT_EQ(sentCreates(), c.creates) << "after tick " << c.tick;
    EXPECT_EQ(g_engineTime, c.tick);
  }
}

// A static copy of a live flight whose removal still waits in the queue: the simulator would show
// the registration twice if the live one were created first.
TEST_F(AddingStackTest, AStaticOfTheSameRegistrationGoesBeforeTheLiveOneIsCreated) {
  StaticAc parked;
  parked.hexid = 7;
  parked.objectId = 1011;
  parked.registration = "HB-JNA";
  parked.simState = SimStatus::removingfromsim;
  g_staticAcs.push_back(parked);
  for (std::uint32_t id = 1; id <= 4; ++id) g_removeStack.push_back(100 + id);
  g_removeStack.push_back(1011);
  AiCreateRequest live = request(20001);
  live.tailNumber = "HB-JNA";
  g_liveCreateQueue = {live};
  ticks(10);
  {
    std::lock_guard lock(g_simQueueMutex);
    ASSERT_EQ(g_simRemoveRequests.size(), 1u);
    EXPECT_EQ(g_simRemoveRequests.front(), 1011u);
  }
  EXPECT_TRUE(sentCreates().empty());
  ticks(10);
  EXPECT_EQ(sentCreates(), std::vector<std::uint32_t>{20001});
  EXPECT_EQ(sentRemovals(), 2u);
}

TEST_F(AddingStackTest, SpawnedAircraftJoinTheLiveQueueOnePerTickLatestFirst) {
  for (std::uint32_t hexid = 1; hexid <= 30; ++hexid) {
    addLive(Rec(hexid, fmt::format("KLM{}", hexid).c_str()), SimStatus::adding2sim);
    g_addingStack.push_back(hexid);
  }
  g_addingStack.insert(g_addingStack.begin() + 10, 77);  // erased meanwhile: dropped silently
  ticks(1);
  ASSERT_EQ(g_liveCreateQueue.size(), 1u);
  EXPECT_EQ(g_liveCreateQueue.front().hexid, 30u);
  ticks(19);  // the 20th tick sends the queue's front on
  EXPECT_EQ(sentCreates(), std::vector<std::uint32_t>{30});
  EXPECT_EQ(g_liveCreateQueue.size(), 19u);
  ticks(11);
  EXPECT_TRUE(g_addingStack.empty());
  EXPECT_EQ(g_liveCreateQueue.back().hexid, 1u);
  EXPECT_EQ(g_liveCreateQueue.size(), 29u);
}

// A late tick: every aircraft is updated once for each tick of it, at each tick's engine time,
// and one marked on the way is erased before the next; a tick that came early moves nothing.
TEST_F(AddingStackTest, ALateTickUpdatesEveryAircraftOnceForEachTickOfIt) {
  addLive(Rec(1, "KLM1"));
  addLive(Rec(2, "KLM2"));
  std::vector<std::pair<std::uint32_t, std::int32_t>> updated;
  hooks.updateLiveAc = [&](LiveAc& a) {
    updated.emplace_back(a.hexid, g_engineTime.load());
    return a.dropFromRegistry = a.hexid == 2 && g_engineTime.load() == 1001;
  };
  install();
  g_engineTime = 1000;
  lf_handleAddingStack(3);
  EXPECT_EQ(updated, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 1000}, {2, 1000}, {1, 1001}, {2, 1001}, {1, 1002}}));
  EXPECT_EQ(g_engineTime, 1003);
  updated.clear();
  lf_handleAddingStack(0);
  EXPECT_TRUE(updated.empty());
  EXPECT_EQ(g_engineTime, 1003);
  EXPECT_EQ(hexidsOf(g_liveAcs), std::vector<std::uint32_t>{1});
}

// While the simulator's flight stands the traffic flies on, but the simulator is sent nothing:
// no pose, creation, removal or request; once it flies again the queues go on where they were.
TEST_F(AddingStackTest, WhileTheFlightStandsTheTrafficFliesOnAndTheSimulatorIsSentNothing) {
  addLive(Rec(1, "KLM1"));
  g_removeStack.push_back(501);
  g_liveCreateQueue = {request(20001)};
  std::vector<bool> unseen;
  hooks.updateLiveAc = [&](LiveAc& a) {
    unseen.push_back(g_engineUnseen);
    return a.hexid == 0;
  };
  install();
  g_engineTime = 1000;
  for (int i = 0; i < 60; ++i) lf_flyOnUnseen(1);
  EXPECT_EQ(g_engineTime, 1060);
  EXPECT_EQ(unseen, std::vector<bool>(60, true));
  EXPECT_FALSE(g_engineUnseen);
  EXPECT_TRUE(sentCreates().empty());
  EXPECT_EQ(sentRemovals(), 0u);
  {
    std::lock_guard lock(g_simQueueMutex);
    EXPECT_TRUE(g_simCommands.empty()) << "no data request";
  }
  ticks(20);
  EXPECT_EQ(sentCreates(), std::vector<std::uint32_t>{20001});
  EXPECT_EQ(sentRemovals(), 1u);
}

// A flight ending in a pause is, at the resumption, shown where it ended, not at the paused spot,
// and removed a second later; one removed while the simulator runs goes at the usual pace.
TEST_F(AddingStackTest, AFlightWhoseLifeEndedInAPauseIsShownWhereItEndedBeforeItGoes) {
  // Ticks to its object's removal (least, most), from the resumption or from its end.
  const struct { const char* what; bool unseen, endOnGround; double endAltitude; int least, most; } cases[] = {
      {"an arrival that landed and parked in a pause", true, true, 1400.0, 100, 110},
      {"a departure lined up that climbed out of reach in a pause", true, false, 6480.0, 100, 110},
      {"a flight removed while the simulator runs", false, false, 3000.0, 0, 10},
  };
  const Lalo end{47.47, 8.53};
  for (const auto& c : cases) {
    reset();
    { std::lock_guard lock(g_simObjectMapMutex); g_aiLastPoses.clear(); }
    // Shown by the paused simulator 196 ft over the ground on final.
    addLive(Rec(0x4ca1, "GSTBA").air(1600.0, 150.0, 280.0), SimStatus::active, FlightPhase::landing).simAgl = 196.0;
    hooks = gf_defaultEngineHooks();
    int ticksToEnd = 30;
    hooks.updateLiveAc = [&](LiveAc& a) {
      if (--ticksToEnd == 0) a.position = end, a.altitude = c.endAltitude, a.onGround = c.endOnGround, noMoreNextPos(a);
      return false;
    };
    install();
    g_engineTime = 1000;
    for (int i = 0; c.unseen && i < 300; ++i) lf_flyOnUnseen(1);
    EXPECT_EQ(sentRemovals(), 0u) << c.what << ": nothing sent while the flight stands";
    int firstRemoval = -1;
    for (int tick = 1; tick <= 150 && firstRemoval < 0; ++tick) {
      ticks(1);
      if (tick == 1 && c.unseen) {
        std::lock_guard lock(g_simObjectMapMutex);
        const auto pose = g_aiLastPoses.find(0x4ca1);
        EXPECT_NE(pose, g_aiLastPoses.end()) << c.what << ": shown where it ended";
        if (pose == g_aiLastPoses.end()) continue;
        const auto& p = pose->second;
        EXPECT_TRUE(std::abs(p.latitude - end.lat) < 1e-9 && std::abs(p.longitude - end.lon) < 1e-9 &&
                    p.altitude == c.endAltitude) << c.what << ": shown at " << p.latitude << ", " << p.longitude;
      }
      if (sentRemovals() > 0) firstRemoval = tick - (c.unseen ? 0 : 30);
    }
    EXPECT_TRUE(firstRemoval >= c.least && firstRemoval <= c.most) << c.what << ": " << firstRemoval;
  }
}

// After a pause or a long stall only the flights that ended unseen wait, shown where they ended;
// one removed once the simulator runs again goes at the usual pace, queued behind those or not.
TEST_F(AddingStackTest, AfterAResumptionOnlyTheFlightsThatEndedUnseenWait) {
  const struct { const char *what, *why; int unseenTicks, calls; bool oneEndsUnseen; } cases[] = {
      {"a pause in which nothing ended", "in a pause", 1, 300, false},
      {"a stall of the program flown unseen", "after a stall of the program", 6500, 1, false},
      {"a pause in which another flight ended", "in a pause", 1, 300, true},
  };
  for (const auto& c : cases) {
    reset();
    hooks = gf_defaultEngineHooks();
    // 0x4ca1 ends 30 ticks into the unseen time when it is to; 0x4ca2 flies on.
    int ticksToEnd = 30;
    hooks.updateLiveAc = [&](LiveAc& a) {
      if (a.hexid == 0x4ca1 && c.oneEndsUnseen && --ticksToEnd == 0) noMoreNextPos(a);
      return false;
    };
    install();
    addLive(Rec(0x4ca1, "GSTBA").air(1600.0, 150.0, 280.0), SimStatus::active, FlightPhase::landing);
    LiveAc& seen = addLive(Rec(0x4ca2, "SWR12").air(5000.0, 250.0, 90.0), SimStatus::active, FlightPhase::flying);
    g_engineTime = 1000;
    for (int i = 0; i < c.calls; ++i) lf_flyOnUnseen(c.unseenTicks, c.why);
    ticks(1);
    gf_engineHooks().removeAircraftFromSim(seen);
    std::vector<std::pair<std::uint32_t, int>> sent;  // object, tick after the resumption
    for (int tick = 2; tick <= 150; ++tick) {
      ticks(1);
      std::lock_guard lock(g_simQueueMutex);
      for (std::size_t k = sent.size(); k < g_simRemoveRequests.size(); ++k) sent.emplace_back(g_simRemoveRequests[k], tick);
    }
    const auto at = [&](std::uint32_t objectId) {
      const auto it = std::find_if(sent.begin(), sent.end(), [&](const auto& s) { return s.first == objectId; });
      return it == sent.end() ? -1 : it->second;
    };
    EXPECT_TRUE(at(0x4ca2) >= 2 && at(0x4ca2) <= 20) << c.what << ": removed while seen at tick " << at(0x4ca2);
    if (c.oneEndsUnseen) {
      EXPECT_TRUE(at(0x4ca1) >= 100 && at(0x4ca1) <= 110) << c.what << ": ended unseen, removed at tick " << at(0x4ca1);
    }
  }
}

// Unseen in a pause, the simulator's height is of where the pause found it: a flight leaving in
// the air is logged with the engine's height alone. Seen, its height over the ground is the
// engine's too: the simulator's last one came from its line-up, before it climbed away.
TEST_F(AddingStackTest, AFlightEndingInTheAirInAPauseIsLoggedWithTheEnginesHeightOnly) {
  const struct { bool unseen; const char* why; double groundFt; const char *logged, *notLogged; } cases[] = {
      {true, "in a pause", 1400.0, "AUA692   removed in the air at 6480 ft, unseen in a pause, fs:", "over the ground"},
      {true, "after a stall of the program", 1400.0,
       "AUA692   removed in the air at 6480 ft, unseen after a stall of the program, fs:", "over the ground"},
      {false, "", 1400.0, "AUA692   removed in the air at 6480 ft (5080 ft over the ground), fs:", "unseen"},
      {false, "", NAN, "AUA692   removed in the air at 6480 ft, fs:", "over the ground"},
  };
  for (const auto& c : cases) {
    reset();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(0x440, "AUA692").air(6480.0, 250.0, 90.0), SimStatus::active, FlightPhase::flying);
    a.stream.front().time = 1000;
    a.extensionCount = -1;  // its reports ended
    a.simAgl = 8.0;         // on its line-up, as the simulator last saw it
    a.simGroundFt = c.groundFt;
    if (c.unseen) lf_flyOnUnseen(1, c.why); else lf_handleAddingStack();
    const std::string log = logText();
    const auto line = log.rfind("AUA692   removed in the air");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(line, log.find('\n', line) - line);
    EXPECT_TRUE(text.find(c.logged) != std::string::npos && text.find(c.notLogged) == std::string::npos) << text;
  }
}

// A flight not yet made while the flight stands is not made then: it keeps only its reports from
// the one now due on, and is made once the simulator flies again.
TEST_F(AddingStackTest, AFlightNotYetMadeWaitsForTheSimulatorKeepingItsCurrentReports) {
  for (const bool flightStands : {true, false}) {
    reset();
    g_engineTime = 5000;
    LiveAc& a = addLive(Rec(7, "SWR7").air(5000.0, 250.0, 90.0), SimStatus::buffer, FlightPhase::birth);
    a.stream.clear();
    for (const std::int32_t t : {4000, 4400, 4800, 5200, 5600}) {
      StreamPoint p = gf_streamPoint(Rec(7, "SWR7").air(5000.0, 250.0, 90.0));
      p.time = t;
      a.stream.push_back(p);
    }
    g_liveryChoices[7] = std::string_view("Stand-in B738 Test Air");
    g_engineUnseen = flightStands;
    updateLiveAc(a);
    g_engineUnseen = false;
    if (flightStands) {
      EXPECT_EQ(a.simState, SimStatus::buffer);
      ASSERT_EQ(a.stream.size(), 3u);
      EXPECT_EQ(a.stream.front().time, 4800) << "the report now due is kept, the older ones go";
      EXPECT_FALSE(a.dropFromRegistry);
    } else {
      EXPECT_NE(a.simState, SimStatus::buffer) << "made at once while the flight runs";
    }
  }
}

// A pause longer than a flight's whole life: its reports all went by unseen, and it is never made
// at its last one, where it would stand and run dry. One whose last report is still to come is
// made where its reports are when the flight runs again.
TEST_F(AddingStackTest, AFlightWhoseReportsAllWentByInAPauseIsNeverMade) {
  for (const std::int32_t lastReport : {4800, 9000}) {
    reset();
    g_engineTime = 1000;
    LiveAc& a = addLive(Rec(7, "SWR7").air(5000.0, 250.0, 90.0), SimStatus::buffer, FlightPhase::birth);
    a.stream.clear();
    for (std::int32_t t = 1200; t <= lastReport; t += 400) {
      StreamPoint p = gf_streamPoint(Rec(7, "SWR7").air(5000.0, 250.0, 90.0));
      p.time = t;
      a.stream.push_back(p);
    }
    g_liveryChoices[7] = std::string_view("Stand-in B738 Test Air");
    install();
    g_simCreateRequests.clear();
    for (int i = 0; i < 60; ++i) lf_flyOnUnseen(100);  // a minute paused
    ticks(3);
    const auto it = std::find_if(g_liveAcs.begin(), g_liveAcs.end(), [](const LiveAc& x) { return x.hexid == 7; });
    if (lastReport > g_engineTime.load()) {
      ASSERT_NE(it, g_liveAcs.end());
      EXPECT_NE(it->simState, SimStatus::buffer) << "made once the flight runs";
    } else {
      EXPECT_EQ(it, g_liveAcs.end()) << "dropped, not made at its last report";
    }
  }
}

TEST_F(AddingStackTest, AnAircraftWhoseUpdateThrowsIsReportedAndRemovedTheOthersGoOn) {
  addLive(Rec(1, "KLM1"));
  addLive(Rec(2, "KLM2"), SimStatus::buffer);
  addLive(Rec(3, "KLM3"));
  std::vector<std::uint32_t> updated;
  hooks.updateLiveAc = [&](LiveAc& a) {
    if (a.hexid == 2 || (a.hexid == 3 && a.simState == SimStatus::active)) throw std::runtime_error("bad record");
    updated.push_back(a.hexid);
    return false;
  };
  install();
  lf_handleAddingStack();
  lf_handleAddingStack();
  EXPECT_EQ(updated, (std::vector<std::uint32_t>{1, 1, 3}));
  EXPECT_EQ(removed, (std::vector<std::uint32_t>{2, 3}));
  // Without an object the record goes at once; the other waits for the simulator's answer.
  EXPECT_EQ(hexidsOf(g_liveAcs), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_NE(logText().find("==> Traffic exception in lf_updatePass: bad record\n"), std::string::npos);
  EXPECT_EQ(g_engineTime, 2);

  // A flood of flights never shown, gone at once: the table gives back the room they took.
  for (std::uint32_t i = 0; i < 4000; ++i) addLive(Rec(0x100000 + i, "FLD1"), SimStatus::buffer);
  hooks.updateLiveAc = [](LiveAc& a) { return a.dropFromRegistry = a.hexid >= 0x100000; };
  install();
  lf_handleAddingStack();
  EXPECT_EQ(hexidsOf(g_liveAcs), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_LE(g_liveAcs.capacity(), 512u);
}

TEST_F(AddingStackTest, StepPassesPickTheAircraftTheyRemove) {
  g_workerUserAcPosition.latitude = kEham.lat;
  g_workerUserAcPosition.longitude = kEham.lon;
  addLive(Rec(1, "KLM1").at(offset(kEham, 9000)).registration("PH-BXA"));
  addLive(Rec(2, "KLM2").at(offset(kEham, 30000)), SimStatus::adding2sim);  // further, not in the simulator
  addLive(Rec(3, "KLM3").at(offset(kEham, 20000)).air(5000, 250));
  g_liveAcs[2].tcasCoverage = true;
  struct Case {
    const char* name;
    void (*pass)();
    std::vector<std::uint32_t> removed;
  };
  const Case cases[] = {
      {"blocked by an unknown hexid, then its callsign", [] { removeBlocked({"", "KLM3", "PH-BXA", 9}); }, {3}},
      {"blocked by registration", [] { removeBlocked({"", "", "PH-BXA", 0}); }, {1}},
      {"the furthest beyond 5 NM", [] { EXPECT_FALSE(lf_isThisTheFurthestLive(5.0)); }, {3}},
      {"none beyond 11 NM", [] { EXPECT_TRUE(lf_isThisTheFurthestLive(11.0)); }, {}},
      {"TCAS coverage below FL180 less 1000 ft", [] { gf_removeTCASCoverageAcs(); }, {3}},
  };
  for (const Case& c : cases) {
    removed.clear();
    c.pass();
    EXPECT_EQ(removed, c.removed) << c.name;
    for (LiveAc& a : g_liveAcs) a.simState = a.hexid == 2 ? SimStatus::adding2sim : SimStatus::active;
  }
}

TEST_F(AddingStackTest, AParkedActionRunsOnceDueAndOnlyForAParkedAircraft) {
  addLive(Rec(1), SimStatus::active, FlightPhase::parked).standCargo = true;
  g_parkedAcActions = {{2, 50, 0}, {1, 100, 2}};
  g_engineTime = 99;
  gf_runDueParkedAcAction();
  EXPECT_EQ(g_parkedAcActions.size(), 2u);
  g_engineTime = 100;
  gf_runDueParkedAcAction();
  gf_runDueParkedAcAction();  // hexid 2 is not parked: the entry goes without effect
  EXPECT_TRUE(g_parkedAcActions.empty());
  std::lock_guard lock(g_simQueueMutex);
  ASSERT_EQ(g_simClientEvents.size(), 7u);
  EXPECT_EQ(g_simClientEvents[0].value, 1u) << "NAV while parked";
  EXPECT_EQ(g_simClientEvents[6].value, 0u) << "no cabin light at a cargo stand";
}

}  // namespace
