// The RT App's parked list through the program as it wires itself: a list that comes in after the
// population that wanted it (the start's wait ran out) is placed by a parking update once it is in,
// and the park-airport logic goes on while a list is still on its way.
#include <ctime>
#include <memory>

#include "app/main_loop.h"
#include "config/keys.h"
#include "feed/rt_app_requests.h"
#include "feed/rt_app_server.h"
#include "feed/rt_app_traffic.h"
#include "parking/park_population.h"
#include "parking/parked_wait.h"
#include "parking/stand_search.h"
#include "refdata/dbase.h"
#include "refdata/library_init.h"
#include "refdata/model_ids.h"
#include "simlink/stand_table.h"
#include "simlink/user_aircraft.h"
#include "tests/app/wiring_fixture.h"
#include "tests/feed/feed_test_support.h"

namespace wiring_test {
namespace {

class RTAppLateParkedTest : public WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    gf_publishSimChoice(SimChoice{2, 1});  // RT App
    fs::create_directories(dir_.path() / "input");
    fs::create_directories(dir_.path() / "airports" / "my_thirdparty");
    fs::copy_file(testing_support::sourceDataFolder() / "dbase.enc", dir_.path() / "input" / "dbase.enc");
    fs::copy_file(testing_support::sourceDataFolder() / "webserver" / "MSFS2024" / "archive" / "stock" / "LSZH.xml",
                  dir_.path() / "airports" / "my_thirdparty" / "LSZH.xml");
    gf_initDataLibraries();
    ASSERT_TRUE(gf_readDbase(dir_.path() / "input"));
    gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.random = false; });
    RT_PARKTRAFFIC_ONLY.value = true;  // the app's parked aircraft alone fill the stands
    g_currentWeekTime = 3u | (std::uint64_t{6} << 32);
    gf_resetMainLoopState();
    g_rtAppTrafficReader.reset();
    parkAt(kZurich);
    ASSERT_FALSE(gf_engineHooks().readParkedFile()) << log();
    ASSERT_GE(g_stands.size(), 6u);
    g_rtAppServer.start("0");
    app_ = std::make_unique<feed_test::FakeApp>(g_rtAppServer.listeningPort().value_or(0));
    ASSERT_TRUE(g_rtAppServer.waitForClient());
    g_userOnGround = true;
    g_workerUserAcPosition.latitude = kZurich.position.lat;
    g_workerUserAcPosition.longitude = kZurich.position.lon;
  }
  void TearDown() override {
    app_.reset();
    g_rtAppServer.close();
    g_rtAppTrafficReader.reset();
    gf_cancelParkedWait();
    gf_resetMainLoopState();
    gf_resetDbaseTables();
    gf_resetModelTables();
    RT_PARKTRAFFIC_ONLY.value = false;
    g_parkingGenerating = false;
    g_userOnGround = false;
    g_currentWeekTime = 0;
    WiringTest::TearDown();
  }
  // The app's list for the request just sent: three A320s on stands of the airport.
  void sendList() {
    EXPECT_TRUE(app_->line().starts_with("Qs999=sendparked,"));
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (std::uint32_t i = 0; i < 3; ++i) {
      const Stand& stand = g_stands[i * 2];
      g_rtAppTrafficReader.handleText(fmt::format("RTPARK,{:X},{:.6f},{:.6f},SWR10{},A320,HB-JL{},LSZH_{},{}",
                                                  0x4B1800 + i, stand.position.lat, stand.position.lon, i,
                                                  static_cast<char>('A' + i), stand.name, now));
    }
    g_rtAppTrafficReader.handleText("RTPARK_EOT");
  }
  static std::string hits() {
    while (gf_workerSeams().stepStandSearch()) {
    }
    std::string text;
    for (const StandSearchHit& hit : g_standSearchHits) text += hit.name1 + " ";
    return text;
  }
  // The 15-step passes of a minute and a half, none at a 30th step.
  static void minuteWork() {
    for (const std::int32_t n : {15, 45, 75}) lf_minuteWork(n);
  }

  std::unique_ptr<feed_test::FakeApp> app_;
};

TEST_F(RTAppLateParkedTest, AListInAfterThePopulationIsPlacedByTheNextParkingUpdate) {
  struct Case {
    const char* what;
    bool late;
  };
  for (const Case c : {Case{"the list in before the set-up", false}, Case{"the list in after the set-up", true}}) {
    gf_requestParkedTraffic();  // the start's request
    if (!c.late) sendList();
    gf_workerSeams().setupParkAirport();
    const std::string atSetUp = hits();
    if (c.late) sendList();
    minuteWork();
    const std::string placed = hits();
    EXPECT_EQ(c.late ? placed : atSetUp, "SWR100 SWR101 SWR102 ") << c.what << "\n" << log();
    std::lock_guard lock(g_parkingRequestMutex);
    EXPECT_EQ(g_parkingRequest.requested, c.late ? 1u : 0u) << c.what << ": one update, only for the late list";
    EXPECT_EQ(g_parkingRequest.done, g_parkingRequest.requested) << c.what;
    EXPECT_FALSE(g_parkedListMissed) << c.what;
  }
}

}  // namespace
}  // namespace wiring_test

namespace wiring_test {
namespace {

TEST_F(RTAppLateParkedTest, WhileAListIsOnItsWayTheParkAirportIsGivenUpAndChosenAgain) {
  gf_requestParkedTraffic();  // the start's request, never answered
  EXPECT_TRUE(app_->line().starts_with("Qs999=sendparked,"));
  gf_workerSeams().setupParkAirport();
  hits();
  newLog();
  // Up to 21,500 ft over the field.
  g_userOnGround = false;
  g_workerUserAcPosition.altitudeAboveGround = 20'000.0;
  gf_workerSeams().handleParkingRequests();
  EXPECT_TRUE(contains(newLog(), " LSZH is no longer within reach, parked aircraft will be removed"));
  EXPECT_TRUE(gf_parkAirport().code.empty());
  // Landed back.
  g_userOnGround = true;
  g_workerUserAcPosition.altitudeAboveGround = 0.0;
  for (int pass = 0; pass < 20 && gf_parkAirport().code.empty(); ++pass) gf_workerSeams().handleParkingRequests();
  EXPECT_EQ(gf_parkAirport().code, kZurich.code) << log();
  EXPECT_TRUE(app_->line().starts_with("Qs999=sendparked,")) << "a second request";
}

}  // namespace
}  // namespace wiring_test
