#include "traffic/engine_clock.h"

#include <algorithm>

void EngineClock::start(std::int64_t nowNanos) {
  last_ = nowNanos;
  owed_ = 0;
}

void EngineClock::stall() {
  last_.reset();
  owed_ = 0;
  unseen_ = 0;
}

std::int32_t EngineClock::takeUnseenTicks() {
  const std::int32_t ticks = unseenTicks();
  unseen_ -= static_cast<std::int64_t>(ticks) * kTickNanos;
  return ticks;
}

std::int32_t EngineClock::ticksAt(std::int64_t nowNanos) {
  if (!last_) {
    start(nowNanos);
    return 1;
  }
  // A clock that went back (it should not) moves nothing.
  const std::int64_t gone = std::max<std::int64_t>(nowNanos - *last_, 0);
  last_ = nowNanos;
  owed_ += gone;
  if (owed_ > kMostOwedNanos) {
    unseen_ += owed_;
    owed_ = 0;
  }
  // To the nearest tick: a loop whose sleeps end a little early or late still moves one a tick.
  const auto ticks = static_cast<std::int32_t>(
      std::min<std::int64_t>((owed_ + kTickNanos / 2) / kTickNanos, kMostTicksPerCall));
  owed_ -= ticks * kTickNanos;
  return ticks;
}
