/*
 * Checks a canvas that paints each primitive into device pixels and also records it in logical
 * units, as drawn. It also covers the canvas's PNG output, its state at process exit, the rounding
 * of mulDiv, and a simulated desktop of monitors, DPI, window placement, scripted message boxes
 * and fonts. UiDesktopTest resets the global UI state before and after each test and registers a
 * plain class that uses the default procedure, so no monitors, DPI overrides or windows carry over
 * from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/canvas.h"
#include "platform/ui.h"
#include "platform/ui_driver.h"

namespace {
using namespace ui;

TEST(Canvas, DrawsWhatItRecordsInDevicePixels) {
  Canvas canvas(20, 10);
  canvas.fillRect(Rect{0, 0, 20, 10}, rgb(153, 204, 255));
  canvas.box(Rect{2, 2, 6, 6}, rgb(96, 96, 96), rgb(255, 255, 255));
  canvas.frameRect(Rect{10, 0, 10, 10}, rgb(255, 0, 0));
  EXPECT_EQ(canvas.pixel(0, 0), rgb(153, 204, 255));
  EXPECT_EQ(canvas.pixel(2, 2), rgb(96, 96, 96));   // the box's frame
  EXPECT_EQ(canvas.pixel(4, 4), rgb(255, 255, 255));  // its interior
  EXPECT_EQ(canvas.pixel(10, 5), rgb(255, 0, 0));     // the frame runs inside the rectangle
  EXPECT_EQ(canvas.pixel(15, 5), rgb(153, 204, 255));
  ASSERT_EQ(canvas.record().size(), 3u);
  EXPECT_EQ(canvas.record()[1].kind, Primitive::Kind::Box);
  // A pixel outside the canvas reads as white, the same value that an unpainted pixel gives in the
  // next test.
  EXPECT_EQ(canvas.pixel(-1, 0), rgb(255, 255, 255));
}

TEST(Canvas, LogicalUnitsStretchOverThePixels) {
  Canvas canvas(1350, 192);
  // 900 by 128 logical units over 1350 by 192 pixels is a factor of 1.5 each way: the band from 96
  // to 128 covers pixel rows 144 to 191, so row 150 is green and row 140 is still unpainted.
  canvas.setMapping(900, 128);
  canvas.fillRect(Rect{0, 96, 900, 32}, rgb(25, 150, 25));  // the compact status band
  EXPECT_EQ(canvas.pixel(1349, 150), rgb(25, 150, 25));
  EXPECT_EQ(canvas.pixel(700, 140), rgb(255, 255, 255));
  EXPECT_EQ(canvas.record()[0].rect, (Rect{0, 96, 900, 32}));  // recorded as drawn
}

TEST(Canvas, TextAndPngFile) {
  Canvas canvas(120, 30);
  canvas.text(3, 4, "Version 16.8.2", Font{"Segoe UI", -16, 700}, rgb(50, 210, 50));
  ASSERT_EQ(canvas.record().size(), 1u);
  EXPECT_EQ(canvas.record()[0].text, "Version 16.8.2");
  EXPECT_EQ(canvas.record()[0].font.weight, 700);
  auto file = std::filesystem::temp_directory_path() / "jorv-canvas-test.png";
  ASSERT_TRUE(canvas.writePng(file));
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // A PNG file starts with one byte followed by the letters PNG.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // No temporary is left beside the file once it is written.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  // A dangling link planted under the temporary's name is replaced, never followed.
  std::filesystem::create_symlink(file.string() + ".elsewhere", file.string() + ".tmp");
  ASSERT_TRUE(canvas.writePng(file));
  // The link's target never appears, so the write went to a new file at the temporary's name
  // rather than through the link.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".elsewhere"));
  std::filesystem::remove(file);
  // A missing folder makes the write return false.
  EXPECT_FALSE(canvas.writePng("/no/such/folder/x.png"));
}

// A font still held when the process ends (by another thread, a late draw) leaves the close as
// clean as one handed back before it: nothing at exit asks that every font be gone.
TEST(Canvas, AFontStillHeldAtExitEndsTheProcessWell) {
  // The threadsafe style runs the death test in a fresh process of the test binary, away from the
  // other threads of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "handed back");
    // The child ends through std::exit, which runs static destructors; an exit code of 0 with any
    // output passes, whether or not the canvas and its font were deleted first.
    EXPECT_EXIT(
        {
          static Canvas* canvas = new Canvas(8, 8);  // reachable to the end: no leak of ours
          canvas->text(0, 0, "x", Font{"Segoe UI", -12, 400}, rgb(0, 0, 0));
          if (!held) {
            delete canvas;
            canvas = nullptr;
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

// 113 * 144 / 96 is 169.5, which rounds to 170, and to -170 for the negative; a zero divisor gives
// -1.
TEST(Dpi, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(mulDiv(113, 144, 96), 170);  // 169.5
  EXPECT_EQ(mulDiv(-113, 144, 96), -170);
  EXPECT_EQ(mulDiv(12, 144, 72), 24);
  EXPECT_EQ(mulDiv(5, 1, 0), -1);
}

class UiDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetForTest();
    registerClass(WindowClass{"Plain", defWindowProc});
  }
  void TearDown() override {
    resetForTest();
    ::unsetenv("JORV_DPI");
  }
};

TEST_F(UiDesktopTest, SystemDpiComesFromTheTestTheEnvironmentOr96) {
  // With no override and no variable the result is 96; an unparsable value such as 12x also gives
  // 96, and the test setter wins over the variable.
  EXPECT_EQ(getDpiForSystem(), 96u);
  ::setenv("JORV_DPI", "120", 1);
  EXPECT_EQ(getDpiForSystem(), 120u);
  ::setenv("JORV_DPI", "12x", 1);
  EXPECT_EQ(getDpiForSystem(), 96u);
  setSystemDpiForTest(144);
  EXPECT_EQ(getDpiForSystem(), 144u);
  EXPECT_EQ(monitorFromRect(Rect{}).dpi, 144u);  // the default monitor follows the system
}

TEST_F(UiDesktopTest, TheNearestMonitorDecidesAWindowsDpiAndWorkArea) {
  setMonitorsForTest({Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
                      Monitor{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 144}});
  // The rectangle from 1800 to 2200 has 120 pixels on the first monitor and 280 on the second; a
  // rectangle off every monitor takes the nearest one.
  EXPECT_EQ(monitorFromRect(Rect{1800, 0, 400, 300}).dpi, 144u);  // more of it on the second
  EXPECT_EQ(monitorFromRect(Rect{-5000, 0, 10, 10}).workArea, (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(monitorFromRect(Rect{9000, 100, 10, 10}).dpi, 144u);
  Hwnd window = createWindow("Plain", "t", Rect{2000, 10, 500, 400});
  Hwnd child = createControl(window, ControlKind::Button, 1, "b", Rect{0, 0, 10, 10});
  EXPECT_EQ(getDpiForWindow(window), 144u);
  // A child takes its top window's monitor and so its DPI.
  EXPECT_EQ(getDpiForWindow(child), 144u);
  // The frame scales with the DPI: 5 pixels of border, 39 of caption at 144.
  EXPECT_EQ(adjustWindowRectForDpi(1350, 1152, 144), (Rect{0, 0, 1360, 1196}));
  // This is 500 by 400 less the same frame at 144: 10 across, and 39 plus 5 down.
  EXPECT_EQ(clientRect(window), (Rect{0, 0, 490, 356}));
  EXPECT_EQ(childWindows(window), std::vector<Hwnd>{child});
}

TEST_F(UiDesktopTest, WindowPositionsZOrderAndPlacement) {
  Hwnd window = createWindow("Plain", "t", Rect{100, 100, 300, 200});
  setWindowPos(window, ZOrder::topmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(isTopmost(window));
  EXPECT_EQ(windowRect(window), (Rect{100, 100, 300, 200}));
  setWindowPos(window, ZOrder::notopmost, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(isTopmost(window));  // SWP_NOZORDER keeps it
  EXPECT_EQ(windowRect(window), (Rect{50, 60, 300, 200}));

  setShowState(window, SW_SHOWMINIMIZED);
  auto placement = getWindowPlacement(window);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->showCmd, SW_SHOWMINIMIZED);
  // Minimized, the window moves away, but the placement keeps its normal position, which restoring
  // brings back.
  EXPECT_EQ(placement->normalPosition, (Rect{50, 60, 300, 200}));
  EXPECT_NE(windowRect(window).x, 50);
  setShowState(window, SW_SHOWNORMAL);
  EXPECT_EQ(windowRect(window), (Rect{50, 60, 300, 200}));
}

TEST_F(UiDesktopTest, DialogsAreAnsweredFromTheScript) {
  // Scripted answers are used in order; once they run out, the first button of the set answers.
  driver::answerMessageBoxes({IDNO});
  EXPECT_EQ(messageBox(Hwnd::null, "Install?", "JORV", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(messageBox(Hwnd::null, "Again?", "JORV", MB_YESNO), IDYES);  // unscripted: first button
  EXPECT_EQ(messageBox(Hwnd::null, "Done", "JORV", MB_OK), IDOK);
  auto shown = driver::messageBoxesShown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Install?");
  EXPECT_EQ(shown[0].answer, IDNO);
}

TEST_F(UiDesktopTest, FontsAreDescriptorsAndTheirCreationCanFail) {
  Hwnd window = createWindow("Plain", "t", Rect{0, 0, 300, 200});
  FontHandle font = createFont(Font{"Segoe UI", -16, 400});
  ASSERT_TRUE(font);
  setWindowFont(window, font, true);
  EXPECT_EQ(windowFont(window), font);
  // Setting the font with redraw on leaves one invalidation to take.
  EXPECT_EQ(takeInvalidations(window).size(), 1u);
  // From here on, creation fails and returns an empty handle.
  setFontCreationFailsForTest(true);
  EXPECT_FALSE(createFont(Font{"Segoe UI", -16, 400}));
}

}  // namespace
