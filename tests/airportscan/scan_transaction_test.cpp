// The scan's output folders are replaced as one transaction: whatever fails or kills the scan,
// the next start finds exactly the previous or exactly the committed folders.
#include "airportscan/scan_transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <vector>

#include "appbase/gui.h"
#include "appbase/stop_request.h"
#include "config/program_folders.h"
#include "platform/os.h"
#include "tests/airportscan/scan_fixture.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

// What lies under airports/: files by relative path, empty folders below it with a trailing "/".
using Tree = std::map<std::string, std::string>;

// Maps each regular file's path relative to airports/ to its content, and each empty folder to a
// key ending in "/". Folders with content show only through their files, so two trees are equal
// exactly when their files, contents and empty folders match. A missing airports/ gives an empty
// tree.
Tree lf_snapshot() {
  Tree tree;
  if (!fs::exists("airports")) return tree;
  for (const auto& entry : fs::recursive_directory_iterator("airports")) {
    const std::string name = entry.path().lexically_relative("airports").generic_string();
    if (entry.is_regular_file()) tree[name] = testing_support::readFile(entry.path());
    else if (entry.is_directory() && fs::is_empty(entry.path())) tree[name + "/"] = "";
  }
  return tree;
}

// Wipes airports/ and rebuilds it from the tree, so each case starts from exactly the state it
// describes.
void lf_lay(const Tree& tree) {
  fs::remove_all("airports");
  for (const auto& [name, content] : tree)
    name.ends_with('/') ? (void)fs::create_directories("airports/" + name)
                        : testing_support::writeFile("airports/" + name, content);
}

// The user's redirect LOWW.txt and own EGLL.xml sit among the last scan's EDDK.xml and KJFK.xml.
const Tree kPrevious{{"my_park_airports.txt", "EDDK\n"},
                     {".airport_scan_files", "my_simaddon/EDDK.xml\nmy_thirdparty/KJFK.xml\n"},
                     {"my_simaddon/EDDK.xml", "old EDDK"}, {"my_simaddon/LOWW.txt", "user LOWW"},
                     {"my_thirdparty/KJFK.xml", "old KJFK"}, {"my_thirdparty/EGLL.xml", "user EGLL"}};
// EDDK is gone, LFPG new, KJFK's read failed, EGLL generated under the user's name.
const Tree kCommitted{{"my_park_airports.txt", "EDDK\n"},
                      {".airport_scan_files", "my_simaddon/LFPG.xml\nmy_thirdparty/KJFK.xml\n"},
                      {"my_simaddon/LFPG.xml", "new LFPG"}, {"my_simaddon/LOWW.txt", "user LOWW"},
                      {"my_thirdparty/KJFK.xml", "old KJFK"}, {"my_thirdparty/EGLL.xml", "user EGLL"}};

class ScanTransactionTest : public airportscan_testing::ScanTest {
 protected:
  // Drops the injected file layer, step hook, stop request and GUI state before the base
  // tear-down, so one test's failures cannot reach the next.
  void TearDown() override {
    gf_setScanFileLayerForTest({});
    gf_setAirportScanStepHookForTest({});
    gf_resetStopStateForTest();
    gf_resetGuiForTest();
    ScanTest::TearDown();
  }
  // The scan's own writes count as steps too.
  void countSteps(std::function<void(int)> atStep) {
    // steps_ is raised before atStep sees it, so the first step is 1. The same hook is installed
    // in the scan, so its own writes and scan()'s explicit calls share one counter.
    hook_ = [this, atStep] { atStep(++steps_); };
    gf_setAirportScanStepHookForTest(hook_);
  }
  // Plays a scan that turns kPrevious into kCommitted: LFPG is written new, a generated EGLL lands
  // where the user's EGLL lies, and KJFK is taken back from the backup as after a failed read. The
  // result is whether it committed.
  bool scan() {
    AirportScanTransaction transaction;
    // hook_ must already be set by countSteps or by the test itself; calling an empty
    // std::function throws std::bad_function_call.
    hook_();
    testing_support::writeFile("airports/my_simaddon/LFPG.xml", "new LFPG");
    hook_();
    testing_support::writeFile("airports/my_thirdparty/EGLL.xml", "generated EGLL");
    transaction.restoreFromBackup(g_myThirdpartyFolder / "KJFK.xml");
    return transaction.commitUnlessStopped();
  }
  int steps_ = 0;
  std::function<void()> hook_;
};

// Each row is a tree as an interrupted scan might leave it, with recovery's expected result and
// tree. The marker's two numbers say whether my_simaddon and my_thirdparty existed at the start. A
// folder marked 0 is removed, a backup replaces its new folder, and a pending list with no marker
// means the commit happened. The last row expects an unparseable marker to leave everything
// untouched and return false.
TEST_F(ScanTransactionTest, RecoveryAfterAnInterruption) {
  const std::string marker = ".airport_scan_in_progress", list = ".airport_scan_files", pending = list + ".pending";
  const std::string simBackup = "my_simaddon.scan_backup/A", thirdBackup = "my_thirdparty.scan_backup/B";
  const struct { const char* name; Tree before; bool ok; Tree after; } cases[] = {
      {"killed after the marker, before any rename", {{marker, "1 0\n"}, {"my_simaddon/A", ""},
       {"my_thirdparty/N", ""}}, true, {{"my_simaddon/A", ""}}},
      {"only my_simaddon existed", {{marker, "1 0\n"}, {simBackup, ""}, {"my_simaddon/N", ""},
       {"my_thirdparty/N", ""}}, true, {{"my_simaddon/A", ""}}},
      {"the new list waited for a commit that never came", {{marker, "0 1\n"}, {list, "old"}, {pending, "new"},
       {thirdBackup, ""}, {marker + ".tmp", ""}}, true, {{list, "old"}, {"my_thirdparty/B", ""}}},
      {"killed after the commit, before its clean-up", {{list, "old"}, {pending, "new"}, {"my_simaddon/N", ""},
       {simBackup, ""}, {thirdBackup, ""}}, true, {{list, "new"}, {"my_simaddon/N", ""}}},
      {"a marker that is not two numbers", {{marker, "1 x\n"}, {simBackup, ""}}, false,
       {{marker, "1 x\n"}, {simBackup, ""}}}};
  for (const auto& c : cases) {
    lf_lay(c.before);
    EXPECT_EQ(gf_recoverAirportScanAtStart(), c.ok) << c.name;
    EXPECT_EQ(lf_snapshot(), c.after) << c.name;
  }
  // The failed row must also leave this line in the log.
  EXPECT_NE(log().find("==> Airport scan skipped: recovery of a previously interrupted scan failed"),
            std::string::npos);
}

// A lost list of the scan's files: its links are told by their content; every stand file stays,
// as a generated one reads like the user's copy of an archived one.
TEST_F(ScanTransactionTest, WithoutTheFileListTheScansOwnFilesAreToldByContent) {
  // The generated file carries num_parkpos, and the user's file carries a handmade flag.
  const std::string generated =
      R"(<root><parameters><parameter name="icao" value="EDDK"/><parameter name="num_parkpos" value="3"/></parameters></root>)";
  const std::string handmade =
      R"(<root><parameters><parameter name="icao" value="EGLL"/><parameter name="handmade" value="true"/></parameters></root>)";
  // There is no .airport_scan_files here, so the last scan's files can only be told by their
  // content.
  lf_lay({{"my_simaddon/EDDK.xml", generated},
          {"my_simaddon/LSZH.txt", "archive/simaddon/LSZH.enc"},
          {"my_simaddon/LOWW.txt", "my_thirdparty/LOWW.xml"},
          {"my_thirdparty/EGLL.xml", handmade},
          {"my_thirdparty/KJFK.xml", "user KJFK"}});
  {
    // The inner scope ends the transaction before the tree is read.
    AirportScanTransaction transaction;
    testing_support::writeFile("airports/my_thirdparty/EGLL.xml", "generated EGLL");
    ASSERT_TRUE(transaction.commitUnlessStopped());
  }
  const Tree after = lf_snapshot();
  EXPECT_EQ(after.at("my_simaddon/EDDK.xml"), generated) << "a stand file, maybe the user's";
  // A .txt naming an archive path counts as the last scan's link and goes. The LOWW.txt redirect
  // into my_thirdparty stays.
  EXPECT_FALSE(after.contains("my_simaddon/LSZH.txt")) << "the last scan's link";
  EXPECT_EQ(after.at("my_simaddon/LOWW.txt"), "my_thirdparty/LOWW.xml");
  EXPECT_EQ(after.at("my_thirdparty/EGLL.xml"), handmade);
  EXPECT_EQ(after.at("my_thirdparty/KJFK.xml"), "user KJFK");
  EXPECT_TRUE(messaged("===> my_thirdparty/EGLL.xml: the user's own file is kept in place of the generated one"));
}

// Per the rows, the constructor writes a marker of which folders existed and leaves both folders
// empty. rollback brings back the prior tree, including an empty one.
TEST_F(ScanTransactionTest, BeginMarksWhatExistedAndRollbackRestoresIt) {
  const struct { Tree before; const char* marker; Tree afterRollback; } cases[] = {
      {{}, "0 0\n", {}}, {{{"my_simaddon/A", "a"}}, "1 0\n", {{"my_simaddon/A", "a"}}}};
  for (const auto& c : cases) {
    lf_lay(c.before);
    AirportScanTransaction transaction;
    EXPECT_EQ(testing_support::readFile("airports/.airport_scan_in_progress"), c.marker);
    EXPECT_TRUE(fs::is_empty(g_mySimaddonFolder) && fs::is_empty(g_myThirdpartyFolder)) << c.marker;
    transaction.rollback();
    EXPECT_EQ(lf_snapshot(), c.afterRollback) << c.marker;
  }
  lf_lay({});
  // A first-ever commit on an empty airports/ leaves an empty file list and both folders, empty.
  AirportScanTransaction first;
  first.commit();
  EXPECT_EQ(lf_snapshot(), (Tree{{".airport_scan_files", ""}, {"my_simaddon/", ""}, {"my_thirdparty/", ""}}));
}

TEST_F(ScanTransactionTest, AFailedMarkerWriteLeavesNoMarker) {
  lf_lay(kPrevious);
  // The comma expression sets errno to EIO and returns -1, so every sync fails.
  os::setFsyncForTest(+[](int) { return errno = EIO, -1; });
  // The constructor must throw and leave neither a marker nor backups, which is why the tree
  // equals kPrevious.
  EXPECT_THROW(AirportScanTransaction(), std::runtime_error);
  os::setFsyncForTest(nullptr);
  EXPECT_EQ(lf_snapshot(), kPrevious);
}

// A file layer that notes every write, sync, rename and removal in order ("sync airports/x");
// a sync of the path named by failSync fails (after the marker's removal when failLate).
struct RecordingLayer {
  // Every operation as "op path", in the order it happened.
  std::vector<std::string> ops;
  std::string failSync;
  bool failLate = false;

  void note(std::string op, const fs::path& path) { ops.push_back(std::move(op) + " " + path.generic_string()); }
  // Gives the index of the first matching entry, or ops.size() when there is none, so comparing
  // against the end means it never happened.
  std::ptrdiff_t first(const std::string& op) const { return std::find(ops.begin(), ops.end(), op) - ops.begin(); }
  ScanFileLayer layer() {
    return ScanFileLayer{
        [this](const fs::path& path, std::error_code& error) {
          note("sync", path);
          // Counts as late once the marker's removal is recorded; failLate picks whether the
          // failing sync comes before or after it.
          const bool late = first("remove airports/.airport_scan_in_progress") < std::ssize(ops);
          if (path.generic_string() == failSync && late == failLate) {
            error = std::make_error_code(std::errc::io_error);
            return false;
          }
          // Any other sync goes to the real disk.
          return os::syncToDisk(path, error);
        },
        [this](const fs::path& from, const fs::path& to, std::error_code& error) {
          // Each operation is noted before it runs, so failed ones are recorded too.
          note("rename", from);
          fs::rename(from, to, error);
        },
        [this](const fs::path& path, std::error_code& error) {
          note("remove", path);
          return fs::remove(path, error);
        },
        [this](const fs::path& path, std::error_code& error) {
          note("removeAll", path);
          return fs::remove_all(path, error);
        }};
  }
};

// Power may fail at any moment: every file and folder of the new data is on the disk before the
// first backup is deleted, the marker's removal too; a failed sync keeps the backups.
TEST_F(ScanTransactionTest, TheNewDataIsOnTheDiskBeforeABackupGoes) {
  // In the planted row, a symlink named like the temporary copy of LOWW.txt points at
  // elsewhere.txt outside airports/, and that file must keep its text. A failed sync of the commit
  // point after the marker's removal still commits but keeps both backups.
  const struct { const char* name; const char* failSync; bool failLate, commits, planted = false; } cases[] = {
      {"every sync succeeds", "", false, true},
      {"a link planted under a user's file's copy temporary", "", false, true, true},
      {"a new file's sync fails", "airports/my_thirdparty/sub/LSZH.xml", false, false},
      {"a new folder's sync fails", "airports/my_simaddon", false, false},
      {"the commit point's sync fails", "airports", true, true}};
  for (const auto& c : cases) {
    lf_lay(kPrevious);
    RecordingLayer record{{}, c.failSync, c.failLate};
    gf_setScanFileLayerForTest(record.layer());
    bool committed = false;
    {
      AirportScanTransaction transaction;
      // Written to the working folder, outside airports/.
      testing_support::writeFile("elsewhere.txt", "not a stand file");
      if (c.planted) fs::create_symlink(fs::absolute("elsewhere.txt"), g_mySimaddonFolder / "LOWW.txt.scan_tmp");
      for (const char* file : {"my_simaddon/LFPG.xml", "my_thirdparty/EGLL.xml", "my_thirdparty/sub/LSZH.xml"}) {
        testing_support::writeFile(g_airportsFolder / file, "new");
        // Noted after writing, so each write's index can be checked against its sync.
        record.note("write", g_airportsFolder / file);
      }
      transaction.restoreFromBackup(g_myThirdpartyFolder / "KJFK.xml");
      try {
        transaction.commit();
        committed = true;
      } catch (const std::runtime_error&) {
        // A failed commit must leave both backups for recovery.
        EXPECT_TRUE(fs::exists("airports/my_simaddon.scan_backup") && fs::exists("airports/my_thirdparty.scan_backup"))
            << c.name;
      }
    }
    EXPECT_EQ(committed, c.commits) << c.name;
    // Equals end when no backup was deleted.
    const std::ptrdiff_t firstBackupGone = record.first("removeAll airports/my_simaddon.scan_backup");
    const std::ptrdiff_t end = std::ssize(record.ops);
    if (c.commits && !c.failLate) {
      ASSERT_LT(firstBackupGone, end) << c.name;
      // Every file and folder the new data holds, the user's carried over too.
      std::vector<fs::path> newData{g_airportsFolder, g_mySimaddonFolder, g_myThirdpartyFolder};
      for (const fs::path& folder : {g_mySimaddonFolder, g_myThirdpartyFolder})
        for (const auto& entry : fs::recursive_directory_iterator(folder)) newData.push_back(entry.path());
      for (const fs::path& path : newData) {
        const std::ptrdiff_t synced = record.first("sync " + path.generic_string());
        // Each item is synced before the first backup goes, and after it was written if the test
        // wrote it.
        EXPECT_LT(synced, firstBackupGone) << path;
        if (const std::ptrdiff_t written = record.first("write " + path.generic_string()); written < end) {
          EXPECT_LT(written, synced) << path;
        }
      }
      const std::ptrdiff_t markerGone = record.first("remove airports/.airport_scan_in_progress");
      EXPECT_LT(markerGone, firstBackupGone);
      // The first "sync airports" after the marker's removal must also come before any backup
      // goes.
      EXPECT_LT(std::find(record.ops.begin() + markerGone, record.ops.end(), "sync airports") - record.ops.begin(),
                firstBackupGone)
          << "the marker's removal is on the disk before a backup goes";
    } else {
      // A failed sync, early or late, must not delete either backup.
      EXPECT_EQ(record.first("removeAll airports/my_simaddon.scan_backup"), end) << c.name;
      EXPECT_EQ(record.first("removeAll airports/my_thirdparty.scan_backup"), end) << c.name;
    }
    // The next start finds the committed or the previous data, whole.
    gf_setScanFileLayerForTest({});
    // Recovery runs on the real file layer and must succeed in every row.
    ASSERT_TRUE(lf_recoverInterruptedAirportScan()) << c.name;
    const Tree after = lf_snapshot();
    EXPECT_EQ(after.count("my_thirdparty/sub/LSZH.xml"), c.commits ? 1u : 0u) << c.name;
    // KJFK comes back from the backup whether or not the scan committed.
    EXPECT_EQ(after.at("my_thirdparty/KJFK.xml"), "old KJFK") << c.name;
    if (!c.commits) {
      EXPECT_EQ(after, kPrevious) << c.name;
    }
    // After recovery, no backup remains.
    EXPECT_FALSE(after.contains("my_simaddon.scan_backup/EDDK.xml")) << c.name;
    EXPECT_EQ(testing_support::readFile("elsewhere.txt"), "not a stand file") << c.name;
  }
}

// The scan fails at step 1, 2, ... until it runs through. Before the commit point the next start
// finds the previous folders, after it the committed ones; a caller is told which. A stopped scan
// never commits.
TEST_F(ScanTransactionTest, AThrowOrAKillAtAnyStepLeavesPreviousOrCommitted) {
  // For each mode, failAt runs from 1 upward; the scan fails at that step until it finishes
  // without reaching it. The first failAt whose tree is kCommitted marks the commit point, and
  // every later failAt must give kCommitted too.
  for (const std::string failure : {"throw", "throw when stopped", "kill"}) {
    bool reachedCommit = false;
    for (int failAt = 1;; ++failAt) {
      lf_lay(kPrevious);
      steps_ = 0;
      bool committed = false;
      bool ranThrough = false;
      if (failure == "kill") {
        // The kill happens in a forked child, so SIGKILL ends only the scan and skips destructors,
        // like a crash.
        const pid_t child = ::fork();
        if (child == 0) {
          // The child exits 0 when scan() committed.
          countSteps([failAt](int step) { step == failAt ? (void)::raise(SIGKILL) : (void)0; });
          ::_exit(scan() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must either exit 0 or die by SIGKILL; an exit of 1, an uncommitted run, fails
        // here.
        ASSERT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << failAt;
        // Only a child that was not killed ran through, and it exited 0, so it committed.
        committed = ranThrough = WIFEXITED(status);
      } else {
        // The throw unwinds through the transaction's destructor.
        countSteps([failAt](int step) { step == failAt ? throw std::runtime_error("injected") : (void)0; });
        // The stop is requested before the scan, so commitUnlessStopped must refuse.
        if (failure != "throw") gf_requestStop(StopReason::NewFlight, 0);
        try {
          committed = scan();
        } catch (const std::exception&) {
        }
        // If the hook never reached failAt, no throw happened and the scan ran to the end.
        ranThrough = steps_ < failAt;
        // Hook and stop are cleared so that recovery and the next round run without them.
        gf_setAirportScanStepHookForTest({});
        gf_resetStopStateForTest();
      }
      ASSERT_TRUE(lf_recoverInterruptedAirportScan()) << failure << " at step " << failAt;
      const Tree after = lf_snapshot();
      reachedCommit = reachedCommit || after == kCommitted;
      ASSERT_EQ(after, reachedCommit ? kCommitted : kPrevious) << failure << " at step " << failAt;
      // A killed child's result is unknown, so only thrown runs check it against the tree.
      EXPECT_TRUE(failure == "kill" || committed == reachedCommit) << failure << " at step " << failAt;
      if (!ranThrough) continue;
      // Only the stopped run must finish without committing.
      EXPECT_EQ(committed, failure != "throw when stopped");
      break;
    }
  }
  // At least one committed run must have logged the user's EGLL being kept.
  EXPECT_TRUE(messaged("===> my_thirdparty/EGLL.xml: the user's own file is kept in place of the generated one"));
}

// Where a user's pipe can get no second name in the new folder (the link refused), the pipe
// itself moves there once the scan is committed; while it cannot, its backup stays for the next
// start to move it.
TEST_F(ScanTransactionTest, AUsersPipeThatCannotBeLinkedMovesOverAndIsNotLost) {
  // The user's pipes in my_thirdparty, one at the top and one in a subfolder, cannot be
  // hard-linked. In the second row, renaming a pipe also fails.
  const struct { const char* name; bool moveFails; } cases[] = {{"moved at the commit", false},
                                                                {"moved at the next start", true}};
  const char* const pipes[] = {"airports/my_thirdparty/LSGG.xml", "airports/my_thirdparty/mine/LOWI.xml"};
  // scan() calls hook_, so it needs a no-op here.
  hook_ = [] {};
  for (const auto& c : cases) {
    lf_lay(kPrevious);
    fs::create_directories("airports/my_thirdparty/mine");
    std::vector<ino_t> inodes;
    for (const char* pipe : pipes) {
      struct stat st {};
      // Each pipe's inode is kept to prove afterwards that the pipe at that path is the same one,
      // not a new one.
      ASSERT_TRUE(::mkfifo(pipe, 0600) == 0 && ::lstat(pipe, &st) == 0) << pipe;
      inodes.push_back(st.st_ino);
    }
    ScanFileLayer layer;
    // Every hard link is refused.
    layer.hardLink = [](const fs::path&, const fs::path&, std::error_code& error) {
      error = std::make_error_code(std::errc::operation_not_permitted);
    };
    if (c.moveFails)
      layer.rename = [](const fs::path& from, const fs::path& to, std::error_code& error) {
        // symlink_status keeps the test on the path itself without following it.
        if (fs::is_fifo(fs::symlink_status(from)))
          error = std::make_error_code(std::errc::permission_denied);
        else
          fs::rename(from, to, error);
      };
    gf_setScanFileLayerForTest(layer);
    EXPECT_TRUE(scan()) << c.name;
    // my_thirdparty's backup survives the scan only when its pipes could not be moved.
    EXPECT_EQ(fs::exists("airports/my_thirdparty.scan_backup"), c.moveFails) << c.name;
    EXPECT_FALSE(fs::exists("airports/my_simaddon.scan_backup")) << c.name;
    gf_setScanFileLayerForTest({});
    EXPECT_TRUE(gf_recoverAirportScanAtStart()) << c.name;
    EXPECT_FALSE(fs::exists("airports/my_thirdparty.scan_backup")) << c.name;
    // Pipes never appear in a snapshot, so the tree must equal kCommitted while the pipes are
    // checked by inode.
    EXPECT_EQ(lf_snapshot(), kCommitted) << c.name;
    for (std::size_t i = 0; i < std::size(pipes); ++i) {
      struct stat st {};
      EXPECT_TRUE(::lstat(pipes[i], &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == inodes[i])
          << c.name << ": " << pipes[i] << " is not the user's own pipe";
    }
  }
  const std::string text = log();
  // No pipe may be reported as lost.
  EXPECT_EQ(text.find("could not be kept"), std::string::npos) << text;
  // Across both rows, the log must show the link refusal, the successful move and the failed move.
  for (const char* line : {"==> 'airports/my_thirdparty/mine/LOWI.xml' could not be linked",
                           "'airports/my_thirdparty/LSGG.xml' moved back from the backup",
                           "==> 'airports/my_thirdparty/LSGG.xml' could not be moved back from the backup"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
