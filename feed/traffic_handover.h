#pragma once
// How records leave the feed: engine-clock stamps for the mailbox, and the text form of the
// blocked-aircraft entry.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/rt_api_traffic_client.h"
#include "feed/traffic_records.h"

// Stamps each record's mailboxTime: the batch's median timestamp lands on engineTime +
// delaySeconds x 100 (hundredths of a second) and the records keep their spacing around it; each
// record's placeInBatch is its stamp's distance from that median. A report sent twice counts once
// toward the median; a batch of fewer than three stamps lands each record on engineTime +
// delaySeconds x 100, its place 0.
void gf_setMailboxTimeOffsets(std::vector<TrafficRecord>& records, std::int32_t engineTime, std::int32_t delaySeconds);
// The batch's median stamp as gf_setMailboxTimeOffsets takes it; none for fewer than three stamps.
std::optional<double> gf_batchMedianStamp(const std::vector<TrafficRecord>& records);

// The live feed's batches against the machine's clock. The program stood still while the feed
// went on, its socket keeps what came: the first batch read then is late against its stamps, and
// it and the rest of that backlog are placed by their stamps on the offset of the last batch read
// fresh. Stamped with the time they were read, a minute's backlog was due a minute late, and every
// flight's clock was taken a minute off.
class LiveBatchPlacer {
 public:
  // Late by this much against the last fresh batch, read after a gap as long, a batch starts a
  // backlog; the batches read after it faster than they were sent go on with it while they are
  // late by more than kStillLateTicks.
  static constexpr std::int64_t kBacklogTicks = 500;
  static constexpr std::int64_t kStillLateTicks = 100;
  // The hand-over time to stamp a batch with: `handOver` for one read fresh, which sets the offset.
  std::int32_t place(std::optional<double> medianStamp, std::int32_t handOver, std::int64_t steadyNanos);
  // How much earlier than its reading the last batch was placed (0 for one read fresh).
  std::int32_t lastLateTicks() const { return lastLate_; }

 private:
  std::int64_t offset_ = 0;  // hand-over time less the median stamp, hundredths of a second
  double lastMedian_ = 0.0;
  std::int64_t lastRead_ = 0;
  bool known_ = false;
  bool backlog_ = false;
  std::int32_t lastLate_ = 0;
};

// Ages, cleans and de-duplicates a parked list in place: halfHourSlot becomes the age in half
// hours, records without a callsign go, old ones too unless a parking switch keeps them, and per
// stand and per callsign only the youngest sighting stays (youngest first).
void gf_prepareParkedRecords(std::vector<ParkedRecord>& records);
// Parking code: asks the active source for its parked aircraft and returns at once. RT Direct
// answers at a later step (waiting); the RT App sends its list unasked (ready); none when there
// is nothing to ask for.
ParkedAnswer gf_askParkedTraffic();
// Parking code: where the last ask stands; RT Direct gives up after its wait (none).
ParkedAnswer gf_parkedTrafficAnswer();
// Parking code, once the answer is ready: the active source's parked list, prepared and (with
// RT_PARKTRAFFIC_ONLY) handed to the parking code with the number of aircraft wanted.
void gf_processParkedTraffic(std::uint32_t wanted);
// Parking code: the active source's parked list as gf_processParkedTraffic prepared it (ages in
// half-hours, youngest first), visited under the source's mutex; not visited before it is prepared.
void gf_visitParkedRecords(const std::function<void(const std::vector<ParkedRecord>&)>& visit);
// Forgets the live identities seen and starts collecting them afresh.
void gf_resetParkedTraffic();

// The BLOCK_AIRCRAFT entry: "callsign,regcode,hexid(hex),<not read here>".
struct BlockedAircraft {
  std::string callsign;
  std::string regcode;
  std::uint32_t hexid = 0;
  friend bool operator==(const BlockedAircraft&, const BlockedAircraft&) = default;
};
std::optional<BlockedAircraft> gf_parseBlockedAircraft(std::string_view entry);
