/*
 * Checks the helpers that make outside text and numbers fit for the log, and the per-kind limit on
 * log lines. Escaping turns control bytes, invalid UTF-8 and hidden format characters into visible
 * escapes, and cuts long text with its byte count noted. Bounded numbers switch from fixed-point
 * to exponent form, so none grows past 25 characters. The limited-log fixture drives a fake
 * millisecond clock, so a test can step past a minute and read the log file to count what was
 * written and what was summarised.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <string>

#include "core/log.h"
#include "core/text.h"
#include "core/utc_time.h"
#include "tests/support/test_support.h"

namespace {
using testing_support::readFile;
using testing_support::ScopedCurrentDir;
using testing_support::TempDir;

TEST(EscapedText, ControlBytesInvalidUtf8AndHiddenControlsAreShownEscaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"RTTFC,1,2", "RTTFC,1,2"},
      {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xc3\xa9t\xc3", "\xc3\xa9t\\xC3"},  // a cut-off sequence at the end
      {"\xe2\x80\xae"
       "evil",
       "\\u{202E}evil"},                     // right-to-left override
      {"\xc2\x85x\x7f", "\\u{0085}x\\x7F"},  // C1 next line, DEL
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},   // an encoded surrogate
      {"\xc0\xaf", "\\xC0\\xAF"},            // overlong
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gf_escapedText(c.in), c.out) << c.in;
    // A text counts as printable exactly when escaping leaves it unchanged, so each case checks
    // both functions against the same table.
    EXPECT_EQ(gf_isPrintableText(c.in), c.in == c.out) << c.in;
  }
  // gf_printableText drops what gf_escapedText would escape rather than escaping it: the escape
  // byte, the invalid byte and the override vanish, while the bracketed text after the escape byte
  // stays.
  EXPECT_EQ(gf_printableText("PH-\x1b[0m\xff"
                             "BXA\xe2\x80\xae"),
            "PH-[0mBXA");
}

TEST(EscapedText, LongTextIsCutWithItsLengthNoted) {
  const std::string text(16000, 'x');
  const std::string shown = gf_escapedText(text);
  // The default cap keeps the first kOutsideTextLogBytes characters and notes the full input
  // length. In the next check a cap of 12 would end inside the newline's four-character escape,
  // because 9 a's plus the escape make 13. The whole escape is left out, and the note still counts
  // 10 input bytes.
  EXPECT_EQ(shown, std::string(kOutsideTextLogBytes, 'x') + "... (16000 bytes)");
  // An escape is never split.
  EXPECT_EQ(gf_escapedText(std::string(9, 'a') + "\n", 12), std::string(9, 'a') + "... (10 bytes)");
}

// Numbers from outside in log lines: 1e308 in fixed-point form is a line of over 300 characters.
TEST(BoundedNumber, FixedWhileShortElseExponentAndNeverLong) {
  struct Case {
    double value;
    int decimals;
    const char* out;
  };
  // The switch lies at 1e14: 99999999999999.0 still prints fixed with 2 decimals, while 1e14 goes
  // to exponent form. Decimals are held to 0..9, so 20 gives 9 and -3 gives none.
  const Case cases[] = {
      {52.3, 6, "52.300000"},
      {1733400000.5, 3, "1733400000.500"},
      {-0.004, 2, "-0.00"},
      {99999999999999.0, 2, "99999999999999.00"},  // just below the bound
      {1e14, 2, "1e+14"},
      {-1e308, 6, "-1e+308"},
      {1e308, 3, "1e+308"},
      {1.5, 20, "1.500000000"},  // decimals held to 9
      {7.0, -3, "7"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "nan"},
      {std::numeric_limits<double>::infinity(), 3, "inf"},
      {-std::numeric_limits<double>::infinity(), 3, "-inf"},
      {std::numeric_limits<double>::denorm_min(), 6, "0.000000"},
      {-99999999999999.99, 9, "-99999999999999.984375000"},  // the longest: 25 characters
  };
  for (const Case& c : cases) {
    const std::string shown = gf_boundedNumber(c.value, c.decimals);
    EXPECT_EQ(shown, c.out) << c.out;
    // The longest case is the largest fixed value at 9 decimals: sign, 14 digits, point and 9
    // decimals make 25, the trailing digits showing the double's nearest value.
    EXPECT_LE(shown.size(), 25u) << c.out;
  }
}

// The fake clock the log limiter reads, in milliseconds; tests move it forward by hand.
std::atomic<std::int64_t> g_nowMs{0};

class LimitedLogTest : public ::testing::Test {
 protected:
  // The system clock is pinned so that log line times stay fixed, and the limiter reads g_nowMs
  // instead of real time.
  void SetUp() override {
    gf_setSystemClockForTest([] { return std::int64_t{1796479087}; });
    gf_setLogLimitClock([] { return g_nowMs.load(); });
    gf_resetLogLimits();
    g_nowMs = 1'000'000;
    gf_openLog();
  }
  // Undoes SetUp so later tests see the real clocks and fresh limits; closing the log first also
  // writes any pending summary.
  void TearDown() override {
    gf_closeLog();
    gf_setLogLimitClock(nullptr);
    gf_resetLogLimits();
    gf_setSystemClockForTest({});
  }
  std::string text() {
    // Flushes first so that lines still buffered are in the file before it is read.
    gf_flushLog();
    return readFile(dir_.path() / "Log.txt");
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Overlapping matches count, since the search resumes one byte past each hit.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir dir_;
  // Declared after dir_, so the folder exists before the working directory moves into it; Log.txt
  // is written there.
  ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(LimitedLogTest, EachKindGetsItsShareAMinuteAndTheRestIsCounted) {
  // 1000 junk lines and 100 other lines over 50 s of fake time all fall inside one minute, so each
  // kind stops at kLogLimitPerMinute.
  for (int i = 0; i < 1000; ++i) {
    gf_logLimited("junk", fmt::format("junk {}", i));
    if (i % 10 == 0) gf_logLimited("other", "other line");
    g_nowMs += 50;  // 1000 lines in 50 s
  }
  std::string log = text();
  EXPECT_EQ(count(log, "\njunk "), kLogLimitPerMinute);
  EXPECT_EQ(count(log, "other line"), kLogLimitPerMinute);
  EXPECT_EQ(count(log, "not logged"), 0u) << "the minute is not over yet";

  // 50 s have passed; 11 more put the clock past the minute, so the next junk line closes the
  // window and its summary is written before that line.
  g_nowMs += 11'000;
  gf_logLimited("junk", "after the minute");
  log = text();
  // 1000 junk lines less the minute's share leave 970 unlogged, just as 100 other lines leave 70.
  const auto summary = log.find("970 more lines like 'junk' not logged in the last minute\n");
  ASSERT_NE(summary, std::string::npos) << log;
  EXPECT_LT(summary, log.find("\njunk after the minute"));
  EXPECT_NE(log.find("70 more lines like 'other' not logged in the last minute"), std::string::npos) << log;

  // With the line that opened the new minute, 42 junk lines fall in it. 12 go over the share, and
  // closing the log writes their summary though the minute has not run out.
  gf_logLimited("junk", "one more");
  for (int i = 0; i < 40; ++i) gf_logLimited("junk", "held back");
  gf_closeLog();
  log = readFile(dir_.path() / "Log.txt");
  EXPECT_NE(log.find("12 more lines like 'junk' not logged in the last minute"), std::string::npos)
      << "closing tells what the last minute held back";
}

}  // namespace
