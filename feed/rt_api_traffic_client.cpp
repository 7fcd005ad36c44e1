/*
 * Fetches traffic from the RT API over HTTP, decodes each answer into a reused batch and posts it
 * to the traffic mailbox, and fits parked-traffic fetches into the same polling loop.
 * requestTraffic first plays back a buffered history through requestBufferTraffic, then polls
 * location traffic until stop is set, the session changes, an API status ends it or backOff gives
 * up, sleeping between requests for the wait the server last gave. The query centre, cosine and
 * boxes are shared under stateMutex; updateQueryBox and setQueryCentre write them, and each
 * request takes one consistent copy through geometry(). askParkedTraffic only raises
 * parkedRequested for the loop to serve, and parkedOutcome later matches request and answer tags
 * to report the result. resetForRestart returns every field to its starting state.
 */
#include "feed/rt_api_traffic_client.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "appbase/gui.h"
#include "config/parameter_snapshot.h"
#include "core/log.h"
#include "core/text.h"
#include "core/utc_time.h"
#include "feed/traffic_mailbox.h"

RTAPITrafficClient g_rtApiTrafficClient;

namespace {

constexpr RTAPIRequestOptions kLiveOptions{10, 30, false, false};
constexpr RTAPIRequestOptions kParkedOptions{5, 9, true, false};
// Five snapshots are asked for, kBufferTime apart; the same step also becomes the kind handed to
// postBatch, so the snapshots post with kinds 0, 6, 12, 18 and 24.
constexpr std::int32_t kBufferCount = 5;
constexpr std::int32_t kBufferTime = 6;
// Half-width of the parked box around the park airport, so its latitude span is 6 nm.
constexpr double kApiParkedBoxNm = 3.0;

// A position within 0.0001 degree of 0,0 counts as not yet known.
bool lf_atZero(const Lalo& position) { return std::abs(position.lat) <= 0.0001 && std::abs(position.lon) <= 0.0001; }

// The box of rangeNm around a centre: latitudes by 111.2 km a degree, longitudes by great circle,
// stopped at the date line.
RTAPIQueryBox lf_box(const Lalo& centre, double rangeNm) {
  // Example: 10 nm is 18.52 km, so dLat is about 0.1666 degree, and a centre at latitude 50 gives
  // top 50.1666 and bottom 49.8334.
  const double dLat = rangeNm * 1.852 / 111.2;
  const double feet = rangeNm * geo::kFeetPerNm;
  RTAPIQueryBox box;
  box.top = centre.lat + dLat;
  box.bottom = centre.lat - dLat;
  const LonSpan span = gf_lonSpanAround(centre, feet);
  box.left = span.west;
  box.right = span.east;
  return box;
}

std::string lf_boxFields(std::string_view guid, const RTAPIQueryBox& box) {
  // Coordinates go out rounded to two decimals, that is to about 1.1 km of latitude.
  return fmt::format("GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}", gf_formValue(guid), box.top,
                     box.bottom, box.left, box.right);
}

void lf_logDatedFailure(const RTAPIError& error) {
  // Prefixes the full UTC date and time and escapes the message before logging it.
  gf_logWarning(fmt::format("{} {} {}: {}", gf_utcDateTimeText(), error.label, gf_rtApiErrorKindText(error.kind),
                            gf_escapedText(error.message)));
}

}  // namespace

RTAPITrafficClient::RTAPITrafficClient() : trafficTransport(16384), parkedTransport(16384) {
  batch.records.reserve(384);
}

// Returns at once while the user position is still 0,0, leaving centre and box as they were.
void RTAPITrafficClient::updateQueryBox() {
  const Lalo user = gf_rtApiUserPosition();
  if (lf_atZero(user)) return;  // not known yet
  const double range = g_parameterSnapshot.load()->rangeNm;
  std::lock_guard lock(stateMutex);
  // Centre and cosine are refreshed on every call, even when the box is kept.
  queryCentre_ = user;
  cosLat_ = std::cos(user.lat * geo::kDegToRad);
  // The box is rebuilt only if the centre moved 0.00015 degree (about 17 m of latitude) or more,
  // or the range changed; the longitude difference is wrapped, so a move across the date line
  // still counts as small, and boxRadius_ of -1 after a reset makes the first call always rebuild.
  if (std::abs(user.lat - boxCentre_.lat) < 0.00015 && std::abs(gf_wrapLongitude(user.lon - boxCentre_.lon)) < 0.00015 &&
      range == boxRadius_)
    return;
  boxCentre_ = user;
  boxRadius_ = range;
  queryBox_ = lf_box(user, range);
}

// Moves the centre used for filtering without touching the query box.
void RTAPITrafficClient::setQueryCentre(const Lalo& centre) {
  std::lock_guard lock(stateMutex);
  queryCentre_ = centre;
  cosLat_ = std::cos(centre.lat * geo::kDegToRad);
}

void RTAPITrafficClient::setParkAirportElevation(std::optional<double> elevationFt) {
  std::lock_guard lock(stateMutex);
  parkElevation_ = elevationFt;
}

// Empties both identity sets and sets parkedReset, which turns on identity collection in postBatch
// and in the live loop's filter context; in this file only resetForRestart turns it off again.
void RTAPITrafficClient::resetParkedTraffic() {
  std::lock_guard lock(parkedIndexMutex);
  parkedCallsigns.clear();
  parkedHexids.clear();
  parkedReset = true;
}

RTAPIQueryBox RTAPITrafficClient::queryBox() const {
  std::lock_guard lock(stateMutex);
  return queryBox_;
}

RTAPIQueryBox RTAPITrafficClient::parkedBox() const {
  std::lock_guard lock(stateMutex);
  return parkedBox_;
}

// All four values come from one lock, so a request never mixes the centre of one update with the
// box of another.
RTAPITrafficClient::Geometry RTAPITrafficClient::geometry() const {
  std::lock_guard lock(stateMutex);
  return Geometry{queryCentre_, cosLat_, parkElevation_, queryBox_};
}

TrafficFilterContext RTAPITrafficClient::filterContext(const Geometry& geometry, bool collectIdentity) const {
  TrafficFilterContext context;
  context.queryCentre = geometry.centre;
  context.cosQueryLat = geometry.cosLat;
  context.parkAirportElevationFt = geometry.parkElevation;
  // The stored QNH is truncated to whole hPa; the parameter snapshot is loaded fresh on each call.
  context.qnhHpa = static_cast<std::int32_t>(qnh.load());
  context.snapshot = g_parameterSnapshot.load();
  context.collectIdentity = collectIdentity;
  context.dropZeroCodeOnGround = true;
  context.identityBeforeNameChecks = false;
  return context;
}

void RTAPITrafficClient::postBatch(TrafficBatch& posted, std::int32_t kind, std::int64_t batchFeedTime) {
  // A feed time of 0 means the decode found none, so the clock stays where it was.
  if (batchFeedTime != 0) {
    feedTime = batchFeedTime;
    gf_setFeedTime(batchFeedTime);  // the clock of time stamps under a time shift
  }
  bool collecting;
  {
    std::lock_guard lock(parkedIndexMutex);
    // The flag is read first so a batch without identities, or a client not collecting, skips the
    // second lock.
    collecting = parkedReset;
  }
  if (collecting && !(posted.callsigns.empty() && posted.hexids.empty())) {
    std::lock_guard lock(parkedIndexMutex);
    // Checked again under the lock, since resetForRestart may have cleared the flag between the
    // two locks.
    if (parkedReset) {
      parkedCallsigns.insert(posted.callsigns.begin(), posted.callsigns.end());
      parkedHexids.insert(posted.hexids.begin(), posted.hexids.end());
    }
  }
  receivedCount += posted.records.size();
  gf_postTrafficBatch(posted.records, kind, false);
}

void RTAPITrafficClient::noteSkippedEntries(std::size_t count) {
  // Only the first nonzero count of a run is logged; resetForRestart clears skippedEntriesLogged.
  if (count == 0 || skippedEntriesLogged) return;
  skippedEntriesLogged = true;
  gf_logWarning(fmt::format("RT API traffic: {} entries of another shape skipped (a flight is an array of at least "
                            "{} elements); further ones are not logged",
                            count, kRTAPITrafficEntrySize));
}

// Returns true only for a 200 answer whose data is a non-empty object; status is written only for
// another API status, or as 9999 once stop is set, and the wait after the request is slept on
// every path.
bool RTAPITrafficClient::requestBufferTraffic(std::int32_t& status) {
  const auto auth = session->current();
  if (!auth) return false;
  const Geometry copied = geometry();
  const std::string body = fmt::format("{}&querytype=locationtraffic&toffset={}&buffercount={}&buffertime={}",
                                       lf_boxFields(auth->guid, copied.box), toffset.load(), kBufferCount, kBufferTime);
  auto answer = gf_RTAPIRequest(trafficTransport, gf_rtApiUrl("/v6/traffic"), body, kLiveOptions, kRTAPITrafficWait,
                                "buffer traffic", &stop);
  bool result = false;
  if (!answer) {
    if (!stop.load()) lf_logDatedFailure(answer.error());
  } else if (answer.value().apiStatus == 200) {
    const RTAPIResponse& response = answer.value();
    waitMs = gf_boundedWaitMs(response.waitMs);
    // A fresh buffer starts a fresh identity collection, which the buffer batches below then fill.
    resetParkedTraffic();
    if (response.data.is_object() && !response.data.empty()) {
      result = true;
      const TrafficFilterContext context = filterContext(copied, true);
      // "buffer_0" is the youngest snapshot: post the oldest first, due at once, and each younger
      // one a step later, so that the history plays forward.
      for (std::int32_t step = 0; step < kBufferCount; ++step) {
        // Step 0 reads buffer_4 and step 4 reads buffer_0.
        const auto member = response.data.find(fmt::format("buffer_{}", kBufferCount - 1 - step));
        RTAPITrafficDecoded decoded;
        // A missing or empty snapshot still posts an empty batch with feed time 0, so the later
        // steps keep their offsets and the clock is left alone.
        if (member == response.data.end() || !member->is_object() || member->empty()) {
          batch.clear();
        } else {
          decoded = gf_decodeTrafficResponse(*member, context, batch);
        }
        noteSkippedEntries(decoded.skippedEntries);
        postBatch(batch, step * kBufferTime, decoded.feedTime);
      }
      ++answersReceived;
    }
  } else {
    status = answer.value().apiStatus;
    // A 406 message is logged; any other status is only passed back through status.
    if (status == 406) gf_logWarning(fmt::format("buffer traffic msg {}", gf_escapedText(answer.value().message)));
  }
  sleepFor(static_cast<std::int32_t>(waitMs.load()));
  if (stop.load()) {
    status = 9999;
    result = false;
  }
  return result;
}

void RTAPITrafficClient::requestParkedTraffic() {
  // Taken before the box is read: the box is then that of this fetch or of a later one.
  const std::uint64_t tag = parkedRequestTag.load();
  // parkedOutcome believes parkedStatus only when parkedAnswered equals the current
  // parkedRequestTag, so if askParkedTraffic runs again during this fetch, the tag has moved on
  // and this answer reads as still pending.
  struct Answered {
    std::atomic<std::uint64_t>& answered;
    std::uint64_t tag;
    ~Answered() { answered = tag; }  // after parkedStatus is written, on every path
  } answered{parkedAnswered, tag};
  const auto auth = session->current();
  if (!auth) {
    // Status 1 stands for a failure with no API status; parkedOutcome settles it as none without
    // logging.
    parkedStatus = 1;
    return;
  }
  {
    // Old records are dropped before the request, so a failed or 406 fetch leaves none behind.
    std::lock_guard lock(parkedRecordsMutex);
    parkedRecords.clear();
    parkedRecordsPrepared = false;
  }
  const std::string body =
      fmt::format("{}&querytype=parkedtraffic&toffset={}", lf_boxFields(auth->guid, parkedBox()), toffset.load());
  auto answer = gf_RTAPIRequest(parkedTransport, gf_rtApiUrl("/v6/traffic"), body, kParkedOptions,
                                kRTAPITrafficWait, "parkedtraffic", &stop);
  if (!answer) {
    if (!stop.load()) lf_logDatedFailure(answer.error());
    parkedStatus = 1;
    return;
  }
  const RTAPIResponse& response = answer.value();
  if (response.apiStatus == 200) {
    waitMs = gf_boundedWaitMs(response.waitMs);
    std::vector<ParkedRecord> decoded = gf_decodeParkedResponse(response.data);
    {
      std::lock_guard lock(parkedRecordsMutex);
      // The decoded list replaces the old one whole, and parkedRecordsPrepared is cleared again so
      // that it is worked out anew.
      parkedRecords = std::move(decoded);
      parkedRecordsPrepared = false;
    }
    gf_log(fmt::format("{} RT parked traffic received", gf_utcTimeText()));
    Gui::clearMessage();
    parkedStatus = 0;
  } else if (response.apiStatus == 406) {
    gf_logWarning(fmt::format("parkedtraffic msg: {}", gf_escapedText(response.message)));
    // A 406 answer still counts as done, so parkedOutcome reports ready with no records.
    parkedStatus = 0;
  } else {
    // Any other status is stored raw for parkedOutcome to sort out.
    parkedStatus = response.apiStatus;
  }
}

// Returns false without asking once a 403 has set parkedRefused, or when no valid park airport is
// known.
bool RTAPITrafficClient::askParkedTraffic() {
  if (parkedRefused.load()) return false;
  const std::optional<Lalo> airport = gf_rtApiParkAirport();
  if (!airport || !gf_isValidLalo(*airport)) return false;
  {
    std::lock_guard lock(stateMutex);
    parkedBox_ = lf_box(*airport, kApiParkedBoxNm);
  }
  Gui::showMessage(fmt::format("{} Requesting RT parked traffic ...", gf_utcTimeText()), true);
  // The new tag, the pending status, the time and the cleared cache are all set before
  // parkedRequested, the flag the live loop reads.
  ++parkedRequestTag;
  parkedStatus = -1;
  parkedAskedAt_ = std::chrono::steady_clock::now();
  parkedSettled_.reset();
  parkedRequested = true;
  return true;
}

ParkedAnswer RTAPITrafficClient::parkedOutcome() {
  // Once settled, the result stays fixed until the next askParkedTraffic clears it.
  if (parkedSettled_) return *parkedSettled_;
  // A tag mismatch means this request is still unanswered, so it counts as pending, the same as
  // status -1.
  const std::int32_t outcome = parkedAnswered.load() == parkedRequestTag.load() ? parkedStatus.load() : -1;
  if (outcome == -1) {
    // Pending answers report waiting until parkedWaitMs has passed since the ask, then settle as
    // none.
    if (std::chrono::steady_clock::now() - parkedAskedAt_ < std::chrono::milliseconds(parkedWaitMs))
      return ParkedAnswer::waiting;
    gf_log("ParkedTraffic receiving timed out after 10 seconds");
    return *(parkedSettled_ = ParkedAnswer::none);
  }
  // 0 from a 200 or a 406 answer means ready; -1 never reaches this line.
  if (outcome <= 0) return *(parkedSettled_ = ParkedAnswer::ready);
  // A licence without parked data, or a request the service can't take, is no reason to stop:
  // the stand files still fill the airport.
  if (outcome == 403) {
    // parkedRefused blocks later asks until resetForRestart clears it.
    parkedRefused = true;
    gf_logWarning("No RealTraffic parked aircraft: No data for this license type");
  } else if (outcome == 400) {
    // Logged once only; resetForRestart does not clear parkedFaultLogged_.
    if (!parkedFaultLogged_) gf_logWarning("No RealTraffic parked aircraft: RT API parameter fault");
    parkedFaultLogged_ = true;
  } else if (outcome == 401) {
    gf_logWarning(fmt::format("RT Parked: re-authentication to RT API is needed {}", "JORV"));
  } else if (outcome != 1) {
    gf_logWarning(fmt::format("RT Parked error status: {}", outcome));
  }
  return *(parkedSettled_ = ParkedAnswer::none);
}

// Without a session it returns false at once, leaving status unset. A failed buffer fetch is only
// logged, and the live loop still runs.
bool RTAPITrafficClient::requestTraffic(std::int32_t& status) {
  if (!session->current()) return false;
  gf_log(fmt::format("{} Requesting buffer traffic ...", gf_utcTimeText()));
  if (!requestBufferTraffic(status) && !stop.load()) gf_logWarning(fmt::format("buffer failed {}", status));
  gf_log(fmt::format("{} Requesting traffic received", gf_utcTimeText()));
  Gui::clearMessage();

  bool result = false;
  if (!stop.load()) {
    result = true;
    liveLoopActive = true;
    struct LoopEnd {
      std::atomic<bool>& active;
      ~LoopEnd() { active = false; }
    } loopEnd{liveLoopActive};
    std::int32_t troubles = 0;
    while (!stop.load()) {
      // exchange consumes the flag, so each ask yields one parked fetch, served ahead of the next
      // live request and followed by the usual wait.
      if (parkedRequested.exchange(false)) {
        requestParkedTraffic();
        sleepFor(static_cast<std::int32_t>(waitMs.load()));
        continue;
      }
      const auto auth = session->current();
      if (!auth) {
        status = 401;
        result = false;
        break;
      }
      const Geometry copied = geometry();
      const std::string body = fmt::format("{}&querytype=locationtraffic&toffset={}",
                                           lf_boxFields(auth->guid, copied.box), toffset.load());
      auto answer = gf_RTAPIRequest(trafficTransport, gf_rtApiUrl("/v6/traffic"), body, kLiveOptions,
                                    kRTAPITrafficWait, "traffic receive", &stop);
      // A transport failure caused by stop ends the loop without a log.
      if (!answer && stop.load()) break;
      if (answer) {
        const auto now = session->current();
        // An answer obtained with credentials that have since been replaced or dropped is thrown
        // away, and the loop ends with 401.
        if (!now || now->generation != auth->generation) {
          status = 401;
          result = false;
          break;
        }
      }
      if (gf_isRTAPITrouble(answer)) {
        if (!answer) {
          const RTAPIError& error = answer.error();
          gf_logWarning(
              fmt::format("{} {}: {}", error.label, gf_rtApiErrorKindText(error.kind), gf_escapedText(error.message)));
        } else {
          gf_logWarning(fmt::format("traffic receive failed: API status={}, HTTP status={}, message='{}'",
                                    answer.value().apiStatus, answer.value().httpStatus,
                                    gf_escapedText(answer.value().message)));
        }
        // A passing network or server trouble: back off and try again; only a run of them ends
        // the loop, and the reader then restarts rather than exits.
        if (!backOff(troubles, waitMs.load())) {
          // Reports the API status when an answer came with a status other than 200, else 0.
          status = answer && answer.value().apiStatus != 200 ? answer.value().apiStatus : 0;
          result = false;
          break;
        }
        continue;
      }
      // Any answer that is not trouble ends the run of troubles.
      troubles = 0;
      const RTAPIResponse& response = answer.value();
      if (response.apiStatus == 200) {
        waitMs = gf_boundedWaitMs(response.waitMs);
        bool collect;
        {
          std::lock_guard lock(parkedIndexMutex);
          // Identities are collected only after a buffer fetch or resetParkedTraffic has set
          // parkedReset.
          collect = parkedReset;
        }
        const RTAPITrafficDecoded decoded =
            gf_decodeTrafficResponse(response.data, filterContext(copied, collect), batch);
        noteSkippedEntries(decoded.skippedEntries);
        postBatch(batch, kLiveTrafficKind, decoded.feedTime);
        ++answersReceived;
      } else if (response.apiStatus == 406) {
        // A 406 message is logged and polling goes on.
        gf_logWarning(fmt::format("{} curl traffic msg: {}", gf_utcDateTimeText(), gf_escapedText(response.message)));
      } else {
        // Any other API status ends the loop and is passed back through status.
        status = response.apiStatus;
        result = false;
        break;
      }
      sleepFor(static_cast<std::int32_t>(waitMs.load()));
    }
  }
  if (stop.load()) {
    status = 9999;
    result = false;
  }
  return result;
}

void RTAPITrafficClient::resetForRestart() {
  resetConnection();
  // The next run starts on new connections, as the session's and the METAR client's do.
  trafficTransport.reset();
  parkedTransport.reset();
  feedTime = 0;
  {
    std::lock_guard lock(parkedIndexMutex);
    parkedCallsigns.clear();
    parkedHexids.clear();
    // Identity collection stays off until the next buffer fetch turns it on.
    parkedReset = false;
  }
  {
    std::lock_guard lock(parkedRecordsMutex);
    parkedRecords.clear();
    parkedRecordsPrepared = false;
  }
  batch.clear();
  receivedCount = 0;
  answersReceived = 0;
  qnh = 0;
  skippedEntriesLogged = false;
  parkedStatus = -1;
  parkedRequested = false;
  parkedRefused = false;  // a new start may bring another licence
  // The request tags keep counting: a number is never reused for another request.
  liveLoopActive = false;
  // The wait returns to 2000 ms until a server answer sets it.
  waitMs = 2000;
  std::lock_guard lock(stateMutex);
  parkElevation_.reset();
  queryCentre_ = Lalo{};
  boxCentre_ = Lalo{};
  cosLat_ = 0.0;
  // A radius of -1 matches no range, so the next updateQueryBox rebuilds the box.
  boxRadius_ = -1.0;
  queryBox_ = RTAPIQueryBox{};
  parkedBox_ = RTAPIQueryBox{};
}
