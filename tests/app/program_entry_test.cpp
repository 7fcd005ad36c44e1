/*
 * Tests two things against the real program. First, the production switch is found in any letter
 * case but only after the program path, and only when spelled with two dashes. Second, a second
 * instance that shares the first one's runtime folder exits 255 without creating its appdata
 * folder or writing anything into its program folder. The first instance exits 0 once its window
 * closes by itself, and its log names the version and the exit reason.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/program_entry.h"
#include "platform/os.h"
#include "tests/app/program_run.h"

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

TEST(CommandLine, ProductionSwitchInAnyCaseButNeverAsTheProgramPath) {
  struct Case {
    std::vector<std::string> args;
    bool production;
  } cases[] = {
      {{"jorv"}, false},
      {{"jorv", "--production"}, true},
      {{"jorv", "--PRODUCTION"}, true},
      {{"jorv", "other", "--Production"}, true},
      {{"--production"}, false},
      {{"jorv", "-production", "production"}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The pointers point into c.args, which lives in the cases array for the whole test, so they
    // stay valid while the switch is read.
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    os::setCommandLine(static_cast<int>(argv.size()), argv.data());
    // Streaming the last argument names the failing case.
    EXPECT_EQ(gf_hasProductionSwitch(), c.production) << c.args.back();
  }
}

using testing_support::ProgramRun;

TEST(Program, RunsAsOneInstanceOpensItsLogAndEndsInOrderWhenTheWindowCloses) {
  ProgramRun run;
  run.chooseRTApp();
  // The argument is the delay, in seconds, after which the program closes its own window.
  pid_t first = run.start(3.0);
  // Wait until the first instance has opened its log, so it certainly holds the lock. Under
  // AddressSanitizer on two busy cores that took over 5 s; its window closes only 3 s after it opens.
  for (int i = 0; i < 1200 && !fs::exists(run.program / "Log.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(run.program / "Log.txt"));

  ProgramRun second(false);
  fs::remove_all(second.runtime);
  // The start sets XDG_RUNTIME_DIR from runtime, so through this link both runs share one runtime
  // folder while their program and appdata folders differ.
  fs::create_symlink(run.runtime, second.runtime);  // same user session, other folders
  // The unchanged program and appdata folders show that the second instance gave up before writing
  // settings or a log.
  EXPECT_EQ(ProgramRun::wait(second.start(3.0)), 255);
  EXPECT_FALSE(fs::exists(second.appdata));
  EXPECT_TRUE(fs::is_empty(second.program));

  EXPECT_EQ(ProgramRun::wait(first), 0);
  EXPECT_TRUE(fs::is_directory(run.appdata / "JORV"));
  const std::string log = readFile(run.program / "Log.txt");
  EXPECT_NE(log.find(" JORV version 16.8.2 for MSFS 2020/2024\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Exiting: USER CLOSED SIM\n"), std::string::npos) << log;
}

}  // namespace
