/*
 * Tests how registration codes bind titles, drawing on inline r attributes of scanned liveries,
 * the encrypted AIG file, user files in the my_regcodes folder, and the don't-use title lists.
 * Processing fills shared maps from registration to title and from title to registration, plus the
 * special-title and unique-regcode sets. It also writes reports in the info and errors folders and
 * count lines to the log. The last test puts a POSIX named pipe in a file's place to check that it
 * is skipped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/program_folders.h"
#include "core/log.h"
#include "liveries/livery_database.h"
#include "liveries/livery_regcodes.h"
#include "liveries/scan_reports.h"
#include "tests/liveries/livery_fixture.h"
#include "tests/refdata/enc_fixture.h"

#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

using LiveryRegcodesTest = livery_testing::LiveryTest;

// Titles as the sample AIG file and the scan files spell them; the tests compare against these
// exact strings.
constexpr const char* kA380LH = "AIG Airbus A380-800 Lufthansa";
constexpr const char* kA350LH = "AIG Airbus A350-900 Lufthansa";
constexpr const char* kA380BA = "AIG Airbus A380-800 British Airways";

std::string titleOf(const char* registration) {
  const auto it = g_regcodeTitles.find(registration);
  return it == g_regcodeTitles.end() ? "<none>" : std::string(it->second);
}

TEST_F(LiveryRegcodesTest, TheFirstInlineRegistrationWinsAndTheClashIsReported) {
  writeScanFile(R"(<l a="DLH" m="A388" t="AIG Airbus A380-800 Lufthansa" r="D-AIMB"/>
                   <l a="DLH" m="A388" t="AIG Airbus A380-800 Lufthansa" r="D-AIMA"/>
                   <l a="BAW" m="B77W" t="AIG Boeing 777-300ER British Airways" r="G-XLEA"/>
                   <l a="BAW" m="A388" t="AIG Airbus A380-800 British Airways" r="G-XLEA"/>)");
  gf_processScannedLiveries();
  // The registration map and the clash report both show the British Airways A380 keeping G-XLEA;
  // the 777-300ER line is the one reported.
  EXPECT_EQ(titleOf("G-XLEA"), kA380BA) << "first in the file's order";
  EXPECT_EQ(titleOf("D-AIMB"), kA380LH);
  // For the Lufthansa A380, the registration map keeps D-AIMB while the title map holds D-AIMA;
  // that pair forms the second clash line.
  EXPECT_EQ(g_titleRegcodes.at(kA380LH), "D-AIMA");
  EXPECT_EQ(readFile(g_errorsFolder / "InlineRegcodes.txt"),
            "G-XLEA 'AIG Boeing 777-300ER British Airways' => already in use by 'AIG Airbus A380-800 British Airways'\n"
            "AIG Airbus A380-800 Lufthansa 'D-AIMB' => already in use by 'D-AIMA'\n");
  EXPECT_NE(log().find("    2 in-line regcode clashes, see 'output/errors/InlineRegcodes.txt'"), std::string::npos);
}

TEST_F(LiveryRegcodesTest, UserCodesBeatTheAigFileAndASingleCodeMakesAUniqueLivery) {
  fs::create_directories(dir_ / "input");
  fs::copy_file(testing_support::sourceDataFolder() / "AIG-regcodes.enc", dir_ / g_aigRegcodesEncFile);
  // The user file rebinds D-AIMA to the A350; its 747-8 line names a title that no scanned livery
  // has.
  writeFile(dir_ / g_myRegcodesFolder / "mine.txt",
            std::string(kA350LH) + ";D-AIMA\nAIG Boeing 747-8 Lufthansa;D-ABYA\n");
  writeScanFile(R"(<l a="DLH" m="A388" t="AIG Airbus A380-800 Lufthansa"/>
                   <l a="DLH" m="A359" t="AIG Airbus A350-900 Lufthansa"/>
                   <l a="BAW" m="A388" t="AIG Airbus A380-800 British Airways"/>)");
  gf_processScannedLiveries();

  // The user code beats the AIG file: D-AIMA now points to the A350, while D-AIXA, from the AIG
  // file, does too.
  EXPECT_EQ(titleOf("D-AIMA"), kA350LH);
  EXPECT_EQ(titleOf("D-AIXA"), kA350LH);
  EXPECT_EQ(titleOf("G-XLEA"), kA380BA);
  EXPECT_EQ(titleOf("F-HPJA"), "<none>") << "not installed";
  // The A380 stays special although its code moved away, and both of the two unique regcodes are
  // listed.
  EXPECT_EQ(g_specialTitles, (TitleViewSet{kA380LH, kA350LH}));
  EXPECT_EQ(g_uniqueRegcodes, (std::set<std::string, std::less<>>{"D-AIMA", "D-AIXA"}));

  const std::string report = readFile(g_infoFolder / "OfflineRegcodes.txt");
  // The report has one block per source, first the AIG file and then the user folder, each ending
  // in its counts; a replaced code names both titles.
  for (const char* line : {"Processing 'input/AIG-regcodes.enc'\n3 new regcodes added, 2 regcodes defined as special\n",
                           "Processing files in input/my_regcodes\n"
                           "   regcode D-AIMA for 'AIG Airbus A350-900 Lufthansa', instead of the same for "
                           "'AIG Airbus A380-800 Lufthansa'\n"
                           "0 new regcodes added, 1 regcode replaced, 1 regcode defined as special\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  // A custom title not found in the scanned liveries is reported as title, then "; ", then the
  // code.
  EXPECT_EQ(readFile(g_errorsFolder / "MissingCustomRepaints.txt"), "AIG Boeing 747-8 Lufthansa; D-ABYA\n");
  EXPECT_NE(log().find("    1 custom repaint title not found in scanned liveries, see "
                       "'output/errors/MissingCustomRepaints.txt'"),
            std::string::npos);
}

TEST_F(LiveryRegcodesTest, TheDontUseReadersTakeTheTitlesWithoutCodes) {
  // An AIG-format file built for the test: a title without an r attribute is read as don't-use,
  // the one with a registration is not.
  writeFile(dir_ / "aig.enc", refdata_testing::encryptForTest(
                                  R"(<root><meta><info name="author" value="t"/><info name="copyright" value="c"/>)"
                                  R"(<info name="sim" value="2"/></meta><aig>)"
                                  R"(<l t="AIG Boeing 737-800 Ryanair old"/><l t="AIG Airbus A319 easyJet" r="G-EZAA"/>)"
                                  "</aig></root>"));
  gf_readDontUseTitles(dir_ / "aig.enc");
  // Lines without ";" are don't-use titles; the Ryanair title, already read from the AIG file, is
  // held once and counted only for the first source.
  writeFile(dir_ / g_myRegcodesFolder / "mine.txt", "Old title\nAIG Boeing 737-800 Ryanair old\nKept;G-EZAB\n");
  gf_readDontUseTitlesFolder();
  EXPECT_EQ(g_dontUseTitles, (TextSet{"AIG Boeing 737-800 Ryanair old", "Old title"}));
  for (const char* line : {"    1 don't use title read\n", "    1 don't use title read from files in input/my_regcodes\n"})
    EXPECT_NE(log().find(line), std::string::npos) << line;
}

// A named pipe in a file's place, opened, would wait for a writer: skipped, the files beside it
// read, and said in the log and on stderr, since the titles it holds may now be chosen.
TEST_F(LiveryRegcodesTest, ARegcodeFileThatIsNoRegularFileIsSkippedAndSaid) {
  struct Case {
    const char* name;
    bool fileBeside;
  };
  fs::create_directories(dir_ / "input");
  fs::copy_file(testing_support::sourceDataFolder() / "AIG-regcodes.enc", dir_ / g_aigRegcodesEncFile);
  // The pipe alone, and the pipe next to a regular file, which must still be read.
  for (const Case c : {Case{"alone", false}, Case{"beside a file", true}}) {
    SCOPED_TRACE(c.name);
    // The folder is recreated for each case because mkfifo fails when the path already exists.
    fs::remove_all(dir_ / g_myRegcodesFolder);
    fs::create_directories(dir_ / g_myRegcodesFolder);
    ASSERT_EQ(::mkfifo((dir_ / g_myRegcodesFolder / "dontuse.txt").c_str(), 0600), 0);
    if (c.fileBeside) writeFile(dir_ / g_myRegcodesFolder / "mine.txt", "Old title\n");
    // Cleared so the flag checked below reflects only this call.
    gf_resetInputNotRead();
    // The log length before the call, so that only the new text is searched.
    const std::size_t logged = log().size();
    testing::internal::CaptureStderr();
    lf_applyDontUseLists();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "JORV: 'input/my_regcodes/dontuse.txt' is not a regular file: skipped, its regcodes and don't-use "
              "titles are not read\n");
    EXPECT_TRUE(gf_inputNotRead());
    const std::string text = log().substr(logged);
    EXPECT_NE(text.find("==> 'input/my_regcodes/dontuse.txt' is not a regular file: skipped"), std::string::npos)
        << text;
    EXPECT_EQ(g_dontUseTitles.contains("Old title"), c.fileBeside);
  }
  // Clears the flag this test set, so later tests begin without it.
  gf_resetInputNotRead();
}

}  // namespace
