// Flights circling in the stand-in simulator on reports whose places scatter along or across
// their track, as a feed's rounded or extrapolated places do: over seeded days no flight walks
// off its reports by more than its scatter's size in seconds plus one, none is shown slower or
// faster than a tenth off its reported speed, and one made late or early flies onto its reports'
// times with no change of speed a pilot would see.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/traffic/engine_sim_fixture.h"
#include "traffic/adding_stack.h"

namespace {
using namespace traffic_test;

constexpr std::uint32_t kCirclerHexid = 0x4B1A01;
constexpr double kMps = 0.5144444444444445;

enum class Scatter { none, along, across, sawtooth, backSawtooth, gaussian };
constexpr const char* kScatterNames[] = {"none", "along", "across", "sawtooth", "back sawtooth", "gaussian"};

struct CircleDay {
  Scatter scatter = Scatter::none;
  double boundM = 0.0;  // the deviation for gaussian scatter
  double kt = 110.0;
  double radiusNm = 7.0;
  unsigned seed = 1;
  double lateS = 0.0;  // its feed times lie this much before its reports are due: it starts late
  double everyS = 2.0;  // between reports
  bool noTracks = false;  // the feed gives no track: 0 in every report
};

struct DayWatch {
  double walkS = 0.0;        // the most a half minute's delay behind the true track moved off the first
  double slowest = 1e9;      // a second's speed over the reported
  double fastest = 0.0;
  double leastAlong = 1e9;   // a second's progress along the track over the reported speed's
  double worstSpeedStepKt = 0.0;  // from one second to the next
  double madeUpS = 0.0;      // its delay in its first seconds less that of its last half minute
  int seconds = 0;
  bool removed = false;
  std::vector<double> offNoseDeg;  // each second's move against the aircraft's heading
  std::vector<double> feet;     // its altitude, second by second
  std::vector<double> sentFtMin;  // the vertical speed it showed, second by second
  std::vector<double> atS;        // when, in seconds from its first report
};

using AltitudeAt = std::function<double(double seconds)>;

class NoisyAirSimTest : public EngineSimLinkTest {
 protected:
  void SetUp() override {
    EngineSimLinkTest::SetUp();
    g_dbaseModelCodes.insert("B738");
    parkAirport("EHAM", kEham, 0);
    connect();
  }

  DayWatch fly(const CircleDay& day, double daySeconds, const AltitudeAt& altitudeAt = [](double) { return 5000.0; }) {
    std::mt19937 random(day.seed);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double mps = day.kt * kMps, radiusM = day.radiusNm * 1852.0;
    // Far from the park airport: nothing of a landing's or a take-off's.
    const Lalo centre = offset(kEham, 0.0, 60000.0);
    const double startAngle = uniform(0.0, 2.0 * geo::kPi);
    const auto place = [&](double metres, double alongM, double acrossM) {
      const double angle = startAngle + (metres + alongM) / radiusM;  // clockwise from north
      const double r = radiusM + acrossM;
      return offset(centre, r * std::cos(angle), r * std::sin(angle));
    };
    const std::int32_t start = g_engineTime.load() + 50;
    std::deque<StreamPoint> feed;
    for (double s = 0.0; s <= daySeconds + 60.0; s += day.everyS) {
      double off = 0.0, offAcross = 0.0;
      const double phase = std::fmod(s, 60.0) / 60.0;
      switch (day.scatter) {
        case Scatter::along: off = uniform(-day.boundM, day.boundM); break;
        case Scatter::across: offAcross = uniform(-day.boundM, day.boundM); break;
        case Scatter::sawtooth: off = -day.boundM + 2.0 * day.boundM * phase; break;
        case Scatter::backSawtooth: off = day.boundM - 2.0 * day.boundM * phase; break;
        case Scatter::gaussian: off = day.boundM * gauss(random), offAcross = day.boundM * gauss(random); break;
        case Scatter::none: break;
      }
      StreamPoint p;
      p.lalo = place(s * mps, off, offAcross);
      p.airborne = true;
      p.altitude = altitudeAt(s);
      p.groundSpeed = day.kt;
      p.verticalRate = (altitudeAt(s + 1.0) - altitudeAt(s - 1.0)) * 30.0;
      p.track = day.noTracks ? 0.0 : std::fmod((startAngle + s * mps / radiusM) / geo::kDegToRad + 90.0 + 360.0, 360.0);
      p.time = start + static_cast<std::int32_t>(std::lround(s * 100.0));
      p.feedTime = p.time - static_cast<std::int32_t>(std::lround(day.lateS * 100.0));
      feed.push_back(p);
    }
    Rec first(kCirclerHexid, "KLM1234", "B738");
    first.at(feed.front().lalo).air(feed.front().altitude, day.kt, feed.front().track);
    LiveAc& made = addLive(first, SimStatus::buffer, FlightPhase::birth);
    made.stream.assign(feed.begin(), feed.begin() + 3);
    made.position = feed.front().lalo;
    made.altitude = feed.front().altitude;
    made.heading = feed.front().track * geo::kDegToRad;
    feed.erase(feed.begin(), feed.begin() + 3);
    g_liveryChoices[kCirclerHexid] = kStandInA320Title;

    DayWatch watch;
    std::vector<double> lags;  // a second's delay behind the true track, in s
    double lastAngle = NAN;
    double turned = 0.0;  // radians from the start, unwrapped
    Lalo secondAgo{};
    double secondAgoKt = NAN;
    for (std::int32_t n = 0; n < daySeconds * 100.0; ++n) {
      // Reports come 27 s before they fall due, as the feed's delay has them.
      while (!feed.empty() && !g_liveAcs.empty() && feed.front().time - 2700 <= g_engineTime.load()) {
        gf_engineHooks().decodeExisting(g_liveAcs[0], feed.front());
        feed.pop_front();
      }
      lf_handleAddingStack();
      if (n % 10 == 0) frame();
      if (g_liveAcs.empty() || g_liveAcs[0].simState == SimStatus::removingfromsim) {
        watch.removed = true;
        break;
      }
      const LiveAc& ac = g_liveAcs[0];
      if (ac.simState != SimStatus::active || n % 100 != 0) continue;
      watch.feet.push_back(ac.altitude);
      watch.sentFtMin.push_back(ac.nextValue);
      watch.atS.push_back((g_engineTime.load() - start) / 100.0);
      const Lalo at = ac.position;
      const double north = gf_distanceNm(centre, {at.lat, centre.lon}) * 1852.0 * (at.lat >= centre.lat ? 1.0 : -1.0);
      const double east = gf_distanceNm(centre, {centre.lat, at.lon}) * 1852.0 * (at.lon >= centre.lon ? 1.0 : -1.0);
      const double angle = std::atan2(east, north);
      if (std::isfinite(lastAngle)) {
        const double step = std::remainder(angle - lastAngle, 2.0 * geo::kPi);
        turned += step;
        const double kt = gf_distanceNm(secondAgo, at) * 3600.0;
        // Its first 10 s fly it out of the place it was made at.
        if (lags.size() > 10) {
          watch.slowest = std::min(watch.slowest, kt / day.kt);
          watch.fastest = std::max(watch.fastest, kt / day.kt);
          watch.leastAlong = std::min(watch.leastAlong, step * radiusM / mps);
          watch.worstSpeedStepKt = std::max(watch.worstSpeedStepKt, std::fabs(kt - secondAgoKt));
          // Made at a scattered place, it flies onto its reports in its first half minute.
          const double moved = gf_bearingRad(secondAgo, at);
          if (lags.size() > 30)
            watch.offNoseDeg.push_back(std::fabs(std::remainder(moved - ac.heading, 2.0 * geo::kPi)) / geo::kDegToRad);
        }
        secondAgoKt = kt;
      } else {
        turned = std::remainder(angle - startAngle, 2.0 * geo::kPi);
      }
      lastAngle = angle;
      secondAgo = at;
      lags.push_back((g_engineTime.load() - start) / 100.0 - turned * radiusM / mps);
    }
    watch.seconds = static_cast<int>(lags.size());
    // Half minutes from the second minute on, against the first of them.
    const auto halfMinute = [&lags](std::size_t from) {
      double sum = 0.0;
      for (std::size_t i = from; i < from + 30; ++i) sum += lags[i];
      return sum / 30.0;
    };
    if (lags.size() >= 120) {
      watch.madeUpS = (lags[10] + lags[11] + lags[12]) / 3.0 - halfMinute(lags.size() - 30);
      const double firstHalf = halfMinute(60);
      for (std::size_t from = 90; from + 30 <= lags.size(); from += 30)
        watch.walkS = std::max(watch.walkS, std::fabs(halfMinute(from) - firstHalf));
    }
    gf_engineHooks().removeAircraftFromSim(g_liveAcs[0]);
    for (int i = 0; i < 50 && !g_liveAcs.empty(); ++i) {
      lf_handleAddingStack();
      frame();
    }
    return watch;
  }
};

TEST_F(NoisyAirSimTest, ScatteredPlacesWalkNoFlightOffItsReportsNorChangeItsSpeed) {
  const CircleDay days[] = {
      {Scatter::along, 150.0, 110.0, 7.0, 1},        {Scatter::along, 150.0, 110.0, 5.0, 2},
      {Scatter::along, 100.0, 60.0, 5.0, 3},         {Scatter::along, 60.0, 110.0, 6.0, 4},
      {Scatter::sawtooth, 150.0, 110.0, 8.0, 5},     {Scatter::backSawtooth, 150.0, 150.0, 9.5, 6},
      {Scatter::across, 150.0, 250.0, 9.0, 7},       {Scatter::gaussian, 50.0, 250.0, 6.0, 8},
      {Scatter::none, 0.0, 110.0, 6.5, 9},           {Scatter::none, 0.0, 250.0, 5.0, 10},
      // Made 6 s late against its feed, or 4 s early, clean or noisy: it makes that up.
      {Scatter::none, 0.0, 140.0, 6.0, 11, 6.0},     {Scatter::along, 60.0, 110.0, 6.0, 12, 6.0},
      {Scatter::none, 0.0, 400.0, 9.0, 13, -4.0},
      // Tracks none gives, 0 in every report, tell nothing of the way across the scatter.
      {Scatter::across, 150.0, 110.0, 7.0, 14, 0.0, 2.0, true},
  };
  for (const CircleDay& day : days) {
    const std::string what = fmt::format("{} +-{:.0f} m at {:.0f} kt on a {:.1f}-NM circle, {} s late, seed {}{}",
                                         kScatterNames[static_cast<int>(day.scatter)], day.boundM, day.kt, day.radiusNm,
                                         day.lateS, day.seed, day.noTracks ? ", no tracks" : "");
    const DayWatch watch = fly(day, 600.0);
    const double scatterS = (day.scatter == Scatter::gaussian ? 3.0 : 1.0) * day.boundM / (day.kt * kMps);
    EXPECT_FALSE(watch.removed) << what;
    EXPECT_GE(watch.seconds, 550) << what;
    if (day.lateS == 0.0) {
      EXPECT_LE(watch.walkS, scatterS + 1.0) << what;
    } else {
      EXPECT_NEAR(watch.madeUpS, day.lateS, scatterS + 1.0) << what;
    }
    EXPECT_LE(watch.worstSpeedStepKt, 3.0) << what << ": a change of speed";
    EXPECT_GE(watch.slowest, 0.9) << what;
    EXPECT_LE(watch.fastest, 1.1) << what;
    EXPECT_GE(watch.leastAlong, 0.85) << what << ": held back or turned round on its track";
  }
}

// Places scattered across the track by up to 200 m at 80 to 200 kt: the aircraft moves where its
// nose points, within a few degrees of it, as it does with scatter along the track.
TEST_F(NoisyAirSimTest, ScatterAcrossTheTrackShowsAsNoSlide) {
  unsigned seed = 30;
  for (const double kt : {80.0, 110.0, 150.0, 200.0}) {
    const CircleDay day{Scatter::across, 200.0, kt, 7.0, ++seed};
    const std::string what = fmt::format("+-200 m across at {:.0f} kt, seed {}", kt, day.seed);
    DayWatch watch = fly(day, 600.0);
    ASSERT_FALSE(watch.removed) << what;
    ASSERT_GE(watch.offNoseDeg.size(), 500u) << what;
    std::vector<double>& off = watch.offNoseDeg;
    std::nth_element(off.begin(), off.begin() + static_cast<std::ptrdiff_t>(off.size() / 2), off.end());
    const double median = off[off.size() / 2];
    const double worst = *std::max_element(off.begin(), off.end());
    EXPECT_LE(median, 8.0) << what;
    EXPECT_LE(worst, 30.0) << what;
  }
}

// Climbs and descents between levels, as a flight's reports give them: rounded to the feed's 25 ft
// or not, one to five seconds apart. Over seeded days no second's climb differs from the one
// before by more than a pilot's easing into or out of it would make, no level-off overshoots its
// level, and the flight stays with its reports' heights.
TEST_F(NoisyAirSimTest, ClimbsAndDescentsOverSeededDaysLevelOffWithoutAJolt) {
  struct Step {
    double fromS, toS, fromFt, toFt;  // a climb or descent; level between steps
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed * 7919u);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const double everyS = seed % 3 == 0 ? 5.0 : seed % 3 == 1 ? 1.0 : 2.0;
    const double quantumFt = seed % 2 == 0 ? 25.0 : 1.0;
    std::vector<Step> steps;
    double ft = uniform(4000.0, 9000.0);
    for (double s = uniform(10.0, 30.0); s < 600.0;) {
      const double change = uniform(300.0, 2500.0) * (uniform(0.0, 1.0) < 0.5 || ft > 12000.0 ? -1.0 : 1.0);
      const double ftMin = uniform(500.0, 3000.0);
      const double span = std::fabs(change) / ftMin * 60.0;
      steps.push_back({s, s + span, ft, std::max(2000.0, ft + change)});
      ft = steps.back().toFt;
      s += span + uniform(12.0, 60.0);
    }
    const auto trueFt = [&steps](double s) {
      double at = steps.front().fromFt;
      for (const Step& k : steps) {
        if (s <= k.fromS) break;
        at = s >= k.toS ? k.toFt : k.fromFt + (k.toFt - k.fromFt) * (s - k.fromS) / (k.toS - k.fromS);
      }
      return at;
    };
    const auto reported = [&](double s) { return std::round(trueFt(s) / quantumFt) * quantumFt; };
    const std::string what = fmt::format("seed {}, reports every {:.0f} s rounded to {:.0f} ft", seed, everyS, quantumFt);
    CircleDay day;
    day.kt = 250.0, day.radiusNm = 9.0, day.seed = seed, day.everyS = everyS;
    const DayWatch watch = fly(day, 600.0, reported);
    ASSERT_FALSE(watch.removed) << what;
    ASSERT_GE(watch.feet.size(), 550u) << what;
    double steepestFtS = 0.0;
    for (const Step& k : steps) steepestFtS = std::max(steepestFtS, std::fabs(k.toFt - k.fromFt) / (k.toS - k.fromS));
    double worstJoltFt = 0.0, worstOffFt = 0.0, worstShownOffFtMin = 0.0, fastestFtS = 0.0;
    std::string around;
    for (std::size_t k = 10; k < watch.feet.size(); ++k) {
      const double now = watch.feet[k] - watch.feet[k - 1], before = watch.feet[k - 1] - watch.feet[k - 2];
      if (std::fabs(now - before) > worstJoltFt) {
        worstJoltFt = std::fabs(now - before);
        around = fmt::format("{:.0f} then {:.0f} ft a second at {:.0f} ft, second {}", before, now, watch.feet[k], k);
      }
      worstOffFt = std::max(worstOffFt, std::fabs(watch.feet[k] - trueFt(watch.atS[k])));
      fastestFtS = std::max(fastestFtS, std::fabs(now));
      worstShownOffFtMin = std::max(worstShownOffFtMin, std::fabs(watch.sentFtMin[k] - 60.0 * now));
    }
    EXPECT_LE(worstJoltFt, 12.0) << what << ": " << around;
    EXPECT_LE(worstOffFt, 60.0) << what << ": off its reports' heights";
    EXPECT_LE(fastestFtS, 1.25 * steepestFtS) << what << ": a surge past the reports' climb";
    EXPECT_LE(worstShownOffFtMin, 400.0) << what << ": the climb shown is not the one flown";
  }
}

}  // namespace
