// The RT App link under a hostile local network: floods, forged log lines, foreign senders.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "feed/rt_api_decode.h"
#include "feed/rt_app_requests.h"
#include "feed/rt_app_server.h"
#include "feed/rt_app_traffic.h"
#include "feed/traffic_handover.h"
#include "feed/traffic_mailbox.h"
#include "standin/realtraffic/web_api_server.h"
#include "tests/feed/feed_store_fixture.h"
#include "traffic/decode_message.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"

namespace {

using namespace std::chrono_literals;
using feed_test::eventually;
using feed_test::FakeApp;

// A live "RTTFC" line of a flight over the test centre.
std::string goodLine(std::uint32_t hexid, const std::string& callsign = "KLM1234",
                     const std::string& registration = "PH-BXA", const std::string& altitude = "10000",
                     const std::string& gs = "250", const std::string& vs = "0", const std::string& type = "B738") {
  std::vector<std::string> f(44);
  f[0] = "RTTFC", f[1] = std::to_string(hexid), f[2] = "52.000000", f[3] = "4.500000", f[4] = altitude, f[5] = vs;
  f[7] = "90", f[8] = gs, f[9] = callsign, f[10] = type, f[11] = registration, f[12] = "AMS", f[13] = "LHR";
  f[14] = "1733400000.5", f[17] = "adsb_other", f[20] = "300", f[23] = "0", f[25] = "0", f[28] = "A3";
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
  return out;
}

std::atomic<std::int64_t> g_limitClockMs{0};

class HostileFeedTest : public feed_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    gf_setLogLimitClock([] { return g_limitClockMs.load(); });
    gf_resetLogLimits();
    gf_resetTrafficMailbox();
    {
      std::lock_guard lock(g_trafficMutex);
      g_trafficMailbox.active = true;
    }
    reader().reset();
    reader().setQueryCentre(kCentre);
    reader().qnhHpa = 1013;
    gf_clearRTAppBufferRequest();
    gf_resetRefusedFlights();
  }
  void TearDown() override {
    g_rtAppServer.close();
    reader().close();
    reader().reset();
    reader().parkedClockAheadMs = 0;
    gf_clearRTAppBufferRequest();
    gf_resetTrafficMailbox();
    gf_setLogLimitClock(nullptr);
    gf_resetLogLimits();
    StoreTest::TearDown();
  }
  static RTAppTrafficReader& reader() { return g_rtAppTrafficReader; }
  static std::size_t logSize() {
    gf_flushLog();
    return std::filesystem::file_size("Log.txt");
  }
};

TEST_F(HostileFeedTest, AMinuteOfJunkDatagramsKeepsTheLogSmallAndGoodFlightsFlowing) {
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); }));
  const net::Socket sender = net::createUdpSocket();
  std::uint32_t sent = 0;
  // Each datagram is waited for: the loopback must not drop what the reader is to judge.
  const auto send = [&](const std::string& text) {
    ASSERT_EQ(net::sendDatagram(sender, "127.0.0.1", port, text), static_cast<int>(text.size()));
    ++sent;
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (reader().datagramCount.load() < sent && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(reader().datagramCount.load(), sent);
  };

  std::size_t flights = 0;
  g_limitClockMs = 0;
  // Two minutes of the program's clock at 100 datagrams a second, of three kinds of junk.
  for (int i = 0; i < 12'000 && !HasFatalFailure(); ++i) {
    g_limitClockMs += 10;
    std::string junk;
    switch (i % 3) {
      case 0: junk = fmt::format("RTTFC,{},", i) + std::string(16000, 'x'); break;          // incomplete, nearly 16 KB
      case 1: junk = std::string(16385 + i % 7, 'y'); break;                                // beyond a datagram
      default: junk = fmt::format("RTTFC,{},{},junk", i, std::string(i % 50, ',')); break;  // short junk
    }
    send(junk);
    if (i % 600 == 0) {
      send(goodLine(5'000'000 + static_cast<std::uint32_t>(i)));
      send("RTTFC_EOT");
      // Counted on arrival, posted a moment later.
      std::vector<TrafficRecord> batch;
      ASSERT_TRUE(eventually([&] {
        batch = gf_takeTrafficBatch();
        return !batch.empty();
      }));
      flights += batch.size();
    }
  }
  net::closeSocket(sender);
  reader().requestStop();
  thread.join();

  EXPECT_EQ(flights, 20u) << "every good flight among the junk reached the engine";
  EXPECT_LT(logSize(), 200'000u) << "without a limit this run writes over 60 MB";
  const std::string log = logText();
  EXPECT_NE(log.find("Ignoring incomplete RT App message: 3 fields received, 44 required: RTTFC,0,"),
            std::string::npos);
  EXPECT_NE(log.find("more lines like 'Ignoring incomplete RT App message' not logged in the last minute"),
            std::string::npos);
  EXPECT_NE(log.find("more lines like 'UDP datagram exceeds' not logged in the last minute"), std::string::npos);

  // Made-up aircraft by the ten thousand while the parking code collects the live identities:
  // what is kept of them is bounded, and forgotten once they are not reported again.
  gf_resetParkedTraffic();
  const auto identities = [] {
    std::lock_guard lock(reader().identityMutex);
    return std::pair(reader().liveHexids.size(), reader().liveCallsigns.size());
  };
  std::size_t most = 0;
  for (std::uint32_t i = 0; i < 45'000; ++i) {
    reader().handleText(goodLine(7'000'000 + i, fmt::format("XY{}", 111'111 + i)));
    if (i % 1000 == 999 || i == 44'999) {
      reader().handleText("RTTFC_EOT");
      gf_takeTrafficBatch();  // as the engine does: batches left standing for seconds stall the mailbox
    }
    most = std::max(most, identities().first);
  }
  // One batch without its end: handed over at the bound, and a real flight behind it still
  // reaches the engine.
  gf_takeTrafficBatch();
  for (std::uint32_t i = 0; i <= kMaxLiveIdentities; ++i) reader().handleText(goodLine(8'000'000 + i, "XY222222"));
  EXPECT_EQ(gf_takeTrafficBatch().size(), kMaxLiveIdentities);
  reader().handleText(goodLine(5'000'002, "KLM2"));
  reader().handleText("RTTFC_EOT");
  std::vector<std::uint32_t> rest;
  for (const TrafficRecord& record : gf_takeTrafficBatch()) rest.push_back(record.hexid);
  EXPECT_EQ(rest, (std::vector<std::uint32_t>{8'000'000 + kMaxLiveIdentities, 5'000'002}));
  EXPECT_LE(std::max(most, identities().first), kMaxLiveIdentities);
  EXPECT_NE(logText().find("RT App traffic batch reached 20000 aircraft without an end tag; handed over as it is"),
            std::string::npos);
  std::string later = goodLine(5'000'001, "KLM1");
  later.replace(later.find("1733400000.5"), 12, "1733400400.5");
  reader().handleText(later);
  reader().handleText("RTTFC_EOT");
  EXPECT_EQ(identities(), (std::pair<std::size_t, std::size_t>(1, 1))) << "the made-up ones are gone";
  gf_takeTrafficBatch();
}

TEST_F(HostileFeedTest, AForgedLineStaysOneEscapedLine) {
  reader().handleText("RTTFC,1\n13:00:00 Exiting: FORGED LINE FROM THE NETWORK\x1b[2J\xff\xfe");
  const std::string log = logText();
  EXPECT_EQ(log.find("\n13:00:00 Exiting"), std::string::npos) << log;
  EXPECT_NE(log.find("Ignoring incomplete RT App message: 2 fields received, 44 required: "
                     "RTTFC,1\\x0A13:00:00 Exiting: FORGED LINE FROM THE NETWORK\\x1B[2J\\xFF\\xFE\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);

  // A number past any aircraft's is refused in a line of its own length, not of its 309 digits.
  std::string line = goodLine(4'000'100);
  line.replace(line.find("52.000000"), 9, "1e308");
  reader().handleText(line);
  line = goodLine(4'000'101);
  line.replace(line.find("1733400000.5"), 12, "-1e308");
  reader().handleText(line);
  const std::string refused = logText();
  EXPECT_NE(refused.find("\nexception in processLine: invalid lalo: 1e+308,4.500000\n"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\nexception in processLine: timestamp outside range: -1e+308\n"), std::string::npos) << refused;
}

// Reports no aircraft could make, and texts with what no window or simulator should show, as
// both traffic sources hand them to the store.
struct HostileReport {
  const char* name;
  std::string altitude = "10000", gs = "250", vs = "0", registration = "PH-BXA", callsign = "KLM1234";
  std::string keptRegistration;  // empty: refused
  std::string keptCallsign;
  std::string type = "B738";
  std::string said;  // how its refusal is logged, after "Refused flight {hexid}: "
};

const HostileReport kHostileReports[] = {
    {.name = "altitude 1e308", .altitude = "1e308", .said = "altitude 1e+308 ft is beyond any aircraft"},
    {.name = "altitude 1e30", .altitude = "1e30", .said = "altitude 1e+30 ft is beyond any aircraft"},
    {.name = "deep below the sea", .altitude = "-90000", .said = "altitude -90000 ft is beyond any aircraft"},
    {.name = "ground speed 1e308", .gs = "1e308", .said = "ground speed 1e+308 kt is beyond any aircraft"},
    {.name = "vertical rate 1e6", .vs = "1000000", .said = "vertical rate 1e+06 ft/min is beyond any aircraft"},
    {.name = "a negative ground speed in the air", .gs = "-250", .said = "ground speed -250 kt in the air"},
    {.name = "no ground speed in the air", .gs = "0", .said = "ground speed 0 kt in the air"},
    {.name = "at the lowest altitude no aircraft reaches", .altitude = "-5000",
     .said = "altitude -5000 ft is beyond any aircraft"},
    {.name = "a type in invalid UTF-8", .type = "B7\xff\xfe", .said = "type 'B7\\xFF\\xFE' is no type designator"},
    {.name = "a type that reads as another once cleaned", .type = "B73\x07" "8",
     .said = "type 'B73\\x078' is no type designator"},
    {.name = "a type 10,000 characters long", .type = std::string(10'000, 'B'),
     .said = "type of 10000 characters is no type designator"},
    {.name = "escape sequences and invalid UTF-8",
     .registration = "PH-\x1b[31mBX\xff\xfe",
     .callsign = "KLM\x07"
                 "123",
     .keptRegistration = "PH-[31mBX",
     .keptCallsign = "KLM123"},
    {.name = "right-to-left override",
     .registration = "\xe2\x80\xaePH-BXA",
     .keptRegistration = "PH-BXA",
     .keptCallsign = "KLM1234"},
};

void expectShown(const std::vector<TrafficRecord>& records, const HostileReport& report) {
  if (report.keptRegistration.empty()) {
    EXPECT_TRUE(records.empty());
    return;
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].registration, report.keptRegistration);
  EXPECT_EQ(records[0].callsign, report.keptCallsign);
  EXPECT_TRUE(gf_isPrintableText(records[0].registration) && gf_isPrintableText(records[0].callsign));
}

TEST_F(HostileFeedTest, TheAppsAbsurdValuesAreRefusedOncePerFlightAndTextsKeepWhatCanBeShown) {
  std::uint32_t hexid = 4'000'000;
  std::size_t said = 0;
  for (const HostileReport& report : kHostileReports) {
    SCOPED_TRACE(report.name);
    ++hexid;
    const std::string line =
        goodLine(hexid, report.callsign, report.registration, report.altitude, report.gs, report.vs, report.type);
    reader().handleText(line);
    reader().handleText(line);  // the same flight again: logged once
    reader().handleText("RTTFC_EOT");
    std::vector<TrafficRecord> records = gf_takeTrafficBatch();
    if (!report.keptRegistration.empty()) {
      ASSERT_EQ(records.size(), 2u);
      records.pop_back();
    }
    expectShown(records, report);
    said += !report.said.empty();  // each refused flight said once, in a line of its own
    EXPECT_TRUE(report.said.empty() ||
                logText().find(fmt::format("Refused flight {:06X}: {}\n", hexid, report.said)) != std::string::npos);
  }
  const std::string log = logText();
  std::size_t refusals = 0;
  for (auto at = log.find("Refused flight"); at != std::string::npos; at = log.find("Refused flight", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, said);
}

TEST_F(HostileFeedTest, TheWebApisAbsurdValuesAndTextsFareAlike) {
  for (const HostileReport& report : kHostileReports) {
    SCOPED_TRACE(report.name);
    const rtstandin::Flight flight{.hexid = 0x4840D6,
                                   .callsign = "KLM1234",
                                   .type = "B738",
                                   .registration = "PH-BXA",
                                   .airline = "KLM",
                                   .origin = "AMS",
                                   .destination = "LHR"};
    const rtstandin::TrackPoint point{.lat = kCentre.lat,
                                      .lon = kCentre.lon,
                                      .altitude = std::stod(report.altitude),
                                      .gs = std::stod(report.gs),
                                      .track = 90,
                                      .vs = std::stod(report.vs),
                                      .trueHeading = 91,
                                      .roll = 0,
                                      .tas = 300};
    nlohmann::json entry = nlohmann::json::parse(rtstandin::webApiTrafficEntry(flight, point, 1733400000));
    // The texts as a parsed answer holds them (the parser itself refuses invalid UTF-8).
    entry[9] = report.registration;
    entry[13] = report.callsign;
    entry[8] = report.type;
    TrafficBatch batch;
    gf_decodeTrafficResponse(nlohmann::json{{"a", entry}}, context(), batch);
    expectShown(batch.records, report);
  }
  EXPECT_NE(logText().find("Refused flight 4840D6: altitude 1e+308 ft is beyond any aircraft"), std::string::npos);
}

// A live flight's stamps as anyone on the network, or a feed whose clock jumped, may send them:
// from the tenth report on, stamped (seconds off the feed's clock) by the report's number.
struct HostileStamps {
  const char* name;
  double (*offAt)(int report);  // seconds off, from the tenth report on
  bool refusedOnce;             // the tenth report alone is refused, the flight flying on
  double pausedS = 0.0;         // the simulator paused this long before the tenth: every report taken
  bool wholeFeed = false;       // the other flights' stamps step with it: every report taken
  bool sentTwice = false;       // every datagram of the flight comes twice, as the app may send it
};

const HostileStamps kHostileStamps[] = {
    {"one report three hours ahead", [](int report) { return report == 10 ? 10800.0 : 0.0; }, true},
    {"every report three hours ahead", [](int) { return 10800.0; }, false},
    {"120 s back for good", [](int) { return -120.0; }, false},
    {"1 ms apart", [](int report) { return (report - 10) * (0.001 - 2.0); }, false},
    {"the feed going on while the simulator was paused for two minutes", [](int) { return 0.0; }, false, 120.0},
    {"one flight stepping 30 s ahead for good", [](int) { return 30.0; }, false},
    {"one flight stepping 45 s ahead for good", [](int) { return 45.0; }, false},
    {"one flight stepping 59 s ahead for good", [](int) { return 59.0; }, false},
    {"one flight stepping 20 s ahead for good", [](int) { return 20.0; }, false},
    {"one flight stepping 30 s back for good", [](int) { return -30.0; }, false},
    {"one report 45 s ahead", [](int report) { return report == 10 ? 45.0 : 0.0; }, true},
    {"the whole feed stepping 45 s ahead", [](int) { return 45.0; }, false, 0.0, true},
    {"stamps that stop advancing", [](int report) { return (report - 10) * -2.0; }, false},
    {"stamps that stop advancing, sent twice", [](int report) { return (report - 10) * -2.0; }, false, 0.0, false, true},
    {"one flight stepping 45 s ahead, sent twice", [](int) { return 45.0; }, false, 0.0, false, true},
};

// Every 2 s a batch of the flight and two others stamped right, handed to the engine as the app
// sends it; the machine's and the engine's clocks run with the feed's. The flight stays in the air and is flown on
// its reports: each taken within seconds, due as it was handed over, its leg at its own speed.
TEST_F(HostileFeedTest, AFlightsStampsFarOffOrOnANewClockDoNotEndItInTheAir) {
  constexpr std::uint32_t kFlight = 5'000'100;
  constexpr double kStart = 1733400000.5;
  for (const HostileStamps& row : kHostileStamps) {
    SCOPED_TRACE(row.name);
    gf_resetEngineTables();
    gf_resetLogLimits();
    EngineHooks hooks = gf_defaultEngineHooks();
    hooks.checkKnownAcChanges = [](LiveAc&, TrafficRecord&) { return true; };
    std::int64_t machineTicks = 0;  // the engine's clock stands still while the simulator is paused
    hooks.steadyNanos = [&machineTicks] { return machineTicks * 10'000'000; };
    std::vector<std::string> removed;
    hooks.removeAircraftFromSim = [&removed](LiveAc& aircraft) {
      removed.push_back(aircraft.callsign);
      aircraft.simState = SimStatus::removingfromsim;
    };
    gf_setEngineHooks(hooks);
    g_engineTime = 100'000;
    std::int32_t lastTaken = -1;
    for (int report = 0; report < 40; ++report) {
      g_engineTime += 200;
      machineTicks += 200 + (report == 10 ? static_cast<std::int64_t>(row.pausedS * 100.0) : 0);
      const double at = kStart + 2.0 * report + (report >= 10 ? row.pausedS : 0.0);
      const double stamp = at + (report >= 10 ? row.offAt(report) : 0.0);
      // East at 250 kt.
      const double lon = kCentre.lon + 2.0 * report * 250.0 / 3600.0 / 60.0 / std::cos(kCentre.lat * geo::kDegToRad);
      const double others = row.wholeFeed ? stamp : at;
      for (const auto& [hexid, time, east] : {std::tuple{kFlight, stamp, lon}, std::tuple{kFlight + 1, others, 4.6},
                                              std::tuple{kFlight + 2, others, 4.4}}) {
        std::string line = goodLine(hexid, fmt::format("KLM{}", hexid % 1000), hexid == kFlight ? "PH-BXA" : "");
        line.replace(line.find("4.500000"), 8, fmt::format("{:.6f}", east));
        line.replace(line.find("1733400000.5"), 12, fmt::format("{:.3f}", time));
        // Weaving a little, so that reports 2 s apart are not thinned out.
        line.replace(line.find(",0,,90,250,"), 11, report % 2 ? ",0,,92,250," : ",0,,90,250,");
        reader().handleText(line);
        if (row.sentTwice && hexid == kFlight) reader().handleText(line);
      }
      reader().handleText("RTTFC_EOT");
      for (int tick = 0; tick < 4; ++tick) gf_drainTrafficMailbox();

      const auto found = std::find_if(g_liveAcs.begin(), g_liveAcs.end(),
                                      [](const LiveAc& aircraft) { return aircraft.hexid == kFlight; });
      ASSERT_NE(found, g_liveAcs.end()) << "report " << report;
      ASSERT_TRUE(removed.empty()) << "report " << report << ": " << removed.front() << " removed";
      const auto& stream = found->stream;
      const bool taken = std::abs(stream.back().lalo.lon - lon) < 1e-5;
      if (row.refusedOnce && report == 10) {
        EXPECT_FALSE(taken) << "report " << report;
        continue;
      }
      // Within three reports of the change, every report is taken again.
      if (report < 10 || report > 12 || row.pausedS > 0.0 || row.wholeFeed) {
        EXPECT_TRUE(taken) << "report " << report;
      }
      if (!taken) continue;
      const std::int32_t due = stream.back().time;
      EXPECT_NEAR(due, g_engineTime.load() + 3000, 300) << "report " << report;
      if (lastTaken >= 0 && stream.size() >= 2) {
        const double legNm = gf_distanceNm(stream[stream.size() - 2].lalo, stream.back().lalo);
        const double seconds = (due - stream[stream.size() - 2].time) / 100.0;
        EXPECT_GT(seconds, 0.0) << "report " << report;
        EXPECT_NEAR(legNm * 3600.0 / seconds, 250.0, 25.0) << "report " << report << ": its leg's speed";
      }
      lastTaken = report;
    }
    gf_setEngineHooks(gf_defaultEngineHooks());
  }
  gf_resetEngineTables();
  g_engineTime = 0;
  const std::string log = logText();
  EXPECT_NE(log.find("KLM100 PH-BXA report refused: its time lies +10800 s off its own reports'"), std::string::npos)
      << log;
  EXPECT_NE(log.find("KLM100 PH-BXA reports' times settled -120 s off its own: flown on them"), std::string::npos);
  EXPECT_NE(log.find("no longer advancing: flown on them"), std::string::npos);
  EXPECT_NE(log.find("KLM100 PH-BXA reports' times settled +30 s off its own: flown on them"), std::string::npos);
  EXPECT_NE(log.find("KLM100 PH-BXA report refused: its time lies +45 s off its own reports'"), std::string::npos);
}

// Eight flights at 250 kt, each in its own lane, in a batch every few seconds; from 40 s on the
// stamps of one of them (or of all) step for good. The engine takes each batch a little late, now
// and then 1.3 s late, as a busy machine does. With mixed ages, each report is as old as RealTraffic
// has it (the flight last heard 0 to 2.4 s before the batch, by turns), stamped and placed then.
struct OwnClockStep {
  const char* name;
  double stepS;
  int flights = 8;
  double everyS = 2.0;
  bool sentTwice = false;
  bool wholeFeed = false;
  bool mixedAges = false;
};

const OwnClockStep kOwnClockSteps[] = {
    {"one flight stepping 30 s ahead", 30.0},
    {"one flight stepping 30 s ahead, sent twice", 30.0, 8, 2.0, true},
    {"one flight stepping 14.9 s ahead", 14.9},
    {"one flight stepping 15.5 s ahead", 15.5},
    {"one flight stepping 4 s ahead", 4.0},
    {"one flight stepping 4 s back", -4.0},
    {"one flight stepping 30 s back", -30.0},
    {"a batch of two, one stepping 25 s ahead", 25.0, 2},
    {"a batch of two, one stepping 45 s ahead", 45.0, 2},
    {"reports 30 s apart, one stepping 20 s ahead", 20.0, 8, 30.0},
    {"the whole feed stepping 30 s ahead", 30.0, 8, 2.0, false, true},
    {"the whole feed stepping 4 s ahead", 4.0, 8, 2.0, false, true},
    {"mixed ages, no step", 0.0, 8, 2.0, false, false, true},
    {"mixed ages, one flight stepping 4 s ahead", 4.0, 8, 2.0, false, false, true},
    {"mixed ages, one flight stepping 14.9 s ahead", 14.9, 8, 2.0, false, false, true},
    {"mixed ages, one flight stepping 30 s ahead", 30.0, 8, 2.0, false, false, true},
    {"mixed ages, the whole feed stepping 4 s ahead", 4.0, 8, 2.0, false, true, true},
};

// Every report reaches the stream, every flight's is due as long after its hand-over as its age
// in the batch puts it, and every leg is flown within a tenth of the flight's pace.
TEST_F(HostileFeedTest, AFlightsOwnClockSteppingIsFollowedAtItsPaceAndMovesNoOtherFlight) {
  constexpr std::uint32_t kFirst = 5'000'200;
  constexpr double kStart = 1733400000.5;
  constexpr double kKt = 250.0;
  for (const OwnClockStep& row : kOwnClockSteps) {
    SCOPED_TRACE(row.name);
    gf_resetEngineTables();
    gf_resetLogLimits();
    const std::size_t logBefore = logText().size();
    EngineHooks hooks = gf_defaultEngineHooks();
    hooks.checkKnownAcChanges = [](LiveAc&, TrafficRecord&) { return true; };
    std::int64_t machineTicks = 0;
    hooks.steadyNanos = [&machineTicks] { return machineTicks * 10'000'000; };
    hooks.removeAircraftFromSim = [](LiveAc& aircraft) {
      ADD_FAILURE() << aircraft.callsign << " removed";
      aircraft.simState = SimStatus::removingfromsim;
    };
    gf_setEngineHooks(hooks);
    g_engineTime = 100'000;
    const int reports = static_cast<int>(160.0 / row.everyS) + 1;
    // Four flights share the middle age by turns, so that no flight's step moves the batch's median.
    constexpr std::array<double, 8> kAges{0.0, 0.8, 1.2, 1.2, 1.2, 1.2, 1.6, 2.4};
    const auto ageOf = [&](int flight, int report) { return row.mixedAges ? kAges[(flight + report) % 8] : 0.0; };
    // Seconds into the run when the report's position was heard, and the position then.
    const auto heardAt = [&](int flight, int report) { return row.everyS * report - ageOf(flight, report); };
    const auto lonAt = [&](int flight, int report) {
      return kCentre.lon + heardAt(flight, report) * kKt / 3600.0 / 60.0 / std::cos(kCentre.lat * geo::kDegToRad);
    };
    // Per flight and report, when its due time should fall and when it did.
    std::vector<std::vector<std::int32_t>> wanted(row.flights, std::vector<std::int32_t>(reports, 0));
    std::vector<std::vector<std::optional<std::int32_t>>> dueAt(row.flights,
                                                                 std::vector<std::optional<std::int32_t>>(reports));
    std::int32_t late = 0;
    for (int report = 0; report < reports; ++report) {
      const std::int32_t handOver = static_cast<std::int32_t>(100'000 + report * row.everyS * 100.0);
      machineTicks += handOver - g_engineTime.load();
      g_engineTime = handOver;
      std::vector<double> heard;
      for (int flight = 0; flight < row.flights; ++flight) heard.push_back(heardAt(flight, report));
      std::sort(heard.begin(), heard.end());
      // A batch of two has no median to place its reports by: each is due at its hand-over.
      const double median = row.flights < 3 ? 0.0 : (heard[(heard.size() - 1) / 2] + heard[heard.size() / 2]) / 2.0;
      for (int flight = 0; flight < row.flights; ++flight) {
        const bool steps = row.wholeFeed || flight == 0;
        const double stamp =
            kStart + heardAt(flight, report) + (steps && row.everyS * report >= 40.0 ? row.stepS : 0.0);
        std::string line = goodLine(kFirst + flight, fmt::format("DLH{}", flight), "", "12000");
        line.replace(line.find("52.000000"), 9, fmt::format("{:.6f}", kCentre.lat + 0.05 * flight));
        line.replace(line.find("4.500000"), 8, fmt::format("{:.7f}", lonAt(flight, report)));
        line.replace(line.find("1733400000.5"), 12, fmt::format("{:.3f}", stamp));
        line.replace(line.find(",B738,"), 6, ",A320,");
        // Weaving a little, so that reports 2 s apart are not thinned out.
        line.replace(line.find(",0,,90,250,"), 11, report % 2 ? ",0,,92,250," : ",0,,90,250,");
        reader().handleText(line);
        if (row.sentTwice) reader().handleText(line);
        const double place = row.flights < 3 ? 0.0 : heardAt(flight, report) - median;
        wanted[flight][report] = handOver + 3000 + static_cast<std::int32_t>(std::lround(place * 100.0));
      }
      reader().handleText("RTTFC_EOT");
      late = report % 5 == 3 ? 130 : report * 7 % 25;
      g_engineTime += late;
      machineTicks += late;
      for (int tick = 0; tick < 25; ++tick) gf_drainTrafficMailbox();
      for (const LiveAc& aircraft : g_liveAcs) {
        const int flight = static_cast<int>(aircraft.hexid - kFirst);
        for (const StreamPoint& point : aircraft.stream)
          for (int back = std::max(0, report - 4); back <= report; ++back)
            if (std::abs(point.lalo.lon - lonAt(flight, back)) < 2e-6 && !dueAt[flight][back])
              dueAt[flight][back] = point.time;
      }
    }
    for (int flight = 0; flight < row.flights; ++flight) {
      for (int report = 1; report < reports; ++report) {
        SCOPED_TRACE(fmt::format("flight {} report {}", flight, report));
        if (!dueAt[flight][report] || !dueAt[flight][report - 1]) {
          ADD_FAILURE() << "lost";
          continue;
        }
        EXPECT_NEAR(*dueAt[flight][report], wanted[flight][report], 100) << "its delay";
        const double seconds = (*dueAt[flight][report] - *dueAt[flight][report - 1]) / 100.0;
        EXPECT_GT(seconds, 0.0) << *dueAt[flight][report - 1] << " " << *dueAt[flight][report];
        const double lat = kCentre.lat + 0.05 * flight;
        const double legNm = gf_distanceNm(Lalo{lat, lonAt(flight, report - 1)}, Lalo{lat, lonAt(flight, report)});
        EXPECT_NEAR(legNm * 3600.0 / seconds, kKt, kKt / 10.0) << "its leg's pace";
      }
    }
    // Nothing taken for a step but the stepping flight's own clock, and no report refused on the way.
    const std::string log = logText().substr(logBefore);
    EXPECT_EQ(log.find("report refused"), std::string::npos) << log;
    if (row.stepS == 0.0 || row.wholeFeed) {
      EXPECT_EQ(log.find("reports' times settled"), std::string::npos) << log;
    }
    gf_setEngineHooks(gf_defaultEngineHooks());
  }
  gf_resetEngineTables();
  g_engineTime = 0;
}

// Another host on the network, played by a second loopback address.
class ForeignSender {
 public:
  ForeignSender() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000002u);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  }
  ~ForeignSender() { ::close(socket_); }
  void send(std::uint16_t port, const std::string& text) { net::sendDatagram(socket_, "127.0.0.1", port, text); }

 private:
  int socket_;
};

TEST_F(HostileFeedTest, AForeignSenderAndASecondClientDoNotDisturbTheAppsTraffic) {
  g_rtAppServer.start("0");
  const std::uint16_t tcpPort = g_rtAppServer.listeningPort().value_or(0);
  FakeApp app(tcpPort);
  ASSERT_TRUE(g_rtAppServer.waitForClient());
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });
  EXPECT_EQ(app.line(), "Qs999=sendbuffer=5,6\n");
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); }));
  FakeApp stray(tcpPort);  // waits in the backlog, never served
  ForeignSender foreign;
  const net::Socket appUdp = net::createUdpSocket();
  for (std::uint32_t round = 0; round < 3; ++round) {
    foreign.send(port, goodLine(6'000'000 + round, "EVIL" + std::to_string(round)));
    foreign.send(port, "RTTFC_EOT");
    net::sendDatagram(appUdp, "127.0.0.1", port, goodLine(5'000'000 + round));
    net::sendDatagram(appUdp, "127.0.0.1", port, "RTTFC_EOT");
    std::vector<TrafficRecord> live;
    ASSERT_TRUE(eventually([&] {
      live = gf_takeTrafficBatch();
      return !live.empty();
    }));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].hexid, 5'000'000 + round);
  }
  // A datagram counts once handled: the batch can be taken before its end tag is.
  EXPECT_TRUE(eventually([] { return reader().datagramCount.load() == 6u; }))
      << reader().datagramCount.load() << ": only the app's datagrams count as the feed's life";
  EXPECT_TRUE(g_rtAppServer.isConnected());
  net::closeSocket(appUdp);
  reader().requestStop();
  thread.join();
  EXPECT_EQ(reader().datagramCount.load(), 6u);
  EXPECT_NE(logText().find("UDP datagram from 127.0.0.2 ignored: not the RT App's address"), std::string::npos);

  // Without a connected app the program cannot tell the app's address: it takes every sender.
  g_rtAppServer.close();
  EXPECT_TRUE(g_rtAppServer.acceptsDatagramFrom(0x7F000002u));
}

// The app's side as the handshake meets it: the version request, then its reply.
std::string answerAsApp(FakeApp& app) {
  const std::string request = app.line();
  app.send(R"({"version":"10.0.2","level":2})");
  return request;
}

// The handshake as the worker runs it: the program's server, its port and time-outs (`settle`
// aside, where given).
std::future<bool> programHandshake(std::string& version,
                                   std::optional<std::chrono::milliseconds> settle = std::nullopt) {
  return std::async(std::launch::async, [&version, settle] {
    const auto process = [&version](const std::string& reply) { version = reply; };
    return settle ? gf_rtAppHandshake(g_rtAppServer, process, *settle) : gf_rtAppHandshake(g_rtAppServer, process);
  });
}

// The reader as the worker starts it once the app holds the seat: its buffer request must reach
// that app, and the app's traffic the engine. What the engine got.
std::vector<TrafficRecord> trafficOfTheSeatedApp(FakeApp& app, std::uint32_t hexid) {
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });
  EXPECT_EQ(app.line(), "Qs999=sendbuffer=5,6\n");
  std::vector<TrafficRecord> live;
  if (eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); })) {
    const net::Socket appUdp = net::createUdpSocket();
    net::sendDatagram(appUdp, "127.0.0.1", port, goodLine(hexid));
    net::sendDatagram(appUdp, "127.0.0.1", port, "RTTFC_EOT");
    eventually([&] {
      live = gf_takeTrafficBatch();
      return !live.empty();
    });
    net::closeSocket(appUdp);
  }
  g_rtAppTrafficReader.requestStop();
  return live;
}

TEST_F(HostileFeedTest, ClientsThatAnswerNotAsTheAppAreDroppedAndTheAppBehindThemServed) {
  // Blank, junk that only starts like the app's reply, valid JSON that is not the app's, a web server.
  const std::vector<std::string> impostorAnswers = {"\r\n", " ", "{ not the app", "{}", R"({"level":2})",
                                                    R"(["version"])", "HTTP/1.0 200 OK\r\n\r\n"};
  g_rtAppServer.start("0");
  const std::uint16_t tcpPort = g_rtAppServer.listeningPort().value_or(0);
  std::vector<std::unique_ptr<FakeApp>> impostors;
  for (std::size_t i = 0; i < impostorAnswers.size(); ++i) impostors.push_back(std::make_unique<FakeApp>(tcpPort));
  std::string version;
  std::future<bool> handshake = programHandshake(version);
  for (std::size_t i = 0; i < impostors.size(); ++i) {
    EXPECT_EQ(impostors[i]->line(), "Qs999=version\r\n");
    impostors[i]->send(impostorAnswers[i]);
  }
  FakeApp app(tcpPort);
  EXPECT_EQ(answerAsApp(app), "Qs999=version\r\n");
  if (handshake.wait_for(10s) != std::future_status::ready) gf_requestStop(StopReason::NewSettings, 0);
  ASSERT_TRUE(handshake.get());
  EXPECT_EQ(version, R"({"version":"10.0.2","level":2})");
  for (std::size_t i = 0; i < impostors.size(); ++i)
    EXPECT_EQ(impostors[i]->line(1000), "<none>") << "dropped, never asked again: " << impostorAnswers[i];

  const std::vector<TrafficRecord> live = trafficOfTheSeatedApp(app, 5'000'001);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].hexid, 5'000'001u);
  const std::string log = logText();
  EXPECT_NE(log.find("RT App client gave no version (HTTP/1.0 200 OK\\x0D\\x0A\\x0D\\x0A), waiting for a new one ..."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("RT App client gave no version ({ not the app), waiting for a new one ..."), std::string::npos);
  EXPECT_EQ(log.find("JSON parse failed"), std::string::npos);
}

// The app's answer as a slow link or a busy machine brings it, and with more of its text behind
// it: the first JSON value is the answer, whatever follows is the app's.
TEST_F(HostileFeedTest, TheAppsAnswerInSeveralReadsOrWithMoreBehindItSeatsTheApp) {
  const std::string answer = R"({"version":"10.0.2","level":2})";
  const struct Case {
    const char* name;
    std::vector<std::string> reads;
  } cases[] = {
      {"two reads", {R"({"version":"10.)", R"(0.2","level":2})"}},
      {"cut inside a string after an escape", {R"(  {"version":"10.0.2","x":"\)", R"("}")", R"(,"level":2})"}},
      {"more text behind it", {answer + "\r\n{\"other\":1}RTTFC,junk"}},
      {"three reads and a second value", {"\r\n{", R"("version":"10.0.2",)", R"("level":2}{"version":"9"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rtAppServer.start("0");
    FakeApp app(g_rtAppServer.listeningPort().value_or(0));
    std::string version;
    std::future<bool> handshake = programHandshake(version);
    EXPECT_EQ(app.line(), "Qs999=version\r\n");
    for (const std::string& read : c.reads) {
      EXPECT_NE(handshake.wait_for(300ms), std::future_status::ready) << "judged before its answer was whole";
      app.send(read);
    }
    if (handshake.wait_for(10s) != std::future_status::ready) gf_requestStop(StopReason::NewSettings, 0);
    ASSERT_TRUE(handshake.get());
    EXPECT_TRUE(g_rtAppServer.isConnected());
    const std::string expected = std::string_view(c.name) == "cut inside a string after an escape"
                                     ? R"({"version":"10.0.2","x":"\"}","level":2})"
                                     : answer;
    EXPECT_EQ(version, expected);
    g_rtAppServer.close();
  }
  EXPECT_EQ(logText().find("gave no version"), std::string::npos);
}

// A client that answers as the app does and then closes must not keep the seat: the watch the
// worker runs every tick frees it at once, and the handshake of the restarted run asks the client
// waiting behind it.
TEST_F(HostileFeedTest, ASeatedClientThatClosesFreesTheSeatAndTheNextIsAsked) {
  g_rtAppServer.start("0");
  const std::uint16_t tcpPort = g_rtAppServer.listeningPort().value_or(0);
  auto impostor = std::make_unique<FakeApp>(tcpPort);
  std::string version;
  std::future<bool> handshake = programHandshake(version);
  EXPECT_EQ(answerAsApp(*impostor), "Qs999=version\r\n");
  ASSERT_EQ(handshake.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(handshake.get());
  FakeApp app(tcpPort);  // the real app, waiting behind it
  EXPECT_TRUE(g_rtAppServer.watchClient());
  EXPECT_EQ(app.line(300), "<none>") << "not asked while the seat is held";

  impostor.reset();  // closes its end
  ASSERT_TRUE(eventually([] { return !g_rtAppServer.watchClient(); }));
  EXPECT_FALSE(g_rtAppServer.isConnected());
  // The restart as the worker runs it: the client dropped, the server started again on its port
  // text, which keeps the queue of clients waiting.
  g_rtAppServer.dropClient();
  g_rtAppServer.start("0");
  EXPECT_EQ(g_rtAppServer.listeningPort(), tcpPort);
  handshake = programHandshake(version);
  EXPECT_EQ(answerAsApp(app), "Qs999=version\r\n");
  ASSERT_EQ(handshake.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(handshake.get());
  EXPECT_EQ(trafficOfTheSeatedApp(app, 5'000'003).size(), 1u);
  EXPECT_EQ(logText().find("sendDataPacket to RealTraffic failed"), std::string::npos) << "no send had to fail first";

  // Gone while the handshake lets it settle: the app already waiting in the queue is asked at once,
  // on its first connection, not reset with the listening socket. The settle is made 10 s long,
  // that a busy machine's slow answer is not taken for one at the settle's end.
  g_rtAppServer.close();
  g_rtAppServer.start("0");
  const std::uint16_t again = g_rtAppServer.listeningPort().value_or(0);
  auto gone = std::make_unique<FakeApp>(again);
  handshake = programHandshake(version, 10s);
  EXPECT_EQ(answerAsApp(*gone), "Qs999=version\r\n");
  ASSERT_TRUE(eventually([] { return g_rtAppServer.isConnected(); }));
  FakeApp queued(again);
  const auto closed = std::chrono::steady_clock::now();
  gone.reset();
  EXPECT_EQ(answerAsApp(queued), "Qs999=version\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
  ASSERT_EQ(handshake.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(handshake.get());
  EXPECT_NE(logText().find("RT App connection was stale, waiting for a new one ..."), std::string::npos);
}

TEST_F(HostileFeedTest, SilentClientsQueuedBeforeTheAppDoNotHoldItsSeat) {
  g_rtAppServer.start("0");
  const std::uint16_t tcpPort = g_rtAppServer.listeningPort().value_or(0);
  std::vector<std::unique_ptr<FakeApp>> silent;
  for (int i = 0; i < 50; ++i) silent.push_back(std::make_unique<FakeApp>(tcpPort));
  std::string version;
  std::future<bool> handshake = programHandshake(version);
  const auto appStarts = std::chrono::steady_clock::now();
  FakeApp app(tcpPort);
  EXPECT_EQ(answerAsApp(app), "Qs999=version\r\n");
  if (handshake.wait_for(100s) != std::future_status::ready) gf_requestStop(StopReason::NewSettings, 0);
  ASSERT_TRUE(handshake.get());
  EXPECT_EQ(trafficOfTheSeatedApp(app, 5'000'002).size(), 1u);
  const auto firstTraffic = std::chrono::steady_clock::now() - appStarts;
  // One at a time, the silent clients would have held the app out for 50 answer time-outs (500 s);
  // a busy machine's slowness is well inside the bound.
  EXPECT_LT(firstTraffic, 120s);
  for (auto& client : silent) EXPECT_EQ(client->line(100), "Qs999=version\r\n") << "each was asked";

  // A byte every 50 ms keeps a client readable, not within its answer's time limit.
  g_rtAppServer.close();
  g_rtAppServer.start("0");
  FakeApp trickler(g_rtAppServer.listeningPort().value_or(0));
  handshake = std::async(std::launch::async, [&version] {
    return gf_rtAppHandshake(g_rtAppServer, [&version](const std::string& reply) { version = reply; }, 50ms, 500ms);
  });
  EXPECT_EQ(trickler.line(), "Qs999=version\r\n");
  const auto dropped = [this] { return logText().find("RT App client gave no version ({") != std::string::npos; };
  for (int i = 0; i < 60 && !dropped(); ++i) {
    trickler.send(i == 0 ? "{" : " ");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(dropped()) << "still trickling after 3 s";
  g_rtAppServer.close();
  EXPECT_FALSE(handshake.get());
}

TEST_F(HostileFeedTest, AFloodOfBareEndTagsKeepsTheLogSmallAndTheParkedSetWhole) {
  {
    std::lock_guard lock(reader().parkedMutex);
    reader().parkedSet.assign(3, ParkedRecord{});
  }
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });  // no app: nothing asked for
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); }));
  const net::Socket sender = net::createUdpSocket();
  const char* const tags[] = {"RTBUF_EOT", "RTPARK_EOT", "RTBUF_SEP"};
  std::uint32_t sent = 0;
  g_limitClockMs = 0;
  // Ten minutes of the limiter's clock; sent in bursts the loopback holds whole.
  for (int burst = 0; burst < 600; ++burst) {
    for (int i = 0; i < 100; ++i, ++sent) {
      g_limitClockMs += 10;
      net::sendDatagram(sender, "127.0.0.1", port, tags[sent % 3]);
    }
    if (!eventually([&] { return reader().datagramCount.load() == sent; })) break;
  }
  net::closeSocket(sender);
  reader().requestStop();
  thread.join();

  EXPECT_EQ(reader().unrequestedEndTags.load(), sent);
  EXPECT_FALSE(reader().bufferReceived);
  EXPECT_FALSE(reader().parkedReceived);
  {
    std::lock_guard lock(reader().parkedMutex);
    EXPECT_EQ(reader().parkedSet.size(), 3u);
  }
  EXPECT_TRUE(gf_takeHistoryBatches().empty());
  EXPECT_LT(logSize(), 1'000'000u) << "unlimited, this flood writes over 1.5 MB";
  const std::string log = logText();
  EXPECT_EQ(log.find("park traffic received"), std::string::npos);
  EXPECT_NE(log.find("more lines like 'RT App end tag without a request' not logged in the last minute"),
            std::string::npos);
}

TEST_F(HostileFeedTest, AFloodOfParkedRecordsStaysBoundedAndTheAppsParkedSetIsKept) {
  g_rtAppServer.start("0");
  FakeApp app(g_rtAppServer.listeningPort().value_or(0));
  ASSERT_TRUE(g_rtAppServer.waitForClient());
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });
  EXPECT_EQ(app.line(), "Qs999=sendbuffer=5,6\n");
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); }));
  {
    std::lock_guard lock(reader().parkedMutex);
    reader().parkedSet.assign(3, ParkedRecord{});  // the list the parking code works with
  }
  const net::Socket sender = net::createUdpSocket();
  std::uint32_t sent = 0;
  const auto flood = [&](std::uint32_t count, std::size_t standLength) {
    for (std::uint32_t i = 0; i < count; ++i, ++sent) {
      g_limitClockMs += 10;
      const std::string stand = standLength ? std::string(standLength, 'S') : fmt::format("F{}", i);
      net::sendDatagram(sender, "127.0.0.1", port,
                        fmt::format("RTPARK,{:X},52.0,4.5,FLD{},B738,,{},1733400000", 0x100000 + sent, i, stand));
      // In bursts the loopback holds whole.
      const std::uint32_t burst = standLength > 1000 ? 10 : 100;
      if (sent % burst == burst - 1) {
        ASSERT_TRUE(eventually([&] { return reader().datagramCount.load() == sent + 1; }));
      }
    }
    ASSERT_TRUE(eventually([&] { return reader().datagramCount.load() == sent; }));
  };
  const auto parkedCounts = [&] {
    std::lock_guard lock(reader().parkedMutex);
    return std::pair(reader().parkedSet.size(), reader().parkedIncoming.size());
  };

  // Nothing asked for: short records and records with 8-KB stand names alike are not taken.
  flood(3000, 0);
  flood(3000, 8192);
  EXPECT_EQ(reader().unrequestedParkedRecords.load(), 6000u);
  EXPECT_EQ(parkedCounts(), (std::pair<std::size_t, std::size_t>(3, 0))) << "the parked set stays as it was";

  // Asked for: the app's four aircraft, then more records than any airport has, then its end.
  setParkAirport(kCentre);
  gf_requestParkedTraffic();
  EXPECT_TRUE(app.line().starts_with("Qs999=sendparked,"));
  for (int i = 1; i <= 4; ++i) {
    net::sendDatagram(sender, "127.0.0.1", port,
                      fmt::format("RTPARK,A0000{},52.0,4.5,KLM{},B738,PH-BX{},D{},1733400000", i, i, i, i));
    ++sent;
  }
  flood(2000, 8192);
  flood(static_cast<std::uint32_t>(kMaxRTAppParkedRecords) + 1000, 0);
  EXPECT_EQ(parkedCounts().second, kMaxRTAppParkedRecords);
  net::sendDatagram(sender, "127.0.0.1", port, "RTPARK_EOT");
  ++sent;
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.parkedReceived.load(); }));
  std::vector<ParkedRecord> bounded;
  {
    std::lock_guard lock(reader().parkedMutex);
    bounded = reader().parkedSet;
  }

  // Parked requests and the app's answers in turn. Steps: "R" a request, "W" the wait runs out,
  // "+N" N seconds go by, "Q" the quiet time passes, "L" the late time after a quiet one passes, "P" the park airport moves, "E" an end tag, else a record of that
  // callsign (an OLD one from the first airport). The list taken is the newest request's, whole;
  // an older one owes its end tag until nothing of its list came for its wait, or, where the
  // airport moved, for as long as records of its airport come.
  constexpr Lalo kFarAirport{50.9, 4.48};
  const auto moved = [](double nm, double bearingRad) {
    return gf_destinationPoint(kCentre, {bearingRad, nm * geo::kFeetPerNm});
  };
  // Dubendorf seen from Zurich: their boxes' corners reach past each other's aprons.
  const Lalo zurich{47.4647, 8.5492}, dubendorf{47.3986, 8.6482};
  const Lalo dubendorfAway = moved(gf_distanceNm(zurich, dubendorf), gf_bearingRad(zurich, dubendorf));
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> taken;  // the parked set; empty: no list received
    Lalo movedTo = kFarAirport;      // where "P" moves the park airport
  };
  const Case cases[] = {
      {"two requests in a row: the first's end and late records are not the second's list",
       {"R", "OLD1", "R", "OLD2", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"an end tag lost: the next request's list", {"R", "OLD1", "W", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"two requests answered with one list within the first's wait: the first's",
       {"R", "R", "ONE1", "E"}, {}},
      {"two requests answered with one list, then the next request's list",
       {"R", "R", "ONE1", "E", "W", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"two requests answered with one list after the first's wait", {"R", "W", "R", "ONE1", "E"}, {"ONE1"}},
      {"a slow list straddles its wait, a second request during it",
       {"R", "OLD1", "+6", "OLD2", "+6", "R", "OLD3", "+6", "OLD4", "E", "NEW1", "+6", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a slow list straddles its wait, the park airport moves and is asked for during it",
       {"R", "OLD1", "+6", "OLD2", "+6", "P", "R", "OLD3", "+6", "OLD4", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a slow list begun late in its wait, the park airport moved and asked for after the wait",
       {"R", "+6", "OLD1", "P", "+6", "R", "OLD2", "+6", "OLD3", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a slow list straddles its wait and loses its end tag: the next request's list after its wait",
       {"R", "OLD1", "+6", "OLD2", "+6", "R", "OLD3", "W", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a list pauses past its wait, the next request in the pause, one airport: timing alone, the rest taken",
       {"R", "OLD1", "+6", "R", "+6", "OLD2", "OLD3", "E", "NEW1", "NEW2", "E"}, {"OLD2", "OLD3"}},
      {"a list pauses past its wait, the park airport moved and asked for in the pause",
       {"R", "OLD1", "+6", "P", "R", "+6", "OLD2", "OLD3", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a list 15 s late, the next request at 13 s, one airport: timing alone, the late list taken",
       {"R", "+13", "R", "+2", "OLD1", "OLD2", "E", "NEW1", "NEW2", "E"}, {"OLD1", "OLD2"}},
      {"a list 15 s late, the park airport moved and asked for at 13 s",
       {"R", "+13", "P", "R", "+2", "OLD1", "OLD2", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"an end tag lost, the next request's list within the wait, one airport: timing alone, none taken",
       {"R", "OLD1", "+4", "R", "NEW1", "NEW2", "E"}, {}},
      {"an end tag lost, the park airport moved and its list within the wait",
       {"R", "OLD1", "+4", "P", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}},
      {"a record of another airport than the one asked for is not its list's",
       {"P", "R", "OLD1", "NEW1", "E"}, {"NEW1"}},
      {"an end tag lost, the park airport moved 4 NM and its list within the wait",
       {"R", "OLD1", "+4", "P", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}, moved(4.0, geo::kPi / 2.0)},
      {"an end tag lost, the park airport moved 5.7 NM, Zurich to Dubendorf, and its list within the wait",
       {"R", "OLD1", "+4", "P", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}, dubendorfAway},
      {"an end tag lost, the park airport moved 8 NM and its list within the wait",
       {"R", "OLD1", "+4", "P", "R", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"}, moved(8.0, geo::kPi / 2.0)},
      {"a list pauses past its wait, the park airport moved 4 NM and asked for in the pause",
       {"R", "OLD1", "+6", "P", "R", "+6", "OLD2", "OLD3", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"},
       moved(4.0, 0.0)},
      {"a list pauses past its wait, the park airport moved 5.7 NM, Zurich to Dubendorf, and asked for in the pause",
       {"R", "OLD1", "+6", "P", "R", "+6", "OLD2", "OLD3", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"},
       dubendorfAway},
      {"a list pauses past its wait, the park airport moved 8 NM and asked for in the pause",
       {"R", "OLD1", "+6", "P", "R", "+6", "OLD2", "OLD3", "E", "NEW1", "NEW2", "E"}, {"NEW1", "NEW2"},
       moved(8.0, 0.0)},
      {"a record of an airport 4 NM from the one asked for is not its list's",
       {"P", "R", "OLD1", "NEW1", "E"}, {"NEW1"}, moved(4.0, geo::kPi)},
      {"its end tag lost: the list is taken once quiet", {"R", "NEW1", "NEW2", "Q"}, {"NEW1", "NEW2"}},
      {"a list pausing past the quiet time is taken, then completed by its late records and end tag",
       {"R", "NEW1", "Q", "+4", "LATE1", "LATE2", "E"}, {"NEW1", "LATE1", "LATE2"}},
      {"a list pausing past the quiet time, its end tag lost: taken again once quiet",
       {"R", "NEW1", "Q", "LATE1", "Q"}, {"NEW1", "LATE1"}},
      {"a list taken when quiet, a record after the late time is not its list's",
       {"R", "NEW1", "Q", "L", "LATE1", "E"}, {"NEW1"}},

      {"a list pausing for less than the quiet time is not cut",
       {"R", "NEW1", "+6", "NEW2", "+7", "NEW3", "E"}, {"NEW1", "NEW2", "NEW3"}},
      {"no record and no end tag: nothing is taken once quiet", {"R", "Q"}, {}},
      {"its end tag lost and quiet, then the next request's list", {"R", "OLD1", "Q", "R", "NEW1", "E"}, {"NEW1"}},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(reader().parkedMutex);
      reader().closeParkedRequest();
    }
    Lalo airport = kCentre;
    setParkAirport(airport);
    for (const std::string& step : c.steps) {
      if (step == "R" || step == "W" || step == "Q" || step == "L" || step.starts_with("+")) {
        ASSERT_TRUE(eventually([&] { return reader().datagramCount.load() == sent; })) << c.what;
        if (step == "Q") {
          // Two wakes of the quiet socket: the second one began with the clock moved on.
          reader().parkedClockAheadMs += kRTAppParkedQuietMs;
          const std::uint32_t wakes = reader().wakeCount.load();
          ASSERT_TRUE(eventually([&] { return reader().wakeCount.load() >= wakes + 2; })) << c.what;
        } else if (step == "R") {
          gf_requestParkedTraffic();
          const std::string asked = gf_rtAppParkedLine(airport);
          EXPECT_TRUE(app.line().starts_with(asked.substr(0, asked.find('\r')))) << c.what;
        } else {
          reader().parkedClockAheadMs += step == "W"   ? kRTAppParkedWaitMs
                                         : step == "L" ? kRTAppParkedLateMs
                                                       : std::stoi(step.substr(1)) * 1000;
        }
        continue;
      }
      if (step == "P") {
        setParkAirport(airport = c.movedTo);
        continue;
      }
      const Lalo at = step.starts_with("OLD") ? kCentre : airport;
      net::sendDatagram(sender, "127.0.0.1", port,
                        step == "E" ? std::string("RTPARK_EOT")
                                    : fmt::format("RTPARK,B{:05X},{},{},{},B738,,S1,1733400000", sent, at.lat,
                                                  at.lon, step));
      ++sent;
    }
    ASSERT_TRUE(eventually([&] { return reader().datagramCount.load() == sent; })) << c.what;
    EXPECT_EQ(g_rtAppTrafficReader.parkedReceived.load(), !c.taken.empty()) << c.what;
    std::vector<std::string> taken;
    {
      std::lock_guard lock(reader().parkedMutex);
      for (const ParkedRecord& record : reader().parkedSet) taken.push_back(record.callsign);
    }
    EXPECT_EQ(taken, c.taken) << c.what;
  }
  net::closeSocket(sender);
  reader().requestStop();
  thread.join();

  std::lock_guard lock(reader().parkedMutex);
  reader().parkedSet = bounded;
  ASSERT_EQ(reader().parkedSet.size(), kMaxRTAppParkedRecords);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reader().parkedSet[i].callsign, fmt::format("KLM{}", i + 1));
    EXPECT_EQ(reader().parkedSet[i].standName, fmt::format("D{}", i + 1));
  }
  for (const ParkedRecord& record : reader().parkedSet) ASSERT_LE(record.standName.size(), kMaxRTAppParkedFieldLength);
  const std::string log = logText();
  EXPECT_NE(log.find(fmt::format("RT App parked list reached {} records; the rest of it is ignored",
                                 kMaxRTAppParkedRecords)),
            std::string::npos);
  EXPECT_NE(log.find("RT App parked record refused: field 7 is longer than 64 characters"), std::string::npos);
  EXPECT_NE(log.find("RT App parked record without a request of ours ignored (1 so far)"), std::string::npos);
  EXPECT_NE(log.find("RT App parked list of 2 records without its end tag taken as complete after 8 s without a record"),
            std::string::npos);
  EXPECT_LT(logSize(), 100'000u);
}

// A busy app paused 12 s in its parked list: the list is taken when it went quiet, and its later
// records and end tag are still its request's; the whole list is received again, and a parking
// update that placed the part meanwhile was told that the list was still owed.
TEST_F(HostileFeedTest, AParkedListPausingPastTheQuietTimeIsTakenWholeByItsRequest) {
  g_rtAppServer.start("0");
  FakeApp app(g_rtAppServer.listeningPort().value_or(0));
  ASSERT_TRUE(g_rtAppServer.waitForClient());
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_trafficReader(port); });
  EXPECT_EQ(app.line(), "Qs999=sendbuffer=5,6\n");
  ASSERT_TRUE(eventually([] { return g_rtAppTrafficReader.boundPort().has_value(); }));
  const net::Socket sender = net::createUdpSocket();
  std::uint32_t sent = 0;
  const auto send = [&](const std::string& text) {
    net::sendDatagram(sender, "127.0.0.1", port, text);
    ++sent;
    ASSERT_TRUE(eventually([&] { return reader().datagramCount.load() == sent; }));
  };
  const auto park = [&](int i) { send(fmt::format("RTPARK,C0000{},52.0,4.5,KLM{},B738,,D{},1733400000", i, i, i)); };
  const auto goQuiet = [&] {
    reader().parkedClockAheadMs += kRTAppParkedQuietMs;
    const std::uint32_t wakes = reader().wakeCount.load();
    ASSERT_TRUE(eventually([&] { return reader().wakeCount.load() >= wakes + 2; }));
  };
  const auto setSize = [] {
    std::lock_guard lock(reader().parkedMutex);
    return reader().parkedSet.size();
  };
  setParkAirport(kCentre);

  gf_requestParkedTraffic();
  park(1);
  park(2);
  goQuiet();
  EXPECT_TRUE(reader().parkedReceived);
  EXPECT_EQ(setSize(), 2u);
  EXPECT_TRUE(gf_rtAppParkedListOwed()) << "its late part may yet come";
  {
    std::lock_guard lock(reader().parkedMutex);
    reader().parkedSetPrepared = true;  // placed by a parking update
  }
  reader().parkedClockAheadMs += 4'000;
  park(3);
  EXPECT_FALSE(reader().parkedReceived) << "the list goes on";
  park(4);
  send("RTPARK_EOT");
  EXPECT_TRUE(reader().parkedReceived);
  EXPECT_EQ(setSize(), 4u);
  EXPECT_FALSE(gf_rtAppParkedListOwed());
  {
    std::lock_guard lock(reader().parkedMutex);
    EXPECT_FALSE(reader().parkedSetPrepared) << "the whole list is prepared afresh";
  }
  EXPECT_EQ(reader().unrequestedParkedRecords.load(), 0u);
  EXPECT_EQ(reader().unrequestedEndTags.load(), 0u);
  EXPECT_NE(logText().find("RT App parked list taken when it went quiet goes on: its later records are added"),
            std::string::npos);
  net::closeSocket(sender);
  reader().requestStop();
  thread.join();
}

}  // namespace
