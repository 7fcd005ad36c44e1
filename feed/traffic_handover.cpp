#include "feed/traffic_handover.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "config/parameter_snapshot.h"
#include "config/sim_choice.h"
#include "core/utc_time.h"
#include "feed/feed_neighbours.h"
#include "feed/rt_api_traffic_client.h"
#include "feed/rt_app_messages.h"
#include "feed/rt_app_traffic.h"
#include "feed/traffic_store.h"

namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t lf_saturate32(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, kI32Min, kI32Max)); }

// llround of a finite double, saturated to the 64-bit range instead of being undefined.
std::int64_t lf_roundSaturated(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::llround(value);
}

// Stamps this far apart within one batch are no report's age: two batches whose end tag was lost
// between them, as when the program stood still and its socket kept only the start of a batch.
// Three flights' stamps or more tell a batch of their own; fewer are reports old for their batch,
// or one flight's clock stepping, which the flight's clock tells.
constexpr double kBatchApartSeconds = 15.0;

double lf_median(const std::vector<double>& sorted, std::size_t from, std::size_t to) {
  const std::size_t n = to - from, middle = from + n / 2;
  return n % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

// The batch's stamps, a report sent twice counting once, sorted, in groups that lie apart.
struct BatchStamps {
  struct Group {
    double first = 0.0, last = 0.0, median = 0.0;
    bool ownBatch = false;
  };
  std::vector<double> times;
  std::vector<Group> groups;
  // The median its place in the batch is taken from: its own group's where that is a batch of its
  // own, else the newest such group's; the whole batch's where no two groups are batches.
  // None for fewer than three stamps in all.
  std::optional<double> placeMedian(double stamp) const;
  // Whether the stamp lies in a group of three flights or more.
  bool inOwnBatch(double stamp) const;
  // The batch's own median, which its due times keep their spacing around: the newest group's.
  std::optional<double> newestMedian() const;
};

BatchStamps lf_batchStamps(const std::vector<TrafficRecord>& records) {
  // A report the app sent twice counts once: in a batch of three flights, one flight's step sent
  // twice moved the median, and every flight's due time, by half the step.
  std::vector<std::pair<std::uint32_t, double>> reports;
  reports.reserve(records.size());
  for (const TrafficRecord& record : records)
    if (std::isfinite(record.timestamp)) reports.emplace_back(record.hexid, record.timestamp);
  std::sort(reports.begin(), reports.end());
  reports.erase(std::unique(reports.begin(), reports.end()), reports.end());
  // By stamp; a group is a batch of its own only with three flights or more: one flight's reports
  // far off the rest, four to a batch, moved every other flight's due times by their distance.
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  BatchStamps stamps;
  stamps.times.reserve(reports.size());
  for (const auto& report : reports) stamps.times.push_back(report.second);
  std::vector<std::uint32_t> flights;
  for (std::size_t from = 0, i = 1; i <= stamps.times.size(); ++i) {
    if (i < stamps.times.size() && stamps.times[i] - stamps.times[i - 1] <= kBatchApartSeconds) continue;
    flights.clear();
    for (std::size_t k = from; k < i && flights.size() < 3; ++k)
      if (std::find(flights.begin(), flights.end(), reports[k].first) == flights.end()) flights.push_back(reports[k].first);
    stamps.groups.push_back({stamps.times[from], stamps.times[i - 1], lf_median(stamps.times, from, i), flights.size() >= 3});
    from = i;
  }
  return stamps;
}

// Two groups or more that are batches of their own; else it is one batch, placed as a whole.
bool lf_batchesRunTogether(const BatchStamps& stamps) {
  return std::count_if(stamps.groups.begin(), stamps.groups.end(), [](const auto& g) { return g.ownBatch; }) >= 2;
}

std::optional<double> BatchStamps::newestMedian() const {
  // Two stamps' median is their mean: one flight's clock stepping moved the other's place by half
  // the step, and its due time with it. Fewer than three tell no flight's place.
  if (times.size() < 3) return std::nullopt;
  if (lf_batchesRunTogether(*this))
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
      if (g->ownBatch) return g->median;
  return lf_median(times, 0, times.size());
}

std::optional<double> BatchStamps::placeMedian(double stamp) const {
  const std::optional<double> newest = newestMedian();
  if (!newest || !lf_batchesRunTogether(*this)) return newest;
  for (const Group& g : groups)
    if (g.ownBatch && stamp >= g.first && stamp <= g.last) return g.median;
  return newest;
}

bool BatchStamps::inOwnBatch(double stamp) const {
  // The groups lie in the order of their stamps: a flood of far-apart stamps costs a search each.
  const auto after = std::upper_bound(groups.begin(), groups.end(), stamp,
                                      [](double value, const Group& g) { return value < g.first; });
  return after != groups.begin() && stamp <= std::prev(after)->last && std::prev(after)->ownBatch;
}

// A flight's report far older than its newest one in the batch, and one of one or two that far
// off the rest: the start of a batch cut short, its end tag lost in a stop of the program, run
// into the next. Placed against the batch it was a stop off, and its flight's clock walked by a
// stop's length. It keeps the place of its flight's newest report.
void lf_placeCutReportsByTheirFlights(std::vector<TrafficRecord>& records, const BatchStamps& stamps) {
  if (stamps.groups.size() < 2) return;
  std::unordered_map<std::uint32_t, const TrafficRecord*> newest;
  for (const TrafficRecord& record : records) {
    if (!record.placed) continue;
    auto [it, added] = newest.try_emplace(record.hexid, &record);
    if (!added && record.timestamp > it->second->timestamp) it->second = &record;
  }
  std::vector<std::pair<TrafficRecord*, double>> moved;
  for (TrafficRecord& record : records) {
    if (!record.placed) continue;
    const TrafficRecord& own = *newest.at(record.hexid);
    if (own.timestamp - record.timestamp > kBatchApartSeconds && !stamps.inOwnBatch(record.timestamp))
      moved.emplace_back(&record, own.placeInBatch);
  }
  for (auto& [record, place] : moved) record->placeInBatch = place;
}

}  // namespace

std::optional<double> gf_batchMedianStamp(const std::vector<TrafficRecord>& records) {
  return lf_batchStamps(records).newestMedian();
}

void gf_setMailboxTimeOffsets(std::vector<TrafficRecord>& records, std::int32_t engineTime, std::int32_t delaySeconds) {
  if (records.empty()) return;
  const std::int64_t base = static_cast<std::int64_t>(delaySeconds) * 100 + engineTime;
  const BatchStamps stamps = lf_batchStamps(records);
  if (!stamps.newestMedian()) {
    for (TrafficRecord& record : records) {
      record.mailboxTime = lf_saturate32(base);
      record.placeInBatch = 0.0;
      record.placed = false;
    }
    return;
  }
  const double newest = *stamps.newestMedian();
  for (TrafficRecord& record : records) {
    record.placed = std::isfinite(record.timestamp);
    record.placeInBatch = record.placed ? record.timestamp - *stamps.placeMedian(record.timestamp) : 0.0;
    const std::int64_t offset = lf_roundSaturated(record.placed ? (record.timestamp - newest) * 100.0 : 0.0);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(base, offset, &sum)) sum = offset > 0 ? kI32Max : kI32Min;
    record.mailboxTime = lf_saturate32(sum);
  }
  lf_placeCutReportsByTheirFlights(records, stamps);
}

std::int32_t LiveBatchPlacer::place(std::optional<double> medianStamp, std::int32_t handOver, std::int64_t steadyNanos) {
  lastLate_ = 0;
  if (!medianStamp) return handOver;
  const std::int64_t stamp = lf_roundSaturated(*medianStamp * 100.0);
  std::int64_t offset = 0;
  if (__builtin_sub_overflow(static_cast<std::int64_t>(handOver), stamp, &offset)) return handOver;
  bool late = false;
  if (known_ && offset > offset_ + (backlog_ ? kStillLateTicks : kBacklogTicks)) {
    const double sent = *medianStamp - lastMedian_;
    const double read = static_cast<double>(steadyNanos - lastRead_) / 1e9;
    // Stamps that went back are the feed's clock stepping, not a backlog. The backlog's first
    // batch came after a gap in the reading longer than its stamps' step; the rest read faster
    // than they were sent.
    late = sent > 0.0 && (backlog_ ? read < sent : read - sent >= kBacklogTicks / 100.0);
  }
  lastMedian_ = *medianStamp;
  lastRead_ = steadyNanos;
  backlog_ = late;
  if (late) {
    std::int64_t placed = 0;
    if (__builtin_add_overflow(stamp, offset_, &placed)) return handOver;
    placed = std::min<std::int64_t>(placed, handOver);
    lastLate_ = lf_saturate32(handOver - placed);
    return lf_saturate32(placed);
  }
  offset_ = offset;
  known_ = true;
  return handOver;
}

std::optional<BlockedAircraft> gf_parseBlockedAircraft(std::string_view entry) {
  std::vector<std::string_view> fields;
  gf_splitRTAppLine(entry, fields);
  if (fields.size() != 4 || fields[0].empty()) return std::nullopt;
  BlockedAircraft blocked{std::string(fields[0]), std::string(fields[1]), 0};
  if (!gf_parseHexU32(fields[2], blocked.hexid)) return std::nullopt;
  return blocked;
}

void gf_prepareParkedRecords(std::vector<ParkedRecord>& records) {
  const std::int32_t now = std::max(gf_halfHourSlot(), 0);
  for (ParkedRecord& record : records) {
    // A sighting whose time could not be read counts as the oldest possible.
    std::int32_t age = record.halfHourSlot < 0 ? 47 : now - record.halfHourSlot;
    if (age < 0) age += 48;
    record.halfHourSlot = age;
    record.callsign = gf_cleanCallsign(record.callsign);
  }
  std::erase_if(records, [](const ParkedRecord& record) { return record.callsign.empty(); });
  const auto snapshot = g_parameterSnapshot.load();
  if (!snapshot->rtParkTrafficOnly && !snapshot->autoPark) {
    const auto maxFit = static_cast<std::int64_t>(snapshot->maxFit);
    std::erase_if(records, [maxFit](const ParkedRecord& record) { return record.halfHourSlot > maxFit; });
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const ParkedRecord& a, const ParkedRecord& b) { return a.halfHourSlot < b.halfHourSlot; });
  std::unordered_set<std::string> stands;
  std::unordered_set<std::string> callsigns;
  std::vector<ParkedRecord> kept;
  kept.reserve(records.size());
  for (ParkedRecord& record : records) {
    if (stands.contains(record.standName)) continue;
    if (!record.callsign.empty() && callsigns.contains(record.callsign)) continue;
    stands.insert(record.standName);
    if (!record.callsign.empty()) callsigns.insert(record.callsign);
    kept.push_back(std::move(record));
  }
  records = std::move(kept);
}

ParkedAnswer gf_askParkedTraffic() {
  if (!gf_isRtDirect()) return ParkedAnswer::ready;
  return g_rtApiTrafficClient.askParkedTraffic() ? ParkedAnswer::waiting : ParkedAnswer::none;
}

ParkedAnswer gf_parkedTrafficAnswer() {
  return gf_isRtDirect() ? g_rtApiTrafficClient.parkedOutcome() : ParkedAnswer::ready;
}

void gf_processParkedTraffic(std::uint32_t wanted) {
  if (gf_isRtDirect()) {
    if (g_rtApiTrafficClient.parkedOutcome() != ParkedAnswer::ready) return;
    std::lock_guard lock(g_rtApiTrafficClient.parkedRecordsMutex);
    if (!g_rtApiTrafficClient.parkedRecordsPrepared) gf_prepareParkedRecords(g_rtApiTrafficClient.parkedRecords);
    g_rtApiTrafficClient.parkedRecordsPrepared = true;
    if (g_parameterSnapshot.load()->rtParkTrafficOnly) gf_feedAddParked(g_rtApiTrafficClient.parkedRecords, wanted);
    return;
  }
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  if (!reader.parkedReceived) return;
  std::lock_guard lock(reader.parkedMutex);
  if (reader.parkedSet.empty()) return;
  if (!reader.parkedSetPrepared) gf_prepareParkedRecords(reader.parkedSet);
  reader.parkedSetPrepared = true;
  if (g_parameterSnapshot.load()->rtParkTrafficOnly) gf_feedAddParked(reader.parkedSet, wanted);
}

void gf_visitParkedRecords(const std::function<void(const std::vector<ParkedRecord>&)>& visit) {
  if (gf_isRtDirect()) {
    std::lock_guard lock(g_rtApiTrafficClient.parkedRecordsMutex);
    if (g_rtApiTrafficClient.parkedRecordsPrepared) visit(g_rtApiTrafficClient.parkedRecords);
    return;
  }
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  std::lock_guard lock(reader.parkedMutex);
  if (reader.parkedSetPrepared) visit(reader.parkedSet);
}

void gf_resetParkedTraffic() {
  if (gf_isRtDirect()) {
    g_rtApiTrafficClient.resetParkedTraffic();
    return;
  }
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  std::lock_guard lock(reader.identityMutex);
  reader.liveCallsigns.clear();
  reader.liveHexids.clear();
  reader.collectIdentity = true;
}
