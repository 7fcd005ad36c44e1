#include "platform/pose_timing.h"

#include <atomic>

namespace {
// Read for every pose of every frame: an atomic, not a lock.
std::atomic<PoseComputedListener> g_listener{nullptr};
}  // namespace

void gf_setPoseComputedListener(PoseComputedListener listener) { g_listener.store(listener, std::memory_order_release); }

void gf_notePoseComputed(std::uint32_t objectId, std::int64_t nanosBeforeSend) {
  if (const PoseComputedListener listener = g_listener.load(std::memory_order_acquire)) listener(objectId, nanosBeforeSend);
}
