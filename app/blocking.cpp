/*
 * Handles the GUI side of blocking one live aircraft and of entering a destination airport.
 * Blocking parses the selector's entry and stores callsign, regcode and hex id as saved options.
 * It then refreshes the parameter snapshot once and switches the buttons, and unblocking clears
 * the same options and empties the aircraft selector. The destination edit control's Enter key
 * runs gf_destinationEntered, which validates the text and hands a known airport to
 * gf_setDestination. That fills the stand selector from the airport's stand names.
 * gf_setAircraftList stores a new list and posts MSG_AIRCRAFT_LIST to the main window, and
 * gf_showAircraftList fills the combo from the stored list.
 */
#include "app/blocking.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <vector>

#include "app/controls.h"
#include "appbase/gui.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "appbase/messages.h"
#include "app/option_controls.h"
#include "app/window_seams.h"
#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "core/log.h"
#include "core/text.h"
#include "feed/traffic_handover.h"

namespace {

// Stores and saves a string option; callers refresh the parameter snapshot themselves.
void lf_saveText(StringOption& option, std::string value) {
  option.value = std::move(value);
  option.save();
}

// A selector's list becomes one empty entry, selected.
void lf_emptySelector(DynamicChoiceOption& selector) {
  // The list is const, so a new one is built and swapped in rather than edited.
  selector.choices = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{""});
  selector.value = "";
  if (ui::isWindow(selector.window)) {
    selector.fillCombo();
    ui::comboSetCurSel(selector.window, 0);
  }
}

// Steps 4 to 6 of a rejected entry: the field shows the stored destination again.
void lf_rewriteDestinationField() { gf_showInGui(DESTINATION); }

// In tblo mode the mail hint is shown instead of clearing the message, so each destination entry
// keeps the package hint visible.
void lf_clearOrTbloHint() {
  if (g_tbloMode)
    gf_showTbloMailHint();
  else
    Gui::enqueueUpdate(gui::ClearMessage{});
}

}  // namespace

// Returns a control's text only if it converts to wide text. A missing control and text that does
// not convert both give an empty string, the same as an empty field.
std::string lf_getTextFromId(std::uint16_t controlId) {
  const ui::Hwnd control = ui::getDlgItem(gf_mainWindow(), controlId);
  if (control == ui::Hwnd::null) {
    gf_log(fmt::format("{}: GetDlgItem failed for ID {}", "lf_getTextFromId", controlId));
    return {};
  }
  std::string text = ui::getWindowText(control);
  // The converted text is discarded; the call only checks that conversion works, and a throw marks
  // the text unreadable.
  try {
    (void)utf8_to_wide(text);
  } catch (const std::exception& e) {
    gf_log(fmt::format("{}: UTF-16 to UTF-8 failed for ID {}: {}", "lf_getTextFromId", controlId, e.what()));
    return {};
  }
  return text;
}

// An entry that does not parse clears any stored block instead of keeping an old one; only the
// snapshot is updated then, and the buttons keep their state.
void gf_blockSelectedAircraft() {
  const std::string entry = AIRCRAFT_SELECTOR.value;
  const std::optional<BlockedAircraft> parsed = gf_parseBlockedAircraft(entry);
  if (!parsed) {
    lf_saveText(BLOCK_AIRCRAFT, "");
    gf_updateParameterSnapshot(BLOCK_AIRCRAFT);
    return;
  }
  lf_saveText(BLOCK_AIRCRAFT, entry);
  lf_saveText(BLOCK_CALLSIGN, parsed->callsign);
  lf_saveText(BLOCK_REGCODE, parsed->regcode);
  // Records whether the callsign ends in an underscore: "ABC_" sets it, while "ABC" or an empty
  // callsign clears it.
  g_blockTrailingUnderscore = !parsed->callsign.empty() && parsed->callsign.back() == '_';
  // hexid is unsigned, so it is capped at INT32_MAX before the cast to keep it from turning
  // negative. For example, 0x80000000 becomes 2147483647, which is then clamped to the option's
  // range.
  BLOCK_HEXIDDEC.value = BLOCK_HEXIDDEC.clamped(static_cast<std::int32_t>(std::min<std::uint32_t>(parsed->hexid, INT32_MAX)));
  BLOCK_HEXIDDEC.save();
  gf_updateParameterSnapshot(BLOCK_AIRCRAFT);  // rebuilds the whole blocked identity

  gf_showAndLog(fmt::format("Aircraft with callsign: {}, regcode: {} and hexid: {:x} is blocked", parsed->callsign,
                            parsed->regcode, parsed->hexid));
  // While a block stands, picking or listing another aircraft is shut off and only Unblock stays
  // usable.
  gf_enableControl(BLOCK_BUTTON, false);
  gf_enableControl(UNBLOCK_BUTTON, true);
  gf_enableControl(AIRCRAFT_BUTTON, false);
  gf_enableControl(AIRCRAFT_SELECTOR, false);
  gf_enableControl(ALL_AIR_GND_SELECTOR, false);
  // This function only raises the flag for removing the blocked aircraft.
  g_removeBlockedRequested = true;
}

// Does nothing when no block is stored. Otherwise it logs the old identity before clearing it,
// then resets callsign, regcode, hex id and the underscore flag. The aircraft controls are handed
// back, with the selector emptied and disabled until a new list arrives.
void gf_unblockAircraft() {
  if (BLOCK_AIRCRAFT.value.load().empty()) return;
  // The stored value is cast to unsigned so {:x} prints plain hex, e.g. 255 as "ff".
  gf_showAndLog(fmt::format("No more blocking of aircraft: cs: {} reg: {} hexid: {:x} ", BLOCK_CALLSIGN.value.load(),
                            BLOCK_REGCODE.value.load(), static_cast<std::uint32_t>(BLOCK_HEXIDDEC.value)));
  lf_saveText(BLOCK_AIRCRAFT, "");
  lf_saveText(BLOCK_CALLSIGN, "");
  lf_saveText(BLOCK_REGCODE, "");
  g_blockTrailingUnderscore = false;
  BLOCK_HEXIDDEC.value = 0;
  BLOCK_HEXIDDEC.save();
  gf_updateParameterSnapshot(BLOCK_AIRCRAFT);

  gf_enableControl(BLOCK_BUTTON, false);
  gf_enableControl(UNBLOCK_BUTTON, false);
  gf_enableControl(AIRCRAFT_BUTTON, true);
  gf_enableControl(ALL_AIR_GND_SELECTOR, true);
  gf_enableControl(AIRCRAFT_SELECTOR, false);
  lf_emptySelector(AIRCRAFT_SELECTOR);
}

// The prompt kSelectAnAircraft is put first and stored as the value, so index 0 is never an
// aircraft.
void gf_setAircraftList(std::vector<std::string> entries) {
  entries.insert(entries.begin(), std::string(kSelectAnAircraft));
  AIRCRAFT_SELECTOR.value = entries.front();
  AIRCRAFT_SELECTOR.choices = std::make_shared<const std::vector<std::string>>(std::move(entries));
  // Without a main window the list is only stored.
  if (const ui::Hwnd window = gf_mainWindow(); window != ui::Hwnd::null)
    ui::postMessage(window, MSG_AIRCRAFT_LIST, 0, 0);
}

void gf_showAircraftList() {
  const auto entries = AIRCRAFT_SELECTOR.choices.load();
  if (ui::isWindow(AIRCRAFT_SELECTOR.window)) {
    AIRCRAFT_SELECTOR.fillCombo();
    ui::comboSetCurSel(AIRCRAFT_SELECTOR.window, 0);
  }
  // More than one entry means at least one aircraft besides the prompt, so Block is enabled only
  // then.
  gf_enableControl(BLOCK_BUTTON, entries && entries->size() > 1);
}

// Enter is handled here. Every other message goes to the edit control's saved procedure, or to the
// default one when none was saved.
ui::LResult gf_destinationEditProc(ui::Hwnd hwnd, std::uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  if (message == ui::WM_KEYDOWN && wParam == ui::VK_RETURN) {
    lf_clearOrTbloHint();
    // Enter comes through no command dispatcher: a code the IcaoCode refuses must not take the
    // GUI thread down, so it is logged here as the dispatcher would and nothing is stored.
    try {
      gf_destinationEntered();
    } catch (const std::exception& e) {
      gf_logWarning(fmt::format("{} exception {}", "gf_destinationEditProc", e.what()));
      // The throw comes from the IcaoCode constructor, before any option or snapshot was changed,
      // so only the field needs resetting.
      lf_rewriteDestinationField();
    }
    return 0;  // swallowed: a single-line edit would only beep
  }
  if (DESTINATION.previousWndProc) return DESTINATION.previousWndProc(hwnd, message, wParam, lParam);
  return ui::defWindowProc(hwnd, message, wParam, lParam);
}

// Empty text clears the destination and disables the stand selector. Text not 4 characters long,
// text equal to the stored destination, and a code gf_findAirport does not know are all refused.
// Every refusal puts the stored destination back in the field.
void gf_destinationEntered() {
  lf_clearOrTbloHint();
  std::string text = lf_getTextFromId(static_cast<std::uint16_t>(DESTINATION.controlId));
  if (text.empty()) {
    lf_saveText(DESTINATION, "");
    gf_updateParameterSnapshot(DESTINATION);
    lf_emptySelector(STAND_SELECTOR);
    gf_enableControl(STAND_SELECTOR, false);
    gf_showAndLog("destination set to empty");
    return;
  }
  if (text.size() != 4) {
    gf_showAndLog(fmt::format("destination '{}' is not valid", text));
    lf_rewriteDestinationField();
    return;
  }
  // Upper-cased before comparing, so "abcd" matches a stored "ABCD".
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (text == DESTINATION.value) {
    gf_showAndLog(fmt::format("destination '{}' was already set ...", text));
    lf_rewriteDestinationField();
    return;
  }
  // Four characters that are not letters and digits throw here; the command dispatcher logs it.
  const IcaoCode code(text);
  if (const std::optional<Airport> airport = gf_findAirport(code)) {
    gf_setDestination(text, *airport);
    return;
  }
  gf_showAndLog(fmt::format("destination '{}' is not supported ...", text));
  lf_rewriteDestinationField();
}

// The destination is saved first, so it stands even when its stands cannot be read; the park
// airport moves to the front on both paths.
void gf_setDestination(const std::string& icao, const Airport& airport) {
  lf_saveText(DESTINATION, icao);
  gf_updateParameterSnapshot(DESTINATION);
  lf_rewriteDestinationField();

  const ApfStands read = gf_destinationStandNames(airport.code);
  auto stands = std::make_shared<std::vector<std::string>>();
  // On a read failure the selector gets an empty list and is disabled, and the error text from
  // gf_destinationStandNames is shown.
  if (!read.names) {
    STAND_SELECTOR.choices = stands;
    gf_showAndLog(fmt::format("New destination: {}, failed to read stands, {}", icao, read.error));
    gf_enableControl(STAND_SELECTOR, false);
    gf_moveParkAirportToFront(airport.code, airport.position);
    return;
  }
  const std::vector<std::string>& names = *read.names;
  const std::optional<std::string> userStand = gf_getUserStandOf(airport.code);
  // A stand stored for this airport counts only if it is still among the names read; a stale one
  // falls back to the prompt.
  const bool reserved = userStand && std::find(names.begin(), names.end(), *userStand) != names.end();
  // Names {A1, A2} with stored A2 give the list {A1, A2} with A2 selected. Without a stored stand
  // they give {select a stand, A1, A2} with index 0.
  if (!reserved) stands->push_back("select a stand");
  stands->insert(stands->end(), names.begin(), names.end());
  STAND_SELECTOR.choices = stands;
  const std::string selected = reserved ? *userStand : "select a stand";
  if (reserved) {
    gf_showAndLog(fmt::format("New destination: {}, with reserved stand: {}", icao, *userStand));
  } else {
    gf_showAndLog(names.empty() ? fmt::format("New destination: {}, no stands available", icao)
                                : fmt::format("New destination: {}", icao));
  }
  STAND_SELECTOR.value = selected;
  if (ui::isWindow(STAND_SELECTOR.window)) {
    STAND_SELECTOR.fillCombo();
    const auto it = std::find(stands->begin(), stands->end(), selected);
    // selected is always in stands here, being either the prompt or the reserved name, so the
    // found index is valid.
    ui::comboSetCurSel(STAND_SELECTOR.window, static_cast<int>(it - stands->begin()));
  }
  // An airport with no stands leaves only the prompt, so the selector is disabled.
  gf_enableControl(STAND_SELECTOR, !names.empty());
  gf_moveParkAirportToFront(airport.code, airport.position);
}
