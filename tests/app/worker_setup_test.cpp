// The worker's set-up sequence and its catch table.
#include "app/install_path.h"
#include "core/user_exception.h"
#include "tests/app/worker_fixture.h"

namespace {
namespace fs = std::filesystem;
using worker_test::WorkerFixture;

// Each helper here edits the fixture's shared seams, but only stopAtSimClient hands them to the
// worker through gf_setWorkerSeams, so loadParametersWith must be followed by stopAtSimClient (as
// both tests that use it do) or by an explicit push.
class WorkerSetup : public WorkerFixture {
 protected:
  // Ends every run right after the simulator link started, with the given reason.
  void stopAtSimClient(StopReason reason = StopReason::SimWasClosed) {
    // The stop is requested from inside the initSimClient seam, so lf_main ends right there rather
    // than later; the reason is captured by value because the lambda outlives this call.
    seams.initSimClient = [this, reason] {
      record("initSimClient");
      gf_requestStop(reason, 0);
    };
    gf_setWorkerSeams(seams);
  }
  // Parameters as loaded in RT App mode, with one option set as the file would have it.
  void loadParametersWith(std::function<void()> setOption) {
    // setOption runs before gf_initParameterSnapshot, so the snapshot taken here already holds the
    // changed option, just as it would if read from the parameters file.
    seams.loadParameters = [this, setOption] {
      record("loadParameters");
      setOption();
      gf_publishSimChoice(SimChoice{2, 1});
      gf_initParameterSnapshot();
    };
  }
  // The whole shown message must equal "Error " plus the text, so for example "7: bad scan"
  // matches only "Error 7: bad scan" and not a longer message containing it.
  bool errorShown(const std::string& text) {
    const auto messages = shownMessages();
    return std::find(messages.begin(), messages.end(), "Error " + text) != messages.end();
  }
};

TEST_F(WorkerSetup, FailuresEndTheRunAsSystemError) {
  // A fault after the window was closed keeps the close's reason, yet fails the run; what a close
  // cuts short (a scan, a download) is the close, not a fault (no error: empty).
  struct Case {
    const char* name;
    std::function<void(WorkerSeams&)> fault;
    std::string error;
    StopReason reason = StopReason::SystemError;
    std::int32_t exitCode = 1;
  } cases[] = {
      {"dbase", [](WorkerSeams& s) { s.readDbase = [] { return false; }; }, "reading data files failed!"},
      {"airports", [](WorkerSeams& s) { s.readAirports = [] { return std::optional<std::string>("no airports"); }; },
       "no airports"},
      {"user related", [](WorkerSeams& s) { s.scanLiveries = [] { throw jrv::UserRelatedException(7, "bad scan"); }; },
       "7: bad scan"},
      {"unknown", [](WorkerSeams& s) { s.scanLiveries = [] { throw 42; }; }, "Unknown exception"},
      {"a fault after the close",
       [](WorkerSeams& s) {
         // Stopping before returning the failure checks the order of precedence: the close's
         // reason is kept, yet the exit code is still 1 and the error is still shown.
         s.readAirports = []() -> std::optional<std::string> {
           gf_requestStop(StopReason::UserClosedSim, 0);
           return "no airports";
         };
       },
       "no airports", StopReason::UserClosedSim},
      {"a scan the close cut short",
       [](WorkerSeams& s) {
         // Here the scan ends with a close and the processing that follows throws; the expected
         // result is exit code 0 and no message starting with "Error ".
         s.scanLiveries = [] { gf_requestStop(StopReason::UserClosedSim, 0); };
         s.processScannedLiveries = [] { throw std::runtime_error("LiveriesScanned.xml could not be read completely"); };
       },
       "", StopReason::UserClosedSim, 0},
      {"a download the close cut short",
       [](WorkerSeams& s) {
         s.checkForUpdates = [] {
           gf_requestStop(StopReason::UserClosedSim, 0);
           return true;
         };
         s.readDbase = [] { return false; };
       },
       "", StopReason::UserClosedSim, 0},
  };
  // Stop state, GUI, worker and exit code are reset for every case so that one case's stop request
  // or messages cannot satisfy the next case's checks.
  for (const Case& c : cases) {
    gf_resetStopStateForTest();
    gf_resetGuiForTest();
    gf_resetWorkerForTest();
    gf_setExitCode(0);
    // The fault is applied to a copy, so the fixture's seams keep their defaults and each case
    // injects only its own fault.
    WorkerSeams faulty = seams;
    c.fault(faulty);
    gf_setWorkerSeams(faulty);
    lf_main();
    auto request = gf_stopRequest();
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->reason, c.reason) << c.name;
    EXPECT_EQ(gf_exitCode(), c.exitCode) << c.name;
    // A case with an empty error instead asserts, in the loop below, that no message at all starts
    // with "Error ".
    if (!c.error.empty()) {
      EXPECT_TRUE(errorShown(c.error)) << c.name;
    }
    for (const std::string& shown : shownMessages())
      if (c.error.empty()) {
        EXPECT_FALSE(shown.starts_with("Error ")) << c.name << ": " << shown;
      }
  }
  // Checked once after all seven cases: none of the runs reached the point where "SimClient
  // started" is recorded.
  EXPECT_FALSE(called("SimClient started"));
}

TEST_F(WorkerSetup, WithoutDocsTheProgramSaysWhereItMustRun) {
  // Without the docs folder the run must end before parameters are loaded, show error 41, log
  // SYSTEM ERROR and post exactly one MSG_EXIT.
  fs::remove_all(dir.path() / "docs");
  lf_main();
  EXPECT_TRUE(errorShown("41: JORV must be run from the JORV folder!"));
  EXPECT_NE(at(" Exiting: SYSTEM ERROR\n"), -1);
  EXPECT_FALSE(called("loadParameters"));
  EXPECT_EQ(count("MSG_EXIT"), 1);
}

TEST_F(WorkerSetup, AnInvalidDestinationIsClearedAndTheRunGoesOn) {
  // The run must clear this DESTINATION value, log that it was ignored, and still go on to
  // initSimClient.
  loadParametersWith([] { DESTINATION.value = "EH?M!"; });
  stopAtSimClient();
  lf_main();
  EXPECT_TRUE(called("initSimClient"));
  EXPECT_EQ(DESTINATION.value.load(), "");
  EXPECT_NE(at("==> DESTINATION 'EH?M!' ignored and cleared: "), -1) << log();
  EXPECT_NE(at(" Exiting: SIM WAS CLOSED\n"), -1);
}

TEST_F(WorkerSetup, NoInstallPathAndNonePickedStopsWithInstallPathMissing) {
  // With the install path empty and the fixture's pickFolder seam left as it is, the run must ask
  // for a folder and stop with InstallPathMissing before the simulator link.
  MSFS_2024_INSTALL_PATH.value = "";
  lf_main();
  auto request = gf_stopRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->reason, StopReason::InstallPathMissing);
  EXPECT_TRUE(called("pickFolder"));
  EXPECT_FALSE(called("SimClient started"));
  EXPECT_NE(at(" Exiting: INSTALL PATH MISSING\n"), -1);
}

// The Community folder the user picks serves this very run: the scans see its parent, the
// packages folder, as they do on every later start.
TEST_F(WorkerSetup, APickedCommunityFolderServesTheSameRunAsItsPackagesFolder) {
  // The picked folder is Packages/Community, but both the scan and the stored option must see its
  // parent Packages; the siblings are created next to Community.
  const fs::path packages = dir.path() / "picked" / "Packages";
  for (const char* folder : {"Community", "StreamedPackages", "Community2024"}) fs::create_directories(packages / folder);
  MSFS_2024_INSTALL_PATH.value = "";
  seams.pickFolder = [this, packages](const fs::path&) {
    record("pickFolder");
    return std::optional<fs::path>(packages / "Community");
  };
  fs::path seenByTheScan;
  // seenByTheScan is captured by reference and records the install path option at the moment the
  // scan runs, proving the choice applies within the same run.
  seams.scanLiveries = [this, &seenByTheScan] {
    record("scanLiveries");
    seenByTheScan = gf_installPathOption().value.load();
  };
  stopAtSimClient();
  lf_main();
  EXPECT_TRUE(called("pickFolder"));
  ASSERT_TRUE(called("scanLiveries"));
  EXPECT_EQ(seenByTheScan, packages);
  EXPECT_EQ(MSFS_2024_INSTALL_PATH.value.load(), packages);
  // at returns -1 when the text is absent from the log, so this asserts that the run did not end
  // with INSTALL PATH MISSING.
  EXPECT_EQ(at(" Exiting: INSTALL PATH MISSING\n"), -1);
}

TEST_F(WorkerSetup, TheWorkingFoldersAreMadeAndLastRunsObjectListRemoved) {
  fs::create_directories(dir.path() / "output" / "info");
  // The list from an earlier run must be gone after start-up.
  testing_support::writeFile(dir.path() / "output" / "info" / "ObjectIdList.txt", "old\n");
  // What a save killed half-way leaves behind.
  const fs::path stale = dir.path() / "airports" / "learned" / "stock" / "EGLL.xml.999999999.0.tmp.tmp";
  testing_support::writeFile(stale, "<root");
  stopAtSimClient();
  lf_main();
  EXPECT_FALSE(fs::exists(stale));
  // Every folder on this list must exist after the run; a failure names the missing one.
  for (const char* folder :
       {"output/info", "output/errors", "airports/learned/stock", "airports/learned/simaddon",
        "airports/learned/thirdparty", "airports/my_simaddon", "airports/my_thirdparty", "input/my_regcodes"})
    EXPECT_TRUE(fs::is_directory(dir.path() / folder)) << folder;
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "info" / "ObjectIdList.txt"));
}

TEST_F(WorkerSetup, TheLiveryScanIsSkippedOnlyWithASavedResult) {
  // On the first run no saved result exists, so the scan still happens even though
  // SKIP_LIVERIES_SCAN is set.
  loadParametersWith([] { SKIP_LIVERIES_SCAN.value = true; });
  stopAtSimClient();
  lf_main();
  EXPECT_EQ(count("scanLiveries"), 1) << "no scan result yet";
  EXPECT_EQ(count("processScannedLiveries"), 1);

  // Writing the saved result lets the second run skip the scan; call counts accumulate across
  // runs, hence 1 scan and 2 processings.
  testing_support::writeFile(dir.path() / "output" / "LiveriesScanned_MSFS2024.xml", "<x/>");
  gf_resetStopStateForTest();
  lf_main();
  EXPECT_EQ(count("scanLiveries"), 1);
  EXPECT_EQ(count("processScannedLiveries"), 2);

  // A saved result that cannot be read is scanned again instead of ending the run.
  bool damaged = true;
  seams.processScannedLiveries = [this, &damaged] {
    record("processScannedLiveries");
    // std::exchange throws on the first call only: one rescan and a second processing follow,
    // giving totals of 2 scans and 4 processings.
    if (std::exchange(damaged, false))
      throw std::runtime_error("LiveriesScanned_MSFS2024.xml could not be read completely");
  };
  gf_setWorkerSeams(seams);
  gf_resetStopStateForTest();
  lf_main();
  EXPECT_EQ(count("scanLiveries"), 2);
  EXPECT_EQ(count("processScannedLiveries"), 4);
  EXPECT_NE(at("==> LiveriesScanned_MSFS2024.xml could not be read completely: scanning the liveries again"), -1);
  EXPECT_EQ(at(" Exiting: SYSTEM ERROR\n"), -1);
  // The option is a global that outlives the test, so it is restored by hand.
  SKIP_LIVERIES_SCAN.value = false;
}

}  // namespace
