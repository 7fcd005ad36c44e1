// The traffic-source start: RT App (server, handshake, readers) and RT Direct (cooldown,
// sign-in, readers, first traffic).
#include "core/text.h"
#include "tests/app/worker_fixture.h"

namespace {
using worker_test::kSecond;
using worker_test::WorkerFixture;

// Before each test the fixture publishes SimChoice{2, 1} and a user position of 52.3, 4.76.
class TrafficSource : public WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    gf_publishSimChoice(SimChoice{2, 1});
    UserAcPosition user;
    user.latitude = 52.3;
    user.longitude = 4.76;
    gf_publishUserAcPosition(user);
  }
  // Collects, in queue order and under queueMutex, the text of every SetRTLicenseText update on
  // the GUI queue, skipping all other update kinds.
  std::vector<std::string> licenseTexts() {
    std::vector<std::string> texts;
    std::lock_guard lock(g_gui.queueMutex);
    for (const GuiUpdate& update : g_gui.queue)
      if (auto* text = std::get_if<gui::SetRTLicenseText>(&update)) texts.push_back(text->text);
    return texts;
  }
};

TEST_F(TrafficSource, RTAppStartsTheServerShakesHandsThenWeatherBeforeTrafficReader) {
  ASSERT_TRUE(lf_startRTApp());
  // The readers run on their own threads, so they are joined before their recorded calls are
  // checked.
  joinReaders();
  // position gives the order in which seams were recorded, so each pair below pins one step before
  // another.
  EXPECT_LT(position("scanAirports"), position("startRTAppServer"));
  EXPECT_LT(position("startRTAppServer"), position("rtAppHandshake"));
  EXPECT_LT(position("rtAppHandshake"), position("sendUserPositionToRTApp"));
  EXPECT_LT(position("setRTAppQueryCentre"), position("waitForFirstTraffic"));
  EXPECT_TRUE(called("rtAppWeatherReader"));
  EXPECT_TRUE(called("rtAppTrafficReader"));
  EXPECT_TRUE(g_feedConnected);
  EXPECT_TRUE(g_rtProfessional) << "the fake app answered level 2";
  EXPECT_TRUE(g_rtAppServerStarted);
  EXPECT_TRUE(called("sendTimeOffsetToRTApp"));
  EXPECT_NE(at("user not at an airport, no RT parked Traffic needed\n"), -1);

  // One rule for PORT_NUMBER: a number as parameters.xml numbers are read, 1 to 65535. The
  // resolver would take a bigger one modulo 65536, an empty one or 0 as any free port, a service
  // name as a port the app is not told of; each is refused unopened, naming the value.
  struct Case {
    const char* value;
    const char* listensOn;  // nullptr: refused
  };
  // Accepted values show that surrounding whitespace, a single plus sign and leading zeros are
  // stripped: " 80", "+80", "80\t" and "0080" all reach the server as "80".
  const Case cases[] = {
      {"99999999", nullptr}, {"0", nullptr},      {"65536", nullptr}, {"-1", nullptr},   {" 70000", nullptr},
      {"", nullptr},         {"   ", nullptr},    {"http", nullptr},  {"80x", nullptr},  {"0x50", nullptr},
      {"++80", nullptr},     {"8 0", nullptr},    {" 80", "80"},      {"+80", "80"},     {"80\t", "80"},
      {"0080", "80"},        {"65535", "65535"},  {"1", "1"},
  };
  std::string listensOn;
  // listensOn is captured by reference and keeps the exact port string handed to the server seam.
  seams.startRTAppServer = [&](const std::string& port) {
    record("startRTAppServer");
    listensOn = port;
  };
  gf_setWorkerSeams(seams);
  for (const Case& c : cases) {
    // Calls are cleared for each case so that called("startRTAppServer") reflects only this value.
    clearCalls();
    listensOn.clear();
    PORT_NUMBER.value = c.value;
    std::string refused;
    try {
      lf_startRTApp();
    } catch (const std::runtime_error& e) {
      refused = e.what();
    }
    if (c.listensOn) {
      // Readers are joined only after an accepted start, since a refused value throws before
      // anything is started.
      joinReaders();
      EXPECT_EQ(refused, "") << "'" << c.value << "'";
      EXPECT_EQ(listensOn, c.listensOn) << "'" << c.value << "'";
    } else {
      // The expected message quotes the value through gf_escapedText, so for example "8 0" is
      // reported in its escaped form.
      EXPECT_EQ(refused, fmt::format("PORT_NUMBER \"{}\" is not a port number from 1 to 65535", gf_escapedText(c.value)));
      EXPECT_FALSE(called("startRTAppServer")) << "'" << c.value << "'";
    }
  }
  // PORT_NUMBER is global, so its default is restored for later tests.
  PORT_NUMBER.value = PORT_NUMBER.defaultValue;
}

TEST_F(TrafficSource, WithoutOurServerNothingIsSentToTheApp) {
  struct Case {
    bool psxServerHere;
    bool aerowinx;
    bool connectedAtOnce;
  } cases[] = {{true, true, false}, {false, false, true}, {false, true, true}};
  for (const Case& c : cases) {
    clearCalls();
    // g_rtProfessional starts out true so that the check below shows the start itself cleared it
    // when both options are set.
    g_feedConnected = false;
    g_rtProfessional = true;
    PSX_SERVER_HERE.value = c.psxServerHere;
    AEROWINX.value = c.aerowinx;
    ASSERT_TRUE(lf_startRTApp());
    joinReaders();
    const std::string name = fmt::format("PSX_SERVER_HERE {} AEROWINX {}", c.psxServerHere, c.aerowinx);
    EXPECT_FALSE(called("startRTAppServer")) << name;
    EXPECT_FALSE(called("rtAppHandshake")) << name;
    EXPECT_FALSE(called("sendUserPositionToRTApp")) << name;
    EXPECT_FALSE(called("sendTimeOffsetToRTApp")) << name;
    // g_feedConnected is true right after the start only in the cases where PSX_SERVER_HERE is
    // false.
    EXPECT_EQ(g_feedConnected.load(), c.connectedAtOnce) << name;
    if (c.aerowinx && c.psxServerHere) {
      EXPECT_FALSE(g_rtProfessional) << name;
    }
    // The pause tick's position report skips the app too: no "gone" restart.
    g_simState = 1;
    // 250 ticks in the paused state must neither send a position to the app nor end the run.
    for (int i = 0; i < 250; ++i) lf_tick();
    EXPECT_FALSE(called("sendUserPositionToRTApp")) << name;
    EXPECT_TRUE(gf_isRunning()) << name;
    // Cleared so that the next case does not start with the flight paused.
    g_flightPaused = false;
  }
}

TEST_F(TrafficSource, TheAppsVersionReplySetsTheEdition) {
  struct Case {
    const char* answer;
    bool professional;
    const char* license;  // nullptr: none set
  } cases[] = {
      {R"({"version":"10.0.1","level":2})", true, "RT App prof edition: 10.0.1"},
      {R"({"version":"9.1","level":1})", false, "RT App stnd edition: 9.1"},
      {R"({"version":"9.1"})", false, "RT App stnd edition: 9.1"},
      {R"(["version"])", false, ""},
      {"not json", false, ""},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    gf_resetGuiForTest();
    // Each case starts with g_rtProfessional set to the opposite of its expected value, so a pass
    // proves the reply parsing wrote it.
    g_rtProfessional = !c.professional;
    lf_processRTVersion(c.answer);
    EXPECT_EQ(g_rtProfessional.load(), c.professional) << c.answer;
    const auto texts = licenseTexts();
    if (c.license) {
      EXPECT_EQ(texts, std::vector<std::string>{c.license}) << c.answer;
    } else {
      // An empty answer sets no license text and shows exactly one message.
      EXPECT_TRUE(texts.empty()) << c.answer;
      const auto messages = shownMessages();
      EXPECT_EQ(messages, std::vector<std::string>{"No RealTraffic version received?"});
    }
  }
}

// A client that answered as the app does and then closes its end must not hold the seat through
// the start-up's waits (30 s for the buffer) nor until a later send fails: the run restarts at
// once, and the restart asks the next client.
TEST_F(TrafficSource, AnAppThatLeavesItsSeatRestartsTheRunAtOnce) {
  struct Case {
    const char* when;
    std::int64_t leavesAfter;  // on the worker's clock, from the start of the traffic source
    bool inMainLoop;
  } cases[] = {{"in the buffer wait", 5 * kSecond, false}, {"in the main loop", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    gf_resetStopStateForTest();
    const std::size_t logBefore = log().size();
    appLeavesSeat = false;
    seams.rtAppBufferTrafficReceived = [] { return false; };  // the app sends no buffer
    gf_setWorkerSeams(seams);
    const std::int64_t start = now;
    // onSleep runs on each simulated sleep and frees the seat once leavesAfter has passed, but
    // only in the buffer-wait case.
    onSleep = [&] {
      if (now - start >= c.leavesAfter && !c.inMainLoop) appLeavesSeat = true;
    };
    std::int64_t left = 0;
    if (c.inMainLoop) {
      seams.rtAppBufferTrafficReceived = [] { return true; };
      gf_setWorkerSeams(seams);
      ASSERT_TRUE(lf_startRTApp());
      g_simState = 1;  // the flight paused: the seat is watched all the same
      EXPECT_TRUE(lf_tick());
      appLeavesSeat = true;
      // left marks the time the seat was freed, so the one-second check below measures only how
      // quickly this was noticed.
      left = now;
      EXPECT_FALSE(lf_tick()) << "the tick that sees the seat free ends the loop";
    } else {
      EXPECT_FALSE(lf_startRTApp());
      left = start + c.leavesAfter;
    }
    onSleep = nullptr;
    joinReaders();
    EXPECT_LT(now - left, kSecond) << "seen within a second of the app's leaving";
    const auto request = gf_stopRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->reason, StopReason::NewSettings);
    // The restart is immediate: NewSettings with a delay of 0, and the 30 s buffer timeout is
    // never reported.
    EXPECT_EQ(request->restartDelaySeconds, 0u);
    EXPECT_FALSE(g_feedConnected);
    EXPECT_EQ(at("Time out: no buffer traffic received?"), -1);
    // The log is searched from logBefore so that a "gone" line from the first case cannot satisfy
    // the second.
    EXPECT_NE(log().find(" RealTraffic App gone\n", logBefore), std::string::npos);
    g_flightPaused = false;
  }
}

TEST_F(TrafficSource, RTDirectWithoutTrafficRestartsAfterTenSeconds) {
  gf_publishSimChoice(SimChoice{2, 0});
  // With no first traffic, the start still returns true, and the reader then stops the run with
  // ReaderError and a 15 s restart delay.
  seams.rtDirectFirstTrafficAnswer = [] { return false; };
  gf_setWorkerSeams(seams);
  const std::int64_t start = now;
  EXPECT_TRUE(lf_startRTDirect());
  joinReaders();
  EXPECT_NE(at("RTAPI TrafficReader receiving timed out after 10 seconds?\n"), -1);
  auto request = gf_stopRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->reason, StopReason::ReaderError);
  EXPECT_EQ(request->restartDelaySeconds, 15u);
  // Under 12 s of worker time shows the 10 s receive timeout was what ended the run.
  EXPECT_LT(now - start, 12 * kSecond);
  EXPECT_LT(position("holdRTAPICooldown"), position("authenticate"));
  EXPECT_LT(position("authenticate"), position("isAuthenticated"));
}

TEST_F(TrafficSource, RTDirectWithoutProfessionalAccessResetsTheTimeShift) {
  gf_publishSimChoice(SimChoice{2, 0});
  KEEP_SIM_TIME_PAR.value = true;
  // The option and the snapshot are both set, so the test can show that the start clears both,
  // after calling resetTimeShift.
  gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.keepSimTimePar = true; });
  EXPECT_TRUE(lf_startRTDirect());
  joinReaders();
  EXPECT_TRUE(called("resetTimeShift"));
  EXPECT_FALSE(KEEP_SIM_TIME_PAR.value.load());
  EXPECT_FALSE(g_parameterSnapshot.load()->keepSimTimePar);
}

}  // namespace
