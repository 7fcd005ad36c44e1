#pragma once
// The engine's clock keeps the machine's steady clock: a running tick moves the engine on by the
// 10-ms ticks of time gone since the last one, not by one, so that a tick that comes late (a busy
// machine, a long pass) does not lose the time it was late. Worker thread only.
#include <algorithm>
#include <cstdint>
#include <optional>

class EngineClock {
 public:
  static constexpr std::int64_t kTickNanos = 10'000'000;
  // Owed time up to this is flown at once (the longest pass of the program, a parking
  // adjustment, takes a second or two). A longer stall of the program is not flown through, which
  // would run every flight past its last report; it is made up little by little instead.
  static constexpr std::int64_t kMostOwedNanos = 5'000'000'000;
  // Owed time is flown at most this much a tick, the rest at the next ones: a machine too slow
  // for the traffic gets ticks of bounded length, not ever longer ones.
  static constexpr std::int32_t kMostTicksPerCall = 100;
  // A stall's lag is made up at this share of the time gone: every flight then flies 5 % fast, a
  // pace no watcher tells from its reports', until it is back on the usual delay.
  static constexpr std::int64_t kCatchUpDivisor = 20;
  // A stall that leaves a longer lag is flown unseen at once, as a pause's time is: the feed's
  // reports of those minutes were lost with it, longer than a flight's stream is extended. Made up
  // at 5 %, a 200-s stall left every flight's stream dry for as long, the flights removed where
  // the simulator showed them, near the ground too, and the new ones flying minutes late.
  static constexpr std::int64_t kLongestLagNanos = 60'000'000'000;

  // The clock runs from `now` (the run's start; the time until the first tick is flown).
  void start(std::int64_t nowNanos);
  // The engine is halted (no simulator, a restart): the clock stands until the next running tick,
  // which moves one tick, and whatever lag there was is forgotten with the traffic.
  void stall();
  // The engine ticks a running tick at `now` moves on by: the time gone to the nearest tick
  // (0 for a tick that came early, after a late one), one for the first after a halt.
  std::int32_t ticksAt(std::int64_t nowNanos);
  // How far the engine is behind the machine's clock beyond what it owes, in ticks: reports
  // handed over now are due that much later, so that the flights alive across a stall and the
  // new ones fly on one delay.
  std::int32_t lagTicks() const { return static_cast<std::int32_t>(lag_ / kTickNanos); }
  // The time gone that the next ticks fly at once, in ticks.
  std::int32_t owedTicks() const { return static_cast<std::int32_t>(owed_ / kTickNanos); }
  // The ticks of a stall too long to make up, to be flown unseen before the next running tick.
  std::int32_t unseenTicks() const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(unseen_ / kTickNanos, INT32_MAX));
  }
  std::int32_t takeUnseenTicks();

 private:
  std::optional<std::int64_t> last_;
  std::int64_t owed_ = 0;
  std::int64_t lag_ = 0;
  std::int64_t unseen_ = 0;
};
