/*
 * Starts the traffic source of a run, either the RealTraffic app or RT API direct, through the
 * WorkerSeams hooks. Each sequence checks gf_isRunning between steps and returns false once a stop
 * is requested. Otherwise it returns true even after timeouts, which it only logs. The app path
 * can open a server for the app, performs the handshake that sets g_rtProfessional and
 * g_feedConnected, starts the reader threads and waits for buffer and parked traffic. The direct
 * path waits for the user position, authenticates, locks the time shift without a professional
 * licence, starts the readers and waits for the first answer.
 */
#include "app/traffic_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "appbase/gui.h"
#include "app/main_loop.h"
#include "appbase/stop_request.h"
#include "app/window_seams.h"
#include "app/worker.h"
#include "app/worker_seams.h"
#include "config/keys.h"
#include "config/options.h"
#include "config/parameter_snapshot.h"
#include "core/log.h"
#include "core/text.h"
#include "core/utc_time.h"
#include "feed/rt_api_session.h"
#include "feed/rt_app_traffic.h"
#include "feed/traffic_mailbox.h"
#include "simlink/user_aircraft.h"

// True only when this run opened the server for the app; only then does gf_watchRTAppSeat check
// the seat.
std::atomic<bool> g_rtAppServerStarted{false};

namespace {

Lalo lf_userLalo() {
  const UserAcPosition user = gf_publishedUserAcPosition();
  return {user.latitude, user.longitude};
}

// Polls every step until done() or the program stops; false when time ran out or it stopped.
template <class Done>
bool lf_waitFor(Done done, std::int32_t steps, std::int64_t stepMs) {
  // Example: 600 steps of 50 ms give about 30 seconds; done() is checked once more after the loop.
  for (std::int32_t i = 0; i < steps && gf_isRunning(); ++i) {
    if (done()) return true;
    gf_workerSleepMs(stepMs);
  }
  return done();
}

// PORT_NUMBER is read as every number of parameters.xml is (blanks around it and one leading "+"
// allowed) and must be 1 to 65535: the resolver would take a bigger one modulo 65536, an empty
// one or 0 as a free port that no app finds, and a service name as a port the app is not told.
// The server gets the plain number.
std::string lf_portNumber(const std::string& text) {
  const std::optional<std::int32_t> port = gf_intAttribute(text);
  if (port && *port >= 1 && *port <= 65535) return std::to_string(*port);
  // The exception leaves lf_startRTApp and reaches lf_main, which reports it as a fatal error.
  throw std::runtime_error(fmt::format("PORT_NUMBER \"{}\" is not a port number from 1 to 65535", gf_escapedText(text)));
}

// A fresh source: the mailbox off until the main loop switches it on.
void lf_resetTrafficMailboxState() { gf_setMailboxActive(false); }

}  // namespace

void gf_workerSleepMs(std::int64_t ms) {
  const WorkerSeams& s = gf_workerSeams();
  // The end is fixed up front, and the sleeps come in slices of at most 100 ms so that a stop ends
  // the wait quickly: 250 ms sleeps 100, 100 and 50.
  const std::int64_t end = s.steadyNanos() + ms * 1'000'000;
  for (std::int64_t now = s.steadyNanos(); now < end && gf_isRunning(); now = s.steadyNanos())
    s.sleepNanos(std::min<std::int64_t>(end - now, 100'000'000));
}

void lf_processRTVersion(std::string_view answer) {
  if (answer.empty()) {
    Gui::showMessage("No RealTraffic version received?", false);
    g_rtProfessional = false;
    return;
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(answer);
  } catch (const nlohmann::json::parse_error& e) {
    // A parse failure leaves reply null, and the check below then treats the licence as standard.
    gf_log(fmt::format("{}: JSON parse failed: {}", "lf_processRTVersion", gf_escapedText(e.what())));
  }
  if (!reply.is_object()) {
    g_rtProfessional = false;
    Gui::setRTLicenseText("");
    return;
  }
  // A missing or non-integer level counts as 1; only level 2 makes the licence professional.
  std::int64_t level = 1;
  if (auto it = reply.find("level"); it != reply.end() && it->is_number_integer()) level = it->get<std::int64_t>();
  std::string version;
  if (auto it = reply.find("version"); it != reply.end() && it->is_string()) version = it->get<std::string>();
  g_rtProfessional = level == 2;
  Gui::setRTLicenseText(fmt::format("RT App {} edition: {}", level == 2 ? "prof" : "stnd", version));
}

bool gf_watchRTAppSeat() {
  // With no server or no connection there is no seat to watch, so the app counts as present.
  if (!g_rtAppServerStarted || !g_feedConnected) return true;
  if (gf_workerSeams().rtAppSeatHeld()) return true;
  gf_reportRTAppGone();
  return false;
}

void lf_rtAppHandshake() {
  const WorkerSeams& s = gf_workerSeams();
  Gui::showMessage("Waiting for the RealTraffic App to run ... (did you start it?)", true);
  gf_logFlush(" ");
  g_waitingForRTApp = true;
  // The readers are reset before the handshake, so no data from an earlier app remains.
  s.resetRTAppReaders();
  // The handshake logs "RealTraffic connected" itself.
  if (s.rtAppHandshake([](const std::string& answer) { lf_processRTVersion(answer); }))
    g_feedConnected = true;
  g_waitingForRTApp = false;
  Gui::clearMessage();
}

bool lf_startRTApp() {
  const WorkerSeams& s = gf_workerSeams();
  Gui::enqueueUpdate(gui::LockTimeShift{});
  if (!gf_isRunning()) return false;
  Gui::enqueueUpdate(gui::SetSimaddonCount{0});
  Gui::enqueueUpdate(gui::SetThirdpartyCount{0});
  s.scanAirports();
  s.applyRangeMode();

  // Cleared first, so that a run that opens no server never keeps the previous run's flag.
  g_rtAppServerStarted = false;
  if (PSX_SERVER_HERE.value && !AEROWINX.value) {
    s.startRTAppServer(lf_portNumber(PORT_NUMBER.value));
    g_rtAppServerStarted = true;
  } else {
    s.closeRTAppServer();  // one the run before left listening
  }
  // Without PSX_SERVER_HERE there is no handshake, so the feed counts as connected at once.
  if (!PSX_SERVER_HERE.value) g_feedConnected = true;
  if (!gf_isRunning()) return false;
  Gui::enqueueUpdate(gui::FeedStarted{});

  if (PSX_SERVER_HERE.value) {
    if (AEROWINX.value)
      g_rtProfessional = false;
    else
      lf_rtAppHandshake();
    // The time offset is sent only with a professional licence and only over this run's own
    // server.
    if (g_rtProfessional && g_rtAppServerStarted) s.sendTimeOffsetToRTApp();
  }
  if (!gf_isRunning()) return false;
  lf_resetTrafficMailboxState();
  gf_sendUserPositionToFeed();

  // Assigning to a joinable std::jthread first requests a stop on the old thread and joins it, so
  // a previous run's reader ends before the new one starts.
  g_weatherReaderThread =
      std::jthread([body = s.rtAppWeatherReader](std::stop_token token) { body(std::move(token)); });
  if (gf_isRunning()) s.setRTAppQueryCentre(lf_userLalo());
  g_trafficReaderThread =
      std::jthread([body = s.rtAppTrafficReader](std::stop_token token) { body(std::move(token)); });

  // An app that goes meanwhile is not waited for: the restart asks the next one.
  if (!lf_waitFor([&s] { return !gf_watchRTAppSeat() || s.rtAppBufferTrafficReceived(); }, 600, 50) &&
      gf_isRunning())
    gf_logWarning("Time out: no buffer traffic received?");
  if (!gf_isRunning()) return false;

  // Parked traffic is requested only when the user is on the ground at a park airport with a code
  // and a valid position.
  if (g_userOnGround && !gf_parkAirport().code.empty() && gf_isValidLalo(gf_parkAirport().position)) {
    Gui::showMessage(fmt::format("{} Requesting RT parked traffic ...", gf_utcTimeText()), true);
    s.requestParkedTraffic();
    if (!lf_waitFor([&s] { return !gf_watchRTAppSeat() || s.parkedTrafficReceived(); },
                    static_cast<std::int32_t>(kRTAppParkedWaitMs / 50), 50) &&
        gf_isRunning())
      gf_logWarning("Time out: no parked traffic received?");
  } else {
    gf_log("user not at an airport, no RT parked Traffic needed");
  }
  if (!gf_isRunning()) return false;
  gf_workerSleepMs(100);
  s.waitForFirstTraffic();
  gf_flushLog();
  return true;
}

bool lf_startRTDirect() {
  const WorkerSeams& s = gf_workerSeams();
  s.closeRTAppServer();  // one an RT App run before left listening
  if (!gf_isRunning()) return false;
  Gui::enqueueUpdate(gui::SetSimaddonCount{0});
  Gui::enqueueUpdate(gui::SetThirdpartyCount{0});
  s.scanAirports();
  s.applyRangeMode();
  Gui::enqueueUpdate(gui::FeedStarted{});
  if (!gf_isRunning()) return false;
  lf_resetTrafficMailboxState();
  gf_flushLog();

  gf_log(fmt::format("{} waiting for the user aircraft position ...", gf_utcTimeText()));
  // 120 steps of 500 ms give the 60 seconds in the message below; the run continues either way.
  const bool known = lf_waitFor([] { return gf_isUserPositionKnown(gf_publishedUserAcPosition()); }, 120, 500);
  if (!gf_isRunning())
    gf_log(fmt::format("{} waiting for user aircraft position interrupted, program is stopping", gf_utcTimeText()));
  else if (!known)
    gf_log(fmt::format("{} user aircraft position still not valid after 60 seconds, continuing aborted",
                       gf_utcTimeText()));

  s.updateQueryBox();
  s.holdRTAPICooldown();

  if (gf_isRunning()) {
    s.authenticate();
    Gui::enqueueUpdate(gui::SetTrafficReaderState{1});
    Gui::enqueueUpdate(gui::SetWeatherReaderState{1});
    // The time shift controls stay usable only with a professional licence. Otherwise the shift is
    // reset, and a saved KEEP_SIM_TIME_PAR is cleared, repainted and written to the snapshot.
    s.enableTimeShiftControls(g_rtProfessional);
    if (!g_rtProfessional) {
      s.resetTimeShift();
      if (g_parameterSnapshot.load()->keepSimTimePar) {
        KEEP_SIM_TIME_PAR.value = false;
        KEEP_SIM_TIME_PAR.save();
        if (KEEP_SIM_TIME_PAR.window != ui::Hwnd::null)
          ui::invalidateRect(KEEP_SIM_TIME_PAR.window, std::nullopt, true);
        gf_updateParameterSnapshot(KEEP_SIM_TIME_PAR);
      }
      Gui::enqueueUpdate(gui::LockTimeShift{});
    }
  }
  // Waits up to 20 × 200 ms, about 4 seconds, for authentication; the readers start whatever the
  // result.
  lf_waitFor([&s] { return s.isAuthenticated(); }, 20, 200);

  if (gf_isRunning())
    g_weatherReaderThread =
        std::jthread([body = s.rtDirectWeatherReader](std::stop_token token) { body(std::move(token)); });
  if (gf_isRunning())
    g_trafficReaderThread =
        std::jthread([body = s.rtDirectTrafficReader](std::stop_token token) { body(std::move(token)); });

  gf_workerSleepMs(300);
  s.setRTDirectQueryCentre(lf_userLalo());
  s.waitForFirstTraffic();

  const std::int64_t start = s.steadyNanos();
  while (gf_isRunning() && !s.rtDirectFirstTrafficAnswer()) {
    // The limit is 10 seconds in nanoseconds; the stop it requests still lets the function return
    // true.
    if (s.steadyNanos() - start > 10'000'000'000) {
      gf_log("RTAPI TrafficReader receiving timed out after 10 seconds?");
      gf_requestStop(StopReason::ReaderError, 15);
      break;
    }
    gf_workerSleepMs(100);
  }
  gf_flushLog();
  return true;
}
