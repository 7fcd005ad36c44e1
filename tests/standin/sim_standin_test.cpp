// The stand-in simulator on its own, through the SimConnect calls as a client makes them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

#include "platform/simconnect.h"
#include "standin/sim/sim.h"
#include "tests/standin/standin_records.h"
#include "tests/support/test_support.h"

namespace {

namespace sim = standin::sim;

// Throws only for the OPEN record, so the test below can show that an exception from the callback
// leaves CallDispatch and that any record after OPEN stays queued.
void lf_throwOnOpen(const SimConnectRecv* data, std::uint32_t, void*) {
  if (data->id == SIMCONNECT_RECV_ID_OPEN) throw std::runtime_error("from the callback");
}

using namespace standintest;
using Received = std::vector<Record>;

// The simulator's state is global, so every test starts from reset() with the simulator running
// and one open handle, and TearDown closes that handle and resets again so no queued record,
// object or setting reaches the next test.
class StandinSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    // Must come after reset(): reset leaves the simulator not running, and Open fails then, as the
    // first test shows.
    sim::setRunning(true);
    ASSERT_EQ(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), S_OK);
  }
  void TearDown() override {
    if (handle) SimConnect_Close(handle);
    sim::reset();
  }
  // Collects every record queued for the handle in one CallDispatch; the first call after Open
  // always yields the OPEN record first.
  Received dispatch() {
    Received received;
    EXPECT_EQ(SimConnect_CallDispatch(handle, collect, &received), S_OK);
    return received;
  }
  SimConnectHandle handle = nullptr;
};

// After reset() alone the simulator is not running, so Open returns a negative HRESULT, leaves the
// handle at nullptr and still counts the attempt.
TEST(StandinSim, OpenFailsWhileTheSimulatorDoesNotRun) {
  sim::reset();
  SimConnectHandle handle = nullptr;
  EXPECT_LT(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(sim::openAttempts(), 1u);
}

TEST_F(StandinSimTest, ReplyFollowsTheFieldOrderOfTheDefinition) {
  // The heading is given as pi/2 radians, so the "degree" field below must read 90.
  sim::setUserAircraft(
      {.atcId = "HB-JRV", .onGround = true, .latitude = 47.5, .heading = 3.14159265358979323846 / 2, .altitude = 1234.0});
  SimConnect_AddToDataDefinition(handle, 1, "Plane Altitude", "feet");
  SimConnect_AddToDataDefinition(handle, 1, "Plane Heading degrees true", "degree");
  SimConnect_AddToDataDefinition(handle, 1, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
  SimConnect_AddToDataDefinition(handle, 1, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64);
  SimConnect_AddToDataDefinition(handle, 1, "Plane Latitude", "degree");
  ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 9, 1, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE), S_OK);
  const Received received = dispatch();
  ASSERT_EQ(received.size(), 2u);  // OPEN, then the data
  const auto& data = received[1];
  // A 40-byte header, then the fields in the order they were added: altitude 8, heading 8,
  // STRING32 32, INT64 8, latitude 8, 104 bytes in all. So altitude sits at 40, heading at 48, the
  // ATC id at 56, the ground flag at 88 and latitude at 96.
  ASSERT_EQ(data.size(), 40u + 8 + 8 + 32 + 8 + 8);
  EXPECT_EQ(recordId(data), SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
  // Offset 12 carries the request id given to RequestDataOnSimObject, offset 16 the object id.
  EXPECT_EQ(fieldAt<std::uint32_t>(data, 12), 9u);
  EXPECT_EQ(fieldAt<std::uint32_t>(data, 16), 1u);  // the user's object id
  EXPECT_EQ(fieldAt<double>(data, 40), 1234.0);
  EXPECT_NEAR(fieldAt<double>(data, 48), 90.0, 1e-12);
  EXPECT_STREQ(reinterpret_cast<const char*>(data.data() + 56), "HB-JRV");
  EXPECT_EQ(fieldAt<std::int64_t>(data, 88), 1);
  EXPECT_EQ(fieldAt<double>(data, 96), 47.5);
}

TEST_F(StandinSimTest, CreateIsAnsweredAfterItsFramesOrRefusedForAnUnknownTitle) {
  // With two frames of delay, both the acceptance and the refusal are held back until the second
  // pumped frame. The first dispatch below only drains OPEN, and after one frame nothing is due.
  sim::setCreateDelayFrames(2);
  sim::setAcceptAllTitles(false);
  sim::addKnownTitle("Known");
  SimConnectInitPosition position;
  ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Known", "N1", position, 10000), S_OK);
  ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Unknown", "N2", position, 10001), S_OK);
  std::uint32_t packet = 0;
  // This is the packet of the second create, the refused one, which the exception record must name
  // at offset 16.
  ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &packet), S_OK);
  dispatch();
  sim::pumpFrames(1);
  EXPECT_TRUE(dispatch().empty());
  sim::pumpFrames(1);
  const Received received = dispatch();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(recordId(received[0]), SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
  EXPECT_EQ(fieldAt<std::uint32_t>(received[0], 12), 10000u);
  // The first AI object is assigned 1001. Only the known title leaves an object behind.
  EXPECT_EQ(fieldAt<std::uint32_t>(received[0], 16), 1001u);
  EXPECT_EQ(recordId(received[1]), SIMCONNECT_RECV_ID_EXCEPTION);
  EXPECT_EQ(fieldAt<std::uint32_t>(received[1], 12), SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
  EXPECT_EQ(fieldAt<std::uint32_t>(received[1], 16), packet);
  ASSERT_EQ(sim::aiObjects().size(), 1u);
  EXPECT_EQ(sim::aiObjects()[0].tailNumber, "N1");
}

TEST_F(StandinSimTest, AMissingFlightPlanIsRefusedWithException23) {
  // No delay, so the object exists at once and aiObjects().at(0) can be read before any frame or
  // dispatch.
  sim::setCreateDelayFrames(0);
  ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Stand-in A320", "N1", SimConnectInitPosition{}, 10000), S_OK);
  ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(handle, sim::aiObjects().at(0).objectId, "no/such/plan", 110), S_OK);
  std::uint32_t packet = 0;
  ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &packet), S_OK);
  const Received received = dispatch();
  ASSERT_EQ(received.size(), 3u);  // OPEN, the object's id, the refusal
  EXPECT_EQ(fieldAt<std::uint32_t>(received[2], 12), SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED);
  EXPECT_EQ(fieldAt<std::uint32_t>(received[2], 16), packet);
}

TEST_F(StandinSimTest, InjectedFailureHitsTheCallAfterTheSkippedOnes) {
  // Lets one MapClientEventToSimEvent call pass, fails the next one with E_INVALIDARG, and lets
  // the call after that succeed again.
  sim::failCall("MapClientEventToSimEvent", 1, E_INVALIDARG);
  EXPECT_EQ(SimConnect_MapClientEventToSimEvent(handle, 1, "GEAR_SET"), S_OK);
  EXPECT_EQ(SimConnect_MapClientEventToSimEvent(handle, 2, "FLAPS_SET"), E_INVALIDARG);
  EXPECT_EQ(SimConnect_MapClientEventToSimEvent(handle, 3, "SPOILERS_SET"), S_OK);
}

// A long run keeps its latest calls in the order they came, pose writes with their numbers.
TEST_F(StandinSimTest, TheCallLogKeepsTheLatestCallsInOrder) {
  sim::clearCallLog();
  // The map call plus 50,007 writes make 50,008 entries. A log holding 50,000 drops the oldest 8:
  // the map call and the writes for 900000 to 900006. The detail reads "definition, object, size",
  // and the size is 8 doubles of 8 bytes, 64.
  constexpr std::uint32_t kCalls = 50'000 + 7;
  const double pose[8] = {};
  SimConnect_MapClientEventToSimEvent(handle, 1, "GEAR_SET");
  for (std::uint32_t i = 0; i < kCalls; ++i)
    SimConnect_SetDataOnSimObject(handle, 1, 900000 + i, 0, 0, sizeof pose, pose);
  const auto log = sim::callLog();
  ASSERT_EQ(log.size(), 50'000u);
  EXPECT_EQ(log.front().detail, "1, 900007, 64");  // the event and the first 7 writes gave way
  EXPECT_EQ(log.back().call, "SetDataOnSimObject");
  EXPECT_EQ(log.back().detail, fmt::format("1, {}, 64", 900000 + kCalls - 1));
}

TEST_F(StandinSimTest, AnExceptionOfTheCallbackReachesTheCallerAndKeepsTheRest) {
  // Sent before any subscription, so it queues nothing. The EVENT seen below is queued after the
  // subscription.
  sim::sendSystemEvent("Sim", 1);  // nobody subscribed: nothing queued
  SimConnect_SubscribeToSystemEvent(handle, 201, "Sim");
  // The callback throws while handling OPEN, so OPEN is consumed and the EVENT behind it stays
  // queued for the next dispatch.
  EXPECT_THROW(SimConnect_CallDispatch(handle, lf_throwOnOpen, nullptr), std::runtime_error);
  const Received received = dispatch();
  ASSERT_EQ(received.size(), 1u);  // the OPEN was delivered; the Sim event waits
  EXPECT_EQ(recordId(received[0]), SIMCONNECT_RECV_ID_EVENT);
}

TEST_F(StandinSimTest, TruncatedRecordIsDeliveredAtItsShortSize) {
  // An EVENT record is 24 bytes (event id at 16, data at 20). The next one is cut by 3 bytes, so
  // it arrives as 21.
  sim::truncateNext(SIMCONNECT_RECV_ID_EVENT, 3);
  SimConnect_SubscribeToSystemEvent(handle, 201, "Sim");
  const Received received = dispatch();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].size(), 21u);
}

TEST(StandinSimScenario, LoadsTheDemoScenarioAndRefusesABadOne) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "good.json", R"({"edition": "MSFS 2020", "framesPerSecond": 40,
      "userAircraft": {"title": "Demo", "latitude": 47.45, "longitude": 8.56, "objectId": 3}})");
  // Loading the scenario starts the simulator itself, with no setRunning call, and sets the user
  // aircraft's title and object id from the file.
  sim::loadScenario(dir / "good.json");
  EXPECT_TRUE(sim::isRunning());
  EXPECT_EQ(sim::userAircraft().title, "Demo");
  EXPECT_EQ(sim::userAircraft().objectId, 3u);
  SimConnectHandle handle = nullptr;
  ASSERT_EQ(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), S_OK);
  Received received;
  SimConnect_CallDispatch(handle, collect, &received);
  ASSERT_FALSE(received.empty());
  // The name the OPEN record carries starts at offset 12.
  EXPECT_STREQ(reinterpret_cast<const char*>(received[0].data() + 12), "KittyHawk");
  SimConnect_Close(handle);

  testing_support::writeFile(dir / "bad.json", R"({"edition": "FS9"})");
  // A try block rather than EXPECT_THROW so that the message can be checked to name the refused
  // edition.
  try {
    sim::loadScenario(dir / "bad.json");
    ADD_FAILURE() << "a bad edition was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("edition 'FS9'"), std::string::npos);
  }
  testing_support::writeFile(dir / "broken.json", "{ not json");
  EXPECT_THROW(sim::loadScenario(dir / "broken.json"), std::runtime_error);
  // This test has no fixture, so it resets the global state the loaded scenario left.
  sim::reset();
}

}  // namespace

namespace {

// The scenario's outage: the simulator quits at its time, refuses connections for the span, then
// runs again; a bad list is refused whole.
TEST(StandinSimScenario, AnOutageQuitsTheSimulatorAndItComesBack) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "outage.json", R"({"framesPerSecond": 100,
      "outages": [{"atSeconds": 0.2, "forSeconds": 0.3}]})");
  sim::loadScenario(dir / "outage.json");
  SimConnectHandle handle = nullptr;
  ASSERT_EQ(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), S_OK);
  bool quitSeen = false;
  // Polls dispatch until a QUIT record comes. At 100 frames a second, the outage begins 0.2 s
  // after loading.
  ASSERT_TRUE(sim::waitUntil([&] {
    Received received;
    SimConnect_CallDispatch(handle, standintest::collect, &received);
    for (const Record& r : received) quitSeen = quitSeen || standintest::recordId(r) == SIMCONNECT_RECV_ID_QUIT;
    return quitSeen;
  }));
  SimConnect_Close(handle);
  EXPECT_FALSE(sim::isRunning());
  // Right after QUIT the 0.3 s span has not yet passed, so a new connection is refused.
  EXPECT_LT(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), 0) << "still out";
  EXPECT_TRUE(sim::waitUntil([&] { return SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0) == S_OK; }));
  EXPECT_TRUE(sim::isRunning());
  SimConnect_Close(handle);

  // Each list is refused: a zero span, two outages that overlap (5 to 7 and 6 to 8), and an outage
  // without atSeconds.
  for (const char* bad : {R"({"outages": [{"atSeconds": 5, "forSeconds": 0}]})",
                          R"({"outages": [{"atSeconds": 5, "forSeconds": 2}, {"atSeconds": 6, "forSeconds": 2}]})",
                          R"({"outages": [{"forSeconds": 2}]})"}) {
    testing_support::writeFile(dir / "bad.json", bad);
    EXPECT_THROW(sim::loadScenario(dir / "bad.json"), std::runtime_error) << bad;
  }
  sim::reset();
}

// The scenario's pause: the flight stops ("Sim" 0), no frame coming, until the span is over and
// the flight runs on ("Sim" 1); the trace marks both ends, its clock on by the span, so that
// what the client flew meanwhile reads over the time it took. A bad list is refused whole.
TEST(StandinSimScenario, APauseStopsTheFlightAndItsClockAndItRunsOn) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "pause.json", R"({"framesPerSecond": 100,
      "pauses": [{"atSeconds": 0.2, "forSeconds": 0.5}]})");
  sim::loadScenario(dir / "pause.json");
  sim::setTraceFile(dir / "trace.csv");
  SimConnectHandle handle = nullptr;
  ASSERT_EQ(SimConnect_Open(&handle, "TEST", nullptr, 0, nullptr, 0), S_OK);
  ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, 7, "Sim"), S_OK);
  std::vector<std::uint32_t> simEvents;
  // Keeps the data word (offset 20) of each EVENT for client event 7 (offset 16) until the given
  // count is reached. The first is the running state reported on subscribing (1), then the pause
  // (0).
  const auto dispatchUntil = [&](std::size_t events) {
    return sim::waitUntil([&] {
      Received received;
      SimConnect_CallDispatch(handle, standintest::collect, &received);
      for (const Record& r : received)
        if (standintest::recordId(r) == SIMCONNECT_RECV_ID_EVENT && fieldAt<std::uint32_t>(r, 16) == 7)
          simEvents.push_back(fieldAt<std::uint32_t>(r, 20));
      return simEvents.size() >= events;
    });
  };
  ASSERT_TRUE(dispatchUntil(2));
  EXPECT_EQ(simEvents, (std::vector<std::uint32_t>{1, 0}));
  const std::uint64_t pausedAt = sim::frameCount();
  EXPECT_GT(pausedAt, 0u) << "frames ran before the pause";
  // Keeps dispatching for 200 ms so that frames would have every chance to run if the pause did
  // not stop them.
  const auto stand = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < stand) {
    Received received;
    SimConnect_CallDispatch(handle, standintest::collect, &received);
  }
  EXPECT_EQ(sim::frameCount(), pausedAt) << "a frame while the flight is paused";
  ASSERT_TRUE(dispatchUntil(3));
  EXPECT_EQ(simEvents.back(), 1u);
  EXPECT_TRUE(sim::waitUntil([&] {
    Received received;
    SimConnect_CallDispatch(handle, standintest::collect, &received);
    // Asks for more than two frames past the pause, so that steady running is seen and not just
    // one frame.
    return sim::frameCount() > pausedAt + 2;
  })) << "no frame after the pause";
  SimConnect_Close(handle);
  // Closing the trace makes the file complete before it is read.
  sim::setTraceFile({});
  std::map<std::string, double> marks;
  std::istringstream lines(testing_support::readFile(dir / "trace.csv"));
  // The first column is the trace time and the second the event. Only the pause and resume marks
  // are kept, and their difference must be the 0.5 s span within 0.1 s.
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    const std::string event = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    if (event == "pause" || event == "resume") marks[event] = std::stod(line.substr(0, comma));
  }
  ASSERT_TRUE(marks.contains("pause") && marks.contains("resume"));
  EXPECT_NEAR(marks["resume"] - marks["pause"], 0.5, 0.1) << "the trace's clock goes on by the paused span";

  // Refused like the outage lists: a zero span, an overlap, and a pause without forSeconds.
  for (const char* bad : {R"({"pauses": [{"atSeconds": 5, "forSeconds": 0}]})",
                          R"({"pauses": [{"atSeconds": 5, "forSeconds": 2}, {"atSeconds": 6, "forSeconds": 2}]})",
                          R"({"pauses": [{"atSeconds": 5}]})"}) {
    testing_support::writeFile(dir / "bad.json", bad);
    EXPECT_THROW(sim::loadScenario(dir / "bad.json"), std::runtime_error) << bad;
  }
  sim::reset();
}

}  // namespace
