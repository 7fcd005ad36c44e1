#pragma once
// The RT App traffic reader: live, buffered and parked traffic datagrams of the RealTraffic
// desktop app, decoded through the store into batches for the engine and the parked list for
// the parking code; and the requests that ask the app for the buffer and for parked traffic.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/parameter_snapshot.h"
#include "core/geodesy.h"
#include "feed/feed_neighbours.h"
#include "feed/rt_app_requests.h"
#include "feed/rt_app_socket.h"
#include "feed/traffic_records.h"
#include "feed/traffic_store.h"

// The parked set of the largest airports is a few hundred aircraft: one request's list is cut
// here, far above that, so that a flood of records cannot fill memory.
inline constexpr std::size_t kMaxRTAppParkedRecords = 5000;
// Callsigns, types, registrations and stand names are a few characters; a record with a longer
// text field is no real one.
inline constexpr std::size_t kMaxRTAppParkedFieldLength = 64;
// What the feed keeps of the live traffic's identities for the parking code (no static aircraft
// under a flying one's name): the busiest range holds a few thousand aircraft; a flood of made-up
// ones must not grow the sets, nor one batch, without bound. Aircraft not reported again within
// the keep time are gone.
inline constexpr std::size_t kMaxLiveIdentities = 20'000;
inline constexpr std::int64_t kLiveIdentityKeepSeconds = 300;
// How long the start waits for a parked list (ms); an older request not heard from for as long
// owes no end tag any more.
inline constexpr std::int64_t kRTAppParkedWaitMs = 10'000;
// A list comes in one burst with its end tag right behind it; a busy app may pause between its
// records for some seconds, and such a list is still taken whole. Quiet this long (ms) after its
// last record, a list whose end tag was lost is complete: longer than those pauses, and short
// enough that it is placed at the next parking update, not at the next list 20 minutes on.
inline constexpr std::int64_t kRTAppParkedQuietMs = 8'000;
// A list taken when it went quiet may only have paused (12 s seen): its request's records and end
// tag this long (ms) after its last record still complete it. Well short of the next list, and of
// a parking update placing it over and over while it might go on.
inline constexpr std::int64_t kRTAppParkedLateMs = 30'000;
// A parked record is a request's when it lies in the 3-NM box that request asked for, widened by
// this (degrees, some 20 m) for the app's rounding. Airports a few miles apart have boxes that
// hold none of each other's aprons, where a distance from the centre reaching the box's corners
// (4.2 NM) would hold both.
inline constexpr double kRTAppParkedBoxMarginDeg = 0.0003;

class RTAppTrafficReader : public RTAppSocket {
 public:
  RTAppTrafficReader();

  // Back to the start state: no batch, no parked lists, no identities, no position.
  void reset();
  // Worker: the park airport's elevation (ft), empty without a park airport.
  void setParkAirportElevation(std::optional<double> elevationFt);
  // Worker: the centre of the traffic query (the published user position).
  void setQueryCentre(const Lalo& centre);

  // The datagram's dispatch on its tag (handleLine splits it first).
  void processRTAppLine();

  // The filter inputs frozen for the batch being received.
  struct BatchContext {
    Lalo queryCentre;
    double cosQueryLat = 1.0;
    std::optional<double> parkAirportElevationFt;
    std::shared_ptr<const ParameterSnapshot> snapshot;
  };

  TrafficBatch batch;  // reader thread: the live records since the last end marker
  TrafficStore store;
  std::optional<BatchContext> batchContext;  // reader thread

  std::vector<ParkedRecord> parkedSet;       // the last complete parked list, under parkedMutex
  std::vector<ParkedRecord> parkedIncoming;  // the list being received, under parkedMutex
  // parkedSet holds ages, not slots, since it was prepared: preparing twice would age it twice.
  bool parkedSetPrepared = false;            // under parkedMutex
  // A parked request went to the app and its list has not ended yet: only then are parked
  // records taken.
  bool parkedRequested = false;              // under parkedMutex
  // The app answers requests in turn and its lists carry no request of their own: each request
  // sent owes an end tag, oldest first, and only the newest request's list is kept; records and
  // end tags while an older one is owed are that one's. An older request not heard from for the
  // wait owes nothing more, so that a lost end tag, or one list for two requests, does not put
  // every later list off by one; a slow list still coming in keeps its request owed, or its
  // records and end tag would be taken as the newer request's list. Where the requests asked
  // about places apart, a record's position tells whose it is, whatever the timing.
  struct OwedParkedRequest {
    std::chrono::steady_clock::time_point sentAt;
    std::chrono::steady_clock::time_point heardAt;  // its last record, else sentAt
    RTAppBox box;                                   // asked for
  };
  std::deque<OwedParkedRequest> parkedRequestsOwed;  // under parkedMutex, oldest first
  // Tests move the parked requests' clock on instead of waiting (ms).
  std::atomic<std::int64_t> parkedClockAheadMs{0};
  std::chrono::steady_clock::time_point parkedNow() const;
  // The open request owes nothing more; its list so far is dropped (under parkedMutex).
  void closeParkedRequest();
  // A list taken when it went quiet and silent since for kRTAppParkedLateMs has ended: its
  // request owes nothing more (under parkedMutex).
  void closeLateParkedList(std::chrono::steady_clock::time_point now);
  // Counts requests and ends: a record decoded across either belongs to no list it may join.
  std::uint64_t parkedListNumber = 0;        // under parkedMutex
  // The open request's list met its bound and says so once.
  bool parkedListFull = false;               // under parkedMutex
  // The last record of the newest request's list, for telling a list whose end tag was lost.
  std::chrono::steady_clock::time_point parkedRecordAt;  // under parkedMutex
  // Reader thread: parkedIncoming got a record and the list may yet go quiet.
  bool parkedQuietWatch = false;
  // The newest request's list was taken when it went quiet and its request stays open for the
  // late part: parkedIncoming keeps the whole list so far, to be taken again with it.
  bool parkedListLate = false;          // under parkedMutex
  std::size_t parkedLateRecords = 0;    // under parkedMutex: in parkedIncoming, not yet in parkedSet
  std::unordered_set<std::string> liveCallsigns;  // under identityMutex
  std::unordered_set<std::uint32_t> liveHexids;   // under identityMutex
  bool collectIdentity = false;                   // under identityMutex
  // Feed seconds at which the identities collected now began: once kLiveIdentityKeepSeconds
  // old, or past kMaxLiveIdentities, only what the last batch showed again is kept.
  std::int64_t identitiesSince = 0;               // under identityMutex
  // Reader thread: a batch since the last end tag met kMaxLiveIdentities and said so.
  bool batchFull = false;

  std::atomic<bool> bufferReceived{false};
  std::atomic<bool> parkedReceived{false};
  // hPa: 0 until the reader starts, then 1013 until the weather reader publishes a QNH.
  std::atomic<std::int32_t> qnhHpa{0};
  // Seconds since 1970 of the last live message in range; the feed's clock.
  std::atomic<std::int64_t> lastFeedTime{0};
  std::uint32_t bufferSepCount = 0;  // reader thread
  // End tags and separators that came with no request of ours open: counted and ignored.
  std::atomic<std::uint64_t> unrequestedEndTags{0};
  // Parked records that came with no parked request of ours open: counted and ignored.
  std::atomic<std::uint64_t> unrequestedParkedRecords{0};

  std::mutex positionMutex;
  std::mutex identityMutex;
  std::mutex parkedMutex;

 protected:
  void handleLine() override;
  void onDisconnect() override;
  void onWake() override;

 private:
  void ensureBatchContext();
  void processLine();
  void processParkLine();
  void postBatch(std::int32_t kind);
  void countUnrequestedEndTag();
  // The newest request's list is complete: it becomes the parked set (under parkedMutex).
  void takeParkedList();
  void takeQuietParkedList();
  void forgetOverdueParkedRequests(std::chrono::steady_clock::time_point now);  // under parkedMutex
  // Credits a record at this position to the owed request it belongs to; true when that is the
  // newest request, whose list is kept (under parkedMutex).
  bool creditParkedRecord(const Lalo& at, std::chrono::steady_clock::time_point now);

  std::vector<std::string_view> fields;
  Lalo queryCentre;          // under positionMutex
  double cosQueryLat = 0.0;  // under positionMutex
  std::optional<double> parkAirportElevationFt;  // under positionMutex
};

extern RTAppTrafficReader g_rtAppTrafficReader;

// The thread body of "Traffic Reader": receives on the port (kRTAppTrafficPort in the program)
// until stopped; a socket error ends it with a restart request.
void gf_trafficReader(std::uint16_t port);

// The buffer request, once per connection; true when the line went out.
bool gf_requestRTAppBuffer();
void gf_clearRTAppBufferRequest() noexcept;
// Whether the buffer request of this connection went out (under the connection mutex).
bool gf_rtAppBufferRequested();
// Asks the app for the parked aircraft around the park airport, or around the user aircraft
// while it stands on the ground without a park airport.
void gf_requestParkedTraffic();
// A parked request went to the app and its list has not come in whole yet.
bool gf_rtAppParkedListOwed();
// Worker: the user aircraft's position line to a connected app; a gone app stops the run for a
// restart.
void gf_sendUserPositionToRTApp();
// Worker: the app has gone: the feed is down, the user is told, and the run restarts to wait for
// the app again.
void gf_reportRTAppGone();
