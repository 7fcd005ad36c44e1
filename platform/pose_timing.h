#pragma once
// When the pose the link sends an object was worked out by the engine. A simulator has no use for
// it; the stand-in simulator records it beside the time the pose was set, so that a trace can tell
// an engine that did not run from a link that did not send. Nobody listens unless one is installed.
#include <cstdint>

// nanosBeforeSend: how long before the link's send the engine computed the pose sent.
using PoseComputedListener = void (*)(std::uint32_t objectId, std::int64_t nanosBeforeSend);

// Any thread; null removes the listener.
void gf_setPoseComputedListener(PoseComputedListener listener);
// The link, just before it sends the object's pose.
void gf_notePoseComputed(std::uint32_t objectId, std::int64_t nanosBeforeSend);
