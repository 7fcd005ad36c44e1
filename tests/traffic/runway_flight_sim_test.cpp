// Landings and take-offs at Zurich as a pilot watches them in the stand-in simulator, with the
// runways of its facility data: arrivals of every size on a 3-degree path touch down on the
// runway in its touch-down zone, never sink under the glide path or dive near the ground and
// never vanish in the air; a departure that waits at the line-up takes off; a climb-out follows
// the feed's climb without falling behind or zooming.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <fmt/format.h>

#include "feed/qnh.h"
#include "standin/sim/facility_layout.h"
#include "tests/traffic/engine_sim_fixture.h"
#include "simlink/facility_reader.h"
#include "traffic/adding_stack.h"
#include "traffic/next_position.h"
#include "traffic/removal.h"
#include "traffic/runway_validation.h"
#include "traffic/takeoff.h"

namespace {
using namespace traffic_test;
namespace sim = standin::sim;
constexpr std::uint32_t kSwissHexid = 0x4B1805;
constexpr double kFtPerM = 3.2808399;
constexpr double kMps = 0.5144444444444445;
const double kTan3 = std::tan(3.0 * geo::kDegToRad);

// One landing direction of a runway as the simulator draws it.
struct LandingRunway {
  Lalo threshold;
  double headingDeg = 0.0;
  double groundFt = 0.0;  // the higher of the runway's and the simulator's ground
  double lengthM = 0.0;   // from the threshold
  double halfWidthM = 0.0;
};

Lalo lf_along(const LandingRunway& r, double metres, double rightM = 0.0) {
  const Lalo on = gf_destinationPoint(r.threshold, {r.headingDeg * geo::kDegToRad, metres * kFtPerM});
  if (rightM == 0.0) return on;
  return gf_destinationPoint(on, {(r.headingDeg + 90.0) * geo::kDegToRad, rightM * kFtPerM});
}

// Along-track metres past the threshold and cross-track metres of a position.
std::pair<double, double> lf_relative(const LandingRunway& r, const Lalo& p) {
  const double metres = gf_distanceNm(r.threshold, p) * 1852.0;
  const double off = gf_bearingRad(r.threshold, p) - r.headingDeg * geo::kDegToRad;
  return {metres * std::cos(off), metres * std::sin(off)};
}

// How a type flies its final approach and its roll-out.
struct TypeCase {
  const char* model;
  double approachKt;
  double flareM;  // from the threshold to the first ground report
  double brakingMps2;
  double climbKt;  // climb-out speed
};

const TypeCase kTypes[] = {
    {"C172", 65.0, 300.0, 1.5, 75.0},  {"E190", 128.0, 420.0, 2.0, 160.0}, {"B738", 142.0, 450.0, 2.0, 165.0},
    {"A320", 135.0, 430.0, 2.0, 160.0}, {"B77W", 149.0, 480.0, 1.8, 175.0}, {"A380", 140.0, 500.0, 1.7, 170.0},
};

class RunwayFlightSimTest : public EngineSimLinkTest {
 protected:
  void SetUp() override {
    EngineSimLinkTest::SetUp();
    // The types not among the fixture's models, with their categories and half spans.
    for (const auto& [code, table, halfSpanM] :
         {std::tuple{"A320", &g_largeModels, 17.9}, std::tuple{"A380", &g_heavyModels, 39.8}}) {
      const ModelId id = gf_internModelName(code);
      table->insert(id);
      if (g_wingspanTable.size() <= id) g_wingspanTable.resize(id + 1, 0.0);
      g_wingspanTable[id] = halfSpanM / 1852.0;
    }
    for (const TypeCase& t : kTypes) g_dbaseModelCodes.insert(t.model);
    const std::filesystem::path file = testing_support::sourceDataFolder() / "sim" / "facilities" / "LSZH.json";
    layout_ = sim::readFacilityLayout(file);
    sim::loadFacilityFile(file);
    fieldFt_ = layout_.elevationMetres * sim::kFeetPerMetre;
    const Lalo zurich{layout_.latitude, layout_.longitude};
    Airport park;
    park.code = IcaoCode("LSZH");
    park.iata = IataCode("ZRH");
    park.position = zurich;
    park.altitude = static_cast<std::int32_t>(std::lround(fieldFt_));
    gf_setAirportsNeighbours({}, [park] { return park; });
    sim::UserAircraft user = sim::userAircraft();
    user.latitude = zurich.lat + 0.02;
    user.longitude = zurich.lon + 0.02;
    user.altitude = user.groundAltitude = fieldFt_;
    sim::setUserAircraft(user);
    gf_resetParkRunways();
    gf_resetFacilityReaderForTest();
    connect();
    gf_checkRunwayFacilities(IcaoCode("LSZH"), "stock");
    for (int tick = 0; tick < 1000 && gf_pollRunwayFacilities(); ++tick) {
    }
    ASSERT_EQ(g_parkRunways.size(), 3u) << log();
  }
  void TearDown() override {
    gf_resetParkRunways();
    gf_resetFacilityReaderForTest();
    EngineSimLinkTest::TearDown();
  }

  // The landing direction of the runway whose end bears this number.
  LandingRunway runway(std::uint32_t number) const {
    for (const Runway& r : g_parkRunways) {
      const bool primary = r.primaryNumber == number;
      if (!primary && r.secondaryNumber != number) continue;
      const RunwayThreshold& t = primary ? r.primaryThreshold : r.secondaryThreshold;
      const double displaced = t.enabled ? t.length : 0.0;
      LandingRunway out;
      out.headingDeg = primary ? r.heading : std::fmod(r.heading + 180.0, 360.0);
      out.threshold = gf_destinationPoint(primary ? r.primaryEnd : r.secondaryEnd,
                                          {out.headingDeg * geo::kDegToRad, displaced * kFtPerM});
      out.groundFt = std::max(r.altitude, fieldFt_);
      out.lengthM = r.length - displaced;
      out.halfWidthM = r.width / 2.0;
      return out;
    }
    ADD_FAILURE() << "no runway " << number;
    return {};
  }

  LiveAc& flight(const char* model, std::deque<StreamPoint> points, std::size_t known) {
    // Reports as the intake stamps them: the time the feed gave each is kept apart.
    for (StreamPoint& p : points) p.feedTime = p.time;
    Rec first(kSwissHexid, "SWR100", model);
    first.at(points.front().lalo);
    if (points.front().airborne)
      first.air(points.front().altitude, points.front().groundSpeed, points.front().track);
    else
      first.ground(points.front().groundSpeed, points.front().track);
    LiveAc& ac = addLive(first, SimStatus::buffer, FlightPhase::birth);
    ac.stream = points;
    ac.position = points.front().lalo;
    ac.altitude = points.front().altitude;
    ac.heading = points.front().track * geo::kDegToRad;
    ac.onGround = false;  // as the intake makes it: the creation puts it where it belongs
    known = std::min(known, points.size());
    ac.stream.resize(known);
    later_.assign(points.begin() + static_cast<std::ptrdiff_t>(known), points.end());
    g_liveryChoices[kSwissHexid] = kStandInA320Title;
    return ac;
  }

  // One engine tick with the feed's deliveries (`aheadTicks_` ahead of their time) and a frame every
  // `frameEvery`-th (a tenth: as many frames as ticks take a second); false once the flight has gone.
  bool tick(std::int32_t n, std::int32_t frameEvery = 10, std::int32_t ticks = 1) {
    while (!later_.empty() && later_.front().time - aheadTicks_ <= g_engineTime.load()) {
      if (g_liveAcs.empty()) break;
      gf_engineHooks().decodeExisting(g_liveAcs[0], later_.front());
      later_.pop_front();
    }
    lf_handleAddingStack(ticks);
    if (n % frameEvery == 0) frame();
    return !g_liveAcs.empty() && g_liveAcs[0].simState != SimStatus::removingfromsim;
  }

  // A flight made from its first 3 reports, the rest fed `aheadTicks_` early by tickAll.
  void addFlight(std::uint32_t hexid, const char* callsign, const char* model, std::deque<StreamPoint> points) {
    for (StreamPoint& p : points) p.feedTime = p.time;
    Rec first(hexid, callsign, model);
    first.at(points.front().lalo);
    const bool air = points.front().airborne;
    if (air)
      first.air(points.front().altitude, points.front().groundSpeed, points.front().track);
    else
      first.ground(points.front().groundSpeed, points.front().track);
    LiveAc& ac = addLive(first, SimStatus::buffer, FlightPhase::birth);
    if (!air) ac.origin = IataCode("ZRH");
    ac.altitude = points.front().altitude;
    ac.stream.assign(points.begin(), points.begin() + 3);
    ac.position = points.front().lalo;
    ac.heading = points.front().track * geo::kDegToRad;
    ac.onGround = false;
    fed_.emplace_back(hexid, std::deque<StreamPoint>(points.begin() + 3, points.end()));
    g_liveryChoices[hexid] = kStandInA320Title;
  }
  LiveAc* live(std::uint32_t hexid) {
    for (LiveAc& a : g_liveAcs) if (a.hexid == hexid && a.simState != SimStatus::removingfromsim) return &a;
    return nullptr;
  }
  // The day's aircraft removed and gone, its reports forgotten: the next day starts empty.
  void endDay() {
    fed_.clear();
    withheld_.clear();
    for (LiveAc& a : g_liveAcs)
      if (a.simState != SimStatus::removingfromsim) gf_engineHooks().removeAircraftFromSim(a);
    for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tickAll(10 * i);
    frame(3);
  }
  void tickAll(std::int32_t n) {
    for (auto& [hexid, later] : fed_) {
      LiveAc* ac = live(hexid);
      const auto held = withheld_.find(hexid);
      for (; ac && !later.empty() && later.front().time - aheadTicks_ <= g_engineTime.load(); later.pop_front()) {
        if (held != withheld_.end() && later.front().time >= held->second.first &&
            g_engineTime.load() < held->second.second)
          break;
        gf_engineHooks().decodeExisting(*ac, later.front());
      }
    }
    lf_handleAddingStack(1);
    if (n % 10 == 0) frame();
  }
  // A stop of the program: the engine flies 200 s on unseen at once, as it does after a stall,
  // `watch` seeing every aircraft it moves, then the program runs on for `afterTicks`.
  void stallWatching(const std::function<void(const LiveAc&)>& watch, std::int32_t afterTicks, std::int32_t& n) {
    EngineHooks hooks = gf_engineHooks();
    hooks.updateLiveAc = [&watch, update = hooks.updateLiveAc](LiveAc& ac) {
      const bool erase = update(ac);
      watch(ac);
      return erase;
    };
    gf_setEngineHooks(hooks);
    lf_flyOnUnseen(20000, kAfterStallWhy);
    for (const std::int32_t until = g_engineTime.load() + afterTicks; g_engineTime.load() < until; ++n) tickAll(n);
    gf_setEngineHooks(gf_defaultEngineHooks());
  }

  sim::FacilityLayout layout_;
  double fieldFt_ = 0.0;
  std::vector<std::pair<std::uint32_t, std::deque<StreamPoint>>> fed_;
  // A flight's reports from a time on held back until an engine time: datagrams come late.
  std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> withheld_;
  std::deque<StreamPoint> later_;
  std::int32_t aheadTicks_ = 1000;
};

// The feed of an arrival: a 3-degree path over the threshold at 50 ft, a flare to the first
// ground report flareM past it, the roll-out braking to taxi speed. Reports every `every` ticks,
// or at the feed's own uneven pace (2 to 10 s) when every is 0; the first ground report is
// always among them, as the feed sends the change at once. With `goAroundFt` the reports go
// around instead: down the same path to that height, then climbing at `climbFtMin` for a minute,
// the lowest report among them; with `levelS` a low pass holds that height so long first.
std::deque<StreamPoint> lf_arrivalFeed(const LandingRunway& r, const TypeCase& t, std::int32_t every,
                                       std::int32_t start, double goAroundFt = NAN, double climbFtMin = 0.0,
                                       double levelS = 0.0) {
  const double vapp = t.approachKt * kMps;
  const double startM = -(900.0 - 50.0) / (kTan3 * kFtPerM);  // 900 ft up: the feed's lowest new flight is 700
  const double vTouch = vapp - 3.0 * kMps;
  struct State {
    double x, h, v, vs;
    bool air;
  };
  const auto landing = [&](double seconds) {
    // Time from the start to the threshold and over the flare.
    const double tThreshold = -startM / vapp;
    const double tFlare = t.flareM / ((vapp + vTouch) / 2.0);
    if (seconds <= tThreshold) {
      const double x = startM + vapp * seconds;
      return State{x, 50.0 - x * kTan3 * kFtPerM, vapp, -vapp * kTan3 * kFtPerM * 60.0, true};
    }
    if (seconds < tThreshold + tFlare) {
      const double s = (seconds - tThreshold) / tFlare;
      const double v = vapp + (vTouch - vapp) * s;
      const double x = (vapp * s + (vTouch - vapp) * s * s / 2.0) * tFlare;
      // The sink eases from the path's rate to about 150 ft/min at the wheels.
      const double vs0 = vapp * kTan3 * kFtPerM * 60.0;
      const double h = 50.0 - (vs0 * s - (vs0 - 150.0) * s * s / 2.0) * tFlare / 60.0;
      return State{x, std::max(h, 0.5), v, -(vs0 - (vs0 - 150.0) * s), true};
    }
    const double tr = seconds - tThreshold - tFlare;
    const double v = std::max(12.0, vTouch - t.brakingMps2 * tr);
    const double tStop = (vTouch - 12.0) / t.brakingMps2;
    const double x = t.flareM + (tr < tStop ? vTouch * tr - t.brakingMps2 * tr * tr / 2.0
                                            : vTouch * tStop - t.brakingMps2 * tStop * tStop / 2.0 + 12.0 * (tr - tStop));
    return State{x, 0.0, v, 0.0, false};
  };
  const double tThreshold = -startM / vapp;
  double tTouch = tThreshold + t.flareM / ((vapp + vTouch) / 2.0);
  double tEnd = tTouch + (vTouch - 12.0) / t.brakingMps2 + 10.0;
  std::function<State(double)> at = landing;
  const bool goesAround = std::isfinite(goAroundFt);
  if (goesAround) {
    double tBottom = 0.0;
    while (landing(tBottom).h > goAroundFt) tBottom += 0.01;
    const State bottom = landing(tBottom);
    at = [=](double seconds) {
      if (seconds <= tBottom) return landing(seconds);
      if (seconds <= tBottom + levelS) return State{bottom.x + vapp * (seconds - tBottom), goAroundFt, vapp, 0.0, true};
      const double up = seconds - tBottom - levelS;
      return State{bottom.x + vapp * (up + levelS), goAroundFt + climbFtMin * up / 60.0, vapp, climbFtMin, true};
    };
    tTouch = tBottom;  // the report at the bottom is sent as the touch-down's would be
    tEnd = tBottom + levelS + 60.0;
  }
  std::mt19937 random(static_cast<std::uint32_t>(t.approachKt * 10));
  std::uniform_int_distribution<std::int32_t> interval(200, 1000);
  std::deque<StreamPoint> points;
  bool touchSent = false;
  for (std::int32_t ticks = 0; ticks <= tEnd * 100.0;) {
    double seconds = ticks / 100.0;
    if (!touchSent && seconds >= tTouch) {
      seconds = tTouch + (goesAround ? 0.0 : 0.01);
      touchSent = true;
    }
    const State s = at(seconds);
    StreamPoint p;
    p.lalo = lf_along(r, s.x);
    p.airborne = s.air;
    p.altitude = s.air ? r.groundFt + s.h : 0.0;
    p.groundSpeed = s.v / kMps;
    p.verticalRate = s.vs;
    p.track = r.headingDeg;
    p.time = start + static_cast<std::int32_t>(std::lround(seconds * 100.0));
    if (points.empty() || p.time > points.back().time) points.push_back(p);
    // The touch-down report, then on with the schedule; the lowest of a go-around is sent besides.
    if (goesAround ? seconds < ticks / 100.0 : seconds > ticks / 100.0) continue;
    ticks += every > 0 ? every : interval(random);
  }
  return points;
}

struct LandingWatch {
  bool landed = false;
  double touchAlongM = std::numeric_limits<double>::quiet_NaN();
  double touchCrossM = std::numeric_limits<double>::quiet_NaN();
  double worstUnderFloorFt = -std::numeric_limits<double>::infinity();  // > 0: under the floor
  double worstSinkFtMin = 0.0;  // below 200 ft over the ground, per second
  bool removedInAir = false;
  std::string removedWhere;
  double noseRoseRad = 0.0;  // the most the nose rose in one tick after the touch-down
  double noseDownDegPerS = 0.0;  // the fastest the nose came down after the touch-down
  double worstBalloonFt = 0.0;  // the most it climbed within 3 s below 700 ft on the approach
  double worstRollDropKt = 0.0;  // the most its speed fell from one second to the next on the roll-out
};

TEST_F(RunwayFlightSimTest, ArrivalsOfEveryTypeTouchDownInTheTouchDownZone) {
  // 14 crosses nothing; the approach to 32 passes over 16/34 about 700 m before its threshold.
  for (const std::uint32_t number : {14u, 32u}) {
  const LandingRunway r = runway(number);
  ASSERT_GT(r.lengthM, 2000.0);
  for (const TypeCase& t : kTypes) {
    // 1-s reports, the feed's own pace, and that pace with one report sagging under the field
    // 500 m before the threshold, as a barometric altitude does.
    for (const std::int32_t every : {100, 0, -1}) {
      // The sagging report once per size class is enough.
      if (every < 0 && (number != 14 || (t.model != std::string_view("C172") && t.model != std::string_view("B738") &&
                                          t.model != std::string_view("A380"))))
        continue;
      const std::string what = fmt::format("{} to {} every {}", t.model, number, every);
      std::deque<StreamPoint> feed = lf_arrivalFeed(r, t, std::max(every, 0), g_engineTime.load() + 50);
      if (every < 0) {
        const auto sag = std::find_if(feed.begin(), feed.end(),
                                      [&](const StreamPoint& p) { return lf_relative(r, p.lalo).first > -500.0; });
        ASSERT_NE(sag, feed.end());
        sag->altitude = r.groundFt - 30.0;
      }
      flight(t.model, feed, 3);
      LandingWatch w;
      double lastWheelsFt = NAN;
      std::int32_t lastSecondTick = 0;
      double secondAgoFt = NAN;
      bool wasOnGround = false;
      double noseOff = std::numeric_limits<double>::infinity();
      std::int32_t landedTick = 0;
      std::deque<std::pair<std::int32_t, double>> lastWheels;  // engine time, wheels' height
      std::optional<Lalo> secondAgo;
      double lastSecondKt = NAN;
      double lastPitch = NAN;
      std::int32_t lastPitchTime = 0;
      const std::int32_t limit = feed.back().time - g_engineTime.load() + 3000;
      for (std::int32_t n = 0; n < limit; ++n) {
        const bool there = tick(n);
        if (!there) {
          if (!wasOnGround && std::isfinite(lastWheelsFt) && lastWheelsFt < 2000.0) {
            w.removedInAir = true;
            w.removedWhere = fmt::format("{:.1f} ft up", lastWheelsFt);
          }
          break;
        }
        const LiveAc& ac = g_liveAcs[0];
        if (ac.simState != SimStatus::active) continue;
        const double cg = std::isfinite(ac.cgHeightFt) ? std::max(0.0, ac.cgHeightFt) : 0.0;
        const double wheels = ac.altitude - cg - r.groundFt;
        const auto [along, cross] = lf_relative(r, ac.position);
        const std::int32_t now = g_engineTime.load();
        if (!ac.onGround && !w.landed) {
          while (!lastWheels.empty() && lastWheels.front().first < now - 300) lastWheels.pop_front();
          lastWheels.emplace_back(now, wheels);
          if (wheels < 700.0)
            for (const auto& [when, ft] : lastWheels) w.worstBalloonFt = std::max(w.worstBalloonFt, wheels - ft);
        }
        if (!ac.onGround) {
          // The floor: 2 degrees up from 300 m past the threshold, the ground beyond.
          const double floor = std::max(0.0, (300.0 - along) * std::tan(2.0 * geo::kDegToRad) * kFtPerM) - 10.0;
          w.worstUnderFloorFt = std::max(w.worstUnderFloorFt, floor - wheels);
        }
        if (w.landed && n > landedTick + 1500) break;  // the roll-out's first 15 s tell enough
        if (n % 100 == 0) {
          const double kt = secondAgo ? gf_distanceNm(*secondAgo, ac.position) * 1852.0 / kMps : NAN;
          if (w.landed && std::isfinite(lastSecondKt) && std::isfinite(kt))
            w.worstRollDropKt = std::max(w.worstRollDropKt, lastSecondKt - kt);
          lastSecondKt = kt;
          secondAgo = ac.position;
        }
        if (ac.onGround && !wasOnGround && !w.landed && ac.state == FlightPhase::landing_roll) {
          landedTick = n;
          w.landed = true;
          w.touchAlongM = along;
          w.touchCrossM = cross;
        }
        // After the touch-down the nose only comes down.
        if (w.landed && ac.onGround) {
          const double off = std::fabs(ac.pitch - ac.refPitch);
          w.noseRoseRad = std::max(w.noseRoseRad, off - noseOff);
          noseOff = off;
          if (std::isfinite(lastPitch) && now > lastPitchTime)
            w.noseDownDegPerS = std::max(w.noseDownDegPerS, std::fabs(ac.pitch - lastPitch) * geo::kRadToDeg * 100.0 /
                                                                (now - lastPitchTime));
          lastPitch = ac.pitch;
          lastPitchTime = now;
        }
        if (n - lastSecondTick >= 100) {
          if (std::isfinite(secondAgoFt) && !wasOnGround && std::min(secondAgoFt, wheels) < 200.0)
            w.worstSinkFtMin = std::max(w.worstSinkFtMin, (secondAgoFt - wheels) * 60.0 * 100.0 / (n - lastSecondTick));
          secondAgoFt = wheels;
          lastSecondTick = n;
        }
        wasOnGround = ac.onGround;
        lastWheelsFt = wheels;
      }
      EXPECT_FALSE(w.removedInAir) << what << ": removed " << w.removedWhere;
      EXPECT_TRUE(w.landed) << what;
      EXPECT_GE(w.touchAlongM, 0.0) << what << ": short of the runway";
      EXPECT_LE(w.touchAlongM, std::min(900.0, r.lengthM / 3.0)) << what << ": past the touch-down zone";
      EXPECT_LE(std::fabs(w.touchCrossM), r.halfWidthM) << what;
      EXPECT_LE(w.worstUnderFloorFt, 0.0) << what << ": under the glide path's floor";
      EXPECT_LE(w.worstSinkFtMin, 1500.0) << what << ": too steep near the ground";
      EXPECT_LE(w.noseRoseRad, 1e-9) << what << ": the nose rose on the runway";
      EXPECT_LE(w.noseDownDegPerS, 2.0 + 1e-6) << what << ": the nose slammed down";
      EXPECT_LE(w.worstBalloonFt, 15.0) << what << ": climbed on the approach";
      // Slowing from the touch-down on: no approach speed held to the next report, then dropped.
      EXPECT_LE(w.worstRollDropKt, 7.5) << what << ": a step in the roll-out's speed";
      // The next case starts clean.
      later_.clear();
      if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
      for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
      frame(3);
      ASSERT_TRUE(g_liveAcs.empty()) << what;
    }
  }
  }
}

// A busy machine draws the simulator's frames while the engine's next tick is late: every pose the
// engine sends may be the one shown for a while, the one between two reports of the simulator's
// ground included. An aircraft the simulator has on its wheels is drawn on them, within a foot of
// its standing height, from the flare's last feet on; the ticks' pace does not change that.
TEST_F(RunwayFlightSimTest, AnArrivalOnItsWheelsIsDrawnOnThemHoweverLateTheTicks) {
  const LandingRunway r = runway(14);
  for (const TypeCase& t : kTypes) {
    if (t.model != std::string_view("B738") && t.model != std::string_view("A380")) continue;
    // A frame every tenth tick (the engine keeps up), every tick, and every tick with the reports
    // every 5 s, so that the program's own flare, not a report, meets the runway.
    for (const auto& [frameEvery, every] : {std::pair{10, 100}, std::pair{1, 100}, std::pair{1, 500}}) {
      const std::string what = fmt::format("{} frame every {} ticks, reports every {}", t.model, frameEvery, every);
      flight(t.model, lf_arrivalFeed(r, t, every, g_engineTime.load() + 50), 3);
      double worstOffGearFt = 0.0;
      bool landed = false;
      const std::int32_t limit = later_.back().time - g_engineTime.load() + 3000;
      for (std::int32_t n = 0; n < limit && !(landed && g_liveAcs[0].pitch == g_liveAcs[0].refPitch); ++n) {
        if (!tick(n, frameEvery)) break;
        const LiveAc& ac = g_liveAcs[0];
        landed = landed || ac.state == FlightPhase::landing_roll;
        const auto object = sim::object(ac.objectId);
        if (ac.simState != SimStatus::active || !object || !object->onGround) continue;
        const double offGear = object->altitude - object->groundAltitude - object->staticCg;
        if (std::fabs(offGear) > std::fabs(worstOffGearFt)) worstOffGearFt = offGear;
      }
      EXPECT_TRUE(landed) << what;
      EXPECT_LE(std::fabs(worstOffGearFt), 1.0) << what << ": on the ground, off its gear";
      later_.clear();
      if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
      for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
      frame(3);
      ASSERT_TRUE(g_liveAcs.empty()) << what;
    }
  }
}

// A busy machine's ticks come late (30, 150 and 900 ms): at each moment, the arrival is where
// ticks on time put it, from the approach through the touch-down to the end of its roll-out.
TEST_F(RunwayFlightSimTest, AnArrivalFlownThroughLateTicksIsWhereTicksOnTimePutIt) {
  const LandingRunway r = runway(14);
  const TypeCase& t = kTypes[2];  // B738
  struct Pose {
    Lalo at;
    double altitudeFt, speedKt;
    std::uint32_t state;
  };
  std::map<std::int32_t, Pose> onTime;
  for (const bool late : {false, true}) {
    // Both runs alike up to the first late tick: the counters of the link's pace and the
    // simulator's frames (every tenth engine tick, at most one a tick) kept in step.
    g_addingStackCounters = AddingStackCounters{};
    const std::int32_t start = g_engineTime.load();
    flight(t.model, lf_arrivalFeed(r, t, 100, start + 50), 3);
    const std::int32_t limit = later_.back().time - start + 1500;
    std::size_t compared = 0;
    for (std::int32_t n = 0; g_engineTime.load() - start < limit; ++n) {
      const std::int32_t ticks = !late || n < 1500 ? 1 : std::array{3, 1, 15, 1, 1, 90, 1, 0}[n % 8];
      const std::int32_t before = g_engineTime.load() - start;
      if (!tick(n, std::numeric_limits<std::int32_t>::max(), ticks)) break;
      if ((g_engineTime.load() - start) / 10 != before / 10) frame();
      const LiveAc& ac = g_liveAcs[0];
      if (ac.simState != SimStatus::active) continue;
      const Pose now{ac.position, ac.altitude, ac.speed, ac.state};
      const std::int32_t at = g_engineTime.load() - start;
      if (!late) {
        onTime[at] = now;
        continue;
      }
      const auto same = onTime.find(at);
      if (same == onTime.end()) continue;
      ++compared;
      // A tenth of a second's travel at the speed flown there.
      const double apartM = gf_distanceNm(same->second.at, now.at) * 1852.0;
      EXPECT_LE(apartM, std::max(same->second.speedKt, 5.0) * kMps * 0.1) << "at tick " << at;
      EXPECT_NEAR(now.altitudeFt, same->second.altitudeFt, 2.0) << "at tick " << at;
      EXPECT_EQ(now.state, same->second.state) << "at tick " << at;
    }
    if (late) {
      EXPECT_GT(compared, 100u) << "the late ticks reached the roll-out's end";
    }
    later_.clear();
    if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
    for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
    frame(3);
    ASSERT_TRUE(g_liveAcs.empty());
  }
}

// The feed of a departure: along its taxiway to the holding point 42 m left of the centre line,
// 20 s there, onto the runway and lined up for `waitS`, the roll at the type's acceleration and
// the climb at `climbFtMin` straight ahead with a report every `rollEveryS`. With `creepM` it
// creeps into its line-up: the first report there slow, the standing ones that far beyond it.
std::deque<StreamPoint> lf_departureFeed(const LandingRunway& r, const TypeCase& t, double waitS, double climbFtMin,
                                         std::int32_t start, int rollEveryS = 1, double creepM = 0.0,
                                         double jitterM = 0.0, double stampS = 0.0) {
  std::deque<StreamPoint> points;
  std::int32_t time = start;
  const auto push = [&](double along, double kt, double heightFt, double vs, double rightM = 0.0,
                        double offDeg = 0.0) {
    StreamPoint p;
    p.lalo = lf_along(r, along, rightM);
    p.airborne = heightFt > 0.0;
    p.altitude = p.airborne ? r.groundFt + heightFt : 0.0;
    p.groundSpeed = kt;
    p.verticalRate = vs;
    p.track = std::fmod(r.headingDeg + offDeg + 360.0, 360.0);
    p.time = time;
    p.repeated = !points.empty() && points.back().lalo.lat == p.lalo.lat && points.back().lalo.lon == p.lalo.lon;
    points.push_back(p);
  };
  const auto across = [&](double left, double kt) {
    push(20.0 - left * std::cos(geo::kPi / 4), kt, 0.0, 0.0, -left * std::sin(geo::kPi / 4), 45.0);
  };
  // 15 kt along the taxiway with 3-s reports, slowing for the holding point.
  for (double left = 290.0; left > 80.0; left -= 15.0 * kMps * 3.0, time += 300) across(left, 15.0);
  across(80.0, 8.0);
  time += 300;
  for (int i = 0; i < 4; ++i, time += 500) across(60.0, 0.0);
  // Onto the runway at 10 kt, 45 degrees across it, a stop on the centre line, then the turn to
  // the line-up 40 m past its start.
  for (double left = 60.0 - 10.0 * kMps * 3.0; left > 0.0; left -= 10.0 * kMps * 3.0, time += 300) across(left, 10.0);
  for (int i = 0; i < 3; ++i, time += 300) push(20.0, 0.0, 0.0, 0.0, 0.0, 45.0);
  for (double waited = 0.0; waited < waitS; waited += 5.0, time += 500)
    push(waited == 0.0 ? 40.0 - creepM : 40.0, waited == 0.0 ? 5.0 : 0.0, 0.0, 0.0);
  const double accel = t.model == std::string_view("C172") ? 1.2 : 1.9;
  const double vr = (t.climbKt - 10.0) * kMps;
  double along = 40.0, v = 0.0;
  for (int second = 1; v < vr; time += 100, ++second) {
    v = std::min(vr, v + accel);
    along += v - accel / 2.0;
    if (second % rollEveryS != 0 && v < vr) continue;
    // Stamped late and early in turn, as the app stamps what it relays.
    const bool odd = second / rollEveryS % 2;
    const std::int32_t was = time;
    time += static_cast<std::int32_t>(std::lround((odd ? stampS : -stampS) * 100.0));
    push(along + (odd ? jitterM : -jitterM), v / kMps, 0.0, 0.0);
    time = was;
  }
  double height = 0.0;
  for (int i = 0; i < 120; ++i, time += 100) {
    v = std::min(t.climbKt * kMps, v + 0.5);
    along += v;
    height += climbFtMin / 60.0;
    if (i % rollEveryS == 0) push(along, v / kMps, height, climbFtMin);
  }
  return points;
}

// The feed's altitude at a time, between its reports.
double lf_feedAltitude(const std::deque<StreamPoint>& feed, std::int32_t time) {
  for (std::size_t i = 1; i < feed.size(); ++i) {
    if (feed[i].time < time) continue;
    const StreamPoint& a = feed[i - 1];
    const StreamPoint& b = feed[i];
    const double f = std::clamp(static_cast<double>(time - a.time) / std::max(1, b.time - a.time), 0.0, 1.0);
    return a.altitude + (b.altitude - a.altitude) * f;
  }
  return feed.back().altitude;
}

// The time the feed reaches a distance along a straight run of its reports; NaN off the run.
struct FeedRun {
  std::vector<std::pair<double, std::int32_t>> marks;  // metres, time
  double timeAt(double metres) const {
    for (std::size_t i = 1; i < marks.size(); ++i) {
      const auto& [a, ta] = marks[i - 1];
      const auto& [b, tb] = marks[i];
      if (metres < a || metres > b || !(b > a)) continue;
      return ta + (metres - a) / (b - a) * (tb - ta);
    }
    return NAN;
  }
};

TEST_F(RunwayFlightSimTest, DeparturesWaitAtTheLineUpThenTakeOffAndClimbAsTheFeed) {
  const LandingRunway r = runway(28);
  ASSERT_GT(r.lengthM, 1800.0);  // a long runway: no readiness before the feed lifts off
  // A long wait at the line-up with a report every second on the roll; and as the service mostly
  // reports, every 6 s, after a wait too short to take up what the taxi is late or after a wait,
  // a light aircraft's reports gathering speed at half an airliner's rate. And one creeping into
  // its line-up, its standing reports a hand's width past its last moving one, all of them known
  // while it still taxis.
  struct Departure {
    double waitS;
    int rollEveryS;
    double creepM = 0.0;
    std::int32_t aheadS = 10;
    double jitterM = 0.0;  // the roll's reports this far ahead and behind in turn, as rounded places are
    double stampS = 0.0;   // and stamped this much late and early in turn
    bool lost = false;     // the roll's reports from 45 kt lost up to 8 s into the climb, the rest known
    // of the feed's rate, the least a second of the roll gains: stamped a quarter of their spacing
    // off, a leg may gain at the low end of the band about that rate
    double leastGain = 0.7;
  };
  for (const auto& [t, d] : {std::pair{kTypes[2], Departure{180.0, 1}}, std::pair{kTypes[5], Departure{180.0, 1}},
                             std::pair{kTypes[2], Departure{5.0, 6}}, std::pair{kTypes[5], Departure{5.0, 6}},
                             std::pair{kTypes[0], Departure{5.0, 6}}, std::pair{kTypes[0], Departure{30.0, 6}},
                             std::pair{kTypes[4], Departure{15.0, 4, 0.2, 40}},
                             std::pair{kTypes[2], Departure{30.0, 2, 6.0}},
                             std::pair{kTypes[2], Departure{18.0, 2, 0.0, 10, 1.0}},
                             std::pair{kTypes[2], Departure{18.0, 2, 0.0, 10, 0.0, 0.5}},
                             std::pair{kTypes[2], Departure{18.0, 2, 0.0, 10, 0.0, 0.8}},
                             std::pair{kTypes[5], Departure{18.0, 1, 0.0, 10, 0.0, 0.25, false, 0.4}},
                             std::pair{kTypes[2], Departure{18.0, 2, 0.0, 10, 6.0}},
                             std::pair{kTypes[2], Departure{18.0, 2, 0.0, 10, 6.0, 0.6}},
                             std::pair{kTypes[2], Departure{18.0, 1, 0.0, 45, 0.0, 0.0, true}},
                             std::pair{kTypes[4], Departure{18.0, 2, 0.0, 45, 0.0, 0.0, true}}}) {
    // A narrow-body and the largest; a light aircraft's roll and climb run on the same rules.
    const double climbFtMin = 3000.0;
    const double waitS = d.waitS;
    const std::string what =
        fmt::format("{}, {:.0f}-s wait, {}-s roll reports {} m and {} s off, {} m creep, fed {} s ahead{}", t.model,
                    waitS, d.rollEveryS, d.jitterM, d.stampS, d.creepM, d.aheadS, d.lost ? ", the roll's lost" : "");
    aheadTicks_ = d.aheadS * 100;
    const std::int32_t start = g_engineTime.load() + 50;
    std::deque<StreamPoint> feed =
        lf_departureFeed(r, t, waitS, climbFtMin, start, d.rollEveryS, d.creepM, d.jitterM, d.stampS);
    if (d.lost) {
      const auto airborne = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.airborne; });
      ASSERT_NE(airborne, feed.end());
      const std::int32_t until = airborne->time + 800;
      const auto kept = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.groundSpeed >= 45.0; });
      std::erase_if(feed, [&](const StreamPoint& p) {
        return p.time > kept->time && p.time < until && (p.airborne || p.groundSpeed >= 45.0);
      });
    }
    // The roll as it went, its stamps aside.
    const std::deque<StreamPoint> plain = lf_departureFeed(r, t, waitS, climbFtMin, start, d.rollEveryS, d.creepM);
    // A departure of the park airport: the program predicts its runway where it stops on it.
    flight(t.model, feed, 3).origin = IataCode("ZRH");
    // The straight runs of the feed: the taxiway at 15 kt, and the roll after the wait.
    FeedRun taxiway, roll, climb;
    for (const StreamPoint& p : plain) {
      if (p.airborne) climb.marks.emplace_back(lf_relative(r, p.lalo).first, p.time);
      if (p.groundSpeed == 15.0) taxiway.marks.emplace_back(gf_distanceNm(feed[0].lalo, p.lalo) * 1852.0, p.time);
      if (!p.airborne && p.groundSpeed > 5.0 && p.track == r.headingDeg)
        roll.marks.emplace_back(lf_relative(r, p.lalo).first, p.time);
    }
    ASSERT_GT(taxiway.marks.size(), 5u);
    ASSERT_GT(roll.marks.size(), 20u / d.rollEveryS);
    const auto lineUp = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.groundSpeed == 5.0; });
    ASSERT_NE(lineUp, feed.end());
    bool tookOff = false, removed = false;
    double worstLagFt = 0.0, worstClimbFtMin = 0.0, climbFallsBehind = -1e9;
    std::int32_t lastSecondTick = 0;
    double secondAgoFt = NAN;
    std::vector<std::uint32_t> states;
    std::int32_t liftOffAt = -1, lineUpStateAt = -1, standingTicks = 0;
    std::optional<Lalo> standAt;
    double creptM = 0.0;
    double taxiLagSum = 0.0, leastKt = NAN, fastestRollOverCapKt = -1e9;
    std::int32_t taxiLagCount = 0;
    // The roll's delay behind its feed, least and most, and where it ends; and the delay the
    // aircraft reaches its line-up with (its swing onto the runway from a stop across it may take
    // longer than the feed's).
    double leastRollLag = 1e9, mostRollLag = -1e9, lastRollLag = 0.0, lineUpLag = NAN;
    Lalo secondAgoAt = feed.front().lalo;
    double secondAgoHeading = 0.0, worstSlipDeg = 0.0;
    // Once rolling at 15 kt, each second of the roll gains speed up to the lift-off, near the feed's
    // rate; and flown on from there, the first seconds in the air are no slower.
    double rollSecondAgoKt = NAN, leastRollGainKt = 99.0, mostRollGainKt = 0.0, feedGainKt = 0.0;
    double liftOffKt = NAN, liftOffDropKt = 0.0, climbSecondAgoKt = NAN, leastClimbGainKt = 99.0;
    double lastShownFtMin = NAN, worstShownJumpFtMin = 0.0;
    for (std::size_t i = 1; i < plain.size(); ++i)
      if (!plain[i].airborne && plain[i - 1].groundSpeed > 5.0)
        feedGainKt = std::max(feedGainKt, (plain[i].groundSpeed - plain[i - 1].groundSpeed) * 100.0 / (plain[i].time - plain[i - 1].time));
    const std::int32_t limit = feed.back().time - g_engineTime.load() - 300;
    for (std::int32_t n = 0; n < limit; ++n) {
      if (!tick(n)) {
        removed = true;
        break;
      }
      const LiveAc& ac = g_liveAcs[0];
      if (states.empty() || states.back() != ac.state) states.push_back(ac.state);
      if (ac.simState != SimStatus::active) continue;
      const std::int32_t now = g_engineTime.load();
      leastKt = gf_referenceSpeed(ac, 3) - 5.0;
      if (lineUpStateAt < 0 && ac.state == FlightPhase::takeoff_roll) lineUpStateAt = now;
      if (ac.onGround && ac.state == FlightPhase::taxi && ac.speed > 10.0) {
        // The taxi's delay behind the feed, its own delay.
        const double due = taxiway.timeAt(gf_distanceNm(feed[0].lalo, ac.position) * 1852.0);
        if (std::isfinite(due)) taxiLagSum += now - due, ++taxiLagCount;
      }
      if (ac.onGround && ac.state == FlightPhase::takeoff_roll && ac.speed == 0.0) ++standingTicks;
      // Come to its line-up, it stands in one place until it rolls: it never stands anywhere else.
      if (!std::isnan(lineUpLag) && ac.onGround && ac.state == FlightPhase::takeoff_roll && ac.speed == 0.0) {
        if (!standAt) standAt = ac.position;
        creptM = std::max(creptM, gf_distanceNm(*standAt, ac.position) * 1852.0);
      }
      if (std::isnan(lineUpLag) && ac.onGround && gf_distanceNm(ac.position, lineUp->lalo) * 1852.0 < 1.0)
        lineUpLag = now - lineUp->time;
      // However late the roll, never faster on the runway than the type's roll reaches.
      if (ac.onGround && ac.state == FlightPhase::takeoff_roll)
        fastestRollOverCapKt = std::max(fastestRollOverCapKt, ac.groundStepMetres * 100.0 / kMps - (gf_referenceSpeed(ac, 1) + 30.0));
      if (n % 100 == 0) {
        // The nose against the motion of the last second, on the ground above 3 kt, once it has
        // rolled out of its first report.
        const double metres = gf_distanceNm(secondAgoAt, ac.position) * 1852.0;
        const bool taxiing = ac.state == FlightPhase::taxi || ac.state == FlightPhase::takeoff_roll;
        const double kt = metres / kMps;
        if (ac.onGround && ac.state == FlightPhase::takeoff_roll && rollSecondAgoKt > 15.0) {
          leastRollGainKt = std::min(leastRollGainKt, kt - rollSecondAgoKt);
          mostRollGainKt = std::max(mostRollGainKt, kt - rollSecondAgoKt);
        }
        if (ac.state == FlightPhase::takeoff && std::isnan(liftOffKt)) liftOffKt = rollSecondAgoKt;
        if (ac.state == FlightPhase::takeoff && now - liftOffAt <= 1000) liftOffDropKt = std::max(liftOffDropKt, liftOffKt - kt);
        // The climb-out gathers speed on toward its reports' as the roll did.
        if (ac.state == FlightPhase::takeoff && climbSecondAgoKt < t.climbKt - 5.0)
          leastClimbGainKt = std::min(leastClimbGainKt, kt - climbSecondAgoKt);
        climbSecondAgoKt = ac.state == FlightPhase::takeoff || ac.state == FlightPhase::takeoff_roll ? kt : NAN;
        rollSecondAgoKt = ac.onGround && ac.state == FlightPhase::takeoff_roll ? kt : NAN;
        if (ac.onGround && taxiing && n > 1000 && metres > 3.0 * kMps) {
          const double motion = gf_bearingRad(secondAgoAt, ac.position);
          const double middle = secondAgoHeading + gf_wrapAngle(ac.heading - secondAgoHeading) / 2.0;
          worstSlipDeg = std::max(worstSlipDeg, std::fabs(gf_wrapAngle(middle - motion)) / geo::kDegToRad);
        }
        secondAgoAt = ac.position;
        secondAgoHeading = ac.heading;
      }
      // The vertical speed shown grows from the wheels up, whatever report a leg brings on the way.
      if (ac.state == FlightPhase::takeoff && std::isfinite(lastShownFtMin))
        worstShownJumpFtMin = std::max(worstShownJumpFtMin, std::fabs(ac.nextValue - lastShownFtMin));
      lastShownFtMin = ac.state == FlightPhase::takeoff || ac.state == FlightPhase::takeoff_roll ? ac.nextValue : NAN;
      if (!tookOff && ac.state == FlightPhase::takeoff) liftOffAt = now;
      tookOff = tookOff || ac.state == FlightPhase::takeoff;
      if (ac.onGround && ac.state == FlightPhase::takeoff_roll && ac.speed > 20.0 && taxiLagCount > 0) {
        const double due = roll.timeAt(lf_relative(r, ac.position).first);
        if (std::isfinite(due)) {
          lastRollLag = now - due;
          leastRollLag = std::min(leastRollLag, lastRollLag);
          mostRollLag = std::max(mostRollLag, lastRollLag);
        }
      }
      if (!tookOff) continue;
      const double cg = std::isfinite(ac.cgHeightFt) ? std::max(0.0, ac.cgHeightFt) : 0.0;
      // The climb is as high as its feed was where it is: it may make up what the roll was late.
      const double due = climb.timeAt(lf_relative(r, ac.position).first);
      const double feedAlt = lf_feedAltitude(feed, static_cast<std::int32_t>(std::isfinite(due) ? due : now - lastRollLag));
      if (std::isfinite(due)) climbFallsBehind = std::max(climbFallsBehind, now - due - lastRollLag);
      // Once the feed is 100 ft up, the aircraft keeps with it.
      if (feedAlt > r.groundFt + 100.0) worstLagFt = std::max(worstLagFt, std::fabs(ac.altitude - cg - feedAlt));
      if (n - lastSecondTick >= 100) {
        if (std::isfinite(secondAgoFt))
          worstClimbFtMin = std::max(worstClimbFtMin, (ac.altitude - secondAgoFt) * 6000.0 / (n - lastSecondTick));
        secondAgoFt = ac.altitude;
        lastSecondTick = n;
      }
    }
    std::string seen;
    for (const std::uint32_t s : states) seen += fmt::format(" {}", gf_flightPhaseName(s));
    EXPECT_FALSE(removed) << what << ":" << seen;
    EXPECT_TRUE(tookOff) << what << ":" << seen;
    // The line-up comes from the program's own prediction, before the wait.
    const auto rollStart = std::find_if(feed.begin(), feed.end(), [&](const StreamPoint& p) {
      return !p.airborne && p.groundSpeed > 5.0 && p.track == r.headingDeg && p.time > feed.front().time + 6000;
    });
    ASSERT_NE(rollStart, feed.end());
    ASSERT_GT(lineUpStateAt, 0) << what << ":" << seen;
    EXPECT_LT(lineUpStateAt, rollStart->time - (waitS - 10.0) * 100.0) << what << ": no line-up before the wait";
    // A late line-up gives up at most 8 s of its wait, and rolls off a few seconds before the
    // first moving report to be there at its speed.
    EXPECT_GE(standingTicks, (waitS - 12.0) * 100.0) << what << ": the wait at the line-up cut short";
    EXPECT_LE(creptM, 1.0) << what << ": crept on from where it stood at its line-up, and stood again";
    // The roll keeps the delay the flight taxied with, or what is left of the one it reached its
    // line-up with: never ahead of the taxi's, never further behind than at its line-up.
    ASSERT_GT(taxiLagCount, 100) << what;
    ASSERT_FALSE(std::isnan(lineUpLag)) << what << ": never at its line-up";
    const double taxiLag = taxiLagSum / taxiLagCount;
    const std::string lags = fmt::format("taxi {:.1f} s late, line-up {:.1f} s, roll {:.1f} to {:.1f} s", taxiLag / 100.0,
                                         lineUpLag / 100.0, leastRollLag / 100.0, mostRollLag / 100.0);
    EXPECT_LE(std::fabs(taxiLag), 300.0) << what << ": the taxi off its feed";
    EXPECT_LE(lineUpLag - taxiLag, 1000.0) << what << ": the swing onto the runway far slower than an airliner's; " << lags;
    EXPECT_GE(leastRollLag, std::min(taxiLag, 0.0) - 300.0) << what << ": the roll ahead of the taxi's delay; " << lags;
    EXPECT_LE(mostRollLag, std::max({taxiLag, lineUpLag, 0.0}) + 300.0) << what << ": the roll falling behind; " << lags;
    EXPECT_LE(std::fabs(mostRollLag - leastRollLag), 500.0) << what << ": the roll's delay wavering; " << lags;
    // Across its lost reports the roll gathers speed as its feed did, and keeps its delay.
    if (d.lost) {
      EXPECT_GE(leastRollGainKt, 0.9 * feedGainKt) << what << ": the roll slower across its lost reports";
      EXPECT_LE(mostRollLag - leastRollLag, 150.0) << what << ": the roll fell behind across its lost reports; " << lags;
    }
    // Onto the runway from the stop across it, the nose comes round before the aircraft rolls on.
    EXPECT_LE(worstSlipDeg, 12.0) << what << ": the nose off the motion on the ground";
    EXPECT_LE(fastestRollOverCapKt, 1.0) << what << ": on the runway above the type's highest roll speed";
    EXPECT_GE(leastRollGainKt, std::max(1.0, d.leastGain * feedGainKt)) << what << ": the roll held its speed or slowed";
    EXPECT_LE(mostRollGainKt, 1.3 * feedGainKt + 0.5) << what << ": the roll in spurts, its feed gaining " << feedGainKt;
    EXPECT_LE(liftOffDropKt, 1.0) << what << ": slower in the air than on the runway";
    EXPECT_GE(leastClimbGainKt, 0.5) << what << ": the climb-out held its speed or slowed";
    EXPECT_LE(worstShownJumpFtMin, 200.0) << what << ": the vertical speed shown jumped at the lift-off";
    // The rotation comes between the feed's passing the lowest speed from which the take-off may
    // start (the phase-3 speed, 5 kt less for a steep climb) and its first report in the air: of the
    // roll as it went, where its reports were lost.
    const std::deque<StreamPoint>& flown = d.lost ? plain : feed;
    const auto firstAirborne =
        std::find_if(flown.begin(), flown.end(), [](const StreamPoint& p) { return p.airborne; });
    const auto atLeast =
        std::find_if(flown.begin(), flown.end(), [&](const StreamPoint& p) { return p.groundSpeed >= leastKt; });
    ASSERT_NE(firstAirborne, flown.end());
    ASSERT_NE(atLeast, flown.end());
    EXPECT_GE(liftOffAt - lastRollLag, atLeast->time - 300.0) << what << ": the take-off ahead of the feed";
    EXPECT_LE(liftOffAt - lastRollLag, firstAirborne->time + 300.0) << what << ": the take-off behind the feed";
    EXPECT_LE(worstLagFt, 200.0) << what << ":" << seen;
    EXPECT_LE(climbFallsBehind, 150.0) << what << ": the climb further behind its feed than the roll";
    EXPECT_LE(worstClimbFtMin, 1.5 * climbFtMin) << what;
    later_.clear();
    if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
    for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
    frame(3);
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

// The simulator's new session takes an arrival on its roll-out, on short final too low to be
// made again in the air (remade at 0 kt here), or half-way round its turn off the runway (at -1
// kt), and the program makes it again: the new object rolls on from where the old one was at the
// speed it had, its nose with its motion, and brakes as an airliner does, instead of speeding up
// and braking hard to meet the feed, or stopping dead where the reports end.
TEST_F(RunwayFlightSimTest, AnArrivalMadeAgainOnItsRollOutRollsOnAtItsSpeed) {
  const LandingRunway r = runway(14);
  const TypeCase& t = kTypes[5];
  ASSERT_EQ(t.model, std::string_view("A380"));
  for (const std::int32_t every : {100, 200}) {
    for (const double remakeKt : {135.0, 90.0, 0.0, -1.0}) {
      for (const std::int32_t pauseTicks : {0, 300}) {
        // At a report every 2 s the turn off ends 6 degrees short of the way off, made again or not.
        if (remakeKt < 0.0 && every != 100) continue;
        const std::string what =
            fmt::format("reports every {}, made again at {} kt after {} ticks", every, remakeKt, pauseTicks);
        std::deque<StreamPoint> feed = lf_arrivalFeed(r, t, every, g_engineTime.load() + 50);
        // Lost on short final, its reports end on the roll.
        if (remakeKt == 0.0) std::erase_if(feed, [](const StreamPoint& p) { return !p.airborne && p.groundSpeed < 120.0; });
        // Off the runway 35 degrees to the left at 10 kt.
        for (int i = 0; remakeKt < 0.0 && i < 8; ++i) {
          StreamPoint exit = feed.back();
          exit.time += 300;
          exit.track = r.headingDeg - 35.0;
          exit.lalo = gf_destinationPoint(exit.lalo, {exit.track * geo::kDegToRad, 10.0 / 1200.0 * geo::kFeetPerNm});
          exit.groundSpeed = 10.0;
          feed.push_back(exit);
        }
        flight(t.model, feed, 3);
        bool remade = false;
        std::uint32_t oldObject = 0, madeAs = FlightPhase::birth;
        double speedAtRemake = NAN;
        std::vector<double> kts;  // the new object's speed in each tick it moves
        double worstOffGearFt = 0.0;
        double worstSlipDeg = 0.0;  // the new object's nose off its motion over a tenth of a second
        std::optional<Lalo> lastAt;
        const std::int32_t limit = later_.back().time - g_engineTime.load() + 2000;
        for (std::int32_t n = 0; n < limit && kts.size() < 800; ++n) {
          if (!tick(n)) break;
          LiveAc& ac = g_liveAcs[0];
          const bool onFinal = !ac.onGround && ac.state == FlightPhase::landing && ac.altitude < r.groundFt + 400.0;
          const bool onRoll = ac.onGround && ac.state == FlightPhase::landing_roll && ac.speed <= remakeKt;
          const bool inExit = ac.onGround && ac.legPlan.planKind == PlanKind::runwayExit && ac.legPlan.legFraction > 0.3;
          if (!remade && ac.simState == SimStatus::active &&
              (remakeKt < 0.0 ? inExit : remakeKt == 0.0 ? onFinal : onRoll)) {
            speedAtRemake = ac.speed;
            oldObject = ac.objectId;
            gf_recreateLostLiveAc(ac);
            // The simulator is away a while: the engine's clock stands, the feed goes on.
            for (std::int32_t i = 0; i < pauseTicks / 10; ++i) frame();
            remade = true;
            continue;
          }
          if (!remade || ac.simState != SimStatus::active || ac.objectId == oldObject) continue;
          if (const auto object = sim::object(ac.objectId); object && object->onGround) {
            const double offGear = object->altitude - object->groundAltitude - object->staticCg;
            if (std::fabs(offGear) > std::fabs(worstOffGearFt)) worstOffGearFt = offGear;
            const Lalo at{object->latitude, object->longitude};
            if (n % 10 == 0 && lastAt && gf_distanceNm(*lastAt, at) * 1852.0 > 0.1) {
              const double off = std::fabs(gf_wrapAngle(object->heading - gf_bearingRad(*lastAt, at)));
              worstSlipDeg = std::max(worstSlipDeg, off / geo::kDegToRad);
            }
            if (n % 10 == 0) lastAt = at;
          }
          if (kts.empty()) madeAs = ac.state;
          kts.push_back(ac.groundStepMetres * 100.0 / kMps);
        }
        ASSERT_TRUE(remade) << what;
        EXPECT_EQ(gf_flightPhaseName(madeAs), gf_flightPhaseName(FlightPhase::landing_roll)) << what;
        ASSERT_GE(kts.size(), 300u) << what;
        EXPECT_NEAR(kts.front(), speedAtRemake, 0.15 * speedAtRemake) << what << ": the new object's first tick";
        EXPECT_LE(std::fabs(worstOffGearFt), 1.0) << what << ": the new object on the runway, off its gear";
        EXPECT_LE(worstSlipDeg, 3.0) << what << ": the new object's nose off its motion";
        // Over each half second: at most an airliner's braking, and no speeding up on the roll-out;
        // out of the turn off it picks up its taxi pace as an airliner does.
        const double mostGain = remakeKt < 0.0 ? 2.6 : 1.0;
        for (std::size_t i = 50; i < kts.size(); ++i) {
          const double rate = (kts[i] - kts[i - 50]) * 2.0;
          EXPECT_GE(rate, -6.0 * 1.5) << what << ": from " << kts[i - 50] << " kt to " << kts[i] << " kt in half a second, tick " << i;
          EXPECT_LE(rate, mostGain) << what << ": from " << kts[i - 50] << " kt to " << kts[i] << " kt in half a second, tick " << i;
          if (std::fabs(rate) > 9.0 || rate > mostGain) break;
        }
        later_.clear();
        if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
        for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
        frame(3);
        ASSERT_TRUE(g_liveAcs.empty()) << what;
      }
    }
  }
}

// A B77W's roll-out at Zurich onto the 31-degree exit off runway 32, as the feed reported one (seconds,
// latitude, longitude, feet, knots): 26.6 kt where the exit's two bends begin, 21.8 between them, then
// 20 kt along the taxiway. Wherever its ticks fall against the reports' times, it brakes as a roll-out
// does, takes the exit at about the reports' pace and goes on without a dip or a surge. Beside it: an
// exit whose reports slow to a crawl and stop on the taxiway, and a sharp one it must brake for so that
// its nose follows.
TEST_F(RunwayFlightSimTest, AnArrivalLeavingTheRunwayKeepsAnAirlinersPaceThroughItsExit) {
  struct Report {
    double t, lat, lon, ft, kt;
  };
  const std::vector<Report> roll = {
      {201.40, 47.445747, 8.575741, 2700.0, 150.0}, {207.30, 47.448771, 8.571659, 2625.0, 150.0},
      {211.28, 47.450811, 8.568906, 2575.0, 150.0}, {214.36, 47.452389, 8.566775, 2550.0, 150.0},
      {219.29, 47.454916, 8.563364, 2475.0, 150.0}, {224.57, 47.457622, 8.559710, 2400.0, 150.0},
      {228.27, 47.459519, 8.557150, 2350.0, 150.0}, {231.64, 47.461246, 8.554818, 2300.0, 150.0},
      {236.81, 47.463893, 8.551246, 0.0, 147.7},    {242.47, 47.466554, 8.547655, 0.0, 128.3},
      {248.20, 47.468864, 8.544534, 0.0, 108.6},    {252.89, 47.470469, 8.542365, 0.0, 92.6},
      {257.22, 47.471723, 8.540671, 0.0, 77.8},     {262.82, 47.473021, 8.538917, 0.0, 58.7},
      {268.01, 47.473899, 8.537730, 0.0, 41.2},     {272.38, 47.474398, 8.537056, 0.0, 26.6},
  };
  struct Leg {
    double bearingDeg, kt;  // 0 kt: standing where the last report was
    int reports;
    double everyS;
  };
  struct Case {
    const char* what;
    std::vector<Report> exit;  // after the roll's last report
    std::vector<Leg> legs;     // then
    double leastInExitKt;      // within 60 m of the exit's first report, reports 30 s ahead
    double mostBeyondKt;       // over 60 m past it, short of a stop
    std::vector<std::int32_t> aheads = {1000, 3000};  // ticks the reports come before they are due
  };
  const std::vector<Case> cases = {
      {"the 31-degree exit at 20 kt",
       {{275.02, 47.474556, 8.536707, 0.0, 21.8}, {277.13, 47.474613, 8.536424, 0.0, 20.0},
        {281.78, 47.474736, 8.535814, 0.0, 20.0}, {284.69, 47.474813, 8.535433, 0.0, 20.0},
        {289.47, 47.474940, 8.534806, 0.0, 20.0}, {292.80, 47.475028, 8.534369, 0.0, 20.0},
        {298.51, 47.475180, 8.533620, 0.0, 20.0}, {303.79, 47.475320, 8.532928, 0.0, 20.0},
        {307.30, 47.475429, 8.532486, 0.0, 18.2}},
       {},
       17.0, 24.0},
      // The report after the corner is the slow one: it stays, and the aircraft crawls on.
      {"the 31-degree exit into a crawl and a stop",
       {{275.02, 47.474556, 8.536707, 0.0, 21.8}, {277.13, 47.474613, 8.536424, 0.0, 12.0}},
       {{286.6, 6.0, 1, 4.0}, {286.6, 4.0, 5, 5.0}, {286.6, 0.0, 3, 5.0}},
       0.0, 7.0, {3000}},
      {"a 45-degree exit at 20 kt",
       {{275.02, 47.474556, 8.536707, 0.0, 21.8}},
       {{272.6, 20.0, 8, 4.0}},
       0.0, 21.0, {3000}},
  };
  // The feed's altitudes on a day of QNH 985 hPa.
  const double qnhFt = (985.0 - 1013.25) * 27.3;
  for (const Case& c : cases) {
    // A feed shown 30 s after its time has the way off the runway at hand when it plans the exit.
    for (const std::int32_t aheadTicks : c.aheads) {
      for (std::int32_t phase = 0; phase < 100; phase += 25) {
        const std::string what = fmt::format("{}, reports {} ticks ahead, phase {}", c.what, aheadTicks, phase);
        // On the 3-degree path from 1000 ft over the field, 5 s apart, to its first report.
        std::vector<Report> all;
        const Lalo first{roll[0].lat, roll[0].lon};
        const double back = gf_bearingRad({roll[1].lat, roll[1].lon}, first);
        for (int i = 20; i > 0; --i) {
          const double metres = i * 5.0 * roll[0].kt * kMps;
          const Lalo p = gf_destinationPoint(first, {back, metres * kFtPerM});
          all.push_back({roll[0].t - i * 5.0, p.lat, p.lon, roll[0].ft + metres * kTan3 * kFtPerM, roll[0].kt});
        }
        all.insert(all.end(), roll.begin(), roll.end());
        all.insert(all.end(), c.exit.begin(), c.exit.end());
        for (const Leg& leg : c.legs) {
          for (int i = 0; i < leg.reports; ++i) {
            const Report was = all.back();
            const Lalo p = gf_destinationPoint(
                {was.lat, was.lon}, {leg.bearingDeg * geo::kDegToRad, leg.kt * kMps * leg.everyS * kFtPerM});
            const bool moves = leg.kt > 0.0;
            all.push_back({was.t + leg.everyS, moves ? p.lat : was.lat, moves ? p.lon : was.lon, 0.0, leg.kt});
          }
        }
        std::deque<StreamPoint> feed;
        const std::int32_t start = g_engineTime.load() + 50 + phase;
        for (std::size_t i = 0; i < all.size(); ++i) {
          const Report& a = all[i];
          StreamPoint p;
          p.lalo = {a.lat, a.lon};
          p.airborne = a.ft > 0.0;
          p.altitude = p.airborne ? a.ft + qnhFt : 0.0;
          p.groundSpeed = a.kt;
          p.repeated = i > 0 && a.lat == all[i - 1].lat && a.lon == all[i - 1].lon;
          const Lalo from = i > 0 ? Lalo{all[i - 1].lat, all[i - 1].lon} : p.lalo;
          const Lalo to = i + 1 < all.size() ? Lalo{all[i + 1].lat, all[i + 1].lon} : p.lalo;
          p.track = p.repeated ? feed.back().track : gf_normalizeAngle(gf_bearingRad(from, to)) / geo::kDegToRad;
          p.time = start + static_cast<std::int32_t>(std::lround((a.t - all.front().t) * 100.0));
          feed.push_back(p);
        }
        aheadTicks_ = aheadTicks;
        flight("B77W", feed, 3);
        const Lalo corner{c.exit.front().lat, c.exit.front().lon};
        std::optional<Lalo> lastAt;
        bool reached = false;  // within 30 m of the exit's first report
        double lastKt = NAN, lastHeading = 0.0;
        double worstGain = 0.0, worstLoss = 0.0, worstSlide = 0.0, leastInExit = INFINITY, mostBeyond = 0.0;
        std::string seconds;
        const std::int32_t limit = feed.back().time - g_engineTime.load() + 500;
        // Due at its last moving report.
        const auto moving = std::find_if(feed.rbegin(), feed.rend(), [](const StreamPoint& p) { return !p.repeated; });
        const std::int32_t lastMoving = moving->time - g_engineTime.load();
        for (std::int32_t n = 0; n < limit; ++n) {
          if (!tick(n)) break;
          const LiveAc& ac = g_liveAcs[0];
          if (n % 100 != 0 || ac.simState != SimStatus::active || !ac.onGround) continue;
          const auto object = sim::object(ac.objectId);
          if (!object) continue;
          const Lalo at{object->latitude, object->longitude};
          if (lastAt) {
            const double kt = gf_distanceNm(*lastAt, at) * 1852.0 / kMps;
            const double toCorner = gf_distanceNm(at, corner) * 1852.0;
            if (kt < 45.0) seconds += fmt::format(" {:.1f}", kt);
            if (kt > 3.0 && kt < 60.0) {
              const double middle = lastHeading + gf_wrapAngle(object->heading - lastHeading) / 2.0;
              const double off = std::fabs(gf_wrapAngle(middle - gf_bearingRad(*lastAt, at))) / geo::kDegToRad;
              worstSlide = std::max(worstSlide, off);
            }
            // From the exit on: the roll-out brakes harder than a taxi gathers speed.
            if (kt < 60.0 && !std::isnan(lastKt)) {
              worstLoss = std::max(worstLoss, lastKt - kt);
              if (toCorner < 60.0 || lastKt < 30.0) worstGain = std::max(worstGain, kt - lastKt);
              if (toCorner < 60.0 && kt > 1.0) leastInExit = std::min(leastInExit, kt);
              reached = reached || toCorner < 30.0;
              const bool beyond = reached && toCorner > 60.0;
              if (beyond && n < lastMoving) mostBeyond = std::max(mostBeyond, kt);
            }
            lastKt = kt;
          }
          lastAt = at;
          lastHeading = object->heading;
        }
        EXPECT_LE(worstLoss, 6.0) << what << ":" << seconds;
        EXPECT_LE(worstGain, 3.0) << what << ":" << seconds;
        EXPECT_LE(worstSlide, 5.0) << what << ":" << seconds;
        if (aheadTicks >= 3000) {
          EXPECT_GE(leastInExit, c.leastInExitKt) << what << ":" << seconds;
        }
        EXPECT_LE(mostBeyond, c.mostBeyondKt) << what << ":" << seconds;
        later_.clear();
        if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
        for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
        frame(3);
        ASSERT_TRUE(g_liveAcs.empty()) << what;
      }
    }
  }
}

// Reports that stop in the air for a while, or for good: the aircraft flies on at a speed its type
// flies, a climb at its own, its climb or descent shown as it moves, joins the reports again
// without a dash or a swing about their speed, and when they never come back leaves with a line
// in the log saying why.
TEST_F(RunwayFlightSimTest, AnAircraftWhoseReportsStopInTheAirFliesOnAndRejoins) {
  struct Case {
    const char* model;
    bool departure;
    double silentFromS;  // after the lift-off, or after the first report of an arrival
    double silentS;      // 0: the reports end
  };
  const Case cases[] = {
      {"B738", true, 40.0, 30.0}, {"A380", true, 40.0, 30.0}, {"B738", true, 40.0, 0.0},
      {"B738", false, 10.0, 30.0}, {"A380", false, 10.0, 30.0},
  };
  for (const Case& c : cases) {
    const TypeCase& t = *std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const TypeCase& k) { return k.model == std::string_view(c.model); });
    const std::string what =
        fmt::format("{} {} silent {} s", c.model, c.departure ? "departure" : "arrival", c.silentS);
    const std::int32_t start = g_engineTime.load() + 50;
    std::deque<StreamPoint> feed = c.departure ? lf_departureFeed(runway(28), t, 20.0, 3000.0, start)
                                               : lf_arrivalFeed(runway(14), t, 100, start);
    const auto liftOff = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.airborne; });
    ASSERT_NE(liftOff, feed.end());
    const std::int32_t from = (c.departure ? liftOff->time : start) + static_cast<std::int32_t>(c.silentFromS * 100);
    const std::int32_t until = c.silentS > 0.0 ? from + static_cast<std::int32_t>(c.silentS * 100) : INT32_MAX;
    std::erase_if(feed, [&](const StreamPoint& p) { return p.time > from && p.time <= until; });
    double fastestFeedKt = 0.0;
    for (const StreamPoint& p : feed) fastestFeedKt = std::max(fastestFeedKt, p.groundSpeed);
    LiveAc& made = flight(t.model, feed, 3);
    if (c.departure) made.origin = IataCode("ZRH");
    double slowestKt = INFINITY, fastestKt = 0.0, worstVsOffFtMin = 0.0;
    std::int32_t activeSince = -1, lastSecond = 0;
    double secondAgoFt = NAN, sentSum = 0.0;
    int sentCount = 0;
    bool removed = false, landed = false;
    const std::int32_t limit = feed.back().time - g_engineTime.load() + (c.silentS > 0.0 ? 1500 : 9000);
    for (std::int32_t n = 0; n < limit; ++n) {
      if (!tick(n)) {
        removed = true;
        break;
      }
      const LiveAc& ac = g_liveAcs[0];
      const std::int32_t now = g_engineTime.load();
      if (ac.simState != SimStatus::active) continue;
      if (activeSince < 0) activeSince = now;
      landed = landed || ac.state == FlightPhase::landing_roll;
      if (ac.onGround || ac.state == FlightPhase::takeoff || now - activeSince < 500) {
        secondAgoFt = NAN;
        continue;
      }
      const double kt = ac.groundStepMetres * 100.0 / kMps;
      slowestKt = std::min(slowestKt, kt);
      fastestKt = std::max(fastestKt, kt);
      // The vertical speed sent against the height the aircraft gains, second by second.
      sentSum += ac.nextValue, ++sentCount;
      if (now - lastSecond >= 100) {
        if (std::isfinite(secondAgoFt) && sentCount > 0)
          worstVsOffFtMin = std::max(worstVsOffFtMin, std::fabs(sentSum / sentCount -
                                                                (ac.altitude - secondAgoFt) * 6000.0 / (now - lastSecond)));
        secondAgoFt = ac.altitude, lastSecond = now, sentSum = 0.0, sentCount = 0;
      }
    }
    EXPECT_GE(slowestKt, 100.0) << what << ": an airliner in the air far below its flying speed";
    if (c.departure) { EXPECT_GE(slowestKt, fastestFeedKt - 15.0) << what << ": a climb that brakes"; }
    EXPECT_LE(fastestKt, 1.2 * fastestFeedKt) << what << ": a dash to the reports";
    EXPECT_LE(worstVsOffFtMin, 400.0) << what << ": the vertical speed sent is not the motion shown";
    if (c.silentS > 0.0) {
      EXPECT_FALSE(removed && !landed) << what << ": removed in the air";
      if (!c.departure) { EXPECT_TRUE(landed) << what; }
    } else {
      EXPECT_TRUE(removed) << what;
      EXPECT_NE(log().find("removed in the air"), std::string::npos) << what << ": removed without a reason";
    }
    later_.clear();
    if (!g_liveAcs.empty()) gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
    for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
    frame(3);
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

// Reports that go around before the runway, as a balked landing at 30 ft or a go-around at 200 ft:
// the aircraft flies down with them, turns to the climb at their lowest report, not under it, its
// climb building over seconds, and never touches down.
TEST_F(RunwayFlightSimTest, AnArrivalWhoseReportsGoAroundClimbsWithThemWithoutTouchingDown) {
  struct Case {
    const char* model;
    double bottomFt, climbFtMin;
    // Reports this low come airborne without a height, as the feed gives a slow aircraft's.
    double noHeightBelowFt = 0.0;
  };
  const Case cases[] = {{"C172", 30.0, 704.0},
                        {"C172", 30.0, 704.0, 77.0},
                        {"B738", 200.0, 1800.0},
                        {"A380", 200.0, 1800.0}};
  const LandingRunway r = runway(14);
  for (const Case& c : cases) {
    const TypeCase& t = *std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const TypeCase& k) { return k.model == std::string_view(c.model); });
    for (const std::int32_t every : {100, 0}) {
      const std::string what = fmt::format("{} around at {} ft, reports every {}{}", c.model, c.bottomFt, every,
                                           c.noHeightBelowFt > 0.0 ? ", the lowest without a height" : "");
      std::deque<StreamPoint> feed = lf_arrivalFeed(r, t, every, g_engineTime.load() + 50, c.bottomFt, c.climbFtMin);
      for (StreamPoint& p : feed)
        if (p.airborne && p.altitude - r.groundFt <= c.noHeightBelowFt) p.altitude = 0.0;
      flight(t.model, feed, 3);
      bool touched = false;
      double lowestFt = INFINITY, highestSentFtMin = -INFINITY, worstSwingFtMin = 0.0, lastLegFt = NAN;
      std::deque<std::pair<std::int32_t, double>> sent;  // engine time, vertical speed sent
      const std::int32_t limit = feed.back().time - g_engineTime.load();
      for (std::int32_t n = 0; n < limit; ++n) {
        if (!tick(n)) break;
        const LiveAc& ac = g_liveAcs[0];
        if (ac.simState != SimStatus::active) continue;
        touched = touched || ac.onGround || ac.state == FlightPhase::landing_roll;
        lowestFt = std::min(lowestFt, ac.altitude - r.groundFt);
        const std::int32_t now = g_engineTime.load();
        if (std::isnan(lastLegFt) && now >= feed.back().time - 2000) lastLegFt = ac.altitude;
        while (!sent.empty() && sent.front().first < now - 200) sent.pop_front();
        sent.emplace_back(now, ac.nextValue);
        highestSentFtMin = std::max(highestSentFtMin, ac.nextValue);
        for (const auto& [when, vs] : sent) worstSwingFtMin = std::max(worstSwingFtMin, std::fabs(ac.nextValue - vs));
      }
      ASSERT_FALSE(g_liveAcs.empty()) << what;
      const LiveAc& ac = g_liveAcs[0];
      EXPECT_FALSE(touched) << what << ": touched down";
      EXPECT_GE(lowestFt, c.bottomFt - 3.0) << what << ": under the reports' lowest";
      EXPECT_LE(worstSwingFtMin, 2000.0) << what << ": the vertical speed sent swings within 2 s";
      EXPECT_LE(highestSentFtMin, 1.5 * c.climbFtMin + 1.0) << what << ": yanked up";
      EXPECT_EQ(ac.state, FlightPhase::flying) << what;
      // The last 20 s of the reports: the climb they report.
      EXPECT_NEAR(ac.altitude - lastLegFt, c.climbFtMin / 3.0, c.climbFtMin / 30.0) << what << ": not climbing with them";
      later_.clear();
      gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
      for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) tick(10 * i);
      frame(3);
      ASSERT_TRUE(g_liveAcs.empty()) << what;
    }
  }
}

}  // namespace

namespace {

// One of ours taxiing along a runway, its reports ending while it stands there at `end`.
std::deque<StreamPoint> lf_leftOnRunway(const LandingRunway& r, double fromM, std::int32_t start, std::int32_t end) {
  std::deque<StreamPoint> points;
  for (std::int32_t i = 0, time = start; time <= end; ++i, time += 300) {
    StreamPoint& p = points.emplace_back();
    p.lalo = lf_along(r, fromM + std::min(i, 8) * 15.0 * kMps * 3.0);
    p.groundSpeed = i < 8 ? 15.0 : 0.0, p.track = r.headingDeg, p.time = time, p.repeated = i > 8;
  }
  return points;
}

// Seeded days on 28/10: two departures (same way or facing) 20-60 s apart; one behind ours left on
// the runway; two, one of them late to its line-up by datagrams held up; or one lined up as a low
// pass goes around over the runway ahead. Each rolls in its reports' order, never into another of
// ours, and no later than its line-up's lateness or the runway's other users make it.
TEST_F(RunwayFlightSimTest, DeparturesOfOneRunwayRollInTheirReportsOrderOverSeededDays) {
  const LandingRunway r28 = runway(28), r10 = runway(10);
  const TypeCase* types[] = {&kTypes[1], &kTypes[2], &kTypes[3], &kTypes[4]};
  enum Kind { facing, sameWay, leftOnRunway, lateDatagrams, lowPass, kinds };
#if defined(__SANITIZE_THREAD__)
  constexpr std::uint32_t kDays = kinds;  // a day of each kind for the races; the motion in the other build
#else
  constexpr std::uint32_t kDays = 3 * kinds;
#endif
  for (std::uint32_t seed = 1; seed <= kDays; ++seed) {
    std::mt19937 random(seed);
    const auto kind = static_cast<Kind>(seed % kinds);
    const auto pick = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    struct Dep {
      std::uint32_t hexid;
      const LandingRunway* r;
      std::deque<StreamPoint> feed;
      std::int32_t reportedRoll = 0, lineUpDue = 0;
      FeedRun roll;  // its reported roll: metres along at feed times
      std::int32_t lineUpAt = -1, rollAt = -1, liftOffAt = -1;  // rollAt: its lateness 100 m on
      double taxiLag = NAN;
    };
    std::vector<Dep> deps;
    const std::int32_t start = g_engineTime.load() + 50;
    const double gapS = pick(20.0, 60.0) * (random() % 2 ? 1.0 : -1.0);
    const int late = kind == lateDatagrams ? static_cast<int>(random() % 2) : -1;
    const bool facingPair = kind == facing || (kind == lateDatagrams && random() % 2);
    const TypeCase* typeOf[2] = {};
    for (int i = 0; i < (kind == leftOnRunway || kind == lowPass ? 1 : 2); ++i) {
      Dep d{0x4B1806u + static_cast<std::uint32_t>(i), i == 1 && facingPair ? &r10 : &r28, {}};
      typeOf[i] = types[random() % 4];
      const std::int32_t from = start + (i == 1 ? static_cast<std::int32_t>(gapS * 100.0) : 0) + 8000;
      d.feed = lf_departureFeed(*d.r, *typeOf[i], pick(15.0, 35.0), 2000.0, from, 2);
      deps.push_back(std::move(d));
    }
    const auto rollOf = [](const Dep& d) {
      const auto lineUp =
          std::find_if(d.feed.begin(), d.feed.end(), [](const StreamPoint& p) { return p.groundSpeed == 5.0; });
      return std::find_if(lineUp, d.feed.end(), [](const StreamPoint& p) { return p.groundSpeed > 5.0; })->time;
    };
    if (deps.size() == 2 && deps[0].r == deps[1].r) {
      // The later one enters the runway once the earlier's reports have it 15 s into its roll: no
      // feed has two airliners 20 m apart on a runway.
      Dep& first = rollOf(deps[0]) < rollOf(deps[1]) ? deps[0] : deps[1];
      Dep& second = &first == &deps[0] ? deps[1] : deps[0];
      const std::int32_t enters = std::find_if(second.feed.begin(), second.feed.end(), [&](const StreamPoint& p) {
                                    return std::fabs(lf_relative(*second.r, p.lalo).second) < 30.0;
                                  })->time;
      const std::int32_t shift = rollOf(first) + 1500 - enters;
      if (shift > 0)
        for (StreamPoint& p : second.feed) p.time += shift;
    }
    for (std::size_t i = 0; i < deps.size(); ++i) {
      Dep& d = deps[i];
      const auto lineUp = std::find_if(d.feed.begin(), d.feed.end(), [](const StreamPoint& p) { return p.groundSpeed == 5.0; });
      ASSERT_NE(lineUp, d.feed.end());
      d.lineUpDue = lineUp->time;
      for (auto p = lineUp; p != d.feed.end(); ++p) {
        if (p->airborne) break;
        if (p->groundSpeed > 5.0 && d.reportedRoll == 0) d.reportedRoll = p->time;
        if (p->groundSpeed > 5.0) d.roll.marks.emplace_back(lf_relative(*d.r, p->lalo).first, p->time);
      }
      addFlight(d.hexid, i ? "SWR102" : "SWR101", typeOf[i]->model, d.feed);
      // Its reports from a point of its taxi on come in up to 40 s after they are due.
      if (static_cast<int>(i) == late) {
        const std::int32_t heldFrom = d.feed.front().time + static_cast<std::int32_t>(pick(300.0, 1200.0));
        withheld_[d.hexid] = {heldFrom, heldFrom + static_cast<std::int32_t>(pick(1500.0, 5000.0))};
      }
    }
    constexpr std::uint32_t kLeftHexid = 0x4B1810;
    std::int32_t leftEndsAt = 0, leftGoneAt = -1;
    bool leftSeen = false;
    if (kind == 2) {  // its reports end after the departure's roll is due
      const auto left = lf_leftOnRunway(r28, pick(600.0, 1200.0), start + 5000,
                                        deps[0].reportedRoll + static_cast<std::int32_t>(pick(500.0, 3000.0)));
      leftEndsAt = left.back().time;
      addFlight(kLeftHexid, "SWR110", "B77W", left);
    }
    // A low pass over the departure's line-up at most 20 s before its reports have it lined up, or
    // while it stands there: down to 30 ft, then climbing away.
    constexpr std::uint32_t kPassHexid = 0x4B1A72;
    std::int32_t passLowAt = -1;
    if (kind == lowPass) {
      const TypeCase& t = random() % 2 ? kTypes[0] : kTypes[3];
      const double climbFtMin = t.model == std::string_view("C172") ? 704.0 : 1800.0;
      std::deque<StreamPoint> pass = lf_arrivalFeed(r28, t, 0, 0, 30.0, climbFtMin);
      const auto over = std::find_if(pass.begin(), pass.end(),
                                     [&](const StreamPoint& p) { return lf_relative(r28, p.lalo).first > 40.0; });
      ASSERT_NE(over, pass.end());
      const Dep& d = deps[0];
      const std::int32_t overAt = d.lineUpDue + static_cast<std::int32_t>(pick(-2000.0, d.reportedRoll - d.lineUpDue));
      const std::int32_t shift = overAt - over->time;
      for (StreamPoint& p : pass) p.time += shift;
      addFlight(kPassHexid, "SWR172", t.model, pass);
    }
    std::sort(deps.begin(), deps.end(), [](const Dep& a, const Dep& b) { return a.reportedRoll < b.reportedRoll; });
    const std::string what = fmt::format("seed {}, kind {}, {:.0f} s apart", seed, static_cast<int>(kind), gapS);
    std::int32_t limit = 0;
    for (const Dep& d : deps) limit = std::max(limit, d.feed.back().time - g_engineTime.load());
    std::string faults;
    for (std::int32_t n = 0; n < limit; ++n) {
      tickAll(n);
      const std::int32_t now = g_engineTime.load();
      if (const LiveAc* left = kind == 2 ? live(kLeftHexid) : nullptr)
        leftSeen = leftSeen || left->simState == SimStatus::active;
      else if (leftSeen && leftGoneAt < 0)
        leftGoneAt = now;
      if (const LiveAc* pass = kind == lowPass ? live(kPassHexid) : nullptr) {
        const auto [along, cross] = lf_relative(r28, pass->position);
        const bool low = pass->onGround || pass->altitude - r28.groundFt < 300.0;
        if (pass->simState == SimStatus::active && low && along > 0.0 && along < r28.lengthM && std::fabs(cross) < 60.0)
          passLowAt = now;
      }
      for (Dep& d : deps) {
        const LiveAc* ac = live(d.hexid);
        if (!ac || ac->simState != SimStatus::active) continue;
        const auto [along, cross] = lf_relative(*d.r, ac->position);
        if (d.lineUpAt < 0 && ac->onGround && ac->state == FlightPhase::takeoff_roll && along > 0.0)
          d.lineUpAt = now, d.taxiLag = now - d.lineUpDue;
        if (d.rollAt < 0 && ac->onGround && along > 100.0 && std::fabs(cross) < 20.0) {
          d.rollAt = now - static_cast<std::int32_t>(d.roll.timeAt(along));
          // Nothing of ours on its wheels on the runway ahead, bar a departure whose reports roll later.
          for (const LiveAc& other : g_liveAcs) {
            if (&other == ac || !other.onGround || other.simState != SimStatus::active) continue;
            const auto [a, c] = lf_relative(*d.r, other.position);
            const auto next = std::find_if(deps.begin(), deps.end(), [&](const Dep& e) { return e.hexid == other.hexid; });
            const bool after = next != deps.end() && next->reportedRoll > d.reportedRoll;
            if (!after && a > along && a < d.r->lengthM + 10.0 && std::fabs(c) < 40.0)
              faults += fmt::format(" {:X} rolled with {} ahead {:.0f} m on;", d.hexid, other.callsign, a - along);
          }
        }
        // Nor ever on its wheels near another of ours on the runway, or under one low over it.
        for (const LiveAc& other : g_liveAcs) {
          if (&other == ac || !ac->onGround || !(ac->speed > 30.0)) continue;
          const double apart = gf_distanceNm(other.position, ac->position) * 1852.0;
          if (other.onGround ? apart < 80.0 : apart < 150.0 && other.altitude - r28.groundFt < 100.0)
            faults += fmt::format(" {:X} at {:.0f} kt ran at {};", d.hexid, ac->speed, other.callsign);
        }
        if (d.liftOffAt < 0 && !ac->onGround && ac->state == FlightPhase::takeoff) d.liftOffAt = now;
      }
      if (std::all_of(deps.begin(), deps.end(), [](const Dep& d) { return d.liftOffAt >= 0; })) break;
    }
    EXPECT_EQ(faults, "") << what;
    for (std::size_t i = 0; i < deps.size(); ++i) {
      const Dep& d = deps[i];
      ASSERT_GE(d.liftOffAt, 0) << what << ": " << d.hexid << " never lifted off";
      ASSERT_FALSE(std::isnan(d.taxiLag)) << what;
      if (i > 0) {
        EXPECT_GT(d.liftOffAt, deps[i - 1].liftOffAt) << what << ": out of its reports' order";
      }
      // As late as it taxied, or held until the one ahead was off its wheels, then rolled at once.
      std::int32_t most = std::max<std::int32_t>(0, static_cast<std::int32_t>(d.taxiLag)) + 500;
      const std::int32_t rollDue = static_cast<std::int32_t>(d.roll.timeAt(100.0));
      if (i > 0) most = std::max(most, deps[i - 1].liftOffAt + 1500 - rollDue);
      if (kind == leftOnRunway && leftGoneAt >= 0) most = std::max(most, leftGoneAt + 1500 - rollDue);
      if (kind == lowPass && passLowAt >= 0) most = std::max(most, passLowAt + 1500 - rollDue);
      EXPECT_LE(d.rollAt, most) << what << ": " << d.hexid << " rolled late; at its line-up " << d.taxiLag / 100.0 << " s";
    }
    if (kind == lowPass) {
      EXPECT_GE(passLowAt, 0) << what << ": the pass never came low over the runway";
    }
    if (kind == leftOnRunway) {
      EXPECT_GE(leftGoneAt, 0) << what << ": the one left on the runway stayed";
      EXPECT_LE(leftGoneAt, leftEndsAt + 1000) << what << ": it stood on the runway after its reports ended";
      EXPECT_NE(log().find("its reports ended on runway"), std::string::npos) << what;
    }
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

// One of ours crossing a runway `atM` along it at 15 kt, `offDeg` off its heading (beyond 90: against
// it), 150 m each side of the centre line, on it 40 m out at `entersAt`, standing `standS` on it.
std::deque<StreamPoint> lf_crosserFeed(const LandingRunway& r, double atM, double offDeg, std::int32_t entersAt,
                                       double standS) {
  const double step = 15.0 * kMps * 3.0, side = offDeg * geo::kDegToRad;
  std::deque<StreamPoint> points;
  std::int32_t time = entersAt - static_cast<std::int32_t>(110.0 / step * 300.0);
  const auto push = [&](double m, double kt) {
    StreamPoint& p = points.emplace_back();
    p.lalo = lf_along(r, atM + m * std::cos(side), m * std::sin(side)), p.groundSpeed = kt, p.time = time;
    p.track = std::fmod(r.headingDeg + offDeg + 360.0, 360.0), p.repeated = kt == 0.0 && points.size() > 1;
    time += 300;
  };
  for (double m = -150.0; m < 0.0; m += step) push(m, 15.0);
  for (double stood = 0.0; stood <= standS; stood += 3.0) push(0.0, 0.0);
  for (double m = step; m <= 150.0; m += step) push(m, 15.0);
  return points;
}

// Seeded days on 28 and 10: one of ours crosses 600-1500 m ahead of a departure, straight or at a
// slant either way, from 20 s before its reports roll it to 15 s after, and stands on it 3-25 s. The
// departure never starts or goes on with a roll toward it: it stands, or brakes as a rejected
// take-off does, and rolls once the runway is clear. On the last days another departure lines up
// 250-400 m further on instead and starts its roll as this one taxis into its line-up: no roll to
// give up, this one stands there as long as its reports do, and rolls.
TEST_F(RunwayFlightSimTest, ADepartureNeverRollsAtOneOfOursCrossingItsRunwayOverSeededDays) {
  const LandingRunway runways[] = {runway(28), runway(10)};
  constexpr std::uint32_t kDepHexid = 0x4B1806, kOtherHexid = 0x4B1C05;
  // A feed's line-up report, and its first report rolling from there.
  const auto lineUpOf = [](auto& feed) {
    return std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.groundSpeed == 5.0; });
  };
  const auto rollOf = [&](auto& feed) {
    return std::find_if(lineUpOf(feed), feed.end(), [](const StreamPoint& p) { return p.groundSpeed > 5.0; });
  };
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    std::mt19937 random(seed * 7919u);
    const auto pick = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const bool departureAhead = seed > 12;
    const LandingRunway& r = runways[seed % 2];
    const TypeCase& type = kTypes[1 + random() % 4];
    const double waitS = departureAhead ? pick(55.0, 65.0) : pick(15.0, 35.0);
    std::deque<StreamPoint> dep = lf_departureFeed(r, type, waitS, 2000.0, g_engineTime + 6000, 2);
    // Behind another's roll it taxis on along the runway from its stop across it into its line-up.
    if (departureAhead) {
      const auto at = lineUpOf(dep) - dep.begin();
      for (auto p = dep.begin() + at; p != dep.end(); ++p) p->time += 600;
      for (const double m : {33.5, 27.0}) {
        StreamPoint on = dep[at];
        on.lalo = lf_along(r, m), on.groundSpeed = 6.0, on.time -= 300;
        dep.insert(dep.begin() + at, on);
      }
    }
    const auto lineUp = lineUpOf(dep);
    const std::int32_t rollDue = rollOf(dep)->time;
    const double lineUpM = lf_relative(r, lineUp->lalo).first;
    const double atM = 40.0 + pick(600.0, 1500.0), offDeg = std::array{90.0, -90.0, 45.0, -135.0}[random() % 4];
    const auto entersAt = rollDue + static_cast<std::int32_t>(pick(-2000.0, 1500.0));
    const double standS = pick(3.0, 25.0);
    addFlight(kDepHexid, "SWR101", type.model, dep);
    std::string what;
    if (departureAhead) {
      LandingRunway further = r;
      further.threshold = lf_along(r, pick(250.0, 400.0));
      const TypeCase& first = kTypes[1 + random() % 3];
      std::deque<StreamPoint> other = lf_departureFeed(further, first, pick(15.0, 35.0), 2000.0, 0, 2);
      const auto shift = lineUp->time + static_cast<std::int32_t>(pick(-300.0, 300.0)) - rollOf(other)->time;
      for (StreamPoint& p : other) p.time += shift;
      addFlight(kOtherHexid, "SWR100", "A320", other);
      what = fmt::format("seed {}, {} on {:.0f}, the one ahead rolls {:.1f} s after this one's line-up is due", seed,
                         type.model, r.headingDeg, (rollOf(other)->time - lineUp->time) / 100.0);
    } else {
      addFlight(kOtherHexid, "SWR180", "A320", lf_crosserFeed(r, atM, offDeg, entersAt, standS));
      what = fmt::format("seed {}, {} on {:.0f}, crossed {:.0f} m on at {:.0f} deg {:.1f} s after its roll is due, "
                         "{:.0f} s on it",
                         seed, type.model, r.headingDeg, atM, offDeg, (entersAt - rollDue) / 100.0, standS);
    }
    const std::size_t logFrom = log().size();
    std::string faults;
    std::int32_t inWaySince = -1, clearedAt = -1, lateStand = 0, linedUpAt = -1, stoodLinedUp = 0;
    double secondAgoKt = NAN, worstDropKt = 0.0;
    Lalo secondAgo{};
    bool lifted = false;
    for (std::int32_t n = 0, end = dep.back().time + 6000 - g_engineTime; n < end && !lifted; ++n) {
      tickAll(n);
      const LiveAc* ac = live(kDepHexid);
      const LiveAc* other = live(kOtherHexid);
      if (!ac || ac->simState != SimStatus::active || (lifted = !ac->onGround)) continue;
      const std::int32_t now = g_engineTime;
      const double along = lf_relative(r, ac->position).first;
      const auto [a, c] = other && other->onGround ? lf_relative(r, other->position) : std::pair{0.0, 1e9};
      const bool inWay = std::fabs(c) < 40.0 && a > along;
      if (inWay && ac->speed > 30.0 && a - along < 150.0)
        faults += fmt::format(" at {:.0f} kt {:.0f} m off;", ac->speed, a - along);
      if (inWay && inWaySince < 0) inWaySince = now;
      if (!inWay && inWaySince >= 0) inWaySince = -1, clearedAt = now;
      // Standing on its runway with the way clear and its roll due: held for nothing.
      if (ac->state == FlightPhase::takeoff_roll && along > 0.0 && ac->speed < 1.0 && !inWay &&
          now > std::max(rollDue, clearedAt) + 1500)
        ++lateStand;
      if (ac->speed < 1.0 && gf_distanceNm(ac->position, lineUp->lalo) * 1852.0 < 5.0)
        linedUpAt = linedUpAt < 0 ? now : linedUpAt, ++stoodLinedUp;
      if (n % 100 != 0) continue;
      const double kt = gf_distanceNm(secondAgo, ac->position) * 1852.0 / kMps;
      if (secondAgoKt > 15.0) worstDropKt = std::max(worstDropKt, secondAgoKt - kt);
      // Gaining speed past its line-up a whole second after the other came into its way.
      if (inWaySince >= 0 && now - inWaySince > 100 && along > lineUpM + 5.0 && kt > secondAgoKt + 0.5)
        faults += fmt::format(" {:.0f} to {:.0f} kt toward it;", secondAgoKt, kt);
      secondAgoKt = ac->state == FlightPhase::takeoff_roll && along > 0.0 ? kt : NAN;
      secondAgo = ac->position;
    }
    EXPECT_EQ(faults, "") << what;
    EXPECT_TRUE(lifted) << what;
    EXPECT_LE(worstDropKt, 11.0) << what << ": braked harder than a rejected take-off";
    EXPECT_EQ(lateStand, 0) << what << ": stood on a clear runway";
    if (departureAhead) {
      EXPECT_EQ(log().find("stops its take-off roll", logFrom), std::string::npos) << what;
      // From where it got to its line-up, it stands there in one piece until its reports roll it.
      EXPECT_LE(linedUpAt - lineUp->time, 1000) << what << ": late at its line-up";
      EXPECT_NEAR(linedUpAt + stoodLinedUp, rollDue, 300) << what << ": its stand at its line-up";
    }
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

}  // namespace

namespace {

// Seeded days of low passes and go-arounds over 34: reports down to 30-300 ft, held there for up to
// 40 s or climbing away at once, on some days over one of ours lined up. The pass is flown as its
// reports, never on its wheels nor under its lowest report, and climbs away with them; nothing of
// ours runs on its wheels past the runway's end faster than a taxi.
TEST_F(RunwayFlightSimTest, LowPassesAndGoAroundsOverSeededDaysAreFlownAsReported) {
  const LandingRunway r = runway(34);
  const TypeCase* types[] = {&kTypes[0], &kTypes[1], &kTypes[2], &kTypes[3]};
  constexpr std::uint32_t kPass = 0x4B1B01, kLinedUp = 0x4B1B02;
  constexpr std::uint32_t kDays = 12;
  for (std::uint32_t seed = 1; seed <= kDays; ++seed) {
    std::mt19937 random(seed * 7919u);
    const auto pick = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const TypeCase& t = *types[random() % 4];
    const double bottomFt = pick(30.0, 300.0);
    const double levelS = seed % 3 == 0 ? 0.0 : pick(10.0, 40.0);
    const double climbFtMin = t.model == std::string_view("C172") ? 700.0 : pick(1200.0, 2000.0);
    const bool linedUp = seed % 2 == 0;
    const std::string what = fmt::format("seed {}: {} down to {:.0f} ft, level {:.0f} s{}", seed, t.model, bottomFt,
                                         levelS, linedUp ? ", one of ours lined up" : "");
    const std::int32_t start = g_engineTime.load() + 50;
    std::deque<StreamPoint> pass = lf_arrivalFeed(r, t, 0, start, bottomFt, climbFtMin, levelS);
    if (linedUp) {
      std::deque<StreamPoint> dep = lf_departureFeed(r, kTypes[3], pick(40.0, 60.0), 2000.0, start + 8000, 2);
      const auto lineUp = std::find_if(dep.begin(), dep.end(), [](const StreamPoint& p) { return p.groundSpeed == 5.0; });
      ASSERT_NE(lineUp, dep.end());
      // The pass over the line-up while the departure's reports have it standing there, on some
      // days 3 to 10 s before they roll it, the pass still low over the runway ahead.
      const auto over = std::find_if(pass.begin(), pass.end(),
                                     [&](const StreamPoint& p) { return lf_relative(r, p.lalo).first > 40.0; });
      ASSERT_NE(over, pass.end()) << what;
      const auto roll = std::find_if(lineUp, dep.end(), [](const StreamPoint& p) { return p.groundSpeed > 5.0; });
      ASSERT_NE(roll, dep.end()) << what;
      const std::int32_t shift = seed % 4 == 0 ? roll->time - static_cast<std::int32_t>(pick(300.0, 1000.0)) - over->time
                                               : lineUp->time + static_cast<std::int32_t>(pick(1000.0, 2500.0)) - over->time;
      for (StreamPoint& p : pass) p.time += shift;
      addFlight(kLinedUp, "SWR120", kTypes[3].model, dep);
    }
    addFlight(kPass, "SWR150", t.model, pass);
    const std::size_t logBefore = log().size();
    std::string faults;
    bool touched = false;
    double lowestFt = INFINITY;
    const std::int32_t limit = pass.back().time - g_engineTime.load();
    for (std::int32_t n = 0; n < limit; ++n) {
      tickAll(n);
      for (const LiveAc& ac : g_liveAcs) {
        if (ac.simState != SimStatus::active) continue;
        const auto [along, cross] = lf_relative(r, ac.position);
        if (ac.onGround && ac.speed > 30.0 && along > r.lengthM && std::fabs(cross) < 60.0 &&
            faults.find(ac.callsign) == std::string::npos)
          faults += fmt::format(" {} on its wheels {:.0f} m past the end at {:.0f} kt;", ac.callsign, along - r.lengthM,
                                ac.speed);
        if (ac.hexid != kPass) continue;
        touched = touched || ac.onGround || ac.state == FlightPhase::landing_roll;
        if (along > -1000.0) lowestFt = std::min(lowestFt, ac.altitude - r.groundFt);
      }
    }
    EXPECT_EQ(faults, "") << what;
    EXPECT_FALSE(touched) << what << ": landed";
    EXPECT_GE(lowestFt, bottomFt - 5.0) << what << ": under its lowest report";
    const LiveAc* ac = live(kPass);
    ASSERT_NE(ac, nullptr) << what << ": gone";
    EXPECT_EQ(ac->state, FlightPhase::flying) << what;
    EXPECT_NEAR(ac->altitude, lf_feedAltitude(pass, g_engineTime.load()), 150.0)
        << what << ": not climbing with its reports";
    // Climbing away ahead, the pass is no reason to hold the departure behind it.
    EXPECT_EQ(log().find("holds at its line-up", logBefore), std::string::npos) << what;
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}


// An arrival's reports that touch down in the touch-down zone and then run on along the runway and
// 1.5 km past its end at the touch-down's speed, after 8 s on the ground `heightFt` up (a low pass
// the feed flagged on the ground for a while), or on the ground all the way (0), as a bad feed does.
std::deque<StreamPoint> lf_overrunFeed(const LandingRunway& r, const TypeCase& t, std::int32_t start, double heightFt) {
  std::deque<StreamPoint> points = lf_arrivalFeed(r, t, 0, start);
  const auto touch = std::find_if(points.begin(), points.end(), [](const StreamPoint& p) { return !p.airborne; });
  const StreamPoint down = *touch;
  points.erase(touch + 1, points.end());
  const double fromM = lf_relative(r, down.lalo).first, mps = down.groundSpeed * kMps;
  for (std::int32_t s = 2; fromM + mps * s < r.lengthM + 1500.0; s += 2) {
    StreamPoint& p = points.emplace_back(down);
    p.lalo = lf_along(r, fromM + mps * s);
    p.time = down.time + s * 100;
    p.airborne = heightFt > 0.0 && s > 8;
    p.altitude = p.airborne ? r.groundFt + heightFt : 0.0;
  }
  return points;
}

// Nothing of ours runs on its wheels past a runway's end faster than a taxi: a landing on reports
// that stay in the air takes off with them again, one on reports that run off the end brakes.
TEST_F(RunwayFlightSimTest, NothingRunsOnItsWheelsOffARunwaysEnd) {
  const LandingRunway r = runway(34);
  const TypeCase& t = kTypes[3];
  constexpr std::uint32_t kArrival = 0x4B1C01;
  for (const double heightFt : {100.0, 40.0, 0.0}) {
    const std::string what = fmt::format("reports {:.0f} ft up past the end", heightFt);
    aheadTicks_ = 3000;  // as the program shows a flight behind its reports
    std::deque<StreamPoint> arrival = lf_overrunFeed(r, t, g_engineTime.load() + 50, heightFt);
    addFlight(kArrival, "SWR150", t.model, arrival);
    std::string faults;
    bool landed = false;
    for (std::int32_t n = 0, limit = arrival.back().time - g_engineTime.load(); n < limit; ++n) {
      tickAll(n);
      const LiveAc* ac = live(kArrival);
      if (!ac || ac->simState != SimStatus::active) continue;
      landed = landed || ac->state == FlightPhase::landing_roll;
      const auto [along, cross] = lf_relative(r, ac->position);
      if (ac->onGround && ac->speed > 30.0 && along > r.lengthM && faults.empty())
        faults = fmt::format("on its wheels {:.0f} m past the end at {:.0f} kt", along - r.lengthM, ac->speed);
    }
    EXPECT_TRUE(landed) << what;
    EXPECT_EQ(faults, "") << what;
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

// An arrival whose reports land on 34 while one of ours is on it: lined up at its start, or
// standing across it 1.2 km in. The arrival never lands over it nor passes low over it: it is held
// up over the runway and goes around, climbing, once over the threshold. One rolling away ahead and
// off the ground 6 s before the arrival reaches the threshold holds nothing up: the arrival lands
// in its touch-down zone as its reports do. One off only 3 s or 1 s before may hold it up, but it
// is let go as the runway clears and still lands in the zone, on a day of high QNH too (where it
// comes down at a set rate).
TEST_F(RunwayFlightSimTest, NothingLandsOverOneOfOursOnItsRunway) {
  const LandingRunway r = runway(34);
  const TypeCase& t = kTypes[3];
  constexpr std::uint32_t kArrival = 0x4B1C01, kOurs = 0x4B1C02;
  enum class Ours { linedUp, crossing, rollingAway };
  struct Case {
    Ours kind;
    std::int32_t offBeforeTicks;  // rolling away: its lift-off report this long before the arrival's threshold
    double qnh;
  };
  constexpr double kHighQnh = 1035.0;
  for (const auto [kind, offBeforeTicks, qnh] :
       {Case{Ours::linedUp, 0, kStandardQnh}, Case{Ours::crossing, 0, kStandardQnh}, Case{Ours::rollingAway, 600, kStandardQnh},
        Case{Ours::rollingAway, 300, kStandardQnh}, Case{Ours::rollingAway, 100, kStandardQnh},
        Case{Ours::rollingAway, 300, kHighQnh}, Case{Ours::rollingAway, 100, kHighQnh}}) {
    const std::string what = kind == Ours::linedUp    ? "lined up"
                             : kind == Ours::crossing ? "standing across 1.2 km in"
                                                      : fmt::format("rolling away, off {} s before, QNH {}", offBeforeTicks / 100, qnh);
    g_qnh.store(qnh);
    aheadTicks_ = 3000;  // as the program shows a flight behind its reports
    std::int32_t start = g_engineTime.load() + 50;
    std::deque<StreamPoint> ours;
    std::int32_t n = 0;
    if (kind == Ours::rollingAway) {
      // Its reports begin now; the arrival's come so that it lifts off that long before they cross the threshold.
      ours = lf_departureFeed(r, kTypes[3], 30.0, 2000.0, start, 1);
      addFlight(kOurs, "SWR120", kTypes[3].model, ours);
      const auto liftOff = std::find_if(ours.begin(), ours.end(), [](const StreamPoint& p) { return p.airborne; });
      const std::deque<StreamPoint> from0 = lf_arrivalFeed(r, t, 0, 0);
      const auto threshold = std::find_if(from0.begin(), from0.end(),
                                          [&](const StreamPoint& p) { return lf_relative(r, p.lalo).first >= 0.0; });
      ASSERT_TRUE(liftOff != ours.end() && threshold != from0.end());
      start = liftOff->time + offBeforeTicks - threshold->time;
      for (; g_engineTime.load() < start - 50; ++n) tickAll(n);
    }
    std::deque<StreamPoint> arrival = lf_arrivalFeed(r, t, 0, start);
    if (kind == Ours::crossing) {
      addFlight(kOurs, "SWR120", kTypes[3].model, lf_crosserFeed(r, 1200.0, 90.0, start + 3000, arrival.back().time - start));
    } else if (kind == Ours::linedUp) {
      addFlight(kOurs, "SWR120", kTypes[3].model, lf_departureFeed(r, kTypes[3], 150.0, 2000.0, start - 6000, 2));
    }
    addFlight(kArrival, "SWR150", t.model, arrival);
    bool touched = false;
    double touchedM = NAN;
    double lowestOverFt = INFINITY, highestFt = -INFINITY;
    // A second's descent against the second before, on short final: a hold let go eases in.
    double secondAgoFt = NAN, lastSecondFt = NAN, joltFt = 0.0;
    for (const std::int32_t end = arrival.back().time; g_engineTime.load() < end; ++n) {
      tickAll(n);
      const LiveAc* other = live(kOurs);
      const LiveAc* ac = live(kArrival);
      if (!ac || ac->simState != SimStatus::active) continue;
      const double along = lf_relative(r, ac->position).first, heightFt = ac->altitude - r.groundFt;
      if (along > 0.0) highestFt = std::max(highestFt, heightFt);
      if (g_engineTime.load() % 100 == 0 && along > -2000.0 && !ac->onGround && std::isnan(touchedM)) {
        const double secondFt = ac->altitude - secondAgoFt;
        if (std::isfinite(secondFt) && std::isfinite(lastSecondFt)) joltFt = std::max(joltFt, std::fabs(secondFt - lastSecondFt));
        lastSecondFt = secondFt;
        secondAgoFt = ac->altitude;
      }
      if (ac->onGround && std::isnan(touchedM)) touchedM = along;
      if (!other || !other->onGround || other->simState != SimStatus::active) continue;
      touched = touched || ac->onGround;
      if (std::fabs(lf_relative(r, other->position).first - along) < 100.0) lowestOverFt = std::min(lowestOverFt, heightFt);
    }
    EXPECT_FALSE(touched) << what << ": landed";
    EXPECT_GE(lowestOverFt, 120.0) << what << ": low over it";
    if (kind == Ours::rollingAway) {
      if (offBeforeTicks >= 600) {
        EXPECT_LE(highestFt, 80.0) << what << ": high over the threshold";
      }
      // Held up to the threshold, it still lands well inside the zone's 900 m.
      EXPECT_LE(touchedM, offBeforeTicks >= 600 ? t.flareM + 150.0 : 750.0) << what << ": landed long";
      EXPECT_LE(joltFt, 15.0) << what << ": a jolt in its descent";
    } else {
      EXPECT_GE(highestFt, 300.0) << what << ": no climb over the runway";
    }
    endDay();
    g_qnh.store(kStandardQnh);
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

// The program stops for 200 s (a machine short of memory) while an arrival is on final: the socket
// kept only its reports of the stop's first seconds, which end 100 to 900 ft up, and the arrival is
// flown on unseen through the stop at once. It lands on its runway in the touch-down zone, no
// faster than it came, and rolls out on it to a taxi: never left in the air near the ground.
TEST_F(RunwayFlightSimTest, AnArrivalWhoseReportsEndInAStopOfTheProgramLandsOnItsRunway) {
  constexpr std::uint32_t kArrival = 0x4B1C03;
  for (const std::uint32_t number : {14u, 32u}) {
    const LandingRunway r = runway(number);
    for (const char* model : {"C172", "E190", "B738", "A380"}) {
      const TypeCase& t = *std::find_if(std::begin(kTypes), std::end(kTypes),
                                        [&](const TypeCase& k) { return k.model == std::string_view(model); });
      for (const double endFt : {120.0, 350.0, 600.0, 850.0}) {
        const std::string what = fmt::format("{} to {} with reports ending {:.0f} ft up", model, number, endFt);
        std::deque<StreamPoint> feed = lf_arrivalFeed(r, t, 100, g_engineTime.load() + 50);
        std::erase_if(feed, [&](const StreamPoint& p) { return !p.airborne || p.altitude - r.groundFt < endFt; });
        addFlight(kArrival, "SWR160", model, feed);
        // The stop comes 5 s before the last report kept (all are in by then), once the arrival is shown.
        std::int32_t n = 0;
        for (const std::int32_t stop = feed.back().time - 500;
             live(kArrival) && (g_engineTime.load() < stop || live(kArrival)->simState != SimStatus::active); ++n)
          tickAll(n);
        ASSERT_NE(live(kArrival), nullptr) << what;
        // Every tick of the stop watched as the engine flies it unseen.
        bool landed = false, rolledOut = false;
        std::string fault;
        const auto watch = [&](const LiveAc& ac) {
          const double wheelsFt = ac.altitude - std::max(0.0, ac.cgHeightFt) - r.groundFt;
          const auto [along, cross] = lf_relative(r, ac.position);
          if (ac.simState == SimStatus::removingfromsim && !ac.onGround && wheelsFt < 1000.0 && fault.empty())
            fault = fmt::format("removed in the air {:.0f} ft up", wheelsFt);
          if (ac.onGround && !landed && fault.empty()) {
            if (!(along >= 0.0 && along <= std::min(900.0, r.lengthM / 3.0) && std::fabs(cross) <= r.halfWidthM))
              fault = fmt::format("touched down {:.0f} m past the threshold, {:.0f} m aside", along, cross);
            else if (ac.speed > 1.1 * feed.back().groundSpeed)
              fault = fmt::format("touched down at {:.0f} kt after {:.0f} kt", ac.speed, feed.back().groundSpeed);
          }
          landed = landed || ac.onGround;
          rolledOut = rolledOut || (landed && ac.speed <= 20.0 && along <= r.lengthM && std::fabs(cross) <= r.halfWidthM);
        };
        stallWatching(watch, 1500, n);
        EXPECT_EQ(fault, "") << what;
        EXPECT_TRUE(landed && rolledOut) << what << ": landed " << landed;
        endDay();
        ASSERT_TRUE(g_liveAcs.empty()) << what;
      }
    }
  }
}

// The program stops for 200 s while a departure stands lined up on 34 or rolls: the socket kept
// only the reports of the stop's first seconds, which end with its roll begun, at 30 kt or at
// 100 kt. Flown on unseen through the stop, it lifts off before the runway's end and climbs away
// straight ahead: never on its wheels past the end, nor removed in the air near the ground, also
// where its roll runs off the centre line.
TEST_F(RunwayFlightSimTest, ADepartureWhoseReportsEndInAStopOfTheProgramTakesOff) {
  constexpr std::uint32_t kDeparture = 0x4B1C04;
  const LandingRunway r = runway(34);
  for (const char* model : {"E190", "A320", "B77W"}) {
    const TypeCase& t = *std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const TypeCase& k) { return k.model == std::string_view(model); });
    // With `offM` its roll runs that far right of the centre line, its nose 10 degrees off the runway's.
    for (const auto& [endKt, offM] : {std::pair{4.0, 0.0}, {30.0, 0.0}, {100.0, 0.0}, {30.0, 25.0}}) {
      const std::string what = fmt::format("{} with reports ending at {:.0f} kt, {:.0f} m off", model, endKt, offM);
      std::deque<StreamPoint> feed = lf_departureFeed(r, t, 20.0, 2000.0, g_engineTime.load() + 50, 1);
      // The roll's reports follow the last standing one at the line-up.
      const auto rollFrom = std::find_if(feed.rbegin(), feed.rend(), [](const StreamPoint& p) { return p.repeated; });
      const auto end = std::find_if(rollFrom.base(), feed.end(), [&](const StreamPoint& p) { return p.groundSpeed > endKt; });
      ASSERT_NE(end, feed.end()) << what;
      feed.erase(end, feed.end());
      for (auto p = rollFrom.base(); offM > 0.0 && p != feed.end(); ++p)
        p->lalo = lf_along(r, lf_relative(r, p->lalo).first, offM), p->track = std::fmod(r.headingDeg - 10.0 + 360.0, 360.0);
      addFlight(kDeparture, "AUA401", model, feed);
      // The stop comes 5 s before the last report kept (all are in by then), once the departure is shown.
      std::int32_t n = 0;
      for (const std::int32_t stop = feed.back().time - 500;
           live(kDeparture) && (g_engineTime.load() < stop || live(kDeparture)->simState != SimStatus::active); ++n)
        tickAll(n);
      ASSERT_NE(live(kDeparture), nullptr) << what;
      bool liftedOff = false;
      std::string fault;
      const auto watch = [&](const LiveAc& ac) {
        const double wheelsFt = ac.altitude - std::max(0.0, ac.cgHeightFt) - r.groundFt;
        const double pastEndM = lf_relative(r, ac.position).first - r.lengthM;
        if (!fault.empty()) return;
        if (ac.onGround && pastEndM > 0.0)
          fault = fmt::format("on its wheels {:.0f} m past the end at {:.0f} kt", pastEndM, ac.speed);
        else if (!ac.onGround && !liftedOff && pastEndM > 0.0)
          fault = fmt::format("lifted off {:.0f} m past the end", pastEndM);
        else if (ac.simState == SimStatus::removingfromsim && !ac.onGround && wheelsFt < 1000.0)
          fault = fmt::format("removed in the air {:.0f} ft up", wheelsFt);
        liftedOff = liftedOff || !ac.onGround;
      };
      stallWatching(watch, 1500, n);
      EXPECT_EQ(fault, "") << what;
      EXPECT_TRUE(liftedOff) << what;
      endDay();
      ASSERT_TRUE(g_liveAcs.empty()) << what;
    }
  }
}

// The whole take-off of a departure standing at its line-up falls inside a 200-s stop: the socket
// kept the stop's first seconds, and the first report after it is in the climb far beyond the
// runway. Flown unseen, it is not rolled across the field toward that report; it goes with a line
// saying why, to be made again from its reports in the air.
TEST_F(RunwayFlightSimTest, ADepartureWhoseTakeOffFellInsideAStopOfTheProgramIsNotRolledAcrossTheField) {
  constexpr std::uint32_t kDeparture = 0x4B1C05;
  const LandingRunway r = runway(34);
  for (const char* model : {"A320", "B77W"}) {
    const TypeCase& t = *std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const TypeCase& k) { return k.model == std::string_view(model); });
    std::deque<StreamPoint> feed = lf_departureFeed(r, t, 20.0, 2000.0, g_engineTime.load() + 50, 1);
    const auto rollFrom = std::find_if(feed.rbegin(), feed.rend(), [](const StreamPoint& p) { return p.repeated; });
    feed.erase(rollFrom.base(), feed.end());
    addFlight(kDeparture, "AUA692", model, feed);
    std::int32_t n = 0;
    for (const std::int32_t stop = feed.back().time - 500;
         live(kDeparture) && (g_engineTime.load() < stop || live(kDeparture)->simState != SimStatus::active); ++n)
      tickAll(n);
    ASSERT_NE(live(kDeparture), nullptr) << model;
    // The first report after the stop: climbing through 5,500 ft, 8 km beyond the runway's end.
    StreamPoint climbing = feed.back();
    climbing.lalo = lf_along(r, r.lengthM + 8000.0, 0.0);
    climbing.airborne = true, climbing.repeated = false;
    climbing.altitude = r.groundFt + 4000.0;
    climbing.groundSpeed = 250.0, climbing.verticalRate = 2000.0, climbing.track = r.headingDeg;
    climbing.time = g_engineTime.load() + 20000;
    climbing.feedTime = climbing.time;
    gf_engineHooks().decodeExisting(*live(kDeparture), climbing);
    const std::size_t logFrom = log().size();
    std::string fault;
    stallWatching(
        [&](const LiveAc& ac) {
          const double pastEndM = lf_relative(r, ac.position).first - r.lengthM;
          if (fault.empty() && ac.onGround && pastEndM > 0.0)
            fault = fmt::format("on its wheels {:.0f} m past the end at {:.0f} kt", pastEndM, ac.speed);
        },
        500, n);
    EXPECT_EQ(fault, "") << model;
    EXPECT_EQ(live(kDeparture), nullptr) << model;
    EXPECT_NE(log().find("AUA692", logFrom), std::string::npos) << model;
    EXPECT_NE(log().find("its take-off fell inside a stall of the program", logFrom), std::string::npos) << model;
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << model;
  }
}

}  // namespace

namespace {

// How an approach's reports end near the runway.
enum class NearRunway { touchAndGo, goAround, levelPass, landing };

struct NearRunwayDay {
  NearRunway shape = NearRunway::goAround;
  double bottomFt = 0.0;    // the lowest report over the field: a go-around's, a level pass's height
  double groundS = 0.0;     // a touch-and-go's or a landing's time on the ground
  double levelS = 0.0;      // a level pass's time level
  bool oneAtField = false;  // a level pass: one report of its run at the field's height, still airborne
  bool heightTaken = false;  // as the intake gives them: airborne reports at or under the field without a height
  double climbFtMin = 0.0;
};

// An approach down the 3-degree path, its reports every 1 to 3 s, that then touches down and goes
// again, or goes around from its lowest report (one report there, the climb from 10 ft or more),
// or runs level and climbs away, with a minute of climb after; or lands and brakes to a taxi.
std::deque<StreamPoint> lf_nearRunwayFeed(const LandingRunway& r, const TypeCase& t, const NearRunwayDay& d,
                                          std::int32_t start, std::mt19937& random) {
  const double vapp = t.approachKt * kMps;
  const double slopeFtPerM = kTan3 * kFtPerM;
  const double startM = -(900.0 - 50.0) / slopeFtPerM;
  const bool touches = d.shape == NearRunway::touchAndGo || d.shape == NearRunway::landing;
  const double pathBottomFt = touches ? 0.0 : d.shape == NearRunway::levelPass ? d.bottomFt : std::max(d.bottomFt, 10.0);
  const double tBottom = ((50.0 - pathBottomFt) / slopeFtPerM - startM) / vapp;
  const double tClimb = tBottom + (touches ? d.groundS : d.levelS);
  const double tEnd = d.shape == NearRunway::landing ? tClimb : tClimb + 60.0;
  const double groundDecel = (d.shape == NearRunway::landing ? 2.5 : 1.0) * kMps;
  const double taxiMps = 15.0 * kMps;
  const double tTaxi = (vapp - taxiMps) / groundDecel;
  struct State {
    double x, h, v, vs;
    bool air;
  };
  const auto at = [&](double s) {
    if (s <= tBottom) return State{startM + vapp * s, 50.0 - (startM + vapp * s) * slopeFtPerM, vapp, -vapp * slopeFtPerM * 60.0, true};
    const double xBottom = startM + vapp * tBottom;
    if (s <= tClimb) {
      if (!touches) return State{xBottom + vapp * (s - tBottom), pathBottomFt, vapp, 0.0, true};
      const double g = std::min(s - tBottom, tTaxi);
      return State{xBottom + vapp * g - groundDecel * g * g / 2.0 + taxiMps * (s - tBottom - g), 0.0,
                   vapp - groundDecel * g, 0.0, false};
    }
    const double ground = d.shape == NearRunway::touchAndGo ? d.groundS : d.levelS;
    const double v0 = d.shape == NearRunway::touchAndGo ? vapp - groundDecel * ground : vapp;
    const double x0 = xBottom + (d.shape == NearRunway::touchAndGo ? vapp * ground - groundDecel * ground * ground / 2.0
                                                                    : vapp * ground);
    const double u = s - tClimb;
    return State{x0 + v0 * u + 0.25 * u * u, pathBottomFt + 1.0 + d.climbFtMin * u / 60.0, v0 + 0.5 * u, d.climbFtMin, true};
  };
  std::uniform_int_distribution<std::int32_t> interval(100, 300);
  std::vector<double> seconds;
  for (std::int32_t ticks = 0; ticks <= tEnd * 100.0; ticks += interval(random)) seconds.push_back(ticks / 100.0);
  // The moments the feed sends at once: the lowest report, the first on the ground, the first up again.
  seconds.push_back(tBottom);
  if (d.shape == NearRunway::touchAndGo) seconds.push_back(tClimb + 0.3);
  if (d.shape == NearRunway::landing) seconds.push_back(tBottom + 0.01);
  std::sort(seconds.begin(), seconds.end());
  const double fieldAt = d.oneAtField ? (tBottom + tClimb) / 2.0 : NAN;
  std::deque<StreamPoint> points;
  bool fieldSent = false;
  for (const double s : seconds) {
    const State st = at(s);
    StreamPoint p;
    p.lalo = lf_along(r, st.x);
    p.airborne = st.air;
    p.altitude = st.air ? r.groundFt + st.h : 0.0;
    if (s == tBottom && d.shape == NearRunway::goAround) p.altitude = r.groundFt + d.bottomFt;
    if (!fieldSent && s >= fieldAt) p.altitude = r.groundFt, fieldSent = true;
    if (d.heightTaken && p.airborne && p.altitude <= r.groundFt) p.altitude = 0.0;
    p.groundSpeed = st.v / kMps;
    p.verticalRate = st.vs;
    p.track = r.headingDeg;
    p.time = start + static_cast<std::int32_t>(std::lround(s * 100.0));
    if (points.empty() || p.time > points.back().time) points.push_back(p);
  }
  return points;
}

// The height over the field the reports give at a time, between them; the ground at 0.
double lf_reportedHeightFt(const std::deque<StreamPoint>& feed, const LandingRunway& r, std::int32_t time) {
  const auto height = [&](const StreamPoint& p) { return p.airborne ? p.altitude - r.groundFt : 0.0; };
  for (std::size_t i = 1; i < feed.size(); ++i) {
    if (feed[i].time < time) continue;
    const double f = std::clamp(static_cast<double>(time - feed[i - 1].time) / std::max(1, feed[i].time - feed[i - 1].time), 0.0, 1.0);
    return height(feed[i - 1]) + (height(feed[i]) - height(feed[i - 1])) * f;
  }
  return height(feed.back());
}

// Seeded days of touch-and-goes (3-15 s on the ground), go-arounds whose lowest report lies from
// 30 ft under the field to 50 ft over it, level passes at 10-60 ft, some with one report at the
// field's height, and landings, each with and without one of ours lined up on 34. The reports
// decide: the aircraft is on its wheels no longer than they are on the ground and 5 s, lifts off
// within a few seconds of them, climbs with them without hanging level, is sent no climb or sink
// beyond an airliner's, and is never removed in the air within 1,000 ft of the field. Sent around
// over ours, it never comes low over it and flies its go-around out of the way.
TEST_F(RunwayFlightSimTest, NearTheRunwayTheReportsDecideTheWheelsAndTheClimbOverSeededDays) {
  const LandingRunway r = runway(34);
  constexpr std::uint32_t kArrival = 0x4B1D01, kLinedUp = 0x4B1D02;
  constexpr std::uint32_t kDays = 24;
  for (std::uint32_t seed = 1; seed <= kDays; ++seed) {
    std::mt19937 random(seed * 104729u);
    const auto pick = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const TypeCase& t = kTypes[1 + random() % 5];
    NearRunwayDay d;
    d.shape = static_cast<NearRunway>(seed % 4);
    d.climbFtMin = pick(1000.0, 2000.0);
    if (d.shape == NearRunway::touchAndGo) d.groundS = pick(3.0, 15.0);
    if (d.shape == NearRunway::landing) d.groundS = 45.0;
    if (d.shape == NearRunway::goAround) d.bottomFt = pick(-30.0, 50.0);
    if (d.shape == NearRunway::levelPass) {
      // The low ones level longer than the reports the program holds ahead: along the whole runway.
      const bool low = seed % 8 == 2;
      // Some under the height the aircraft's centre stands at on its wheels.
      d.bottomFt = !low ? pick(20.0, 60.0) : seed / 8 % 2 == 0 ? pick(3.0, 8.0) : pick(10.0, 20.0);
      d.levelS = low ? pick(35.0, 45.0) : pick(8.0, 30.0);
      d.oneAtField = seed / 8 % 2 == 0;
    }
    const bool linedUp = seed / 4 % 2 == 1;
    d.heightTaken = seed % 8 == 1 || seed % 8 == 6;
    const char* shapes[] = {"touch-and-go", "go-around", "level pass", "landing"};
    const std::string what =
        fmt::format("seed {}: {} {}, {:.0f} ft, {:.0f} s on the ground, {:.0f} s level{}{}{}", seed, t.model,
                    shapes[static_cast<int>(d.shape)], d.bottomFt, d.groundS, d.levelS,
                    d.oneAtField ? ", one report at the field's height" : "", linedUp ? ", one of ours lined up" : "",
                    d.heightTaken ? ", heights at the field taken off" : "");

    aheadTicks_ = 3000;  // as the program shows a flight behind its reports
    const std::int32_t start = g_engineTime.load() + 50;
    const std::deque<StreamPoint> feed = lf_nearRunwayFeed(r, t, d, start, random);
    if (linedUp) addFlight(kLinedUp, "SWR120", kTypes[3].model, lf_departureFeed(r, kTypes[3], 150.0, 2000.0, start - 6000, 2));
    addFlight(kArrival, "SWR150", t.model, feed);
    const auto firstGround = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return !p.airborne; });
    const auto upAgain = std::find_if(firstGround, feed.end(), [](const StreamPoint& p) { return p.airborne; });
    const std::int32_t reportsGround =
        firstGround == feed.end() ? 0 : (upAgain == feed.end() ? feed.back() : *upAgain).time - firstGround->time;
    const auto climbing = std::find_if(feed.begin(), feed.end(), [](const StreamPoint& p) { return p.airborne && p.verticalRate > 0.0; });
    const std::int32_t climbFrom = climbing == feed.end() ? std::numeric_limits<std::int32_t>::max() : climbing->time;
    std::int32_t wheels = 0, lastOnWheels = -1;
    bool touched = false;  // on its wheels, its main wheels in a rotation among them
    double sentFtMin = 0.0, worstGapFt = 0.0, lowestOverOursFt = INFINITY, lowestWheelsFt = INFINITY, cgFt = 0.0;
    std::string faults;
    std::deque<std::pair<double, double>> seconds;  // its height, the reports' height
    double lastHeightFt = NAN;
    for (std::int32_t n = 0; g_engineTime.load() < feed.back().time; ++n) {
      tickAll(n);
      const LiveAc* ac = live(kArrival);
      if (!ac) {
        if (faults.empty() && std::isfinite(lastHeightFt) && lastHeightFt > 1.0 && lastHeightFt < 1000.0)
          faults = fmt::format(" removed in the air {:.0f} ft up;", lastHeightFt);
        lastHeightFt = NAN;
        continue;
      }
      if (ac->simState != SimStatus::active) continue;
      const std::int32_t now = g_engineTime.load();
      const double heightFt = ac->altitude - r.groundFt - std::max(ac->cgHeightFt, 0.0);
      lastHeightFt = ac->onGround ? 0.0 : heightFt;
      if (!ac->onGround) lowestWheelsFt = std::min(lowestWheelsFt, heightFt), cgFt = std::max(ac->cgHeightFt, 0.0);
      if (ac->onGround) ++wheels;
      // Rotating, it is still on its main wheels.
      if (ac->onGround || (ac->state == FlightPhase::takeoff && ac->takeoffSteps > 0)) lastOnWheels = now;
      touched = touched || ac->onGround || ac->state == FlightPhase::landing_roll || ac->state == FlightPhase::takeoff_roll;
      sentFtMin = std::max(sentFtMin, std::fabs(ac->nextValue));
      const LiveAc* other = live(kLinedUp);
      if (other && other->onGround && other->simState == SimStatus::active &&
          std::fabs(lf_relative(r, other->position).first - lf_relative(r, ac->position).first) < 100.0)
        lowestOverOursFt = std::min(lowestOverOursFt, heightFt);
      if (n % 100 != 0 || now < climbFrom) continue;
      const double reportedFt = lf_reportedHeightFt(feed, r, now);
      if (now > climbFrom + 2500) worstGapFt = std::max(worstGapFt, std::fabs(heightFt - reportedFt));
      // Five seconds in which the reports climbed 100 ft or more and it hardly did: a hang.
      seconds.emplace_back(heightFt, reportedFt);
      if (seconds.size() > 6) seconds.pop_front();
      const double reportsGained = seconds.back().second - seconds.front().second;
      const double gained = seconds.back().first - seconds.front().first;
      if (seconds.size() == 6 && reportsGained >= 100.0 && gained < 0.3 * reportsGained &&
          faults.find("hang") == std::string::npos)
        faults += fmt::format(" a hang at {:.0f} ft while the reports climbed {:.0f} ft in 5 s;", heightFt, reportsGained);
    }
    EXPECT_EQ(faults, "") << what;
    EXPECT_LE(wheels, reportsGround + 500) << what << ": on its wheels longer than its reports";
    if (d.shape == NearRunway::levelPass || (d.shape == NearRunway::goAround && !linedUp)) {
      // No lower than its reports, or than its wheels kept clear of the runway: a report taken for
      // the ground drew it down toward the runway.
      const double reportsFt = (d.shape == NearRunway::levelPass ? d.bottomFt : std::max(d.bottomFt, 10.0)) - cgFt;
      EXPECT_GE(lowestWheelsFt, std::max(reportsFt, 5.0) - 5.0) << what << ": under its reports";
    }
    if (d.shape == NearRunway::levelPass) {
      EXPECT_EQ(wheels, 0) << what << ": a pass landed";
    }
    if (d.shape == NearRunway::touchAndGo && !linedUp) {
      EXPECT_TRUE(touched) << what << ": never touched";
      EXPECT_NEAR(lastOnWheels, upAgain->time, 500) << what << ": lifted off away from its reports' lift-off";
    }
    EXPECT_LE(sentFtMin, 6000.0) << what << ": sent beyond an airliner's climb or sink";
    // Sent around over ours, it flies its own go-around above its reports until they meet it, or
    // until it is out of the way where they land.
    const bool sentAround = linedUp && (d.shape == NearRunway::touchAndGo || d.shape == NearRunway::landing);
    if (d.shape == NearRunway::landing) {
      if (linedUp) {
        EXPECT_GE(lowestOverOursFt, 120.0) << what << ": low over ours";
      } else {
        EXPECT_GT(wheels, 0) << what << ": never landed";
      }
      endDay();
      ASSERT_TRUE(g_liveAcs.empty()) << what;
      continue;
    }
    if (!sentAround) {
      EXPECT_LE(worstGapFt, 300.0) << what << ": off its reports' height in the climb";
    } else {
      EXPECT_GE(lowestOverOursFt, 120.0) << what << ": low over ours";
    }
    const LiveAc* ac = live(kArrival);
    ASSERT_NE(ac, nullptr) << what << ": gone";
    if (!sentAround) {
      EXPECT_NEAR(ac->altitude - r.groundFt, lf_reportedHeightFt(feed, r, g_engineTime.load()), 150.0)
          << what << ": not with its reports at their end";
    }
    endDay();
    ASSERT_TRUE(g_liveAcs.empty()) << what;
  }
}

}  // namespace
