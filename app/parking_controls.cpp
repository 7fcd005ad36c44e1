/*
 * Switches the static-parking panel controls on and off from the current parameter snapshot, and
 * records parking requests for the worker under g_parkingRequestMutex. A parking update request
 * turns all eleven controls off, and gf_parkingGenerationDone turns them back on. It then
 * reapplies the rules by which AUTO_PARK and RT_PARKTRAFFIC_ONLY rule out dependent controls, and
 * shows the next update countdown. The file also holds the wait for the first traffic of a run and
 * the posting of aircraft counts to the panel.
 */
#include "app/parking_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/controls.h"
#include "appbase/gui.h"
#include "app/main_loop.h"
#include "app/traffic_source.h"
#include "appbase/stop_request.h"
#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "core/program.h"
#include "feed/rt_api_traffic_client.h"
#include "feed/rt_app_traffic.h"
#include "traffic/engine_state.h"
#include "traffic/live_registry.h"
#include "traffic/static_stands.h"

namespace {

// In the order in which they are switched.
const std::array<const GuiControl*, 11>& lf_parkingControls() {
  // Built once, on the first call, and shared by every caller after that.
  static const std::array<const GuiControl*, 11> controls{
      &parking_percentage, &AUTO_PARK,    &WEEK,         &PARK_SOFT,   &MAX_FIT_FL,         &MAX_PARK_SEL,
      &MAX_LIVE_SEL,       &FLUSH_BUTTON, &PARKING_INTERVAL_MINUTES, &PARK_BUTTON, &RT_PARKTRAFFIC_ONLY};
  return controls;
}

void lf_redrawPanel() { Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL}); }

// MAX_FIT_FL is off only when auto-park is on without park-traffic-only: autoPark=true,
// rtParkTrafficOnly=false gives false, and any other pair gives true.
bool lf_maxFitEnabled(const ParameterSnapshot& s) { return !s.autoPark || s.rtParkTrafficOnly; }
// Each of the two options rules them out on its own; either update must respect both.
bool lf_weekAndSoftEnabled(const ParameterSnapshot& s) { return !s.autoPark && !s.rtParkTrafficOnly; }

}  // namespace

void gf_disableParkingControls() {
  for (const GuiControl* control : lf_parkingControls()) gf_enableControl(*control, false);
  lf_redrawPanel();
}

void gf_updateParkTrafficOnlyControls() {
  const auto s = g_parameterSnapshot.load();
  // These two depend only on RT_PARKTRAFFIC_ONLY, so only this update touches them.
  gf_enableControl(parking_percentage, !s->rtParkTrafficOnly);
  gf_enableControl(AUTO_PARK, !s->rtParkTrafficOnly);
  // AUTO_PARK keeps them off whatever RT_PARKTRAFFIC_ONLY says.
  gf_enableControl(WEEK, lf_weekAndSoftEnabled(*s));
  gf_enableControl(PARK_SOFT, lf_weekAndSoftEnabled(*s));
  gf_enableControl(MAX_FIT_FL, lf_maxFitEnabled(*s));
  lf_redrawPanel();
}

void gf_updateAutoParkControls() {
  const auto s = g_parameterSnapshot.load();
  gf_enableControl(MAX_FIT_FL, lf_maxFitEnabled(*s));
  // RT_PARKTRAFFIC_ONLY keeps them off whatever AUTO_PARK says.
  gf_enableControl(WEEK, lf_weekAndSoftEnabled(*s));
  gf_enableControl(PARK_SOFT, lf_weekAndSoftEnabled(*s));
  lf_redrawPanel();
}

void gf_updateParkingControls() {
  // Each call loads its own snapshot, so the final MAX_FIT_FL call reads the freshest values if
  // they changed in between.
  gf_updateParkTrafficOnlyControls();
  gf_updateAutoParkControls();
  gf_enableControl(MAX_FIT_FL, lf_maxFitEnabled(*g_parameterSnapshot.load()));
}

void gf_parkingGenerationDone() {
  g_parkingGenerating = false;
  // Everything goes on first so that the two updates below can turn off what the options rule out;
  // in the reverse order those controls would stay on.
  for (const GuiControl* control : lf_parkingControls()) gf_enableControl(*control, true);
  gf_updateParkTrafficOnlyControls();
  gf_updateAutoParkControls();
  const auto s = g_parameterSnapshot.load();
  gf_enableControl(MAX_FIT_FL, lf_maxFitEnabled(*s));
  // The countdown display restarts from the configured interval once generation has finished.
  Gui::enqueueUpdate(gui::SetNextParkingUpdate{s->parkingIntervalMinutes});
  lf_redrawPanel();
  Gui::clearMessage();  // the tblo hint instead while in tblo mode
}

void gf_restartParkingCountdown() {
  const std::uint32_t minutes = g_parameterSnapshot.load()->parkingIntervalMinutes;
  // Clamped before the signed cast so that a huge interval cannot wrap negative: 4294967295
  // minutes becomes INT32_MAX.
  g_parkingCountdown = static_cast<std::int32_t>(std::min<std::uint32_t>(minutes, INT32_MAX));
  Gui::enqueueUpdate(gui::SetNextParkingUpdate{minutes});
}

void gf_requestParkingUpdate() {
  Gui::showMessage(fmt::format("{} will update static parking soon ...", g_programName), false);
  // The controls go off before the request is counted, so the panel shows the update as pending
  // before the worker can pick it up.
  gf_disableParkingControls();
  std::lock_guard lock(g_parkingRequestMutex);
  // A counter rather than a flag, so that each request raises it again even when an earlier one is
  // still unread.
  ++g_parkingRequest.requested;
}

void gf_requestParkingAdjustment() {
  std::lock_guard lock(g_parkingRequestMutex);
  // Counts a request like gf_requestParkingUpdate, but leaves the message and the controls alone.
  ++g_parkingRequest.requested;
}

void gf_setParkedOnlyRequest(bool parkedOnly) {
  std::lock_guard lock(g_parkingRequestMutex);
  // The flag is written under the same lock as its counter, so a reader that sees the counter
  // change also sees the new flag.
  g_parkingRequest.flag = parkedOnly;
  ++g_parkingRequest.second;
}

bool gf_waitForTraffic(const std::function<bool()>& received, const std::function<void()>& sleep100Ms) {
  // At most 150 steps of about 100 ms each, roughly 15 seconds; a stop returns false at once and
  // logs nothing.
  for (int step = 0; step < 150; ++step) {
    if (!gf_isRunning()) return false;
    if (received()) return true;
    sleep100Ms();
  }
  // This last check catches traffic that arrived during the final sleep.
  if (received()) return true;
  gf_log("No traffic in this region");
  return false;
}

void gf_waitForFirstTraffic() {
  gf_waitForTraffic(
      [] {
        // In RT direct mode, any answer from the API client counts as traffic.
        if (gf_isRtDirect()) return g_rtApiTrafficClient.answersReceived.load() > 0;
        // An app that has gone sends nothing more: the restart waits for the next one.
        if (!gf_watchRTAppSeat()) return false;
        return g_rtAppTrafficReader.lastFeedTime.load() != 0;  // a live message in range
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
}

void gf_resetParkingControlsForTest() { g_parkingGenerating = false; }

void gf_postAircraftCounts() {
  // Counts only active aircraft that are not parked; parked ones are reported separately below.
  const auto live = std::count_if(g_liveAcs.begin(), g_liveAcs.end(), [](const LiveAc& a) {
    return a.simState == SimStatus::active && a.state != FlightPhase::parked;
  });
  Gui::enqueueUpdate(gui::SetLiveAircraftCount{static_cast<std::uint64_t>(live)});
  const std::int32_t parkedLive = gf_countParkedLive(true);
  const std::int64_t parkedStatic = gf_countParkedStatic(true);
  // Negative counts are raised to zero before the unsigned conversion, so they cannot wrap to huge
  // numbers.
  Gui::enqueueUpdate(gui::SetParkedCounts{static_cast<std::uint64_t>(std::max(parkedLive, 0)),
                                          static_cast<std::uint64_t>(std::max<std::int64_t>(parkedStatic, 0))});
}
