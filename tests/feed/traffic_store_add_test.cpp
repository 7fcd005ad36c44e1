/*
 * Checks the store's addTraffic and addParked entry points through the StoreTest fixture. Each
 * test starts from the baseline flight() or parked() fields, changes one or two of them, and
 * checks whether a record comes back and what it carries. Traffic goes in either through the
 * fixture's add() or through store.addTraffic with an altered copy of context(). Several tests
 * also rely on global state set through the fixture: the park airport from setParkAirport, the
 * published user aircraft position, the parameter snapshot changed by gf_changeParameterSnapshot,
 * and the test hooks for the user's stand. Malformed times, positions and headings must throw
 * runtime_error with their value in the message, while filtered aircraft simply return no record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/feed/feed_store_fixture.h"

namespace {

using feed_test::StoreTest;
using testing::StrEq;
using testing::ThrowsMessage;

// Distance is flat distance from kCentre. 40/60 of a degree of latitude north is exactly 40 NM and
// is kept, while 40.01 NM is dropped.
TEST_F(StoreTest, TheRangeEndsAtFortyMilesOfFlatDistance) {
  TrafficFields fields = flight();
  fields.lat = kCentre.lat + 40.0 / 60.0;
  EXPECT_TRUE(add(fields).record) << "40.0 NM due north";
  fields.lat = kCentre.lat + 40.01 / 60.0;
  const TrafficAddResult outside = add(fields);
  EXPECT_FALSE(outside.record) << "40.01 NM";
  EXPECT_EQ(outside.timestampSeconds, 1733400001);  // the time check ran before the range check

  // Without a parameter snapshot nothing passes and no timestamp is reported either; it stays 0.
  TrafficFilterContext noSnapshot = context();
  noSnapshot.snapshot.reset();
  const TrafficAddResult none = store.addTraffic(flight(), noSnapshot);
  EXPECT_FALSE(none.record);
  EXPECT_EQ(none.timestampSeconds, 0);
}

// The query centre sits at longitude 179.98, so -179.92 is only 0.1 degree away across the
// antimeridian. Both the range bound and the ground radius must measure across the line rather
// than the long way round.
TEST_F(StoreTest, RangeAndGroundRadiusReachAcrossTheDateLine) {
  constexpr Lalo kTaveuni{-16.80, 179.98};
  TrafficFilterContext taveuni = context();
  taveuni.queryCentre = kTaveuni;
  // cosQueryLat is carried precomputed in the context, so it has to be changed together with
  // queryCentre or eastward distances come out wrong.
  taveuni.cosQueryLat = std::cos(kTaveuni.lat * geo::kDegToRad);
  TrafficFields fields = flight();
  fields.lat = kTaveuni.lat;
  fields.lon = -179.92;  // 5.7 NM east, over the line
  EXPECT_TRUE(store.addTraffic(fields, taveuni).record);

  setParkAirport(kTaveuni);
  // At altitude 0 the record counts as on the ground, so it is kept only inside the park airport
  // radius set just above.
  fields.altitude = 0.0;
  fields.lon = -179.97;  // 2.9 NM from the park airport
  EXPECT_TRUE(store.addTraffic(fields, taveuni).record) << "on the ground";
}

// Each case breaks one field and compares the full exception text, so any change in how the
// offending value is printed breaks these expectations.
TEST_F(StoreTest, BadTimesPositionsAndHeadingsThrowWithTheirValue) {
  struct Case {
    const char* name;
    void (*change)(TrafficFields&);
    const char* message;
  };
  // The 0/0 case shows that a position within a ten-thousandth of a degree of 0,0 is rejected as
  // invalid. The heading cases set an adsb_icao source because only such a source has its true
  // heading read, so only then can a bad heading throw.
  const Case cases[] = {
      {"zero time", [](TrafficFields& f) { f.timestamp = 0.0; }, "timestamp outside range: 0.000"},
      {"2^63", [](TrafficFields& f) { f.timestamp = 9223372036854775808.0; },
       "timestamp outside range: 9.22337e+18"},
      {"NaN time", [](TrafficFields& f) { f.timestamp = std::nan(""); }, "timestamp outside range: nan"},
      {"latitude", [](TrafficFields& f) { f.lat = 90.5; }, "invalid lalo: 90.500000,4.500000"},
      {"0/0", [](TrafficFields& f) { f.lat = 0.00005, f.lon = -0.0001; }, "invalid lalo: 0.000050,-0.000100"},
      {"heading", [](TrafficFields& f) { f.sourceType = "adsb_icao", f.trueheading = 360.5; }, "true heading: 360.50"},
      // Numbers past any bound are shown short, not in their hundreds of digits.
      {"1e308 latitude", [](TrafficFields& f) { f.lat = 1e308; }, "invalid lalo: 1e+308,4.500000"},
      {"1e308 heading", [](TrafficFields& f) { f.sourceType = "adsb_icao", f.trueheading = 1e308; },
       "true heading: 1e+308"},
  };
  // A fresh flight() per case keeps one case's change from leaking into the next.
  for (const Case& c : cases) {
    TrafficFields fields = flight();
    c.change(fields);
    // add's result is discarded; only the exception type and the exact message are compared.
    EXPECT_THAT([&] { add(fields); }, ThrowsMessage<std::runtime_error>(StrEq(c.message))) << c.name;
  }
}

// Bounds of each filter. Hexid 10000 is dropped and 10001 kept. A glider type or a B2 emitter
// category drops the record, and so does a "null" callsign with a two-letter registration, which
// leaves no usable name. Airborne traffic with zero or NaN ground speed is dropped except in the
// hovering EC35 case. Empty, "null" or malformed airport codes never drop a record.
TEST_F(StoreTest, PerFieldFiltersAtTheirBounds) {
  struct Case {
    const char* name;
    void (*change)(TrafficFields&);
    bool kept;
  };
  const Case cases[] = {
      {"hexid 10000", [](TrafficFields& f) { f.hexid = 10000; }, false},
      {"hexid 10001", [](TrafficFields& f) { f.hexid = 10001; }, true},
      {"glider", [](TrafficFields& f) { f.typeDesignator = "GLID"; }, false},
      {"balloon category", [](TrafficFields& f) { f.emitterCategory = "B2"; }, false},
      {"C172 A1", [](TrafficFields& f) { f.typeDesignator = "C172", f.emitterCategory = "A1"; }, true},
      {"no names", [](TrafficFields& f) { f.callsign = "null", f.registration = "PH"; }, false},
      {"registration only", [](TrafficFields& f) { f.callsign = ""; }, true},
      {"airborne standing still", [](TrafficFields& f) { f.gs = 0.0; }, false},
      {"airborne with unknown speed", [](TrafficFields& f) { f.gs = std::nan(""); }, false},
      {"hovering helicopter", [](TrafficFields& f) { f.typeDesignator = "EC35", f.gs = 0.0; }, true},
      {"origin empty", [](TrafficFields& f) { f.origin = ""; }, true},
      {"origin null", [](TrafficFields& f) { f.origin = "null"; }, true},
      {"destination invalid", [](TrafficFields& f) { f.destination = "L-X"; }, true},
  };
  for (const Case& c : cases) {
    TrafficFields fields = flight();
    c.change(fields);
    // Only whether a record exists is checked here, not what it holds.
    EXPECT_EQ(add(fields).record.has_value(), c.kept) << c.name;
  }
}

// Traces each derived field. B73H is replaced from the dbase by B738 and lowercase "ams" becomes
// "AMS". A "null" destination ends up empty, and a roll of 10 degrees is stored negated, in
// radians. A negative TAS is replaced by the altitude default, 220 kt at 3000 ft, and a single add
// leaves mailboxTime at 0.
TEST_F(StoreTest, AKeptRecordCarriesItsNamesCodesAndNumbers) {
  TrafficFields fields = flight();
  fields.typeDesignator = "B73H";  // the dbase corrects it
  fields.origin = "ams";
  fields.destination = "null";
  fields.roll = 10.0;
  fields.vs = -700.0;
  fields.TAS = -1.0;
  fields.altitude = 3000.0;
  const TrafficRecord record = add(fields).record.value();
  EXPECT_EQ(record.callsign, "KLM1234");
  EXPECT_EQ(record.registration, "PH-BXA");
  EXPECT_EQ(gf_modelName(record.modelId), "B738");
  EXPECT_EQ(gf_airlineName(record.airlineId), "KLM");
  EXPECT_EQ(record.origin.text(), "AMS");
  EXPECT_TRUE(record.destination.empty());
  EXPECT_NEAR(*record.rollRad, -10.0 * geo::kDegToRad, 1e-12);
  EXPECT_EQ(record.vs, -700.0);
  EXPECT_EQ(record.TAS, 220.0);  // 3000 ft
  EXPECT_EQ(record.altitude, 3000.0);
  EXPECT_TRUE(record.airborne);
  EXPECT_FALSE(record.hasTrueHeading);  // not an "adsb_icao" source
  EXPECT_EQ(record.mailboxTime, 0);

  // fields keeps the changes above. A 95 degree roll leaves rollRad empty, a NaN vertical speed is
  // stored as 0, and an airline field of "TRA" names the airline instead of the KLM callsign.
  fields.roll = 95.0;
  fields.airlineCode = "TRA";  // the operator wins over the callsign
  fields.vs = std::nan("");
  const TrafficRecord other = add(fields).record.value();
  EXPECT_FALSE(other.rollRad);
  EXPECT_EQ(gf_airlineName(other.airlineId), "TRA");
  EXPECT_EQ(other.vs, 0.0);

  // Only the airline field changes from the previous add.
  fields.airlineCode = "null";  // absent: the callsign names the airline
  EXPECT_EQ(gf_airlineName(add(fields).record.value().airlineId), "KLM");
}

// RealTraffic's own app writes an authentication number where our layout has the operator:
// only a three-letter designator names the airline, everything else leaves it to the callsign.
TEST_F(StoreTest, OnlyADesignatorInTheAirlineFieldNamesTheAirline) {
  // Only an all-uppercase three-letter alphabetic code counts. Lowercase, two or four letters,
  // digits, empty and "null" all fall back to the callsign, whose KLM prefix names the airline.
  const struct {
    const char* code;
    const char* airline;
  } cases[] = {{"TRA", "TRA"}, {"0", "KLM"},    {"1234567", "KLM"}, {"", "KLM"},   {"null", "KLM"},
               {"tra", "KLM"}, {"TR", "KLM"},   {"TRAX", "KLM"},    {"T1A", "KLM"}, {"123", "KLM"}};
  for (const auto& c : cases) {
    TrafficFields fields = flight();
    fields.airlineCode = c.code;
    const auto record = add(fields).record;
    // ASSERT ends the whole test on a missing record, so the dereference below never runs on an
    // empty optional.
    ASSERT_TRUE(record) << c.code;
    EXPECT_EQ(gf_airlineName(record->airlineId), c.airline) << c.code;
  }
}

// A true heading of 0 is stored as 2π, not 0, and a track of 0 comes out as 360. A heading of 90
// gives π/2 and leaves the separate track of 85 as sent. A heading of -5 does not throw but leaves
// the record without a true heading.
TEST_F(StoreTest, TrueHeadingZeroIsNorthAndGivesTheTrack) {
  TrafficFields fields = flight();
  fields.sourceType = "adsb_icao";
  fields.trueheading = 0.0;
  fields.track = 0.0;
  const TrafficRecord north = add(fields).record.value();
  EXPECT_EQ(*north.trueHeadingRad, 2.0 * geo::kPi);
  EXPECT_NEAR(north.track, 360.0, 1e-9);
  fields.trueheading = 90.0;
  fields.track = 85.0;
  const TrafficRecord east = add(fields).record.value();
  EXPECT_NEAR(*east.trueHeadingRad, geo::kPi / 2.0, 1e-12);
  EXPECT_EQ(east.track, 85.0);
  fields.trueheading = -5.0;
  EXPECT_FALSE(add(fields).record.value().hasTrueHeading);
}

// The source must be "adsb_icao" exactly or prefixed by one letter and an underscore. Two letters,
// a digit, a bare underscore, a dash, a suffix or uppercase all leave no true heading.
TEST_F(StoreTest, TrueHeadingOnlyFromAnAdsbIcaoSourceWithOrWithoutItsOneLetterPrefix) {
  const std::pair<const char*, bool> cases[] = {
      {"adsb_icao", true},     {"F_adsb_icao", true},  {"X_adsb_icao", true}, {"FX_adsb_icao", false},
      {"_adsb_icao", false},   {"1_adsb_icao", false}, {"F-adsb_icao", false}, {"adsb_icao_nt", false},
      {"ADSB_ICAO", false},    {"mlat", false},        {"", false},
  };
  // fields is shared across iterations, so only sourceType differs from one case to the next.
  TrafficFields fields = flight();
  fields.trueheading = 90.0;
  for (const auto& [source, heading] : cases) {
    fields.sourceType = source;
    EXPECT_EQ(add(fields).record.value().hasTrueHeading, heading) << source;
  }
}

// For a B777, the FDX12 callsign turns the model into B77F and sets cargo777 to 1, while KLM12
// keeps B777 with cargo777 at 0.
TEST_F(StoreTest, A777OfACargoOperatorBecomesAFreighter) {
  TrafficFields fields = flight();
  fields.typeDesignator = "B777";
  fields.callsign = "FDX12";
  const TrafficRecord cargo = add(fields).record.value();
  EXPECT_EQ(gf_modelName(cargo.modelId), "B77F");
  EXPECT_EQ(cargo.cargo777, 1);
  fields.callsign = "KLM12";
  const TrafficRecord passenger = add(fields).record.value();
  EXPECT_EQ(gf_modelName(passenger.modelId), "B777");
  EXPECT_EQ(passenger.cargo777, 0);
}

// The user's altitude is 200 ft above its indicated altitude, and that 200 ft is added to traffic
// at 30000 ft on top of the 7.5 ft the expectation also includes.
TEST_F(StoreTest, HighTrafficFollowsTheUserAircraftsAltimeter) {
  gf_publishUserAcPosition(
      {.latitude = kCentre.lat, .longitude = kCentre.lon, .altitude = 35200.0, .indicatedAltitude = 35000.0});
  TrafficFields fields = flight();
  fields.altitude = 30000.0;
  EXPECT_NEAR(add(fields).record.value().altitude, 30000.0 + 7.5 + 200.0, 1e-9);
}

// Without a park airport, ground traffic is dropped. With one set, exactly 5.0 NM north is kept
// and 5.1 NM dropped. 5/60 of a degree east is kept because it is scaled by the cosine of latitude
// and comes out shorter than 5 NM. A park airport at 0/0 counts as none, so traffic only 0.6 NM
// (0.01 degree) from it is still dropped.
TEST_F(StoreTest, GroundTrafficStaysOnlyWithinFiveMilesOfTheParkAirport) {
  const Lalo airport{1.0, 4.5};  // where 5/60 degrees of latitude come out as 5.0 NM in doubles
  TrafficFilterContext ctx = context();
  ctx.queryCentre = airport;
  ctx.cosQueryLat = std::cos(airport.lat * geo::kDegToRad);
  TrafficFields fields = flight();
  fields.altitude = 0.0;
  fields.gs = 5.0;
  fields.lat = airport.lat + 5.0 / 60.0;
  EXPECT_FALSE(store.addTraffic(fields, ctx).record) << "no park airport";
  setParkAirport(airport);
  EXPECT_TRUE(store.addTraffic(fields, ctx).record) << "5.0 NM";
  fields.lat = airport.lat + 5.1 / 60.0;
  EXPECT_FALSE(store.addTraffic(fields, ctx).record) << "5.1 NM";
  fields.lat = airport.lat;
  fields.lon = airport.lon + 5.0 / 60.0;  // east, shortened by the cosine
  EXPECT_TRUE(store.addTraffic(fields, ctx).record) << "5 minutes of longitude";
  setParkAirport(Lalo{0.0, 0.0});
  fields.lat = 0.01;
  fields.lon = 0.0;
  ctx.queryCentre = {0.0, 0.0};
  EXPECT_FALSE(store.addTraffic(fields, ctx).record) << "a park airport at 0/0 is none";
}

// Over a 100 ft airport, 150 ft is 50 ft up, under the 57.5 ft limit that applies at 100 kt, so
// the altitude snaps to 0. 160 ft is 60 ft up and keeps its altitude.
TEST_F(StoreTest, ALowSlowAircraftNearTheParkAirportSnapsToTheGround) {
  setParkAirport(kCentre);
  TrafficFilterContext ctx = context();
  ctx.parkAirportElevationFt = 100.0;
  TrafficFields fields = flight();
  fields.gs = 100.0;  // limit 57.5 ft
  fields.altitude = 150.0;
  const TrafficRecord snapped = store.addTraffic(fields, ctx).record.value();
  EXPECT_EQ(snapped.altitude, 0.0);
  EXPECT_TRUE(snapped.airborne);  // by the feed's altitude, so no ground-distance test
  fields.altitude = 160.0;
  EXPECT_EQ(store.addTraffic(fields, ctx).record.value().altitude, 160.0);
}

// With collectIdentity and identityBeforeNameChecks set, a record with neither callsign nor
// registration is dropped but still returns its identity: an empty callsign and the hexid. With
// identityBeforeNameChecks cleared, the same record yields no identity.
TEST_F(StoreTest, IdentitiesComeBeforeOrAfterTheNameChecks) {
  TrafficFields nameless = flight();
  nameless.callsign = "";
  nameless.registration = "";
  TrafficFilterContext ctx = context();
  ctx.collectIdentity = true;
  ctx.identityBeforeNameChecks = true;
  TrafficAddResult app = store.addTraffic(nameless, ctx);
  EXPECT_FALSE(app.record);
  EXPECT_EQ(app.identity, (LiveIdentity{"", 0x4840D6}));

  ctx.identityBeforeNameChecks = false;
  EXPECT_FALSE(store.addTraffic(nameless, ctx).identity);
  TrafficFields ground = flight();
  ground.altitude = 0.0;
  ground.codeText = "0000";
  ctx.dropZeroCodeOnGround = true;
  // The park airport is put at the centre so the ground record is not lost to the ground radius
  // and only its code decides: 0000 is dropped under dropZeroCodeOnGround, while 7000 passes and
  // returns the identity.
  setParkAirport(kCentre);
  EXPECT_FALSE(store.addTraffic(ground, ctx).record);
  ground.codeText = "7000";
  EXPECT_EQ(store.addTraffic(ground, ctx).identity, (LiveIdentity{"KLM1234", 0x4840D6}));
}

// block() replaces the snapshot's blocked identity. blocked() reads it back from the global
// snapshot, which the filter rewrites as it learns the blocked aircraft's other identifiers.
class BlockFilterTest : public StoreTest {
 protected:
  void block(SnapshotAcIdentity identity) {
    gf_changeParameterSnapshot([&](ParameterSnapshot& s) { s.blocked = identity; });
  }
  SnapshotAcIdentity blocked() { return g_parameterSnapshot.load()->blocked; }
};

// A block by callsign alone drops the matching record and fills in the block's hexid and
// registration from it. From then on the registration matches, so a new callsign and hexid are
// still dropped: the block takes the new hexid but keeps its callsign.
TEST_F(BlockFilterTest, TheBlockedAircraftIsDroppedAndItsIdentityCompleted) {
  block({"KLM1234,,0,x", "KLM1234", "", 0, false});
  TrafficFields fields = flight();
  EXPECT_FALSE(add(fields).record);
  EXPECT_EQ(blocked().hexid, 0x4840D6u);
  EXPECT_EQ(blocked().regcode, "PH-BXA");

  // Now known by its registration: a new callsign and hexid do not hide it.
  fields.callsign = "KLM99";
  fields.hexid = 0x123456;
  EXPECT_FALSE(add(fields).record);
  EXPECT_EQ(blocked().hexid, 0x123456u);
  EXPECT_EQ(blocked().callsign, "KLM1234");
}

// An empty registration in the block does not match a record's empty registration. A
// registration-only block ignores a different registration and stays as it was, with hexid 0.
TEST_F(BlockFilterTest, EmptyBlockedFieldsMatchNothing) {
  block({"KLM1234,,0,x", "KLM1234", "", 0, false});
  TrafficFields fields = flight();
  fields.callsign = "TRA456";
  fields.registration = "";  // no registration on either side
  EXPECT_TRUE(add(fields).record);
  block({"x,,0,x", "", "PH-BXA", 0, false});
  fields.callsign = "";
  fields.registration = "PH-BXB";
  EXPECT_TRUE(add(fields).record);
  EXPECT_EQ(blocked().regcode, "PH-BXA");
  EXPECT_EQ(blocked().hexid, 0u);
}

// A "null" registration in the block is matched by hexid and replaced with the record's
// registration. A callsign ending in an underscore matches by its stem, so KLM12_ catches KLM12.
// The block then takes the full callsign and the hexid, and callsignEndsInUnderscore is cleared.
TEST_F(BlockFilterTest, ANullRegistrationIsLearnedByHexidAndATrailingUnderscoreByStem) {
  block({"KLM12_,null,4840D6,x", "KLM12_", "null", 0x4840D6, true});
  TrafficFields fields = flight();
  EXPECT_FALSE(add(fields).record);
  EXPECT_EQ(blocked().regcode, "PH-BXA");

  block({"KLM12_,,0,x", "KLM12_", "", 0, true});
  fields.callsign = "KLM12";
  fields.hexid = 0x777777;
  EXPECT_FALSE(add(fields).record);
  EXPECT_EQ(blocked().callsign, "KLM12");
  EXPECT_EQ(blocked().hexid, 0x777777u);
  EXPECT_FALSE(blocked().callsignEndsInUnderscore);
}

// The record matches the stale identity and is refused, but the snapshot now holds a different
// block. That block is left as it is, because the learned identifiers are written only to a block
// still equal to the one tested.
TEST_F(BlockFilterTest, ABlockChangedMeanwhileIsNotOverwritten) {
  SnapshotAcIdentity stale{"KLM1234,,0,x", "KLM1234", "", 0, false};
  block({"TRA1,,0,x", "TRA1", "", 0, false});  // the user blocked another aircraft since
  TrafficRecord record;
  record.callsign = "KLM1234";
  record.hexid = 0x4840D6;
  EXPECT_FALSE(gf_passesBlockFilter(record, stale));
  EXPECT_EQ(blocked().callsign, "TRA1");
  EXPECT_EQ(blocked().hexid, 0u);
}

using ParkedStoreTest = StoreTest;

// Parked records are refused for hexid 10000, zero time, an empty or unknown type, an empty stand,
// a light aircraft while lightAircraft is off, and the user's stand D7. An unknown type passes
// when the registration is known. A latitude of -91 throws instead of being refused, and its
// message has no "invalid" prefix.
TEST_F(ParkedStoreTest, ParkedAircraftAndTheirRefusals) {
  struct Case {
    const char* name;
    void (*change)(ParkedFields&);
    bool kept;
  };
  const Case cases[] = {
      {"as sent", [](ParkedFields&) {}, true},
      {"hexid 10000", [](ParkedFields& f) { f.hexid = 10000; }, false},
      {"no time", [](ParkedFields& f) { f.timestamp = 0; }, false},
      {"no type", [](ParkedFields& f) { f.typeDesignator = ""; }, false},
      {"unknown type", [](ParkedFields& f) { f.typeDesignator = "XX99"; }, false},
      {"no stand", [](ParkedFields& f) { f.standName = ""; }, false},
      {"light aircraft switched off", [](ParkedFields& f) { f.typeDesignator = "C172"; }, false},
      {"on the user's stand", [](ParkedFields& f) { f.standName = "D7"; }, false},
      {"unknown type but known registration", [](ParkedFields& f) { f.typeDesignator = "XX99", f.registration = "PHBXA"; },
       true},
  };
  // Both settings are made once, before the loop, and hold for every case, including "as sent".
  gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.lightAircraft = false; });
  feed_test::g_testUserStand = "D7";
  for (const Case& c : cases) {
    ParkedFields fields = parked();
    c.change(fields);
    EXPECT_EQ(store.addParked(fields).has_value(), c.kept) << c.name;
  }
  ParkedFields bad = parked();
  bad.lat = -91.0;
  EXPECT_THAT([&] { store.addParked(bad); }, ThrowsMessage<std::runtime_error>(StrEq("lalo: -91.000000,4.500000")));
}

// "PHBXA" is found in the dbase with the dash put in and names KLM and B738. The empty callsign is
// filled with the registration as sent, and the fixture's stamp falls in half-hour slot 21. In the
// second part, a callsign shaped like a registration is taken as the registration, and its
// operator KLC fills both airline ids.
TEST_F(ParkedStoreTest, TheDbaseNamesARegisteredAircraft) {
  ParkedFields fields = parked();
  fields.registration = "PHBXA";  // found with the dash put in
  fields.callsign = "";
  const ParkedRecord record = store.addParked(fields).value();
  EXPECT_EQ(record.callsign, "PHBXA");
  EXPECT_EQ(gf_airlineName(record.airlineId), "KLM");
  EXPECT_EQ(gf_modelName(record.modelId), "B738");
  EXPECT_EQ(record.marker, 1);
  EXPECT_EQ(record.halfHourSlot, 21);  // 10:29:30

  // A callsign that is a registration: the operator's name wins when it has one.
  fields = parked();
  fields.registration = "";
  fields.callsign = "PH-EXA";
  const ParkedRecord regional = store.addParked(fields).value();
  EXPECT_EQ(regional.registration, "PH-EXA");
  EXPECT_EQ(gf_airlineName(regional.airlineId), "KLC");
  EXPECT_EQ(gf_airlineName(regional.secondAirlineId), "KLC");
}

// With no user stand set, the stand under the user position counts as the user's. While the user
// position is unknown, E3 is kept. Once the position is published, E3 is refused and E4 still
// kept.
TEST_F(ParkedStoreTest, WithoutAUserStandTheStandUnderTheUserCounts) {
  feed_test::g_testStandAtUser = "E3";
  ParkedFields fields = parked();
  fields.standName = "E3";
  EXPECT_TRUE(store.addParked(fields)) << "user position unknown";
  feed_test::g_testUserState = {.latitude = kCentre.lat, .longitude = kCentre.lon};
  EXPECT_FALSE(store.addParked(fields));
  fields.standName = "E4";
  EXPECT_TRUE(store.addParked(fields));
}

}  // namespace
