// The whole scan over a generated scenery tree, against the stand-in simulator, the sample
// weekly list and archives data: what it leaves, and what it keeps when it is cut short.
#include "airportscan/airport_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "airportscan/scan_state.h"
#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "refdata/zip_archive.h"
#include "tests/airportscan/scan_run_fixture.h"
#include "tools/scenery_tree.h"

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

// A missing folder gives an empty list. Only regular files are listed, relative to the folder with
// '/' separators, and the list is sorted so comparisons do not depend on walk order.
std::vector<std::string> lf_filesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> lf_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(file));
  // std::getline drops a final newline, so a file ending in "\n" adds no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class AirportScanTest : public airportscan_testing::SimScanTest {
 protected:
  void SetUp() override {
    SimScanTest::SetUp();
    // EDDM is known but is the tree's decoy, and the package check below expects no EDDM.xml.
    knownAirports({"LSZH", "LSGG", "LFSB", "EDDF", "EDDM"});
    for (const char* set : {"wktraffic.enc", "archives.enc"})
      writeFile(dir_ / "input" / set, readFile(testing_support::sourceDataFolder() / set));
    SceneryTreeOptions options;
    options.folder = "sim";
    options.facilityCodes = {"LSZH", "LSGG", "LFSB"};
    options.bglCodes = {"EDDF"};
    options.simaddonLinked = {"LSGG"};
    options.decoyCode = "EDDM";
    tree_ = gf_writeSceneryTree(options);
    // Both editions point at the generated tree by absolute path, so a change of working directory
    // cannot break them.
    MSFS_INSTALL_PATH.value = fs::absolute(tree_.msfs2020);
    MSFS_2024_INSTALL_PATH.value = fs::absolute(tree_.msfs2024);
  }
  void TearDown() override {
    // Paths, the skip parameter, the snapshot and the sim choice are reset so no test inherits
    // another's settings.
    MSFS_INSTALL_PATH.value = "";
    MSFS_2024_INSTALL_PATH.value = "";
    SKIP_AIRPORT_SCAN.value = false;
    gf_resetParameterSnapshot();
    gf_publishSimChoice(SimChoice{});
    SimScanTest::TearDown();
  }
  static std::vector<std::string> scanFolders() {
    std::vector<std::string> files;
    for (const char* folder : {"my_simaddon", "my_thirdparty"})
      for (const std::string& file : lf_filesUnder(g_airportsFolder / folder)) files.push_back(folder + ("/" + file));
    std::sort(files.begin(), files.end());
    return files;
  }
  void layPrevious() {
    writeFile("airports/my_simaddon/LSZH.xml", "previous LSZH");
    writeFile("airports/my_thirdparty/KJFK.xml", "previous KJFK");
    // The list file names both files as the previous scan's own, one per line.
    writeFile("airports/.airport_scan_files", "my_simaddon/LSZH.xml\nmy_thirdparty/KJFK.xml\n");
  }
  void expectPreviousKept() {
    EXPECT_EQ(scanFolders(), (std::vector<std::string>{"my_simaddon/LSZH.xml", "my_thirdparty/KJFK.xml"}));
    EXPECT_EQ(readFile("airports/my_simaddon/LSZH.xml"), "previous LSZH");
    // The interrupted or empty scan must leave no in-progress marker, no package folder and the
    // mode off.
    EXPECT_FALSE(fs::exists("airports/.airport_scan_in_progress"));
    EXPECT_FALSE(fs::exists(g_tbloFolder));
    EXPECT_FALSE(g_tbloMode);
  }
  SceneryTreeSummary tree_;
};

TEST_F(AirportScanTest, EachEditionLeavesWhatTheTreeExpects) {
  for (const int sim : {1, 2}) {
    SCOPED_TRACE(sim == 1 ? "MSFS 2020" : "MSFS 2024");
    // The output is removed between editions so each run starts from nothing.
    fs::remove_all("airports");
    gf_publishSimChoice(SimChoice{sim, 0});
    gf_scanAirports();
    EXPECT_EQ(scanFolders(), lf_lines(sim == 1 ? "sim/expected-2020.txt" : "sim/expected-2024.txt"));
    EXPECT_FALSE(fs::exists("airports/.airport_scan_in_progress"));
    EXPECT_TRUE(g_tbloMode);

    // The linked package folder is walked once; the link back up is refused.
    const std::vector<std::string> log = lf_lines(gf_airportsScanLogPath());
    const auto walked = std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("Fac depth") && line.ends_with("genworks-airport-lszh/scenery/global/lszh-genworks.bgl");
    });
    // Exactly one log line walks the linked package's file, so the link was not followed a second
    // time.
    EXPECT_EQ(walked, 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("===>  skipping recursive directory link");
    }));

    // The package holds exactly the copied files, by their bare names.
    ZipArchive zip;
    ASSERT_TRUE(zip.openRead(g_tbloFolder / g_tbloZipName));
    std::vector<std::string> entries;
    for (const ZipEntry& entry : zip.getEntries()) entries.push_back(entry.name);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"EDDF.xml", "LFSB.xml", "LSGG.xml", "LSZH.xml"}));
    // Besides the zip, the package folder holds only the text file; nothing else is left there.
    EXPECT_EQ(lf_filesUnder(g_tbloFolder), (std::vector<std::string>{"email address.txt", "tblo.zip"}));
  }
}

// A named pipe among the user's files, at the top or in a folder of theirs: skipped and said, and
// the scan commits without reading it, the pipe itself left as it was and the user's files beside
// it carried, scan after scan.
TEST_F(AirportScanTest, ANamedPipeAmongTheUsersFilesIsSkippedAndTheScanCommits) {
  gf_publishSimChoice(SimChoice{1, 0});
  layPrevious();
  writeFile("airports/my_thirdparty/EGLL.xml", "user EGLL");
  writeFile("airports/my_thirdparty/mine/LOWW.xml", "user LOWW");
  // Beside the scan's files, under the name of one, in a folder of the user's.
  const char* const pipes[] = {"airports/my_simaddon/LOWS.xml", "airports/my_thirdparty/LSGG.xml",
                               "airports/my_thirdparty/mine/LOWI.xml"};
  // Inodes are kept to prove afterwards that each pipe is the same node and was not replaced.
  std::vector<ino_t> inodes;
  for (const char* pipe : pipes) {
    struct stat st {};
    ASSERT_TRUE(::mkfifo(pipe, 0600) == 0 && ::lstat(pipe, &st) == 0) << pipe;
    inodes.push_back(st.st_ino);
  }
  gf_resetInputNotRead();
  testing::internal::CaptureStderr();
  gf_scanAirports();
  // Two scans run, yet the stderr text below names each pipe once, so a later scan does not repeat
  // it.
  gf_scanAirports();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "JORV: 'airports/my_simaddon/LOWS.xml' is not a regular file: skipped, the airport scan goes on without "
            "it\n"
            "JORV: 'airports/my_thirdparty/LSGG.xml' is not a regular file: skipped, the airport scan goes on without "
            "it\n"
            "JORV: 'airports/my_thirdparty/mine/LOWI.xml' is not a regular file: skipped, the airport scan goes on "
            "without it\n");
  EXPECT_TRUE(gf_inputNotRead());
  gf_resetInputNotRead();

  // The scan's own LSGG.xml gives way to the user's pipe of its name, as to any file of theirs.
  std::vector<std::string> expected = lf_lines("sim/expected-2020.txt");
  // Exactly one generated LSGG.xml leaves the expected list, because the pipe holds that name.
  ASSERT_EQ(std::erase(expected, "my_thirdparty/LSGG.xml"), 1u);
  expected.insert(expected.end(), {"my_thirdparty/EGLL.xml", "my_thirdparty/mine/LOWW.xml"});
  std::sort(expected.begin(), expected.end());
  // The pipes themselves never appear here, since lf_filesUnder lists only regular files.
  EXPECT_EQ(scanFolders(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "my_thirdparty/LFSB.xml"), expected.end());
  EXPECT_EQ(readFile("airports/my_thirdparty/mine/LOWW.xml"), "user LOWW");
  EXPECT_FALSE(fs::exists("airports/.airport_scan_in_progress"));
  for (std::size_t i = 0; i < std::size(pipes); ++i) {
    struct stat st {};
    // Still a pipe, with the same inode and one link: the scan neither moved nor replaced it.
    EXPECT_TRUE(::lstat(pipes[i], &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == inodes[i] && st.st_nlink == 1u)
        << pipes[i] << " is not the user's own pipe";
  }
  EXPECT_EQ(readFile("airports/.airport_scan_files").find("my_thirdparty/LSGG.xml"), std::string::npos)
      << "the pipe is the user's";
  const std::string text = log();
  EXPECT_NE(text.find("==> 'airports/my_thirdparty/LSGG.xml' is not a regular file: skipped"), std::string::npos)
      << text;
  EXPECT_NE(text.find("my_thirdparty/LSGG.xml: the user's own file is kept in place of the generated one"),
            std::string::npos);
}

TEST_F(AirportScanTest, AStopDuringTheWalkKeepsThePreviousData) {
  layPrevious();
  int reads = 0;
  gf_setFacilityClockForTest([&reads] {
    // The stop is requested on the third clock read, during the walk; each read returns one more
    // second.
    if (++reads == 3) gf_requestStop(StopReason::UserClosedSim, 0);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(reads));
  });
  gf_scanAirports();
  expectPreviousKept();
}

TEST_F(AirportScanTest, AScanThatFindsNothingKeepsThePreviousData) {
  layPrevious();
  // The 2024 install points at folders that exist but are empty, so the scan finds nothing.
  MSFS_2024_INSTALL_PATH.value = fs::absolute("empty");
  for (const char* root : {"Community", "StreamedPackages", "Official2024", "Community2024"})
    fs::create_directories(fs::path("empty") / root);
  gf_scanAirports();
  expectPreviousKept();
  const std::vector<std::string> messages = shown();
  for (const char* text : {"Warning: Scan has not found any add-on airports",
                           "Airport scan produced no add-on data; keeping previous airport scan data"})
    EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
}

TEST_F(AirportScanTest, SkippingTheScanStillRecoversAnInterruptedOne) {
  writeFile("airports/my_simaddon.scan_backup/LSZH.xml", "previous LSZH");
  writeFile("airports/my_simaddon/LFSB.xml", "half a scan");
  // An in-progress marker beside a backup folder makes this look like a scan cut short.
  writeFile("airports/.airport_scan_in_progress", "1 0\n");
  SKIP_AIRPORT_SCAN.value = true;
  // The changed value is taken into the parameter snapshot before the scan runs.
  gf_updateParameterSnapshot(SKIP_AIRPORT_SCAN);
  gf_scanAirports();
  // Recovery brings the backup's LSZH.xml back and drops the half-written LFSB.xml, even though
  // the scan itself is skipped.
  EXPECT_EQ(scanFolders(), std::vector<std::string>{"my_simaddon/LSZH.xml"});
  EXPECT_FALSE(fs::exists("airports/.airport_scan_in_progress"));
  EXPECT_EQ(shown(), std::vector<std::string>{"Airport scan suppressed by parameter SKIP_AIRPORT_SCAN"});
}

TEST_F(AirportScanTest, WalkRules) {
  // 249 characters are walked and 250 are skipped.
  EXPECT_FALSE(lf_isSkippedFolder(std::string(249, 'a')));
  EXPECT_TRUE(lf_isSkippedFolder(std::string(250, 'a')));
  EXPECT_TRUE(lf_isSkippedFolder("Community/Some-AIRCRAFT-pack"));
  // ".." and letter case both fold away, so the two spellings give one key.
  EXPECT_EQ(lf_directoryKey("sim/MSFS2024/Community/../Community"), lf_directoryKey("sim/msfs2024/community"));
}

TEST_F(AirportScanTest, ASkipTextCountsOnlyBelowTheScanRoot) {
  // Words in the root part of a path, such as "Aircraft", do not count; only the part below the
  // root can cause a skip.
  const struct { const char* path; const char* root; bool skipped; } cases[] = {
      {"D/Aircraft/Community/genworks-airport-eddf", "D/Aircraft/Community", false},
      {"D/Aircraft/Community/genworks-aircraft-a320", "D/Aircraft/Community", true},
      {"D/SimObjects/Official/OneStore/fsltl-traffic", "D/SimObjects/Official", true},
      {"D/SimObjects/Official/OneStore", "D/SimObjects/Official", false}};
  for (const auto& c : cases) EXPECT_EQ(lf_isSkippedFolder(c.path, c.root), c.skipped) << c.path;
}

// A scan log that could not be written is not reported as written.
TEST_F(AirportScanTest, AScanLogThatCannotBeWrittenIsReportedSo) {
  // A folder where the log file should be makes the write fail.
  fs::create_directories(gf_airportsScanLogPath() / "in the way");
  // The two output folders are created so the run itself can proceed.
  fs::create_directories(g_mySimaddonFolder);
  fs::create_directories(g_myThirdpartyFolder);
  lf_runAirportScan({});
  const std::string text = log();
  EXPECT_NE(text.find("==> output/info/AirportsScanLog.txt could not be written"), std::string::npos);
  EXPECT_EQ(text.find("AirportsScanLog.txt written"), std::string::npos);
}

}  // namespace
