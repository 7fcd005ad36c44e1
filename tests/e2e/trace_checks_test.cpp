// The checks on short hand-written traces: each finds the fault it is named for, and only that.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/trace_checks.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;

const standin::sim::FacilityLayout& lf_zurich() {
  static const auto layout =
      standin::sim::readFacilityLayout(testing_support::sourceDataFolder() / "sim" / "facilities" / "LSZH.json");
  return layout;
}

const double kGround = lf_zurich().elevationMetres * standin::sim::kFeetPerMetre;

Knowledge lf_knowledge() {
  Knowledge knowledge;
  knowledge.airports = {lf_zurich()};
  knowledge.flights["HB-JDA"] = FlightFact{.kind = Kind::TaxiOut, .registration = "HB-JDA", .type = "A20N"};
  knowledge.flights["D-AIMA"] = FlightFact{.kind = Kind::Arrival, .registration = "D-AIMA", .type = "A388",
                                           .category = "A5", .topSpeedKt = 160.0, .topTurnDegPerS = 1.0};
  knowledge.flights["HB-CXA"] = FlightFact{.kind = Kind::Arrival, .registration = "HB-CXA", .type = "C172",
                                           .category = "A1", .topSpeedKt = 110.0, .topTurnDegPerS = 3.0};
  for (const char* tail : {"HB-JXA", "HB-JXB", "HB-JXC"})
    knowledge.flights[tail] = FlightFact{.kind = Kind::Overflight, .registration = tail, .type = "A320"};
  return knowledge;
}

// The trace with three airliners cruising steadily far away from 5 s before its first event to its
// last: what tells the machine's pace second by second.
tracepicture::Trace lf_withFlyers(tracepicture::Trace trace) {
  const double from = std::floor(trace.events.front().t) - 5.0;
  const double to = trace.events.back().t;
  int n = 0;
  for (const char* tail : {"HB-JXA", "HB-JXB", "HB-JXC"}) {
    ++n;
    for (double t = from; t <= to; t += 1.0) {
      tracepicture::TraceEvent e;
      e.t = t;
      e.event = t == from ? "create" : "pose";
      e.objectId = 900 + n;
      e.title = tail;
      e.tailNumber = tail;
      e.latitude = 46.0 + 0.1 * n;
      e.longitude = 7.0 + 0.0035 * (t - from);  // 510 kt east
      e.altitude = 35000.0;
      e.heading = 90.0;
      e.verticalSpeed = 0.0;
      trace.events.push_back(e);
    }
  }
  std::stable_sort(trace.events.begin(), trace.events.end(),
                   [](const tracepicture::TraceEvent& a, const tracepicture::TraceEvent& b) { return a.t < b.t; });
  return trace;
}

// "t,event,id,tail,lat,lon,alt,heading,ground" lines to a trace; the title is the tail's.
tracepicture::Trace lf_trace(std::initializer_list<std::string> lines) {
  std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return tracepicture::parseTrace(text, "test");
}

// The same from lines in any order, each object's lines in time order: ordered by time.
tracepicture::Trace lf_timeOrderedTrace(std::vector<std::string> lines, const std::string& moreColumns = "") {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); });
  std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail" + moreColumns + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return tracepicture::parseTrace(text, "test");
}

std::string lf_event(double t, const char* event, int id, const char* tail, double lat, double lon, double alt,
                     double heading, bool ground) {
  return fmt::format("{:.2f},{},{},Title {},{:.6f},{:.6f},{:.1f},{:.1f},{},{}", t, event, id, tail, lat, lon, alt,
                     heading, ground ? 1 : 0, tail);
}

TEST(TraceChecks, FloatingOrSinkingFindsAircraftOffTheirGearAndUnderGround) {
  const double onGear = kGround + 8.0;
  struct Case {
    const char* name;
    const char* tail;
    double alt;
    bool ground;
    std::size_t complaints;
    double pitch = 0.0;  // nose up
  } cases[] = {
      {"on its gear", "HB-JDA", onGear, true, 0},
      {"on its gear within a foot", "HB-JDA", onGear + 0.9, true, 0},
      {"rotating, a foot and a half up", "D-AIMA", onGear + 1.6, true, 0, 4.3},
      {"level, a foot and a half up", "D-AIMA", onGear + 1.6, true, 1},
      {"nose up, three feet up", "D-AIMA", onGear + 3.0, true, 1, 4.3},
      {"sunk into the ground", "HB-JDA", kGround + 2.0, true, 1},
      {"at the feed's 0 ft", "HB-JDA", 0.0, true, 1},
      {"a taxiing flight in the air", "HB-JDA", onGear + 30.0, false, 1},
      {"an arrival on short final", "D-AIMA", onGear + 30.0, false, 0},
      {"an arrival under the ground", "D-AIMA", kGround - 20.0, false, 1},
  };
  for (const Case& c : cases) {
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail,pitch_deg,bank_deg,vs_fpm,gs_kt\n";
    for (int t = 0; t < 3; ++t)
      text += lf_event(t, t == 0 ? "create" : "pose", 1, c.tail, 47.46, 8.55, c.alt, 90, c.ground) +
              fmt::format(",{:.1f},0.0,0,0.0\n", c.pitch);
    EXPECT_EQ(floatingOrSinking(tracepicture::parseTrace(text, "test"), lf_knowledge()).size(), c.complaints) << c.name;
  }
}

TEST(TraceChecks, GhostsAreTwoFlyingObjectsOfOneFlightOrTwoStandingAircraftTooClose) {
  const auto k = lf_knowledge();
  // Two objects of D-AIMA in the air together; after the first is removed a third is fine.
  const auto twins = lf_trace({lf_event(0, "create", 1, "D-AIMA", 47.50, 8.55, 5000, 140, false),
                               lf_event(1, "pose", 1, "D-AIMA", 47.49, 8.56, 4900, 140, false),
                               lf_event(1.5, "create", 2, "D-AIMA", 47.49, 8.56, 4900, 140, false),
                               lf_event(2, "pose", 1, "D-AIMA", 47.48, 8.57, 4800, 140, false),
                               lf_event(2, "pose", 2, "D-AIMA", 47.48, 8.57, 4800, 140, false),
                               lf_event(2.5, "remove", 1, "D-AIMA", 47.48, 8.57, 4800, 140, false),
                               lf_event(2.5, "remove", 2, "D-AIMA", 47.48, 8.57, 4800, 140, false),
                               lf_event(3, "create", 3, "D-AIMA", 47.47, 8.58, 4700, 140, false),
                               lf_event(4, "pose", 3, "D-AIMA", 47.46, 8.59, 4600, 140, false)});
  EXPECT_EQ(ghostsAndDuplicates(twins, k).size(), 1u);

  // A parked aircraft bearing a flight's registration is no second flight; parked 6 m from another it is.
  const double g = kGround + 8.0;
  auto standing = [&](double apartLon) {
    return lf_trace({lf_event(0, "create", 1, "D-AIMA", 47.50, 8.55, 5000, 140, false),
                     lf_event(0, "create", 2, "D-AIMA", 47.4600, 8.5500, g, 90, true),
                     lf_event(0, "create", 3, "X", 47.4600, 8.5500 + apartLon, g, 90, true),
                     lf_event(1, "pose", 1, "D-AIMA", 47.49, 8.56, 4900, 140, false),
                     lf_event(1, "pose", 2, "D-AIMA", 47.4600, 8.5500, g, 90, true),
                     lf_event(1, "pose", 3, "X", 47.4600, 8.5500 + apartLon, g, 90, true),
                     lf_event(2, "pose", 1, "D-AIMA", 47.48, 8.57, 4800, 140, false),
                     lf_event(2, "pose", 2, "D-AIMA", 47.4600, 8.5500, g, 90, true),
                     lf_event(2, "pose", 3, "X", 47.4600, 8.5500 + apartLon, g, 90, true)});
  };
  EXPECT_EQ(ghostsAndDuplicates(standing(0.0008), k).size(), 0u) << "60 m apart";
  EXPECT_EQ(ghostsAndDuplicates(standing(0.00008), k).size(), 1u) << "6 m apart";
  EXPECT_EQ(ghostsAndDuplicates(standing(0.0004), k).size(), 0u) << "30 m from an A380 of a flight: outside its body";
}

TEST(TraceChecks, TeleportingIsAStepTooFarOrATurnTooQuick) {
  const auto k = lf_knowledge();
  struct Case {
    const char* name;
    double lonStep;  // per second, at 47.5 N a thousandth of a degree is 75 m
    double headingStep;
    bool ground;
    std::size_t complaints;
  } cases[] = {
      {"an arrival at 146 kt", 0.001, 0.5, false, 0},
      {"an arrival at 1460 kt", 0.01, 0.5, false, 1},
      {"a rate-one turn", 0.001, 3.0, false, 0},
      {"a half turn in a second in the air", 0.001, 90.0, false, 1},
      {"a tight turn on the ground", 0.0001, 30.0, true, 0},
      {"a taxi at 15 kt", 0.0001, 0.0, true, 0},
      {"a jump of 75 m on the ground", 0.001, 0.0, true, 1},
  };
  for (const Case& c : cases) {
    const double alt = c.ground ? kGround + 8.0 : 5000.0;
    const auto trace = lf_trace({lf_event(0, "create", 1, "D-AIMA", 47.5, 8.50, alt, 90, c.ground),
                                 lf_event(1, "pose", 1, "D-AIMA", 47.5, 8.50 + c.lonStep, alt, 90 + c.headingStep,
                                          c.ground),
                                 lf_event(2, "pose", 1, "D-AIMA", 47.5, 8.50 + 2 * c.lonStep, alt,
                                          90 + 2 * c.headingStep, c.ground)});
    EXPECT_EQ(teleporting(trace, k).size(), c.complaints) << c.name;
  }
  // Four airliners at 450 kt; the machine stalls at 4 s, the frame after it comes at 4.6 s with the
  // program's poses of 4.1 s, and at 5 s the program has caught up: 1000 kt over the last 0.4 s.
  // Stalled alone, the one flyer's step is its own.
  for (const bool alone : {false, true}) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 4; ++n) {
      const bool stalls = n == 1 || !alone;
      for (const double t : {0.0, 1.0, 2.0, 3.0, 4.0, stalls ? 4.6 : 4.5, 5.0, 6.0, 7.0}) {
        const double at = stalls && t == 4.6 ? 4.1 : t;
        lines.push_back(lf_event(t, t == 0.0 ? "create" : "pose", n, n == 1 ? "D-AIMA" : "HB-JXA", 47.5 - 0.01 * n,
                                 8.50 + 0.00308 * at, 30000.0, 90, false));
      }
    }
    EXPECT_EQ(teleporting(lf_timeOrderedTrace(lines), k).size(), alone ? 1u : 0u)
        << (alone ? "one flyer's leap" : "a stall");
  }
  // The same four, every one leaping 3 s' worth in the second to 5 s together, each pose set on
  // time (as a quiet machine ages them): the program's leap, however many share it. Stalled, the
  // program set no pose after 2 s until it caught up at 5 s, its poses shown 1 and 2 s old.
  for (const bool stalled : {false, true}) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 4; ++n)
      for (int t = 0; t <= 8; ++t) {
        const double at = stalled ? (t >= 5 ? t : std::min(t, 2)) : (t >= 5 ? t + 2 : t);
        lines.push_back(lf_event(t, t == 0 ? "create" : "pose", n, n == 1 ? "D-AIMA" : "HB-JXA", 47.5 - 0.01 * n,
                                 8.50 + 0.00308 * at, 30000.0, 90, false));
      }
    auto trace = lf_timeOrderedTrace(lines);
    for (auto& e : trace.events)
      if (e.event == "pose") e.age = stalled && e.t > 2.0 && e.t < 5.0 ? e.t - 1.965 : 0.035;
    EXPECT_EQ(teleporting(trace, k).size(), stalled ? 0u : 4u)
        << (stalled ? "a stall the poses' ages show" : "every flyer leaping on a quiet machine");
  }
  // The same four, second 4's frame shown 0.3 s late with poses set on the second, the program
  // having moved them 0.6 and 0.8 s' worth in seconds 4 and 5; `leaper` alone leaps 3 s' worth
  // into the frame after it.
  for (const int leaper : {0, 1}) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 4; ++n) {
      double at = 0.0;
      for (int t = 0; t <= 8; ++t) {
        at += t == 4 ? 0.6 : t == 5 ? (n == leaper ? 3.0 : 0.8) : t > 0 ? 1.0 : 0.0;
        lines.push_back(lf_event(t == 4 ? 4.3 : t, t == 0 ? "create" : "pose", n, n == 1 ? "D-AIMA" : "HB-JXA",
                                 47.5 - 0.01 * n, 8.50 + 0.00308 * at, 30000.0, 90, false));
      }
    }
    auto trace = lf_timeOrderedTrace(lines);
    for (auto& e : trace.events)
      if (e.event == "pose") e.age = e.t == 4.3 ? 0.3 : 0.035;
    EXPECT_EQ(teleporting(trace, k).size(), leaper ? 1u : 0u)
        << (leaper ? "one flyer leaping out of a late frame" : "a late frame every flyer slowed across alike");
  }
}

TEST(TraceChecks, ParkedAircraftStandOnStandsOfTheirOwnAndNothingStaysBehind) {
  const auto k = lf_knowledge();
  const auto& stands = lf_zurich().stands;
  ASSERT_GE(stands.size(), 2u);
  const auto& a = stands[0];
  const auto& b = stands[1];
  const double g = kGround + 8.0;
  const auto good = lf_trace({lf_event(0, "create", 1, "S1", a.latitude, a.longitude, g, 0, true),
                              lf_event(0, "create", 2, "S2", b.latitude, b.longitude, g, 0, true),
                              lf_event(5, "pose", 1, "S1", a.latitude, a.longitude, g, 0, true),
                              lf_event(9, "remove", 1, "S1", a.latitude, a.longitude, g, 0, true),
                              lf_event(9, "remove", 2, "S2", b.latitude, b.longitude, g, 0, true)});
  EXPECT_EQ(parkedAircraft(good, k, 0.0).size(), 0u);
  EXPECT_EQ(leftBehind(good).size(), 0u);
  EXPECT_EQ(parkedAircraft(good, k, 100.0).size(), 1u) << "two aircraft do not fill the airport";

  const auto bad = lf_trace({lf_event(0, "create", 1, "S1", a.latitude, a.longitude, g, 0, true),
                             lf_event(0, "create", 2, "S2", a.latitude, a.longitude, g, 0, true),
                             lf_event(0, "create", 3, "S3", a.latitude + 0.01, a.longitude, g, 0, true)});
  EXPECT_EQ(parkedAircraft(bad, k, 0.0).size(), 2u) << "a taken stand, and no stand at all";
  EXPECT_EQ(leftBehind(bad).size(), 3u);
}

TEST(TraceChecks, WrongLiveryAndWholesaleRemovals) {
  const auto k = lf_knowledge();
  const auto trace = lf_trace({lf_event(0, "create", 1, "D-AIMA", 47.5, 8.5, 5000, 90, false),
                               lf_event(0, "create", 2, "S1", 47.46, 8.55, kGround + 8, 0, true),
                               lf_event(0, "create", 3, "S2", 47.46, 8.56, kGround + 8, 0, true),
                               lf_event(3, "remove", 1, "D-AIMA", 47.5, 8.5, 5000, 90, false),
                               lf_event(3, "remove", 2, "S1", 47.46, 8.55, kGround + 8, 0, true),
                               lf_event(3, "remove", 3, "S2", 47.46, 8.56, kGround + 8, 0, true)});
  const std::set<std::string> installed{"Title D-AIMA", "Title S1"};
  EXPECT_EQ(wrongLivery(trace, k, {{"D-AIMA", "Title D-AIMA"}}, installed).size(), 1u) << "S2 is not installed";
  EXPECT_EQ(wrongLivery(trace, k, {{"D-AIMA", "Other"}}, installed).size(), 2u);
  EXPECT_EQ(wholesaleRemovals(trace), std::vector<double>{3.0});
}

// After a fault took everything, the first static placed marks the parking adjustment; a hold-up
// there is judged only when a live flight moves on across it.
TEST(TraceChecks, TheAdjustmentsPlacementAndTheTrafficMovingAcrossIt) {
  const auto k = lf_knowledge();
  const double g = kGround + 8.0;
  std::vector<std::string> lines{lf_event(0, "create", 1, "S1", 47.46, 8.55, g, 0, true),
                                 lf_event(0, "create", 2, "HB-JDA", 47.45, 8.55, g, 0, true),
                                 lf_event(0, "create", 3, "D-AIMA", 47.5, 8.5, 5000, 90, false)};
  // The taxi-out stands until 20 s, then rolls; the arrival flies on until it goes at 24 s.
  for (int t = 1; t <= 30; ++t) {
    const double rolled = t > 20 ? 0.0001 * (t - 20) : 0.0;
    lines.push_back(lf_event(t, "pose", 2, "HB-JDA", 47.45, 8.55 + rolled, g, 90, true));
    if (t < 24) lines.push_back(lf_event(t, "pose", 3, "D-AIMA", 47.5, 8.5 + 0.001 * t, 5000, 90, false));
    if (t == 24) lines.push_back(lf_event(t, "remove", 3, "D-AIMA", 47.5, 8.5 + 0.001 * t, 5000, 90, false));
    if (t == 12) lines.push_back(lf_event(t, "create", 4, "HB-JDA", 47.45, 8.56, g, 0, true));  // a live one's twin
    if (t == 15) lines.push_back(lf_event(t, "create", 5, "S2", 47.46, 8.56, g, 0, true));
  }
  tracepicture::Trace trace;
  {
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    std::vector<std::pair<double, std::string>> sorted;
    for (const std::string& line : lines) sorted.emplace_back(std::stod(line), line);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [t, line] : sorted) text += line + "\n";
    trace = tracepicture::parseTrace(text, "test");
  }
  EXPECT_EQ(firstStaticPlacement(trace, k, 0.0), std::optional<double>{15.0}) << "S1 came before, HB-JDA is live";
  EXPECT_EQ(firstStaticPlacement(trace, k, 15.0), std::nullopt);
  struct Case {
    double t, before, after;
    std::size_t moving;
  } cases[] = {
      {15.0, 5.0, 3.0, 1},  // the arrival; the taxi-out still stands
      {19.0, 5.0, 3.0, 2},  // both: the taxi-out rolls by 22 s
      {21.0, 5.0, 3.0, 1},  // the arrival has gone by 24 s
      {2.0, 5.0, 3.0, 0},   // nothing posed 5 s before
      {28.0, 2.0, 3.0, 0},  // nothing posed 3 s after
  };
  for (const Case& c : cases)
    EXPECT_EQ(movingAcross(trace, k, c.t, c.before, c.after), c.moving) << c.t << " -" << c.before << " +" << c.after;
}

TEST(TraceChecks, TheWindowsCountsAreReadFromItsTexts) {
  struct Case {
    const char* name;
    std::string texts;
    std::optional<long> live, parkedLive, parkedStatic, maxPark;
  } cases[] = {
      {"all shown",
       "painted\t657\t71\t# live aircraft:\npainted\t785\t71\t 12\npainted\t167\t130\tpark live:   2\n"
       "painted\t440\t130\tstatic:   7\npainted\t505\t130\t (3)\npainted\t548\t130\tstatic fit: 1.5\n"
       "painted\t657\t130\tmax park:  60 (=30 %)\ncontrol\t12\tstatic: 99\n",
       12, 2, 7, 60},
      {"the live count on another line is not the label's", "painted\t657\t71\t# live aircraft:\npainted\t785\t90\t 12\n",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"no feed: no live count, parked still shown", "painted\t167\t130\tpark live:   0\n", std::nullopt, 0,
       std::nullopt, std::nullopt},
      {"cut and garbled lines", "painted\t785\npainted\tx\t71\tstatic: 3\nstatic: 4\npainted\t1\t2\tstatic: 1x\n",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nothing", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const WindowCounts counts = windowCountsOf(c.texts);
    EXPECT_EQ(counts.live, c.live) << c.name;
    EXPECT_EQ(counts.parkedLive, c.parkedLive) << c.name;
    EXPECT_EQ(counts.parkedStatic, c.parkedStatic) << c.name;
    EXPECT_EQ(counts.maxPark, c.maxPark) << c.name;
  }
}

TEST(TraceChecks, TheWindowsCountsAreTheObjectsJustBeforeTheOrderlyEnd) {
  const auto k = lf_knowledge();
  const double g = kGround + 8.0;
  // D-AIMA flies; HB-JDA (a taxi-out) stands still, live or a static namesake; S1 is static, and so
  // is object 1, whose record has no registration. S2 goes 10 s before the end, S3 comes 1 s before it.
  const auto trace = lf_trace({
      "0.00,create,1,User C172 Private,47.46,8.55,1433.0,90.0,1,",
      lf_event(0, "create", 2, "D-AIMA", 47.50, 8.55, 5000, 140, false),
      lf_event(0, "create", 3, "HB-JDA", 47.4600, 8.5500, g, 90, true),
      lf_event(0, "create", 4, "S1", 47.4610, 8.5500, g, 90, true),
      lf_event(0, "create", 5, "S2", 47.4620, 8.5500, g, 90, true),
      lf_event(10, "pose", 2, "D-AIMA", 47.49, 8.56, 4900, 140, false),
      lf_event(40, "remove", 5, "S2", 47.4620, 8.5500, g, 90, true),
      lf_event(49, "create", 6, "S3", 47.4630, 8.5500, g, 90, true),
      lf_event(50, "remove", 1, "User", 47.46, 8.55, 1433.0, 90, true),
      lf_event(50, "remove", 2, "D-AIMA", 47.49, 8.56, 4900, 140, false),
      lf_event(50, "remove", 3, "HB-JDA", 47.4600, 8.5500, g, 90, true),
      lf_event(50, "remove", 4, "S1", 47.4610, 8.5500, g, 90, true),
      lf_event(50, "remove", 6, "S3", 47.4630, 8.5500, g, 90, true),
  });
  struct Case {
    const char* name;
    WindowCounts shown;
    std::size_t complaints;
  } cases[] = {
      {"HB-JDA live, before S3 came", {1, 1, 2, 60}, 0},
      {"HB-JDA live, after S3 came", {2, 0, 3, 60}, 0},
      {"HB-JDA static", {1, 0, 4, 60}, 0},
      {"a live aircraft too many", {3, 0, 3, 60}, 1},
      {"S2 still counted", {2, 0, 4, 60}, 1},
      {"the static without registration left out", {1, 1, 1, 60}, 1},
      {"no parked counts shown: the live ones alone", {2, std::nullopt, std::nullopt, std::nullopt}, 0},
      {"nothing shown at all", {}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(windowCountsDiffer(trace, k, c.shown).size(), c.complaints) << c.name;

  // Everything went at 50 s with a fault; at its shutdown later the program had nothing left.
  auto closedLater = k;
  closedLater.ownedAtShutdown = 0;
  EXPECT_EQ(windowCountsDiffer(trace, closedLater, {0, 0, 0, 60}).size(), 0u);
  EXPECT_EQ(windowCountsDiffer(trace, closedLater, {1, 1, 3, 60}).size(), 1u) << "objects the simulator lost";
}

TEST(TraceChecks, ADepartureLeavesItsStandWithinItsScheduledWindow) {
  auto k = lf_knowledge();
  k.delaySeconds = 30.0;
  k.feedToSimSeconds = 5.0;
  k.flights["HB-JDA"].pushbackAt = 20.0;  // due in the simulator at 55 s
  const auto& stand = lf_zurich().stands[0];
  k.flights["HB-JDA"].sent = {{0.0, stand.latitude, stand.longitude, 0.0}};
  const double g = kGround + 8.0;
  struct Case {
    const char* name;
    double created;
    double leaves;   // when it is 10 m off its stand; 0: never
    double removed;  // 0: at the orderly end at 120 s, with everything else
    std::size_t complaints;
    std::size_t judged;
  } cases[] = {
      {"on time", 30, 56, 0, 0, 1},
      {"a report's gap late", 30, 70, 0, 0, 1},
      {"a minute late", 30, 115, 0, 1, 1},
      {"never", 30, 0, 0, 1, 1},
      {"before its time", 30, 40, 0, 1, 1},
      {"taken away by a fault before its time", 30, 0, 60, 0, 0},
      {"created on its stand late, leaving in time", 50, 56, 0, 0, 1},
      {"created on its stand late, staying", 50, 0, 0, 1, 1},
      {"the run ends before it is late", 30, 0, 70, 0, 0},
  };
  // Created 100 m off its stand, it came moving: not judged however it goes.
  {
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    for (const std::string& line : {lf_event(50, "create", 7, "HB-JDA", stand.latitude + 0.0009, stand.longitude, g, 0, true),
                                    lf_event(100, "pose", 7, "HB-JDA", stand.latitude + 0.0009, stand.longitude, g, 0, true),
                                    lf_event(120, "remove", 7, "HB-JDA", stand.latitude + 0.0009, stand.longitude, g, 0, true)})
      text += line + "\n";
    std::size_t judged = 0;
    EXPECT_EQ(stuckAtTheGate(tracepicture::parseTrace(text, "test"), k, &judged).size(), 0u) << "created off its stand";
    EXPECT_EQ(judged, 0u);
  }
  // Left on time; a fault took it 14 m into its push and the object made again stays put to the end:
  // the departure was judged on the first one.
  {
    const auto off = [&](double metres) { return stand.latitude + metres / 111200.0; };
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    for (const std::string& line : {lf_event(30, "create", 7, "HB-JDA", off(0), stand.longitude, g, 0, true),
                                    lf_event(56, "pose", 7, "HB-JDA", off(10), stand.longitude, g, 0, true),
                                    lf_event(60, "remove", 7, "HB-JDA", off(14), stand.longitude, g, 0, true),
                                    lf_event(62, "create", 10, "HB-JDA", off(14), stand.longitude, g, 0, true),
                                    lf_event(120, "remove", 10, "HB-JDA", off(14), stand.longitude, g, 0, true)})
      text += line + "\n";
    std::size_t judged = 0;
    EXPECT_EQ(stuckAtTheGate(tracepicture::parseTrace(text, "test"), k, &judged).size(), 0u) << "made again mid-push";
    EXPECT_EQ(judged, 1u);
  }
  for (const Case& c : cases) {
    std::vector<std::string> lines{lf_event(c.created, "create", 7, "HB-JDA", stand.latitude, stand.longitude, g, 0, true),
                                   lf_event(0, "create", 8, "S1", 47.47, 8.55, g, 0, true),
                                   lf_event(0, "create", 9, "S2", 47.48, 8.55, g, 0, true)};
    for (double t = c.created + 1; t < 120 && (c.removed == 0 || t < c.removed); t += 1) {
      const double metres = c.leaves > 0 && t >= c.leaves ? 10.0 + (t - c.leaves) : 0.0;
      lines.push_back(lf_event(t, "pose", 7, "HB-JDA", stand.latitude + metres / 111200.0, stand.longitude, g, 0, true));
    }
    if (c.removed > 0) lines.push_back(lf_event(c.removed, "remove", 7, "HB-JDA", stand.latitude, stand.longitude, g, 0, true));
    for (int id : {7, 8, 9})
      if (id != 7 || c.removed == 0) lines.push_back(lf_event(120, "remove", id, id == 7 ? "HB-JDA" : id == 8 ? "S1" : "S2", 47.47, 8.55, g, 0, true));
    std::size_t judged = 0;
    EXPECT_EQ(stuckAtTheGate(lf_timeOrderedTrace(lines), k, &judged).size(), c.complaints) << c.name;
    EXPECT_EQ(judged, c.judged) << c.name;
  }
}

// A program slowed down, or back late from a restart, shows the feed later than its delay says:
// where its airborne traffic stands in the feed is what a push-back is judged by.
TEST(TraceChecks, APushBackIsDueWhenTheProgramShowsItsFeedTime) {
  const auto& stand = lf_zurich().stands[0];
  const double g = kGround + 8.0;
  const auto north = [](double feedSeconds) { return 47.30 + 0.0007 * feedSeconds; };  // about 150 kt
  struct Case {
    const char* name;
    double lagSeconds;     // the simulator shows the feed this much later (the clocks' offset and delay: 35)
    double restartFrom;    // feed times from here ...
    double restartTo;      // ... to here are never shown; both 0: none skipped
    double showsUntil;     // the last feed time shown
    double leaves;         // the departure is 10 m off its stand at this simulator time
    std::optional<double> due;  // the push-back at feed 20 s shown then; none: never shown
    std::size_t complaints;
  } cases[] = {
      {"at the planned pace, on time", 35, 0, 0, 90, 56, 55, 0},
      {"slowed to 60 s, leaving with the rest", 60, 0, 0, 90, 82, 80, 0},
      {"slowed to 60 s, leaving early by the scenario's clock", 60, 0, 0, 90, 56, 80, 1},
      {"slowed to 60 s, late by its own pace too", 60, 0, 0, 90, 110, 80, 1},
      {"back from a restart at feed 40, leaving then", 35, 12, 40, 90, 76, 75, 0},
      {"the program never got to the push-back", 60, 0, 0, 15, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto k = lf_knowledge();
    k.feedToSimSeconds = 5.0;
    k.flights["HB-JDA"].pushbackAt = 20.0;
    k.flights["HB-JDA"].sent = {{0.0, stand.latitude, stand.longitude, 0.0}};
    FlightFact& flying = k.flights["D-AIMA"];
    for (double f = 0; f <= 100; f += 1) flying.sent.push_back({f, north(f), 8.30, 2000.0});
    std::vector<std::string> lines{lf_event(1, "create", 7, "HB-JDA", stand.latitude, stand.longitude, g, 0, true),
                                   lf_event(1, "create", 8, "D-AIMA", north(0), 8.30, 2000, 0, false)};
    for (double t = 2; t < 120; t += 1) {
      const double metres = c.leaves > 0 && t >= c.leaves ? 10.0 + (t - c.leaves) : 0.0;
      lines.push_back(lf_event(t, "pose", 7, "HB-JDA", stand.latitude + metres / 111200.0, stand.longitude, g, 0, true));
      const double shown = t - c.lagSeconds;
      if (shown >= 0 && shown <= c.showsUntil && !(shown >= c.restartFrom && shown < c.restartTo))
        lines.push_back(lf_event(t, "pose", 8, "D-AIMA", north(shown), 8.30 + 0.0004, 2000, 0, false));
    }
    for (int id : {7, 8}) lines.push_back(lf_event(120, "remove", id, id == 7 ? "HB-JDA" : "D-AIMA", 47.47, 8.55, g, 0, true));
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    for (const auto& line : lines) text += line + "\n";
    const auto trace = tracepicture::parseTrace(text, "test");
    const std::optional<double> due = feedProgress(trace, k).simTimeOf(20.0);
    EXPECT_EQ(due.has_value(), c.due.has_value()) << c.name;
    if (due && c.due) {
      EXPECT_NEAR(*due, *c.due, 1.0) << c.name;
    }
    std::size_t judged = 0;
    EXPECT_EQ(stuckAtTheGate(trace, k, &judged).size(), c.complaints) << c.name;
    EXPECT_EQ(judged, c.due ? 1u : 0u) << c.name;
  }
}

TEST(TraceChecks, AParkedLiveAircraftStaysWhileTheRulesKeepItAndGoesWhenThey) {
  const auto& stand = lf_zurich().stands[0];
  const double g = kGround + 8.0;
  constexpr double kMinute = 60.0;
  struct Case {
    const char* name;
    const char* category;
    double lastReport;  // feed clock; the simulator's is 35 s ahead
    double removed;     // removed at its stand at this time
    bool wholesale;     // with everything else
    std::optional<long> maxPark;
    std::size_t complaints;
  } cases[] = {
      {"gone with everything at the end", "A3", 0, 30 * kMinute, true, 5, 0},
      {"unreported past 90 minutes and a parking interval", "A3", 0, 115 * kMinute, true, 5, 1},
      {"a heavy unreported for 115 minutes", "A5", 0, 115 * kMinute, true, 5, 0},
      {"a heavy unreported past 180 minutes and a parking interval", "A5", 0, 205 * kMinute, true, 5, 1},
      {"reported at its stand until 100 minutes", "A3", 100 * kMinute, 200 * kMinute, true, 5, 0},
      // Parked then: it and the two static aircraft.
      {"removed alone while three parked are wanted", "A3", 0, 10 * kMinute, false, 3, 1},
      {"removed alone with more parked than wanted", "A3", 0, 10 * kMinute, false, 2, 0},
      {"removed alone, no wanted number known", "A3", 0, 10 * kMinute, false, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    auto k = lf_knowledge();
    k.feedToSimSeconds = 5.0;
    FlightFact& fact = k.flights["D-AIMA"];
    fact.category = c.category;
    // It taxied in and stopped on the stand at 60 s; the feed reported it there.
    fact.sent = {{0.0, stand.latitude - 0.001, stand.longitude, 0.0}, {20.0, stand.latitude, stand.longitude, 0.0},
                 {c.lastReport, stand.latitude, stand.longitude, 0.0}};
    std::vector<std::string> lines{
        lf_event(0, "create", 1, "D-AIMA", stand.latitude - 0.001, stand.longitude, g, 0, true),
        lf_event(0, "create", 2, "S1", 47.47, 8.55, g, 0, true),
        lf_event(0, "create", 3, "S2", 47.48, 8.55, g, 0, true),
        lf_event(30, "pose", 1, "D-AIMA", stand.latitude - 0.0005, stand.longitude, g, 0, true)};
    for (double t = 60; t < c.removed; t += kMinute)
      lines.push_back(lf_event(t, "pose", 1, "D-AIMA", stand.latitude, stand.longitude, g, 0, true));
    lines.push_back(lf_event(c.removed, "remove", 1, "D-AIMA", stand.latitude, stand.longitude, g, 0, true));
    const double othersGo = c.wholesale ? c.removed : c.removed + 100;
    lines.push_back(lf_event(othersGo, "remove", 2, "S1", 47.47, 8.55, g, 0, true));
    lines.push_back(lf_event(othersGo, "remove", 3, "S2", 47.48, 8.55, g, 0, true));
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    for (const auto& line : lines) text += line + "\n";
    EXPECT_EQ(parkedLivePastTheRules(tracepicture::parseTrace(text, "test"), k, c.maxPark).size(), c.complaints)
        << c.name;
  }
}

// The program's shutdown removes what it owns at once; a static aircraft whose creation was on
// its way goes a moment later. A taxi-in rolling onto its stand then went with everything else,
// not alone while fewer parked than wanted stood there.
TEST(TraceChecks, TheShutdownIsOneRemovalOfEverythingThoughACreationOnItsWayGoesAMomentLater) {
  const auto& stand = lf_zurich().stands[0];
  const double g = kGround + 8.0;
  struct Case {
    const char* name;
    std::optional<double> lateCreate;  // a static created then, removed at 134.07
    double othersGo;                   // S1 and the flight in the air
    std::vector<double> wholesale;
    std::size_t complaints;
  } cases[] = {
      {"everything at once", std::nullopt, 134.0, {134.0}, 0},
      {"a creation on its way, created before the others go", 133.95, 134.0, {134.0}, 0},
      {"a creation on its way, created after the others went", 134.03, 134.0, {134.0}, 0},
      {"the taxi-in removed alone before the end", std::nullopt, 136.0, {}, 1},
  };
  for (const Case& c : cases) {
    auto k = lf_knowledge();
    std::vector<std::string> lines{lf_event(100, "create", 1, "D-AIMA", stand.latitude - 0.0004, stand.longitude, g, 0, true),
                                   lf_event(100, "create", 2, "S1", 47.47, 8.55, g, 0, true),
                                   lf_event(100, "create", 3, "HB-JDA", 47.5, 8.5, 5000, 90, false)};
    // Rolling onto the stand at 2 kt, a metre a second: 4 m short of it when the end comes.
    for (double t = 101; t <= 134; t += 1) {
      const double left = std::max(4.0, 38.0 - (t - 100));
      lines.push_back(lf_event(t, "pose", 1, "D-AIMA", stand.latitude - left / 111200.0, stand.longitude, g, 0, true));
      if (t < c.othersGo) lines.push_back(lf_event(t, "pose", 3, "HB-JDA", 47.5, 8.5 + 0.001 * (t - 100), 5000, 90, false));
    }
    if (c.lateCreate && *c.lateCreate < c.othersGo) lines.push_back(lf_event(*c.lateCreate, "create", 4, "S2", 47.48, 8.55, g, 0, true));
    lines.push_back(lf_event(134.0, "remove", 1, "D-AIMA", stand.latitude - 4.0 / 111200.0, stand.longitude, g, 0, true));
    for (int id : {2, 3})
      lines.push_back(lf_event(c.othersGo, "remove", id, id == 2 ? "S1" : "HB-JDA", 47.47, 8.55, g, 0, id == 2));
    if (c.lateCreate && *c.lateCreate >= c.othersGo) lines.push_back(lf_event(*c.lateCreate, "create", 4, "S2", 47.48, 8.55, g, 0, true));
    if (c.lateCreate) lines.push_back(lf_event(134.07, "remove", 4, "S2", 47.48, 8.55, g, 0, true));
    std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail\n";
    for (const auto& line : lines) text += line + "\n";
    const auto trace = tracepicture::parseTrace(text, "test");
    EXPECT_EQ(wholesaleRemovals(trace), c.wholesale) << c.name;
    EXPECT_EQ(parkedLivePastTheRules(trace, k, 13).size(), c.complaints) << c.name;
  }
}

// ---- the checks a pilot makes, on traces with attitude ----

// A pose with the attitude columns: pitch nose up, bank, the vertical speed sent, the ground speed.
struct Pose {
  double t;
  const char* event;
  int id;
  const char* tail;
  double lat;
  double lon;
  double alt;
  double heading;
  bool ground;
  double pitch = 0.0;
  double bank = 0.0;
  double vs = 0.0;  // ft/min, as sent
};

tracepicture::Trace lf_attitudeTrace(const std::vector<Pose>& poses) {
  std::string text = "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail,pitch_deg,bank_deg,vs_fpm,gs_kt\n";
  for (const Pose& p : poses)
    text += fmt::format("{:.2f},{},{},Title {},{:.6f},{:.6f},{:.1f},{:.1f},{},{},{:.1f},{:.1f},{:.0f},0\n", p.t, p.event, p.id,
                        p.tail, p.lat, p.lon, p.alt, p.heading, p.ground ? 1 : 0, p.tail, p.pitch, p.bank, p.vs);
  return tracepicture::parseTrace(text, "test");
}

// Runway 28's landing end, and a point `along` metres past it (negative: before it), `aside` right of it.
const standin::sim::LayoutRunwayEnd& lf_end28() {
  for (const auto& r : lf_zurich().runways)
    if (r.secondary.designator == "28") return r.secondary;
  return lf_zurich().runways.front().secondary;
}
std::pair<double, double> lf_on28(double along, double aside = 0.0) {
  const auto& e = lf_end28();
  double lat = e.latitude;
  double lon = e.longitude;
  standin::sim::offsetPosition(lat, lon, e.headingDeg, along);
  if (aside != 0.0) standin::sim::offsetPosition(lat, lon, e.headingDeg + 90.0, aside);
  return {lat, lon};
}

// An object moving along runway 28's line: at each second its distance past the end, its height
// over the ground (negative: on it) and its heading off the runway's.
std::vector<Pose> lf_along28(int id, const char* tail, const std::vector<std::array<double, 3>>& seconds, double aside = 0.0,
                             double t0 = 0.0) {
  std::vector<Pose> poses;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    const auto [along, height, off] = seconds[i];
    const auto [lat, lon] = lf_on28(along, aside);
    const bool ground = height < 0.0;
    poses.push_back({t0 + static_cast<double>(i), i == 0 ? "create" : "pose", id, tail, lat, lon,
                     kGround + 8.0 + (ground ? 0.0 : height), lf_end28().headingDeg + off, ground});
  }
  return poses;
}

TEST(TraceChecks, AnArrivalTouchesDownOnItsRunwayWithinTheTouchDownZone) {
  const auto k = lf_knowledge();
  struct Case {
    const char* name;
    double touchDown;  // metres past the threshold of 28
    double aside;
    std::size_t complaints;
  } cases[] = {
      {"400 m past the threshold", 400.0, 0.0, 0},
      {"285 m short", -285.0, 0.0, 1},
      {"1500 m past: long", 1500.0, 0.0, 1},
      {"beside the runway", 400.0, 80.0, 1},
  };
  for (const Case& c : cases) {
    // Flying in at 72 m/s, 3 degrees down, and on the ground at the touch-down point.
    std::vector<std::array<double, 3>> seconds;
    for (int i = 5; i >= 1; --i) seconds.push_back({c.touchDown - 72.0 * i, 72.0 * i * 0.0524 * 3.28, 0.0});
    seconds.push_back({c.touchDown, -1.0, 0.0});
    seconds.push_back({c.touchDown + 70.0, -1.0, 0.0});
    EXPECT_EQ(landingsOffTheRunway(lf_attitudeTrace(lf_along28(1, "D-AIMA", seconds, c.aside)), k).size(), c.complaints)
        << c.name;
  }
}

TEST(TraceChecks, NoSteepDescentNearTheGroundAndNoRemovalInTheAirThere) {
  const auto k = lf_knowledge();
  struct Steep {
    const char* name;
    double from;   // ft over the ground
    double ftMin;  // descent
    std::size_t complaints;
  } steep[] = {
      {"a 3-degree final at 800 ft/min", 190.0, 800.0, 0},
      {"a dive of 5400 ft/min below 200 ft", 150.0, 5400.0, 1},
      {"2400 ft/min at 3000 ft", 3000.0, 2400.0, 0},
  };
  for (const Steep& c : steep) {
    std::vector<std::array<double, 3>> seconds;
    for (int i = 0; i < 4; ++i) seconds.push_back({-1000.0 + 72.0 * i, c.from - c.ftMin / 60.0 * i, 0.0});
    EXPECT_EQ(steepNearTheGround(lf_attitudeTrace(lf_along28(1, "D-AIMA", seconds)), k).size(), c.complaints) << c.name;
  }
  struct Removal {
    const char* name;
    double height;  // of the removal, -1: on the ground
    bool withOthers;
    std::size_t complaints;
  } removals[] = {
      {"5 ft over the runway", 5.0, false, 1},
      {"rolled out on the runway", -1.0, false, 0},
      {"passing 2000 ft", 2000.0, false, 0},
      {"5 ft over the runway as the program closes", 5.0, true, 0},
  };
  for (const Removal& c : removals) {
    std::vector<Pose> poses = lf_along28(1, "D-AIMA", {{100, c.height, 0}, {170, c.height, 0}});
    Pose gone = poses.back();
    gone.t = 1.5;
    gone.event = "remove";
    poses.push_back(gone);
    for (int id = 2; id <= 3; ++id) {
      const double t = c.withOthers ? 1.5 : 1.0;
      poses.push_back({0.0, "create", id, "X", 47.47, 8.55, kGround + 8.0, 0.0, true});
      poses.push_back({t, "remove", id, "X", 47.47, 8.55, kGround + 8.0, 0.0, true});
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    EXPECT_EQ(removedNearTheGround(lf_attitudeTrace(poses), k).size(), c.complaints) << c.name;
  }
}

// `seconds` speeds from `from`, changing by `perSecond` each second.
std::vector<double> lf_ramp(double from, double perSecond, int seconds) {
  std::vector<double> kts;
  for (int i = 0; i < seconds; ++i) kts.push_back(from + perSecond * i);
  return kts;
}

TEST(TraceChecks, OnTheGroundTheNoseFollowsTheMotionSpeedChangesAsAnAirlinersAndTurnsOnTheSpotAtTheProgramsRate) {
  const auto k = lf_knowledge();
  // Taxiing along 28's line (heading off the runway's by `off`), its speeds second by second.
  // `airborne`: seconds it then flies on at its last speed, lifted off.
  auto taxi = [](const std::vector<double>& kts, double off, double turn = 0.0, int airborne = 0) {
    std::vector<std::array<double, 3>> seconds;
    double along = 500.0;
    for (std::size_t i = 0; i < kts.size(); ++i) {
      seconds.push_back({along, -1.0, off + turn * static_cast<double>(i)});
      along += kts[i] * 0.5144;
    }
    for (int i = 1; i <= airborne; ++i, along += kts.back() * 0.5144) seconds.push_back({along, 10.0 * i, off});
    return lf_attitudeTrace(lf_along28(1, "HB-JDA", seconds));
  };
  const std::vector<double> steady(8, 18.0);
  EXPECT_EQ(slidingOnTheGround(taxi(steady, 0.0)).size(), 0u) << "taxiing nose first";
  EXPECT_EQ(slidingOnTheGround(taxi(steady, 94.0)).size(), 1u) << "a sideways slide of 94 degrees";
  EXPECT_EQ(slidingOnTheGround(taxi(steady, 41.0)).size(), 1u) << "crabbing 41 degrees";
  EXPECT_EQ(slidingOnTheGround(taxi(std::vector<double>(8, 3.0), 180.0)).size(), 0u) << "pushed back tail first";
  EXPECT_EQ(slidingOnTheGround(taxi(std::vector<double>(8, 4.0), 90.0)).size(), 1u) << "a sideways slide at 4 kt";
  EXPECT_EQ(slidingOnTheGround(taxi(std::vector<double>(8, 2.5), 90.0)).size(), 0u) << "under 3 kt";
  EXPECT_EQ(motionAgainstHeading(taxi(steady, 0.0), k).size(), 0u) << "taxiing nose first";
  EXPECT_EQ(motionAgainstHeading(taxi(steady, 94.0), k).size(), 1u) << "94 degrees off its nose";
  EXPECT_EQ(motionAgainstHeading(taxi(steady, 41.0), k).size(), 0u) << "crabbing 41 degrees, not against the nose";
  EXPECT_EQ(motionAgainstHeading(taxi(std::vector<double>(8, 17.0), 180.0), k).size(), 1u)
      << "rolling backwards at 17 kt on the runway";
  struct Nose {
    const char* name;
    double kt;
    std::vector<double> offs;  // the heading off the motion, second by second
    std::size_t complaints;
    std::vector<double> kts = {};  // second by second, where not `kt` throughout
  } noses[] = {
      {"taxiing nose first at 8 kt", 8.0, std::vector<double>(12, 0.0), 0},
      {"sliding into its line-up 8 deg off for 9 s", 8.0, {0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0}, 1},
      {"8 deg off for 2 s", 8.0, {0, 0, 8, 8, 0, 0, 0, 0}, 0},
      {"14 deg off for 3 s at a runway exit", 19.0, {0, 0, 14, 14, 14, 0, 0, 0}, 1},
      {"4 deg off, within its 5", 8.0, std::vector<double>(12, 4.0), 0},
      {"10 deg off at 3.5 kt", 3.5, std::vector<double>(12, 10.0), 1},
      {"9 deg off at 2.5 kt, creeping", 2.5, std::vector<double>(12, 9.0), 0},
      {"pushed back tail first at 3.5 kt", 3.5, std::vector<double>(12, 180.0), 0},
      // Off its push-back, it taxies away at 3-5 kt while still turning, 50-60 degrees off.
      {"taxiing off its push-back still turning, 60 to 50 deg off at 3-5 kt for 6 s", 0.0,
       {180, 180, 180, 180, 60, 58, 56, 54, 52, 50, 0, 0, 0}, 1, {3, 3, 3, 3, 3.4, 3.8, 4.2, 4.6, 5, 5, 5, 5, 5}},
      {"turning to its taxi standing after its push-back, then taxiing off", 0.0,
       {180, 180, 180, 180, 120, 60, 0, 0, 0, 0, 0, 0, 0}, 0, {3, 3, 3, 0, 0, 0, 3.4, 3.8, 4.2, 4.6, 5, 5, 5}},
  };
  for (const Nose& c : noses) {
    std::vector<std::array<double, 3>> seconds;
    double along = 500.0;
    for (std::size_t i = 0; i < c.offs.size(); ++i) {
      seconds.push_back({along, -1.0, c.offs[i]});
      along += (c.kts.empty() ? c.kt : c.kts[i]) * 0.5144;
    }
    EXPECT_EQ(noseOffTheMotion(lf_attitudeTrace(lf_along28(1, "HB-JDA", seconds))).size(), c.complaints) << c.name;
  }
  {
    // From a stand tail first at `pushKt` for `pushSeconds`, a stop and a turn, then nose first at
    // 10 kt; `awayMetres` from the stand when the push begins, `jitterKt` at the stand before it;
    // the simulator's flight paused a second at `pausedAt`; its object removed at `madeAgainAt` and
    // made again in its place `madeAgainAfter` s later, as when the simulator lost its session.
    const auto& stand = lf_zurich().stands[0];
    auto pushed = [&](double pushKt, double awayMetres, double jitterKt = 0.0, int pushSeconds = 8, double pausedAt = -1.0,
                      double madeAgainAt = -1.0, double madeAgainAfter = 2.0) {
      std::vector<Pose> poses;
      double lat = stand.latitude;
      double lon = stand.longitude;
      standin::sim::offsetPosition(lat, lon, 180.0, awayMetres);
      const double g = kGround + 8.0;
      double heading = 0.0;
      const int pushEnd = 4 + pushSeconds;
      for (int t = 0; t <= pushEnd + 18; ++t) {
        // Where it went, until its new object is made.
        if (madeAgainAt >= 0.0 && t > madeAgainAt && t < madeAgainAt + madeAgainAfter) continue;
        if (t > 0 && t <= 4) standin::sim::offsetPosition(lat, lon, 90.0, (t % 2 ? 1.0 : -1.0) * jitterKt * 0.5144);
        if (t > 4 && t <= pushEnd) standin::sim::offsetPosition(lat, lon, 180.0, pushKt * 0.5144);
        if (t > pushEnd && t <= pushEnd + 4) heading += 45.0;  // on the spot, to 180
        if (t > pushEnd + 4) standin::sim::offsetPosition(lat, lon, heading, 10.0 * 0.5144);
        const bool again = madeAgainAt >= 0.0 && t >= madeAgainAt + madeAgainAfter;
        if (again && poses.back().id == 1)
          poses.push_back({madeAgainAt + 0.5, "remove", 1, "HB-JDA", poses.back().lat, poses.back().lon, g, heading, true});
        const bool made = t == 0 || (again && poses.back().id == 1);
        poses.push_back(
            {static_cast<double>(t), made ? "create" : "pose", again ? 2 : 1, "HB-JDA", lat, lon, g, heading, true});
      }
      tracepicture::Trace trace = lf_attitudeTrace(poses);
      if (pausedAt >= 0.0) {
        for (const auto& [event, at] : {std::pair{"pause", pausedAt}, std::pair{"resume", pausedAt + 1.0}}) {
          tracepicture::TraceEvent e = trace.events.front();
          e.event = event;
          e.t = at;
          e.objectId.reset();
          trace.events.insert(std::upper_bound(trace.events.begin(), trace.events.end(), e,
                                               [](const auto& a, const auto& b) { return a.t < b.t; }),
                              e);
        }
      }
      return trace;
    };
    struct Push {
      const char* name;
      double pushKt;
      double awayMetres;
      double jitterKt;
      std::size_t complaints;
      int pushSeconds = 8;
      double pausedAt = -1.0;
      double madeAgainAt = -1.0;
      double madeAgainAfter = 2.0;
    } pushes[] = {
        {"pushed back from its stand at 4 kt", 4.0, 0.0, 0.0, 0},
        {"pushed back at 12 kt: no tug's pace", 12.0, 0.0, 0.0, 1},
        {"tail first at 4 kt, 300 m from any stand", 4.0, 300.0, 0.0, 1},
        {"jittering sideways at 2 kt at its stand", 4.0, 0.0, 2.0, 0},
        {"pushed 90 m at 6 kt, the flight paused 70 m off its stand", 6.0, 0.0, 0.0, 0, 30, 27.5},
        {"pushed 90 m at 6 kt, 300 m from any stand, paused on the way", 6.0, 300.0, 0.0, 2, 30, 27.5},
        {"pushed 90 m at 6 kt, made again 70 m off its stand", 6.0, 0.0, 0.0, 0, 30, -1.0, 27.0},
        {"pushed 90 m at 6 kt, 300 m from any stand, made again on the way", 6.0, 300.0, 0.0, 2, 30, -1.0, 27.0},
        // Gone 12 s, it is another object's push, which starts on no stand.
        {"pushed 90 m at 6 kt, made again 12 s after, 37 m off its stand", 6.0, 0.0, 0.0, 1, 30, -1.0, 17.0, 12.0},
    };
    for (const Push& c : pushes)
      EXPECT_EQ(motionAgainstHeading(pushed(c.pushKt, c.awayMetres, c.jitterKt, c.pushSeconds, c.pausedAt, c.madeAgainAt,
                                                 c.madeAgainAfter),
                                          k)
                    .size(),
                c.complaints) << c.name;
  }

  // `complaints` over two-second windows, `steps` second by second.
  struct Speeds {
    const char* name;
    std::vector<double> kts;
    std::size_t complaints;
    std::size_t steps;
    int airborne = 0;  // seconds in the air after it
    int staleSecond = -1;  // the pose of this second shown 0.1 s after the program set it
    double pace = 1.0;  // the program's seconds in each of the simulator's, as the flyers read it
    int lateSecond = -1;  // the pose of this second set 0.3 s after the others, though moved with them
  } speeds[] = {
      {"gathering 2 kt/s", {0, 2, 4, 6, 8, 10, 12, 14}, 0, 0},
      {"from 0 to 18 kt in a second", {0, 0, 0, 18, 18, 18, 18, 18}, 1, 1},
      {"from 21.5 to 0 kt in a second", {21.5, 21.5, 21.5, 21.5, 0, 0, 0, 0}, 1, 1},
      {"a landing roll braking 5 kt/s", {140, 135, 130, 125, 120, 115, 110, 105}, 0, 0},
      // Alone on the machine nothing tells the worker's pace from the aircraft's.
      {"a roll-out braking 6 kt/s, the worker's pace wavering", {140, 135, 127, 122, 114, 108.5, 101, 95.5}, 0, 1},
      {"a roll-out braking 9 kt/s", {140, 131, 122, 113, 104, 95, 86, 77}, 1, 1},
      {"a take-off roll gathering 4.5 kt/s", {60, 64.5, 69, 73.5, 78, 82.5, 87, 91.5}, 0, 0},
      {"a take-off roll gathering 4.5 kt/s, one second's pose shown 0.1 s old",
       {60, 64.5, 69, 73.5, 78, 82.5, 87, 91.5}, 0, 0, 2, 4},
      {"a light aircraft's roll gathering 1.6 kt/s to its lift-off", lf_ramp(40.0, 1.6, 12), 0, 0, 2},
      {"a roll in spurts, 4 kt/s then flat at 63 kt before its lift-off", {47, 51, 55, 59, 63, 63, 63.1, 63, 63.2, 67.2}, 0, 1, 2},
      {"a roll flat at 63 kt the run's end cuts off", {47, 51, 55, 59, 63, 63, 63.1, 63, 63.2, 67.2}, 0, 0},
      {"a roll flat at 25 kt, below the roll's speeds", {5, 9, 13, 17, 21, 25, 25, 25, 25, 29, 33, 37}, 0, 0, 2},
      {"a roll-out braking 5 kt/s, a touch-and-go lifting off", {100, 95, 90, 85, 80, 80, 84, 88, 92, 96}, 0, 0, 2},
      {"a take-off roll gathering 6 kt/s from its line-up", {0, 0, 6, 12, 18, 24, 30, 36, 42}, 1, 0},
      {"a take-off roll gathering 4 kt/s from its line-up", {0, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36}, 0, 0},
      {"a take-off roll the run's end cuts off at 24 kt", {0, 0, 4, 8, 12, 16, 20, 24, 28}, 0, 0},
      // 5.7 and 6.5 kt/s of the program's, the machine running it 1.15 s a second.
      {"a take-off roll from its line-up read 5.7 kt/s where the machine ran the program fast",
       {0, 0, 7.5, 15.1, 22.6, 30.2, 37.7, 45.2, 52.8}, 0, 0, 0, -1, 1.15},
      {"a take-off roll from its line-up read 6.5 kt/s where the machine ran the program fast",
       {0, 0, 8.6, 17.2, 25.8, 34.4, 43.0, 51.6, 60.2}, 1, 0, 0, -1, 1.15},
      {"braking 7 kt/s from 60 kt", {60, 60, 53, 46, 39, 32, 32}, 0, 0},
      {"braking 6 kt/s below 30 kt", {28, 28, 22, 16, 10, 10, 10}, 0, 1},
      {"a turn-off: 18.1 to 2.4 kt, then lunging on", {18, 18.1, 2.4, 7.3, 10.0, 17.8, 17.8, 17.8}, 1, 1},
      {"a taxi start from 0 to 7.4 kt in a second", {0, 0, 7.4, 9.0, 10.5, 12.0, 13.5, 15.0}, 1, 1},
      {"a taxi start gaining 4.2 kt, within the trace's rounding", {0, 0, 0, 4.2, 6.0, 7.5, 9.0}, 0, 0},
      {"a taxi start gaining 4.7 kt", {0, 0, 0, 4.7, 6.2, 7.7, 9.2}, 0, 1},
      {"the touch-down speed held, then 18 kt lost in a second", {147.2, 146.6, 148.0, 146.6, 128.6, 125.0, 121.4}, 1, 1},
      {"an A380's roll-out braking 4.5 kt/s, one pose set 0.3 s late", lf_ramp(125.0, -4.5, 10), 0, 0, 0, -1, 1.0, 5},
      // Every pose on time: the 14 kt lost in one second are the aircraft's.
      {"an A380's roll-out braking 4.5 kt/s, then 14 kt in one second, every pose on time",
       {125, 120.5, 116, 111.5, 107, 93, 88.5, 84, 79.5, 75}, 1, 1},
  };
  // Every pose aged as the simulator shows it; one of them 0.1 s old, where the program had it then.
  auto aged = [](tracepicture::Trace trace, int staleSecond, int lateSecond) {
    const tracepicture::TraceEvent* before = nullptr;
    for (auto& e : trace.events) {
      if (e.event != "pose") continue;
      e.age = std::lround(e.t) == lateSecond ? 0.035 : 0.335;
      if (before && std::lround(e.t) == staleSecond) {
        e.age = 0.435;
        e.latitude -= 0.1 * (e.latitude - before->latitude);
        e.longitude -= 0.1 * (e.longitude - before->longitude);
      }
      before = &e;
    }
    return trace;
  };
  for (const Speeds& c : speeds) {
    const auto rolled = aged(taxi(c.kts, 0.0, 0.0, c.airborne), c.staleSecond, c.lateSecond);
    MachineShares shares;
    for (long second = 0; second <= 12; ++second) shares.bySecond[second] = c.pace;
    EXPECT_EQ(groundSpeedJumps(rolled, shares, &k).size(), c.complaints) << c.name;
    EXPECT_EQ(groundSpeedSteps(lf_withFlyers(rolled), k).size(), c.steps) << c.name;
    EXPECT_EQ(groundSpeedSteps(rolled, k).size(), 0u)
        << c.name << ": alone, the machine's pace is not known";
  }
  {
    // Made again on its landing roll after the simulator's restart took every object: it stands
    // until the simulator has it, then rolls on at its pace. Not so an object created on its own.
    // `madeAt`: when it is made again; `taken`: the tail of one of the objects the fault took.
    auto remade = [&](bool afterAFault, int standing = 3, double brakingKt = 0.0, double madeAt = 5.0,
                      const char* taken = "X") {
      std::vector<Pose> poses;
      for (int id = 2; id <= 4; ++id) {
        const char* tail = id == 2 ? taken : "X";
        poses.push_back({0.0, "create", id, tail, 47.47, 8.55 + 0.001 * id, kGround + 8.0, 0.0, true});
        poses.push_back({afterAFault ? 1.0 : 0.5 * id, "remove", id, tail, 47.47, 8.55 + 0.001 * id, kGround + 8.0, 0.0, true});
      }
      std::vector<std::array<double, 3>> seconds(standing, {500, -1, 0});
      double along = 500.0;
      for (int i = 1; i <= 8; ++i) {
        along += (110.0 - (i > 5 ? brakingKt * (i - 5) : 0.0)) * 0.5144;
        seconds.push_back({along, -1, 0});
      }
      const auto rolling = lf_along28(1, "D-AIMA", seconds, 0.0, madeAt);
      poses.insert(poses.end(), rolling.begin(), rolling.end());
      std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
      return lf_attitudeTrace(poses);
    };
    EXPECT_EQ(groundSpeedJumps(remade(true)).size(), 0u) << "made again after the simulator's restart";
    EXPECT_EQ(groundSpeedJumps(remade(false)).size(), 1u) << "created on its own, standing, then at 110 kt";
    EXPECT_EQ(groundSpeedJumps(remade(true, 7)).size(), 0u) << "the simulator had it 7 s after it was made";
    EXPECT_EQ(groundSpeedJumps(remade(true, 7, 15.0)).size(), 1u) << "rolling on, then braking 15 kt/s";
    // A landing the fault took in the air, made again on its roll-out 40 s later.
    EXPECT_EQ(groundSpeedJumps(remade(true, 3, 0.0, 40.0, "D-AIMA")).size(), 0u) << "one of those the fault took, 40 s on";
    EXPECT_EQ(groundSpeedJumps(remade(true, 3, 0.0, 40.0)).size(), 1u) << "created 40 s after the fault, none it took";
  }

  struct Spot {
    const char* name;
    const char* tail;
    double degPerS;
    std::size_t complaints;
    double pace = 1.0;  // the program's seconds in each of the simulator's
  } spots[] = {
      {"an A320 turning 8 deg/s standing", "HB-JDA", 8.0, 0},
      {"an A320 turning 15 deg/s standing", "HB-JDA", 15.0, 1},
      {"an A380 turning 8.5 deg/s standing", "D-AIMA", 8.5, 1},
      {"an A320 turning 9.5 deg/s standing", "HB-JDA", 9.5, 1},
      {"an A320 turning 9.5 deg/s standing where the machine ran 1.1 s a second", "HB-JDA", 9.5, 0, 1.1},
  };
  for (const Spot& c : spots) {
    std::vector<std::array<double, 3>> seconds;
    for (int i = 0; i < 6; ++i) seconds.push_back({500.0, -1.0, c.degPerS * i});
    MachineShares shares;
    for (long second = 0; second <= 8; ++second) shares.bySecond[second] = c.pace;
    EXPECT_EQ(turningOnTheSpot(lf_attitudeTrace(lf_along28(1, c.tail, seconds)), k, shares).size(), c.complaints)
        << c.name;
  }
}

// What a pilot sees of an aircraft in the air and as it lands: flying speed, a steady final, the
// nose lowered after the touch, and the runway at the flight's own delay.
TEST(TraceChecks, AnAirlinerFliesAtFlyingSpeedComesDownSteadilyAndLowersItsNoseGently) {
  const auto k = lf_knowledge();
  // Along 28's line at these speeds (kt) second by second, 2000 ft up; `created` is the first.
  auto flying = [](const char* tail, const std::vector<double>& kts, bool ground = false, int firstRemovedWith = 0,
                   double climbFpm = 0.0) {
    std::vector<std::array<double, 3>> seconds;
    double along = -9000.0;
    for (const double kt : kts) {
      seconds.push_back({along, ground ? -1.0 : 2000.0 + climbFpm / 60.0 * static_cast<double>(seconds.size()), 0.0});
      along += kt * 0.5144;
    }
    std::vector<Pose> poses = lf_along28(1, tail, seconds, 0.0, 10.0);
    // Made again after a fault took every object: it stands until the simulator has it.
    for (int id = 2; id <= firstRemovedWith; ++id) {
      poses.push_back({0.0, "create", id, "X", 47.47, 8.55 + 0.001 * id, kGround + 8.0, 0.0, true});
      poses.push_back({9.5, "remove", id, "X", 47.47, 8.55 + 0.001 * id, kGround + 8.0, 0.0, true});
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    return lf_attitudeTrace(poses);
  };
  // `complaints` of flying slowly; `hangs`: standing still after its creation; `jumps`: speed steps in the air.
  struct Slow {
    const char* name;
    const char* tail;
    std::vector<double> kts;
    bool ground;
    int removedWith;
    std::size_t complaints;
    std::size_t hangs = 0;
    std::size_t jumps = 0;
    double climbFpm = 0.0;
    std::size_t climbLosses = 0;
    bool reportsSlowToo = false;  // the feed reports the same slowing
  } slow[] = {
      {"an A380 at 150 kt", "D-AIMA", std::vector<double>(12, 150.0), false, 0, 0},
      {"an A380 fading to 60 kt in the air", "D-AIMA", {150, 150, 150, 140, 126, 113, 102, 92, 83, 75, 67, 60}, false, 0, 1, 0, 1},
      {"an A380 slow only as it is made", "D-AIMA", {0, 0, 40, 150, 150, 150, 150, 150, 150}, false, 0, 0, 1, 0},
      {"an A380 made anew after a fault, held until the simulator has it", "D-AIMA",
       {0, 0, 0, 0, 0, 0, 0, 0, 150, 150, 150, 150}, false, 4, 0},
      {"an A380 made on its own, held in the air", "D-AIMA", {0, 0, 0, 0, 0, 0, 0, 0, 150, 150, 150, 150}, false, 0, 1, 1, 0},
      {"an A380 held only for its first second", "D-AIMA", {0, 150, 150, 150, 150, 150, 150, 150, 150}, false, 0, 0, 0, 0},
      {"an A380 taxiing at 20 kt", "D-AIMA", std::vector<double>(12, 20.0), true, 0, 0},
      {"an A320 at 90 kt", "HB-JDA", std::vector<double>(12, 90.0), false, 0, 1},
      {"a Cessna at 90 kt", "HB-CXA", std::vector<double>(12, 90.0), false, 0, 0},
      {"an A380 slowing 2 kt/s on its approach", "D-AIMA", {170, 168, 166, 164, 162, 160, 158, 156, 154, 152}, false, 0, 0},
      {"a climb braking in steps of 16 kt when its reports end", "D-AIMA", {208, 208, 208, 192, 176, 160, 145, 140, 140}, false, 0, 0, 0, 1},
      {"an A380 speeding up by 7 kt in one second", "D-AIMA", {150, 150, 150, 157, 157, 157, 157}, false, 0, 0, 0, 1},
      {"a climb at 2,300 ft/min holding 207 kt", "D-AIMA", std::vector<double>(50, 207.0), false, 0, 0, 0, 0, 2300.0, 0},
      {"a climb slowing 1 kt/s when its reports end", "D-AIMA", lf_ramp(207.0, -1.0, 50), false, 0, 0, 0, 0, 2300.0, 1},
      {"a climb losing 12 kt over 30 s", "D-AIMA", lf_ramp(207.0, -0.4, 50), false, 0, 0, 0, 0, 2300.0, 0},
      {"a climb slowing 1 kt/s as its reports do", "D-AIMA", lf_ramp(207.0, -1.0, 50), false, 0, 0, 0, 0, 2300.0, 0, true},
      {"slowing 1 kt/s level, on its approach", "D-AIMA", lf_ramp(207.0, -1.0, 50), false, 0, 0, 0, 0, 0.0, 0},
  };
  for (const Slow& c : slow) {
    const auto trace = flying(c.tail, c.kts, c.ground, c.removedWith, c.climbFpm);
    EXPECT_EQ(slowInTheAir(trace, k).size(), c.complaints) << c.name;
    EXPECT_EQ(hangingStillAfterCreation(trace, k).size(), c.hangs) << c.name;
    EXPECT_EQ(airSpeedJumps(lf_withFlyers(trace), k).size(), c.jumps) << c.name;
    Knowledge fed = k;
    if (c.reportsSlowToo)
      for (const auto& e : trace.events)
        if (e.tailNumber == c.tail) fed.flights[c.tail].sent.push_back({e.t - 30.0, e.latitude, e.longitude, e.altitude});
    EXPECT_EQ(climbLosingSpeed(lf_withFlyers(trace), fed).size(), c.climbLosses) << c.name;
  }
  {
    // A climber's pose at 20 s set 0.3 s late, where the program had it then, the others' on time:
    // over the simulator's seconds alone its climb read 15.5 kt slower about it.
    auto trace = lf_withFlyers(flying("D-AIMA", std::vector<double>(50, 207.0), false, 0, 2300.0));
    const tracepicture::TraceEvent* before = nullptr;
    for (auto& e : trace.events) {
      if (e.event != "pose") continue;
      e.age = 0.035;
      if (e.tailNumber != "D-AIMA") continue;
      if (e.t == 20.0 && before) {
        e.latitude -= 0.3 * (e.latitude - before->latitude);
        e.longitude -= 0.3 * (e.longitude - before->longitude);
        e.age = 0.335;
      }
      before = &e;
    }
    EXPECT_EQ(climbLosingSpeed(trace, k).size(), 0u) << "a climber's pose set late";
  }
  {
    // From 30 s on the machine runs the program at 85 % for good, every pose on time: the flyers'
    // seconds around soon read that pace as their own, and the climb's speed is read against what
    // every other flyer's changed by. A climb slowing 1 kt/s besides is its own.
    auto slowed = [&](const std::vector<double>& kts) {
      auto trace = lf_withFlyers(flying("D-AIMA", kts, false, 0, 2300.0));
      std::map<std::uint32_t, tracepicture::TraceEvent> at30;
      for (auto& e : trace.events) {
        if (e.event != "pose") continue;
        e.age = 0.035;
        if (e.t == 30.0) at30[*e.objectId] = e;
        if (e.t <= 30.0 || !at30.contains(*e.objectId)) continue;
        const auto& from = at30.at(*e.objectId);
        e.latitude = from.latitude + 0.85 * (e.latitude - from.latitude);
        e.longitude = from.longitude + 0.85 * (e.longitude - from.longitude);
        e.altitude = from.altitude + 0.85 * (e.altitude - from.altitude);
      }
      return trace;
    };
    EXPECT_EQ(climbLosingSpeed(slowed(std::vector<double>(50, 207.0)), k).size(), 0u)
        << "a climb holding 207 kt, the machine slower for good";
    EXPECT_EQ(climbLosingSpeed(slowed(lf_ramp(207.0, -1.0, 50)), k).size(), 1u)
        << "a climb slowing 1 kt/s, the machine slower for good";
  }
  {
    // The program's last pose of an object leaps as it goes: only a removal a quarter second after it excuses it.
    auto leaping = [&](double removedAfter) {
      std::vector<std::array<double, 3>> seconds;
      for (int i = 0; i < 8; ++i) seconds.push_back({-9000.0 + 77.0 * i + (i == 7 ? 77.0 : 0.0), 2000.0, 0.0});
      std::vector<Pose> poses = lf_along28(1, "D-AIMA", seconds, 0.0, 10.0);
      Pose gone = poses.back();
      gone.t += removedAfter;
      gone.event = "remove";
      poses.push_back(gone);
      return lf_attitudeTrace(poses);
    };
    EXPECT_EQ(airSpeedJumps(lf_withFlyers(leaping(0.1)), k).size(), 0u) << "removed 0.1 s after its last pose";
    EXPECT_EQ(airSpeedJumps(lf_withFlyers(leaping(0.5)), k).size(), 1u) << "removed 0.5 s after its last pose";
  }

  // A 3-degree final to 28 at 72 m/s for 100 s, touching down 400 m past the threshold and lowering
  // its nose from 3.5 degrees; `bump` feet added at the seconds given before the touch-down.
  auto landing = [](std::map<int, double> bump, std::vector<double> pitchAfter) {
    std::vector<Pose> poses;
    for (int i = 100; i >= -static_cast<int>(pitchAfter.size()) + 1; --i) {
      const double along = 400.0 - 72.0 * i;
      const double height = i > 0 ? 72.0 * i * 0.0524 * 3.28 + bump[i] : -1.0;
      const auto [lat, lon] = lf_on28(along);
      const double pitch = i > 0 ? 3.5 : pitchAfter[static_cast<std::size_t>(-i)];
      poses.push_back({100.0 - i, i == 100 ? "create" : "pose", 1, "D-AIMA", lat, lon,
                       kGround + 8.0 + (height < 0.0 ? 0.0 : height), lf_end28().headingDeg, height < 0.0, pitch});
    }
    return lf_attitudeTrace(poses);
  };
  const std::vector<double> gentle{3.5, 3.0, 1.5, 0.0, -0.6, -0.6};
  struct Final {
    const char* name;
    std::map<int, double> bump;
    std::size_t complaints;
  } finals[] = {
      {"a steady 3-degree final", {}, 0},
      {"a zoom of 30 ft at 150 ft", {{12, 30.0}, {11, 30.0}}, 1},
      {"a wobble of 10 ft", {{12, 10.0}, {11, 10.0}}, 0},
      {"a climb of 40 ft at 1,000 ft, 80 s out", {{80, 40.0}, {79, 40.0}}, 0},
  };
  for (const Final& c : finals) EXPECT_EQ(climbOnFinal(landing(c.bump, gentle), k).size(), c.complaints) << c.name;
  struct Nose {
    const char* name;
    std::vector<double> pitchAfter;
    std::size_t complaints;
  } noses[] = {
      {"lowered over four seconds", gentle, 0},
      {"slammed down with the touch", {-0.6, -0.6, -0.6}, 1},
      {"held, then slammed down", {3.5, 3.5, -0.6, -0.6}, 1},
  };
  for (const Nose& c : noses) EXPECT_EQ(noseSlamsDown(landing({}, c.pitchAfter)).size(), c.complaints) << c.name;
  // Lowered from 3.5 to 1.2 degrees between two frames a second apart: by the engine's times over
  // 2.2 s, its last pose in the air computed 1.2 s before the frame that showed it (a stall of the
  // machine), or over the second itself.
  // Lowered to -1.8 degrees across the same stall, it came down too fast by the engine's times too.
  for (const auto& [staleS, touchPitch, complaints] :
       {std::tuple{0.0, 1.2, 1u}, std::tuple{1.2, 1.2, 0u}, std::tuple{1.2, -1.8, 1u}}) {
    auto stalled = landing({}, {touchPitch, -0.6, -0.6, -0.6, -0.6});
    for (auto& e : stalled.events) e.computedAge = e.t == 99.0 ? 0.05 + staleS : 0.05;
    EXPECT_EQ(noseSlamsDown(stalled).size(), complaints) << "to " << touchPitch << ", computed " << staleS << " s before";
  }
  // The nose lowered fast well before the touch-down is the air's, not the landing's.
  auto early = landing({}, gentle);
  for (auto& e : early.events)
    if (e.t < 20.0 && e.pitch) *e.pitch = e.t < 10.0 ? 8.0 : 0.0;
  EXPECT_EQ(noseSlamsDown(early).size(), 0u);
}

// A stall of the machine shows as every moving object freezing and leaping in the same second:
// that second is the machine's; one aircraft stopping and lunging while the rest move on is its own.
TEST(TraceChecks, AStallOfTheMachineIsEveryObjectsSecondAndNotOneAircrafts) {
  auto k = lf_knowledge();
  const char* flyers[] = {"D-AIMA", "HB-CXA", "HB-JXA", "HB-JXB"};
  for (const char* tail : {"HB-JXA", "HB-JXB"})
    k.flights[tail] = FlightFact{.kind = Kind::Overflight, .registration = tail, .type = "A320"};
  // Second 10 of the run frozen (or run `stallShare` of), second 11 leaping by `leap` seconds'
  // worth: for the flyers, the taxiing HB-JDA, or the flyer `loneFlyer` alone. A wavering machine
  // runs every second by a tenth more or less than the one before. `late`: second 10's frame comes
  // that late, its poses as old (set on the second), every other pose 0.035 s old, the flyers
  // climbing; HB-JDA rolls at `taxiKt`, `changeKt` more from second 10 on.
  auto run = [&](bool flyersStall, bool taxiStalls, double leap, int loneFlyer, bool wavering, double late = 0.0,
                 double stallShare = 0.0, double taxiKt = 18.0, double changeKt = 0.0) {
    std::vector<Pose> poses;
    auto share = [&](int t, bool stalls) {
      return (wavering ? (t % 2 ? 1.1 : 0.9) : 1.0) * (!stalls ? 1.0 : t == 10 ? stallShare : t == 11 ? leap : 1.0);
    };
    auto at = [&](int t) { return t == 10 ? 10.0 + late : static_cast<double>(t); };
    for (int n = 0; n < 4; ++n) {
      double along = -9000.0 + 1500.0 * n;
      double alt = kGround + 3000.0;
      for (int t = 0; t <= 20; ++t) {
        const double ran = t > 0 ? share(t, flyersStall || n == loneFlyer) : 0.0;
        along += 150.0 * 0.5144 * ran;
        alt += late > 0.0 ? 20.0 * ran : 0.0;  // climbing at 1,200 ft/min
        const auto [lat, lon] = lf_on28(along, 400.0 * n);
        poses.push_back({at(t), t == 0 ? "create" : "pose", n + 1, flyers[n], lat, lon, alt,
                         lf_end28().headingDeg, false});
      }
    }
    double along = 500.0;
    for (int t = 0; t <= 20; ++t) {
      along += t > 0 ? (taxiKt + (t >= 10 ? changeKt : 0.0)) * 0.5144 * share(t, taxiStalls) : 0.0;
      const auto [lat, lon] = lf_on28(along);
      poses.push_back({at(t), t == 0 ? "create" : "pose", 9, "HB-JDA", lat, lon, kGround + 8.0,
                       lf_end28().headingDeg, true});
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    auto trace = lf_attitudeTrace(poses);
    if (late > 0.0)
      for (auto& e : trace.events)
        if (e.event == "pose") e.age = std::lround(std::floor(e.t)) == 10 ? late : 0.035;
    return trace;
  };
  struct Case {
    const char* name;
    bool flyersStall;
    bool taxiStalls;
    double leap;
    int loneFlyer;  // -1: none
    bool wavering;
    double shareOf10;
    double shareOf11;
    std::size_t groundSteps;
    std::size_t airJumps;
    double late = 0.0;
    double stallShare = 0.0;
    double taxiKt = 18.0;
    double changeKt = 0.0;
    std::size_t groundJumps = groundSteps;  // over two-second windows
  } cases[] = {
      {"the machine stalls a second", true, true, 2.0, -1, false, 0.0, 2.0, 0, 0},
      {"the machine stalls and catches up by half", true, true, 1.5, -1, false, 0.0, 1.5, 0, 0},
      {"the taxiing aircraft stops and lunges alone", false, true, 2.0, -1, false, 1.0, 1.0, 1, 0},
      {"one flyer of four stops and lunges", false, false, 2.0, 1, false, 1.0, 1.0, 0, 1},
      {"the machine's pace wavering by a tenth", false, false, 2.0, -1, true, 0.9, 1.1, 0, 0},
      {"the machine's pace wavering, one flyer stopping and lunging", false, false, 2.0, 2, true, 0.9, 1.1, 0, 1},
      // A busy machine shows second 10's frame late, the program having moved everything 0.6 and
      // 0.8 s' worth in seconds 10 and 11, never catching up: the flyers' pace is read across it,
      // and a roll-out at 60 kt rolls on at its speed.
      {"a frame 0.3 s late, every object slowed alike", true, true, 0.8, -1, false, 0.6, 0.8, 0, 0, 0.3, 0.6, 60.0},
      {"a frame 0.2 s late, every object slowed alike", true, true, 0.8, -1, false, 0.6, 0.8, 0, 0, 0.2, 0.6, 60.0},
      {"a frame 0.35 s late, the program catching up", true, true, 1.4, -1, false, 0.6, 1.45, 0, 0, 0.35, 0.6, 60.0},
      // The same frame, the roll-out losing 20 kt in it while the flyers are slowed alike: its own.
      {"a frame 0.3 s late, the roll-out losing 20 kt across it", true, true, 0.8, -1, false, 0.6, 0.8, 0, 0, 0.3, 0.6,
       60.0, -20.0, 1},
      {"a frame 0.2 s late, the roll-out losing 20 kt across it", true, true, 0.8, -1, false, 0.6, 0.8, 0, 0, 0.2, 0.6,
       60.0, -20.0, 1},
      // On time, the same 20 kt are caught second by second too.
      {"the roll-out losing 20 kt in a second, every pose on time", false, false, 1.0, -1, false, 1.0, 1.0, 1, 0, 0.0,
       1.0, 60.0, -20.0, 1},
  };
  for (const Case& c : cases) {
    const auto trace = run(c.flyersStall, c.taxiStalls, c.leap, c.loneFlyer, c.wavering, c.late, c.stallShare,
                           c.taxiKt, c.changeKt);
    const MachineShares shares = machineShares(trace, k);
    EXPECT_NEAR(shares.of(10.0), c.shareOf10, 0.05) << c.name;
    EXPECT_NEAR(shares.of(11.0), c.shareOf11, 0.05) << c.name;
    EXPECT_NEAR(shares.of(13.0), c.wavering ? 1.1 : 1.0, 0.05) << c.name;
    EXPECT_NEAR(shares.over(9.5, 11.0), 0.5 * c.shareOf10 + c.shareOf11, 0.05) << c.name;
    EXPECT_EQ(groundSpeedSteps(trace, k).size(), c.groundSteps) << c.name;
    EXPECT_EQ(groundSpeedJumps(trace, shares).size(), c.groundJumps) << c.name << ": over two-second windows";
    EXPECT_EQ(groundSpeedJumps(trace, shares, &k).size(), c.groundJumps) << c.name << ": and by the simulator's seconds";
    if (c.late > 0.0) {
      EXPECT_EQ(groundSpeedJumps(trace, MachineShares{}).size(), 0u) << c.name << ": its pace unknown, not judged";
    }
    EXPECT_EQ(airSpeedJumps(trace, k).size(), c.airJumps) << c.name;
    EXPECT_EQ(climbLosingSpeed(trace, k).size(), 0u) << c.name;
    EXPECT_EQ(hangingStillAfterCreation(trace, k).size(), 0u) << c.name;
  }
  {
    // The taxiing aircraft's pose at 11 s shown 0.3 s older than the others', though the program
    // moved it with them: over the simulator's seconds it holds its 18 kt.
    auto aged = run(false, false, 2.0, -1, false);
    for (auto& e : aged.events)
      if (e.event == "pose") e.age = e.tailNumber == "HB-JDA" && e.t == 11.0 ? 0.335 : 0.035;
    EXPECT_EQ(groundSpeedSteps(aged, k).size(), 0u) << "a pose set early";
    // A red run's log shows the complaint's aircraft about it: its seconds, ages and the flyers' pace.
    const std::string rows = rowsAbout(aged, k, "HB-JDA (Title HB-JDA, object 9) at 12 s: a complaint");
    EXPECT_NE(rows.find("\n   11.000      1"), std::string::npos) << rows;
    EXPECT_NE(rows.find(" 0.335 "), std::string::npos) << rows;
    EXPECT_EQ(rows.find("\n   15.000"), std::string::npos) << rows;
    EXPECT_EQ(rowsAbout(aged, k, "HB-JDA (Title HB-JDA, object 77) at 12 s: no such object"), "");
    EXPECT_EQ(groundSpeedJumps(aged, machineShares(aged, k), &k).size(), 0u) << "a pose set early, over two-second windows";
  }
  EXPECT_EQ(machineShares(tracepicture::Trace{}, k).of(10.0), 1.0) << "nothing flies: every second is whole";
  {
    // On a steady machine three of five flyers brake at 3, 5 and 8 kt/s from 10 s on, each its own
    // way; the two cruising at 450 kt fly on: the pace is theirs, and only the 8 kt/s is a fault.
    const char* five[] = {"D-AIMA", "HB-CXA", "HB-JXA", "HB-JXB", "HB-JXC"};
    const double braking[] = {3.0, 5.0, 8.0, 0.0, 0.0};
    // `heldUp`: the program works out every pose of the 11th second 0.2 s early, then stalls, and
    // catches up the next second.
    auto fly = [&](bool heldUp) {
      std::vector<Pose> poses;
      for (int n = 0; n < 5; ++n) {
        double along = -20000.0 + 1500.0 * n;
        for (int t = 0; t <= 20; ++t) {
          const double kt = (n < 3 ? 150.0 : 450.0) - braking[n] * std::max(0, t - 9);
          const double step = t > 0 ? kt * 0.5144 : 0.0;
          along += step;
          const auto [lat, lon] = lf_on28(heldUp && t == 11 ? along - 0.2 * step : along, 400.0 * n);
          poses.push_back({static_cast<double>(t), t == 0 ? "create" : "pose", n + 1, five[n], lat, lon,
                           kGround + 9000.0, lf_end28().headingDeg, false});
        }
      }
      std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
      return lf_attitudeTrace(poses);
    };
    const auto trace = fly(false);
    EXPECT_NEAR(machineShares(trace, k).paceAgainstTheSecondBefore(12.0).value_or(0.0), 1.0, 0.002);
    EXPECT_EQ(airSpeedJumps(trace, k).size(), 1u);
    // A cruiser's pose at 11 s set 0.013 s after the others' where they had it, as just after its creation.
    auto aged = trace;
    for (auto& e : aged.events)
      if (e.event == "pose") e.age = e.tailNumber == "HB-JXB" && e.t == 11.0 ? 0.022 : 0.035;
    EXPECT_EQ(airSpeedJumps(aged, k).size(), 1u) << "the cruiser's motion holds 450 kt";
    // Held up, it sets the cruiser's pose as late as the others' are shown: only its age reads the
    // stall as its own.
    auto stalled = fly(true);
    for (auto& e : stalled.events)
      if (e.event == "pose") e.age = e.t == 11.0 && e.tailNumber != "HB-JXB" ? 0.2 : 0.01;
    EXPECT_EQ(airSpeedJumps(stalled, k).size(), 1u) << "every flyer went 0.8 s and then 1.2 s alike";
  }

  {
    // The engine stalls `stall` s across second 10's frame, two thirds of it before, its last
    // poses sent again aged afresh; then it has every object where its reports put it by then. The
    // frame, on time or `late`, shows each one where it was that much earlier, the next one each
    // having made it up at its own pace: the machine's. HB-JDA taxis, rolls for take-off, climbs
    // away or cruises among four flyers; leaping 3 s further than the rest, or standing while they
    // fly on, it is at fault.
    enum class Motion { taxi, roll, climb, cruise };
    enum class Odd { none, leaps, standsAlone, agedAlone };
    const struct {
      const char* name;
      Motion motion;
    } motions[] = {{"taxiing at 18 kt", Motion::taxi},
                   {"on its take-off roll from 40 kt at 4 kt/s", Motion::roll},
                   {"climbing away at 140 kt, 1,500 ft/min", Motion::climb},
                   {"cruising at 450 kt", Motion::cruise}};
    const struct {
      const char* name;
      Odd odd;
    } odds[] = {{"every object stands alike", Odd::none},
                {"HB-JDA leaps 3 s further than the rest", Odd::leaps},
                {"HB-JDA stands alone", Odd::standsAlone},
                // Its pose alone carries the stall in its age (set before the rest): read at that age.
                {"every object stands alike, HB-JDA's pose aged with it", Odd::agedAlone}};
    auto known = k;
    known.flights["HB-JDA"].topGroundSpeedKt = 130.0;  // its reports roll that fast
    auto trace = [&](Motion motion, double stall, double late, Odd odd, bool aged = false) {
      const double lag = 2.0 * stall / 3.0;
      const auto shownAt = [&](int t) { return t == 10 ? 10.0 + late : static_cast<double>(t); };
      const auto engineAt = [&](int t, bool stands) { return shownAt(t) - (stands && t == 10 ? lag : 0.0); };
      std::vector<Pose> poses;
      for (int n = 0; n < 4; ++n)
        for (int t = 0; t <= 20; ++t) {
          const double at = engineAt(t, odd != Odd::standsAlone);
          const auto [lat, lon] = lf_on28(-9000.0 + 1500.0 * n + 150.0 * 0.5144 * at, 400.0 * (n + 1));
          poses.push_back({shownAt(t), t == 0 ? "create" : "pose", n + 1, flyers[n], lat, lon,
                           kGround + 3000.0, lf_end28().headingDeg, false});
        }
      for (int t = 0; t <= 20; ++t) {
        const double at = engineAt(t, true) + (odd == Odd::leaps && t >= 11 ? 3.0 : 0.0);
        double along = 0.0, aside = 0.0, alt = kGround + 8.0, vs = 0.0, pitch = 0.0;
        switch (motion) {
          case Motion::taxi: along = 300.0 + 18.0 * 0.5144 * at, aside = -200.0; break;
          case Motion::roll: along = 300.0 + 0.5144 * (40.0 * at + 2.0 * at * at); break;
          case Motion::climb:
            along = 3000.0 + 140.0 * 0.5144 * at, alt = kGround + 400.0 + 25.0 * at, vs = 1500.0, pitch = 8.0;
            break;
          case Motion::cruise: along = -15000.0 + 450.0 * 0.5144 * at, aside = -2000.0, alt = kGround + 9000.0; break;
        }
        const auto [lat, lon] = lf_on28(along, aside);
        poses.push_back({shownAt(t), t == 0 ? "create" : "pose", 9, "HB-JDA", lat, lon, alt,
                         lf_end28().headingDeg, motion == Motion::taxi || motion == Motion::roll, pitch, 0.0, vs});
      }
      std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
      auto shown = lf_attitudeTrace(poses);
      // Aged: the stalled frame's poses carry the age of their setting, as the link shows poses the
      // engine did not set again while a late tick held it.
      for (auto& e : shown.events)
        if (e.event == "pose")
          e.age = 0.035 + ((aged || (odd == Odd::agedAlone && e.tailNumber == "HB-JDA")) && e.t > 9.5 && e.t < 10.5
                               ? 2.0 * stall / 3.0
                               : 0.0);
      return shown;
    };
    for (const auto& m : motions)
      for (const double stall : {0.3, 0.6, 0.9, 1.5, 1.6})
        for (const double late : {0.0, 0.4})
          for (const auto& o : odds)
           for (const bool aged : {false, true}) {
            // A second stalled on time shows no move at all: only a frame shown late holds a stall of it.
            if (stall > 1.0 && (late == 0.0 || aged)) continue;
            // Aged, a stall is as long as a late tick of a starved machine, up to 1.3 s.
            if (aged && (o.odd == Odd::standsAlone || o.odd == Odd::agedAlone)) continue;
            const double standing = aged ? stall + 0.4 : stall;
            const std::string name = fmt::format("{}, {} {} s{}, the frame {} s late", m.name, o.name, standing,
                                                 aged ? " aging its poses" : "", late);
            const auto shown = trace(m.motion, standing, late, o.odd, aged);
            const MachineShares shares = machineShares(shown, known);
            Complaints all;
            for (Complaints found :
                 {groundSpeedSteps(shown, known), groundSpeedJumps(shown, shares, &known),
                  groundSpeedJumps(shown, shares), turningOnTheSpot(shown, known, shares), motionAgainstHeading(shown, known),
                  airSpeedJumps(shown, known), altitudeSteps(shown, known), slowInTheAir(shown, known),
                  climbLosingSpeed(shown, known), verticalSpeedSwings(shown, known),
                  hangingStillAfterCreation(shown, known), teleporting(shown, known)})
              all.insert(all.end(), found.begin(), found.end());
            if (o.odd == Odd::none || o.odd == Odd::agedAlone) {
              EXPECT_EQ(all.size(), 0u) << name << ": " << summary(all);
            } else {
              EXPECT_FALSE(all.empty()) << name;
              for (const std::string& complaint : all)
                EXPECT_TRUE(complaint.starts_with("HB-JDA")) << name << ": " << complaint;
            }
          }
  }

  // Too few flying to read the machine's pace: a taxiing aircraft and one in the air stand through
  // seconds 10 and 11 together; HB-CXA, made in the air at 9.6 s, stands until 11 s as well.
  auto stalled = [&](bool othersStand) {
    std::vector<Pose> poses;
    double taxiAlong = 500.0;
    double airAlong = -9000.0;
    double cxaAlong = -6000.0;
    for (int t = 0; t <= 20; ++t) {
      const bool standing = othersStand && (t == 10 || t == 11);
      taxiAlong += t > 0 && !standing ? 18.0 * 0.5144 : 0.0;
      airAlong += t > 0 && !standing ? 150.0 * 0.5144 : 0.0;
      const auto [lat, lon] = lf_on28(taxiAlong);
      poses.push_back({static_cast<double>(t), t == 0 ? "create" : "pose", 1, "HB-JDA", lat, lon, kGround + 8.0,
                       lf_end28().headingDeg, true});
      const auto [aLat, aLon] = lf_on28(airAlong, 300.0);
      poses.push_back({static_cast<double>(t), t == 0 ? "create" : "pose", 2, "D-AIMA", aLat, aLon, kGround + 3000.0,
                       lf_end28().headingDeg, false});
      if (t >= 10) {
        cxaAlong += t >= 12 ? 90.0 * 0.5144 : 0.0;
        const auto [cLat, cLon] = lf_on28(cxaAlong, -300.0);
        poses.push_back({t == 10 ? 9.6 : static_cast<double>(t), t == 10 ? "create" : "pose", 3, "HB-CXA", cLat, cLon,
                         kGround + 2000.0, lf_end28().headingDeg, false});
      }
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    return lf_attitudeTrace(poses);
  };
  EXPECT_EQ(machineShares(stalled(true), k).of(10.0), 0.0);
  EXPECT_EQ(machineShares(stalled(true), k).of(11.0), 0.0);
  EXPECT_EQ(hangingStillAfterCreation(stalled(true), k).size(), 0u) << "the machine stood with it";
  EXPECT_EQ(hangingStillAfterCreation(stalled(false), k).size(), 1u) << "it stood alone for 1.4 s";
}

// The trace says when the engine computed each pose beside when it was set: motion is read over
// the engine's times, and staleness is judged apart. Four airliners fly; HB-JDA taxis at 18 kt,
// climbs away at 140 kt or cruises at 450 kt, or on the ground at 21.4 kt.
TEST(TraceChecks, PosesAreReadWhenTheEngineComputedThemAndStalenessIsJudgedApart) {
  auto k = lf_knowledge();
  const char* flyers[] = {"D-AIMA", "HB-CXA", "HB-JXA", "HB-JXB"};
  enum class Motion { taxi, climb, cruise, turn, brisk };
  struct Timing {
    std::function<double(int)> shownAt;         // second t's frame
    std::function<double(int, int)> engineAt;   // the engine's time of what object n (4: HB-JDA) shows then
    std::function<double(int, int)> setAge;     // how old the pose was when shown
  };
  const auto trace = [&](Motion motion, int seconds, const Timing& timing, std::set<int> skipped = {}) {
    std::vector<Pose> poses;
    std::vector<std::pair<double, double>> ages;  // by pose: set, computed
    for (int n = 0; n <= 4; ++n)
      for (int t = 0; t <= seconds; ++t) {
        if (skipped.contains(t)) continue;
        const double at = t == 0 ? 0.0 : timing.engineAt(n, t);
        double along = -9000.0 + 1500.0 * n + 150.0 * 0.5144 * at, aside = 400.0 * (n + 1), alt = kGround + 3000.0;
        double heading = lf_end28().headingDeg, vs = 0.0;
        bool ground = false;
        if (n == 4) {
          switch (motion) {
            case Motion::taxi: along = 300.0 + 18.0 * 0.5144 * at, aside = -200.0, alt = kGround + 8.0, ground = true; break;
            case Motion::brisk: along = 300.0 + 21.4 * 0.5144 * at, aside = -200.0, alt = kGround + 8.0, ground = true; break;
            case Motion::climb: along = 3000.0 + 140.0 * 0.5144 * at, aside = 0.0, alt = kGround + 400.0 + 25.0 * at, vs = 1500.0; break;
            case Motion::cruise: along = -15000.0 + 450.0 * 0.5144 * at, aside = -2000.0, alt = kGround + 9000.0; break;
            case Motion::turn:  // at 2.5 deg/s from 15 s to 25 s
              heading += 2.5 * std::clamp(at - 15.0, 0.0, 10.0), along = -15000.0 + 150.0 * 0.5144 * at, aside = -3000.0, alt = kGround + 5000.0; break;
          }
        }
        const auto [lat, lon] = lf_on28(along, aside);
        poses.push_back({t == 0 ? 0.0 : timing.shownAt(t), t == 0 ? "create" : "pose", n + 1,
                         n == 4 ? "HB-JDA" : flyers[n], lat, lon, alt, heading, ground, 0.0, 0.0, vs});
        ages.emplace_back(timing.setAge(n, t), (t == 0 ? 0.0 : timing.shownAt(t) - at) + 0.02);
      }
    std::vector<std::size_t> order(poses.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return poses[a].t < poses[b].t; });
    std::vector<Pose> sorted;
    for (std::size_t i : order) sorted.push_back(poses[i]);
    auto shown = lf_attitudeTrace(sorted);
    for (std::size_t i = 0; i < order.size(); ++i)
      if (shown.events[i].event == "pose") {
        shown.events[i].age = ages[order[i]].first;
        shown.events[i].computedAge = ages[order[i]].second;
      }
    return shown;
  };
  auto known = k;
  const auto motionComplaints = [&](const tracepicture::Trace& shown) {
    const MachineShares shares = machineShares(shown, known);
    Complaints all;
    for (Complaints found :
         {groundSpeedSteps(shown, known), groundSpeedJumps(shown, shares, &known), turningOnTheSpot(shown, known, shares),
          motionAgainstHeading(shown, known), airSpeedJumps(shown, known), altitudeSteps(shown, known),
          slowInTheAir(shown, known), climbLosingSpeed(shown, known), verticalSpeedSwings(shown, known),
          hangingStillAfterCreation(shown, known), teleporting(shown, known)})
      all.insert(all.end(), found.begin(), found.end());
    return all;
  };
  const auto fresh = [](int, int) { return 0.035; };
  const auto onTheSecond = [](int t) { return static_cast<double>(t); };
  const struct {
    const char* name;
    Motion motion;
  } motions[] = {{"taxiing", Motion::taxi}, {"climbing", Motion::climb}, {"cruising", Motion::cruise}};
  for (const auto& m : motions) {
    // Every object frozen 1.4 s every 10 s, ending 0.5 s after a frame shown 0.4 s late: a long
    // pass inside the engine's own tick.
    const Timing periodic{[](int t) { return t % 10 == 0 ? t + 0.4 : t; },
                          [](int, int t) { return t % 10 == 0 ? t - 0.5 : t; }, fresh};
    const auto stalling = trace(m.motion, 65, periodic);
    const Complaints stalls = posesComputedLate(stalling, known);
    ASSERT_EQ(stalls.size(), 1u) << m.name << ": " << summary(stalls);
    EXPECT_NE(stalls[0].find("a stall of the program's own"), std::string::npos) << stalls[0];
    EXPECT_EQ(motionComplaints(stalling).size(), 0u) << m.name << ": " << summary(motionComplaints(stalling));
    // The machine starving the program: every object stale alike, at irregular times.
    const Timing starved{[](int t) { return t == 10 || t == 31 ? t + 0.4 : t; },
                         [](int, int t) { return t == 10 ? t - 0.5 : t == 23 ? t - 0.6 : t == 31 ? t - 0.8 : t; }, fresh};
    const auto starving = trace(m.motion, 65, starved);
    EXPECT_EQ(posesComputedLate(starving, known).size(), 0u) << m.name << ": " << summary(posesComputedLate(starving, known));
    EXPECT_EQ(motionComplaints(starving).size(), 0u) << m.name << ": " << summary(motionComplaints(starving));
    // HB-JDA alone not moved for 0.8 s or 0.6 s before its frame, its last pose sent again.
    for (const double stood : {0.8, 0.6}) {
      const Timing alone{onTheSecond, [stood](int n, int t) { return n == 4 && t == 10 ? t - stood : t; }, fresh};
      const auto lone = trace(m.motion, 20, alone);
      const Complaints late = posesComputedLate(lone, known);
      ASSERT_EQ(late.size(), 1u) << m.name << " " << stood << ": " << summary(late);
      EXPECT_TRUE(late[0].starts_with("HB-JDA")) << late[0];
      EXPECT_EQ(motionComplaints(lone).size(), 0u) << m.name << " " << stood << ": " << summary(motionComplaints(lone));
    }
  }

  // Stalls over 300 s, frames within one showing the engine's time at its start: the program's, 1.4 s
  // at one period, named; the machine's, stale 0.3-0.6 s at `share` % of the seconds or 2-3 s apart (100), not.
  // Seven of the program's only (`count`) are named with the machine's 0.4 s stall 5 s after the third
  // (`odd` 1), or with the `unseen`th only 0.4 s long, between two frames (`odd` 2): either breaks every
  // six on end. The machine's every 10 s give or take up to `jitter` s, 1.0-1.6 s long, are not.
  const struct { const char* name; double period; int share; bool named; int count = 0, odd = 0, unseen = 4; double jitter = 0.0; } stallRows[] = {
      {"1.4 s every 10 s", 10.0, 0, true}, {"1.4 s every 10 s, drifting 0.23 s a period", 10.23, 0, true},
      {"1.4 s every 10.37 s", 10.37, 0, true}, {"1.4 s every 4.6 s", 4.6, 0, true},
      {"the machine's at 10 % of the seconds", 0.0, 10, false}, {"the machine's at 30 % of the seconds", 0.0, 30, false},
      {"the machine's at 50 % of the seconds", 0.0, 50, false}, {"the machine's, 2-3 s apart", 0.0, 100, false},
      {"1.4 s every 10 s seven times, one of the machine's between", 10.0, 0, true, 7, 1},
      {"1.4 s every 10 s seven times, one unseen by any frame", 10.0, 0, true, 7, 2},
      {"1.4 s every 4.6 s seven times, one unseen by any frame", 4.6, 0, true, 7, 2},
      {"1.4 s every 10 s five times, one of the machine's between", 10.0, 0, false, 5, 1},
      {"1.4 s every 10 s seven times, the second unseen by any frame", 10.0, 0, true, 7, 2, 2},
      {"the machine's every 10 s give or take 0.3 s, 1.0-1.6 s long", 10.0, 0, false, 0, 0, 4, 0.3},
  };
  for (const auto& row : stallRows) {
    std::vector<std::pair<double, double>> stalls;  // start, length
    std::minstd_rand draw(7);
    int made = 0;
    for (double t = 5.0; t < 290.0 && (row.count == 0 || made < row.count);
         t += row.period > 0.0 ? row.period : row.share == 100 ? 2.0 + draw() % 2 : 1.0) {
      if (row.period > 0.0) {
        ++made;
        const double jitter = row.jitter * (static_cast<double>(draw() % 2001) / 1000.0 - 1.0);
        const double length = row.jitter > 0.0 ? 1.0 + 0.6 * static_cast<double>(draw() % 1001) / 1000.0 : 1.4;
        stalls.emplace_back(t + 0.3 + jitter, row.odd == 2 && made == row.unseen ? 0.4 : length);
        if (row.odd == 1 && made == 3) stalls.emplace_back(t + 5.0 - 0.4, 0.41);
      } else if (row.share == 100 || static_cast<int>(draw() % 100) < row.share) {
        const double stale = 0.3 + 0.3 * static_cast<double>(draw() % 1000) / 1000.0;
        stalls.emplace_back(t - stale, stale + 0.01);
      }
    }
    const auto engineAt = [&stalls](int, int t) {
      for (const auto& [start, length] : stalls)
        if (t > start && t < start + length) return start;
      return static_cast<double>(t);
    };
    const Complaints found = posesComputedLate(trace(Motion::cruise, 300, Timing{onTheSecond, engineAt, fresh}), known);
    EXPECT_EQ(found.size(), row.named ? 1u : 0u) << row.name << ": " << summary(found);
    EXPECT_TRUE(found.empty() || found[0].find("a stall of the program's own") != std::string::npos) << found[0];
  }
  // The engine starved while the link ran: over six seconds every flyer's pose set fresh, the
  // engine running at 0.68 of the clock, then catching up; read at the simulator's time HB-JDA's
  // climb slowed from 140 to 95 kt and surged.
  const Timing slowed{onTheSecond, [](int, int t) { return t > 20 && t <= 26 ? 20.0 + 0.68 * (t - 20) : t; },
                      [](int, int) { return 0.036; }};
  const auto starvedEngine = trace(Motion::climb, 40, slowed);
  EXPECT_EQ(motionComplaints(starvedEngine).size(), 0u) << summary(motionComplaints(starvedEngine));
  EXPECT_EQ(posesComputedLate(starvedEngine, known).size(), 0u) << summary(posesComputedLate(starvedEngine, known));
  // The whole process stopped 2.8 s: no frame from 19 s to 21.86 s, which shows every pose 2.2 s
  // old, computed as old; HB-JDA turning at 2.5 deg/s.
  const Timing stopped{[](int t) { return t == 21 ? 21.86 : t == 22 ? 22.02 : t; },
                       [](int, int t) { return t == 21 ? 19.66 : t; },
                       [](int, int t) { return t == 21 ? 2.2 : 0.035; }};
  const auto stop = trace(Motion::turn, 40, stopped, {20});
  EXPECT_EQ(motionComplaints(stop).size(), 0u) << summary(motionComplaints(stop));
  EXPECT_EQ(posesComputedLate(stop, known).size(), 0u) << summary(posesComputedLate(stop, known));
  // At 10 s every object moved 0.71 of its pace by the simulator's time, then made it up; HB-JDA,
  // taxiing at 21.4 kt, had its pose set 0.020 s before the frame against the others' 0.034 s:
  // every pose computed alike, it rolls on at its speed.
  const Timing lurched{onTheSecond, [](int, int t) { return t == 10 ? 9.71 : t; },
                       [](int n, int t) { return n == 4 && t == 10 ? 0.020 : 0.034; }};
  const auto lurch = trace(Motion::brisk, 20, lurched);
  EXPECT_EQ(motionComplaints(lurch).size(), 0u) << summary(motionComplaints(lurch));
  EXPECT_EQ(posesComputedLate(lurch, known).size(), 0u) << summary(posesComputedLate(lurch, known));
  // HB-JDA stands where it was made, the engine leaving it there and its one pose sent again every
  // frame: standing is standing, however long ago it was computed.
  const Timing held{onTheSecond, [](int n, int t) { return n == 4 ? 0.0 : t; }, fresh};
  const auto standing = trace(Motion::taxi, 20, held);
  EXPECT_EQ(slidingOnTheGround(standing).size(), 0u) << summary(slidingOnTheGround(standing));
  EXPECT_EQ(noseOffTheMotion(standing).size(), 0u) << summary(noseOffTheMotion(standing));
  EXPECT_EQ(motionComplaints(standing).size(), 0u) << summary(motionComplaints(standing), 5);
  EXPECT_EQ(posesComputedLate(standing, known).size(), 0u) << summary(posesComputedLate(standing, known));
  // The same trace under ThreadSanitizer judges no motion: its stops are the whole process's.
  auto underTsan = known;
  underTsan.motionJudged = false;
  const auto lone = trace(Motion::taxi, 20, Timing{onTheSecond, [](int n, int t) { return n == 4 && t == 10 ? t - 0.8 : t; }, fresh});
  EXPECT_EQ(posesComputedLate(lone, underTsan).size(), 0u);
}

// The vertical speed sent builds over seconds; a go-around that yanks it round does not.
TEST(TraceChecks, TheVerticalSpeedSentChangesNoFasterThan2000FtMinWithin2Seconds) {
  const auto k = lf_knowledge();
  struct Case {
    const char* name;
    std::vector<double> vs;  // second by second, from the creation on
    bool ground = false;
    std::size_t complaints;
    double hopFeet = 0.0;  // the altitude shifted from second 4 on, over `hopSeconds`
    double hopSeconds = 1.0;
    std::size_t steps = 0;
    bool climbs = false;  // its altitude rising at the vertical speed sent
  } cases[] = {
      {"a go-around building its climb over seconds", {-700, -700, -300, 300, 900, 1500, 1800, 1800}, false, 0},
      {"a go-around yanked from -700 to +3,120 within 2 s", {-700, -700, -700, 1760, 3120, 3120, 3120}, false, 1},
      {"a dip of 2,100 ft/min over 2 s", {-700, -700, -1750, -2800, -2800}, false, 1},
      {"made at 0 ft/min, flying at 2,500 from its first move", {0, 2500, 2500, 2500, 2500}, false, 0},
      {"on the ground the vertical speed is not flown", {0, 0, 2500, 0, 2500}, true, 0},
      {"a QNH change of 2 hPa lifting it 55 ft at once", std::vector<double>(10, 0.0), false, 0, 55.0, 1.0, 1},
      {"a QNH change of 12 hPa taken up over 30 s", std::vector<double>(40, 0.0), false, 0, 325.0, 30.0, 0},
      {"climbing at 3,000 ft/min, a QNH change of 3 hPa taken up over 20 s", std::vector<double>(30, 3000.0), false, 0,
       80.0, 20.0, 0, true},
      {"climbing at 3,000 ft/min, lifted 80 ft at once", std::vector<double>(30, 3000.0), false, 0, 80.0, 1.0, 1, true},
  };
  for (const Case& c : cases) {
    std::vector<Pose> poses;
    for (std::size_t i = 0; i < c.vs.size(); ++i) {
      const auto [lat, lon] = lf_on28(-9000.0 + 77.0 * static_cast<double>(i), 0.0);
      Pose p{10.0 + static_cast<double>(i), i == 0 ? "create" : "pose", 1, "D-AIMA", lat, lon, kGround + (c.ground ? 8.0 : 2000.0),
             lf_end28().headingDeg, c.ground};
      p.vs = c.vs[i];
      for (std::size_t j = 1; j <= i && c.climbs; ++j) p.alt += c.vs[j] / 60.0;
      if (i >= 4 && !c.ground) p.alt += c.hopFeet * std::min(1.0, static_cast<double>(i - 3) / c.hopSeconds);
      poses.push_back(p);
    }
    EXPECT_EQ(verticalSpeedSwings(lf_attitudeTrace(poses), k).size(), c.complaints) << c.name;
    EXPECT_EQ(altitudeSteps(lf_withFlyers(lf_attitudeTrace(poses)), k).size(), c.steps) << c.name;
  }
}

// A flight whose reports go around climbs with them; one whose reports land touches down.
TEST(TraceChecks, AFlightWhoseReportsGoAroundDoesNotTouchDown) {
  // The feed, each second: a C172 at 40 m/s on a 3-degree final to 28, its reports bottoming at
  // `bottomFeet` over the threshold at feed time 75 and climbing at 700 ft/min, or landing there.
  auto fed = [](double t, double bottomFeet, bool lands) {
    const double along = 40.0 * (t - 75.0);
    double height = t < 75.0 ? bottomFeet - along * 0.0524 * 3.28 : bottomFeet + (t - 75.0) * 700.0 / 60.0;
    if (lands && t >= 75.0) height = -1.0;
    return std::make_pair(along, height);
  };
  struct Case {
    const char* name;
    double bottomFeet;
    bool reportsLand;
    bool touches;  // the simulator shows it on the runway from its bottom for 8 s
    std::size_t complaints;
  } cases[] = {
      {"a balked landing at 30 ft flown down to the runway", 30.0, false, true, 1},
      {"a balked landing at 30 ft climbing with its reports", 30.0, false, false, 0},
      {"a go-around at 200 ft flown onto the runway", 200.0, false, true, 1},
      {"a landing", 30.0, true, true, 0},
  };
  for (const Case& c : cases) {
    Knowledge k = lf_knowledge();
    k.feedToSimSeconds = 4.0;
    FlightFact& fact = k.flights["HB-CXA"];
    for (int t = 0; t <= 140; ++t) {
      const auto [along, height] = fed(t, c.bottomFeet, c.reportsLand);
      const auto [lat, lon] = lf_on28(along);
      fact.sent.push_back({static_cast<double>(t), lat, lon, height < 0.0 ? 0.0 : kGround + height});
    }
    std::vector<Pose> poses;
    for (int t = 0; t <= 130; ++t) {
      auto [along, height] = fed(t, c.bottomFeet, c.reportsLand);
      if (c.touches && t >= 75 && t < 83) height = -1.0;
      const auto [lat, lon] = lf_on28(along);
      poses.push_back({k.feedToSimSeconds + k.delaySeconds + t, t == 0 ? "create" : "pose", 1, "HB-CXA", lat, lon,
                       kGround + 8.0 + std::max(height, 0.0), lf_end28().headingDeg, height < 0.0});
    }
    EXPECT_EQ(goAroundsTouchingDown(lf_attitudeTrace(poses), k).size(), c.complaints) << c.name;
  }
}

TEST(TraceChecks, ARunwayRollShowsTheFeedAtTheFlightsOwnDelay) {
  // The feed, reported every second: a final to 28 at 72 m/s to a touch-down 400 m in at feed
  // time 50, then braking at 2.5 m/s2; or a departure lined up 100 m in until feed time 20, then
  // speeding up at 2 m/s2 to its lift-off at 78 m/s and climbing at 10 m/s.
  auto landing = [](double t) {
    const double along = t < 50.0 ? 400.0 - 72.0 * (50.0 - t) : 400.0 + 72.0 * (t - 50.0) - 1.25 * (t - 50.0) * (t - 50.0);
    const double height = t < 50.0 ? 72.0 * (50.0 - t) * 0.0524 * 3.28 + 20.0 : -1.0;
    return std::make_pair(along, height);
  };
  auto takeoff = [](double t, double lineUpSeconds) {
    // Taxiing along the runway's line at 5 m/s up to its line-up at feed time 10.
    if (t < 10.0) return std::make_pair(100.0 - 5.0 * (10.0 - t), -1.0);
    const double rolled = std::max(t - 10.0 - lineUpSeconds, 0.0);
    const double along = 100.0 + rolled * rolled;
    const double height = 2.0 * rolled < 78.0 ? -1.0 : (rolled - 39.0) * 10.0 * 3.28;
    return std::make_pair(along, height);
  };
  struct Case {
    const char* name;
    bool departs;
    double airDelay;
    double rollDelay;
    std::size_t complaints;
    double taxiDelay = std::numeric_limits<double>::quiet_NaN();  // not a number: the roll's
    std::size_t laterThanTaxi = 0;
    double creepKt = 0.0;  // shown creeping on through the 10 s its reports stand lined up
    double aheadUntil = -1.0;  // another of ours stands on the runway 800 m ahead up to this time
    double lineUpSeconds = 10.0;  // its reports stand lined up this long
    double stoodSeconds = 0.0;  // shown standing this long before it creeps
  } cases[] = {
      {"both 30 s behind the feed", false, 30.0, 30.0, 0},
      {"the roll 3 s later", false, 30.0, 33.0, 0},
      {"the roll 8 s later", false, 30.0, 38.0, 1},
      {"the roll 8 s early", false, 38.0, 30.0, 1},
      {"a take-off roll and climb 30 s behind the feed", true, 30.0, 30.0, 0},
      {"a take-off roll 6 s early after its wait lined up", true, 30.0, 24.0, 1},
      {"a take-off roll 3 s late", true, 30.0, 33.0, 0},
      {"a take-off roll 12 s later behind its reports than its taxi", true, 42.0, 42.0, 0, 30.0, 1},
      {"a take-off roll 8 s later behind its reports than its taxi", true, 38.0, 38.0, 0, 30.0, 0},
      {"running through its line-up at 3 kt where its reports stand 10 s", true, 30.0, 30.0, 0, 30.0, 1, 3.0},
      // It rolls at 66 s.
      {"12 s later than its taxi, held by one ahead on its runway until 3 s before", true, 42.0, 42.0, 0, 30.0, 0, 0.0,
       63.0},
      {"12 s later than its taxi, the one ahead gone 20 s before", true, 42.0, 42.0, 0, 30.0, 1, 0.0, 46.0},
      // A quarter of 11 s, 2.75 s, read off poses a second apart as 2 s.
      {"standing 2 s of the 11 s its reports stand, then creeping", true, 30.0, 30.0, 0, 30.0, 0, 3.0, -1.0, 11.0, 2.0},
      {"standing 1 s of the 11 s its reports stand, then creeping", true, 30.0, 30.0, 0, 30.0, 1, 3.0, -1.0, 11.0, 1.0},
  };
  for (const Case& c : cases) {
    Knowledge k = lf_knowledge();
    k.feedToSimSeconds = 4.0;
    FlightFact& fact = k.flights["D-AIMA"];
    if (c.departs) fact.kind = Kind::Departure;
    const auto fed = [&](double t) { return c.departs ? takeoff(t, c.lineUpSeconds) : landing(t); };
    for (int t = 0; t <= 80; ++t) {
      const auto [along, height] = fed(t);
      const auto [lat, lon] = lf_on28(along);
      fact.sent.push_back({static_cast<double>(t), lat, lon, height < 0.0 ? 0.0 : kGround + height});
    }
    std::vector<Pose> poses;
    for (double t = 0.0; t <= 70.0; t += 1.0) {
      const auto [along, height] = fed(t);
      const double lineUpEnd = 10.0 + c.lineUpSeconds;
      const auto [lat, lon] = lf_on28(
          along + (t >= 10.0 && t <= lineUpEnd ? c.creepKt * 0.5144 * std::max(0.0, t - 10.0 - c.stoodSeconds) : 0.0));
      const double groundDelay = t < 10.0 && !std::isnan(c.taxiDelay) ? c.taxiDelay : c.rollDelay;
      const double simT = k.feedToSimSeconds + t + (height < 0.0 ? groundDelay : c.airDelay);
      // What the simulator shows of the air after it already shows the roll, it never shows; a
      // roll shown late has the lift-off wait for it.
      if (!poses.empty() && simT <= poses.back().t) continue;
      poses.push_back({simT, poses.empty() ? "create" : "pose", 1, "D-AIMA", lat, lon,
                       kGround + 8.0 + (height < 0.0 ? 0.0 : height), lf_end28().headingDeg, height < 0.0});
    }
    for (double t = 0.0; t <= c.aheadUntil; t += 1.0) {
      const auto [lat, lon] = lf_on28(900.0);
      poses.push_back({t, t == 0.0 ? "create" : "pose", 2, "OE-LPA", lat, lon, kGround + 8.0, lf_end28().headingDeg, true});
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    std::size_t takeoffs = 0;
    EXPECT_EQ(rollOffItsDelay(lf_attitudeTrace(poses), k, &takeoffs).size(), c.complaints) << c.name;
    EXPECT_EQ(takeoffs, c.departs ? 1u : 0u) << c.name;
    std::size_t taxis = 0;
    EXPECT_EQ(rollLaterThanItsTaxi(lf_attitudeTrace(poses), k, &taxis).size(), c.laterThanTaxi) << c.name;
    EXPECT_EQ(taxis, c.departs ? 1u : 0u) << c.name << ": its taxi and roll measured";
  }
}

TEST(TraceChecks, OneRunwayTakesOneAircraftInTheWayOfAnotherAtATime) {
  // D-AIMA comes in over the threshold of 28 and rolls out; HB-JDA stands at `along`, `aside`.
  struct Case {
    const char* name;
    double along;
    double aside;
    std::size_t complaints;
    double rollMps = 0.0;  // it rolls from the third second on, after the arrival passed over it
    int until = 6;         // it is shown up to this second (lifted off and gone after)
    bool reportsEnded = false;  // its last report a minute before
    double arrivalOffDeg = 0.0;  // the arrival's heading off the runway's in the air
    bool entersAsItPasses = false;  // 90 m aside until the arrival crosses the threshold
  } cases[] = {
      {"lined up 218 m past the threshold", 218.0, 0.0, 1},
      {"holding short, 90 m aside", 60.0, 90.0, 0},
      {"rolled through at the far end", 1900.0, 0.0, 1},
      {"behind the landing, at the threshold after it passed", -1.0, 0.0, 0},
      // Held at its line-up before the threshold, it rolls as the arrival touches down ahead of it.
      {"rolling behind the landing that came over it", -20.0, 0.0, 1, 70.0},
      // A landing 18 s behind a departure is low on its final while that one still rolls.
      {"lifting off far ahead while the landing is short of the threshold", 2100.0, 0.0, 0, 0.0, 2},
      {"lined up 218 m past the threshold where its reports ended a minute before", 218.0, 0.0, 1, 0.0, 6, true},
      // Crossed between two frames: from 530 m short of the threshold to 60 m past it.
      {"lined up 30 m past the threshold, its reports ended, landed over", 30.0, 0.0, 1, 0.0, 6, true},
      {"lined up 30 m past the threshold, creeping on as it is landed over", 30.0, 0.0, 1, 3.0},
      {"entering the runway 30 m past the threshold as the landing crosses it", 30.0, 0.0, 0, 0.0, 6, false, 0.0, true},
      {"lined up 218 m past the threshold crossed low by a landing for another runway", 218.0, 0.0, 0, 0.0, 6, false,
       18.0},
  };
  for (const Case& c : cases) {
    Knowledge k = lf_knowledge();
    if (c.reportsEnded) k.flights["HB-JDA"].sent.push_back({-60.0, 47.46, 8.55, 0.0});
    std::vector<Pose> poses = lf_along28(1, "D-AIMA", {{-600, 100, 0}, {-530, 80, 0}, {60, 40, 0}, {400, -1, 0},
                                                       {470, -1, 0}, {530, -1, 0}});
    for (Pose& p : poses)
      if (!p.ground) p.heading += c.arrivalOffDeg;
    // The one behind only appears on the runway once the arrival has passed it.
    const int from = c.along >= 0.0 || c.rollMps > 0.0 ? 0 : 4;
    for (int i = from; i < c.until; ++i) {
      const double along = c.rollMps > 0.0 ? c.along + c.rollMps * std::max(0, i - 2) : c.along >= 0.0 ? c.along : 60.0;
      const auto [lat, lon] = lf_on28(along, c.entersAsItPasses && i < 2 ? 90.0 : c.aside);
      poses.push_back({static_cast<double>(i), i == from ? "create" : "pose", 2, "HB-JDA", lat, lon, kGround + 8.0,
                       lf_end28().headingDeg, true});
    }
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) { return a.t < b.t; });
    const Complaints shared = runwayShared(lf_attitudeTrace(poses), k);
    EXPECT_EQ(shared.size(), c.complaints) << c.name << ": " << summary(shared);
  }
}

TEST(TraceChecks, OneRegistrationIsOneObjectAndTheAttitudeStaysAnAirliners) {
  const double g = kGround + 8.0;
  const auto together = lf_attitudeTrace({{0, "create", 1, "HB-JDA", 47.46, 8.55, g, 90, true},
                                          {1, "create", 2, "HB-JDA", 47.47, 8.56, g, 200, true},
                                          {2, "pose", 1, "HB-JDA", 47.4601, 8.55, g, 90, true}});
  EXPECT_EQ(sameRegistration(together).size(), 1u) << "a static aircraft under a taxiing one's registration";
  const auto after = lf_attitudeTrace({{0, "create", 1, "HB-JDA", 47.46, 8.55, g, 90, true},
                                       {1, "remove", 1, "HB-JDA", 47.46, 8.55, g, 90, true},
                                       {2, "create", 2, "HB-JDA", 47.47, 8.56, g, 200, true}});
  EXPECT_EQ(sameRegistration(after).size(), 0u) << "made again after the first went";

  struct Case {
    const char* name;
    double pitch;
    double bank;
    std::size_t complaints;
  } cases[] = {
      {"a climb-out at 15 degrees, banked 20", 15.0, 20.0, 0},
      {"a descent at 3 degrees nose down", -3.0, 0.0, 0},
      {"the nose 30 degrees up", 30.0, 0.0, 1},
      {"the nose 12 degrees down", -12.0, 0.0, 1},
      {"banked 40 degrees", 5.0, -40.0, 1},
  };
  for (const Case& c : cases) {
    const auto trace = lf_attitudeTrace({{0, "create", 1, "D-AIMA", 47.5, 8.5, 5000, 90, false, 2.0, 0.0},
                                         {1, "pose", 1, "D-AIMA", 47.5, 8.501, 5000, 90, false, c.pitch, c.bank}});
    EXPECT_EQ(attitudeOutOfRange(trace).size(), c.complaints) << c.name;
  }
}

// A descent near the ground is read over the times the engine set its poses: HB-JNA on short final,
// its pose sent again twice while the engine stalled on a busy machine, then caught up. Computed
// as shown, the same frames are a descent too steep.
TEST(TraceChecks, ADescentNearTheGroundIsReadOverTheTimesTheEngineSetItsPoses) {
  const Knowledge k = lf_knowledge();
  struct Frame {
    double t, lat, lon, alt, computedAge;
  };
  const Frame frames[] = {{246.01, 47.451804, 8.567566, 1706.0, 0.174}, {247.00, 47.451804, 8.567566, 1706.0, 1.170},
                        {248.02, 47.452779, 8.566250, 1684.0, 0.115}, {249.02, 47.452779, 8.566250, 1684.0, 1.118},
                        {250.00, 47.453287, 8.565564, 1672.6, 0.423}, {251.03, 47.454825, 8.563486, 1631.6, 0.121},
                        {252.03, 47.455343, 8.562787, 1616.7, 0.116}, {253.02, 47.455845, 8.562110, 1602.3, 0.057}};
  for (const bool asComputed : {true, false}) {
    std::string text =
        "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail,pitch_deg,bank_deg,vs_fpm,gs_kt,age_s,"
        "computed_age_s\n";
    for (const Frame& p : frames)
      text += fmt::format("{:.2f},pose,1012,HB-JNA,{:.6f},{:.6f},{:.1f},317.6,0,HB-JNA,1,0,-695,150,0.04,{:.3f}\n", p.t,
                          p.lat, p.lon, p.alt, asComputed ? p.computedAge : 0.054);
    const tracepicture::Trace trace = tracepicture::parseTrace(text, "test");
    EXPECT_EQ(steepNearTheGround(trace, k).size(), asComputed ? 0u : 1u) << (asComputed ? "as computed" : "all fresh");
  }
}

// HB-JNA on short final on a machine that starved the program: poses shown up to 1.9 s after the
// engine computed them, then its catch-up at twice the pace for two seconds, 1,500 ft/min read at
// 99 ft where its reports descend 846. Across the stall and its catch-up it descends as reported;
// the same frames on a machine that did not starve, or a real dive beside the stall, are too steep.
TEST(TraceChecks, ABusyMachinesCatchUpIsNoSteepDescent) {
  const Knowledge k = lf_knowledge();
  struct Frame {
    double t, lat, lon, alt, computedAge;
  };
  const Frame frames[] = {
      {244.00, 47.450637, 8.569141, 1736.8, 0.779}, {245.02, 47.450637, 8.569141, 1736.8, 1.799},
      {246.00, 47.451929, 8.567396, 1707.5, 0.154}, {247.01, 47.451929, 8.567396, 1707.5, 1.147},
      {248.01, 47.452242, 8.566974, 1699.1, 1.011}, {249.01, 47.452755, 8.566281, 1685.4, 0.759},
      {250.02, 47.452755, 8.566281, 1685.4, 1.770}, {251.02, 47.453268, 8.565589, 1671.6, 0.419},
      {252.02, 47.453781, 8.564896, 1657.9, 0.567}, {253.04, 47.454294, 8.564204, 1644.1, 0.919},
      {254.02, 47.454294, 8.564204, 1644.1, 1.900}, {255.01, 47.455320, 8.562819, 1616.6, 0.399},
      {256.00, 47.455832, 8.562126, 1602.6, 0.565}, {257.02, 47.456858, 8.560741, 1574.4, 0.077},
      {258.01, 47.457884, 8.559356, 1546.2, 0.183}, {259.02, 47.458730, 8.558214, 1524.2, 0.257},
      {260.03, 47.459411, 8.557295, 1508.7, 0.093}, {261.00, 47.459971, 8.556539, 1495.9, 0.055},
      {262.02, 47.460490, 8.555838, 1484.1, 0.059}, {263.01, 47.460999, 8.555152, 1472.5, 0.070},
      {264.02, 47.461515, 8.554455, 1460.8, 0.058}, {265.02, 47.462022, 8.553770, 1450.2, 0.059}};
  const struct {
    const char* name;
    bool starved, dives;
    std::size_t complaints;
  } cases[] = {
      {"the catch-up after a starved engine", true, false, 0},
      {"the same frames, none shown late", false, false, 1},
      {"a dive of 2,400 ft/min from 257 s beside the stall", true, true, 1},
  };
  for (const auto& c : cases) {
    std::string text =
        "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail,pitch_deg,bank_deg,vs_fpm,gs_kt,age_s,"
        "computed_age_s\n";
    for (const Frame& p : frames) {
      const double alt = c.dives && p.t > 257.0 ? 1574.4 - 40.0 * (p.t - 257.02) : p.alt;
      text += fmt::format("{:.2f},pose,1012,HB-JNA,{:.6f},{:.6f},{:.1f},317.6,0,HB-JNA,1,0,-846,150,0.04,{:.3f}\n", p.t,
                          p.lat, p.lon, alt, c.starved ? p.computedAge : 0.054);
    }
    EXPECT_EQ(steepNearTheGround(tracepicture::parseTrace(text, "test"), k).size(), c.complaints) << c.name;
  }
}

// A pause of the simulator's flight: the program flew an arrival on unseen through its landing
// and set it anew on the taxiway once the flight ran again. That one leap is no motion and no
// touch-down; the same leap with no pause between is a teleport and a touch-down off the runway.
// A stop of the program itself shows no pause, only the last pose it computed shown long after:
// the summary's touch-downs and landings do not count that leap either. They still count it where
// only another object's pose was old (a static's, say), or where it comes after the seconds a
// stopped program takes to set its objects anew.
TEST(TraceChecks, TheLeapAtAResumptionIsNoMotionAndNoTouchDown) {
  const Knowledge k = lf_knowledge();
  enum class Between { pause, nothing, stop, anotherOld, stopLongBefore };
  for (const Between between :
       {Between::pause, Between::nothing, Between::stop, Between::anotherOld, Between::stopLongBefore}) {
    const bool paused = between == Between::pause;
    const bool stopped = between == Between::stop;
    const bool anotherOld = between == Between::anotherOld;
    const bool longBefore = between == Between::stopLongBefore;
    // Each pose as the stand-in writes it: set 0.034 s and computed 0.054 s before its frame.
    const auto pose = [](double t, const char* event, double lat, double lon, double alt, double heading, int ground,
                         double computedAge = 0.054) {
      return fmt::format("{:.2f},{},1011,D-AIMA,{:.6f},{:.6f},{:.1f},{:.1f},{},D-AIMA,0,0,0,0,0.034,{:.3f}", t, event,
                         lat, lon, alt, heading, ground, computedAge);
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i)
      lines.push_back(pose(94 + i, i ? "pose" : "create", 47.456507 + 0.0000730 * i, 8.589264 - 0.001018 * i,
                           1668.0 - 13.3 * i, 276.1, 0));
    const double after = paused ? 189.0 : stopped || anotherOld ? 160.0 : longBefore ? 165.0 : 99.0;
    if (paused) {
      lines.push_back("98.50,pause,,,0,0,0,0,0,,0,0,0,0,,");
      lines.push_back("188.50,resume,,,0,0,0,0,0,,0,0,0,0,,");
      // The paused picture, still shown until the program's first poses after the pause.
      lines.push_back(pose(188.53, "pose", 47.456799, 8.585191, 1614.8, 276.1, 0, 90.03));
    }
    // Stopped, the program's first pass still moves it on from where it stood, in the air.
    if (stopped || longBefore) lines.push_back(pose(158.53, "pose", 47.456799, 8.585191, 1614.8, 276.1, 0, 60.08));
    if (anotherOld) lines.push_back("158.53,pose,1001,Static,47.452109,8.539888,1425.3,180.0,1,N601FE,0,0,0,0,0.034,60.080");
    if (stopped || anotherOld || longBefore)
      lines.push_back(pose(longBefore ? 164.03 : 159.03, "pose", 47.456872, 8.584173, 1601.5, 276.1, 0));
    for (int i = 0; i < 5; ++i)
      lines.push_back(pose(after + i, "pose", 47.457986 + 0.0000082 * i, 8.546010 - 0.000122 * i, 1425.3, 275.5, 1));
    std::string text =
        "t_s,event,object_id,title,lat,lon,alt_ft,heading_deg,on_ground,tail,pitch_deg,bank_deg,vs_fpm,gs_kt,age_s,"
        "computed_age_s\n";
    for (const std::string& line : lines) text += line + "\n";
    const tracepicture::Trace trace = tracepicture::parseTrace(text, "test");
    const std::size_t expected = paused || stopped ? 0u : 1u;
    const char* what = paused ? "paused" : stopped ? "the program stopped" : anotherOld ? "another object's pose old"
                                                   : longBefore ? "set 6 s after its old pose" : "not paused";
    if (paused || between == Between::nothing) {
      EXPECT_EQ(teleporting(trace, k).size(), expected) << what;
      EXPECT_EQ(steepNearTheGround(trace, k).size(), expected) << what;
    }
    EXPECT_EQ(landingsOffTheRunway(trace, k).size(), expected) << what;
    EXPECT_EQ(tracepicture::touchDowns(trace, lf_zurich()).size(), expected) << what;
    EXPECT_EQ(tracepicture::countAirportMoments(trace).landed, expected) << what;
  }

  // Three airliners at 150 kt and 3,000 ft, paused from 40.5 s to 60.5 s: after it HB-JXB is set
  // anew `lateBy` s after the others, or hangs where the pause left it for 20 s.
  // `alone`: HB-JXB is the only flyer, and no other pose after the resumption says when the
  // program's first pass came.
  const struct { const char* name; bool paused, frozen; double lateBy; std::size_t slow; bool alone = false; } frozenCases[] = {
      {"set anew with the others", true, false, 0.0, 0}, {"set anew a frame after the others", true, false, 1.0, 0},
      {"left hanging after the resumption", true, true, 0.0, 1}, {"left hanging with no pause", false, true, 0.0, 1},
      {"alone, set anew", true, false, 0.0, 0, true}, {"alone, left hanging after the resumption", true, true, 0.0, 1, true}};
  for (const auto& c : frozenCases) {
    std::vector<std::string> lines;
    if (c.paused) lines = {"40.50,pause,,,0,0,0,0,0,,0,0,0,0,,", "60.50,resume,,,0,0,0,0,0,,0,0,0,0,,"};
    const double stoodAt = (c.paused ? 40.0 : 60.0) - 0.054;
    for (int n = 0; n < 3; ++n) {
      if (c.alone && n != 1) continue;
      const std::string tail = fmt::format("HB-JX{}", "ABC"[n]);
      const auto pose = [&](double t, double engineAt) {
        const auto [lat, lon] = lf_on28(-9000.0 + 150.0 * 0.5144 * engineAt, 400.0 * (n + 1));
        lines.push_back(fmt::format("{:.2f},{},{},{},{:.6f},{:.6f},{:.1f},{:.1f},0,{},0,0,0,0,0.034,{:.3f}", t,
                                    t == 0.0 ? "create" : "pose", 1101 + n, tail, lat, lon, kGround + 3000.0,
                                    lf_end28().headingDeg, tail, t - engineAt));
      };
      for (int t = 0; t <= 80; ++t) {
        const bool stood = n == 1 && ((c.frozen && t > stoodAt) || (c.paused && t > 60 && t < 61 + c.lateBy));
        if (!c.paused || t <= 40 || t > 60) pose(t, t == 0 ? 0.0 : stood ? stoodAt : t - 0.054);
      }
      if (c.paused) pose(60.53, 40.0 - 0.054);  // the paused picture
    }
    const auto trace = lf_timeOrderedTrace(lines, ",pitch_deg,bank_deg,vs_fpm,gs_kt,age_s,computed_age_s");
    const Complaints slow = slowInTheAir(trace, k), leaps = teleporting(trace, k), late = posesComputedLate(trace, k);
    EXPECT_EQ(slow.size(), c.slow) << c.name << ": " << summary(slow);
    EXPECT_TRUE(slow.empty() || slow[0].starts_with("HB-JXB")) << c.name << ": " << summary(slow);
    EXPECT_EQ(leaps.size() + late.size(), 0u) << c.name << ": " << summary(leaps) << summary(late);
  }

  // F-GKCX's object, asked for just before a pause at its place then, is made at `madeAt`, shown
  // there while the simulator waits for its first pose (`shownMade`), then set 260 m on, where its
  // reports had it taxiing by then. The program's first pass comes at 61.01 s.
  const struct { const char* name; double madeAt; bool shownMade; std::size_t leaps; } madeCases[] = {
      {"made in the first frame after the resumption", 60.52, false, 0},
      {"made after the first pass, shown where it was made", 61.21, true, 0},
      {"made 3 s after the resumption", 63.52, false, 1},
      {"made 3 s after the resumption, shown where it was made", 63.52, true, 1}};
  for (const auto& c : madeCases) {
    std::vector<std::string> lines = {"40.50,pause,,,0,0,0,0,0,,0,0,0,0,,", "60.50,resume,,,0,0,0,0,0,,0,0,0,0,,"};
    const auto line = [&](double t, const char* event, int id, const char* tail, double lat, double lon, double alt,
                          double heading, int ground, double age = 0.034) {
      const std::string ages = event[0] == 'p' ? fmt::format("{:.3f},{:.3f}", age, age + 0.02) : ",";
      lines.push_back(fmt::format("{:.2f},{},{},{},{:.6f},{:.6f},{:.1f},{:.1f},{},{},0,0,0,0,{}", t, event, id, tail,
                                  lat, lon, alt, heading, ground, tail, ages));
    };
    for (int t = 0; t <= 80; ++t)
      if (t <= 40 || t > 60) {
        const auto [lat, lon] = lf_on28(-9000.0 + 150.0 * 0.5144 * (t + 0.01), 400.0);
        line(t + 0.01, t ? "pose" : "create", 1101, "HB-JXA", lat, lon, kGround + 3000.0, lf_end28().headingDeg, 0);
      }
    line(c.madeAt, "create", 1026, "F-GKCX", 47.441176, 8.568530, kGround, 65.1, 1);
    if (c.shownMade) line(c.madeAt + 0.35, "pose", 1026, "F-GKCX", 47.441176, 8.568530, kGround, 65.1, 1, 0.35);
    for (int i = 0; i < 10; ++i)
      line(c.madeAt + 1.49 + i, "pose", 1026, "F-GKCX", 47.443045 + 0.000033 * i, 8.570652 - 0.000022 * i, kGround,
           338.1, 1);
    const auto trace = lf_timeOrderedTrace(lines, ",pitch_deg,bank_deg,vs_fpm,gs_kt,age_s,computed_age_s");
    const Complaints leaps = teleporting(trace, k), slides = slidingOnTheGround(trace);
    EXPECT_EQ(slides.size(), 0u) << c.name << ": " << summary(slides);
    EXPECT_EQ(leaps.size(), c.leaps) << c.name << ": " << summary(leaps);
  }
}

}  // namespace
