/*
 * Carries display changes from any thread to the window. Gui::enqueue applies an update at once on
 * the GUI thread. From any other thread it appends the update to queue under queueMutex and posts
 * one MSG_GUI_UPDATE, with postPending keeping it to one message in flight. drainUpdates swaps the
 * whole queue out, runs each update through Applier and ORs their redraw masks. invalidate then
 * turns the mask into a window resize or band rectangles scaled to the DPI. Setting closing stops
 * both queuing and posting. The rest places and rescales the window, makes the GUI fonts and
 * resets everything for tests.
 */
#include "appbase/gui.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "appbase/messages.h"
#include "config/keys.h"
#include "core/log.h"
#include "core/user_message.h"

Gui g_gui;
std::vector<ui::Hwnd> g_optionControls;
std::atomic<bool> g_tbloMode{false};

namespace {

// Guards g_testClock; an empty function means the real steady clock is used.
std::mutex g_clockMutex;
std::function<std::int64_t()> g_testClock;

// The GUI's own failures have nowhere else to go: the debugger's channel, here stderr.
void lf_debugOutput(const char* text) noexcept { std::fputs(text, stderr); }

// Returns the mask only when the value really changed, so a repeated report causes no repaint: a
// live count 5 reported again as 5 gives 0, and as 6 gives the mask.
template <typename T>
std::uint8_t lf_setIfChanged(T& field, const T& value, std::uint8_t mask) {
  if (field == value) return 0;
  field = value;
  return mask;
}

// A band (left, top, right, bottom in 96-DPI units) scaled to the DPI.
ui::Rect lf_band(int left, int top, int right, int bottom, std::uint32_t dpi) {
  // Turns the band's edges into x, y, width and height at the DPI. For example (0, 32, 900, 96) at
  // 144 DPI gives t = 48 and bottom 144, so the rectangle is x 0, y 48, width 1350, height 96.
  const int d = static_cast<int>(dpi);
  const int l = ui::mulDiv(left, d, 96), t = ui::mulDiv(top, d, 96);
  return ui::Rect{l, t, ui::mulDiv(right, d, 96) - l, ui::mulDiv(bottom, d, 96) - t};
}

// Matches the user-message sink signature so that gf_registerGuiMessageSink can route those
// messages to showMessage.
void lf_showMessageSink(std::string_view text, bool alsoLog) { Gui::showMessage(text, alsoLog); }

// The visitor for GuiUpdate. Each overload changes display fields of the Gui and returns the
// redraw bits it needs; 0 means nothing has to be repainted.
class Applier {
 public:
  explicit Applier(Gui& gui) : g(gui) {}

  std::uint8_t operator()(const gui::SetCompact& u) {
    g.setCompact(u.compact);
    return REDRAW_LAYOUT;
  }
  std::uint8_t operator()(const gui::ToggleCompact&) {
    g.setCompact(!g.compact);
    return REDRAW_LAYOUT;
  }
  // Changes the z-order directly and returns 0, since nothing painted changes.
  std::uint8_t operator()(const gui::SetAlwaysOnTop& u) {
    ui::setWindowPos(g.window.load(), u.onTop ? ui::ZOrder::topmost : ui::ZOrder::notopmost, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    return 0;
  }
  std::uint8_t operator()(const gui::Redraw& u) { return u.mask; }
  std::uint8_t operator()(const gui::ExpireMessage&) {
    // Clears only a timed message whose expiry has passed. An error line or a message still within
    // its lifetime is left alone.
    if (!g.messageTimed || gf_guiSteadyNanos() < g.messageExpiry) return 0;
    g.statusLine.clear();
    g.messageTimed = false;
    return REDRAW_STATUS;
  }
  std::uint8_t operator()(const gui::FeedStarted&) {
    g.feedNotStarted = false;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetSearchHitCount& u) {
    g.searchHitCount = u.count;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetTrafficReaderState& u) {
    return lf_setIfChanged(g.trafficReaderState, u.state, REDRAW_HEADER);
  }
  std::uint8_t operator()(const gui::SetWeatherReaderState& u) {
    return lf_setIfChanged(g.weatherReaderState, u.state, REDRAW_HEADER);
  }
  std::uint8_t operator()(const gui::SetRTLicenseText& u) {
    g.rtLicenseText = u.text;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetSimulatorText& u) {
    g.simulatorText = u.text;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetSimConnected& u) {
    g.simConnected = u.connected;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetLiveryCount& u) {
    g.liveryCount = u.count;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetSimaddonCount& u) {
    g.simaddonCount = u.count;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetThirdpartyCount& u) {
    g.thirdpartyCount = u.count;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetUserWingspanKnown& u) {
    g.userWingspanKnown = u.known;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetLiveAircraftCount& u) {
    return lf_setIfChanged(g.liveAircraftCount, u.count, REDRAW_HEADER);
  }
  std::uint8_t operator()(const gui::SetStandCount& u) {
    g.standCount = u.count;
    return REDRAW_PARKING;
  }
  // Each count is compared on its own, and either one changing is enough for a repaint of the
  // parking band.
  std::uint8_t operator()(const gui::SetParkedCounts& u) {
    const std::uint8_t a = lf_setIfChanged(g.parkedLiveCount, u.parkedLive, REDRAW_PARKING);
    const std::uint8_t b = lf_setIfChanged(g.parkedStaticCount, u.parkedStatic, REDRAW_PARKING);
    return a | b;
  }
  std::uint8_t operator()(const gui::SetStaticTarget& u) {
    g.staticTargetCount = u.count;
    g.staticTargetPercent = u.percent;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetQualityText& u) {
    g.qualityText = u.text;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetParkAirportCode& u) {
    // Compares whether a code was set before and after, so only a change between empty and
    // non-empty resizes the compact window.
    const bool wasSet = !g.parkAirportCode.empty();
    g.parkAirportCode = u.code;
    // In the compact layout the parking band appears or goes: the window changes height.
    if (g.compact && wasSet != !u.code.empty()) return REDRAW_LAYOUT;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetParkAirport& u) {
    g.parkAirportHasStands = u.hasStands;
    g.parkAirportName = u.name;
    // A new park airport wipes an ordinary status message, but a shown error line stays. Both
    // bands are repainted either way.
    if (g.errorLine.empty()) {
      g.statusLine.clear();
      g.messageTimed = false;
    }
    return REDRAW_PARKING | REDRAW_STATUS;
  }
  std::uint8_t operator()(const gui::SetNextParkingUpdate& u) {
    // Clamps the minutes to the int32 range so the field cannot wrap to a negative value;
    // 4294967295 becomes 2147483647.
    g.nextParkingUpdateMinutes = static_cast<std::int32_t>(std::min<std::uint32_t>(u.minutes, INT32_MAX));
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::HideStaticFit& u) {
    g.staticFitHidden = u.hidden;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetQnh& u) {
    g.qnhHpa = u.hpa;
    // An arriving QNH turns a weather reader state of 1 into 0, using the same state numbers as
    // SetTrafficReaderState.
    if (g.weatherReaderState == 1) g.weatherReaderState = 0;
    return REDRAW_HEADER;
  }
  std::uint8_t operator()(const gui::SetQnhInHg& u) { return lf_setIfChanged(g.qnhInHg, u.inHg, REDRAW_HEADER); }
  std::uint8_t operator()(const gui::SetAirportFileLabel& u) {
    g.airportFileLabel = u.text;
    g.airportFileHandmade = u.handmade;
    return REDRAW_PARKING;
  }
  std::uint8_t operator()(const gui::SetParkingUpdateCount& u) {
    return lf_setIfChanged(g.parkingUpdateCount, u.count, REDRAW_PARKING);
  }
  std::uint8_t operator()(const gui::SetStaticFit& u) { return lf_setIfChanged(g.staticFit, u.fit, REDRAW_PARKING); }
  std::uint8_t operator()(const gui::SetLiveFit& u) { return lf_setIfChanged(g.liveFit, u.fit, REDRAW_PARKING); }
  std::uint8_t operator()(const gui::SetUserStand& u) { return lf_setIfChanged(g.userStand, u.text, REDRAW_HEADER); }
  std::uint8_t operator()(const gui::LockTimeShift&) {
    g.timeShiftEditable = false;
    return REDRAW_PANEL;
  }
  std::uint8_t operator()(const gui::ShowMessage& u) {
    // Logs only non-empty text and only when asked. An empty text stops the timer; any other text
    // restarts the 25-second lifetime. Re-showing the same text therefore extends its life without
    // a repaint, because only a changed text returns REDRAW_STATUS.
    if (!g.errorLine.empty()) return 0;  // an error line holds the band
    if (u.alsoLog && !u.text.empty()) gf_log(u.text);
    const bool changed = g.statusLine != u.text;
    g.statusLine = u.text;
    if (u.text.empty()) {
      g.messageTimed = false;
    } else {
      g.messageExpiry = gf_guiSteadyNanos() + MESSAGE_LIFETIME_NS;
      g.messageTimed = true;
    }
    return changed ? REDRAW_STATUS : 0;
  }
  std::uint8_t operator()(const gui::ShowError& u) {
    // Skips the update when this error is already the only thing shown. Otherwise it drops any
    // status message, so the error holds the band until ClearError, and logs it with an "Error "
    // prefix.
    if (g.statusLine.empty() && g.errorLine == u.text) return 0;
    g.statusLine.clear();
    g.messageTimed = false;
    g.errorLine = u.text;
    gf_log(fmt::format("Error {}", u.text));
    return REDRAW_STATUS;
  }
  std::uint8_t operator()(const gui::ClearMessage&) {
    // Leaves an error line untouched; only a plain status message is cleared.
    if (!g.errorLine.empty() || g.statusLine.empty()) return 0;
    g.statusLine.clear();
    g.messageTimed = false;
    return REDRAW_STATUS;
  }
  std::uint8_t operator()(const gui::ClearError&) {
    if (g.errorLine.empty()) return 0;
    g.errorLine.clear();
    return REDRAW_STATUS;
  }
  std::uint8_t operator()(const gui::ResetDisplay&) { return g.resetDisplayState(); }

 private:
  Gui& g;
};

}  // namespace

// The lock is held while the test clock is called, so a test clock must not call back into
// gf_guiSteadyNanos.
std::int64_t gf_guiSteadyNanos() {
  {
    std::lock_guard lock(g_clockMutex);
    if (g_testClock) return g_testClock();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void gf_setGuiSteadyClockForTest(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clockMutex);
  g_testClock = std::move(clock);
}

// Binds the position options to the config globals MAIN_WINDOW_X and MAIN_WINDOW_Y.
Gui::Gui() : mainWindowX(MAIN_WINDOW_X), mainWindowY(MAIN_WINDOW_Y) {}

Gui::~Gui() {
  // Closing comes first, so no update can be queued or posted while the window goes.
  beginClosing();
  // The window layer outlives us (it is never destroyed), so the window can still go.
  if (ui::Hwnd w = window.load(); w != ui::Hwnd::null && ui::isWindow(w)) ui::destroyWindow(w);
}

// --- enqueueing, any thread ---

void Gui::enqueueUpdate(GuiUpdate&& update) noexcept { g_gui.enqueue(std::move(update)); }

// A default guiThreadId means the GUI thread is not known yet, and the update is queued.
// Exceptions are only reported to stderr, because enqueue is noexcept.
void Gui::enqueue(GuiUpdate&& update) noexcept {
  if (closing) return;
  const std::thread::id gui = guiThreadId.load();
  if (gui != std::thread::id() && gui == std::this_thread::get_id()) {
    try {
      invalidate(applyUpdate(update));
    } catch (...) {
      lf_debugOutput("Gui::applyUpdate failed\n");
    }
    return;
  }
  try {
    {
      std::lock_guard lock(queueMutex);
      // Checked again under the lock: beginClosing clears the queue under the same mutex, and an
      // update pushed after that clear would otherwise stay queued.
      if (closing) return;
      queue.push_back(std::move(update));
    }
    const ui::Hwnd target = window.load();
    if (target == ui::Hwnd::null) return;  // initInstance posts for it once the window exists
    // exchange sets the flag and reports whether it was already set. If posting fails, the flag is
    // cleared so the next enqueue tries to post again.
    if (postPending.exchange(true)) return;  // the message in flight drains this one too
    if (!ui::postMessage(target, MSG_GUI_UPDATE, 0, 0)) postPending = false;
  } catch (...) {
    lf_debugOutput("Gui::enqueueUpdate failed\n");
  }
}

// Runs under queueMutex so that no sender can drain or push between the empty check and the post.
void Gui::postWaitingUpdates() {
  std::lock_guard lock(queueMutex);
  // A sender that saw the window already may have posted for them.
  if (queue.empty() || postPending.exchange(true)) return;
  if (!ui::postMessage(window.load(), MSG_GUI_UPDATE, 0, 0)) postPending = false;
}

void Gui::showMessage(std::string_view text, bool alsoLog) {
  enqueueUpdate(gui::ShowMessage{std::string(text), alsoLog});
}
void Gui::showError(std::string_view text) { enqueueUpdate(gui::ShowError{std::string(text)}); }
// While g_tbloMode is set, the status line is replaced by the mail hint instead of being emptied.
void Gui::clearMessage() {
  if (g_tbloMode)
    gf_showTbloMailHint();
  else
    enqueueUpdate(gui::ClearMessage{});
}
void Gui::setRTLicenseText(std::string_view text) { enqueueUpdate(gui::SetRTLicenseText{std::string(text)}); }
void Gui::setParkAirport(bool hasStands, std::string_view name) {
  enqueueUpdate(gui::SetParkAirport{hasStands, std::string(name)});
}
void Gui::hideStaticFit(bool hidden) {
  // The atomic hold is written at once on the calling thread, so the parking code sees it before
  // the queued update reaches the display.
  g_gui.staticFitHold = hidden;
  enqueueUpdate(gui::HideStaticFit{hidden});
}
void Gui::redrawHeader() { enqueueUpdate(gui::Redraw{REDRAW_HEADER}); }
void Gui::redrawPanel() { enqueueUpdate(gui::Redraw{REDRAW_PANEL}); }
void Gui::redrawParkingBand() { enqueueUpdate(gui::Redraw{REDRAW_PARKING}); }
void Gui::setAirportFileLabel(std::string_view text, bool handmade) {
  enqueueUpdate(gui::SetAirportFileLabel{std::string(text), handmade});
}
void Gui::setStaticFit(float fit) { enqueueUpdate(gui::SetStaticFit{fit}); }
void Gui::setUserStand(std::string_view text) { enqueueUpdate(gui::SetUserStand{std::string(text)}); }

void gf_showTbloMailHint() {
  Gui::enqueueUpdate(
      gui::ShowMessage{fmt::format("Push the tblo button and mail 'tblo.zip' to {}, please", kTbloMailAddress), false});
}

void gf_registerGuiMessageSink() { gf_setUserMessageSink(lf_showMessageSink); }

void gf_showAndLog(std::string_view text) { Gui::showMessage(text, true); }

// --- applying, GUI thread ---

std::uint8_t Gui::applyUpdate(const GuiUpdate& update) {
  Applier applier(*this);
  return std::visit(applier, update);
}

// Updates are applied outside the lock, so senders are not blocked. The window is invalidated once
// for the combined mask: updates returning 1, 4 and 1 give a single invalidate(5).
void Gui::drainUpdates() {
  std::deque<GuiUpdate> batch;
  {
    std::lock_guard lock(queueMutex);
    batch.swap(queue);
    // Cleared before applying: an update queued meanwhile posts a new message.
    postPending = false;
  }
  std::uint8_t mask = 0;
  for (const auto& update : batch) {
    try {
      mask |= applyUpdate(update);
    } catch (...) {
      lf_debugOutput("Gui::applyUpdate failed\n");
    }
  }
  invalidate(mask);
}

int Gui::clientHeightUnits() const {
  if (!compact) return CLIENT_HEIGHT_EXPANDED;
  return parkAirportCode.empty() ? CLIENT_HEIGHT_COMPACT : CLIENT_HEIGHT_COMPACT_PARKING;
}

// A layout change resizes the window and repaints all of it, so the other bits need no work. Band
// edges in 96-DPI units: when expanded, header 32–96, panel 96–640, parking 640–736, status
// 736–768. When compact, parking is 96–192 and status 192–224, or status 96–128 when no park
// airport is set.
void Gui::invalidate(std::uint8_t mask) {
  const ui::Hwnd w = window.load();
  if (mask == 0 || w == ui::Hwnd::null || !ui::isWindow(w)) return;
  if (mask & REDRAW_LAYOUT) {
    const ui::Rect size = windowSizeForClient(static_cast<std::uint32_t>(clientHeightUnits()));
    ui::setWindowPos(w, ui::ZOrder::unchanged, 0, 0, size.width, size.height,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::invalidateRect(w, std::nullopt, true);
    return;
  }
  const bool parkingShown = !compact || !parkAirportCode.empty();
  if (mask & REDRAW_HEADER) ui::invalidateRect(w, lf_band(0, 32, 900, 96, dpi), false);
  if (mask & REDRAW_PANEL) ui::invalidateRect(w, lf_band(0, 96, 900, 640, dpi), false);
  if (mask & REDRAW_PARKING) {
    if (!compact)
      ui::invalidateRect(w, lf_band(0, 640, 900, 736, dpi), false);
    else if (parkingShown)
      ui::invalidateRect(w, lf_band(0, 96, 900, 192, dpi), false);
    else
      ui::invalidateRect(w, ui::Rect{}, false);
  }
  if (mask & REDRAW_STATUS) {
    if (!compact)
      ui::invalidateRect(w, lf_band(0, 736, 900, 768, dpi), false);
    else if (parkingShown)
      ui::invalidateRect(w, lf_band(0, 192, 900, 224, dpi), false);
    else
      ui::invalidateRect(w, lf_band(0, 96, 900, 128, dpi), false);
  }
}

// Only shows or hides the option controls. The resize comes from the REDRAW_LAYOUT that the
// Applier returns.
void Gui::setCompact(bool isCompact) {
  compact = isCompact;
  for (ui::Hwnd control : g_optionControls)
    if (ui::isWindow(control)) ui::showWindow(control, !isCompact);
}

// Puts the display fields back to their start values and returns every band but the layout.
// liveryCount, simaddonCount, thirdpartyCount, searchHitCount, qnhInHg and the static target
// percent are kept.
std::uint8_t Gui::resetDisplayState() {
  for (std::string* text : {&statusLine, &errorLine, &parkAirportName, &airportFileLabel, &qualityText,
                            &simulatorText, &rtLicenseText, &userStand})
    text->clear();
  messageTimed = false;
  feedNotStarted = userWingspanKnown = timeShiftEditable = true;
  parkAirportHasStands = simConnected = airportFileHandmade = staticFitHidden = staticFitHold = false;
  parkingUpdateCount = 0;
  liveAircraftCount = 0;
  staticTargetCount = 0;
  qnhHpa = 0;
  parkedLiveCount = parkedStaticCount = 0;
  standCount = 0;
  parkAirportCode = IcaoCode();
  staticFit = liveFit = -1;
  trafficReaderState = weatherReaderState = 2;
  return REDRAW_HEADER | REDRAW_PANEL | REDRAW_PARKING | REDRAW_STATUS;
}

// closing is set before the lock is taken, so enqueue sees it without waiting. Clearing
// postPending lets a later reopening (as in gf_resetGuiForTest) post again.
void Gui::beginClosing() {
  closing = true;
  std::lock_guard lock(queueMutex);
  queue.clear();
  postPending = false;
}

// Scales the client size to the DPI and then adds the frame. At 120 DPI, 900 × 768 units become a
// client area of 1125 × 960 pixels before the frame is added.
ui::Rect Gui::windowSizeForClient(std::uint32_t clientHeight) const {
  const int d = static_cast<int>(dpi);
  ui::Rect outer = ui::adjustWindowRectForDpi(ui::mulDiv(CLIENT_WIDTH, d, 96),
                                              ui::mulDiv(static_cast<int>(clientHeight), d, 96), dpi);
  return ui::Rect{0, 0, outer.width, outer.height};
}

// A saved coordinate equal to its option's minimum or maximum is replaced by the clamped fallback
// and saved. The window is then kept reachable on the monitor that holds its saved position.
void Gui::placeWindow(std::int32_t fallbackX, std::int32_t fallbackY) {
  const ui::Hwnd w = window.load();
  if (!ui::isWindow(w)) return;
  // A position at the very end of the range is what a lost window leaves behind.
  for (auto [option, fallback] : {std::pair{&mainWindowX, fallbackX}, std::pair{&mainWindowY, fallbackY}}) {
    if (option->value == option->minimum || option->value == option->maximum) {
      option->value = option->clamped(fallback);
      option->save();
    }
  }
  const ui::Rect current = ui::windowRect(w);
  const ui::Rect moved{mainWindowX.value, mainWindowY.value, current.width, current.height};
  const ui::Rect work = ui::monitorFromRect(moved).workArea;
  constexpr int kVisible = 48;  // pixels of the window that stay reachable

  // Keeps at least kVisible pixels inside the work area. With a work area at 0 that is 1920 wide
  // and a window 800 wide at x −900, last is −100, so first moves by 148 to −752 and 48 pixels
  // show. At x 2000, the min yields 1872. A window wider than the area starts at its left edge.
  auto place = [&](int start, int size, int workStart, int workSize) {
    int first = start, last = start + size;
    if (size > workSize) {
      first = workStart;
      last = first + size;
    }
    if (last < workStart + kVisible) first += workStart + kVisible - last;
    return std::min(workStart + workSize - kVisible, first);
  };
  const int x = place(moved.x, moved.width, work.x, work.width);
  const int y = place(moved.y, moved.height, work.y, work.height);

  // The options are rewritten only when the placement moved the window, and they are clamped to
  // their ranges.
  if (x != moved.x || y != moved.y) {
    mainWindowX.value = mainWindowX.clamped(x);
    mainWindowY.value = mainWindowY.clamped(y);
    mainWindowX.save();
    mainWindowY.save();
  }
  // Also when only the saved position changed (a lost one replaced by the fallback): the
  // window must stand where the options say.
  if (x != current.x || y != current.y)
    ui::setWindowPos(w, ui::ZOrder::unchanged, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// Scales every child by newDpi/oldDpi, for example 96 to 144 turns x 10 into 15. Combo boxes take
// their height from comboHeights in 96-DPI units instead. oldDpi 0 is rejected before it can be
// used as a divisor.
void Gui::rescaleChildren(std::uint32_t oldDpi, std::uint32_t newDpi) {
  const ui::Hwnd w = window.load();
  if (!ui::isWindow(w) || oldDpi == 0 || oldDpi == newDpi) return;
  const int from = static_cast<int>(oldDpi), to = static_cast<int>(newDpi);
  for (ui::Hwnd child : ui::childWindows(w)) {
    if (!ui::isWindow(child)) continue;
    const ui::Rect r = ui::windowRect(child);  // already in the parent's client coordinates
    const auto combo = comboHeights.find(child);
    const int height = combo != comboHeights.end() ? ui::mulDiv(combo->second, to, 96) : ui::mulDiv(r.height, to, from);
    ui::setWindowPos(child, ui::ZOrder::unchanged, ui::mulDiv(r.x, to, from), ui::mulDiv(r.y, to, from),
                     ui::mulDiv(r.width, to, from), height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  }
}

// The control font is replaced only when the new one could be made; every child then gets it and
// is redrawn.
void Gui::updateControlFont(std::uint32_t newDpi) {
  ui::FontHandle font = gf_createGuiFont(false, newDpi);
  if (!font) return;
  controlFont = font;
  const ui::Hwnd w = window.load();
  if (!ui::isWindow(w)) return;
  for (ui::Hwnd child : ui::childWindows(w)) ui::setWindowFont(child, font, true);
}

ui::FontHandle gf_createGuiFont(bool bold, std::uint32_t dpi) {
  // A negative height asks for that character height in pixels: 12 points at 96 DPI give −16.
  return ui::createFont(ui::Font{"Segoe UI", -ui::mulDiv(12, static_cast<int>(dpi), 72), bold ? 700 : 400});
}

void gf_resetGuiForTest() {
  Gui& g = g_gui;
  // beginClosing empties the queue and the pending flag. closing is then reopened, so tests can
  // enqueue again; the fields resetDisplayState keeps are reset by hand below.
  g.beginClosing();
  g.closing = false;
  g.guiThreadId = std::thread::id();
  g.window = ui::Hwnd::null;
  g.dpi = ui::USER_DEFAULT_DPI;
  g.compact = false;
  g.layoutButton = {};
  g.normalFont = g.boldFont = g.controlFont = nullptr;
  g.comboHeights.clear();
  g.resetDisplayState();
  g.liveryCount = g.simaddonCount = g.thirdpartyCount = g.searchHitCount = 0;
  g.qnhInHg = false;
  g.staticTargetPercent = 0;
  g.nextParkingUpdateMinutes = 0;
  g.messageExpiry = 0;
  g.mainWindowX.value = g.mainWindowX.defaultValue;
  g.mainWindowY.value = g.mainWindowY.defaultValue;
  g_optionControls.clear();
  g_tbloMode = false;
  gf_setGuiSteadyClockForTest({});
  gf_setUserMessageSink(nullptr);
}
