/*
 * Checks what the main window paints and where it paints it. The fixture starts the window.
 * paint() runs paintWindow into a recording Canvas on the GUI thread and returns the primitives in
 * drawing order, and the free helpers find a text, fill or box by exact rectangle and colour. Each
 * test sets shared globals, changes g_gui inside onGui, or enqueues Gui updates and syncs, then
 * paints and checks. Many tests also write a PNG of the window. reset() clears the shared parking
 * and link state around every test, so no case inherits another's globals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/parking_controls.h"
#include "app/worker_seams.h"
#include "parking/park_airports.h"
#include "feed/rt_api_session.h"
#include "platform/canvas.h"
#include "simlink/sim_client.h"
#include "tests/app/window_fixture.h"
#include "traffic/engine_state.h"

namespace {
using namespace window_test;
namespace fs = std::filesystem;
using Kind = ui::Primitive::Kind;

// The painter's colours must equal these exactly, because every lookup below compares colours for
// equality.
const ui::Color kBlack = ui::rgb(0, 0, 0);
const ui::Color kWhite = ui::rgb(255, 255, 255);
const ui::Color kRed = ui::rgb(255, 0, 0);
const ui::Color kYellow = ui::rgb(255, 255, 0);
const ui::Color kGrey = ui::rgb(160, 160, 160);
const ui::Color kBrightGreen = ui::rgb(50, 210, 50);
const ui::Color kDarkGreen = ui::rgb(25, 150, 25);
const ui::Color kLightBlue = ui::rgb(153, 204, 255);

// Turns edges into a position and a size, e.g. band(0, 736, 900, 768) is {0, 736, 900, 32}, the
// status band of the expanded layout.
ui::Rect band(int left, int top, int right, int bottom) { return ui::Rect{left, top, right - left, bottom - top}; }

class PaintingTest : public WindowTest {
 protected:
  // Controls and globals are reset after the base set-up, so each test starts from the defaults it
  // assumes: sim state 0, feed not connected, no park airport.
  void SetUp() override {
    WindowTest::SetUp();
    gf_resetParkingControlsForTest();
    reset();
  }
  // Resets again after the base teardown, so state a test left behind does not reach the next test
  // or file.
  void TearDown() override {
    WindowTest::TearDown();
    reset();
  }
  static void reset() {
    g_simState = 0;
    g_feedConnected = false;
    gf_setParkingNeighboursForTest({});
    gf_resetParkAirports();
  }

  // What one paint of the window drew, in logical units.
  std::vector<ui::Primitive> paint() {
    // Filled by reference inside the lambda, which runs on the GUI thread before runOnGuiThread
    // returns here.
    std::vector<ui::Primitive> drawn;
    ui::driver::runOnGuiThread([&] {
      const ui::Rect client = ui::clientRect(window_);
      // The canvas takes the client rectangle's size, so a compact window records a shorter
      // canvas.
      ui::Canvas canvas(client.width, client.height);
      ui::paintWindow(window_, canvas);
      drawn = canvas.record();
    });
    return drawn;
  }

  // g_gui fields are written through this, on the GUI thread that paints them, never from the test
  // thread.
  void onGui(const std::function<void()>& fn) { ui::driver::runOnGuiThread(fn); }

  // The PNGs go to JORV_TEST_PNG_DIR when set (to look at them), else into the test's folder.
  void renderPng(const std::string& name) {
    const char* dir = std::getenv("JORV_TEST_PNG_DIR");
    // Without the variable, the PNGs land in the fixture's temporary root and go away with it.
    const fs::path file = (dir ? fs::path(dir) : root_.path()) / name;
    bool written = false;
    onGui([&] { written = ui::driver::renderPng(window_, file); });
    EXPECT_TRUE(written) << file;
    // The size check only catches an empty or near-empty image. It does not check what the image
    // shows.
    EXPECT_GT(fs::file_size(file), 1000u);
  }
};

// Returns the first text that matches in full, so "MSFS" does not match "MSFS 2024".
std::optional<ui::Primitive> textOf(const std::vector<ui::Primitive>& drawn, std::string_view text) {
  for (const auto& p : drawn)
    if (p.kind == Kind::Text && p.text == text) return p;
  return std::nullopt;
}

// Both the rectangle and the colour must match exactly; an overlapping or shifted fill does not
// count.
bool hasFill(const std::vector<ui::Primitive>& drawn, ui::Rect rect, ui::Color colour) {
  for (const auto& p : drawn)
    if (p.kind == Kind::Fill && p.rect == rect && p.color == colour) return true;
  return false;
}

// The colour of the last fill of exactly this band (later fills paint over earlier ones).
std::optional<ui::Color> lastFill(const std::vector<ui::Primitive>& drawn, ui::Rect rect) {
  std::optional<ui::Color> colour;
  for (const auto& p : drawn)
    if (p.kind == Kind::Fill && p.rect == rect) colour = p.color;
  return colour;
}

// Returns the box's interior colour, which is the lamp colour in the tests below, or nullopt when
// no box has exactly this rectangle.
std::optional<ui::Color> boxAt(const std::vector<ui::Primitive>& drawn, ui::Rect rect) {
  for (const auto& p : drawn)
    if (p.kind == Kind::Box && p.rect == rect) return p.interior;
  return std::nullopt;
}

// The ASSERT ends the whole test when the text is missing. A text's recorded point lies 3 units
// above the given y, e.g. "DATA SOURCES" given at (5, 103) is drawn at (5, 100). do/while(0) makes
// the macro a single statement.
#define EXPECT_TEXT(drawn, text, x, y, colour)                                   \
  do {                                                                           \
    const auto found = textOf(drawn, text);                                      \
    ASSERT_TRUE(found) << "missing '" << (text) << "'";                          \
    EXPECT_EQ(found->points[0], (ui::Point{x, (y)-3})) << "'" << (text) << "'";  \
    EXPECT_EQ(found->color, colour) << "colour of '" << (text) << "'";           \
  } while (0)

// Expanded bands from top to bottom: title 0–32, links 32–96, options 96–640, parking 640–736,
// status 736–768. The status band is checked with lastFill because it can be filled more than
// once.
TEST_F(PaintingTest, TheExpandedLayoutPaintsEveryBandAndTheSeparators) {
  ASSERT_TRUE(startGui());
  const auto drawn = paint();
  EXPECT_TRUE(hasFill(drawn, band(0, 0, 900, 32), kBlack));
  EXPECT_TRUE(hasFill(drawn, band(0, 32, 900, 96), kBlack));
  EXPECT_TRUE(hasFill(drawn, band(0, 96, 900, 640), kLightBlue));
  EXPECT_TRUE(hasFill(drawn, band(0, 640, 900, 736), kBlack));
  EXPECT_EQ(lastFill(drawn, band(0, 736, 900, 768)), kDarkGreen);
  std::vector<std::vector<ui::Point>> blackLines, whiteLines;
  // Any line that is not black counts as white, so the exact comparison below also fails on a
  // stray line of another colour.
  for (const auto& p : drawn)
    if (p.kind == Kind::Line) (p.color == kBlack ? blackLines : whiteLines).push_back(p.points);
  using L = std::vector<ui::Point>;
  // Each black separator is searched for by its endpoints. The message shows its first point to
  // tell which one is missing.
  for (const L& line : {L{{0, 200}, {900, 200}}, L{{0, 336}, {900, 336}}, L{{0, 504}, {647, 504}},
                        L{{647, 464}, {900, 464}}, L{{647, 96}, {647, 504}}, L{{435, 33}, {435, 96}}})
    EXPECT_NE(std::find(blackLines.begin(), blackLines.end(), line), blackLines.end()) << line[0].x << "," << line[0].y;
  EXPECT_EQ(whiteLines, (std::vector<L>{L{{0, 32}, {900, 32}}, L{{0, 97}, {900, 97}}}));
  EXPECT_TEXT(drawn, "Version 16.8.2", 3, 7, kBrightGreen);
  EXPECT_TEXT(drawn, "JORV", 415, 7, kBrightGreen);
  EXPECT_TEXT(drawn, "Compact", 773, 6, kBrightGreen);
  EXPECT_TEXT(drawn, "MSFS", 5, 39, kBrightGreen);
  EXPECT_TEXT(drawn, "DATA SOURCES", 5, 103, kBlack);
  // A weight of 700 or more is bold; the locked time-shift heading later checks for less.
  EXPECT_TRUE(textOf(drawn, "DATA SOURCES")->font.weight >= 700);
  // A label sits at its option's label place; one at x 5 takes the option's height.
  EXPECT_TEXT(drawn, "auto radius", AUTO_RANGE.labelX, AUTO_RANGE.y, kBlack);
  EXPECT_TEXT(drawn, "radius:", 5, RANGE.y, kBlack);
  renderPng("window_full.png");
}

// With the layout collapsed, 128 is the 96 units of title and link bands plus the 32-unit status
// band, which moves up to 96.
TEST_F(PaintingTest, TheCompactLayoutWithoutAParkAirportIs128UnitsWithNoControlShown) {
  COLLAPSED.value = true;
  ASSERT_TRUE(startGui());
  // The collapsed layout and its window size apply only once the GUI thread has handled its queue.
  ui::driver::sync();
  EXPECT_EQ(ui::clientRect(window_).height, 128);
  const auto drawn = paint();
  EXPECT_EQ(lastFill(drawn, band(0, 96, 900, 128)), kDarkGreen);
  EXPECT_FALSE(hasFill(drawn, band(0, 96, 900, 640), kLightBlue));
  EXPECT_FALSE(hasFill(drawn, band(0, 96, 900, 192), kBlack));
  EXPECT_TEXT(drawn, "Expand", 773, 6, kBrightGreen);
  EXPECT_FALSE(textOf(drawn, "DATA SOURCES"));
  // Compact hides every option control, not just its painting.
  for (ui::Hwnd control : g_optionControls) EXPECT_FALSE(ui::isWindowVisible(control));
  renderPng("window_compact.png");
}

// A park airport adds a 96-unit parking band between the link bands and the status band: 96 + 96 +
// 32 = 224.
TEST_F(PaintingTest, TheCompactLayoutWithAParkAirportShowsTheParkingBand) {
  COLLAPSED.value = true;
  ASSERT_TRUE(startGui());
  Gui::enqueueUpdate(gui::SetParkAirportCode{IcaoCode("EDDF")});
  ui::driver::sync();
  EXPECT_EQ(ui::clientRect(window_).height, 224);
  const auto drawn = paint();
  EXPECT_TRUE(hasFill(drawn, band(0, 96, 900, 192), kBlack));
  EXPECT_EQ(lastFill(drawn, band(0, 192, 900, 224)), kDarkGreen);
  // The label is yellow because no stands are loaded yet.
  EXPECT_TEXT(drawn, "airport: EDDF", 5, 103, kYellow);  // no stands yet
  renderPng("window_compact_parking.png");
}

TEST_F(PaintingTest, TheQnhIsShownInHpaOrInInHgWithTwoDecimals) {
  ASSERT_TRUE(startGui());
  g_feedConnected = true;
  onGui([] {
    g_gui.weatherReaderState = 0;
    g_gui.qnhHpa = 1013;
  });
  // QNH is shown only while the feed is connected and weatherReaderState is 0.
  EXPECT_TEXT(paint(), "1013 hPa", 548, 71, kBrightGreen);
  onGui([] { g_gui.qnhInHg = true; });
  auto drawn = paint();
  // 1013 hPa × 0.02953 inHg/hPa ≈ 29.914, shown with two decimals as 29.91.
  EXPECT_TEXT(drawn, "29.91 inHg", 548, 71, kBrightGreen);
  EXPECT_FALSE(textOf(drawn, "1013 hPa"));
  renderPng("window_qnh_inhg.png");
  // Not while the weather reader is not running, nor without a value.
  onGui([] { g_gui.weatherReaderState = 2; });
  // Reader state 2 hides the value, and a QNH of 0 hides it in either unit.
  EXPECT_FALSE(textOf(paint(), "29.91 inHg"));
  onGui([] {
    g_gui.weatherReaderState = 0;
    g_gui.qnhHpa = 0;
  });
  EXPECT_FALSE(textOf(paint(), "0.00 inHg"));
}

TEST_F(PaintingTest, TheSimulatorLampFollowsTheLinkStateAndTheConnection) {
  ASSERT_TRUE(startGui());
  struct Case {
    std::uint8_t state;
    bool connected;
    ui::Color lamp;
  } cases[] = {{0, false, kRed}, {0, true, kRed},      {1, false, kYellow}, {1, true, kDarkGreen},
               {2, true, kDarkGreen}, {2, false, kYellow}, {3, true, kRed}};
  for (const auto& c : cases) {
    g_simState = c.state;
    onGui([&] {
      g_gui.simConnected = c.connected;
      g_gui.simulatorText = "MSFS 2024";
      g_gui.userStand = "A12";
    });
    const auto drawn = paint();
    // The case in the message prints as state then 0 or 1, e.g. "21" for state 2 connected.
    EXPECT_EQ(boxAt(drawn, band(403, 34, 436, 96)), c.lamp) << int(c.state) << c.connected;
    renderPng("lamp_sim_state" + std::to_string(c.state) + (c.connected ? "_connected.png" : ".png"));
    if (c.state == 1 || c.state == 2) {
      // The simulator text and the user stand take the lamp's mood: bright green with a dark-green
      // lamp, yellow otherwise.
      const ui::Color text = c.lamp == kDarkGreen ? kBrightGreen : kYellow;
      EXPECT_TEXT(drawn, "MSFS 2024", 5, 39, text);
      EXPECT_TEXT(drawn, "user stand: A12", 222, 39, text);
    } else {
      // Outside states 1 and 2, the plain "MSFS" label stands in place of the simulator text, and
      // no stand is shown.
      EXPECT_TEXT(drawn, "MSFS", 5, 39, kBrightGreen);
      EXPECT_FALSE(textOf(drawn, "user stand: A12"));
    }
  }
}

TEST_F(PaintingTest, TheRealTrafficLampAndReaderLabelsFollowTheFeed) {
  ASSERT_TRUE(startGui());
  struct Case {
    bool notStarted;
    bool connected;
    std::uint32_t trafficState;
    ui::Color lamp;
  } cases[] = {{true, true, 0, kBlack},
               {false, true, 0, kDarkGreen},
               {false, true, 1, kYellow},
               {false, true, 2, kYellow},
               {false, false, 0, kRed}};
  for (const auto& c : cases) {
    g_feedConnected = c.connected;
    onGui([&] {
      g_gui.feedNotStarted = c.notStarted;
      g_gui.trafficReaderState = c.trafficState;
      g_gui.weatherReaderState = 1;
      g_gui.rtLicenseText = "RT App professional edition";
      g_gui.liveAircraftCount = 7;
    });
    const auto drawn = paint();
    // std::to_string of a bool gives "0" or "1", so e.g. not started false, connected, state 0 is
    // named "010".
    const std::string name = std::to_string(c.notStarted) + std::to_string(c.connected) + std::to_string(c.trafficState);
    EXPECT_EQ(boxAt(drawn, band(435, 34, 468, 96)), c.lamp) << name;
    renderPng("lamp_feed_" + name + ".png");
    // Disconnected, neither the QNH label nor the aircraft count is painted.
    if (!c.connected) {
      EXPECT_FALSE(textOf(drawn, "qnh:")) << name;
      EXPECT_FALSE(textOf(drawn, "  7")) << name;
      continue;
    }
    EXPECT_TEXT(drawn, "RT App professional edition", 494, 39, kBrightGreen);
    EXPECT_TEXT(drawn, "qnh:", 494, 71, kYellow);
    // Traffic state 2 drops the live-aircraft label and count. State 1 keeps them with the label
    // in yellow.
    if (c.trafficState == 2) {
      EXPECT_FALSE(textOf(drawn, "# live aircraft:")) << name;
      EXPECT_FALSE(textOf(drawn, "  7")) << name;
    } else {
      EXPECT_TEXT(drawn, "# live aircraft:", 657, 71, c.trafficState == 1 ? kYellow : kBrightGreen);
      EXPECT_TEXT(drawn, "  7", 785, 71, kBrightGreen);
    }
  }
}

TEST_F(PaintingTest, CountsOfZeroShowDotsInYellow) {
  ASSERT_TRUE(startGui());
  auto drawn = paint();
  // A count of zero is painted as "..." in yellow.
  EXPECT_TEXT(drawn, "# simaddon: ...", 5, 71, kYellow);
  EXPECT_TEXT(drawn, "# thirdp: ...", 167, 71, kYellow);
  EXPECT_TEXT(drawn, "# liveries: ...", 276, 71, kYellow);
  onGui([] {
    g_gui.simaddonCount = 3;
    g_gui.thirdpartyCount = 1;
    g_gui.liveryCount = 1234;
  });
  drawn = paint();
  EXPECT_TEXT(drawn, "# simaddon: 3", 5, 71, kBrightGreen);
  EXPECT_TEXT(drawn, "# thirdp: 1", 167, 71, kBrightGreen);
  // The liveries label shortens to "# livs" here, so the four-digit count fits before the next
  // column.
  EXPECT_TEXT(drawn, "# livs: 1234", 276, 71, kBrightGreen);
}

TEST_F(PaintingTest, AnErrorLineTurnsTheStatusBandRedAndHidesTheStatusLine) {
  ASSERT_TRUE(startGui());
  // showMessage takes effect through the GUI queue, hence the sync before painting.
  Gui::showMessage("all is well", false);
  ui::driver::sync();
  auto drawn = paint();
  EXPECT_EQ(lastFill(drawn, band(0, 736, 900, 768)), kDarkGreen);
  EXPECT_TEXT(drawn, "all is well", 3, 743, kWhite);

  // The status line is set directly so the error check below shows the error hiding it, not the
  // status being empty.
  onGui([] { g_gui.statusLine = "all is well"; });
  Gui::showError("SimConnect failed");
  ui::driver::sync();
  drawn = paint();
  EXPECT_EQ(lastFill(drawn, band(0, 736, 900, 768)), kRed);
  EXPECT_TEXT(drawn, "SimConnect failed", 3, 743, kWhite);
  EXPECT_FALSE(textOf(drawn, "all is well"));
  renderPng("window_error.png");

  // Clearing the error brings back the green band; the error text is gone with it.
  Gui::enqueueUpdate(gui::ClearError{});
  ui::driver::sync();
  drawn = paint();
  EXPECT_EQ(lastFill(drawn, band(0, 736, 900, 768)), kDarkGreen);
  EXPECT_FALSE(textOf(drawn, "SimConnect failed"));
}

TEST_F(PaintingTest, LabelColoursFollowTheSnapshot) {
  ASSERT_TRUE(startGui());
  // Defaults: both maxima set, parked-only off, auto park on.
  auto drawn = paint();
  EXPECT_TEXT(drawn, "max live", MAX_LIVE_SEL.labelX, MAX_LIVE_SEL.y, kBlack);
  EXPECT_TEXT(drawn, "target % ", parking_percentage.labelX, parking_percentage.y, kBlack);
  EXPECT_TEXT(drawn, "week", WEEK.labelX, WEEK.y, kGrey);  // AUTO_PARK on
  EXPECT_TEXT(drawn, "max fit hrs", MAX_FIT_FL.labelX, MAX_FIT_FL.y, kGrey);

  // One maximum at 0 turns only its own label yellow.
  gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.maxLiveSel = 0; });
  drawn = paint();
  EXPECT_TEXT(drawn, "max live", MAX_LIVE_SEL.labelX, MAX_LIVE_SEL.y, kYellow);
  EXPECT_TEXT(drawn, "max park", MAX_PARK_SEL.labelX, MAX_PARK_SEL.y, kBlack);

  // Both maxima at 0 turn both labels red.
  gf_changeParameterSnapshot([](ParameterSnapshot& s) { s.maxParkSel = 0; });
  drawn = paint();
  EXPECT_TEXT(drawn, "max live", MAX_LIVE_SEL.labelX, MAX_LIVE_SEL.y, kRed);
  EXPECT_TEXT(drawn, "max park", MAX_PARK_SEL.labelX, MAX_PARK_SEL.y, kRed);

  // Parked-feed-only greys the parking options. A non-zero hour shift turns its label yellow, and
  // the unused day stays black.
  gf_changeParameterSnapshot([](ParameterSnapshot& s) {
    s.rtParkTrafficOnly = true;
    s.autoPark = false;
    s.timeShiftHours = 2;
  });
  drawn = paint();
  for (const auto* text : {"target % ", "auto park", "week", "soft"}) EXPECT_EQ(textOf(drawn, text)->color, kGrey) << text;
  EXPECT_TEXT(drawn, "max fit hrs", MAX_FIT_FL.labelX, MAX_FIT_FL.y, kBlack);
  EXPECT_TEXT(drawn, "hour", TIME_SHIFT_HOURS.labelX, TIME_SHIFT_HOURS.y, kYellow);
  EXPECT_TEXT(drawn, "day", TIME_SHIFT_DAYS.labelX, TIME_SHIFT_DAYS.y, kBlack);
  renderPng("window_label_colours.png");

  // A locked time shift greys its section, values or not.
  Gui::enqueueUpdate(gui::LockTimeShift{});
  ui::driver::sync();
  drawn = paint();
  EXPECT_TEXT(drawn, "TIME SHIFT", 657, 343, kGrey);
  EXPECT_LT(textOf(drawn, "TIME SHIFT")->font.weight, 700);
  EXPECT_EQ(textOf(drawn, "hour")->color, kGrey);
}

TEST_F(PaintingTest, ALabelThatIsNotUtf8IsSkippedAndLoggedAndTheRestIsPainted) {
  ASSERT_TRUE(startGui());
  // State 2 makes the simulator text drawn, so the invalid label is actually attempted.
  g_simState = 2;
  onGui([] {
    // Bytes 0xFF and 0xFE never occur in UTF-8, so converting this label fails.
    g_gui.simulatorText = "MSFS \xff\xfe";
    g_gui.statusLine = "still here";
  });
  const auto drawn = paint();
  EXPECT_FALSE(textOf(drawn, "MSFS \xff\xfe"));
  EXPECT_TRUE(textOf(drawn, "still here"));
  // The failure is logged with the label's readable start, and painting goes on to the status
  // line.
  EXPECT_NE(log().find("TextOut utf8 to wide failed for 'MSFS "), std::string::npos);
}

TEST_F(PaintingTest, TheLayoutButtonIsKeptInDevicePixelsAndAClickOnItTogglesTheLayout) {
  // 144 dpi is 150 % of 96.
  ASSERT_TRUE(startGui([] { ui::setSystemDpiForTest(144); }));
  paint();
  ui::Rect button;
  onGui([&] { button = g_gui.layoutButton; });
  // Logical (765, 4)–(855, 30) scaled by 1.5 and rounded: 765 × 1.5 = 1147.5 → 1148, 855 × 1.5 =
  // 1282.5 → 1283, 4 → 6, 30 → 45.
  EXPECT_EQ(button, (ui::Rect{1148, 6, 1283 - 1148, 45 - 6}));  // (765,4)-(855,30) at 150 %
  ui::driver::runOnGuiThread(
      [&] { ui::sendMessage(window_, ui::WM_LBUTTONDOWN, 0, ui::makeLParam(button.x + 1, button.y + 1)); });
  ui::driver::sync();
  bool compact = false;
  onGui([&] { compact = g_gui.compact; });
  EXPECT_TRUE(compact);
  // The toggle is also saved as the COLLAPSED setting.
  EXPECT_EQ(lastSaved("COLLAPSED"), "true");
  // Just outside the button: nothing.
  ui::driver::runOnGuiThread(
      [&] { ui::sendMessage(window_, ui::WM_LBUTTONDOWN, 0, ui::makeLParam(button.x - 1, button.y + 1)); });
  onGui([&] { compact = g_gui.compact; });
  EXPECT_TRUE(compact);
}

TEST_F(PaintingTest, TheParkingBandShowsTheParkAirportAndItsCounts) {
  ASSERT_TRUE(startGui());
  auto drawn = paint();
  // With sim state 0 the parking band has no message; state 1 shows that no airport is in reach.
  EXPECT_FALSE(textOf(drawn, "No airport within reach"));
  g_simState = 1;
  EXPECT_TEXT(paint(), "No airport within reach", 5, 647, kBrightGreen);

  // Fakes report stands loaded and week 49, which shows up in the airport label.
  ParkingNeighbours fakes;
  fakes.standsLoaded = [] { return true; };
  fakes.weekNumber = [] { return 49; };
  gf_setParkingNeighboursForTest(fakes);
  gf_moveParkAirportToFrontWithStand(IcaoCode("EDDF"), {50.03, 8.57}, "V155");
  gf_setParkAirport(AirportRef{IcaoCode("EDDF"), {50.03, 8.57}, 364});
  Gui::enqueueUpdate(gui::SetParkAirportCode{IcaoCode("EDDF")});
  Gui::setParkAirport(true, "Frankfurt");
  Gui::setAirportFileLabel("stock", true);
  Gui::enqueueUpdate(gui::SetNextParkingUpdate{12});
  Gui::enqueueUpdate(gui::SetStandCount{321});
  Gui::enqueueUpdate(gui::SetParkedCounts{4, 55});
  Gui::enqueueUpdate(gui::SetLiveFit{2.5f});
  Gui::enqueueUpdate(gui::SetStaticTarget{60, 30});
  Gui::enqueueUpdate(gui::SetSearchHitCount{3});
  Gui::enqueueUpdate(gui::SetStaticFit{3.0f});
  Gui::enqueueUpdate(gui::SetUserWingspanKnown{false});
  ui::driver::sync();
  drawn = paint();
  EXPECT_TEXT(drawn, "airport: EDDF", 5, 647, kBrightGreen);
  // "(h)" follows the file label's flag, passed as true to setAirportFileLabel.
  EXPECT_TEXT(drawn, " Frankfurt   publisher: stock (h),  week: 49", 167, 647, kBrightGreen);
  // SetUserWingspanKnown{false} gives this yellow warning.
  EXPECT_TEXT(drawn, "wingspan user ac unknown?", 657, 647, kYellow);
  EXPECT_TEXT(drawn, "next update (min):", 5, 679, kBrightGreen);
  EXPECT_TEXT(drawn, "12", 167, 679, kBrightGreen);
  EXPECT_TEXT(drawn, "reserved stand: V155", 548, 679, kBrightGreen);
  EXPECT_TEXT(drawn, "# updates:    0", 765, 679, kBrightGreen);
  EXPECT_TEXT(drawn, "# stands: 321", 5, 711, kBrightGreen);
  EXPECT_TEXT(drawn, "park live:   4", 167, 711, kBrightGreen);
  EXPECT_TEXT(drawn, "live fit: 2.5", 276, 711, kBrightGreen);
  EXPECT_TEXT(drawn, "static:  55", 440, 711, kBrightGreen);
  // The search hit count of 3 is appended in yellow after the static count.
  EXPECT_TEXT(drawn, " (3)", 505, 711, kYellow);
  EXPECT_TEXT(drawn, "static fit: 3", 548, 711, kBrightGreen);
  // SetStaticTarget{60, 30} is shown as the maximum and its percentage.
  EXPECT_TEXT(drawn, "max park:  60 (=30 %)", 657, 711, kBrightGreen);
  renderPng("window_parking.png");

  // While parking is generated the countdown gives way.
  g_parkingGenerating = true;
  drawn = paint();
  EXPECT_TEXT(drawn, "generating parking ...", 5, 679, kYellow);
  EXPECT_FALSE(textOf(drawn, "next update (min):"));
  g_parkingGenerating = false;
}

// The counts come from the engine's tables through the worker's seam, as the main loop posts them.
TEST_F(PaintingTest, TheParkingBandShowsTheCountsOfTheAircraftPlaced) {
  ASSERT_TRUE(startGui());
  // The engine tables are shared globals, cleared before filling and again after painting so no
  // other test sees these aircraft.
  gf_resetEngineTables();
  g_liveAcs.reserve(4);
  // One live aircraft in each phase, all active: parked, taxi and flying.
  for (const std::uint32_t state : {FlightPhase::parked, FlightPhase::taxi, FlightPhase::flying})
    g_liveAcs.emplace_back(StreamPoint{}, AcIdentity{}, 0.0).state = state;
  for (LiveAc& aircraft : g_liveAcs) aircraft.simState = SimStatus::active;
  for (int i = 0; i < 9; ++i) g_staticAcs.emplace_back().simState = SimStatus::active;
  // Nine static aircraft are active and one is still being added, so the static count is 9, not
  // 10.
  g_staticAcs.emplace_back().simState = SimStatus::adding2sim;  // not placed yet
  ParkingNeighbours fakes;
  fakes.standsLoaded = [] { return true; };
  gf_setParkingNeighboursForTest(fakes);
  gf_setParkAirport(AirportRef{IcaoCode("LSZH"), {47.46, 8.55}, 1417});
  Gui::enqueueUpdate(gui::SetParkAirportCode{IcaoCode("LSZH")});
  Gui::setParkAirport(true, "Zurich");
  Gui::enqueueUpdate(gui::SetStaticTarget{10, 25});
  g_feedConnected = true;
  Gui::enqueueUpdate(gui::SetTrafficReaderState{0});
  // The program's seams post the counts as the main loop would; the sync lets the GUI thread take
  // them before painting.
  gf_programWorkerSeams().postAircraftCounts();
  ui::driver::sync();
  const auto drawn = paint();
  gf_resetEngineTables();
  EXPECT_TRUE(textOf(drawn, "park live:   1"));
  EXPECT_TRUE(textOf(drawn, "static:   9"));
  // Of the three live aircraft, taxi and flying count as live; the parked one is counted in "park
  // live" instead.
  EXPECT_TEXT(drawn, "  2", 785, 71, kBrightGreen);  // in the simulator and not parked
}

#undef EXPECT_TEXT

}  // namespace
