/*
 * Builds the main window's option controls and brings them to their starting state.
 * lf_createOptionControls makes each check box, combo box, button and the typed destination edit
 * in one fixed order. It records every handle that became a window in g_optionControls.
 * lf_initOptionControls must run after it: it fills the lists and enables or greys out each
 * control from the current option values and the simulator choice. lf_initTimeShiftControls does
 * the same for the time-shift group, and gf_showInGui writes an option's value back into its
 * control as text without throwing.
 */
#include "app/option_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <mutex>

#include "app/controls.h"
#include "appbase/gui.h"
#include "app/main_window.h"
#include "app/window_seams.h"
#include "app/worker_seams.h"
#include "config/keys.h"
#include "config/parameter_load.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "core/text.h"

namespace {

// Sizes in 96-DPI units; a combo box's height is the height of its opened list.
constexpr int kListShort = 200;
// Drop-down height for combos with many entries; lf_combo defaults to kListShort.
constexpr int kListLong = 300;
constexpr int kButtonHeight = 26;

// A failed creation gives a null handle, so only real windows are recorded.
void lf_add(ui::Hwnd control) {
  if (ui::isWindow(control)) g_optionControls.push_back(control);
}

void lf_checkbox(CheckboxOption& option, ui::Hwnd parent) { lf_add(gf_createCheckboxControl(option, parent)); }
void lf_combo(GuiControl& option, ui::Hwnd parent, int width, int height = kListShort) {
  lf_add(gf_createComboControl(option, parent, width, height));
}
void lf_button(ButtonOption& option, ui::Hwnd parent, int width) {
  lf_add(gf_createButtonControl(option, parent, width, kButtonHeight));
}

// Fills the list, then enables it with gf_enableControl's default of true. There are two overloads
// because the two list option types differ.
void lf_fillAndEnable(const IntListOption& option) {
  option.fillCombo();
  gf_enableControl(option);
}

void lf_fillAndEnable(const ChoiceOption& option) {
  option.fillCombo();
  gf_enableControl(option);
}

}  // namespace

void lf_createOptionControls(ui::Hwnd parent) {
  // Cleared first so that a second build keeps no handles from an earlier one.
  g_optionControls.clear();
  lf_button(TBLO_BUTTON, parent, 80);
  for (CheckboxOption* option : {&SKIP_AIRPORT_SCAN, &SKIP_LIVERIES_SCAN, &LIG_PRIORITIZE, &LIG_AUTOMATIC})
    lf_checkbox(*option, parent);
  lf_combo(AI_PACKAGE_SELECTOR, parent, 210, kListLong);
  lf_combo(RT_CHOISE, parent, 110);
  lf_combo(QNH_UNIT, parent, 115);
  lf_combo(SIM_CHOICE, parent, 110);
  lf_combo(ALL_AIR_GND_SELECTOR, parent, 200);
  lf_button(AIRCRAFT_BUTTON, parent, 100);
  lf_combo(AIRCRAFT_SELECTOR, parent, 480, kListLong);
  lf_button(BLOCK_BUTTON, parent, 100);
  lf_button(UNBLOCK_BUTTON, parent, 100);
  lf_checkbox(COLLISION_USER_GND, parent);
  lf_checkbox(COLLISION_USER_AIR, parent);
  lf_combo(RANGE, parent, 70, kListLong);
  lf_checkbox(AUTO_RANGE, parent);
  lf_combo(MAX_LIVE_SEL, parent, 70);
  lf_combo(HOLDING_THRESHOLD_METERS, parent, 70);
  lf_combo(MAX_HOLDING_MINUTES, parent, 70, kListLong);
  for (CheckboxOption* option : {&TWO_PROPS, &LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
    lf_checkbox(*option, parent);
  lf_combo(MATCHING_DEPTH, parent, 100);
  lf_combo(TCAS_FL, parent, 70);
  lf_combo(PARKING_INTERVAL_MINUTES, parent, 70);

  // The destination is typed, and its Enter key handled by its own procedure.
  DESTINATION.window = ui::createControl(parent, ui::ControlKind::Edit, static_cast<int>(DESTINATION.controlId), "",
                                         ui::Rect{DESTINATION.x, DESTINATION.y + DESTINATION.dy, 70, 28});
  // The edit is set up only when it was made: it gets its own procedure, the shared control font,
  // and starts disabled until lf_initOptionControls enables it.
  if (ui::isWindow(DESTINATION.window)) {
    DESTINATION.previousWndProc = nullptr;  // the layer's edit has no procedure of its own
    ui::setControlProc(DESTINATION.window, gf_destinationEditProc);
    ui::setWindowFont(DESTINATION.window, g_gui.controlFont, true);
    ui::enableWindow(DESTINATION.window, false);
  }
  lf_add(DESTINATION.window);

  lf_combo(STAND_SELECTOR, parent, 170, kListLong);
  lf_combo(AIRP_RANGE, parent, 70);
  lf_combo(AIRP_HEIGHT, parent, 93);
  lf_checkbox(RT_PARKTRAFFIC_ONLY, parent);
  lf_combo(MAX_FIT_FL, parent, 70, kListLong);
  lf_combo(MAX_PARK_SEL, parent, 70);
  lf_combo(parking_percentage, parent, 70);
  for (CheckboxOption* option : {&AUTO_PARK, &WEEK, &PARK_SOFT}) lf_checkbox(*option, parent);
  lf_button(PARK_BUTTON, parent, 100);
  lf_button(FLUSH_BUTTON, parent, 100);
  for (CheckboxOption* option :
       {&RANDOM, &ALWAYS_ON_TOP, &FLIGHT_MESSAGES, &AEROWINX, &GUID_CHANGES, &OBJECTID_LIST, &NAV_LIGHTS_WHILE_PARKED})
    lf_checkbox(*option, parent);
  lf_combo(TIME_SHIFT_DAYS, parent, 70);
  lf_button(SET_BUTTON, parent, 90);
  lf_checkbox(SIM_TIME, parent);
  lf_combo(TIME_SHIFT_HOURS, parent, 70, kListLong);
  lf_checkbox(KEEP_SIM_TIME_PAR, parent);
  lf_combo(TIME_SHIFT_MINS, parent, 70, kListLong);

  Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
  // After the controls exist, clears the park airport with an empty AirportRef and sends the
  // compact state from COLLAPSED.
  gf_setParkAirport(AirportRef{});
  Gui::enqueueUpdate(gui::SetCompact{COLLAPSED.value});
}

void lf_initOptionControls() {
  // 1
  gf_enableControl(OBJECTID_LIST);
  lf_fillAndEnable(RT_CHOISE);
  lf_fillAndEnable(QNH_UNIT);
  // The inHg flag is an exact string match; any other unit text counts as not inHg.
  Gui::enqueueUpdate(gui::SetQnhInHg{QNH_UNIT.value == "QNH inHg"});
  // 2
  // A control that hangs on a condition follows it both ways: it may have been created enabled.
  gf_enableControl(GUID_CHANGES, gf_isMsfs2020());
  for (CheckboxOption* option : {&RANDOM, &ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &LIG_AUTOMATIC, &LIG_PRIORITIZE,
                                 &SKIP_AIRPORT_SCAN, &SKIP_LIVERIES_SCAN})
    gf_enableControl(*option);
  // 3
  if (!g_tbloMode) {
    std::error_code error;
    // The error_code overload does not throw: an unreadable folder counts as no zip, and TBLO mode
    // stays off.
    if (std::filesystem::exists(g_tbloFolder / g_tbloZipName, error)) {
      g_tbloMode = true;
      gf_showTbloMailHint();
    }
  }
  gf_enableControl(TBLO_BUTTON);
  // 4
  for (CheckboxOption* option : {&TWO_PROPS, &LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
    gf_enableControl(*option);
  RANGE.fillCombo();
  gf_enableControl(AUTO_RANGE);
  // The range list is greyed out while auto-range is on.
  gf_enableControl(RANGE, !AUTO_RANGE.value);
  // 5
  lf_fillAndEnable(HOLDING_THRESHOLD_METERS);
  lf_fillAndEnable(MAX_HOLDING_MINUTES);
  // TCAS_FL is filled here, but its enabled state is left as it is.
  TCAS_FL.fillCombo();
  lf_fillAndEnable(MATCHING_DEPTH);
  // 6
  gf_enableControl(BLOCK_BUTTON);
  // Unblock is usable only while BLOCK_AIRCRAFT holds something.
  gf_enableControl(UNBLOCK_BUTTON, !BLOCK_AIRCRAFT.value.load().empty());
  gf_enableControl(COLLISION_USER_GND);
  gf_enableControl(COLLISION_USER_AIR);
  gf_enableControl(PARK_BUTTON);
  // 7
  lf_fillAndEnable(MAX_PARK_SEL);
  lf_fillAndEnable(MAX_LIVE_SEL);
  lf_fillAndEnable(ALL_AIR_GND_SELECTOR);
  gf_enableControl(AIRCRAFT_BUTTON);
  AIRCRAFT_SELECTOR.fillCombo();
  gf_enableControl(AIRCRAFT_SELECTOR);
  STAND_SELECTOR.fillCombo();
  gf_enableControl(STAND_SELECTOR);
  // 8
  gf_enableControl(AEROWINX, !gf_isRtDirect());
  // 9
  // Filled always: ticking "automatic" later only enables it.
  AI_PACKAGE_SELECTOR.fillCombo();
  gf_enableControl(AI_PACKAGE_SELECTOR, LIG_AUTOMATIC.value);
  lf_fillAndEnable(SIM_CHOICE);
  gf_enableControl(DESTINATION);
  // 10
  for (IntListOption* option : {&AIRP_RANGE, &AIRP_HEIGHT, &PARKING_INTERVAL_MINUTES, &parking_percentage})
    lf_fillAndEnable(*option);
  // 11
  if (ui::isWindow(MAX_FIT_FL.window)) {
    // MAX_FIT_FL holds floats, so its list is built here as one-decimal text (0.5 shows as "0.5").
    // The current value is selected only when it equals a listed value exactly; otherwise nothing
    // is selected before gf_syncMaxFitFl runs.
    ui::comboResetContent(MAX_FIT_FL.window);
    for (float hours : MAX_FIT_FL.values) ui::comboAddString(MAX_FIT_FL.window, fmt::format("{:.1f}", hours));
    auto it = std::find(MAX_FIT_FL.values.begin(), MAX_FIT_FL.values.end(), MAX_FIT_FL.value);
    if (it != MAX_FIT_FL.values.end())
      ui::comboSetCurSel(MAX_FIT_FL.window, static_cast<int>(it - MAX_FIT_FL.values.begin()));
    gf_syncMaxFitFl();
  }
  // 12
  for (const GuiControl* control :
       std::initializer_list<const GuiControl*>{&WEEK, &PARK_SOFT, &FLUSH_BUTTON, &AUTO_PARK, &RT_PARKTRAFFIC_ONLY})
    gf_enableControl(*control);
  gf_updateParkTrafficOnlyControls();
  gf_updateAutoParkControls();
  // Greyed out only when AUTO_PARK is on and RT_PARKTRAFFIC_ONLY is off; every other pairing
  // enables it.
  gf_enableControl(MAX_FIT_FL, !(!RT_PARKTRAFFIC_ONLY.value && AUTO_PARK.value));
}

// When gf_isRtDirect is false, every time-shift control is greyed out, the shift is locked in the
// GUI, and no list is filled. Otherwise the lists are filled and enabled. A shift that differs
// from its default in days, hours or minutes is applied at start, but only when sim time is not
// followed. SET_BUTTON starts greyed in both cases.
void lf_initTimeShiftControls() {
  IntListOption* lists[] = {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS};
  if (!gf_isRtDirect()) {
    gf_enableControl(KEEP_SIM_TIME_PAR, false);
    for (IntListOption* list : lists) gf_enableControl(*list, false);
    gf_enableControl(SIM_TIME, false);
    Gui::enqueueUpdate(gui::LockTimeShift{});
    gf_enableControl(SET_BUTTON, false);
    return;
  }
  for (IntListOption* list : lists) list->fillCombo();
  gf_enableControl(KEEP_SIM_TIME_PAR);
  const bool shifted = TIME_SHIFT_DAYS.value != TIME_SHIFT_DAYS.defaultValue ||
                       TIME_SHIFT_HOURS.value != TIME_SHIFT_HOURS.defaultValue ||
                       TIME_SHIFT_MINS.value != TIME_SHIFT_MINS.defaultValue;
  if (!SIM_TIME.value && shifted) gf_applyTimeShift(gf_timeShiftMinutes(), false, true);
  if (SIM_TIME.value) gf_resetLastSimTime();
  for (IntListOption* list : lists) gf_enableControl(*list);
  gf_enableControl(SIM_TIME);
  gf_enableControl(SET_BUTTON, false);
}

// Enables the liveries-scan and package check boxes again; SKIP_AIRPORT_SCAN is left as it stands.
// The package list follows LIG_AUTOMATIC, as in lf_initOptionControls.
void lf_reenableScanControls() {
  gf_enableControl(LIG_AUTOMATIC);
  gf_enableControl(LIG_PRIORITIZE);
  gf_enableControl(SKIP_LIVERIES_SCAN);
  gf_enableControl(AI_PACKAGE_SELECTOR, LIG_AUTOMATIC.value);
  Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
}

namespace {

// Converts the text only as a test: on failure it logs and leaves the control as it is. The inner
// catch takes a failed conversion, and the outer one takes anything else, such as a failing format
// or log.
void lf_showTextInGui(std::uint32_t controlId, const std::string& text) noexcept {
  try {
    try {
      (void)utf8_to_wide(text);  // the control takes only text that converts
    } catch (const std::exception& e) {
      gf_logNoexcept(fmt::format("utf8_to_wide failed for '{}': {}", text, e.what()));
      return;
    }
    // The control is looked up by its id in the main window; a missing one is only logged.
    const ui::Hwnd control = ui::getDlgItem(gf_mainWindow(), static_cast<int>(controlId));
    if (control == ui::Hwnd::null) {
      gf_logNoexcept(fmt::format("GetDlgItem failed for ID {}", controlId));
      return;
    }
    ui::setWindowText(control, text);
    Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
  } catch (...) {
    // Never throws: this runs inside the saves of parameters.xml.
  }
}

}  // namespace

void gf_showInGui(const IntListOption& option) noexcept {
  // std::to_string may throw on allocation; it is caught here so the noexcept promise holds rather
  // than ending the program.
  try {
    lf_showTextInGui(option.controlId, std::to_string(option.value));
  } catch (...) {
  }
}

void gf_showInGui(const GuiStringOption& option) noexcept { lf_showTextInGui(option.controlId, option.value); }

// Gives the index of the nearest half hour, from 0.5 h (0) to 24 h (47). For example, 3.2 gives
// lround(6.4) = 6, minus 1, so index 5; 1.25 gives lround(2.5) = 3, so index 2. 0.1 is first
// raised to 0.5 (index 0), and 30 is cut to 24 (index 47).
int gf_maxFitIndex(float hours) {
  const float held = std::clamp(hours, 0.5f, 24.0f);
  return std::clamp(static_cast<int>(std::lround(2.0f * held)) - 1, 0, 47);
}

void gf_clampMaxFitValue(float hours) {
  // Clamped to the option's own minimum and maximum, not to the fixed 0.5 to 24 range that
  // gf_maxFitIndex uses.
  MAX_FIT_FL.value = std::clamp(hours, MAX_FIT_FL.minimum, MAX_FIT_FL.maximum);
}
