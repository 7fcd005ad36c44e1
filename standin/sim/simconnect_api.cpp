// The SimConnect calls of platform/simconnect.h, served by the stand-in simulator.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/pose_timing.h"
#include "platform/simconnect.h"
#include "standin/sim/sim_internal.h"

using namespace standin::sim;
using namespace standin::sim::detail;

namespace {

// Looks the handle up among the open connections; a handle that was never opened, or is already
// closed, gives null.
Connection* lf_connection(Sim& s, SimConnectHandle handle) {
  auto it = s.connections.find(handle);
  return it == s.connections.end() ? nullptr : it->second.get();
}

// Names a field type for the call log; any type not listed logs as "?".
std::string_view lf_typeName(SIMCONNECT_DATATYPE type) {
  switch (type) {
    case SIMCONNECT_DATATYPE_FLOAT64:
      return "FLOAT64";
    case SIMCONNECT_DATATYPE_INT64:
      return "INT64";
    case SIMCONNECT_DATATYPE_STRING32:
      return "STRING32";
    case SIMCONNECT_DATATYPE_STRINGV:
      return "STRINGV";
  }
  return "?";
}

// Names a request period for the call log; any period not listed logs as "?".
std::string_view lf_periodName(SIMCONNECT_PERIOD period) {
  switch (period) {
    case SIMCONNECT_PERIOD_NEVER:
      return "NEVER";
    case SIMCONNECT_PERIOD_ONCE:
      return "ONCE";
    case SIMCONNECT_PERIOD_SECOND:
      return "SECOND";
  }
  return "?";
}

// A null C string becomes an empty string, so logs, keys and comparisons never see a null pointer.
std::string lf_text(const char* text) { return text ? std::string(text) : std::string(); }

// The common path of every call that sends a packet: a known connection, a packet id, an
// injected failure, then the call's own work, all under the simulator's lock; logged.
template <typename Detail, typename Body>
HRESULT lf_call(SimConnectHandle handle, std::string_view name, Detail detail, Body body) {
  // An unknown handle is logged with connection id 0 and returns E_HANDLE before any packet id is
  // used.
  ensureConfigured();
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  Connection* connection = lf_connection(s, handle);
  if (!connection) {
    logCall(s, 0, name, std::move(detail), E_HANDLE);
    return E_HANDLE;
  }
  // The packet id advances before the body runs, even when a failure is injected, so a queued
  // exception that passes c.lastPacketId names this very call. Two calls on one connection take
  // ids n+1 and n+2.
  ++connection->lastPacketId;
  HRESULT hr = S_OK;
  // An injected failure for this call name replaces the call's own work entirely: the body is not
  // run, so no state changes and nothing is queued.
  if (auto injected = injectedFailure(s, name)) {
    hr = *injected;
  } else {
    hr = body(s, *connection);
  }
  logCall(s, connection->id, name, std::move(detail), hr);
  return hr;
}

// What the link said of the pose it sends next, on the thread that sends it: the note and the
// move come one after the other from one thread, so no lock pairs them.
struct ComputedNote {
  // Object whose pose the note is about; a note for any other object is ignored when taken.
  std::uint32_t objectId = 0;
  // Nanoseconds between computing the pose and sending it, never negative once stored.
  std::int64_t nanosBefore = 0;
  // False when no note waits, so an empty note reads as 0 nanoseconds.
  bool given = false;
};
// One note per thread, so a note given on one thread is never taken by a pose set on another.
thread_local ComputedNote t_computedNote;

void lf_noteComputed(std::uint32_t objectId, std::int64_t nanosBeforeSend) {
  // A negative lead is clamped to 0; for example -5 is stored as 0.
  t_computedNote = {objectId, std::max<std::int64_t>(nanosBeforeSend, 0), true};
}

// Registers the listener while this unit's statics are initialised, before any call here can run;
// the bool exists only to make that registration happen.
[[maybe_unused]] const bool g_listening = (gf_setPoseComputedListener(&lf_noteComputed), true);

// How long before now the object's pose being set was computed: 0 where the client said nothing.
std::chrono::nanoseconds lf_takeComputedNote(std::uint32_t objectId) {
  // std::exchange empties the note as it reads it, so each note serves at most one pose set, and a
  // note for another object is still thrown away.
  const ComputedNote note = std::exchange(t_computedNote, ComputedNote{});
  return std::chrono::nanoseconds(note.given && note.objectId == objectId ? note.nanosBefore : 0);
}

// Only objects in s.objects count here: the user's aircraft and objects in s.others give null.
ObjectState* lf_aiObject(Sim& s, std::uint32_t objectId) {
  auto it = s.objects.find(objectId);
  return it == s.objects.end() ? nullptr : &it->second;
}

}  // namespace

HRESULT SimConnect_Open(SimConnectHandle* handle, const char* name, void*, std::uint32_t, void*, std::uint32_t) {
  ensureConfigured();
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  // The simulator clock moves on each open attempt, failed or not.
  ownClockTick(s);
  // Counted before any check, so refused opens are counted too.
  ++s.openAttempts;
  HRESULT hr = S_OK;
  // Precedence on failure: an injected failure first, then a null handle pointer, then a simulator
  // that is not running.
  if (auto injected = injectedFailure(s, "Open")) {
    hr = *injected;
  } else if (!handle) {
    hr = E_INVALIDARG;
  } else if (!s.running) {
    hr = E_FAIL;
  }
  // On failure the caller's handle, if given, is set to null, and the connection id 0 is logged.
  if (hr < 0) {
    if (handle) *handle = nullptr;
    logCall(s, 0, "Open", lf_text(name), hr);
    return hr;
  }
  // The session is allocated here and owned through the handle; SimConnect_Close erases the
  // connection and deletes it.
  auto* session = new SimConnectSession{s.nextConnectionId++};
  auto connection = std::make_unique<Connection>();
  connection->id = session->id;
  connection->name = lf_text(name);

  SimConnectRecvOpen open{};
  // The copy stops one byte short of the field, and open{} zeroed it, so the name always ends in a
  // zero byte; for a 256-byte field a 300-character name keeps its first 255.
  std::memcpy(open.applicationName, s.applicationName.data(),
              std::min<std::size_t>(s.applicationName.size(), sizeof open.applicationName - 1));
  open.applicationVersionMajor = s.version[0];
  open.applicationVersionMinor = s.version[1];
  open.applicationBuildMajor = s.version[2];
  open.applicationBuildMinor = s.version[3];
  // The SimConnect version reported is the same four numbers as the application version.
  open.simConnectVersionMajor = s.version[0];
  open.simConnectVersionMinor = s.version[1];
  open.simConnectBuildMajor = s.version[2];
  open.simConnectBuildMinor = s.version[3];
  // The OPEN record is the first message queued, so the client's first dispatch delivers it before
  // anything else.
  queue(s, *connection, recordBytes(open, SIMCONNECT_RECV_ID_OPEN));

  logCall(s, session->id, "Open", lf_text(name), S_OK);
  // The connection joins the map only after its OPEN record is queued, and the handle is written
  // only on success.
  s.connections.emplace(session, std::move(connection));
  *handle = session;
  return S_OK;
}

HRESULT SimConnect_Close(SimConnectHandle handle) {
  ensureConfigured();
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  auto it = s.connections.find(handle);
  if (it == s.connections.end()) {
    logCall(s, 0, "Close", "", E_HANDLE);
    return E_HANDLE;
  }
  // The id is kept before erasing, since the log line comes after the connection is gone.
  const std::uint32_t id = it->second->id;
  HRESULT hr = S_OK;
  // An injected failure changes only the returned result; the connection is still closed and the
  // handle freed.
  if (auto injected = injectedFailure(s, "Close")) hr = *injected;
  // The connection ends whatever the result: a failed close leaves nothing usable behind.
  s.connections.erase(it);
  delete handle;
  logCall(s, id, "Close", "", hr);
  return hr;
}

HRESULT SimConnect_CallDispatch(SimConnectHandle handle, SimConnectDispatchProc dispatch, void* context) {
  ensureConfigured();
  Sim& s = sim();
  std::deque<Message> batch;
  {
    std::lock_guard lock(s.mutex);
    Connection* connection = lf_connection(s, handle);
    // These two early returns are not logged, unlike the one-shot dispatch failure below.
    if (!connection) return E_HANDLE;
    if (auto injected = injectedFailure(s, "CallDispatch")) return *injected;
    // A pending dispatch failure is used once and then cleared, so the next dispatch works
    // normally.
    if (s.dispatchFailure) {
      const HRESULT hr = *s.dispatchFailure;
      s.dispatchFailure.reset();
      logCall(s, connection->id, "CallDispatch", "", hr);
      return hr;
    }
    ownClockTick(s);
    // The whole queue is taken in one swap. Messages queued while callbacks run land in the
    // now-empty queue and wait for the next dispatch.
    batch.swap(connection->queue);
    connection->inDispatch = true;
  }
  // Runs under the lock again after the callbacks. It looks the handle up anew because a callback
  // may have closed the connection, and then there is nothing to restore or count.
  auto finish = [&](bool putBack) {
    std::lock_guard lock(s.mutex);
    Connection* connection = lf_connection(s, handle);
    if (!connection) return;
    if (putBack) {
      // Pushes from the back to the front, so the undelivered messages keep their order and go
      // ahead of any queued meanwhile. For a remaining batch of b, c and a newly queued n, the
      // queue becomes b, c, n.
      while (!batch.empty()) {
        connection->queue.push_front(std::move(batch.back()));
        batch.pop_back();
      }
    }
    connection->inDispatch = false;
    ++s.dispatches;
  };
  // No lock is held while a callback runs, so a callback can make other calls here that take the
  // simulator's lock.
  try {
    while (!batch.empty()) {
      Message message = std::move(batch.front());
      batch.pop_front();
      // Only messages large enough to hold a header are inspected; smaller ones are still passed
      // on.
      if (message.size >= sizeof(SimConnectRecv)) {
        SimConnectRecv head;
        std::memcpy(&head, message.bytes.get(), sizeof head);
        // A frame is counted before its callback runs, so a pose set inside that callback is tied
        // to this frame by SetDataOnSimObject.
        if (head.id == SIMCONNECT_RECV_ID_EVENT_FRAME) {
          std::lock_guard lock(s.mutex);
          if (Connection* connection = lf_connection(s, handle)) ++connection->framesDelivered;
        }
      }
      // A null callback still drains the batch and counts its frames.
      if (dispatch)
        dispatch(reinterpret_cast<const SimConnectRecv*>(message.bytes.get()), message.size, context);
    }
  } catch (...) {
    // On an exception the message whose callback threw has already been taken and is not put back;
    // the rest are, and the exception is rethrown.
    finish(true);
    throw;
  }
  finish(false);
  return S_OK;
}

HRESULT SimConnect_SubscribeToSystemEvent(SimConnectHandle handle, std::uint32_t eventId, const char* systemEventName) {
  const std::string name = lf_text(systemEventName);
  return lf_call(handle, "SubscribeToSystemEvent", fmt::format("{}, {}", eventId, name),
                 [&](Sim& s, Connection& c) {
                   // Event names match case-insensitively; subscribing the same name again
                   // replaces its event id.
                   const std::string key = upper(name);
                   c.subscriptions[key] = eventId;
                   // A new subscriber learns at once whether a flight runs.
                   if (key == "SIM") queueEvent(s, c, eventId, s.flightRunning ? 1 : 0);
                   return S_OK;
                 });
}

HRESULT SimConnect_AddToDataDefinition(SimConnectHandle handle, std::uint32_t defineId, const char* datumName,
                                       const char* unitsName, SIMCONNECT_DATATYPE datumType, float, std::uint32_t) {
  const std::string datum = lf_text(datumName);
  const std::string unit = lf_text(unitsName);
  return lf_call(handle, "AddToDataDefinition",
                 fmt::format("{}, {}, {}, {}", defineId, datum, unitsName ? unit : "-", lf_typeName(datumType)),
                 [&](Sim& s, Connection& c) {
                   const std::string key = upper(datum);
                   // A rejected variable fails the call itself, whereas an unknown one succeeds
                   // and reports its error later through a queued exception.
                   if (s.rejectedVariables.contains(key)) return E_FAIL;
                   if (!isKnownVariable(key)) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, c.lastPacketId, 2);
                     return S_OK;
                   }
                   // The field keeps the name as given together with its upper-case key; fields
                   // are appended, so their order follows the order of these calls for each
                   // definition.
                   c.definitions[defineId].push_back(makeField(datum, key, unit, datumType));
                   return S_OK;
                 });
}

HRESULT SimConnect_MapClientEventToSimEvent(SimConnectHandle handle, std::uint32_t eventId, const char* eventName) {
  const std::string name = lf_text(eventName);
  return lf_call(handle, "MapClientEventToSimEvent", fmt::format("{}, {}", eventId, name),
                 [&](Sim&, Connection& c) {
                   // The sim event name is stored in upper case; mapping the same client event
                   // again replaces the name.
                   c.mappedEvents[eventId] = upper(name);
                   return S_OK;
                 });
}

HRESULT SimConnect_AddClientEventToNotificationGroup(SimConnectHandle handle, std::uint32_t groupId,
                                                     std::uint32_t eventId, bool maskable) {
  return lf_call(handle, "AddClientEventToNotificationGroup",
                 fmt::format("{}, {}, {}", groupId, eventId, maskable ? 1 : 0), [&](Sim&, Connection& c) {
                   // Every call appends, so adding the same event to a group twice lists it twice;
                   // the maskable flag is only logged.
                   c.groups[groupId].push_back(eventId);
                   return S_OK;
                 });
}

HRESULT SimConnect_SetNotificationGroupPriority(SimConnectHandle handle, std::uint32_t groupId,
                                                std::uint32_t priority) {
  return lf_call(handle, "SetNotificationGroupPriority", fmt::format("{}, {}", groupId, priority),
                 [&](Sim&, Connection& c) {
                   // Setting a group's priority again overwrites the earlier value.
                   c.groupPriorities[groupId] = priority;
                   return S_OK;
                 });
}

HRESULT SimConnect_RequestDataOnSimObject(SimConnectHandle handle, std::uint32_t requestId, std::uint32_t defineId,
                                          std::uint32_t objectId, SIMCONNECT_PERIOD period, std::uint32_t,
                                          std::uint32_t, std::uint32_t, std::uint32_t) {
  return lf_call(
      handle, "RequestDataOnSimObject",
      fmt::format("{}, {}, {}, {}", requestId, defineId, objectId, lf_periodName(period)),
      [&](Sim& s, Connection& c) {
        // The user placeholder id is resolved to the user aircraft's real id, and that resolved id
        // is what replies and periodic entries carry.
        const std::uint32_t target = objectId == SIMCONNECT_OBJECT_ID_USER ? s.user.objectId : objectId;
        const bool known = target == s.user.objectId || s.objects.contains(target) || s.others.contains(target);
        if (!c.definitions.contains(defineId) || !known) {
          // The last value is 2 when the object is known, which means the definition is the one
          // missing, and 3 otherwise.
          queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, known ? 2 : 3);
          return S_OK;
        }
        // Any earlier request under this request id is dropped first, so a new period replaces the
        // old one, and NEVER simply cancels.
        std::erase_if(c.periodic, [&](const Periodic& p) { return p.requestId == requestId; });
        if (period == SIMCONNECT_PERIOD_NEVER) return S_OK;
        // SECOND schedules its next reply one simulated second ahead, for example at 6000 ms when
        // simMs is 5000, and both SECOND and ONCE reply at once as well.
        if (period == SIMCONNECT_PERIOD_SECOND) c.periodic.push_back(Periodic{requestId, defineId, target, s.simMs + 1000.0});
        queueDataReply(s, c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, target, defineId, 0, 0);
        return S_OK;
      });
}

HRESULT SimConnect_RequestDataOnSimObjectType(SimConnectHandle handle, std::uint32_t requestId,
                                              std::uint32_t defineId, std::uint32_t radiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
  return lf_call(handle, "RequestDataOnSimObjectType",
                 fmt::format("{}, {}, {}, {}", requestId, defineId, radiusMeters, static_cast<std::uint32_t>(type)),
                 [&](Sim& s, Connection& c) {
                   if (!c.definitions.contains(defineId)) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, 2);
                     return S_OK;
                   }
                   // The user aircraft is always listed first, and it is the only entry when the
                   // type asked for is the user.
                   std::vector<std::uint32_t> ids{s.user.objectId};
                   if (type != SIMCONNECT_SIMOBJECT_TYPE_USER) {
                     for (const auto& [id, o] : s.objects)
                       if (distanceFromUser(s, o.latitude, o.longitude) <= radiusMeters) ids.push_back(id);
                     for (const auto& [id, o] : s.others)
                       if (distanceFromUser(s, o.latitude, o.longitude) <= radiusMeters) ids.push_back(id);
                   }
                   const auto count = static_cast<std::uint32_t>(ids.size());
                   // Each reply carries its 1-based place and the total; with the user and two
                   // nearby objects, three replies go out numbered 1, 2 and 3 of 3.
                   for (std::uint32_t i = 0; i < count; ++i)
                     queueDataReply(s, c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, ids[i], defineId, i + 1,
                                    count);
                   return S_OK;
                 });
}

HRESULT SimConnect_SetDataOnSimObject(SimConnectHandle handle, std::uint32_t defineId, std::uint32_t objectId,
                                      std::uint32_t, std::uint32_t arrayCount, std::uint32_t unitSize,
                                      const void* data) {
  // The detail logged is just the definition, object and unit size; the data itself is not logged.
  return lf_call(handle, "SetDataOnSimObject", std::array<std::uint32_t, 3>{defineId, objectId, unitSize},
                 [&](Sim& s, Connection& c) {
                   ObjectState* object = lf_aiObject(s, objectId);
                   // Only AI objects can be written. The last value is 1 when the object exists,
                   // so the definition is what is unknown, and 2 otherwise.
                   if (!object || !c.definitions.contains(defineId)) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, object ? 1 : 2);
                     return S_OK;
                   }
                   bool moved = false;
                   // Array writes are refused outright; applyData rejects data whose size does not
                   // fit the definition, and it reports through moved whether the pose changed.
                   if (arrayCount > 1 || !applyData(c, defineId, *object, unitSize, data, moved)) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, c.lastPacketId, 5);
                     return S_OK;
                   }
                   // Runs after every accepted write, whether or not the pose moved.
                   settleOnGround(s, *object, false);
                   if (moved) {
                     ++object->poseUpdates;
                     // A second pose from the same connection before another frame is delivered
                     // counts as extra. The first pose an object ever gets never does: the same
                     // frame with updates 1 then 2 adds one extra.
                     if (object->lastPoseConnection == c.id && object->lastPoseFrame == c.framesDelivered &&
                         object->poseUpdates > 1)
                       ++object->extraPosesInAFrame;
                     object->lastPoseConnection = c.id;
                     object->lastPoseFrame = c.framesDelivered;
                     object->poseSetAt = std::chrono::steady_clock::now();
                     // The computed time is the set time minus the lead from this thread's note,
                     // so without a note the two times are equal.
                     object->poseComputedAt = object->poseSetAt - lf_takeComputedNote(objectId);
                   }
                   return S_OK;
                 });
}

HRESULT SimConnect_TransmitClientEvent(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t eventId,
                                       std::uint32_t data, std::uint32_t groupId, std::uint32_t flags) {
  return lf_call(handle, "TransmitClientEvent", fmt::format("{}, {}, {}, {}, {}", objectId, eventId, data, groupId, flags),
                 [&](Sim& s, Connection& c) {
                   auto mapped = c.mappedEvents.find(eventId);
                   ObjectState* object = lf_aiObject(s, objectId);
                   // An unknown object is accepted only when it is the user, given by its real id
                   // or by the placeholder.
                   if (mapped == c.mappedEvents.end() || (!object && objectId != s.user.objectId &&
                                                          objectId != SIMCONNECT_OBJECT_ID_USER)) {
                     // The last value is 2 when the object exists, meaning the event is what is
                     // unmapped, and 1 otherwise.
                     queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, object ? 2 : 1);
                     return S_OK;
                   }
                   // Events sent to the user aircraft are accepted but leave no trace.
                   if (!object) return S_OK;
                   const std::string& name = mapped->second;
                   // The latest value for each event name is kept; the three freeze events also
                   // set their flags, on for any value other than 0.
                   object->events[name] = data;
                   if (name == "FREEZE_LATITUDE_LONGITUDE_SET") object->frozenLatLon = data != 0;
                   if (name == "FREEZE_ALTITUDE_SET") object->frozenAltitude = data != 0;
                   if (name == "FREEZE_ATTITUDE_SET") object->frozenAttitude = data != 0;
                   return S_OK;
                 });
}

HRESULT SimConnect_AICreateNonATCAircraft(SimConnectHandle handle, const char* containerTitle, const char* tailNumber,
                                          const SimConnectInitPosition& initPosition, std::uint32_t requestId) {
  const std::string title = lf_text(containerTitle);
  const std::string tail = lf_text(tailNumber);
  return lf_call(handle, "AICreateNonATCAircraft", fmt::format("{}, {}, {}", title, tail, requestId),
                 [&](Sim& s, Connection& c) {
                   // The packet id is captured now, so an answer given frames later still refers
                   // to this call.
                   PendingCreate create{c.id, requestId, c.lastPacketId, title, tail, initPosition, s.createDelayFrames};
                   // With no delay configured the create is answered within this call; otherwise
                   // it waits in s.creates for that many frames.
                   if (create.framesLeft == 0) {
                     answerCreate(s, create);
                   } else {
                     s.creates.push_back(std::move(create));
                   }
                   return S_OK;
                 });
}

HRESULT SimConnect_AIRemoveObject(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t requestId) {
  return lf_call(handle, "AIRemoveObject", fmt::format("{}, {}", objectId, requestId), [&](Sim& s, Connection& c) {
    ObjectState* object = lf_aiObject(s, objectId);
    if (!object) {
      queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, 1);
      return S_OK;
    }
    // A second removal request for the same object is a silent no-op, so an object is queued for
    // removal at most once.
    if (object->removalRequested) return S_OK;
    object->removalRequested = true;
    // With no delay configured the object goes at once; otherwise it waits in s.removals for that
    // many frames.
    if (s.removeDelayFrames == 0) {
      removeObject(s, objectId);
    } else {
      s.removals.push_back(PendingRemoval{objectId, s.removeDelayFrames});
    }
    return S_OK;
  });
}

HRESULT SimConnect_AIReleaseControl(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t requestId) {
  return lf_call(handle, "AIReleaseControl", fmt::format("{}, {}", objectId, requestId), [&](Sim& s, Connection& c) {
    ObjectState* object = lf_aiObject(s, objectId);
    if (!object) {
      queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, 1);
      return S_OK;
    }
    // Only a flag is set; the object stays in the simulator.
    object->released = true;
    return S_OK;
  });
}

HRESULT SimConnect_AISetAircraftFlightPlan(SimConnectHandle handle, std::uint32_t objectId, const char* flightPlanPath,
                                           std::uint32_t requestId) {
  const std::string path = lf_text(flightPlanPath);
  return lf_call(handle, "AISetAircraftFlightPlan", fmt::format("{}, {}, {}", objectId, path, requestId),
                 [&](Sim& s, Connection& c) {
                   ObjectState* object = lf_aiObject(s, objectId);
                   if (!object) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, c.lastPacketId, 1);
                     return S_OK;
                   }
                   // The path comes without its extension; a plan that cannot be read is refused
                   // by an exception.
                   std::ifstream file(path + ".pln", std::ios::binary);
                   if (!file) {
                     queueException(s, c, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, c.lastPacketId, 2);
                     return S_OK;
                   }
                   // The path is stored without its extension, and the whole file is read in as
                   // text.
                   object->flightPlan = path;
                   object->flightPlanText.assign(std::istreambuf_iterator<char>(file), {});
                   return S_OK;
                 });
}

HRESULT SimConnect_AddToFacilityDefinition(SimConnectHandle handle, std::uint32_t defineId, const char* fieldName) {
  const std::string field = lf_text(fieldName);
  return lf_call(handle, "AddToFacilityDefinition", fmt::format("{}, {}", defineId, field),
                 [&](Sim& s, Connection& c) { return addFacilityEntry(s, c, defineId, field); });
}

HRESULT SimConnect_RequestFacilityData(SimConnectHandle handle, std::uint32_t defineId, std::uint32_t requestId,
                                       const char* icao, const char* region) {
  const std::string code = lf_text(icao);
  return lf_call(handle, "RequestFacilityData",
                 fmt::format("{}, {}, {}, {}", defineId, requestId, code, lf_text(region)),
                 [&](Sim& s, Connection& c) { return answerFacilityRequest(s, c, defineId, requestId, code); });
}

HRESULT SimConnect_GetLastSentPacketID(SimConnectHandle handle, std::uint32_t* packetId) {
  ensureConfigured();
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  Connection* connection = lf_connection(s, handle);
  // A missing connection and a null output pointer both return E_HANDLE, and neither is logged.
  if (!connection || !packetId) return E_HANDLE;
  if (auto injected = injectedFailure(s, "GetLastSentPacketID")) {
    logCall(s, connection->id, "GetLastSentPacketID", "", *injected);
    return *injected;
  }
  *packetId = connection->lastPacketId;
  return S_OK;
}

std::u16string gf_systemMessageText(HRESULT hr) {
  // The few system texts a SimConnect failure can carry, with the line break the system adds.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x80004005u:
      return u"Unspecified error\r\n";
    case 0x80070057u:
      return u"The parameter is incorrect.\r\n";
    case 0x80070006u:
      return u"The handle is invalid.\r\n";
    case 0x800706BAu:
      return u"The RPC server is unavailable.\t\r\n";
    default:
      // Any other code gives an empty text.
      return {};
  }
}
