// The park-airports file, the user's stands, the reach test, and choosing and giving up the park
// airport.
#include "config/parameter_snapshot.h"
#include "config/sim_choice.h"
#include "feed/feed_neighbours.h"
#include "feed/rt_app_traffic.h"
#include "feed/traffic_mailbox.h"
#include "simlink/user_aircraft.h"
#include "tests/parking/parking_fixture.h"

#include <sys/stat.h>

namespace parking_test {
namespace {

// Installs the give-up hooks so that each one only records a label, and offers helpers that read
// the shared park-airport state under the same locks the code under test takes.
class ParkAirportsTest : public ParkingTest {
 protected:
  void SetUp() override {
    ParkingTest::SetUp();
    ParkAirportHooks hooks;
    // Each hook appends its label in call order, so a test can check the sequence of a give-up,
    // e.g. disable controls, clear hits, remove all, reset.
    hooks.clearStandSearchHits = [this] { calls.emplace_back("clear hits"); };
    hooks.removeAllStaticAndLiveAtAirport = [this] { calls.emplace_back("remove all"); };
    hooks.resetParkAirport = [this] { calls.emplace_back("reset"); };
    hooks.disableParkingControls = [this] { calls.emplace_back("disable controls"); };
    gf_setParkAirportHooks(std::move(hooks));
  }
  // The on-ground flag, the parameter snapshot and the feed neighbours are globals that the tests
  // change, so they are put back before the base fixture tears down.
  void TearDown() override {
    g_userOnGround = false;
    gf_resetParameterSnapshot();
    gf_resetFeedNeighbours();
    ParkingTest::TearDown();
  }
  // Changes only airpRange, through the snapshot's change callback; the tests read the value as
  // nautical miles, e.g. reachNm(15) is a quarter degree of latitude.
  static void reachNm(std::uint32_t range) {
    gf_changeParameterSnapshot([range](ParameterSnapshot& s) { s.airpRange = range; });
  }
  static std::vector<std::string> listed() {
    std::lock_guard lock(g_parkAirportsMutex);
    std::vector<std::string> lines;
    // The code alone when no stand is kept, else code, comma and stand: "LOWW" or "LOWW,C 35".
    for (const ParkAirport& entry : g_parkAirports)
      lines.push_back(fmt::format("{}{}{}", entry.code.text(), entry.userStand.empty() ? "" : ",", entry.userStand));
    return lines;
  }
  static IcaoCode parkCode() {
    // Only a read, so a shared lock is enough; an empty code means no park airport is chosen.
    std::shared_lock lock(g_parkAirportLock);
    return g_parkAirport.code;
  }
  std::vector<std::string> calls;
};

// Of the nine non-empty lines, eddf, EDDF,A12, EDDF and LOWW are accepted and merge into two
// entries, with EDDF keeping stand A12; the folder adds EGLL and LSZH, while EDD, EDDM1 and a
// second LOWW are not added.
TEST_F(ParkAirportsTest, TheFileKeepsOneLinePerAirportAndEveryRejectedLineVerbatim) {
  // A line holding an escape sequence and a lone carriage return is kept as it is, and logged escaped.
  write("airports/my_park_airports.txt",
        "eddf\nEDDF,A12\nEDDF\n\n EDDF , A12 , B\nXXXX1\nKJFK\nLOWW\nEDDF,\x1b[2J,x\r==> forged\n\x1b[2J\n");
  for (const char* file : {"EGLL.xml", "EGLL.txt", "LSZH.xml", "EDD.xml", "EDDM1.xml", "LOWW.xml"})
    write(fs::path("airports/my_thirdparty") / file, "");
  EXPECT_FALSE(gf_readMyParkAirportsFile());
  EXPECT_EQ(listed().size(), 4u);
  EXPECT_EQ(listed()[0], "EDDF,A12");
  const std::string log = newLog();
  for (const char* line : {"\n    2 park airports read from 'my_park_airports.txt'\n",
                           "    2 park airports added from 'airports/my_thirdparty'\n",
                           "==> my_park_airports.txt: EDDF , A12 , B wrong syntax, preserved\n",
                           "==> my_park_airports.txt:XXXX1 invalid ICAO code, preserved\n",
                           "==> my_park_airports.txt:EDDF,\\x1B[2J,x\\x0D==> forged wrong syntax, preserved\n",
                           "==> my_park_airports.txt:\\x1B[2J invalid ICAO code, preserved\n"})
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  // Each escape byte in a logged line is written as \x1B, so the log itself holds no raw escape
  // byte.
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  // KJFK passes the syntax check but is not a known airport: it is shown on screen rather than
  // logged as a rejection, and its line is still kept for the save.
  EXPECT_EQ(shown(), std::vector<std::string>{"airport KJFK is unknown"});

  // The save writes the accepted entries first, in this order, then every rejected line verbatim
  // in file order, including the empty line and the carriage return.
  gf_saveMyParkAirportsFile();
  EXPECT_EQ(read("airports/my_park_airports.txt"),
            "EDDF,A12\nEGLL\nLOWW\nLSZH\n\n EDDF , A12 , B\nXXXX1\nKJFK\nEDDF,\x1b[2J,x\r==> forged\n\x1b[2J\n");
  // A second save straight after the first is refused with the same note that a failed read gives.
  gf_saveMyParkAirportsFile();
  EXPECT_TRUE(contains(newLog(), "Park airports file not saved: reading was not completed"));
}

// After a failed read, a later change to the list must not lead a save to replace whatever now
// occupies the path.
TEST_F(ParkAirportsTest, AFileThatWasNotReadIsNeverWritten) {
  // Writing a file inside the path turns the path into a folder.
  write("airports/my_park_airports.txt/inside", "a folder in the way");
  gf_readMyParkAirportsFile();
  gf_moveParkAirportToFront(IcaoCode("EDDF"), {50.03, 8.57});
  gf_saveMyParkAirportsFile();
  const std::string log = newLog();
  EXPECT_TRUE(contains(log, "==> Could not open 'airports/my_park_airports.txt'"));
  EXPECT_TRUE(contains(log, "Park airports file not saved: reading was not completed"));
  EXPECT_TRUE(fs::is_directory(dir_ / "airports/my_park_airports.txt"));

  // A named pipe in its place: opened to read, it waited for a writer and held the start for good.
  fs::remove_all(dir_ / "airports/my_park_airports.txt");
  // mkfifo puts a named pipe with owner-only access at the path; the read is expected to report it
  // as not openable instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "airports/my_park_airports.txt").c_str(), 0600), 0);
  gf_readMyParkAirportsFile();
  gf_saveMyParkAirportsFile();
  const std::string piped = newLog();
  EXPECT_TRUE(contains(piped, "==> Could not open 'airports/my_park_airports.txt'")) << piped;
  EXPECT_TRUE(contains(piped, "Park airports file not saved: reading was not completed")) << piped;
  EXPECT_TRUE(fs::is_fifo(dir_ / "airports/my_park_airports.txt"));
}

// A comma would split the stand into another field of its file line, so any such stand is dropped:
// EDDF keeps no stand, while LOWW keeps C 35, which holds only a space.
TEST_F(ParkAirportsTest, AStandNameThatWouldSplitItsLineIsNotStored) {
  gf_moveParkAirportToFrontWithStand(IcaoCode("LOWW"), {48.11, 16.57}, "C 35");
  gf_moveParkAirportToFrontWithStand(IcaoCode("EDDF"), {50.03, 8.57}, "A,12");
  EXPECT_EQ(gf_setUserStand(IcaoCode("EDDF"), "B,3"), 0);
  EXPECT_FALSE(gf_storeUserStand("LOWW", "D,1"));
  EXPECT_FALSE(gf_storeUserStand("LOWW", "D,1\n==> \x1b[2Jforged"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"EDDF", "LOWW,C 35"}));
  const std::string log = newLog();
  // There is one warning each for A,12, B,3 and the two D,1 names; the newline inside the last one
  // is escaped as \x0A, so it adds no line.
  EXPECT_EQ(std::ranges::count(log, '\n'), 4) << "four warnings, each on its line";
  EXPECT_TRUE(contains(log, "==> stand name 'D,1' holds a ',' and is not kept as user stand of LOWW\n")) << log;
  EXPECT_TRUE(contains(log, "==> stand name 'D,1\\x0A==> \\x1B[2Jforged' holds a ','")) << log;

  // setUserStand returns 1 only for the front entry; LOWW is second, behind EDDF.
  EXPECT_EQ(gf_setUserStand(IcaoCode("LOWW"), "V1"), 0) << "not the front entry";
  EXPECT_EQ(gf_setUserStand(IcaoCode("EDDF"), "V1"), 1);
  // The code matches whatever its case; an airport that is not in the list is refused.
  EXPECT_TRUE(gf_storeUserStand("loww", "D 1"));
  EXPECT_FALSE(gf_storeUserStand("EGLL", "D 1"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"EDDF,V1", "LOWW,D 1"}));
}

// With a 15 NM reach the height is checked first: 19000 ft fails even over the airport, while
// 18000 ft at 0.25 degree of latitude, 15 NM, still passes, so the distance bound is inclusive;
// 0.7500001 lies just past it.
TEST_F(ParkAirportsTest, ReachIsHeightAboveGroundThenFlatDistance) {
  reachNm(15);
  // {feet above ground, user latitude (the airport lies at 0.5 N), within}
  for (const auto& [agl, lat, within] : {std::tuple{19000.0, 0.5, false}, std::tuple{18000.0, 0.75, true},
                                         std::tuple{0.0, 0.7500001, false}, std::tuple{0.0, 0.25, true}}) {
    UserAcPosition user;
    user.altitudeAboveGround = agl;
    // Only the height above ground is set here; the positions passed to gf_isWithinParkReach
    // decide the distance.
    gf_publishUserAcPosition(user);
    EXPECT_EQ(gf_isWithinParkReach({lat, 10.0}, {0.5, 10.0}), within) << agl << " ft, " << lat;
  }
}

// From the user, LSZH lies about 2 NM away and EDDF about 152 NM, so the nearest look puts LSZH in
// front.
TEST_F(ParkAirportsTest, FlyingTheNearestListedAirportComesToTheFrontAndBecomesThePark) {
  gf_moveParkAirportToFront(IcaoCode("LSZH"), {47.4647, 8.5492});
  gf_moveParkAirportToFront(IcaoCode("EDDF"), {50.0333, 8.5706});
  gf_frontNearestParkAirport({47.5, 8.55});
  EXPECT_EQ(gf_frontParkAirport()->code, IcaoCode("LSZH"));
  {
    std::lock_guard lock(g_parkAirportsMutex);
    // The swap, made under the list's mutex, puts EDDF back in front without a new look, which
    // shows whether the next call looks again.
    std::swap(g_parkAirports[0], g_parkAirports[1]);
  }
  gf_frontNearestParkAirport({47.5 + 3.9 / 60, 8.55});  // within 4 NM of the last look: none
  EXPECT_EQ(gf_frontParkAirport()->code, IcaoCode("EDDF"));
  // 4.1 NM from the last look is past the 4 NM step, so the list is searched again and LSZH
  // returns to the front.
  gf_frontNearestParkAirport({47.5 + 4.1 / 60, 8.55});
  EXPECT_EQ(gf_frontParkAirport()->code, IcaoCode("LSZH"));

  // Choosing sets LSZH as park airport, requests the parking set-up and shows that LSZH is within
  // reach.
  gf_chooseParkAirport({47.5, 8.55});
  EXPECT_TRUE(parkCode() == IcaoCode("LSZH") && g_parkingSetupRequested);
  EXPECT_EQ(shown(), std::vector<std::string>{"LSZH within reach"});
  // 25 NM north is out of the default reach, so the park is given up through the hooks in this
  // order and its code is cleared.
  gf_checkParkAirportReach({47.5 + 25.0 / 60, 8.55});
  EXPECT_EQ(calls, (std::vector<std::string>{"disable controls", "clear hits", "remove all", "reset"}));
  EXPECT_TRUE(parkCode().empty());
  EXPECT_TRUE(contains(newLog(), " LSZH is no longer within reach, parked aircraft will be removed\n"));
}

// At 9.0 E, LSZH near 8.55 E is still nearer, about 18 NM against 23 NM to LSZR; at 9.1 E the
// distances are about 22 NM and 19 NM. Both stay inside the 30 NM reach, so only the nearer front
// airport gives the park up.
TEST_F(ParkAirportsTest, ANearerFrontAirportWithinReachReplacesThePark) {
  {
    std::unique_lock lock(g_airportsLock);
    g_airports.push_back(Airport{IcaoCode("LSZR"), g_defaultIataCode, {47.4850, 9.5607}, 1306});
  }
  reachNm(30);
  g_userOnGround = true;
  // On the ground as in flight, the RealTraffic app is asked for the airport's parked aircraft:
  // the request starts a new parked list.
  gf_publishSimChoice(SimChoice{2, 1});
  // parkedReceived is set beforehand, so its reset by the choice shows that parked traffic was
  // requested.
  g_rtAppTrafficReader.parkedReceived = true;
  gf_chooseParkAirport({47.46, 8.55});
  // An empty sim choice puts the default back for the tests that follow.
  gf_publishSimChoice(SimChoice{});
  EXPECT_FALSE(g_rtAppTrafficReader.parkedReceived) << "the app was not asked for parked traffic";
  EXPECT_EQ(parkCode(), IcaoCode("LSZH"));
  EXPECT_TRUE(contains(newLog(), "User aircraft on the ground at LSZH\n\nThe park airport is LSZH\n"));
  g_userOnGround = false;

  gf_moveParkAirportToFront(IcaoCode("LSZR"), {47.4850, 9.5607});
  gf_checkParkAirportReach({47.47, 9.0});  // still a little nearer Zurich
  EXPECT_EQ(parkCode(), IcaoCode("LSZH"));
  // Now LSZR is the nearer: this call gives LSZH up and leaves the park empty, without taking LSZR
  // in the same call.
  gf_checkParkAirportReach({47.47, 9.1});
  EXPECT_TRUE(parkCode().empty());
  EXPECT_TRUE(contains(newLog(), " LSZR is within reach, parked aircraft at LSZH will be removed first\n"));
}

// A set-up that failed is not tried again at once: the same airport waits five minutes of engine
// time, or until the user has moved 3 NM from where it failed.
TEST_F(ParkAirportsTest, AFailedSetUpIsNotTriedAgainForAWhileOrUntilTheUserMoves) {
  // Engine time counts 100 ticks a second here, so 5 * 60 * 100 is five minutes. On the ground
  // four minutes are not enough and five are, and 3.2 NM of travel, past the 3 NM bound, frees the
  // airport at once, in flight as on the ground.
  const Lalo user{47.46, 8.55};
  struct Case {
    const char* what;
    bool onGround;
    std::int32_t afterTicks;
    Lalo at;
    bool chosen;
  };
  const Case cases[] = {
      {"on the ground, a second on", true, 100, user, false},
      {"on the ground, four minutes on", true, 4 * 60 * 100, user, false},
      {"on the ground, five minutes on", true, 5 * 60 * 100, user, true},
      {"on the ground, 3.2 NM on", true, 100, {47.46 - 3.2 / 60, 8.55}, true},
      {"flying, a second on", false, 100, user, false},
      {"flying, 3.2 NM on", false, 100, {47.46 + 3.2 / 60, 8.55}, true},
  };
  reachNm(30);
  gf_moveParkAirportToFront(IcaoCode("LSZH"), {47.4582, 8.5555});
  for (const Case& c : cases) {
    g_userOnGround = c.onGround;
    {
      // Each case starts with no park airport, so only the failure note decides whether LSZH is
      // chosen.
      std::unique_lock lock(g_parkAirportLock);
      g_parkAirport = Airport{};
    }
    g_engineTime = 1000;
    // The failure is noted at tick 1000 at the user's spot; the choice then comes afterTicks
    // later, at c.at.
    gf_noteFailedParkSetup(IcaoCode("LSZH"), user);
    g_engineTime = 1000 + c.afterTicks;
    gf_chooseParkAirport(c.at);
    EXPECT_EQ(parkCode() == IcaoCode("LSZH"), c.chosen) << c.what;
  }
  // Engine time and the failure note are globals, and clearing them keeps them out of later tests.
  g_engineTime = 0;
  gf_resetFailedParkSetup();
}

// Fiji: an airport 5 NM east of the user lies across the 180-degree meridian, one 27 NM west
// does not.
TEST_F(ParkAirportsTest, DistancesRunTheShortWayAcrossTheDateLine) {
  const Lalo user{-16.69, 179.95};
  const Lalo east{-16.69, -179.96};
  const Lalo west{-16.69, 179.48};
  reachNm(20);
  // A default user position replaces any height left in the shared state before reach is checked.
  gf_publishUserAcPosition(UserAcPosition{});
  gf_moveParkAirportToFront(IcaoCode("NFTE"), east);
  gf_moveParkAirportToFront(IcaoCode("NFTW"), west);
  gf_frontNearestParkAirport(user);
  EXPECT_EQ(gf_frontParkAirport()->code, IcaoCode("NFTE"));
  struct Case {
    const char* what;
    Lalo from, to;
    bool within;
  } cases[] = {
      {"east across the line", user, east, true},
      {"west, too far", user, west, false},
      {"from the other side", east, user, true},
  };
  // Reach comes out the same in both directions across the line.
  for (const Case& c : cases) EXPECT_EQ(gf_isWithinParkReach(c.from, c.to), c.within) << c.what;
  {
    std::unique_lock lock(g_parkAirportLock);
    g_parkAirport = Airport{IcaoCode("NFTE"), g_defaultIataCode, east, 10};
  }
  // From 179.99 E the park at 179.96 W is 0.05 degree, about 3 NM, away and counts as near; from
  // 179.70 E it is 0.34 degree, about 20 NM, away and does not.
  EXPECT_TRUE(gf_isNearParkAirport({-16.69, 179.99}));
  EXPECT_FALSE(gf_isNearParkAirport({-16.69, 179.70}));
}

}  // namespace
}  // namespace parking_test
