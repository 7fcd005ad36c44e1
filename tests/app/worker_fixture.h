/*
 * Runs the real worker on its own thread against an in-process set of fakes, with every seam
 * replaced from spies() and installed by SetUp. Spies and the fake simulator client call record
 * from the worker's threads, so the calls list is guarded by callsMutex, and tests read it only
 * through snapshots. SetUp sets the environment and options and resets the global state before it
 * opens the log and installs the seams. TearDown stops the simulator client and the reader threads
 * before it closes the log and drops the seams, because those threads may still log or call seams.
 */
#pragma once
// A worker run against fakes: every call the worker makes of a subsystem is a spy that records
// its name (and does nothing), a fake clock whose sleeps pass at once, and a fake simulator
// link that flags one engine step per second of that clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/engine_requests.h"
#include "appbase/gui.h"
#include "app/main_loop.h"
#include "appbase/messages.h"
#include "app/program_entry.h"
#include "app/shutdown.h"
#include "appbase/stop_request.h"
#include "app/traffic_source.h"
#include "app/worker.h"
#include "app/worker_seams.h"
#include "config/keys.h"
#include "config/options.h"
#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "feed/feed_neighbours.h"
#include "feed/rt_api_session.h"
#include "feed/traffic_mailbox.h"
#include "simlink/sim_client.h"
#include "simlink/sim_commands.h"
#include "simlink/user_aircraft.h"
#include "tests/support/test_support.h"

namespace worker_test {

// The fake clock counts in nanoseconds; now starts at 1000 s.
constexpr std::int64_t kSecond = 1'000'000'000;

class WorkerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory is dir (see cwd), and other tests take a missing docs folder to mean a
    // run outside the program folder.
    std::filesystem::create_directories(dir.path() / "docs");
    std::filesystem::create_directories(dir.path() / "appdata");
    ::setenv("JORV_APPDATA", (dir.path() / "appdata").c_str(), 1);
    ::setenv("JORV_LOCALAPPDATA", (dir.path() / "local").c_str(), 1);
    gf_resetProgramFolders();
    gf_setParameterWriter(nullptr);
    gf_resetStopStateForTest();
    gf_resetGuiForTest();
    gf_resetEngineRequests();
    gf_resetWorkerForTest();
    gf_resetTrafficMailbox();
    gf_resetFeedNeighbours();
    gf_resetParameterSnapshot();
    lf_resetSimState();
    // With these values, loadParameters below publishes SimChoice{2, 1}.
    SIM_CHOICE.value = "MSFS 2024";
    RT_CHOISE.value = "RT App";
    PSX_SERVER_HERE.value = true;
    AEROWINX.value = false;
    DESTINATION.value = "";
    MSFS_INSTALL_PATH.value = "";
    MSFS_2024_INSTALL_PATH.value = dir.path() / "packages";
    gf_openLog();
    seams = spies();
    gf_setWorkerSeams(seams);
  }

  void TearDown() override {
    // fakeSimClient's last loop ends only on a stop request, so a join without request_stop would
    // never return.
    if (g_simClientThread.joinable()) {
      g_simClientThread.request_stop();
      g_simClientThread.join();
    }
    // Move-assigning an empty std::jthread requests stop on the old thread and joins it if it is
    // joinable.
    g_weatherReaderThread = std::jthread();
    g_trafficReaderThread = std::jthread();
    gf_closeLog();
    gf_resetWorkerSeams();
    gf_resetStopStateForTest();
    gf_resetGuiForTest();
    lf_resetSimState();
    gf_publishSimChoice(SimChoice{});
    gf_setExitCode(0);
    ::unsetenv("JORV_APPDATA");
    ::unsetenv("JORV_LOCALAPPDATA");
    gf_resetProgramFolders();
  }

  // Static and called from both SetUp and TearDown, so no test sees simulator flags or queued
  // commands left by another.
  static void lf_resetSimState() {
    g_simState = 0;
    g_stepDue = false;
    g_userInfoReceived = 0;
    g_userOnGround = false;
    g_userOnGroundKnown = false;
    g_rtProfessional = false;
    g_feedConnected = false;
    std::lock_guard lock(g_simQueueMutex);
    g_simCommands.clear();  // the requests of an earlier test's run
  }

  // The calls in order, by name.
  void record(const std::string& name) {
    // The worker's threads and the test thread both reach the calls list, hence the lock.
    std::lock_guard lock(callsMutex);
    calls.push_back(name);
  }
  void clearCalls() {
    std::lock_guard lock(callsMutex);
    calls.clear();
  }
  std::vector<std::string> callsSnapshot() {
    std::lock_guard lock(callsMutex);
    return calls;
  }
  // Counting runs on a copy, so callsMutex is not held while counting.
  std::int64_t count(const std::string& name) {
    auto copy = callsSnapshot();
    return std::count(copy.begin(), copy.end(), name);
  }
  bool called(const std::string& name) { return count(name) > 0; }
  // Where the call stands among the calls so far; past the end when missing.
  std::ptrdiff_t position(const char* name) {
    const auto names = callsSnapshot();
    return std::find(names.begin(), names.end(), name) - names.begin();
  }
  static void joinReaders() {
    g_weatherReaderThread.join();
    g_trafficReaderThread.join();
  }

  // R and A are deduced from the seam's own std::function type, so one template fits every seam; a
  // non-void seam returns a value-initialized R, which is false, 0 or empty.
  template <class R, class... A>
  void spy(std::function<R(A...)>& function, const char* name) {
    function = [this, name](A...) -> R {
      record(name);
      if constexpr (!std::is_void_v<R>) return R{};
    };
  }

  // Every seam a spy; the few that must answer "yes" for the run to go on do so.
  WorkerSeams spies() {
    WorkerSeams s;
// The # operator turns the field name into text, so each recorded name is exactly the seam's name.
#define JORV_SPY(seam) spy(s.seam, #seam);
    JORV_SPY(readAirports) JORV_SPY(findAirport) JORV_SPY(findClosestAirport) JORV_SPY(readRTLicenseOrToken)
    JORV_SPY(initOptionControls) JORV_SPY(initTimeShiftControls) JORV_SPY(enableScanControls) JORV_SPY(enableRtChoice)
    JORV_SPY(enableBlockField) JORV_SPY(messageBox) JORV_SPY(pickFolder) JORV_SPY(setDestination)
    JORV_SPY(applyRangeMode) JORV_SPY(enableTimeShiftControls) JORV_SPY(resetTimeShift) JORV_SPY(followSimTime)
    JORV_SPY(autoRange) JORV_SPY(setAircraftList) JORV_SPY(scanLiveries) JORV_SPY(processScannedLiveries)
    JORV_SPY(logLiveryMatchingSummary) JORV_SPY(logUnmatchedLiveries) JORV_SPY(clearFailedLiveries)
    JORV_SPY(clearNoMatchList) JORV_SPY(initTrafficEngine) JORV_SPY(clearTrafficEngine) JORV_SPY(handleAddingStack) JORV_SPY(flyOnUnseen)
    JORV_SPY(flyThroughStall)
    JORV_SPY(processDelayedSimCommands) JORV_SPY(flightPlanFolder) JORV_SPY(removeFlightPlanFolder)
    JORV_SPY(setParkedNavLights) JORV_SPY(postAircraftCounts) JORV_SPY(runDueParkedAcAction)
    JORV_SPY(matchQueuedStandOption) JORV_SPY(standCount) JORV_SPY(setStaticTargetCount) JORV_SPY(enforceMaxParked)
    JORV_SPY(liveAircraftInSim) JORV_SPY(removeFurthestLive) JORV_SPY(removeAllStatic) JORV_SPY(liveAcDescriptions)
    JORV_SPY(checkLiveWithParkedCollisions) JORV_SPY(removeBlockedAc) JORV_SPY(removeLiveAircraftCategory)
    JORV_SPY(removeStaticAircraftCategory) JORV_SPY(clearUserDestGate) JORV_SPY(removeTCASCoverageAcs)
    JORV_SPY(checkForAllGndIfParkedVersionExistsAndRemove) JORV_SPY(handleParkingRequests) JORV_SPY(writeActiveAcFile)
    JORV_SPY(removeAllStaticAndLiveAtAirport) JORV_SPY(clearPerRunNames) JORV_SPY(readMyParkAirportsFile)
    JORV_SPY(saveMyParkAirportsFile) JORV_SPY(hasAirportData) JORV_SPY(setupParkAirport)
    JORV_SPY(checkParkedAcUserCollisions) JORV_SPY(getUserStand) JORV_SPY(standSearchRunning)
    JORV_SPY(standSearchHits) JORV_SPY(adjustParking) JORV_SPY(resumeParkedWait) JORV_SPY(parkAirportHasStands) JORV_SPY(clearStandSearchHits)
    JORV_SPY(resetParkAirport) JORV_SPY(disableParkingControls) JORV_SPY(resetParkedTraffic) JORV_SPY(scanAirports)
    JORV_SPY(initSimClient) JORV_SPY(resetSimClient) JORV_SPY(clearAiPoseMaps) JORV_SPY(startRTAppServer)
    JORV_SPY(closeRTAppServer) JORV_SPY(dropRTAppClient) JORV_SPY(resetRTAppReaders) JORV_SPY(sendTimeOffsetToRTApp)
    JORV_SPY(rtAppWeatherReader) JORV_SPY(rtAppTrafficReader) JORV_SPY(stopRTAppReaders) JORV_SPY(setRTAppQueryCentre)
    JORV_SPY(requestParkedTraffic) JORV_SPY(waitForFirstTraffic) JORV_SPY(updateQueryBox)
    JORV_SPY(setRTDirectQueryCentre) JORV_SPY(holdRTAPICooldown) JORV_SPY(persistRTAPICooldown) JORV_SPY(authenticate)
    JORV_SPY(deauthenticate) JORV_SPY(rtDirectWeatherReader) JORV_SPY(rtDirectTrafficReader)
    JORV_SPY(stopRTDirectReaders) JORV_SPY(resetRTDirectClients) JORV_SPY(weatherReceiving) JORV_SPY(trafficReceiving)
#undef JORV_SPY
    s.stepStandSearch = [] { return false; };  // every tick; not recorded, as nothing is searched
    s.pollRunwayRead = [] { return false; };   // every tick; not recorded, as nothing is read
    // The worker's time comes from now, not the system clock.
    s.steadyNanos = [this] { return now.load(); };
    // A sleep only moves the fake clock forward, so a test runs minutes of worker time at once.
    s.sleepNanos = [this](std::int64_t nanos) { advance(nanos); };
    s.loadParameters = [this] {
      record("loadParameters");
      // MSFS 2020 maps to 1 and anything else to 2; RT App maps to 1 and anything else to 0.
      gf_publishSimChoice(SimChoice{SIM_CHOICE.value == "MSFS 2020" ? 1 : 2, RT_CHOISE.value == "RT App" ? 1 : 0});
      gf_initParameterSnapshot();
    };
    s.postToWindow = [this](std::uint32_t message) {
      record(message == MSG_START ? "MSG_START" : message == MSG_EXIT ? "MSG_EXIT" : "MSG_OTHER");
    };
    // The generic parameter pack lets one lambda stand in for seams with any parameter list.
    auto yes = [this](const char* name) {
      return [this, name](auto&&...) {
        record(name);
        return true;
      };
    };
    s.checkForUpdates = yes("checkForUpdates");
    s.readDbase = yes("readDbase");
    s.ensureFlightPlanFolder = yes("ensureFlightPlanFolder");
    s.rtAppBufferTrafficReceived = yes("rtAppBufferTrafficReceived");
    s.parkedTrafficReceived = yes("parkedTrafficReceived");
    s.sendUserPositionToRTApp = yes("sendUserPositionToRTApp");
    // Setting appLeavesSeat makes the seat read as given up on the next tick.
    s.rtAppSeatHeld = [this] { return !appLeavesSeat.load(); };  // asked every tick: not recorded
    s.isAuthenticated = yes("isAuthenticated");
    s.rtDirectFirstTrafficAnswer = yes("rtDirectFirstTrafficAnswer");
    s.rtAppHandshake = [this](const std::function<void(const std::string&)>& processVersion) {
      record("rtAppHandshake");
      // The worker's version handling always receives this version and level.
      processVersion(R"({"version":"10.0.1","level":2})");
      return true;
    };
    // A fixed position, so any query centre or closest-airport lookup starts from the same point.
    s.getUserAcPosition = [] {
      UserAcPosition user;
      user.latitude = 52.3;
      user.longitude = 4.76;
      return user;
    };
    s.publishUserAcPosition = [](const UserAcPosition& user) { gf_publishUserAcPosition(user); };
    s.simClientBody = [this](std::stop_token token) { fakeSimClient(token); };
    return s;
  }

  // The fake clock: a sleep passes at once; each new second of it flags an engine step while
  // the simulated flight runs.
  void advance(std::int64_t nanos) {
    // fetch_add returns the time before the sleep. A zero-length sleep still moves the clock by 1
    // ns, so loops that wait for time to pass make progress. The second boundary is tested on
    // before + nanos: from 1999.5 s, a 0.7 s sleep crosses into 2000 s and flags a step if
    // g_simState is 2.
    const std::int64_t before = now.fetch_add(std::max<std::int64_t>(nanos, 1));
    if ((before + nanos) / kSecond != before / kSecond && g_simState.load() == 2) g_stepDue = true;
    // onSleep lets a test act at each of the worker's sleeps, for example to change state partway
    // through a run.
    if (onSleep) onSleep();
    // Sleeps never block, so yielding gives the test and the other threads a turn.
    std::this_thread::yield();
  }

  void fakeSimClient(const std::stop_token& token) {
    record("SimClient started");
    // Set once at the client's start: a test sets simStateWhenConnected or userOnGround before the
    // worker starts it.
    g_simState = simStateWhenConnected;
    g_userOnGround = userOnGround;
    g_userOnGroundKnown = true;
    // While the program runs, the user info flags are set again every 200 µs, so a reset of them
    // by the worker is soon undone.
    while (!token.stop_requested() && gf_isRunning()) {
      g_userInfoReceived = kUserTitleReceived | kUserModelReceived;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    record("SimClient ended");
  }

  std::string log() {
    // Flushed first, so the file holds every line logged so far.
    gf_flushLog();
    return testing_support::readFile(dir.path() / "Log.txt");
  }
  // Offsets of the lines in the log, -1 when missing.
  std::ptrdiff_t at(const std::string& text) {
    // Offsets let a test check the order of two lines; a -1 sorts before any real offset, so
    // presence needs its own check.
    const std::string all = log();
    const auto found = all.find(text);
    return found == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(found);
  }
  std::vector<std::string> shownMessages() {
    std::vector<std::string> texts;
    std::lock_guard lock(g_gui.queueMutex);
    // Errors carry an "Error " prefix, so one list keeps messages and errors apart in the order
    // they were queued.
    for (const GuiUpdate& update : g_gui.queue) {
      if (auto* message = std::get_if<gui::ShowMessage>(&update)) texts.push_back(message->text);
      if (auto* error = std::get_if<gui::ShowError>(&update)) texts.push_back("Error " + error->text);
    }
    return texts;
  }

  // dir is declared before cwd, so it exists when cwd enters it; destruction runs in reverse, so
  // cwd leaves the folder before dir is removed.
  testing_support::TempDir dir;
  testing_support::ScopedCurrentDir cwd{dir.path()};
  WorkerSeams seams;
  std::atomic<std::int64_t> now{1'000 * kSecond};
  std::function<void()> onSleep;
  // 2 is the state in which advance flags engine steps.
  std::uint8_t simStateWhenConnected = 2;
  // Read by rtAppSeatHeld on the worker's thread, hence atomic.
  std::atomic<bool> appLeavesSeat{false};  // the seated app has closed its end
  bool userOnGround = false;
  std::mutex callsMutex;
  std::vector<std::string> calls;
};

}  // namespace worker_test
