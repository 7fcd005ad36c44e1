// Headless backend: the windows and controls live in memory; the message loop is real.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/canvas.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "platform/ui_backend.h"
#include "platform/ui_driver.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

// In-memory model of one child control; for a window with a control, its text, rectangle, enabled
// and shown flags, and procedure are read from here rather than from the enclosing Window.
struct Control {
  ControlKind kind = ControlKind::Label;
  int id = 0;
  std::string text;
  Rect rect;
  bool enabled = true;
  bool shown = true;
  // Holds whatever int setCheckState stored, so a third state survives; getCheck reports true only
  // for BST_CHECKED.
  int checkState = BST_UNCHECKED;
  std::vector<std::string> items;
  // -1 means nothing is selected; comboSetCurSel keeps text equal to the selected item, and clears
  // it when there is no selection.
  int selection = -1;
  // Null until setControlProc installs one; with none, sendMessage to the control returns 0.
  WndProc proc = nullptr;
};

// Model of a top-level window or a control; only top-level windows get className, title and proc
// from their registered class, and only controls have a parent.
struct Window {
  std::string className;
  std::string title;
  Rect rect;
  WndProc proc = nullptr;
  Hwnd parent = Hwnd::null;
  std::optional<Control> control;  // set for child controls
  bool shown = true;
  bool enabled = true;
  bool topmost = false;
  // Show state and normalRect are used only for top-level windows; getWindowPlacement and
  // setShowState ignore controls.
  int showCmd = SW_SHOWNORMAL;
  Rect normalRect;  // kept while minimized or maximized
  FontHandle font;
  // Areas to repaint pile up here until takeInvalidations hands them out or endPaint discards
  // them.
  std::vector<Invalidation> invalidations;
};

// A queue entry is either a message or a task; when task is set, getMessage runs it and never
// returns msg.
struct Entry {
  Msg msg;
  std::function<void()> task;  // driver actions run inside the loop
};

// A repeating timer's next due time counts from when it fired, not from its previous due time, so
// late firings do not pile up.
struct Timer {
  Hwnd hwnd;
  std::uintptr_t id;
  std::chrono::milliseconds interval;
  Clock::time_point due;
  bool closeOnce;  // the demo's self-close: WM_CLOSE once
};

// One mutex guards the whole model; it is never held while a window procedure runs.
struct State {
  // Not recursive: any call back into this file's public functions, or into a window procedure,
  // must happen with it released.
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, WndProc> classes;
  std::map<Hwnd, Window> windows;
  std::deque<Entry> queue;
  std::vector<Timer> timers;
  // Each window and control takes the next value and handles are never reused, not even after
  // resetForTest, so a higher handle was always created later.
  std::uintptr_t nextHandle = 0x100;
  // Set to the thread that last created a window or entered getMessage; isGuiThread compares
  // against it.
  std::thread::id guiThread;
  bool autoCloseArmed = false;
  bool closeAsked = false;  // a WM_CLOSE was posted or fell due: the program is on its way out
  std::vector<Monitor> monitors;  // empty: the default monitor
  std::uint32_t systemDpi = 0;    // 0: JORV_DPI or 96
  bool fontsFail = false;
  // Filled only while paintWindow runs, so beginPaint can hand the caller's canvas to the window
  // procedure.
  std::map<Hwnd, Canvas*> paintTargets;
  // Replaced by every beginPaint that has no target, so a reference it returned lasts only until
  // the next such call.
  std::unique_ptr<Canvas> scratch;
  std::deque<int> boxAnswers;
  std::vector<driver::MessageBoxShown> boxesShown;
  std::deque<std::optional<std::string>> folderAnswers;
  std::vector<std::string> folderPicksShown;
  std::deque<std::optional<std::string>> promptAnswers;
  std::vector<driver::PromptShown> promptsShown;
  std::vector<Monitor> desktopMonitors;
  backend::Factory factory = nullptr;
  backend::Backend* backend = nullptr;  // set once chosen, never destroyed
};

// Returns the one shared model; every public function here goes through it.
State& lf_state() {
  static State* state = new State;  // never destroyed: other threads may post during exit
  return *state;
}

// The desktop backend in use, or null; read without the lock by the dialogs.
std::atomic<backend::Backend*> g_backend{nullptr};

// With the model's lock held: the backend (if any) mirrors the change later.
void lf_changed(State& s, Hwnd hwnd) {
  // Only records that the window changed; the backend applies it later, when it may run without
  // this lock.
  if (s.backend) s.backend->changed(hwnd);
}

void lf_wake() {
  // Lets a desktop backend blocked in waitForEvents return so getMessage can look at the queue
  // again; without a backend the condition variable alone wakes the loop.
  if (backend::Backend* b = g_backend.load()) b->wake();
}

// Null both for an unknown handle and for a top-level window, so callers using it act on controls
// only.
Control* lf_control(State& s, Hwnd hwnd) {
  auto it = s.windows.find(hwnd);
  return it != s.windows.end() && it->second.control ? &*it->second.control : nullptr;
}

Window* lf_window(State& s, Hwnd hwnd) {
  auto it = s.windows.find(hwnd);
  return it != s.windows.end() ? &it->second : nullptr;
}

// The lock is dropped before notifying, so a woken getMessage can take it at once.
void lf_post(State& s, Entry entry) {
  {
    std::lock_guard lock(s.mutex);
    s.queue.push_back(std::move(entry));
  }
  s.wake.notify_all();
  lf_wake();
}

// Armed at most once until resetForTest, on the first window created; the timer has id 0 and is
// closeOnce, which keeps it out of setTimer and killTimer.
void lf_armAutoClose(State& s, Hwnd hwnd) {
  // JORV_AUTOCLOSE_SECONDS lets an unattended run close its main window as a user would.
  if (s.autoCloseArmed) return;
  const char* value = std::getenv("JORV_AUTOCLOSE_SECONDS");
  if (!value || !*value) return;
  char* end = nullptr;
  double seconds = std::strtod(value, &end);
  // Rejects text with no number, zero or negative values and more than a day; "1.5" passes and
  // gives a 1500 ms interval.
  if (end == value || seconds <= 0 || seconds > 86400) return;
  s.autoCloseArmed = true;
  auto interval = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  s.timers.push_back(Timer{hwnd, 0, interval, Clock::now() + interval, true});
}

// JORV_SCREENSHOT names a PNG file for the window as the unattended run leaves it.
void lf_screenshotBeforeAutoClose(backend::Backend* desktop, Hwnd hwnd) {
  // Called with the model's lock released, because rendering paints the window through its own
  // procedure.
  const char* file = std::getenv("JORV_SCREENSHOT");
  if (!file || !*file) return;
  const bool written = desktop ? desktop->screenshotPng(hwnd, file) : driver::renderPng(hwnd, file);
  if (!written) std::fprintf(stderr, "The window's picture could not be written to %s\n", file);
}

// One line for a text: tabs and line breaks inside it become blanks.
std::string lf_oneLine(std::string text) {
  // Keeps each entry on a single line of the tab-separated output described below.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

// JORV_WINDOW_TEXTS names a file for every text the window shows as the unattended run leaves
// it, so that a test can read what a user read there: "painted\t<x>\t<y>\t<text>" for what the
// window draws (its logical units), "control\t<id>\t<text>" for each visible control.
void lf_windowTextsBeforeAutoClose(Hwnd hwnd) {
  // Called by getMessage with the lock released: clientRect, paintWindow and the queries below
  // each take the lock themselves.
  const char* file = std::getenv("JORV_WINDOW_TEXTS");
  if (!file || !*file || !isWindow(hwnd)) return;
  const Rect client = clientRect(hwnd);
  // At least 1 by 1, so a window with an empty client area still gets a canvas to paint into.
  Canvas canvas(std::max(client.width, 1), std::max(client.height, 1));
  paintWindow(hwnd, canvas);
  std::string text;
  // Only text primitives with at least one point are written, at their first point; boxes and
  // lines leave nothing in the file.
  for (const Primitive& p : canvas.record())
    if (p.kind == Primitive::Kind::Text && !p.points.empty())
      text += "painted\t" + std::to_string(p.points[0].x) + "\t" + std::to_string(p.points[0].y) + "\t" +
              lf_oneLine(p.text) + "\n";
  for (Hwnd child : childWindows(hwnd))
    if (isWindowVisible(child))
      text += "control\t" + std::to_string(getDlgCtrlId(child)) + "\t" + lf_oneLine(getWindowText(child)) + "\n";
  // A reader never sees half a file: written beside it, then renamed over it.
  const std::filesystem::path target(file);
  std::filesystem::path part = target;
  part += ".part";
  // Made afresh: a link planted under the part's name is replaced, not written through.
  const bool written = os::writeFreshFile(part, text) == 0;
  std::error_code error;
  // The error_code overload reports failure through error instead of throwing, so cleanup below
  // always runs.
  if (written) std::filesystem::rename(part, target, error);
  if (!written || error) {
    std::filesystem::remove(part, error);
    std::fprintf(stderr, "The window's texts could not be written to %s\n", file);
  }
}

// A value set for tests wins; otherwise JORV_DPI must be a whole decimal number from 48 to 480, so
// "144" gives 144 while "144dpi" or "500" fall back to USER_DEFAULT_DPI.
std::uint32_t lf_systemDpi(const State& s) {
  if (s.systemDpi) return s.systemDpi;
  if (const char* value = std::getenv("JORV_DPI"); value && *value) {
    char* end = nullptr;
    long dpi = std::strtol(value, &end, 10);
    if (end != value && *end == 0 && dpi >= 48 && dpi <= 480) return static_cast<std::uint32_t>(dpi);
  }
  return USER_DEFAULT_DPI;
}

// Test monitors win over those the desktop reported; with neither, one 1920 by 1080 screen whose
// work area stops 40 pixels short of the bottom. The result is never empty.
std::vector<Monitor> lf_monitors(const State& s) {
  if (!s.monitors.empty()) return s.monitors;
  if (!s.desktopMonitors.empty()) return s.desktopMonitors;
  return {Monitor{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, lf_systemDpi(s)}};
}

// Area of the intersection; rectangles that only touch or are apart give 0.
long long lf_overlap(Rect a, Rect b) {
  long long w = std::min<long long>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  long long h = std::min<long long>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the nearest edges, 0 when the rectangles touch or overlap; a window
// spanning x 2000 to 2100 beside a monitor ending at x 1920 gives dx = 80 and 6400 when rows
// overlap.
long long lf_distance(Rect a, Rect b) {
  auto gap = [](long long a0, long long a1, long long b0, long long b1) -> long long {
    if (a1 < b0) return b0 - a1;
    if (b1 < a0) return a0 - b1;
    return 0;
  };
  long long dx = gap(a.x, a.x + a.width, b.x, b.x + b.width);
  long long dy = gap(a.y, a.y + a.height, b.y, b.y + b.height);
  return dx * dx + dy * dy;
}

// The largest overlap wins; if no monitor overlaps, the smallest distance wins; on ties the
// earlier monitor stays. front() is valid because lf_monitors never returns an empty list.
Monitor lf_nearestMonitor(const State& s, Rect rect) {
  auto monitors = lf_monitors(s);
  const Monitor* best = &monitors.front();
  long long bestOverlap = -1, bestDistance = 0;
  for (const auto& m : monitors) {
    long long overlap = lf_overlap(rect, m.area);
    long long distance = lf_distance(rect, m.area);
    // The first monitor always passes, since any overlap beats the initial -1, which also seeds
    // bestDistance for the no-overlap case.
    if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
      best = &m;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  // best points into the local copy, so the monitor is returned by value before that copy goes
  // away.
  return *best;
}

// The headless frame: a thin border and a caption, both scaled with the DPI.
int lf_border(std::uint32_t dpi) { return mulDiv(3, static_cast<int>(dpi), 96); }
// Rounded by mulDiv: at 144 DPI the border is 5 pixels (4.5 rounds up) and the caption 39.
int lf_caption(std::uint32_t dpi) { return mulDiv(26, static_cast<int>(dpi), 96); }

// One step up suffices because createControl refuses a control as parent, so a control's parent is
// always top-level.
Window* lf_topLevel(State& s, Hwnd hwnd) {
  Window* w = lf_window(s, hwnd);
  if (w && w->control) w = lf_window(s, w->parent);
  return w;
}

// A window's DPI is that of the monitor nearest its top-level frame; an unknown handle gets the
// system DPI.
std::uint32_t lf_windowDpi(State& s, Hwnd hwnd) {
  Window* top = lf_topLevel(s, hwnd);
  return top ? lf_nearestMonitor(s, top->rect).dpi : lf_systemDpi(s);
}

// A control's client area is its whole size; a top-level window loses two borders across and a
// caption plus one border down, so 800 by 600 at 96 DPI gives 794 by 571, never below 0.
Rect lf_clientRect(State& s, Hwnd hwnd) {
  Window* w = lf_window(s, hwnd);
  if (!w) return {};
  if (w->control) return Rect{0, 0, w->control->rect.width, w->control->rect.height};
  std::uint32_t dpi = lf_windowDpi(s, hwnd);
  return Rect{0, 0, std::max(0, w->rect.width - 2 * lf_border(dpi)),
              std::max(0, w->rect.height - lf_caption(dpi) - lf_border(dpi))};
}

// No rectangle means the whole client area, computed by the caller under the same lock.
void lf_invalidate(State& s, Hwnd hwnd, Window& w, std::optional<Rect> rect, bool erase, Rect client) {
  w.invalidations.push_back(Invalidation{rect.value_or(client), erase});
  lf_changed(s, hwnd);
}

// Scans every window in handle order, so with duplicate ids the earliest created control answers.
Hwnd lf_findChild(State& s, Hwnd parent, int id) {
  for (auto& [handle, window] : s.windows)
    if (window.parent == parent && window.control && window.control->id == id) return handle;
  return Hwnd::null;
}

}  // namespace

// Fails on an empty name or null procedure; a name already registered keeps its first procedure
// and the call returns false.
bool registerClass(const WindowClass& windowClass) {
  if (windowClass.className.empty() || !windowClass.proc) return false;
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.classes.emplace(windowClass.className, windowClass.proc).second;
}

// The window exists in the model before WM_CREATE, so the procedure can already set text, create
// controls and start timers; a -1 reply destroys it and yields null.
Hwnd createWindow(std::string_view className, std::string_view title, Rect rect) {
  auto& s = lf_state();
  Hwnd hwnd;
  {
    std::lock_guard lock(s.mutex);
    auto cls = s.classes.find(std::string(className));
    if (cls == s.classes.end()) return Hwnd::null;
    // Inserted before the lock is dropped, because sendMessage below looks the handle up again.
    hwnd = static_cast<Hwnd>(s.nextHandle++);
    s.windows[hwnd] = Window{std::string(className), std::string(title), rect, cls->second};
    s.guiThread = std::this_thread::get_id();
  }
  if (sendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
    destroyWindow(hwnd);
    return Hwnd::null;
  }
  backend::Factory factory = nullptr;
  backend::Backend* desktop = nullptr;
  {
    std::lock_guard lock(s.mutex);
    lf_armAutoClose(s, hwnd);
    // Chosen once: a desktop that failed to open is not tried again.
    if (!s.backend && backend::wantsDesktop()) factory = std::exchange(s.factory, nullptr);
    desktop = s.backend;
  }
  // The factory runs without the lock, since opening a desktop may take time or call back into
  // this model.
  if (factory && (desktop = factory()) != nullptr) {
    std::lock_guard lock(s.mutex);
    s.backend = desktop;
    g_backend = desktop;
  }
  // A backend that cannot show the window leaves it running in memory only; createWindow still
  // returns the handle.
  if (desktop && !desktop->windowCreated(hwnd))
    std::fprintf(stderr, "The window could not be shown on the desktop; it runs without one\n");
  return hwnd;
}

// Only top-level windows can be destroyed here; controls go along with their parent.
bool destroyWindow(Hwnd hwnd) {
  auto& s = lf_state();
  {
    std::lock_guard lock(s.mutex);
    Window* w = lf_window(s, hwnd);
    if (!w || w->control) return false;
  }
  // WM_DESTROY is sent while the window and its controls still exist, so the procedure can read
  // them and post its quit message.
  sendMessage(hwnd, WM_DESTROY, 0, 0);
  backend::Backend* desktop = nullptr;
  {
    std::lock_guard lock(s.mutex);
    // Removes the window and all its controls, whose parent is this handle, in one pass.
    std::erase_if(s.windows, [hwnd](const auto& kv) { return kv.first == hwnd || kv.second.parent == hwnd; });
    std::erase_if(s.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    desktop = s.backend;
  }
  // The backend touches its widgets only without the model's lock.
  if (desktop) desktop->windowDestroyed(hwnd);
  return true;
}

bool isWindow(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.windows.contains(hwnd);
}

bool isGuiThread() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.guiThread == std::this_thread::get_id();
}

// True once a WM_CLOSE was posted or a close-once timer has fallen due but not yet been taken by
// getMessage.
bool closeIsWaiting() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (s.closeAsked) return true;
  const auto now = Clock::now();
  return std::any_of(s.timers.begin(), s.timers.end(), [now](const Timer& t) { return t.closeOnce && t.due <= now; });
}

// Returns false for an unknown window; the message joins the same queue as driver tasks, in order.
bool postMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) {
  auto& s = lf_state();
  {
    std::lock_guard lock(s.mutex);
    if (!s.windows.contains(hwnd)) return false;
    if (message == WM_CLOSE) s.closeAsked = true;
    s.queue.push_back(Entry{Msg{hwnd, message, wParam, lParam}, {}});
  }
  s.wake.notify_all();
  lf_wake();
  return true;
}

// Uses the null handle, so it is not checked against the windows; the exit code travels in wParam.
void postQuitMessage(int exitCode) {
  lf_post(lf_state(), Entry{Msg{Hwnd::null, WM_QUIT, static_cast<WParam>(exitCode), 0}, {}});
}

// The procedure is looked up under the lock but called without it, so it may call back into any
// function here; an unknown window or a control without a procedure yields 0.
LResult sendMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) {
  auto& s = lf_state();
  WndProc proc = nullptr;
  {
    std::lock_guard lock(s.mutex);
    Window* w = lf_window(s, hwnd);
    if (!w) return 0;
    proc = w->control ? w->control->proc : w->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Returns 0 only for WM_QUIT; due timers are served before the queue, and driver tasks run here
// without ever being returned.
int getMessage(Msg& msg) {
  auto& s = lf_state();
  std::unique_lock lock(s.mutex);
  s.guiThread = std::this_thread::get_id();
  for (;;) {
    auto now = Clock::now();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
      if (it->due > now) continue;
      // Copied first, since erase invalidates the iterator for a close-once timer.
      Timer timer = *it;
      if (timer.closeOnce)
        s.timers.erase(it);
      else
        it->due = now + timer.interval;
      if (timer.closeOnce) {
        s.closeAsked = true;
        backend::Backend* desktop = s.backend;
        // Screenshots and text dumps paint through window procedures and take the lock themselves,
        // so it must be released meanwhile.
        lock.unlock();
        lf_screenshotBeforeAutoClose(desktop, timer.hwnd);
        lf_windowTextsBeforeAutoClose(timer.hwnd);
        lock.lock();
      }
      // Only the first due timer found is returned per call; the rest wait for the next call,
      // which sees them still due.
      msg = timer.closeOnce ? Msg{timer.hwnd, WM_CLOSE, 0, 0} : Msg{timer.hwnd, WM_TIMER, timer.id, 0};
      return 1;
    }
    if (!s.queue.empty()) {
      Entry entry = std::move(s.queue.front());
      s.queue.pop_front();
      if (entry.task) {
        lock.unlock();
        // The task runs on this loop's thread without the lock, so driver actions can send
        // messages just as user input would.
        entry.task();
        lock.lock();
        continue;
      }
      msg = entry.msg;
      return msg.message == WM_QUIT ? 0 : 1;
    }
    // The earliest timer due time bounds the wait; with no timers the loop waits until something
    // is posted.
    std::optional<Clock::time_point> next;
    if (!s.timers.empty())
      next = std::min_element(s.timers.begin(), s.timers.end(),
                              [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
    if (backend::Backend* desktop = s.backend) {
      // The desktop's events are handled while the queue is empty; a post wakes them.
      lock.unlock();
      desktop->waitForEvents(next);
      lock.lock();
    } else if (next) {
      // wait_until returns at the deadline or on notify, then the loop rechecks timers and queue;
      // spurious wakeups do the same harmlessly.
      s.wake.wait_until(lock, *next);
    } else {
      s.wake.wait(lock);
    }
  }
}

LResult dispatchMessage(const Msg& msg) {
  return sendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Only WM_CLOSE has a default action, destroying the window; every other message returns 0.
LResult defWindowProc(Hwnd hwnd, std::uint32_t message, WParam, LParam) {
  if (message == WM_CLOSE) destroyWindow(hwnd);
  return 0;
}

// Setting an existing id on the same window replaces it; a 0 interval becomes 1 ms. The wake lets
// a waiting loop recompute its deadline.
void setTimer(Hwnd hwnd, std::uintptr_t id, unsigned intervalMs) {
  auto& s = lf_state();
  {
    std::lock_guard lock(s.mutex);
    std::erase_if(s.timers, [&](const Timer& t) { return !t.closeOnce && t.hwnd == hwnd && t.id == id; });
    auto interval = std::chrono::milliseconds(std::max(intervalMs, 1u));
    s.timers.push_back(Timer{hwnd, id, interval, Clock::now() + interval, false});
  }
  s.wake.notify_all();
  lf_wake();
}

// Only timers set by setTimer are removed; the auto-close timer is out of reach.
void killTimer(Hwnd hwnd, std::uintptr_t id) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.timers, [&](const Timer& t) { return !t.closeOnce && t.hwnd == hwnd && t.id == id; });
}

// Controls are created silently: no WM_CREATE is sent, and a null or control parent yields null.
Hwnd createControl(Hwnd parent, ControlKind kind, int id, std::string_view text, Rect rect) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* p = lf_window(s, parent);
  if (!p || p->control) return Hwnd::null;
  Hwnd hwnd = static_cast<Hwnd>(s.nextHandle++);
  Window w;
  w.parent = parent;
  w.rect = rect;
  // The rectangle is stored both in the window and the control; windowRect and clientRect read the
  // control's copy.
  w.control = Control{kind, id, std::string(text), rect};
  s.windows[hwnd] = std::move(w);
  lf_changed(s, hwnd);
  return hwnd;
}

Hwnd getDlgItem(Hwnd parent, int id) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return lf_findChild(s, parent, id);
}

int getDlgCtrlId(Hwnd control) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, control);
  return c ? c->id : 0;
}

ControlKind controlKind(Hwnd control) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, control);
  return c ? c->kind : ControlKind::Label;
}

void setControlProc(Hwnd control, WndProc proc) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Control* c = lf_control(s, control)) c->proc = proc;
}

void setWindowText(Hwnd hwnd, std::string_view text) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Window* w = lf_window(s, hwnd)) {
    (w->control ? w->control->text : w->title) = std::string(text);
    lf_changed(s, hwnd);
  }
}

std::string getWindowText(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return {};
  return w->control ? w->control->text : w->title;
}

// Unknown handles are ignored; disabled controls are skipped by the driver actions below.
void enableWindow(Hwnd hwnd, bool enabled) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return;
  (w->control ? w->control->enabled : w->enabled) = enabled;
  lf_changed(s, hwnd);
  // A control shows its new state at once (RedrawWindow after WM_ENABLE).
  if (w->control) lf_invalidate(s, hwnd, *w, std::nullopt, false, lf_clientRect(s, hwnd));
}

bool isWindowEnabled(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  return w && (w->control ? w->control->enabled : w->enabled);
}

void showWindow(Hwnd hwnd, bool shown) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Window* w = lf_window(s, hwnd)) {
    (w->control ? w->control->shown : w->shown) = shown;
    lf_changed(s, hwnd);
  }
}

bool isWindowVisible(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  return w && (w->control ? w->control->shown : w->shown);
}

void moveWindow(Hwnd hwnd, Rect rect) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Window* w = lf_window(s, hwnd)) {
    (w->control ? w->control->rect : w->rect) = rect;
    lf_changed(s, hwnd);
  }
}

Rect windowRect(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return {};
  return w->control ? w->control->rect : w->rect;
}

// Any true value maps to BST_CHECKED; an indeterminate state needs setCheckState.
void setCheck(Hwnd control, bool checked) { setCheckState(control, checked ? BST_CHECKED : BST_UNCHECKED); }

bool getCheck(Hwnd control) { return getCheckState(control) == BST_CHECKED; }

void setCheckState(Hwnd control, int state) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, control);
  if (!w || !w->control) return;
  w->control->checkState = state;
  // The control shows its new state at once (RedrawWindow after BM_SETCHECK).
  lf_invalidate(s, control, *w, std::nullopt, false, lf_clientRect(s, control));
}

int getCheckState(Hwnd control) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, control);
  return c ? c->checkState : BST_UNCHECKED;
}

// Returns the new item's index, counting from 0, or -1 if the handle is not a control; the
// control's kind is not checked.
int comboAddString(Hwnd combo, std::string_view text) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, combo);
  if (!c) return -1;
  c->items.emplace_back(text);
  lf_changed(s, combo);
  return static_cast<int>(c->items.size()) - 1;
}

void comboResetContent(Hwnd combo) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Control* c = lf_control(s, combo)) {
    c->items.clear();
    c->selection = -1;
    c->text.clear();
    lf_changed(s, combo);
  }
}

// An index out of range, such as -1 or the item count, clears both the selection and the text.
void comboSetCurSel(Hwnd combo, int index) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, combo);
  if (!c) return;
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    c->selection = -1;
    c->text.clear();
  } else {
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
  }
  lf_changed(s, combo);
}

int comboGetCurSel(Hwnd combo) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, combo);
  return c ? c->selection : -1;
}

std::vector<std::string> comboItems(Hwnd combo) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Control* c = lf_control(s, combo);
  return c ? c->items : std::vector<std::string>{};
}

// The backend is reset first and without the lock, as it touches its widgets; the chosen backend,
// factory, desktop monitors and handle counter are kept.
void resetForTest() {
  auto& s = lf_state();
  if (backend::Backend* desktop = g_backend.load()) desktop->reset();
  std::lock_guard lock(s.mutex);
  s.classes.clear();
  s.windows.clear();
  s.queue.clear();
  s.timers.clear();
  s.guiThread = {};
  s.autoCloseArmed = false;
  s.closeAsked = false;
  s.monitors.clear();
  s.systemDpi = 0;
  s.fontsFail = false;
  s.paintTargets.clear();
  s.scratch.reset();
  s.boxAnswers.clear();
  s.boxesShown.clear();
  s.folderAnswers.clear();
  s.folderPicksShown.clear();
  s.promptAnswers.clear();
  s.promptsShown.clear();
}

// Rounds half away from zero in 64-bit arithmetic: mulDiv(3, 144, 96) is 432 / 96 = 4.5, which
// gives 5, and mulDiv(-3, 144, 96) gives -5. A zero denominator returns -1.
int mulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(value) * numerator;
  long long half = std::abs(static_cast<long long>(denominator)) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude = (std::abs(product) + half) / std::abs(static_cast<long long>(denominator));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

std::vector<Hwnd> childWindows(Hwnd parent) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  std::vector<Hwnd> children;
  for (auto& [handle, window] : s.windows)  // handles grow, so this is creation order
    if (window.parent == parent && window.control) children.push_back(handle);
  return children;
}

// Always reports success; in memory there is no DPI awareness to set.
bool setProcessDpiAwareness() { return true; }

std::uint32_t getDpiForSystem() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return lf_systemDpi(s);
}

std::uint32_t getDpiForWindow(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return lf_windowDpi(s, hwnd);
}

Monitor monitorFromRect(Rect rect) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return lf_nearestMonitor(s, rect);
}

void setMonitorsForTest(std::vector<Monitor> monitors) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.monitors = std::move(monitors);
}

void setSystemDpiForTest(std::uint32_t dpi) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.systemDpi = dpi;
}

// The inverse of lf_clientRect's frame: 794 by 571 at 96 DPI gives 800 by 600.
Rect adjustWindowRectForDpi(int clientWidth, int clientHeight, std::uint32_t dpi) {
  return Rect{0, 0, clientWidth + 2 * lf_border(dpi), clientHeight + lf_caption(dpi) + lf_border(dpi)};
}

Rect clientRect(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return lf_clientRect(s, hwnd);
}

// Flags keep position or size; sizes below 0 become 0. For a control the window's copy of the
// rectangle is kept equal to the control's.
bool setWindowPos(Hwnd hwnd, ZOrder zOrder, int x, int y, int width, int height, std::uint32_t flags) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return false;
  Rect& rect = w->control ? w->control->rect : w->rect;
  if (!(flags & SWP_NOMOVE)) {
    rect.x = x;
    rect.y = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    rect.width = std::max(0, width);
    rect.height = std::max(0, height);
  }
  // Only an explicit topmost or non-topmost order changes the flag; ZOrder::unchanged or
  // SWP_NOZORDER keep it.
  if (!(flags & SWP_NOZORDER) && zOrder != ZOrder::unchanged) w->topmost = zOrder == ZOrder::topmost;
  if (w->control) w->rect = rect;
  lf_changed(s, hwnd);
  return true;
}

bool isTopmost(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  return w && w->topmost;
}

std::optional<WindowPlacement> getWindowPlacement(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w || w->control) return std::nullopt;
  // The normal rectangle is the current one when normal, otherwise the one saved when the window
  // left that state.
  return WindowPlacement{w->showCmd, w->showCmd == SW_SHOWNORMAL ? w->rect : w->normalRect};
}

// The normal rectangle is saved only when leaving the normal state, so going from maximized to
// minimized keeps the original one; any other command counts as normal and restores it.
void setShowState(Hwnd hwnd, int showCmd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w || w->control) return;
  if (w->showCmd == SW_SHOWNORMAL) w->normalRect = w->rect;
  if (showCmd == SW_SHOWMINIMIZED) {
    w->rect = Rect{-32000, -32000, 160, 28};  // where Windows parks a minimized window
  } else if (showCmd == SW_SHOWMAXIMIZED) {
    // Maximized fills the work area of the monitor nearest the saved normal rectangle, not the
    // parked one.
    w->rect = lf_nearestMonitor(s, w->normalRect).workArea;
  } else {
    showCmd = SW_SHOWNORMAL;
    w->rect = w->normalRect;
  }
  w->showCmd = showCmd;
  lf_changed(s, hwnd);
}

// Fails with null only when a test asked for it; otherwise each call makes a new shared font.
FontHandle createFont(const Font& description) {
  auto& s = lf_state();
  {
    std::lock_guard lock(s.mutex);
    if (s.fontsFail) return nullptr;
  }
  return std::make_shared<const Font>(description);
}

void setFontCreationFailsForTest(bool fails) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.fontsFail = fails;
}

// A redraw asks for an erase of the whole client area, unlike enable and check changes.
void setWindowFont(Hwnd hwnd, FontHandle font, bool redraw) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return;
  w->font = std::move(font);
  lf_changed(s, hwnd);
  if (redraw) lf_invalidate(s, hwnd, *w, std::nullopt, true, lf_clientRect(s, hwnd));
}

FontHandle windowFont(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  return w ? w->font : nullptr;
}

void invalidateRect(Hwnd hwnd, std::optional<Rect> rect, bool erase) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Window* w = lf_window(s, hwnd)) lf_invalidate(s, hwnd, *w, rect, erase, lf_clientRect(s, hwnd));
}

// Hands out the pending areas and leaves the list empty, so each area is reported once.
std::vector<Invalidation> takeInvalidations(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, hwnd);
  if (!w) return {};
  return std::exchange(w->invalidations, {});
}

// Inside paintWindow it returns the caller's canvas; otherwise a fresh canvas the size of the
// client area, which is drawn but not kept.
Canvas& beginPaint(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.paintTargets.find(hwnd); it != s.paintTargets.end()) return *it->second;
  Rect client = lf_clientRect(s, hwnd);
  s.scratch = std::make_unique<Canvas>(client.width, client.height);
  return *s.scratch;
}

// Painting counts as handling every pending invalidation, whatever area was drawn.
void endPaint(Hwnd hwnd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (Window* w = lf_window(s, hwnd)) w->invalidations.clear();
}

// Painting is synchronous: WM_PAINT goes straight to the procedure on the calling thread, which
// must not hold the lock; the target is forgotten afterwards so later beginPaint calls fall back
// to the scratch canvas.
void paintWindow(Hwnd hwnd, Canvas& target) {
  auto& s = lf_state();
  {
    std::lock_guard lock(s.mutex);
    s.paintTargets[hwnd] = &target;
  }
  sendMessage(hwnd, WM_PAINT, 0, 0);
  std::lock_guard lock(s.mutex);
  s.paintTargets.erase(hwnd);
}

// A desktop backend shows a real box; otherwise a scripted answer is used once each, in order, and
// every box is recorded with the answer it got.
int messageBox(Hwnd owner, std::string_view text, std::string_view caption, unsigned type) {
  if (backend::Backend* desktop = g_backend.load()) return desktop->messageBox(owner, text, caption, type);
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  // Unscripted, the box is answered with its first button, as a user pressing Enter would.
  int answer = (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  if (!s.boxAnswers.empty()) {
    answer = s.boxAnswers.front();
    s.boxAnswers.pop_front();
  }
  s.boxesShown.push_back(driver::MessageBoxShown{std::string(text), std::string(caption), type, answer});
  return answer;
}

// The folder asked for is recorded even when a desktop dialog answers; a script entry may itself
// be nullopt, meaning cancelled.
std::optional<std::string> pickFolder(Hwnd owner, std::string_view initialFolder) {
  if (backend::Backend* desktop = g_backend.load()) return desktop->pickFolder(owner, initialFolder);
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.folderPicksShown.emplace_back(initialFolder);
  if (s.folderAnswers.empty()) return std::nullopt;  // unscripted: cancelled
  auto answer = std::move(s.folderAnswers.front());
  s.folderAnswers.pop_front();
  return answer;
}

std::optional<std::string> promptText(Hwnd owner, std::string_view title, std::string_view label,
                                      std::size_t maxChars) {
  std::optional<std::string> answer;
  if (backend::Backend* desktop = g_backend.load()) {
    answer = desktop->promptText(owner, title, label, maxChars);
  } else {
    auto& s = lf_state();
    std::lock_guard lock(s.mutex);
    // The prompt is recorded before its answer is taken; an empty script leaves the answer empty.
    s.promptsShown.push_back(driver::PromptShown{std::string(title), std::string(label), maxChars});
    if (!s.promptAnswers.empty()) {  // unscripted: cancelled
      answer = std::move(s.promptAnswers.front());
      s.promptAnswers.pop_front();
    }
  }
  // The limit holds whatever the dialog let through; it counts characters, not bytes.
  if (answer) {
    std::size_t chars = 0, cut = 0;
    for (; cut < answer->size(); ++cut) {
      // UTF-8 continuation bytes start with the bits 10 and are not counted, so a character is
      // never split.
      if ((static_cast<unsigned char>((*answer)[cut]) & 0xC0) == 0x80) continue;
      // Stops at the lead byte of the first character past the limit: with maxChars 2, "héllo" is
      // cut at byte 3, giving "hé".
      if (chars++ == maxChars) break;
    }
    answer->resize(cut);
  }
  return answer;
}

namespace backend {

// Ignored once a backend is in use, so the first backend chosen stays.
void registerFactory(Factory factory) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  if (!s.backend) s.factory = factory;
}

// JORV_UI set to headless or gtk decides; otherwise a desktop is wanted when an X11 or Wayland
// display is named.
bool wantsDesktop() {
  const char* choice = std::getenv("JORV_UI");
  if (choice && std::strcmp(choice, "headless") == 0) return false;
  if (choice && std::strcmp(choice, "gtk") == 0) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Called by the desktop backend when the user moves, maximizes or minimizes the real window; only
// top-level windows are tracked.
void notePosition(Hwnd window, int x, int y, int showCmd) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  Window* w = lf_window(s, window);
  if (!w || w->control) return;
  // The frame's size stays the model's: the client area follows from it.
  if (showCmd == SW_SHOWNORMAL) {
    // Coming back to normal restores the saved size before taking the reported position.
    if (w->showCmd != SW_SHOWNORMAL) w->rect = w->normalRect;
    w->rect.x = x;
    w->rect.y = y;
  } else if (w->showCmd == SW_SHOWNORMAL) {
    // Entering a non-normal state from normal saves the current rectangle as the normal one; the
    // model's rectangle itself is left unchanged here.
    w->normalRect = w->rect;
  }
  w->showCmd = showCmd;
}

void setDesktopMonitors(std::vector<Monitor> monitors) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.desktopMonitors = std::move(monitors);
}

}  // namespace backend

namespace driver {
namespace {

// Sends WM_COMMAND as a real control would, carrying the control's id and notification code in
// wParam and its handle in lParam; a missing control sends nothing.
void lf_notifyParent(Hwnd parent, int controlId, std::uint16_t code) {
  Hwnd control = getDlgItem(parent, controlId);
  if (control == Hwnd::null) return;
  sendMessage(parent, WM_COMMAND, makeWParam(static_cast<std::uint16_t>(controlId), code),
              static_cast<LParam>(control));
}

// Tasks run in getMessage on the loop's thread, after everything posted before them.
void lf_postTask(std::function<void()> task) {
  lf_post(lf_state(), Entry{Msg{}, std::move(task)});
}

}  // namespace

// The control is looked up and checked when the task runs, not when click is called; a missing or
// disabled control ignores the click.
void click(Hwnd parent, int controlId) {
  lf_postTask([parent, controlId] {
    Hwnd control = getDlgItem(parent, controlId);
    if (control == Hwnd::null || !isWindowEnabled(control)) return;
    lf_notifyParent(parent, controlId, BN_CLICKED);
  });
}

void selectComboItem(Hwnd parent, int controlId, int index) {
  lf_postTask([parent, controlId, index] {
    Hwnd control = getDlgItem(parent, controlId);
    if (control == Hwnd::null || !isWindowEnabled(control)) return;
    // The selection is set before CBN_SELCHANGE, so the parent reads the new selection and text as
    // it handles the notice.
    comboSetCurSel(control, index);
    lf_notifyParent(parent, controlId, CBN_SELCHANGE);
  });
}

void typeText(Hwnd parent, int controlId, std::string_view text) {
  lf_postTask([parent, controlId, typed = std::string(text)] {
    Hwnd control = getDlgItem(parent, controlId);
    if (control == Hwnd::null || !isWindowEnabled(control)) return;
    // The whole text is replaced at once and EN_CHANGE is sent once, not per character.
    setWindowText(control, typed);
    lf_notifyParent(parent, controlId, EN_CHANGE);
  });
}

void pressEnter(Hwnd parent, int controlId) {
  lf_postTask([parent, controlId] {
    Hwnd control = getDlgItem(parent, controlId);
    if (control == Hwnd::null || !isWindowEnabled(control)) return;
    // Goes to the control's own procedure, not to the parent; a control without one ignores it.
    sendMessage(control, WM_KEYDOWN, VK_RETURN, 0);
  });
}

// Posted, not sent, so it also marks the program as closing for closeIsWaiting.
void closeWindow(Hwnd hwnd) { postMessage(hwnd, WM_CLOSE, 0, 0); }

// Blocks until the loop has run fn, so fn and done may be captured by reference; a loop must be
// running getMessage on another thread, or this waits forever.
void runOnGuiThread(const std::function<void()>& fn) {
  std::promise<void> done;
  auto future = done.get_future();
  lf_postTask([&fn, &done] {
    fn();
    done.set_value();
  });
  future.wait();
}

// Returns once every entry queued before it has been taken by the loop, and every task among them
// has run.
void sync() {
  runOnGuiThread([] {});
}

// Counts queued messages only; driver tasks waiting in the queue are not included.
int countQueued(Hwnd hwnd, std::uint32_t message) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(std::count_if(s.queue.begin(), s.queue.end(), [&](const Entry& e) {
    return !e.task && e.msg.hwnd == hwnd && e.msg.message == message;
  }));
}

// Replaces the whole script; answers not used stay for the next boxes.
void answerMessageBoxes(std::vector<int> answers) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.boxAnswers.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxShown> messageBoxesShown() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.boxesShown;
}

void answerFolderPicks(std::vector<std::optional<std::string>> answers) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.folderAnswers.assign(answers.begin(), answers.end());
}

std::vector<std::string> folderPicksShown() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.folderPicksShown;
}

void answerPrompts(std::vector<std::optional<std::string>> answers) {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  s.promptAnswers.assign(answers.begin(), answers.end());
}

std::vector<PromptShown> promptsShown() {
  auto& s = lf_state();
  std::lock_guard lock(s.mutex);
  return s.promptsShown;
}

// Paints the control alone into a canvas the size of its client area and returns what was drawn,
// so a test can check the drawing calls.
std::vector<Primitive> paintControl(Hwnd control) {
  Rect client = clientRect(control);
  Canvas canvas(client.width, client.height);
  paintWindow(control, canvas);
  return canvas.record();
}

// Paints the window's client area, then lays each visible control over it at its own position, in
// creation order.
bool renderPng(Hwnd window, const std::filesystem::path& file) {
  if (!isWindow(window)) return false;
  Rect client = clientRect(window);
  Canvas canvas(client.width, client.height);
  paintWindow(window, canvas);
  // From here on coordinates are mapped one to one onto the canvas's pixels.
  canvas.setMapping(canvas.width(), canvas.height());  // children paint in pixels
  for (Hwnd child : childWindows(window)) {
    if (!isWindowVisible(child)) continue;
    Rect r = windowRect(child);
    // Each control draws relative to its own top-left corner.
    canvas.setOrigin(r.x, r.y);
    Rect own{0, 0, r.width, r.height};
    // The layer's plain look first: a box with the control's text. A closed combo box shows
    // one line; its window height is that of its opened list.
    if (controlKind(child) == ControlKind::ComboBox)
      own.height = std::min(own.height, mulDiv(23, static_cast<int>(getDpiForWindow(child)), 96));
    // Border and fill stand in for the control's frame; a disabled control gets a darker fill.
    canvas.box(own, rgb(96, 96, 96), isWindowEnabled(child) ? rgb(240, 240, 240) : rgb(200, 200, 200));
    FontHandle font = windowFont(child);
    // Without a font set on the control, a 12-point default at normal weight is used.
    canvas.text(4, 2, getWindowText(child), font ? *font : Font{"Segoe UI", -12, 400}, rgb(0, 0, 0));
    // Then whatever the control's own procedure paints over it (owner-drawn check boxes).
    paintWindow(child, canvas);
  }
  // Reset so the picture is written with the window's own origin.
  canvas.setOrigin(0, 0);
  return canvas.writePng(file);
}

}  // namespace driver
}  // namespace ui
