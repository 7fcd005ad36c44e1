// The main loop's tick and the engine-step schedule, with spies for every pass.
#include "tests/app/worker_fixture.h"

#include <limits>

#include "traffic/static_stands.h"

namespace {
using worker_test::kSecond;
using worker_test::WorkerFixture;

class MainLoop : public WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    gf_publishSimChoice(SimChoice{2, 1});  // RT App
    g_simState = 2;
  }
  // One tick with a step due; the names the tick called.
  std::vector<std::string> step() {
    clearCalls();
    g_stepDue = true;
    EXPECT_TRUE(lf_tick());
    return callsSnapshot();
  }
  void parkAtAirportWithStands() {
    gf_setParkAirport(AirportRef{IcaoCode("EHAM"), {52.3, 4.76}, -11});
    seams.parkAirportHasStands = [] { return true; };
  }
  static bool has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

TEST_F(MainLoop, EveryPassRunsExactlyAtItsSteps) {
  gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.objectIdList = true; });
  for (int n = 1; n <= 1200; ++n) {
    const auto names = step();
    ASSERT_EQ(g_stepCount, n);
    EXPECT_EQ(has(names, "setRTAppQueryCentre"), n % 5 == 0) << "housekeeping at step " << n;
    EXPECT_EQ(has(names, "handleParkingRequests"), n % 5 != 0 && n % 14 == 0) << "parking pass at step " << n;
    EXPECT_EQ(has(names, "checkForAllGndIfParkedVersionExistsAndRemove"), n % 5 != 0 && n % 61 == 0)
        << "ground removal at step " << n;
    EXPECT_EQ(has(names, "removeTCASCoverageAcs"), n % 30 == 0) << "reader states at step " << n;
    EXPECT_EQ(has(names, "writeActiveAcFile"), n % 60 == 0) << "minute pass at step " << n;
    EXPECT_EQ(has(names, "logUnmatchedLiveries"), n % 1200 == 0) << "20-minute pass at step " << n;
    EXPECT_TRUE(has(names, "handleAddingStack")) << n;
  }
}

TEST_F(MainLoop, WithoutAStepDueOnlyTheAddingStackRuns) {
  g_stepDue = false;
  EXPECT_TRUE(lf_tick());
  EXPECT_EQ(callsSnapshot(), std::vector<std::string>{"handleAddingStack"});
  EXPECT_EQ(g_stepCount, 0);
  // A stop ends the loop even when no step comes any more.
  gf_requestStop(StopReason::SimWasClosed, 0);
  EXPECT_FALSE(lf_tick());
}

// A running stand search goes on at every tick of a running flight, not only at the steps.
TEST_F(MainLoop, TheStandSearchGetsASliceAtEveryTick) {
  int slices = 0;
  seams.stepStandSearch = [&slices] { return ++slices > 0; };
  gf_setWorkerSeams(seams);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(lf_tick());
  step();
  EXPECT_EQ(slices, 11);
  g_simState = 1;
  lf_tick();
  EXPECT_EQ(slices, 11) << "the paused engine holds the search as well";
}

// The park airport's runway answer is looked for at every tick of a running flight, so that
// the set-up never waits for it.
TEST_F(MainLoop, TheRunwayReadIsPolledAtEveryTick) {
  int polls = 0;
  seams.pollRunwayRead = [&polls] { return ++polls > 0; };
  gf_setWorkerSeams(seams);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(lf_tick());
  step();
  EXPECT_EQ(polls, 11);
  EXPECT_EQ(gf_programWorkerSeams().pollRunwayRead(), false) << "the program's poll with nothing in flight";
}

TEST_F(MainLoop, AParkingRequestIsTakenAtThe15thStepAndAdjustedAtThe30th) {
  parkAtAirportWithStands();
  seams.adjustParking = [this](bool flag) { record(flag ? "adjustParking(true)" : "adjustParking(false)"); };
  gf_setWorkerSeams(seams);
  {
    std::lock_guard lock(g_parkingRequestMutex);
    g_parkingRequest.requested = 1;
    g_parkingRequest.flag = true;
  }
  for (int n = 1; n <= 45; ++n) {
    const auto names = step();
    EXPECT_EQ(has(names, "disableParkingControls"), n == 15) << n;
    EXPECT_EQ(has(names, "resetParkedTraffic"), n == 15) << n;
    EXPECT_EQ(has(names, "adjustParking(true)"), n == 30) << n;
    // While the update is in progress the 14-step pass waits.
    if (n == 28) {
      EXPECT_FALSE(has(names, "handleParkingRequests"));
    }
    if (n == 42) {
      EXPECT_TRUE(has(names, "handleParkingRequests"));
    }
  }
  std::lock_guard lock(g_parkingRequestMutex);
  EXPECT_EQ(g_parkingRequest.done, 1u);
  EXPECT_FALSE(g_parkingRequest.flag);
  EXPECT_FALSE(g_parkingRequest.inProgress);
}

TEST_F(MainLoop, ParkingMinutesCountDownOnceAMinuteAndAskForAnUpdateAtZero) {
  parkAtAirportWithStands();
  gf_setWorkerSeams(seams);
  g_parkingMinutesLeft = 3;
  for (int n = 1; n <= 59; ++n) step();
  EXPECT_EQ(g_parkingMinutesLeft, 3);
  auto names = step();  // step 60
  EXPECT_EQ(g_parkingMinutesLeft, 2);
  for (int n = 61; n <= 120; ++n) names = step();
  EXPECT_TRUE(has(names, "requestParkedTraffic")) << "one minute before the update, in RT App mode";
  EXPECT_EQ(g_parkingMinutesLeft, 1);
  for (int n = 121; n <= 180; ++n) step();
  EXPECT_EQ(g_parkingMinutesLeft, 20) << "reloaded from the parking interval";
  std::lock_guard lock(g_parkingRequestMutex);
  EXPECT_EQ(g_parkingRequest.requested, 1u);
}

TEST_F(MainLoop, AHandedOverCountdownSkipsTheNextMinutesDecrement) {
  for (int n = 1; n <= 50; ++n) step();
  g_parkingCountdown = 7;
  for (int n = 51; n <= 60; ++n) step();
  EXPECT_EQ(g_parkingMinutesLeft, 7);
  for (int n = 61; n <= 120; ++n) step();
  EXPECT_EQ(g_parkingMinutesLeft, 6);
}

TEST_F(MainLoop, TheLiveMaximumRemovesOnlyTheExcess) {
  struct Case {
    std::int64_t live;
    std::uint32_t maximum;
    int removed;
  } cases[] = {{3, 10, 0}, {10, 10, 0}, {12, 10, 2}, {0, 50, 0}, {700, 500, 0}, {40, 30, 10}};
  for (const Case& c : cases) {
    int removed = 0;
    seams.liveAircraftInSim = [&c] { return c.live; };
    seams.removeFurthestLive = [&removed](double distance) {
      EXPECT_EQ(distance, -1.0);
      ++removed;
      return true;
    };
    gf_setWorkerSeams(seams);
    gf_changeParameterSnapshot([&c](ParameterSnapshot& s) { s.maxLiveSel = c.maximum; });
    g_maxLiveSelChanged = true;
    step();
    EXPECT_EQ(removed, c.removed) << c.live << " live, maximum " << c.maximum;
  }
}

// The air test against the user's aircraft runs only while it flies or stands high above the
// ground; the height is the one above the ground, not above the sea.
TEST_F(MainLoop, TheUserAirTestRunsOnlyForAUserInTheAirOrHighAboveTheGround) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    bool onGround;
    double altitude, aboveGround;
    bool collisionUserAir, tested;
  } cases[] = {
      {"parked at a field 1416 ft high", true, 1416.0, 0.0, true, false},
      {"parked, its height not known", true, 1416.0, nan, true, false},
      {"on the ground 500 ft over the terrain", true, 1916.0, 500.0, true, false},
      {"on the ground 501 ft over the terrain", true, 1917.0, 501.0, true, true},
      {"in the air 200 ft over the field", false, 1616.0, 200.0, true, true},
      {"in the air over the sea", false, 0.0, 0.0, true, true},
      {"in the air, the air test off", false, 3000.0, 3000.0, false, false},
  };
  for (const Case& c : cases) {
    g_userOnGround = c.onGround;
    gf_publishUserAcPosition(UserAcPosition{.latitude = 47.45, .longitude = 8.54, .altitude = c.altitude,
                                            .altitudeAboveGround = c.aboveGround});
    gf_changeParameterSnapshot([&c](ParameterSnapshot& s) { s.collisionUserAir = c.collisionUserAir; });
    EXPECT_EQ(has(step(), "checkParkedAcUserCollisions"), c.tested) << c.what;
  }
}

TEST_F(MainLoop, RTParkedTrafficOnlyTargetsTheParkSelectionWithinTheStands) {
  struct Case {
    std::uint32_t maxParkSel;
    std::int64_t stands;
    std::int32_t target;
    std::int32_t percent;
    bool surplusRemoved;  // the target fell
  } cases[] = {{500, 40, 40, 100, false},
               {10, 40, 10, 25, true},
               {1, 3, 1, 33, true},
               {2, 3, 2, 67, false},
               {0, 12, 0, 0, true}};
  for (const Case& c : cases) {
    seams.standCount = [&c] { return c.stands; };
    gf_setWorkerSeams(seams);
    gf_resetGuiForTest();
    gf_changeParameterSnapshot([&c](ParameterSnapshot& s) {
      s.rtParkTrafficOnly = true;
      s.maxParkSel = c.maxParkSel;
    });
    g_maxParkSelChanged = true;
    EXPECT_EQ(has(step(), "enforceMaxParked"), c.surplusRemoved) << c.maxParkSel << " of " << c.stands;
    EXPECT_EQ(g_staticTargetCount, c.target) << c.maxParkSel << " of " << c.stands;
    std::lock_guard lock(g_gui.queueMutex);
    bool posted = false;
    for (const GuiUpdate& update : g_gui.queue)
      if (auto* target = std::get_if<gui::SetStaticTarget>(&update)) {
        posted = true;
        EXPECT_EQ(target->count, c.target);
        EXPECT_EQ(target->percent, c.percent) << c.maxParkSel << " of " << c.stands;
      }
    EXPECT_TRUE(posted);
  }
  // Without stands nothing happens.
  seams.standCount = [] { return std::int64_t{0}; };
  gf_setWorkerSeams(seams);
  g_maxParkSelChanged = true;
  const auto names = step();
  EXPECT_FALSE(has(names, "setStaticTargetCount"));
}

TEST_F(MainLoop, APausedFlightFliesOnUnseenAndKeepsRepliesAndTheFeedPositionGoing) {
  g_simState = 1;
  g_rtAppServerStarted = true;
  gf_setMailboxActive(true);
  g_engineTime = 7;
  std::int32_t flown = 0;
  seams.flyOnUnseen = [&](std::int32_t ticks) {
    record("flyOnUnseen");
    flown += ticks;
  };
  seams.sleepNanos = [&](std::int64_t nanos) { now += nanos; };
  gf_setWorkerSeams(seams);
  for (int i = 0; i < 250; ++i) {
    EXPECT_TRUE(lf_tick());
    now += 10'000'000;
  }
  EXPECT_EQ(flown, 250) << "the traffic flies on by the time gone";
  EXPECT_EQ(count("processDelayedSimCommands"), 250);
  EXPECT_EQ(count("sendUserPositionToRTApp"), 2) << "once every 100 ticks";
  EXPECT_EQ(count("clearAiPoseMaps"), 1);
  EXPECT_FALSE(called("handleAddingStack")) << "the simulator is shown nothing";
  EXPECT_TRUE(g_flightPaused);
  {
    std::lock_guard lock(g_trafficMutex);
    EXPECT_TRUE(g_trafficMailbox.active) << "its reports are still taken";
  }
  EXPECT_NE(at(" Flight not running\n"), -1);

  // The simulator gone: the engine halts with it and takes no reports.
  g_simState = 0;
  clearCalls();
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(lf_tick());
  EXPECT_FALSE(called("flyOnUnseen"));
  {
    std::lock_guard lock(g_trafficMutex);
    EXPECT_FALSE(g_trafficMailbox.active);
  }

  g_simState = 2;
  step();
  EXPECT_FALSE(g_flightPaused);
  EXPECT_NE(at(" Flight resumed\n"), -1);
  std::lock_guard lock(g_trafficMutex);
  EXPECT_TRUE(g_trafficMailbox.active);
}

// Whatever the simulator's pause or the program's stall, a flight's reports are due on one clock:
// the engine's time with the stall it has still to fly keeps the machine's, and the engine's own
// pace is the machine's, every second after the stall.
TEST_F(MainLoop, APauseOrAStallLeavesTheTrafficOnTheMachinesTime) {
  struct Case {
    const char* what;
    std::int64_t millis;
    bool pause;  // the simulator's flight stands; else the program stalls
    std::int64_t stallInPauseMillis = 0;  // the program stalls this long, too, while the flight stands
    bool unseen = false;  // too long to make up: flown unseen at once
  };
  // A stall beyond the 5 s flown at once is flown unseen, as a pause's time is.
  const Case cases[] = {
      {"a pause of 5 s", 5000, true},     {"a pause of 20 s", 20000, true},     {"a pause of 90 s", 90000, true},
      {"a pause of 5 min", 300000, true}, {"a pause of 30 min", 1800000, true}, {"a stall of 4 s", 4000, false},
      {"a stall of 5.3 s", 5300, false, 0, true},  {"a stall of 8 s", 8000, false, 0, true},
      {"a stall of 12 s", 12000, false, 0, true},  {"a stall of 30 s", 30000, false, 0, true},
      {"a stall of 64 s", 64000, false, 0, true},  {"a stall of 200 s", 200000, false, 0, true},
      {"a stall of 600 s", 600000, false, 0, true},
      {"a stall of 12 s in a pause of 60 s", 60000, true, 12000, true},
      {"a stall of 200 s in a pause of 5 min", 300000, true, 200000, true},
  };
  gf_setMailboxClockForTest([this] { return now.load(); });
  // A batch the reader hands over while the worker stands is due by the machine's clock.
  const auto handedOverInTheStall = [this](const Case& c, std::int64_t start) {
    EXPECT_NEAR(gf_handOverTime(), (now - start) / 10'000'000, 3) << c.what << ": a batch handed over at its end";
  };
  for (const Case& c : cases) {
    gf_resetMainLoopState();
    gf_clearStopRequest();
    g_simState = 2;
    g_engineTime = 0;
    seams.sleepNanos = [&](std::int64_t nanos) { now += nanos; };
    const std::int64_t start = now;
    std::int64_t passes = 0;
    std::int64_t secondStart = now;
    std::int32_t secondTicks = 0, worstSecond = 0, slowest = 1000;
    bool leapt = false;  // the second holds the owed time's leap, made at once by design
    bool stalled = false;
    const auto moved = [&](std::int32_t ticks) {
      g_engineTime += ticks;  // as the engine's passes count it
      secondTicks += ticks;
      leapt |= ticks >= 50;
      if (now - secondStart >= 1'000'000'000) {
        if (passes > 1000 && !leapt) {
          worstSecond = std::max(worstSecond, secondTicks);
          slowest = std::min(slowest, secondTicks);
        }
        secondTicks = 0;
        secondStart = now;
        leapt = false;
      }
    };
    seams.handleAddingStack = [&](std::int32_t ticks) {
      moved(ticks);
      ++passes;
      // Long enough after it for any lag to be made up.
      const std::int64_t end = start + (30'000 + c.millis * 22) * 1'000'000;
      if (now >= end) gf_requestStop(StopReason::SimWasClosed, 0);
      // Reports are handed over at this time: never more than a tick or two off the machine's
      // once the owed time is flown.
      const std::int32_t due = static_cast<std::int32_t>((now - start) / 10'000'000);
      if (ticks < 50) {
        EXPECT_NEAR(g_engineTime.load() + g_engineLag.load(), due, 3) << c.what << " at " << (now - start) / 1e9 << " s";
      }
      if (passes == 1000 && !stalled) {
        stalled = true;
        if (c.pause)
          g_simState = 1;
        else
          now += c.millis * 1'000'000;
        if (!c.pause) handedOverInTheStall(c, start);
      }
    };
    std::int32_t flownThrough = 0;
    seams.flyThroughStall = [&](std::int32_t ticks) {
      moved(ticks);
      // The ticks waiting for the stall's reports are flown unseen one by one.
      if (ticks > 1) flownThrough += ticks;
    };
    bool stalledInPause = false;
    seams.flyOnUnseen = [&](std::int32_t ticks) {
      moved(ticks);
      if (c.stallInPauseMillis > 0 && !stalledInPause && now - start >= 40'000'000'000) {
        stalledInPause = true;
        now += c.stallInPauseMillis * 1'000'000;
        handedOverInTheStall(c, start);
      }
      if (now - start >= 10'000'000'000 + c.millis * 1'000'000) g_simState = 2;
    };
    seams.processDelayedSimCommands = [] {};
    gf_setWorkerSeams(seams);
    lf_mainLoop();
    EXPECT_EQ(g_engineLag.load(), 0) << c.what << ": made up in the end";
    const std::int64_t stall = c.pause ? c.stallInPauseMillis : c.millis;
    EXPECT_NEAR(flownThrough, c.unseen ? stall / 10 : 0, 2) << c.what << ": the stall flown unseen";
    EXPECT_LE(worstSecond, 101) << c.what << ": no second flown fast";
    EXPECT_GE(slowest, 99) << c.what;
  }
  gf_setMailboxClockForTest({});
}

// A stall is flown through once the feed's reports of its end are taken, so that no flight runs
// on past its last report before the stall; no fresh batch, and it is flown after 3 s.
TEST_F(MainLoop, AStallIsFlownThroughOnceTheFeedsReportsOfItsEndAreTaken) {
  const struct { const char* what; int postAtTick, takeAtTick; bool late; int flownAtTick; } cases[] = {
      {"a batch read at once, taken 30 ticks on", 1, 31, false, 32},
      {"a batch read 50 ticks on, taken at once", 50, 50, false, 51},
      {"only the backlog's batch, no fresh one", 1, 2, true, 300},
      {"no batch at all", -1, -1, false, 300},
  };
  gf_setMailboxClockForTest([this] { return now.load(); });
  for (const auto& c : cases) {
    gf_resetMainLoopState();
    gf_resetTrafficMailbox();
    gf_setMailboxActive(true);
    int tick = 0, flownAt = -1;
    std::int32_t flown = 0;
    double stamp = 1.8e9;
    const auto postBatch = [&](double stampStep) {
      stamp += stampStep;
      std::vector<TrafficRecord> batch(3);
      for (std::uint32_t i = 0; i < 3; ++i) {
        batch[i].hexid = i + 1;
        batch[i].timestamp = stamp;
      }
      gf_postTrafficBatch(batch, kLiveTrafficKind, true);
    };
    const auto feed = [&] {
      if (tick == c.postAtTick) postBatch(c.late ? 2.0 : 62.0);
      if (tick == c.takeAtTick) gf_takeTrafficBatch();
    };
    bool stalled = false;
    int shownWaiting = 0;  // ticks shown between the stall and its flight
    seams.handleAddingStack = [&](std::int32_t) {
      shownWaiting += stalled && flownAt < 0;
      feed();
    };
    // The ticks waiting for the reports are flown unseen one by one, and take them as any tick.
    seams.flyThroughStall = [&](std::int32_t ticks) {
      if (ticks <= 1) return feed();
      flownAt = tick;
      flown = ticks;
    };
    gf_setWorkerSeams(seams);
    for (int i = 0; i < 200; ++i) {  // the feed fresh for two seconds
      lf_tick();
      if (i % 100 == 0) postBatch(1.0);
      now += 10'000'000;
    }
    gf_takeTrafficBatch();
    now += 60 * kSecond;
    stalled = true;
    for (tick = 0; tick < 400 && flownAt < 0; ++tick) {
      lf_tick();
      now += 10'000'000;
    }
    EXPECT_NEAR(flownAt, c.flownAtTick, 1) << c.what;
    EXPECT_NEAR(flown, 6001, 2) << c.what << ": the whole stall flown unseen";
    EXPECT_EQ(shownWaiting, 0) << c.what << ": the wait for its reports flown unseen too";
  }
  gf_setMailboxClockForTest({});
}

TEST_F(MainLoop, APausedFlightSendsNothingToAnRTAppWhoseServerWeDidNotStart) {
  g_simState = 1;
  g_rtAppServerStarted = false;
  for (int i = 0; i < 300; ++i) lf_tick();
  EXPECT_EQ(count("sendUserPositionToRTApp"), 0);
  EXPECT_TRUE(gf_isRunning());
}

TEST_F(MainLoop, TicksEvery10msAndRebasesADeadlineMoreThan100msLate) {
  std::vector<std::int64_t> sleeps;
  seams.sleepNanos = [&](std::int64_t nanos) {
    sleeps.push_back(nanos);
    now += nanos;
  };
  int ticks = 0;
  seams.handleAddingStack = [&](std::int32_t) {
    ++ticks;
    if (ticks == 5) now += 150'000'000;  // a slow tick: 150 ms
    if (ticks == 8) now += 60'000'000;   // late, but within the limit: caught up
    if (ticks == 12) gf_requestStop(StopReason::SimWasClosed, 0);
  };
  gf_setWorkerSeams(seams);
  lf_mainLoop();
  // Ticks 1-4 sleep 10 ms each. After the 150-ms tick the schedule starts again from now: one
  // 10-ms sleep, no burst of catch-up ticks. After the 60-ms tick (within the limit) the ticks
  // catch up back to back until the stop.
  EXPECT_EQ(sleeps, std::vector<std::int64_t>(7, 10'000'000));
  EXPECT_EQ(ticks, 12);
}

// The engine moves on by the time gone, not by the ticks run: a late tick or a long pass is flown
// at the next ticks (at most a second's worth a tick, the rest after), the loop's own catch-up
// ticks move nothing more, and a stall beyond five seconds is not flown through at once.
TEST_F(MainLoop, TheEngineMovesOnByTheTimeGoneSinceItsLastTick) {
  struct Case {
    const char* what;
    int slowCall;                // the call that takes `tookMs` (0: the park airport's set-up)
    std::int64_t tookMs;
    int pausedTicks;             // the flight not running for this many ticks after it
    std::vector<std::int32_t> expected;  // the ticks handed from the slow call on
  };
  const Case cases[] = {
      {"on time", 5, 0, 0, {1, 1, 1}},
      {"30 ms late", 5, 30, 0, {1, 3, 0, 0, 1}},  // the loop's catch-up ticks move nothing
      {"150 ms late", 5, 150, 0, {1, 16, 1}},
      {"900 ms late", 5, 900, 0, {1, 91, 1}},
      {"a pass of 2 s", 5, 2000, 0, {1, 100, 100, 3, 1}},
      // The stall, and the ticks waiting for its reports, flown unseen beside them.
      {"a stall of 6 s", 5, 6'000, 0, {1, 1, 1, 1}},
      {"a stall of a minute", 5, 60'000, 0, {1, 1, 1, 1}},
      {"a stall of two minutes", 5, 120'000, 0, {1, 1, 1, 1}},
      {"paused after 30 ms", 5, 30, 40, {1, 1, 1, 1}},  // the pause's ticks are flown unseen
      {"a park set-up of 123 ms", 0, 123, 0, {12, 1}},
      {"a park set-up of 4 ms", 0, 4, 0, {0, 1, 1}},
      {"a park set-up of 5 ms", 0, 5, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    gf_resetMainLoopState();
    gf_clearStopRequest();
    g_simState = 2;
    seams.sleepNanos = [&](std::int64_t nanos) { now += nanos; };
    gf_setParkAirport(c.slowCall == 0 ? AirportRef{IcaoCode("EHAM"), {52.3, 4.76}, -11} : AirportRef{});
    seams.hasAirportData = [](const IcaoCode&) { return true; };
    seams.setupParkAirport = [&] { now += c.tookMs * 1'000'000; };
    std::vector<std::int32_t> handed;
    int stackCalls = 0, paused = 0;
    seams.handleAddingStack = [&](std::int32_t ticks) {
      handed.push_back(ticks);
      if (++stackCalls == c.slowCall) {
        now += c.tookMs * 1'000'000;
        if (c.pausedTicks > 0) g_simState = 1;
      }
      if (stackCalls == c.slowCall + 1 + static_cast<int>(c.expected.size())) gf_requestStop(StopReason::SimWasClosed, 0);
    };
    seams.processDelayedSimCommands = [&] {
      if (++paused == c.pausedTicks) g_simState = 2;
    };
    gf_setWorkerSeams(seams);
    lf_mainLoop();
    const int from = std::max(c.slowCall - 1, 0);
    ASSERT_GE(static_cast<int>(handed.size()), from + static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(std::vector<std::int32_t>(handed.begin() + from, handed.begin() + from + c.expected.size()), c.expected)
        << c.what;
  }
}

}  // namespace
