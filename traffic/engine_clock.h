#pragma once
// The engine's clock keeps the machine's steady clock: a running tick moves the engine on by the
// 10-ms ticks of time gone since the last one, not by one, so that a tick that comes late (a busy
// machine, a long pass) does not lose the time it was late. Worker thread only.
#include <cstdint>
#include <optional>

class EngineClock {
 public:
  static constexpr std::int64_t kTickNanos = 10'000'000;
  // A machine that slept or a debugger's pause is not flown through: time owed beyond this is
  // dropped. The longest pass of the program (a parking adjustment) takes a second or two.
  static constexpr std::int64_t kMostOwedNanos = 5'000'000'000;
  // Owed time is flown at most this much a tick, the rest at the next ones: a machine too slow
  // for the traffic gets ticks of bounded length, not ever longer ones.
  static constexpr std::int32_t kMostTicksPerCall = 100;

  // The clock runs from `now` (the run's start; the time until the first tick is flown).
  void start(std::int64_t nowNanos);
  // A pause: the clock stands until the next running tick, which moves one tick.
  void stand();
  // The engine ticks a running tick at `now` moves on by: the time gone to the nearest tick
  // (0 for a tick that came early, after a late one), one for the first after a stand.
  std::int32_t ticksAt(std::int64_t nowNanos);

 private:
  std::optional<std::int64_t> last_;
  std::int64_t owed_ = 0;
};
