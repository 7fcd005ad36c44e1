/*
 * Applies a time shift to the traffic feed. It converts between total minutes and the day, hour
 * and minute lists, passes the offset to the traffic and METAR clients, sets the feed time switch
 * and restarts the feed when the shift changes. gf_followSimTime derives a shift from how far the
 * simulator clock lags the system clock and hands it to the RT direct or RT app variant.
 * g_firstSimTimeShift lets the first shift from simulator time take effect without a restart.
 * Auto-range turns the user's flight level into a query radius by linear interpolation between
 * configured levels.
 */
#include "app/time_shift.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/controls.h"
#include "appbase/gui.h"
#include "appbase/stop_request.h"
#include "app/worker_seams.h"
#include "config/keys.h"
#include "config/parameter_load.h"
#include "config/parameter_snapshot.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "core/utc_time.h"
#include "feed/rt_api_metar_client.h"
#include "feed/rt_api_session.h"
#include "feed/rt_api_traffic_client.h"
#include "feed/rt_app_requests.h"
#include "simlink/user_aircraft.h"

// True while a shift above zero is in force; gf_applyTimeShift uses its old value to decide
// whether a zero shift still needs a restart.
std::atomic<bool> g_timeShifted{false};
// True until the first shift taken from the simulator clock has been applied; gf_resetLastSimTime
// sets it again.
std::atomic<bool> g_firstSimTimeShift{true};
// Zero means no simulator time has been seen, so the next valid reading differs by at least 30 s
// and is evaluated.
std::atomic<std::int64_t> g_lastSimTimeSeconds{0};

namespace {

void lf_setClientOffsets(std::uint32_t minutes) {
  // Both clients always get the same clamped offset.
  const std::uint32_t offset = std::min(minutes, kMaxTimeShiftMinutes);
  g_rtApiTrafficClient.toffset = offset;
  g_rtApiMetarClient.toffset = offset;
}

// Stamps follow the feed's clock only for a professional licence with a shift in force.
void lf_feedTimeSwitch(std::int64_t minutes) { gf_setFeedTimeSwitch(g_rtProfessional && minutes > 0); }

void lf_showShift(std::int64_t minutes) {
  // "1 minute" and "-1 minute" are singular, while "0 minutes" and "5 minutes" are plural.
  Gui::showMessage(fmt::format("Time shifted {} minute{}", minutes, minutes == 1 || minutes < 0 ? "" : "s"), true);
}

void lf_restartFeed() { gf_requestStop(StopReason::NewSettings, 0); }

// The clamp and the warning that both automatic variants share.
std::int32_t lf_limitShift(std::int32_t minutes) {
  if (minutes <= static_cast<std::int32_t>(kMaxTimeShiftMinutes)) return minutes;
  gf_logWarning("time shift is limited to 2 weeks !");
  return static_cast<std::int32_t>(kMaxTimeShiftMinutes);
}

double lf_between(double fl, double fromFl, double fromRange, double toFl, double toRange) {
  // Example: fl 50 between level 0 at 5 nm and level 100 at 20 nm gives 5 + 15 × 50 / 100 = 12.5
  // nm.
  if (toFl <= fromFl) return toRange;  // equal bounds: the upper radius directly
  return fromRange + (toRange - fromRange) * (fl - fromFl) / (toFl - fromFl);
}

}  // namespace

std::uint32_t gf_timeShiftMinutes() {
  const auto s = g_parameterSnapshot.load();
  // Example: 1 day, 2 hours and 3 minutes gives (24 + 2) × 60 + 3 = 1563 minutes.
  return (s->timeShiftDays * 24u + s->timeShiftHours) * 60u + s->timeShiftMins;
}

void gf_setTimeShiftControls(std::uint32_t minutes) {
  IntListOption* lists[] = {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS};
  // Two whole weeks do not fit the day list (0..13): clamping the days alone would drop a
  // whole day, so the lists show the longest shift they can hold instead.
  const std::uint32_t longest = (static_cast<std::uint32_t>(TIME_SHIFT_DAYS.maximum) * 24u +
                                 static_cast<std::uint32_t>(TIME_SHIFT_HOURS.maximum)) * 60u +
                                static_cast<std::uint32_t>(TIME_SHIFT_MINS.maximum);
  minutes = std::min(minutes, longest);
  // Example: 1563 minutes splits into 1 day, 2 hours and 3 minutes.
  const std::uint32_t parts[] = {minutes / 1440, (minutes % 1440) / 60, minutes % 60};
  for (int i = 0; i < 3; ++i) {
    IntListOption& list = *lists[i];
    // Each list clamps its own part to its own range.
    list.value = list.clamped(static_cast<std::int32_t>(std::min<std::uint32_t>(parts[i], INT32_MAX)));
    list.save();
    if (ui::isWindow(list.window)) list.selectInCombo();
    // The snapshot is updated for each list, so gf_timeShiftMinutes reads the new values straight
    // afterwards.
    gf_updateParameterSnapshot(list);
  }
  Gui::redrawPanel();
}

void gf_applyTimeShift(std::uint32_t minutes, bool restartAllowed, bool keepControls) {
  // The old state is kept so that a change back to zero can be told apart from zero that was never
  // shifted.
  const bool shiftedBefore = g_timeShifted.exchange(minutes > 0);
  if (!keepControls) gf_setTimeShiftControls(minutes);
  lf_setClientOffsets(minutes);
  lf_feedTimeSwitch(minutes);
  // Zero with no shift before changes nothing in the feed, so there is no restart; zero after a
  // shift does restart, which drops the offset.
  if (minutes == 0 && !shiftedBefore) {
    Gui::showMessage("Time shift = 0", true);
    return;
  }
  lf_showShift(minutes);
  if (restartAllowed) lf_restartFeed();
}

void gf_enableTimeShiftControls(bool enabled) {
  for (const GuiControl* control : {static_cast<const GuiControl*>(&TIME_SHIFT_DAYS),
                                    static_cast<const GuiControl*>(&TIME_SHIFT_HOURS),
                                    static_cast<const GuiControl*>(&TIME_SHIFT_MINS),
                                    static_cast<const GuiControl*>(&SIM_TIME)})
    gf_enableControl(*control, enabled);
  if (!enabled) Gui::enqueueUpdate(gui::LockTimeShift{});
  // SET_BUTTON goes off whether the other controls are being enabled or disabled.
  gf_enableControl(SET_BUTTON, false);
}

void gf_followSimTime() {
  if (!g_simZuluTimeValid) {
    // An invalid simulator time makes the next valid one count as a jump.
    g_lastSimTimeSeconds = 0;
    return;
  }
  const std::int64_t simSeconds = g_simZuluTime;
  // Only a jump of at least 30 s is handled, so the normal clock advance between calls triggers
  // nothing.
  if (std::llabs(simSeconds - g_lastSimTimeSeconds) >= 30) {
    // A simulator clock ahead of real time asks for no shift.
    const std::int64_t behind = (gf_systemSeconds() - simSeconds) / 60;
    const auto minutes = static_cast<std::int32_t>(std::clamp<std::int64_t>(behind, 0, INT32_MAX));
    if (gf_isRtDirect())
      gf_simTimeShiftRtDirect(minutes);
    else
      gf_simTimeShiftRtApp(minutes);
  }
  g_lastSimTimeSeconds = simSeconds;
}

void gf_simTimeShiftRtDirect(std::int32_t minutes) {
  // A zero shift before any shift has been applied does nothing, and the flag stays set for the
  // next reading.
  if (minutes == 0 && g_firstSimTimeShift) return;
  g_timeShifted = minutes > 0;
  minutes = lf_limitShift(minutes);
  gf_setTimeShiftControls(static_cast<std::uint32_t>(std::max(minutes, 0)));
  lf_feedTimeSwitch(minutes);
  lf_showShift(minutes);
  // The first shift only stores the client offsets; every later one forces a fresh comparison and
  // restarts the feed.
  if (g_firstSimTimeShift.exchange(false)) {
    lf_setClientOffsets(static_cast<std::uint32_t>(std::max(minutes, 0)));
    return;
  }
  g_lastSimTimeSeconds = 0;
  g_timeShifted = false;
  lf_restartFeed();
}

void gf_simTimeShiftRtApp(std::int32_t minutes) {
  if (minutes == 0 && g_firstSimTimeShift) return;
  g_timeShifted = minutes > 0;
  minutes = lf_limitShift(minutes);
  lf_feedTimeSwitch(minutes);
  lf_showShift(minutes);
  // The app takes the simulator's time itself ("Qs123="); no offset to store.
  if (g_firstSimTimeShift.exchange(false)) return;
  // Clearing the state here makes the reading after the restart be evaluated again from scratch.
  g_lastSimTimeSeconds = 0;
  g_timeShifted = false;
  lf_restartFeed();
}

void gf_sendSimTimeToRTApp() {
  if (g_simZuluTimeValid) gf_sendTimeOffsetToRTApp(g_simZuluTime);
}

void gf_resetLastSimTime() {
  g_firstSimTimeShift = true;
  g_lastSimTimeSeconds = 0;
  g_timeShifted = false;
}

void gf_applyRangeMode() {
  const auto snapshot = g_parameterSnapshot.load();
  // In manual mode the RANGE value applies, and the RANGE control is editable only then.
  if (snapshot->autoRange)
    gf_autoRange();
  else
    gf_setRange(RANGE.value);
  gf_enableControl(RANGE, !snapshot->autoRange);
}

double gf_autoRangeRadius(bool onGround, double flightLevel) {
  const double ground = RANGE_GROUND.value;
  if (onGround) return ground;
  // A negative flight level is treated as level 0, so it falls into the first band.
  const double fl = std::max(flightLevel, 0.0);
  const double fl1 = FLIGHT_LEVEL_1.value, fl2 = FLIGHT_LEVEL_2.value, fl3 = FLIGHT_LEVEL_3.value;
  if (fl <= fl1) return lf_between(fl, 0, ground, fl1, RANGE_1.value);
  if (fl <= fl2) return lf_between(fl, fl1, RANGE_1.value, fl2, RANGE_2.value);
  if (fl <= fl3) return lf_between(fl, fl2, RANGE_2.value, fl3, RANGE_3.value);
  // Above the third level the radius is fixed and no longer interpolated.
  return RANGE_ABOVE.value;
}

void gf_autoRange() {
  const UserAcPosition user = gf_publishedUserAcPosition();
  // Altitude divided by 100 gives the flight level, e.g. 35000 becomes 350.
  const double radius = gf_autoRangeRadius(g_userOnGround, user.altitude / 100.0);
  const double before = g_parameterSnapshot.load()->rangeNm;
  gf_setRange(static_cast<std::int32_t>(std::lround(radius)));
  // Only RT direct mode needs a new query box, and only when the rounded range actually changed.
  if (gf_isRtDirect() && g_parameterSnapshot.load()->rangeNm != before) g_rtApiTrafficClient.updateQueryBox();
}

void gf_resetTimeShiftForTest() {
  gf_resetLastSimTime();
  gf_setFeedTimeSwitch(false);
}
