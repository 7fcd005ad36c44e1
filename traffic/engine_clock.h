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
  // adjustment, takes a second or two). A longer stall of the program is flown unseen at once, as
  // a pause's time is: made up little by little, a 60-s stop left every flight a minute late,
  // flying slow in the air while the lag grew and landing fast once its reports came in.
  static constexpr std::int64_t kMostOwedNanos = 5'000'000'000;
  // Owed time is flown at most this much a tick, the rest at the next ones: a machine too slow
  // for the traffic gets ticks of bounded length, not ever longer ones.
  static constexpr std::int32_t kMostTicksPerCall = 100;

  // The clock runs from `now` (the run's start; the time until the first tick is flown).
  void start(std::int64_t nowNanos);
  // The engine is halted (no simulator, a restart): the clock stands until the next running tick,
  // which moves one tick, and a stall not yet flown is forgotten with the traffic.
  void stall();
  // The engine ticks a running tick at `now` moves on by: the time gone to the nearest tick
  // (0 for a tick that came early, after a late one), one for the first after a halt.
  std::int32_t ticksAt(std::int64_t nowNanos);
  // The time gone that the next ticks fly at once, in ticks.
  std::int32_t owedTicks() const { return static_cast<std::int32_t>(owed_ / kTickNanos); }
  // The ticks of a stall too long to fly in sight, still to be flown unseen: the engine is that
  // much behind the machine's clock, and reports handed over meanwhile are due that much later.
  std::int32_t unseenTicks() const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(unseen_ / kTickNanos, INT32_MAX));
  }
  std::int32_t takeUnseenTicks();

 private:
  std::optional<std::int64_t> last_;
  std::int64_t owed_ = 0;
  std::int64_t unseen_ = 0;
};
