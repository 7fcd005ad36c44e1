#include "feed/traffic_mailbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include "appbase/stop_request.h"
#include "core/log.h"
#include "feed/traffic_handover.h"

TrafficMailbox g_trafficMailbox;
std::mutex g_trafficMutex;
std::atomic<std::int32_t> g_engineTime{0};
std::atomic<std::int32_t> g_engineLag{0};

namespace {

std::mutex g_clockMutex;
std::function<std::int64_t()> g_testClock;

std::int64_t lf_steadyNanos() {
  {
    std::lock_guard lock(g_clockMutex);
    if (g_testClock) return g_testClock();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The worker's last published hand-over time and when, on the mailbox's clock; guarded by
// g_clockMutex.
struct HandOverAnchor {
  std::int32_t ticks = 0;
  std::int64_t nanos = 0;
  bool set = false;
};
HandOverAnchor g_handOverAnchor;
// Reader threads; guarded by g_placerMutex.
std::mutex g_placerMutex;
LiveBatchPlacer g_liveBatchPlacer;
// A batch placed at most this much before its reading tells where the feed stands now.
constexpr std::int32_t kFreshLateTicks = 300;
constexpr std::int64_t kHandOverTickNanos = 10'000'000;

// Under g_trafficMutex.
void lf_resetStallTracking() {
  g_trafficMailbox.firstReplacementSet = false;
  g_trafficMailbox.firstReplacementTime = 0;
  g_trafficMailbox.replacedCount = 0;
  g_trafficMailbox.stallReported = false;
}

struct Stall {
  std::uint64_t replaced = 0;
  std::size_t pending = 0;
  std::size_t incoming = 0;
};

void lf_reportStall(const Stall& stall) {
  gf_requestStop(StopReason::TrafficMailboxStalled, 0);
  gf_logWarning(fmt::format("Traffic mailbox stalled: no messages consumed for 1 minute; {} batches replaced, {} "
                            "pending and {} incoming messages. Stopping traffic delivery and requesting shutdown.",
                            stall.replaced, stall.pending, stall.incoming));
}

// The flights the worker would take next from a rest about to be replaced, next first.
struct ResumePoint {
  std::array<std::uint32_t, 8> hexids{};
  std::size_t count = 0;
};

// Under g_trafficMutex.
ResumePoint lf_resumePoint(const std::vector<TrafficRecord>& rest) {
  ResumePoint point;
  for (auto it = rest.rbegin(); it != rest.rend() && point.count < point.hexids.size(); ++it)
    point.hexids[point.count++] = it->hexid;
  return point;
}

// Rotates records so that the flight the worker would have taken next comes first (at the back),
// those before it in the feed's order after it: a worker that falls behind then goes on around
// the batch instead of losing the front of the feed's stable order batch after batch. A flight
// gone from the feed gives way to the one after it.
void lf_resumeAt(std::vector<TrafficRecord>& records, const ResumePoint& point) {
  for (std::size_t i = 0; i < point.count; ++i) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const TrafficRecord& record) { return record.hexid == point.hexids[i]; });
    if (found == records.end()) continue;
    std::rotate(records.begin(), found + 1, records.end());
    return;
  }
}

// Under g_trafficMutex. A rest that holds a backlog's reports goes into the new batch whole,
// taken first: the burst of batches read at once after a stop of the program replaced each other,
// and a flight whose reports ended in the stop lost its last ones with them, left short of where
// its reports end; an arrival that landed in it lost its landing.
void lf_keepBacklog(std::vector<TrafficRecord>& rest, std::vector<TrafficRecord>& records) {
  records.insert(records.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
}

void lf_postHistory(std::vector<TrafficRecord>& records, std::int32_t kind) {
  gf_setMailboxTimeOffsets(records, gf_handOverTime(), kind);
  std::size_t waiting = 0;
  {
    std::lock_guard lock(g_trafficMutex);
    waiting = g_trafficMailbox.history.size();
    if (waiting < kMaxWaitingHistoryBatches) {
      ++g_trafficMailbox.bufferBatches;
      g_trafficMailbox.bufferRecords += records.size();
      g_trafficMailbox.bufferKinds.push_back(kind);
      g_trafficMailbox.history.push_back({kind, std::move(records)});
      return;
    }
    ++g_trafficMailbox.droppedHistoryBatches;
  }
  gf_logNoexcept(fmt::format("History batch of kind {} dropped: {} batches wait already", kind, waiting));
}

}  // namespace

std::int32_t gf_handOverTime() {
  const std::int32_t engine = g_engineTime.load() + g_engineLag.load();
  HandOverAnchor anchor;
  {
    std::lock_guard lock(g_clockMutex);
    anchor = g_handOverAnchor;
  }
  if (!anchor.set) return engine;
  const std::int64_t gone = std::max<std::int64_t>(lf_steadyNanos() - anchor.nanos, 0) / kHandOverTickNanos;
  const std::int64_t time = std::min<std::int64_t>(anchor.ticks + gone, std::numeric_limits<std::int32_t>::max());
  return std::max(engine, static_cast<std::int32_t>(time));
}

void gf_publishHandOverTime(std::int32_t ticks) {
  const std::int64_t now = lf_steadyNanos();
  std::lock_guard lock(g_clockMutex);
  g_handOverAnchor = {ticks, now, true};
}

void gf_forgetHandOverTime() {
  std::lock_guard lock(g_clockMutex);
  g_handOverAnchor = {};
}

void gf_postTrafficBatch(std::vector<TrafficRecord>& batch, std::int32_t kind, bool dropWhenInactive) {
  // Taken out at once: whatever happens below, the records are destroyed outside the lock.
  std::vector<TrafficRecord> records;
  records.swap(batch);
  if (records.empty()) return;
  if (kind != kLiveTrafficKind) {
    lf_postHistory(records, kind);
    return;
  }
  ResumePoint resume;
  {
    std::lock_guard lock(g_trafficMutex);
    if (dropWhenInactive && !g_trafficMailbox.active) return;
    resume = lf_resumePoint(g_trafficMailbox.records);
  }
  bool fresh = true;
  bool backlog = false;
  {
    std::lock_guard lock(g_placerMutex);
    const std::int32_t handOver = g_liveBatchPlacer.place(gf_batchMedianStamp(records), gf_handOverTime(), lf_steadyNanos());
    fresh = g_liveBatchPlacer.lastLateTicks() <= kFreshLateTicks;
    backlog = g_liveBatchPlacer.lastLateTicks() > 0;
    gf_setMailboxTimeOffsets(records, handOver, kind);
    const double late = g_liveBatchPlacer.lastLateTicks() / 100.0;
    for (TrafficRecord& record : records) record.heardLate = late;
  }
  lf_resumeAt(records, resume);

  std::optional<Stall> stall;
  std::vector<TrafficRecord> dropped;
  {
    std::lock_guard lock(g_trafficMutex);
    if (!g_trafficMailbox.active) return;
    TrafficMailbox& box = g_trafficMailbox;
    if (box.records.empty()) {
      lf_resetStallTracking();
    } else {
      const std::int64_t now = lf_steadyNanos();
      if (!box.firstReplacementSet) {
        box.firstReplacementTime = now;
        box.firstReplacementSet = true;
      }
      ++box.replacedCount;
      if (!box.stallReported && now - box.firstReplacementTime >= kMailboxStallNanos) {
        box.stallReported = true;
        stall = Stall{box.replacedCount, box.records.size(), records.size()};
        box.stalled = true;
        box.active = false;
        dropped.swap(box.records);
      }
    }
    if (!stall) {
      const std::size_t posted = records.size();
      const bool kept = box.restLate && !box.records.empty();
      if (kept)
        lf_keepBacklog(box.records, records);
      else
        box.replacedRecords += box.records.size();
      // What it kept of a backlog is kept on until taken, through the fresh batches after it.
      box.restLate = backlog || kept;
      box.records.swap(records);  // records now holds the replaced rest
      box.drainPerTick =
          std::max(kMinDrainPerTick, (box.records.size() + kDrainTicksPerBatch - 1) / kDrainTicksPerBatch);
      ++box.liveBatches;
      if (fresh) ++box.freshLiveBatches;
      box.liveRecords += posted;
    }
  }
  if (stall) lf_reportStall(*stall);
}

std::uint64_t gf_freshLiveBatches() {
  std::lock_guard lock(g_trafficMutex);
  return g_trafficMailbox.freshLiveBatches;
}

bool gf_liveRecordsWaiting() {
  std::lock_guard lock(g_trafficMutex);
  return !g_trafficMailbox.records.empty();
}

std::size_t gf_mailboxDrainPerTick() {
  std::lock_guard lock(g_trafficMutex);
  return g_trafficMailbox.drainPerTick;
}

bool gf_takeMailboxRecord(TrafficRecord& record) {
  std::lock_guard lock(g_trafficMutex);
  std::vector<TrafficRecord>& records = g_trafficMailbox.records;
  if (records.empty()) return false;
  record = std::move(records.back());
  records.pop_back();
  lf_resetStallTracking();
  return true;
}

std::vector<HistoryBatch> gf_takeHistoryBatches() {
  std::lock_guard lock(g_trafficMutex);
  return std::exchange(g_trafficMailbox.history, {});
}

std::vector<TrafficRecord> gf_takeTrafficBatch() {
  std::lock_guard lock(g_trafficMutex);
  lf_resetStallTracking();
  return std::exchange(g_trafficMailbox.records, {});
}

void gf_setMailboxActive(bool active) {
  std::lock_guard lock(g_trafficMutex);
  g_trafficMailbox.active = active && !g_trafficMailbox.stalled;
  lf_resetStallTracking();
}

void gf_clearTrafficMailbox() {
  std::vector<TrafficRecord> records;
  std::vector<HistoryBatch> history;
  std::lock_guard lock(g_trafficMutex);
  records.swap(g_trafficMailbox.records);
  history.swap(g_trafficMailbox.history);
  g_trafficMailbox.stalled = false;
  lf_resetStallTracking();
  // A new run counts afresh; the kinds would otherwise pile up over restarts.
  g_trafficMailbox.liveBatches = 0;
  g_trafficMailbox.freshLiveBatches = 0;
  g_trafficMailbox.bufferBatches = 0;
  g_trafficMailbox.bufferRecords = 0;
  g_trafficMailbox.droppedHistoryBatches = 0;
  std::vector<std::int32_t>().swap(g_trafficMailbox.bufferKinds);
  std::lock_guard placerLock(g_placerMutex);
  g_liveBatchPlacer = {};
}

void gf_setMailboxClockForTest(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clockMutex);
  g_testClock = std::move(clock);
}

void gf_resetTrafficMailbox() {
  TrafficMailbox old;
  {
    std::lock_guard lock(g_trafficMutex);
    std::swap(old, g_trafficMailbox);
  }
  g_engineTime = 0;
  g_engineLag = 0;
  gf_forgetHandOverTime();
  std::lock_guard lock(g_placerMutex);
  g_liveBatchPlacer = {};
}
