/*
 * Table tests for the traffic engine's pure geometry and motion functions, each called directly
 * with values placed around a reference point at 47 N 8 E. Points are placed in metres through
 * LocalFrame or in nautical miles on a flat approximation, and conflict inputs put both aircraft
 * at 3000 ft plus a height difference. Most tests compare each case's actual result with an
 * expected number or text and stream a label into the failure message. No state is kept between
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "traffic/leg_plan.h"
#include "traffic/movement_geometry.h"
#include "traffic/path_geometry.h"

namespace {

using geo::kDegToRad;
// kCos is the cosine of kHere's latitude, passed in ConflictInput beside the positions, just as
// the date-line test passes cos(10°) for its points at 10 N.
const Lalo kHere{47.0, 8.0};
const double kCos = std::cos(47.0 * kDegToRad);

// east and north are metres from origin; the optional that toLalo returns is dereferenced.
Lalo lf_atMetres(const Lalo& origin, double east, double north) { return *LocalFrame(origin).toLalo({east, north}); }
// One nautical mile is a sixtieth of a degree of latitude, and longitude degrees shrink by the
// cosine of the latitude: 0.4 NM east at 47 N is 0.4/60/0.682, about 0.00978°.
Lalo lf_atNm(const Lalo& origin, double eastNm, double northNm) {
  return {origin.lat + northNm / 60.0, origin.lon + eastNm / 60.0 / std::cos(origin.lat * kDegToRad)};
}
double lf_metresApart(const Lalo& a, const Lalo& b) { return gf_distanceNm(a, b) * 1852.0; }

// A stays at kHere and B is offset by NM. The fields follow ConflictInput's order: phase, both
// positions, the cosine, then 0.0 and B's heading in radians, and the last two values 3000 and
// 3000 + altDiff, so altDiff is the gap between them.
ConflictInput lf_conflict(std::uint32_t phase, double eastNm, double northNm, double headingBDeg, double altDiff) {
  const Lalo b = lf_atNm(kHere, eastNm, northNm);
  return {phase, kHere.lat, kHere.lon, b.lat, b.lon, kCos, 0.0, headingBDeg * kDegToRad, 3000.0, 3000.0 + altDiff};
}

// The angle folds give what the library's exact remainders give, at the edges of the range they
// pass unchanged as well.
TEST(MovementGeometryTest, AngleFoldsAreTheExactRemainders) {
  // Half of kTwoPi, so the same pi the folds work with.
  const double pi = motion::kTwoPi / 2.0;
  const double cases[] = {0.0,  -0.0, pi,  -pi, std::nextafter(pi, 4.0), std::nextafter(-pi, -4.0), motion::kTwoPi,
                          std::nextafter(motion::kTwoPi, 0.0), -1e-18, 7.0, -7.0, 1e6, 3.0,
                          // a difference of two headings, one turn off, and just past that shortcut
                          4.0, -4.0, 8.79, -8.79, 8.8, -8.8, 9.4248, -9.4248, 12.0};
  for (const double in : cases) {
    // Must match std::remainder exactly, which folds into [-pi, pi]: 4.0 becomes 4.0 - 2pi, about
    // -2.283, and pi stays pi since the tie rounds to an even quotient of 0.
    EXPECT_EQ(gf_wrapAngle(in), std::remainder(in, motion::kTwoPi)) << in;
    // The expected normalised angle is fmod moved into [0, 2pi).
    double folded = std::fmod(in, motion::kTwoPi);
    if (folded < 0.0) folded += motion::kTwoPi;
    // For -1e-18, adding 2pi rounds to exactly 2pi, which must become 0 to stay in range.
    if (folded >= motion::kTwoPi) folded = 0.0;
    EXPECT_EQ(gf_normalizeAngle(in), folded) << in;
  }
  // A NaN or infinite angle normalises to 0 rather than passing on.
  EXPECT_EQ(gf_normalizeAngle(std::nan("")), 0.0);
  EXPECT_EQ(gf_normalizeAngle(INFINITY), 0.0);
}

// An eased leg's shares add up to the whole leg for every easing kind and length, one per tick;
// a leg of no ticks moves all the way at once.
TEST(MovementGeometryTest, EasedSharesCoverTheLeg) {
  // Ticks and easing kind in, with the number of shares expected.
  struct Case {
    std::int32_t ticks;
    std::uint32_t kind;
    std::size_t size;
  };
  // 0 or negative ticks still give one share, the whole leg in one step; kind 0 is tried on a long
  // leg.
  constexpr Case kCases[] = {{400, 1, 400}, {400, 2, 400}, {7, 3, 7}, {1, 1, 1}, {0, 2, 1}, {-5, 3, 1}, {2000, 0, 2000}};
  for (const Case& c : kCases) {
    const EasedShares shares(c.ticks, c.kind);
    ASSERT_EQ(shares.size(), c.size) << c.ticks << " ticks, kind " << c.kind;
    EXPECT_NEAR(std::accumulate(shares.begin(), shares.end(), 0.0), 1.0, 1e-12) << c.ticks << " ticks, kind " << c.kind;
    const double n = static_cast<double>(c.size);
    // Every third share is checked as ease((i+1)/n) minus ease(i/n). For a one-share leg of under
    // one tick the upper end uses kind 0.
    for (std::size_t i = 0; i < shares.size(); i += 3)
      EXPECT_EQ(shares[i], gf_ease((i + 1) / n, c.size == 1 && c.ticks < 1 ? 0 : c.kind) - gf_ease(i / n, c.kind));
  }
  // Kind 1 starts slow and ends fast, kind 2 the reverse.
  EXPECT_LT(EasedShares(400, 1).front(), EasedShares(400, 1).back()) << "from standstill: slow first";
  EXPECT_GT(EasedShares(400, 2).front(), EasedShares(400, 2).back()) << "to a stop: slow last";
}

// A start or a stop on a long leg changes speed over a ramp at the given acceleration and rolls
// evenly at the rest of the leg's pace; a leg too short for it eases over its whole length.
TEST(MovementGeometryTest, AStartOrAStopRampsAtTheAcceleration) {
  struct Case {
    double metres, seconds, acceleration;
    bool ramped;
  } cases[] = {{200.0, 30.0, 1.286, true}, {60.0, 10.0, 1.543, true}, {60.0, 5.0, 1.286, false}};
  for (const Case& c : cases) {
    // r is the share of the leg's time spent ramping; 1 or more means no room to ramp. For 200 m
    // in 30 s at 1.286 m/s² it is about 0.191; 60 m in 5 s at 1.286 would need a ramp longer than
    // the leg.
    const double r = gf_rampShare(c.metres, c.seconds, c.acceleration);
    EXPECT_EQ(r < 1.0, c.ramped) << c.metres << " m in " << c.seconds << " s";
    if (!c.ramped) continue;
    // Speed rises linearly during the ramp and then holds, so metres = cruise × T × (1 - r/2):
    // 200/(30 × 0.904) is about 7.37 m/s.
    const double cruise = c.metres / (c.seconds * (1.0 - r / 2.0));
    // Reaching cruise over r × T seconds gives the acceleration back: 7.37/(0.191 × 30) is 1.286.
    EXPECT_NEAR(cruise / (r * c.seconds), c.acceleration, 1e-9) << c.metres << " m in " << c.seconds << " s";
    for (const std::uint32_t kind : {1u, 2u}) {
      // Ticks are hundredths of a second, so 30 s gives 3000 shares, with r as the ramp share.
      const EasedShares shares(static_cast<std::int32_t>(c.seconds * 100.0), kind, r);
      EXPECT_NEAR(std::accumulate(shares.begin(), shares.end(), 0.0), 1.0, 1e-12) << kind;
      // The even roll: the share per tick at the pace of the cruise.
      const double even = kind == 1 ? shares.back() : shares.front();
      // share × metres is metres per tick, and × 100 ticks a second gives m/s.
      EXPECT_NEAR(even * c.metres * 100.0, cruise, 1e-6 * cruise) << kind;
    }
  }
}

// Single results from several functions, each checked within 1e-6; results that are flags or enums
// are cast to double to fit the table.
TEST(MovementGeometryTest, Examples) {
  // B lies 5 cm away, the 0.05 m given in feet at 3.2808399 ft per metre; the expected values
  // below show the distance reported while bearing, along and cross come out 0.
  const RelativeGeometry near = gf_relativeGeometry(kHere, 1.0, gf_destinationPoint(kHere, {0.3, 0.05 * 3.2808399}));
  // 1852 m is one nautical mile. The expected minimum time of 10 s makes 360 kt, the clamped speed
  // the table recovers with 1.9438 kt per m/s.
  const TravelTime jet = gf_minTravelTime({1852.0, 2.0, 100.0, 100.0, 3});
  const GeoPose stand{kHere, 0.0};
  struct Case {
    std::string name;
    double actual, expected;
  };
  const Case cases[] = {
      {"relative distance at 5 cm", near.distanceM, 0.05},
      {"relative bearing at 5 cm", near.relativeBearing, 0.0},
      {"along at 5 cm", near.alongM, 0.0},
      {"cross at 5 cm", near.crossM, 0.0},
      {"radii 0 at the same place", double(gf_withinRadii(kHere, 0.0, kHere, 0.0)), 0},
      {"conflict phase 0", double(gf_userConflictTest(lf_conflict(0, 0.4, 0.3, 0, 200)).verdict), 1},
      {"conflict phase 1", double(gf_userConflictTest(lf_conflict(1, 0.4, 0.3, 0, 200)).verdict), 1},
      {"conflict phase 2", double(gf_userConflictTest(lf_conflict(2, 0.4, 0.3, 0, 200)).verdict), 1},
      {"ease 1.5 mode 3", gf_ease(1.5, 3), 1.0},
      {"jet minimum time", jet.minimumTimeS, 10.0},
      {"jet clamped speed", 1852.0 * 1.9438444924406046 / jet.minimumTimeS, 360.0},
      {"jet too fast", double(jet.tooFast), 1},
      {"approach offset", gf_findApproachOffset(-20, 2).value_or(-1), 10.0},
      {"12 degrees off a stand far away",
       double(gf_checkStandApproach(stand, 0.02, lf_atMetres(kHere, 0, -1000), 12 * kDegToRad, 0.02).reason ==
              "heading exceeds 10 deg"),
       1},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-6) << c.name;
}

// Points 0.0002° of longitude apart on either side of 180°, about 22 m at 10 N, must be treated as
// neighbours by every function.
TEST(MovementGeometryTest, PositionsAcrossTheDateLineAreMetresApart) {
  const Lalo west{10.0, 179.9999};
  const Lalo east{10.0, -179.9999};
  // 200 m east of the west point wraps past 180° to a negative longitude.
  const Lalo further = lf_atMetres(west, 200, 0);
  EXPECT_LT(further.lon, -179.99);
  EXPECT_TRUE(gf_withinRadii(west, 0.02, east, 0.0));
  EXPECT_TRUE(gf_withinRadii(east, 0.02, west, 0.0));
  const ConflictInput across{0, west.lat, west.lon, east.lat, east.lon, std::cos(10 * kDegToRad), 0, 0, 0, 0};
  // Under 0.02 NM, about 37 m, where a distance taken across the globe would be thousands of
  // miles.
  EXPECT_LT(gf_userConflictTest(across).distanceNm, 0.02);
  // toFlat puts the east point about 22 m due east, matching the great-circle distance, and toLalo
  // brings it back to -179.9999.
  const FlatPoint flat = LocalFrame(west).toFlat(east);
  EXPECT_NEAR(flat.east, lf_metresApart(west, east), 0.01);
  EXPECT_NEAR(LocalFrame(west).toLalo(flat)->lon, east.lon, 1e-9);

  // A turn from the west point heading east, with its corner 100 m east and its end 170 m east and
  // 70 m south; the plan's text is shown if the build fails.
  TurnPlan plan;
  ASSERT_TRUE(plan.build({.start = west, .corner = lf_atMetres(west, 100, 0), .end = lf_atMetres(west, 170, -70),
                          .startHeading = geo::kPi / 2}))
      << plan.resultText();
  PositionCurve curve;
  ASSERT_TRUE(curve.build({west, 0}, {east, 0}, {further, 1}));
  struct Case {
    const char* name;
    std::optional<Lalo> point;
    Lalo near;
    double withinM;
  };
  // Each curve's midpoint must fall within the given metres of a nearby point: the Hermite
  // midpoints between the two close points lie on 180° itself, not on the far side of the globe.
  const Case cases[] = {
      {"turn plan", plan.evaluate(0.5)->position, lf_atMetres(west, 120, -10), 40},
      {"position curve", curve.evaluate(0.5)->position, lf_atMetres(west, 100, 0), 30},
      {"hermite pose", gf_hermitePose({west, east, geo::kPi / 2, 0.3, 0.5}).position, {10, 180}, 0.1},
      {"hermite pose under 10 m", gf_hermitePose({{10, 179.99998}, {10, -179.99998}, 0, 0, 0.5}).position, {10, 180},
       0.1},
      {"bezier pose", gf_bezierPose({west, geo::kPi / 2}, {further, geo::kPi / 2}, 0.5).position, lf_atMetres(west, 100, 0),
       1},
      {"pulled point", gf_pullTowardHeadingLine({west, lf_atMetres(west, 100, 10), geo::kPi / 2, 0.5, 20, 0.5}).point,
       lf_atMetres(west, 100, 5), 0.1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.point) << c.name;
    EXPECT_LT(lf_metresApart(*c.point, c.near), c.withinM) << c.name << " " << fmt::format("{}", *c.point);
  }
}

// B is moved slightly east or north, turned, or raised around A, and the verdict and reason
// numbers are compared as they stand. E.g. in phase 1, B 0.05 NM east and 0.5 NM north, 500 ft
// apart, gives verdict 4, while the same B headed 30° gives reason 3.
TEST(MovementGeometryTest, ConflictVerdictsAndReasons) {
  struct Case {
    ConflictInput input;
    std::uint32_t verdict, reason;
  };
  const Case cases[] = {
      {lf_conflict(0, 0.0, 0.5, 0, 500), 0, 0},     {lf_conflict(1, 0.0, 5.0, 0, 0), 0, 1},
      {lf_conflict(1, 0.0, 0.5, 0, 1100), 0, 2},    {lf_conflict(1, 0.05, 0.5, 0, 500), 4, 0},
      {lf_conflict(1, 0.2, 0.5, 0, 500), 0, 7},     {lf_conflict(1, 0.05, 0.5, 30, 500), 0, 3},
      {lf_conflict(1, 0.05, -0.5, 0, 500), 0, 5},   {lf_conflict(2, 0.1, -1.0, 0, 500), 2, 0},
      {lf_conflict(2, 0.1, -2.0, 0, 500), 0, 4},    {lf_conflict(2, 0.2, 1.0, 0, 500), 3, 0},
      {lf_conflict(2, 0.3, 1.0, 0, 500), 0, 7},     {lf_conflict(2, 0.0, 2.0, 0, 500), 0, 6},
      {lf_conflict(2, 0.0, 1.0, 25, 500), 0, 3},
  };
  for (const auto& c : cases) {
    // Labels every expectation in this loop with the phase and B's position.
    SCOPED_TRACE(fmt::format("phase {} at {},{}", c.input.phase, c.input.latitudeB, c.input.longitudeB));
    const ConflictResult r = gf_userConflictTest(c.input);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.reason, c.reason);
  }
}

// Cases give metres across (east) and along (north) of a stand facing north, the aircraft heading
// 0, and the expected rejection text, empty when accepted. 2.9 m across at 10 m back lies 16.2°
// off the line through the stand, 2 m across only 11.3°.
TEST(MovementGeometryTest, StandApproach) {
  const GeoPose stand{kHere, 0.0};  // facing north: aircraft arrive from the south, heading north
  struct Case {
    double cross, along, aircraftRadius;
    std::string_view reason;  // empty: ok
  };
  const Case cases[] = {
      {0, -8, 0.02, ""},
      {2, -20, 0.02, ""},
      {0, -1, 0.02, ""},
      {2, -10, 0.02, ""},
      {3.5, -20, 0.02, "over 3 m from centerline"},
      {0, 2, 0.02, "too close to or past stand"},
      {2.9, -10, 0.02, "direct final approach exceeds 15 deg"},
      {3, -14, 0.02, "approach turn exceeds 15 deg"},
      {0, -100, 0.01, "outside stand overlap"},
      {0, -8, -1, "invalid stand or aircraft geometry"},
  };
  for (const auto& c : cases) {
    // The stand radius is 0.02 and the aircraft radius comes from the case; a negative radius
    // gives the invalid geometry text.
    const StandApproachCheck r = gf_checkStandApproach(stand, 0.02, lf_atMetres(kHere, c.cross, c.along), 0, c.aircraftRadius);
    EXPECT_EQ(r.ok, c.reason.empty()) << c.cross << "," << c.along;
    EXPECT_EQ(r.reason, c.reason) << c.cross << "," << c.along;
  }
}

// At 5 m north, 8.9° passes and 9.0° fails; at 11.9 m, 4° still passes; 9 m across and 20 m south
// gives notOk.
TEST(MovementGeometryTest, StandAlignmentNarrowsWithDistance) {
  const GeoPose stand{kHere, 0.0};
  EXPECT_TRUE(gf_standAlignment(stand, lf_atMetres(kHere, 0, 5), 8.9 * kDegToRad).aligned);
  EXPECT_FALSE(gf_standAlignment(stand, lf_atMetres(kHere, 0, 5), 9.0 * kDegToRad).aligned);
  EXPECT_TRUE(gf_standAlignment(stand, lf_atMetres(kHere, 0, 11.9), 4.0 * kDegToRad).aligned);
  EXPECT_TRUE(gf_standAlignment(stand, lf_atMetres(kHere, 9, -20), 0).notOk);
}

// Proposed rate, recent rates and category in; limited rate and clamp flag out. With no history,
// -2000 in category 3 becomes -1200, but two recent -1000 rates let it pass; +300 is clamped to 0,
// and a NaN proposal with mixed history gives -1000.
TEST(MovementGeometryTest, DescentRates) {
  struct Case {
    double proposed;
    std::vector<double> recent;
    std::int32_t category;
    double rate;
    bool clamped;
  };
  const Case cases[] = {
      {-500, {}, 3, -500, false},           {-2000, {}, 3, -1200, true},
      {-2000, {-1000, -1000}, 3, -2000, false}, {-5000, {-3000, -3000}, 3, -3000, true},
      {-5000, {-3000, -3000}, 5, -3600, true},  {-5000, {-3000, -3000}, 6, -1800, true},
      {300, {}, 3, 0, true},                 {NAN, {-1000, NAN, -9000}, 3, -1000, true},
  };
  for (const auto& c : cases) {
    const DescentRateLimit r = gf_limitDescentRate(c.proposed, c.recent, c.category);
    EXPECT_EQ(r.rate, c.rate) << c.proposed << " category " << c.category;
    EXPECT_EQ(r.clamped, c.clamped) << c.proposed << " category " << c.category;
  }

  // 150 ft to lose at 140 kt: -300 ft/min would not make it before 1000 m; aim at 600 m instead.
  DescentInput in{{-300, 150, 0, 0, 3000, 140, 0, 0, 0}, false};
  DescentCorrection d = gf_descentCorrection(in);
  EXPECT_TRUE(d.corrected);
  EXPECT_NEAR(d.aimDistanceM, 600.0, 1e-9);
  // 140 kt is 72.02 m/s, so 600 m takes 8.33 s, and 150 ft over that time is about -1080 ft/min.
  EXPECT_NEAR(d.rate, -150 * 60 / (600 / (140 * 0.5144444444444445)), 1e-9);
  in.q[0] = -1500;  // steep enough already
  EXPECT_FALSE(gf_descentCorrection(in).corrected);
  in = {{-300, 150, 0, 0, 3000, 140, 400, 400, 50}, true};
  // With the other fields filled and the flag set, no aim distance is given.
  EXPECT_EQ(gf_descentCorrection(in).aimDistanceM, 0.0);
}

TEST(MovementGeometryTest, TurnsAndBanks) {
  // 150 kt toward 90 degrees right: the turn rate is held to 3 deg/s, the roll to 5 deg/s.
  TurnStepInput in{0, geo::kPi / 2, 0, 0, false, 150, 1, 1, 3 * kDegToRad, 25 * kDegToRad, 5 * kDegToRad};
  TurnStepResult r = gf_turnStep(in);
  EXPECT_NEAR(r.turnRate, 3 * kDegToRad, 1e-12);
  // Coordinated bank for the rate, atan(ω × v / g): 0.0524 rad/s × 77.17 m/s / 9.807 gives about
  // 22.4°, negative for this turn.
  EXPECT_NEAR(r.targetBank, -std::atan(3 * kDegToRad * 150 * 0.5144444444444445 / 9.80665), 1e-12);
  // The roll toward that bank is held to 5°/s.
  EXPECT_NEAR(r.rollRate, -5 * kDegToRad, 1e-12);
  in.useForced = true;
  in.forcedBank = 2.0;  // beyond 90 degrees
  EXPECT_TRUE(gf_turnStep(in).forceRejected);

  const double bank = 30 * kDegToRad;
  // The limit grows from 10° at 100 to 20° at 550, is 5° at 1000 when the last flag is set, and is
  // 0 for a negative bank with the second argument false.
  EXPECT_NEAR(gf_bankLimit(bank, true, 100, false), 10 * kDegToRad, 1e-12);
  EXPECT_NEAR(gf_bankLimit(bank, true, 550, false), 20 * kDegToRad, 1e-12);
  EXPECT_NEAR(gf_bankLimit(bank, true, 1000, true), 5 * kDegToRad, 1e-12);
  EXPECT_EQ(gf_bankLimit(-bank, false, 1000, false), 0.0);
}

TEST(MovementGeometryTest, CurvedPathsEndOnTheirPoses) {
  const Lalo end = lf_atMetres(kHere, 300, 300);
  const double bearing = gf_bearingRad(kHere, end);
  // Starting 30° off the straight bearing with a 20° limit, the path curves, ends on its point and
  // arrives 20° off the bearing.
  const HermitePose bent = gf_hermitePose({kHere, end, bearing + 30 * kDegToRad, 20 * kDegToRad, 1.0});
  ASSERT_TRUE(bent.valid && bent.curved);
  EXPECT_LT(lf_metresApart(bent.position, end), 0.01);
  EXPECT_NEAR(bent.heading, bearing + 20 * kDegToRad, 0.01);  // the end heading held to the limit
  // At 100° off the path is not curved and its heading is the straight bearing.
  const HermitePose straight = gf_hermitePose({kHere, end, bearing + 100 * kDegToRad, 20 * kDegToRad, 0.5});
  EXPECT_FALSE(straight.curved);
  EXPECT_NEAR(straight.heading, bearing, 1e-12);

  const GeoPose a{kHere, 0.0};
  const GeoPose b{lf_atMetres(kHere, 200, 200), geo::kPi / 2};
  // Parameter -1 gives the start pose, 1 the end; halfway between a north and an east heading is
  // 45°.
  EXPECT_EQ(gf_bezierPose(a, b, -1).position, a.position);
  EXPECT_EQ(gf_bezierPose(a, b, 1).position, b.position);
  EXPECT_NEAR(gf_bezierPose(a, b, 0.5).heading, geo::kPi / 4, 0.01);
}

TEST(MovementGeometryTest, StraightAheadAndClimbs) {
  const double b5 = 5 * kDegToRad;
  std::vector<Lalo> line;
  for (double d : {0.5, 20.0, 40.0, 60.0, 80.0}) line.push_back(lf_atMetres(kHere, d * std::sin(b5), d * std::cos(b5)));
  StraightAheadResult r = gf_straightAheadHeading({kHere, line, 0.0, 30, 70, 0.2});
  EXPECT_TRUE(r.found);
  // The heading found is 5° and the distance 60 m.
  EXPECT_NEAR(r.heading, b5, 1e-4);
  EXPECT_NEAR(r.distanceM, 60, 0.01);
  // Moving the 60 m point to 30° bends the line, and no straight-ahead heading is found.
  line[3] = lf_atMetres(kHere, 60 * std::sin(30 * kDegToRad), 60 * std::cos(30 * kDegToRad));  // a bend
  EXPECT_FALSE(gf_straightAheadHeading({kHere, line, 0.0, 30, 70, 0.2}).found);

  const std::vector<ClimbSample> samples{{50, 0}, {55, 100}, {70, 200}, {90, 2500}};
  EXPECT_EQ(gf_findClimbIndex(samples, 55), 2u);
  EXPECT_EQ(gf_findClimbIndex(samples, 75), std::nullopt);  // 90 only 2300 ticks after the 50
  // A threshold of 0 finds no index either.
  EXPECT_EQ(gf_findClimbIndex(samples, 0), std::nullopt);
}

}  // namespace
