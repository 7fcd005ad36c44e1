/*
 * Tests the free helpers behind the traffic store without a fixture. These cover name and code
 * cleaning, the aircraft-type filter, default airspeeds, parked half-hour slots, the barometric
 * altitude correction and parsing of blocked-aircraft entries. Most weight goes to
 * gf_setMailboxTimeOffsets, which gives each record a due time: a base, plus a delay times 100,
 * plus its stamp's distance from the batch median times 100. The mailbox tests build records by
 * hand or with feed_test::recordsAt and read back mailboxTime, placed and placeInBatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "feed/qnh.h"
#include "feed/traffic_handover.h"
#include "feed/traffic_store.h"
#include "tests/feed/feed_test_support.h"

namespace {

// A leading dot is stripped before the checks, so ".AB" is left with two characters and becomes
// empty, while ".ABCDEFG" keeps seven. Kept callsigns run from 3 to 8 characters. "null", a
// character such as '@', and the N100000 and A00000 shapes all give empty.
TEST(TrafficStoreNames, Callsigns) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"KLM1234", "KLM1234"}, {".AB", ""},        {".ABC", "ABC"},     {"ABCDEFGHI", ""}, {"ABCDEFGH", "ABCDEFGH"},
      {"N100000", ""},        {"A00000", ""},     {"0000", "0000"},    {"null", ""},      {"KL@M", ""},
      {"AB", ""},             {"", ""},           {"ABC", "ABC"},      {".ABCDEFG", "ABCDEFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(gf_cleanCallsign(c.in), c.out) << c.in;
}

// Registrations of 3 to 12 characters pass as sent, while "null" or any other length gives empty.
// Airport codes must be three letters: lowercase is uppercased, and four letters, a dash or a
// leading space give an empty code.
TEST(TrafficStoreNames, RegistrationsKeepThreeToTwelveCharactersAndAirportCodesThreeLetters) {
  for (const auto& [in, out] : {std::pair<const char*, const char*>{"PH", ""}, {"PHB", "PHB"}, {"null", ""},
                                {"ABCDEFGHIJKL", "ABCDEFGHIJKL"}, {"ABCDEFGHIJKLM", ""}})
    EXPECT_EQ(gf_cleanRegistration(in), out) << in;
  for (const char* code : {"null", "", "AMST", "A-S", " AMS"}) EXPECT_TRUE(gf_iataCodeOrNull(code).empty()) << code;
  EXPECT_EQ(gf_iataCodeOrNull("ams").text(), "AMS");
}

// Type designators of one or five characters are refused, and so are GLID, TWR, ZZZZ, GND, SHIP,
// empty, "null" and "0". Emitter categories B1, B2, B4, C1 and C2 refuse, while B3 and an empty
// category pass. Matching is case-sensitive: lowercase "glid" counts as an aircraft.
TEST(TrafficStoreFilters, WhatCountsAsAircraft) {
  struct Case {
    const char* type;
    const char* emitter;
    bool aircraft;
  };
  const Case cases[] = {
      {"GLID", "A1", false}, {"TWR", "A1", false},  {"ZZZZ", "", false}, {"C172", "B2", false},
      {"C172", "A1", true},  {"B738", "", true},    {"C", "A1", false},  {"B7378", "A3", false},
      {"EC", "A7", true},    {"", "A1", false},     {"null", "A1", false}, {"0", "A1", false},
      {"C172", "B1", false}, {"C172", "B4", false}, {"C172", "C1", false}, {"C172", "C2", false},
      {"C172", "B3", true},  {"GND", "", false},    {"SHIP", "", false},   {"glid", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gf_isAircraftTraffic(c.type, c.emitter), c.aircraft) << c.type << "/" << c.emitter;
}

// Default TAS is 180 kt up to 2000 ft, 220 at 3000, 250 at 10000 and 350 at 20000 inclusive; 20001
// ft already gets 430.
TEST(TrafficStoreNumbers, DefaultTrueAirspeedAndParkedHalfHourSlots) {
  for (const auto& [feet, knots] : {std::pair{0, 180}, {2000, 180}, {3000, 220}, {10000, 250}, {20000, 350}, {20001, 430}})
    EXPECT_EQ(gf_defaultTasKt(feet), knots) << feet;
  const std::int64_t day = 1733356800;  // 2024-12-05 00:00:00 UTC
  // A stamp joins the next half hour 30 s before it starts: 10:29:29 is slot 20 but 10:29:30 is
  // 21. 23:45 is 47, midnight is 0, and the largest int64 gives -1.
  EXPECT_EQ(gf_parkedHalfHourSlot(day + 10 * 3600 + 29 * 60 + 29), 20);
  EXPECT_EQ(gf_parkedHalfHourSlot(day + 10 * 3600 + 29 * 60 + 30), 21);
  EXPECT_EQ(gf_parkedHalfHourSlot(day + 23 * 3600 + 45 * 60), 47);
  EXPECT_EQ(gf_parkedHalfHourSlot(day), 0);
  EXPECT_EQ(gf_parkedHalfHourSlot(std::numeric_limits<std::int64_t>::max()), -1);
}

// With d = (QNH - 1013.25) × 30 ft, QNH 1033 gives d = 19.75 × 30 = 592.5 ft. Low traffic keeps
// the feed altitude without rtDirect, and gains d with it. High up, d is subtracted only without
// rtDirect, and both add the user offset. Over a known park airport elevation below 14000 ft, slow
// or low targets become 0.
TEST(TrafficStoreAltitude, BarometricBlendAndGroundNearTheParkAirport) {
  struct Case {
    const char* name;
    double altitude;
    double gs;
    std::optional<double> elevation;
    std::int32_t qnh;
    double userOffset;
    bool rtDirect;
    double expected;
  };
  // QNH 1023.25: d = 300 ft.
  const Case cases[] = {
      {"on the ground stays 0", -50, 10, std::nullopt, 1013, 0, false, 0},
      {"low, RT App: feed altitude", 5000, 250, std::nullopt, 1023, 0, false, 5000},
      {"low, RT Direct: plus d", 5000, 250, std::nullopt, 1033, 0, true, 5000 + (1033 - 1013.25) * 30},
      {"high, RT App: minus d plus user offset", 30000, 450, std::nullopt, 1033, 120, false,
       30000 - (1033 - 1013.25) * 30 + 120},
      {"high, RT Direct: plus user offset", 30000, 450, std::nullopt, 1033, 120, true, 30120},
      {"blend at 18000 ft weighs 0.25", 18000, 400, std::nullopt, 1033, 0, false,
       18000 * 0.75 + (18000 - (1033 - 1013.25) * 30) * 0.25},
      {"RT Direct's blend at 17500 ft weighs 0.0244", 17500, 400, std::nullopt, 1000, 0, true,
       17500 + (1.0 - 0.0244140625) * (1000 - 1013.25) * 30},
      // 150 and 160 ft at 100 kt over a 100 ft airport: ALowSlowAircraftNearTheParkAirportSnapsToTheGround.
      {"any height at 130 kt flies", 101, 130, 100.0, 1013, 0, false, 101},
      {"89 ft above at 40 kt is on the ground", 189, 40, 100.0, 1013, 0, false, 0},
      {"89 ft above at a speed the feed lost is on the ground", 189, std::nan(""), 100.0, 1013, 0, true, 0},
      {"below the elevation is on the ground", 80, 200, 100.0, 1013, 0, false, 0},
      {"above 14000 ft no ground test", 14000, 10, 13990.0, 1013, 0, false, 14000},
  };
  // Each case is repeated at the standard QNH. That run must record altitudeQnh and feedAltitude,
  // and shifting its result to the case's QNH with gf_feedAltitudeShiftFt must land on the direct
  // result.
  for (const Case& c : cases) {
    TrafficRecord record;
    record.altitude = c.altitude, record.gs = c.gs;
    gf_correctFeedAltitude(record, c.elevation, c.qnh, c.userOffset, c.rtDirect);
    EXPECT_NEAR(record.altitude, c.expected, 1e-9) << c.name;
    // Corrected for the standard QNH, then moved to this one by the feed's own altitude: the same.
    TrafficRecord standard;
    standard.altitude = c.altitude, standard.gs = c.gs;
    gf_correctFeedAltitude(standard, c.elevation, kStandardQnh, c.userOffset, c.rtDirect);
    EXPECT_EQ(standard.altitudeQnh, kStandardQnh) << c.name;
    EXPECT_EQ(standard.feedAltitude, c.altitude) << c.name;
    // Results snapped to 0 are not compared, since a snap to the ground is not a QNH shift.
    if (standard.altitude > 0.0 && record.altitude > 0.0) {
      EXPECT_NEAR(standard.altitude + gf_feedAltitudeShiftFt(standard.feedAltitude, kStandardQnh, c.qnh, c.rtDirect),
                  record.altitude, 1e-9)
          << c.name;
    }
  }
}

// A single record is its own median, so it gets just 500 + 30 × 100 = 3500. For three records the
// median is 100.0, so 100.5 gives 1000 + 3000 + 0.5 × 100 = 4050.
TEST(MailboxTimes, RecordsKeepTheirSpacingAroundTheMedian) {
  auto one = feed_test::recordsAt({1733400000.7});
  gf_setMailboxTimeOffsets(one, 500, 30);
  EXPECT_EQ(one[0].mailboxTime, 3500);

  auto three = feed_test::recordsAt({100.5, 100.0, 99.5});
  gf_setMailboxTimeOffsets(three, 1000, 30);
  EXPECT_EQ(three[0].mailboxTime, 4050);
  EXPECT_EQ(three[1].mailboxTime, 4000);
  EXPECT_EQ(three[2].mailboxTime, 3950);

  // An even count centres on the mean of the two middle values; a NaN moves nothing.
  auto even = feed_test::recordsAt({10.0, 11.0, std::nan(""), 12.0, 13.0});
  // The finite stamps are 10 to 13, with middle mean 11.5: 10.0 gives -150 and 12.0 gives 50, and
  // the NaN record gets the bare base of 0.
  gf_setMailboxTimeOffsets(even, 0, 0);
  EXPECT_EQ(even[0].mailboxTime, -150);
  EXPECT_EQ(even[2].mailboxTime, 0);
  EXPECT_EQ(even[3].mailboxTime, 50);

  // With no finite stamp there is no median, so every record gets only the base: 7 + 6 × 100 =
  // 607.
  auto none = feed_test::recordsAt({std::nan(""), INFINITY});
  gf_setMailboxTimeOffsets(none, 7, 6);
  EXPECT_EQ(none[0].mailboxTime, 607);
  EXPECT_EQ(none[1].mailboxTime, 607);

  // Far outliers saturate instead of wrapping.
  auto wild = feed_test::recordsAt({0.0, 1e300, -1e300});
  gf_setMailboxTimeOffsets(wild, std::numeric_limits<std::int32_t>::max(), 30);
  EXPECT_EQ(wild[0].mailboxTime, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(wild[1].mailboxTime, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(wild[2].mailboxTime, std::numeric_limits<std::int32_t>::min());

  std::vector<TrafficRecord> empty;
  gf_setMailboxTimeOffsets(empty, 1, 1);
  EXPECT_TRUE(empty.empty());
}

// One flight's stamp, stepped, must not move another's due time: two stamps have no median but
// their mean, and a report sent twice is one report.
TEST(MailboxTimes, AFlightsStepMovesNoOtherFlight) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, double>> reports;  // hexid, stamp
    std::vector<std::int32_t> due;
  };
  // Two distinct flights both get 3000 rather than ±12.5 s around their mean. An identical report
  // sent twice counts once, so the third case's median over 145, 100 and 100 is 100 and flight 1
  // lands 45 s later at 7500. A flight's two different stamps both count, giving 2900 and 3100
  // around 100.
  const Case cases[] = {
      {"two flights, one 25 s ahead", {{1, 100.0}, {2, 125.0}}, {3000, 3000}},
      {"two flights, one sent twice", {{1, 100.0}, {2, 145.0}, {2, 145.0}}, {3000, 3000, 3000}},
      {"three flights, one 45 s ahead sent twice", {{1, 145.0}, {1, 145.0}, {2, 100.0}, {3, 100.0}},
       {7500, 7500, 3000, 3000}},
      {"one flight's two reports of a batch count twice", {{1, 99.0}, {1, 101.0}, {2, 100.0}}, {2900, 3100, 3000}},
  };
  for (const Case& c : cases) {
    std::vector<TrafficRecord> records;
    for (const auto& [hexid, stamp] : c.reports) {
      records.emplace_back().hexid = hexid;
      records.back().timestamp = stamp;
    }
    gf_setMailboxTimeOffsets(records, 0, 30);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].mailboxTime, c.due[i]) << c.name << " " << i;
  }
}

// A batch whose end tag was lost runs into the next (the program stood still, its socket kept the
// start of a batch): each part of three reports or more tells their places by its own median; the
// newest part is the batch's, and every due time keeps its spacing around it. Reports old for
// their batch, fewer than three apart from the rest, are placed against it as before.
TEST(MailboxTimes, TwoBatchesRunTogetherArePlacedEachByItsOwnStamps) {
  struct Case {
    const char* name;
    std::vector<double> stamps;
    std::vector<double> places;
    double median;
    std::vector<std::uint32_t> flights = {};  // each report its own flight where empty
  };
  // places is each report's offset from the median of its own part. mailboxTime is measured from
  // the newest part's median for every report. In the first case, 100.0 therefore sits at -0.75
  // inside its old part yet falls due 196 s before the median 296.0.
  const Case cases[] = {
      {"four of a batch 195 s old before five of the next", {100.0, 100.5, 101.0, 101.5, 295.0, 295.5, 296.0, 296.5, 297.0},
       {-0.75, -0.25, 0.25, 0.75, -1.0, -0.5, 0.0, 0.5, 1.0}, 296.0},
      {"the old part the larger one", {100.0, 100.5, 101.0, 101.5, 102.0, 295.0, 295.5, 296.0},
       {-1.0, -0.5, 0.0, 0.5, 1.0, -0.5, 0.0, 0.5}, 295.5},
      {"three of a batch kept from before a stop, one old for it", {40.0, 100.0, 100.5, 101.0, 295.0, 295.5, 296.0},
       {-255.5, -0.5, 0.0, 0.5, -0.5, 0.0, 0.5}, 295.5},
      {"two reports 20 s old for their batch", {80.0, 81.0, 100.0, 100.5, 101.0}, {-20.0, -19.0, 0.0, 0.5, 1.0}, 100.0},
      {"ages spread over 30 s, no gap of 15 s", {70.0, 80.0, 90.0, 100.0, 100.0}, {-20.0, -10.0, 0.0, 10.0, 10.0}, 90.0},
      // A batch cut after one or two reports: each keeps its flight's place in the batch after.
      {"one report kept from before a stop, its flight's next in the batch after", {100.0, 295.0, 295.5, 296.0, 296.5},
       {-0.5, -0.5, 0.0, 0.5, 1.0}, 295.5, {1, 1, 2, 3, 4}},
      {"two kept", {100.0, 100.5, 295.0, 295.5, 296.0, 296.5}, {-0.25, 0.25, -0.25, 0.25, 0.75, 1.25}, 295.25,
       {1, 2, 1, 2, 3, 4}},
      {"one flight's four reports an hour on: no batch of their own", {100.0, 100.5, 101.0, 101.5, 102.0, 3700.0, 3700.5, 3701.0, 3701.5},
       {-2.0, -1.5, -1.0, -0.5, 0.0, 3598.0, 3598.5, 3599.0, 3599.5}, 102.0, {1, 2, 3, 4, 5, 6, 6, 6, 6}},
      {"a flight's report 20 s older than its next in the batch", {80.0, 100.0, 100.5, 101.0, 101.5},
       {-0.5, -0.5, 0.0, 0.5, 1.0}, 100.5, {1, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<TrafficRecord> records;
    for (const double stamp : c.stamps) {
      // Where flights is empty, hexid is the report's position plus one, so every report is a
      // separate flight.
      records.emplace_back().hexid =
          c.flights.empty() ? static_cast<std::uint32_t>(records.size() + 1) : c.flights[records.size()];
      records.back().timestamp = stamp;
    }
    // The batch median is checked exactly first, because the due times expected below are computed
    // from it.
    ASSERT_EQ(gf_batchMedianStamp(records), c.median) << c.name;
    gf_setMailboxTimeOffsets(records, 0, 30);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_TRUE(records[i].placed) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(records[i].placeInBatch, c.places[i]) << c.name << " " << i;
      // Every due time is 3000 plus the report's distance from the one batch median, whichever
      // part it belongs to, so spacing across parts is kept.
      EXPECT_EQ(records[i].mailboxTime, 3000 + std::lround((c.stamps[i] - c.median) * 100.0)) << c.name << " " << i;
    }
  }
}

// An entry needs exactly four comma-separated fields, a non-empty callsign and a non-empty hex id;
// the registration and the fourth field may be empty. The id accepts leading zeros and lowercase,
// as in the eight-digit 004840d6. A non-hex digit, a minus sign or the nine-digit 14840D6FF is
// refused.
TEST(BlockedAircraftEntry, Parsing) {
  EXPECT_EQ(gf_parseBlockedAircraft("KLM1234,PH-BXA,4840D6,x"), (BlockedAircraft{"KLM1234", "PH-BXA", 0x4840D6}));
  EXPECT_EQ(gf_parseBlockedAircraft("KLM1234,,004840d6,"), (BlockedAircraft{"KLM1234", "", 0x4840D6}));
  const char* refused[] = {"KLM1234,PH-BXA,4840D6",     ",PH-BXA,4840D6,x",      "KLM1234,PH-BXA,4840G6,x",
                           "KLM1234,PH-BXA,14840D6FF,x", "KLM1234,PH-BXA,,x",      "KLM1234,PH-BXA,4840D6,x,y",
                           "",                            "KLM1234,PH-BXA,-4840D6,x"};
  for (const char* entry : refused) EXPECT_FALSE(gf_parseBlockedAircraft(entry)) << entry;
}

}  // namespace
