#pragma once
// A live flight's clock: how its reports' stamps are read, so that each report is due where its
// flight's own time puts it. The feed's stamps are mostly right; a flight's may step, stick, or
// carry one far-off datagram, and its positions carry noise that says nothing of its clock. A
// step is told from many reports, by the report's place in its batch and by its move along its
// track together, and a correction that does not cancel a step of the stamps themselves comes in
// at kClockRampShare of the flight's pace at most, so that it never shows as a change of speed.
// lf_main only.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/geodesy.h"
#include "feed/traffic_records.h"

struct LiveAc;

// The most of the time between two reports a correction of the flight's clock brings in: each leg
// is then flown between 0.93 and 1.09 times its pace.
inline constexpr double kClockRampShare = 0.08;

struct FlightClock {
  double takenAt = 0.0;      // s, the engine hooks' steady clock
  double lastRaw = 0.0;      // that report's stamp as the feed gave it
  double shift = 0.0;        // seconds added to the feed's stamps
  // That report's place in its batch: a stamp stepped by the flight alone moves it, one of a
  // feed stepping as a whole does not.
  double placeInBatch = 0.0;
  bool restamp = false;      // the stamps stopped advancing: each report is timed by the machine's clock
  bool stuckSeen = false;    // the last report looked stuck
  // Reports in a row that the aircraft's clock could not place, since when, and the last one's stamp.
  std::int32_t oddCount = 0;
  double oddSince = 0.0;  // s, as takenAt
  double oddAt = 0.0;
  double oddFirstRaw = 0.0;
  double oddRaw = 0.0;
  Lalo oddLalo;
  // Seconds added to the place in its batch since the flight's own clock stepped: it keeps the
  // place it had, and so its delay behind its reports.
  double placeShift = 0.0;
  // Reports of that run held until their clock is told from a lone outlier, each with the time
  // the machine's clock had for it: taken once the clock is followed, dropped if it is not.
  struct Held {
    TrafficRecord record;
    double expected = 0.0;
    double at = 0.0;  // s, as takenAt
  };
  std::vector<Held> held;
  // How far the stamps run past the flight's move, over its recent reports: the last report
  // taken lies `lead` seconds past the level its reports keep, the one being judged `nextLead`;
  // `noise` is the mean square of a report's distance from that level, over `samples` reports,
  // and `legs` reports in a row could be judged by their move. A report off that level by a small
  // step is `provisional`: held until the next report tells a step of the clock from a position
  // off along its track, its place in its batch `placeOff` from the flight's own.
  double lead = 0.0;
  double nextLead = 0.0;
  double noise = 0.0;
  std::int32_t samples = 0;
  std::int32_t legs = 0;
  struct Stepped {
    Held report;
    double step = 0.0;
    std::optional<double> placeOff;
    std::optional<double> jump;  // how far its stamp stepped from the last report's, where told
  };
  std::optional<Stepped> provisional;
  // The place in its batch the flight keeps, seconds: its reports' distance from it is what a
  // step of its own clock moves and a position's noise does not. `placeNoise` is their mean
  // square (from one report's to the next, which a step moves but once), `recent` the last fresh
  // distances, newest last; `placeCount` reports were learnt, `placeSamples` changes.
  std::optional<double> placeLevel;
  double placeNoise = 1.0;
  std::int32_t placeCount = 0;
  std::int32_t placeSamples = 0;
  std::vector<double> recent;
  // A correction still to come, seconds, brought in over the next reports at kClockRampShare of
  // their pace at most; `rampedAt` the stamp of the last report that brought some in.
  double pending = 0.0;
  double rampedAt = 0.0;
};

// A held report let go into the stream, with its stamp as the feed gave it and when it came.
struct ReleasedReport {
  TrafficRecord record;
  double raw = 0.0;
  double at = 0.0;
};

// A live report's time on the aircraft's own clock, judged by the machine's clock since its last
// report was taken, by its place in its batch and by its move; false when it is refused or held,
// or heard late after a newer report.
// Reports held before and let go now are in `released`, to be taken ahead of this one.
bool gf_placeStamp(LiveAc& aircraft, TrafficRecord& record, std::vector<ReleasedReport>& released);

// The machine's clock and the feed's stamp of a live report taken: the next one is judged by them.
void gf_noteStampTaken(LiveAc& aircraft, const TrafficRecord& record, double raw, std::optional<double> at = {});
