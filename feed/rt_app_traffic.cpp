/*
 * Turns the RT App's datagrams into traffic for the engine and a parked list for the parking code,
 * and sends the app its buffer and parked requests. Each datagram is split into fields in
 * handleLine, then processRTAppLine dispatches on its tag. Live and buffered records are filtered,
 * added to the store and gathered in batch, which an end tag or separator posts. Parked records
 * are credited to the owed request whose box holds them and gathered in parkedIncoming, which
 * becomes parkedSet at the end tag or, through onWake, once the list has gone quiet. Three mutexes
 * keep shared state apart: positionMutex for the query inputs, identityMutex for the live
 * identities, and parkedMutex for all parked request and list state.
 */
#include "feed/rt_app_traffic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "appbase/stop_request.h"
#include "config/keys.h"
#include "core/log.h"
#include "core/text.h"
#include "core/user_message.h"
#include "core/utc_time.h"
#include "feed/feed_neighbours.h"
#include "feed/feed_reports.h"
#include "feed/qnh.h"
#include "feed/rt_api_session.h"
#include "feed/rt_app_messages.h"
#include "feed/rt_app_requests.h"
#include "feed/rt_app_server.h"
#include "feed/traffic_handover.h"
#include "feed/traffic_mailbox.h"

// The single reader shared by the thread body and the request functions below; their state is
// reached through it, not passed in.
RTAppTrafficReader g_rtAppTrafficReader;

namespace {

constexpr const char* kTrafficReaderName = "Traffic Reader";
// Reserved once in the constructor so that splitting each datagram seldom needs to grow the field
// vector.
constexpr std::size_t kFieldCapacity = 64;

// Guards the buffer request flag together with the sends that depend on it.
std::mutex g_rtAppConnectionMutex;
// Set before the buffer line is sent and cleared when the send fails, at BufferEnd and when the
// reader thread ends; the buffer's tags are taken only while it is set.
bool g_rtAppBufferRequestedFlag = false;  // under g_rtAppConnectionMutex

// Empty while the user position is unknown, so the line is built without a position and a parked
// request has no user centre to fall back on.
std::optional<Lalo> lf_knownUserPosition(const UserAcPosition& user) {
  if (!gf_isUserPositionKnown(user)) return std::nullopt;
  return Lalo{user.latitude, user.longitude};
}

// Buffer kinds go up in steps of 6 seconds; a runaway separator count must not overflow.
std::int32_t lf_bufferKind(std::uint32_t separators) {
  // Example: 3 separators give kind 18; the cap of 16777216 times 6 is 100663296, which still fits
  // an int32.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(separators, 1u << 24) * 6u);
}

}  // namespace

RTAppTrafficReader::RTAppTrafficReader() { fields.reserve(kFieldCapacity); }

// Takes the three mutexes one after another, never two at once; the last guard stays held to the
// end of the function.
void RTAppTrafficReader::reset() {
  clearReceivedLineState();
  stopFlag = 0;
  batch.clear();
  batchFull = false;
  batchContext.reset();
  lastFeedTime = 0;
  qnhHpa = 0;
  bufferReceived = false;
  parkedReceived = false;
  bufferSepCount = 0;
  unrequestedEndTags = 0;
  fields.clear();
  {
    std::lock_guard lock(identityMutex);
    liveCallsigns.clear();
    liveHexids.clear();
    collectIdentity = false;
    identitiesSince = 0;
  }
  {
    std::lock_guard lock(parkedMutex);
    parkedSet.clear();
    parkedIncoming.clear();
    parkedSetPrepared = false;
    parkedRequested = false;
    parkedRequestsOwed.clear();
    parkedListFull = false;
    parkedListLate = false;
    parkedLateRecords = 0;
    parkedRecordAt = {};
  }
  parkedQuietWatch = false;
  unrequestedParkedRecords = 0;
  std::lock_guard lock(positionMutex);
  queryCentre = {};
  cosQueryLat = 0.0;
  parkAirportElevationFt.reset();
}

void RTAppTrafficReader::setParkAirportElevation(std::optional<double> elevationFt) {
  std::lock_guard lock(positionMutex);
  parkAirportElevationFt = elevationFt;
}

void RTAppTrafficReader::setQueryCentre(const Lalo& centre) {
  std::lock_guard lock(positionMutex);
  queryCentre = centre;
  // Computed once per centre, so the filter does not work out a cosine for each record.
  cosQueryLat = std::cos(centre.lat * geo::kDegToRad);
}

void RTAppTrafficReader::handleLine() {
  // The fields are views into line, which points into lastDatagram, so they are valid only until
  // this call returns.
  gf_splitRTAppLine(line, fields);
  processRTAppLine();
}

void RTAppTrafficReader::onWake() {
  // The receive loop wakes at least once a second, so a list missing its end tag is taken within
  // about a second of its quiet time running out.
  if (parkedQuietWatch) takeQuietParkedList();
}

void RTAppTrafficReader::onDisconnect() {
  gf_logNoexcept(fmt::format("{} disconnected", kTrafficReaderName));
  gf_postFeedReport(FeedReport::SetTrafficReaderState, kReaderStopped);
}

void RTAppTrafficReader::processRTAppLine() {
  if (fields.empty()) return;
  const RTAppTag tag = gf_rtAppTag(fields[0]);
  try {
    switch (tag) {
      case RTAppTag::Traffic:
      case RTAppTag::Buffer:
      case RTAppTag::Parked: {
        // Parked records need their full count because processParkLine reads fields 4 through 7
        // without a bounds check.
        const std::size_t required = gf_rtAppRequiredFieldCount(tag);
        if (fields.size() < required) {
          gf_logLimited("Ignoring incomplete RT App message",
                        gf_incompleteRTAppMessageText(fields.size(), required, line));
          return;
        }
        if (tag == RTAppTag::Parked) {
          processParkLine();
        } else {
          // The context is frozen at a batch's first record and kept until TrafficEnd or
          // BufferEnd, so every record of one batch is filtered against the same centre, elevation
          // and snapshot, even when the worker moves them meanwhile.
          ensureBatchContext();
          processLine();
        }
        return;
      }
      case RTAppTag::TrafficEnd:
        // Posts even an empty batch; clearing batchFull lets the next overflowing batch log its
        // warning again.
        postBatch(kLiveTrafficKind);
        batchFull = false;
        batchContext.reset();
        return;
      case RTAppTag::BufferSeparator:
        // Anyone on the network can send a bare tag: only the buffer we asked for is taken.
        if (!gf_rtAppBufferRequested()) return countUnrequestedEndTag();
        // The kind comes from the count before it is raised: the first separator posts kind 0, the
        // second kind 6, the third kind 12.
        postBatch(lf_bufferKind(bufferSepCount));
        ++bufferSepCount;
        return;
      case RTAppTag::BufferEnd:
        if (!gf_rtAppBufferRequested()) return countUnrequestedEndTag();
        bufferReceived = true;
        batchContext.reset();
        // With the request cleared, any later separator or buffer end tag is counted as
        // unrequested.
        gf_clearRTAppBufferRequest();
        gf_logLimited("Buffer traffic received", fmt::format("{} Buffer traffic received", gf_utcTimeText()));
        return;
      case RTAppTag::ParkedEnd: {
        {
          std::lock_guard lock(parkedMutex);
          const auto now = parkedNow();
          // Run first, so that a list taken when it went quiet and then silent past the late time
          // is closed before parkedRequested is checked.
          closeLateParkedList(now);
          if (!parkedRequested) return countUnrequestedEndTag();
          // Every end changes the list number, so a record decoded across this end cannot join the
          // next list.
          ++parkedListNumber;
          forgetOverdueParkedRequests(now);
          // Example: owed [A, B] and an end tag comes; A's list ended, so A is popped and what
          // came in, A's records, is dropped, while B stays owed.
          if (parkedRequestsOwed.size() > 1) {
            // An older request's list ended: the newest one's is still to come.
            parkedRequestsOwed.pop_front();
            parkedIncoming.clear();
            parkedListFull = false;
            return;
          }
          // parkedReceived was already set when the quiet list was taken, so returning here leaves
          // it true.
          if (parkedListLate && parkedLateRecords == 0) {
            // The list taken when it went quiet was whole: the set as it stands, prepared or not.
            closeParkedRequest();
            return;
          }
          // With late records, parkedIncoming still holds the whole list, because the quiet take
          // copied it, so this swap takes it again in full.
          takeParkedList();
        }
        parkedReceived = true;
        gf_logLimited("park traffic received", fmt::format("{} park traffic received", gf_utcTimeText()));
        return;
      }
      case RTAppTag::Unknown: return;
    }
  } catch (const std::exception& e) {
    gf_logLimited("exception in processRTAppLine",
                  fmt::format("exception in processRTAppLine: {}", gf_escapedText(e.what())));
  }
}

void RTAppTrafficReader::countUnrequestedEndTag() {
  // The returned count is logged so that a flood of stray tags shows how large it has grown.
  const std::uint64_t count = ++unrequestedEndTags;
  gf_logLimited("RT App end tag without a request",
                fmt::format("RT App end tag without a request of ours ignored: {} ({} so far)",
                            gf_escapedText(line), count));
}

void RTAppTrafficReader::takeParkedList() {
  // Swap before closing: closeParkedRequest clears parkedIncoming, which after the swap holds the
  // old set and so discards it.
  parkedSet.swap(parkedIncoming);
  closeParkedRequest();
  // The new set holds slots again, so it needs preparing once.
  parkedSetPrepared = false;
  parkedQuietWatch = false;
}

void RTAppTrafficReader::closeParkedRequest() {
  parkedRequestsOwed.clear();
  parkedRequested = false;
  parkedListFull = false;
  parkedListLate = false;
  parkedLateRecords = 0;
  parkedIncoming.clear();
}

void RTAppTrafficReader::closeLateParkedList(std::chrono::steady_clock::time_point now) {
  // Late records not yet taken are taken at the next wake, whatever the time.
  if (!parkedListLate || parkedLateRecords > 0) return;
  if (now - parkedRecordAt < std::chrono::milliseconds(kRTAppParkedLateMs)) return;
  closeParkedRequest();
  // Raised so that a record decoded across this close cannot join whatever list comes next.
  ++parkedListNumber;
}

void RTAppTrafficReader::takeQuietParkedList() {
  std::size_t records = 0;
  {
    std::lock_guard lock(parkedMutex);
    // A new request emptied the list: nothing of it to wait for until its first record.
    if (!parkedRequested || parkedIncoming.empty() || parkedRequestsOwed.size() > 1) {
      parkedQuietWatch = false;
      return;
    }
    // Example: the last record came at t; a wake at t+5 s returns here, and the first wake after
    // t+8 s takes the list.
    if (parkedNow() - parkedRecordAt < std::chrono::milliseconds(kRTAppParkedQuietMs)) return;
    records = parkedIncoming.size();
    // Its request stays open: a list that only paused goes on, and is taken again whole.
    parkedSet = parkedIncoming;
    parkedSetPrepared = false;
    parkedListLate = true;
    parkedLateRecords = 0;
    parkedQuietWatch = false;
    parkedReceived = true;
  }
  gf_log(fmt::format("RT App parked list of {} records without its end tag taken as complete after {} s without a "
                     "record",
                     records, kRTAppParkedQuietMs / 1000));
  gf_logLimited("park traffic received", fmt::format("{} park traffic received", gf_utcTimeText()));
}

std::chrono::steady_clock::time_point RTAppTrafficReader::parkedNow() const {
  // With parkedClockAheadMs at 0, this is plain steady_clock time.
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(parkedClockAheadMs.load());
}

void RTAppTrafficReader::forgetOverdueParkedRequests(std::chrono::steady_clock::time_point now) {
  // The newest request stays owed: its list is taken whenever it comes.
  const auto overdue = now - std::chrono::milliseconds(kRTAppParkedWaitMs);
  // Example: owed [A heard 12 s ago, B heard 3 s ago] drops A, but [A heard 5 s ago, B] stays; B,
  // the newest, is never dropped here.
  while (parkedRequestsOwed.size() > 1 && parkedRequestsOwed.front().heardAt <= overdue)
    parkedRequestsOwed.pop_front();
}

void RTAppTrafficReader::ensureBatchContext() {
  if (batchContext) return;
  BatchContext context;
  {
    std::lock_guard lock(positionMutex);
    context.queryCentre = queryCentre;
    context.cosQueryLat = cosQueryLat;
    context.parkAirportElevationFt = parkAirportElevationFt;
  }
  // The snapshot is loaded once per batch, so a settings change takes effect from the next batch.
  context.snapshot = g_parameterSnapshot.load();
  batchContext = std::move(context);
}

void RTAppTrafficReader::processLine() {
  try {
    TrafficFields decoded;
    gf_decodeRTAppPosition(fields, decoded);
    TrafficFilterContext context;
    context.queryCentre = batchContext->queryCentre;
    context.cosQueryLat = batchContext->cosQueryLat;
    context.parkAirportElevationFt = batchContext->parkAirportElevationFt;
    context.qnhHpa = qnhHpa;
    context.snapshot = batchContext->snapshot;
    {
      std::lock_guard lock(identityMutex);
      context.collectIdentity = collectIdentity;
    }
    context.dropZeroCodeOnGround = false;
    context.identityBeforeNameChecks = true;
    const TrafficFieldCheck check = gf_checkTrafficFields(decoded, context);
    // A check giving 0 seconds leaves both the feed clock and lastFeedTime as they were.
    if (check.seconds != 0) {
      lastFeedTime = check.seconds;
      gf_setFeedTime(check.seconds);
    }
    // Records outside are neither stored nor counted in the batch.
    if (!check.inside) return;
    // A sender that never ends its batch must not shut out the flights behind its first
    // kMaxLiveIdentities: the batch goes to the engine as it stands and the next one begins.
    if (batch.hexids.size() >= kMaxLiveIdentities || batch.records.size() >= kMaxLiveIdentities) {
      const bool said = batchFull;
      // Only a Buffer record whose request is still open posts as buffer traffic; any other
      // overflow posts as live.
      const bool buffered = gf_rtAppTag(fields[0]) == RTAppTag::Buffer && gf_rtAppBufferRequested();
      postBatch(buffered ? lf_bufferKind(bufferSepCount) : kLiveTrafficKind);
      batchFull = true;
      // Logged once per run of overflows, because batchFull is cleared only at TrafficEnd.
      if (!said)
        gf_logLimited("RT App traffic batch reached",
                      fmt::format("RT App traffic batch reached {} aircraft without an end tag; handed over as it is",
                                  kMaxLiveIdentities));
    }
    // The full decode runs only for records the position check let in.
    gf_decodeRTAppTraffic(fields, decoded);
    TrafficAddResult result = store.addTraffic(decoded, context);
    if (!result.refusedReason.empty()) gf_logRefusedFlight(decoded.hexid, result.refusedReason);
    // Counts each record handed to the store, including refused ones.
    ++batch.count;
    if (result.identity) {
      batch.hexids.insert(result.identity->hexid);
      // A callsign is collected only when the store returned a record as well.
      if (result.record && !result.identity->callsign.empty()) batch.callsigns.insert(result.identity->callsign);
    }
    if (result.record) batch.records.push_back(std::move(*result.record));
  } catch (const std::exception& e) {
    gf_logLimited("exception in processLine", fmt::format("exception in processLine: {}", gf_escapedText(e.what())));
  }
}

void RTAppTrafficReader::processParkLine() {
  {
    std::lock_guard lock(parkedMutex);
    closeLateParkedList(parkedNow());
    // Rejected before decoding, under its own lock, so unrequested records cost little and
    // decoding runs without holding parkedMutex.
    if (!parkedRequested) {
      const std::uint64_t count = ++unrequestedParkedRecords;
      gf_logLimited("RT App parked record without a request",
                    fmt::format("RT App parked record without a request of ours ignored ({} so far)", count));
      return;
    }
  }
  const ParkedFields decoded = gf_decodeRTAppParked(fields);
  std::uint64_t list = 0;
  {
    std::lock_guard lock(parkedMutex);
    const auto now = parkedNow();
    // Checked again because the lock was let go while the record was decoded; a record outside
    // every owed box, or one of an older request, stops here.
    if (!parkedRequested || !creditParkedRecord({decoded.lat, decoded.lon}, now)) return;
    list = parkedListNumber;
    // Updated before the bound check, so records past the bound still count as the list's activity
    // for the late-list timer.
    parkedRecordAt = now;
    if (parkedIncoming.size() >= kMaxRTAppParkedRecords) {
      if (!parkedListFull)
        gf_log(fmt::format("RT App parked list reached {} records; the rest of it is ignored", kMaxRTAppParkedRecords));
      parkedListFull = true;
      return;
    }
  }
  // Fields 4 through 7 exist because the tag's required count was checked before dispatch; any one
  // too long refuses the whole record.
  for (std::size_t i = 4; i <= 7; ++i) {
    if (fields[i].size() > kMaxRTAppParkedFieldLength) {
      gf_logLimited("RT App parked record refused",
                    fmt::format("RT App parked record refused: field {} is longer than {} characters", i,
                                kMaxRTAppParkedFieldLength));
      return;
    }
  }
  // The store may refuse the record, and then nothing of it is kept.
  std::optional<ParkedRecord> record = store.addParked(decoded);
  if (!record) return;
  bool goesOn = false;
  {
    std::lock_guard lock(parkedMutex);
    // The request may have ended or been made anew while this record was decoded.
    if (!parkedRequested || list != parkedListNumber || parkedIncoming.size() >= kMaxRTAppParkedRecords) return;
    parkedIncoming.push_back(std::move(*record));
    parkedQuietWatch = true;
    // Not received whole until it ends again: a parking update meanwhile waits for it.
    if (parkedListLate && parkedLateRecords++ == 0) {
      parkedReceived = false;
      goesOn = true;
    }
  }
  if (goesOn) gf_log("RT App parked list taken when it went quiet goes on: its later records are added");
}

bool RTAppTrafficReader::creditParkedRecord(const Lalo& at, std::chrono::steady_clock::time_point now) {
  auto& owed = parkedRequestsOwed;
  // With no request owed, every record is credited.
  if (owed.empty()) return true;
  // Boxes of airports under 6 NM apart overlap, and a record in both is in both lists: there the
  // turn tells whose list it came in, as between requests of one place.
  const auto holds = [&](const OwedParkedRequest& request) {
    // The record is held when its latitude lies within the box's south and north edges and its
    // longitude within west and east, each widened by the margin, with the longitude differences
    // passed through gf_wrapLongitude.
    const double m = kRTAppParkedBoxMarginDeg;
    const RTAppBox& box = request.box;
    return at.lat >= box.south - m && at.lat <= box.north + m && gf_wrapLongitude(at.lon - box.west) >= -m &&
           gf_wrapLongitude(box.east - at.lon) >= -m;
  };
  auto owner = std::find_if(owed.begin(), owed.end(), holds);
  if (owner == owed.end()) {
    gf_logLimited("RT App parked record outside the box asked for",
                  fmt::format("RT App parked record outside the box asked for ignored: {:.4f},{:.4f}", at.lat,
                              at.lon));
    return false;
  }
  // The record is the oldest such request's, its list still coming in however slowly, unless
  // nothing of that list came for the wait.
  const auto overdue = now - std::chrono::milliseconds(kRTAppParkedWaitMs);
  // An owner not heard from for the wait hands the record on to the next owed request that also
  // holds it; with no such request it stays the owner.
  while (owner->heardAt <= overdue) {
    const auto next = std::find_if(std::next(owner), owed.end(), holds);
    if (next == owed.end()) break;
    owner = next;
  }
  // The app answers in turn: the requests before the record's were answered, whether their end
  // tags came or not.
  owed.erase(owed.begin(), owner);
  owed.front().heardAt = now;
  return owed.size() == 1;
}

void RTAppTrafficReader::postBatch(std::int32_t kind) {
  // Merging identities is skipped for a batch without any, but the batch is still posted.
  if (!batch.callsigns.empty() || !batch.hexids.empty()) {
    std::lock_guard lock(identityMutex);
    // Identities seen before a reset of the index still describe aircraft that move now.
    if (collectIdentity) {
      const std::int64_t now = lastFeedTime.load();
      // Example: identities since 1000 and a feed time of 1301 is past 300 s, so the sets are
      // emptied and only this batch's identities remain; the same happens when adding the batch
      // would pass 20000.
      if (now - identitiesSince > kLiveIdentityKeepSeconds ||
          liveHexids.size() + batch.hexids.size() > kMaxLiveIdentities ||
          liveCallsigns.size() + batch.callsigns.size() > kMaxLiveIdentities) {
        liveCallsigns.clear();
        liveHexids.clear();
        identitiesSince = now;
      }
      liveCallsigns.insert(batch.callsigns.begin(), batch.callsigns.end());
      liveHexids.insert(batch.hexids.begin(), batch.hexids.end());
    }
  }
  // batch.clear empties records, identities and count, so the next batch starts empty.
  gf_postTrafficBatch(batch.records, kind, true);
  batch.clear();
}

void gf_trafficReader(std::uint16_t port) {
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  try {
    reader.create();
    reader.bindToPort(port);
    gf_postFeedReport(FeedReport::SetTrafficReaderState, kReaderReceiving);
    gf_log(fmt::format("{} connected", kTrafficReaderName));
    std::int32_t unset = 0;
    // Only replaces the 0 left by reset, so a QNH published before this point is kept.
    if (reader.qnhHpa.compare_exchange_strong(unset, kStandardQnh)) {
      g_qnh = kStandardQnh;
      gf_postFeedReport(FeedReport::SetQnh, static_cast<std::uint32_t>(kStandardQnh));
    }
    gf_showUserMessage(fmt::format("{} Requesting buffer traffic ...", gf_utcTimeText()), true);
    // Buffer state goes back to its start before the request, so the first separator of this
    // buffer posts kind 0.
    reader.bufferSepCount = 0;
    reader.batchContext.reset();
    reader.bufferReceived = false;
    gf_resetParkedTraffic();
    // False when a buffer request is already open or the send failed.
    if (!gf_requestRTAppBuffer()) gf_logWarning("Receiving buffer traffic failed");
    reader.receive();
  } catch (const std::exception& e) {
    gf_logWarning(fmt::format("{} exception: {}", "gf_trafficReader", e.what()));
    gf_reportFeedReaderStopped(kTrafficReaderName, e.what());
  } catch (...) {
    gf_reportFeedReaderStopped(kTrafficReaderName, "Unknown exception");
  }
  // Runs however receive ended, so the next connection may request the buffer again and the socket
  // is closed.
  gf_clearRTAppBufferRequest();
  reader.close();
  gf_logNoexcept(fmt::format("{} disconnected", kTrafficReaderName));
}

bool gf_requestRTAppBuffer() {
  std::lock_guard lock(g_rtAppConnectionMutex);
  // Once per connection: a second call before the flag is cleared sends nothing.
  if (g_rtAppBufferRequestedFlag) return false;
  g_rtAppBufferRequestedFlag = true;
  const auto user = g_userAcPosition.load();
  const std::string text = gf_rtAppBufferLine(lf_knownUserPosition(*user), g_parameterSnapshot.load()->rangeNm);
  g_rtAppServer.drainReceiveBuffer();
  const bool sent = g_rtAppServer.sendDataPacket(text);
  // A failed send clears the flag, so a later call may try again.
  if (!sent) g_rtAppBufferRequestedFlag = false;
  return sent;
}

void gf_clearRTAppBufferRequest() noexcept {
  std::lock_guard lock(g_rtAppConnectionMutex);
  g_rtAppBufferRequestedFlag = false;
}

bool gf_rtAppBufferRequested() {
  std::lock_guard lock(g_rtAppConnectionMutex);
  return g_rtAppBufferRequestedFlag;
}

void gf_requestParkedTraffic() {
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  // The old set is dropped before anything is sent, so even when no request can be sent the
  // previous list is gone.
  reader.parkedReceived = false;
  {
    std::lock_guard lock(reader.parkedMutex);
    reader.parkedSet.clear();
    reader.parkedIncoming.clear();
    reader.parkedSetPrepared = false;
    reader.parkedListFull = false;
    // A list taken when it went quiet is complete once another is asked for.
    if (reader.parkedListLate) reader.closeParkedRequest();
  }
  std::optional<Lalo> centre = gf_feedParkAirport();
  // An invalid park airport counts as none; the user position stands in only while the user
  // aircraft is on the ground.
  if (!centre || !gf_isValidLalo(*centre)) {
    centre.reset();
    if (gf_feedUserOnGround()) centre = lf_knownUserPosition(*g_userAcPosition.load());
  }
  if (!centre || !g_rtAppServer.isConnected()) return;
  // Open before the line goes: the app may answer before the send returns.
  const auto sentAt = reader.parkedNow();
  {
    std::lock_guard lock(reader.parkedMutex);
    reader.parkedRequested = true;
    // heardAt starts at sentAt, so a request that never answers is overdue one wait after it was
    // sent.
    reader.parkedRequestsOwed.push_back({sentAt, sentAt, gf_rtAppParkedBox(*centre)});
    // Raised so that records of an earlier list still being decoded cannot join this request's
    // list.
    ++reader.parkedListNumber;
  }
  if (g_rtAppServer.sendDataPacket(gf_rtAppParkedLine(*centre))) return;
  std::lock_guard lock(reader.parkedMutex);
  auto& owed = reader.parkedRequestsOwed;
  // The failed request is found by its send time and removed, while older requests stay owed and
  // keep parkedRequested true.
  const auto it = std::find_if(owed.begin(), owed.end(), [&](const auto& request) { return request.sentAt == sentAt; });
  if (it != owed.end()) owed.erase(it);
  ++reader.parkedListNumber;
  reader.parkedRequested = !owed.empty();
}

bool gf_rtAppParkedListOwed() {
  RTAppTrafficReader& reader = g_rtAppTrafficReader;
  std::lock_guard lock(reader.parkedMutex);
  // Closed first, so that a quiet-taken list silent past the late time no longer reads as owed.
  reader.closeLateParkedList(reader.parkedNow());
  return reader.parkedRequested;
}

void gf_sendUserPositionToRTApp() {
  if (!PSX_SERVER_HERE.value) return;
  const UserAcPosition& user = g_workerUserAcPosition;
  if (!gf_isUserPositionKnown(user)) return;
  if (g_rtAppServer.isConnected()) {
    const RTAppUserState state{user.pitch,       user.bank,
                               user.heading,     user.indicatedAltitude,
                               user.groundSpeed, user.latitude * geo::kDegToRad,
                               user.longitude * geo::kDegToRad};
    if (g_rtAppServer.sendDataPacket(gf_rtAppPositionLine(state))) {
      std::lock_guard lock(g_rtAppConnectionMutex);
      if (!g_rtAppBufferRequestedFlag) g_rtAppServer.drainReceiveBuffer();
      return;
    }
    // A failed send is handled like a gone app: the feed is marked down, the user is told, and a
    // stop with NewSettings is requested.
    g_feedConnected = false;
    gf_showUserMessage("RealTraffic App gone", true);
    gf_requestStop(StopReason::NewSettings, 0);
    return;
  }
  gf_reportRTAppGone();
}

void gf_reportRTAppGone() {
  g_feedConnected = false;
  gf_showUserMessage(fmt::format("{} RealTraffic App gone", gf_utcTimeText()), true);
  gf_requestStop(StopReason::NewSettings, 0);
}
