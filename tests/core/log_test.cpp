#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/utc_time.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::ScopedCurrentDir;
using testing_support::TempDir;
using testing_support::writeFile;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 5 Dec 2026 13:58:07 UTC
    gf_setSystemClockForTest([] { return std::int64_t{1796479087}; });
  }
  void TearDown() override {
    gf_closeLog();
    gf_setSystemClockForTest({});
  }
  std::uintmax_t onDisk() const { return fs::file_size(dir_ / "Log.txt"); }

  TempDir dir_;
  ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(LogTest, OpensWithHeaderAndDropsEarlierLines) {
  gf_log("before the log is open");
  gf_logWarning("also dropped");
  gf_openLog();
  gf_closeLog();
  EXPECT_EQ(readFile(dir_ / "Log.txt"), "5 Dec 2026 13:58Z JORV version 16.8.2 for MSFS 2020/2024\n");
}

TEST_F(LogTest, OrdinaryLinesReachTheDiskInBatchesOf4096Bytes) {
  gf_openLog();
  const auto header = onDisk();
  gf_log(std::string(4094, 'a'));  // 4095 bytes with its line feed: stays buffered
  EXPECT_EQ(onDisk(), header);
  gf_log("b");  // 2 more bytes: 4097 >= 4096, flushed
  EXPECT_EQ(onDisk(), header + 4097);

  gf_log("c");
  gf_logWarning("now");  // flushes everything and resets the count
  EXPECT_EQ(onDisk(), header + 4097 + 2 + 8);
  gf_log(std::string(4094, 'd'));
  EXPECT_EQ(onDisk(), header + 4097 + 2 + 8);
  gf_logFlush("plain");
  EXPECT_EQ(onDisk(), header + 4097 + 2 + 8 + 4095 + 6);
}

TEST_F(LogTest, MarksWarningsAndUsesLineFeedsOnly) {
  gf_openLog();
  gf_logWarning("first\nsecond");
  gf_logFlush("flushed");
  gf_logNoexcept("quiet");
  gf_closeLog();
  const std::string text = readFile(dir_ / "Log.txt");
  EXPECT_NE(text.find("\n==> first\nsecond\nflushed\nquiet\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(LogTest, AMissingPartIsLoggedOnceEachUntilReset) {
  gf_resetMissingLogged();
  gf_openLog();
  for (int i = 0; i < 3; ++i) {
    gf_logMissingOnce("collisionWithParked");
    gf_logMissingOnce("gf_touchDown");
  }
  gf_resetMissingLogged();
  gf_logMissingOnce("gf_touchDown");
  gf_closeLog();
  const std::string text = readFile(dir_ / "Log.txt");
  const auto count = [&text](const std::string& line) {
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("collisionWithParked is not built yet: skipped\n"), 1u) << text;
  EXPECT_EQ(count("gf_touchDown is not built yet: skipped\n"), 2u) << text;
  gf_resetMissingLogged();
}

TEST_F(LogTest, ReopeningKeepsThePreviousRunAsLog0) {
  gf_openLog();
  gf_log("run one");
  gf_openLog();
  gf_log("run two");
  gf_closeLog();
  EXPECT_NE(readFile(dir_ / "Log0.txt").find("run one\n"), std::string::npos);
  const std::string current = readFile(dir_ / "Log.txt");
  EXPECT_EQ(current.find("run one"), std::string::npos);
  EXPECT_EQ(current.rfind("5 Dec 2026", 0), 0u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 2u);

  // Links planted under the copy's temporary name (to a file elsewhere, to nowhere, to /dev/full)
  // are replaced, not written through: the previous run is kept whole all the same.
  const TempDir elsewhere;
  writeFile(elsewhere / "mine.txt", "not a log\n");
  for (const fs::path& planted : {elsewhere / "mine.txt", elsewhere / "nowhere.txt", fs::path("/dev/full")}) {
    SCOPED_TRACE(planted);
    const std::string previous = readFile(dir_ / "Log.txt");
    fs::create_symlink(planted, dir_ / "Log0.txt.tmp");
    gf_openLog();
    gf_closeLog();
    EXPECT_EQ(readFile(dir_ / "Log0.txt"), previous);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "Log0.txt.tmp"))) << "no temporary left";
  }
  EXPECT_EQ(readFile(elsewhere / "mine.txt"), "not a log\n");
  EXPECT_FALSE(fs::exists(elsewhere / "nowhere.txt"));

  // The copy fails (a folder where Log0.txt belongs): this run goes on after the last one, which
  // stays whole, and the failure, made while the log is closed, is said on stderr with the
  // system's reason and ends the run badly; only up to the bound, past which the last run goes
  // aside as Log.kept.txt, and is lost only when that cannot be done either.
  fs::remove(dir_ / "Log0.txt");
  fs::create_directory(dir_ / "Log0.txt");
  gf_openLog();
  gf_log("run three");
  gf_closeLog();
  const std::string runThree = readFile(dir_ / "Log.txt");
  testing::internal::CaptureStderr();
  gf_openLog();
  gf_log("run four");
  gf_closeLog();
  std::string said = testing::internal::GetCapturedStderr();
  const std::string appended = "copy Log.txt -> Log0.txt failed: Is a directory; this run's lines follow the last run's in Log.txt\n";
  const std::string kept = readFile(dir_ / "Log.txt");
  EXPECT_EQ(kept.rfind(runThree, 0), 0u) << kept;
  EXPECT_NE(kept.find("==> " + appended + "run four\n"), std::string::npos) << kept;
  EXPECT_EQ(said, "JORV: " + appended);
  EXPECT_TRUE(gf_logWriteFailed()) << "the run does not end well";
  struct {
    const char* name;
    bool asideBlocked;
    const char* said;
  } const bound[] = {
      {"kept aside", false, "; Log.txt of 33554432 bytes is kept as Log.kept.txt and starts afresh\n"},
      {"nowhere to keep it", true,
       "; Log.txt of 33554432 bytes could not be kept as Log.kept.txt either (Is a directory) and starts afresh: "
       "the last run's log is lost\n"},
  };
  for (const auto& c : bound) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "Log.kept.txt");
    if (c.asideBlocked) fs::create_directories(dir_ / "Log.kept.txt" / "x");
    fs::resize_file(dir_ / "Log.txt", kLogAppendLimit);
    testing::internal::CaptureStderr();
    gf_openLog();
    gf_closeLog();
    said = testing::internal::GetCapturedStderr();
    EXPECT_LT(fs::file_size(dir_ / "Log.txt"), 1000u);
    EXPECT_EQ(said, std::string("JORV: copy Log.txt -> Log0.txt failed: Is a directory") + c.said);
    if (!c.asideBlocked) {
      EXPECT_EQ(fs::file_size(dir_ / "Log.kept.txt"), kLogAppendLimit);
    }
  }

  // A copy that fails where a rename does not (no room for the copy's temporary, as on a full
  // disk) keeps the last run all the same, said in the log only.
  fs::remove_all(dir_ / "Log0.txt");
  gf_openLog();
  gf_log("run five");
  gf_closeLog();
  fs::create_directories(dir_ / "Log0.txt.tmp" / "x");
  testing::internal::CaptureStderr();
  gf_openLog();
  gf_closeLog();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(readFile(dir_ / "Log0.txt").find("run five\n"), std::string::npos);
  EXPECT_NE(readFile(dir_ / "Log.txt").find("; Log.txt was renamed to Log0.txt instead\n"), std::string::npos);
}

TEST_F(LogTest, OpenFailureThrowsAndLaterLinesAreDropped) {
  fs::create_directory(dir_ / "Log.txt");  // a folder in the way
  try {
    gf_openLog();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to write file Log.txt: Is a directory");
  }
  EXPECT_NO_THROW(gf_log("dropped"));

  // Opened but every write fails: said once on stderr, and a device holds no run to keep.
  fs::remove(dir_ / "Log.txt");
  fs::create_symlink("/dev/full", dir_ / "Log.txt");
  testing::internal::CaptureStderr();
  gf_openLog();
  for (int i = 0; i < 3; ++i) gf_logWarning("lost");
  gf_closeLog();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "JORV: the log Log.txt cannot be written: No space left on device\n");
  EXPECT_FALSE(fs::exists(dir_ / "Log0.txt"));
  EXPECT_TRUE(gf_logWriteFailed()) << "the run does not end well";

  // A named pipe, with nobody at its other end and with a reader: refused at once, never waited on.
  fs::remove(dir_ / "Log.txt");
  ASSERT_EQ(::mkfifo((dir_ / "Log.txt").c_str(), 0600), 0);
  for (const bool reader : {false, true}) {
    const int fd = reader ? ::open((dir_ / "Log.txt").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    try {
      gf_openLog();
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to write file Log.txt: not a regular file");
    }
    if (fd >= 0) ::close(fd);
  }
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  gf_openLog();
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        const std::string line = std::string(1, static_cast<char>('A' + t)) + std::string(300, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) (i % 7 == 0 ? gf_logWarning(line) : gf_log(line));
      });
  }
  gf_closeLog();
  std::vector<std::string> lines;
  std::string text = readFile(dir_ / "Log.txt");
  std::size_t start = text.find('\n') + 1;
  int count = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (line.rfind("==> ", 0) == 0) line.erase(0, 4);
    ASSERT_EQ(line.size(), 301u);
    const char lower = static_cast<char>(line[0] - 'A' + 'a');
    ASSERT_EQ(line.find_first_not_of(lower, 1), std::string::npos) << line;
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
