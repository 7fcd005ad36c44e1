// The real program in production mode: only the data set-up runs, then the exit code tells
// whether every data step succeeded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/app/program_run.h"

namespace {
namespace fs = std::filesystem;
using ProductionRun = testing_support::ProgramRun;

// Closed by SIGTERM once Log.txt holds `line` (within 60 s): a timer may come first on a busy machine.
int lf_closeOnceLogged(const ProductionRun& run, const std::string& line) {
  const pid_t pid = run.start(600);
  auto said = [&] { return fs::exists(run.program / "Log.txt") && run.log().find(line) != std::string::npos; };
  for (int i = 0; i < 6000 && !said(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGTERM);
  return ProductionRun::wait(pid);
}

TEST(ProductionJob, RunsTheDataSetUpOnlyAndExitsZero) {
  ProductionRun run;
  EXPECT_EQ(run.run(60, true), 0) << run.log() << run.errors();
  const std::string log = run.log();
  EXPECT_NE(log.find("dbase records read"), std::string::npos) << log;
  EXPECT_NE(log.find("Command line job:\nproduction\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Exiting: NOT YET SET\nShutdown cleanup completed; posting MSG_EXIT\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Shutdown cleanup: "), std::string::npos) << "production mode cleans nothing up";
  EXPECT_EQ(log.find("Waiting for"), std::string::npos) << "no simulator, no feed";
}

TEST(ProductionJob, AFailedDataStepExitsOneAndSaysSoOnStderr) {
  struct Case {
    const char* name;
    void (*spoil)(const ProductionRun&);
  } cases[] = {
      {"no dbase", [](const ProductionRun& r) { fs::remove(r.program / "input" / "dbase.enc"); }},
      {"no install path to be found", [](const ProductionRun& r) { fs::remove_all(r.packages()); }},
      {"not run from the program folder", [](const ProductionRun& r) { fs::remove_all(r.program / "docs"); }},
  };
  for (const Case& c : cases) {
    ProductionRun run;
    c.spoil(run);
    EXPECT_EQ(run.run(60, true), 1) << c.name << "\n" << run.log();
    EXPECT_EQ(run.log().find("Command line job:"), std::string::npos) << c.name;
    EXPECT_NE(run.errors().find("JORV: "), std::string::npos) << c.name;
  }
}

TEST(ProgramRun, WaitsForTheSimulatorUntilTheWindowClosesThenEndsInOrder) {
  ProductionRun run;
  run.chooseRTApp();
  // Closed once the scan is read, not after a fixed time: on two busy cores under
  // ThreadSanitizer the scan took longer than the 2 s the timer once gave it.
  const std::string scanned = fmt::format("{:5} liveries read from output/LiveriesScanned_MSFS2024.xml", run.liveries);
  EXPECT_EQ(lf_closeOnceLogged(run, scanned), 0) << run.log();
  const std::string log = run.log();
  std::size_t from = 0;
  EXPECT_EQ(log.find("Command line job:"), std::string::npos) << "not a production run";
  EXPECT_NE(log.find("\n++++++++++++++++++++++++ liveries scan automatic starts"), std::string::npos) << log;
  EXPECT_NE(log.find(scanned), std::string::npos) << log;
  for (const char* line : {" Exiting: USER CLOSED SIM\n", "Shutdown cleanup: waiting for SimClient\n",
                           "Shutdown cleanup: SimClient stopped\n", "Shutdown cleanup: stopping readers\n",
                           "Shutdown cleanup: closing RT App server\n", "Shutdown cleanup: RT App server closed\n",
                           "Shutdown cleanup completed; posting MSG_EXIT\n"}) {
    const auto found = log.find(line, from);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    from = found;
  }
}

// A run without a licence ends on that error once it is closed: closed after it has said it, not
// by a timer that may come first on a busy machine, when the close and not the error ends the run.
int lf_runToItsError(const ProductionRun& run) {
  fs::remove(run.program / "Log.txt");  // the last run's, which said it already
  return lf_closeOnceLogged(run, " Exiting: ");
}

// Three starts: defaults written; a setting changed by hand; the file broken. The broken text
// goes aside and the kept generation brings the setting back; nothing saves defaults over it.
TEST(ProgramRun, ABrokenParametersFileCostsNoSettings) {
  ProductionRun run;
  const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
  const fs::path backup = fs::path(parameters).concat(".bak");
  // RT Direct without a licence: each run ends on that error.
  EXPECT_EQ(lf_runToItsError(run), 1) << run.log();
  std::string text = testing_support::readFile(parameters);
  const std::string portDefault = "name=\"PORT_NUMBER\" value=\"";
  const auto at = text.find(portDefault);
  ASSERT_NE(at, std::string::npos) << text;
  const auto valueAt = at + portDefault.size();
  text.replace(valueAt, text.find('"', valueAt) - valueAt, "10811");
  testing_support::writeFile(parameters, text);
  const std::string port = "name=\"PORT_NUMBER\" value=\"10811\"";

  EXPECT_EQ(lf_runToItsError(run), 1) << run.log();
  ASSERT_NE(testing_support::readFile(backup).find(port), std::string::npos);

  testing_support::writeFile(parameters, "<root><broken");
  EXPECT_EQ(lf_runToItsError(run), 1) << run.log();
  EXPECT_NE(testing_support::readFile(parameters).find(port), std::string::npos) << run.log();
  EXPECT_NE(testing_support::readFile(backup).find(port), std::string::npos);
  EXPECT_EQ(testing_support::readFile(fs::path(parameters).concat(".corrupt")), "<root><broken");
  EXPECT_FALSE(fs::exists(run.appdata / "JORV" / "parameters0.xml"));
  EXPECT_NE(run.log().find("could not be loaded: "), std::string::npos) << run.log();
  EXPECT_NE(run.log().find(", restoring from "), std::string::npos);
}

// What a failure leaves behind, met by the next run: the temporaries of a save killed half-way
// go, a report is replaced only by a written one, a Log.txt that cannot be written (or is a
// pipe) is said on stderr and the close still ends the run with exit 1, temporaries planted as
// links are replaced, and a huge parameters file is refused unread.
TEST(ProgramRun, WhatAFailureLeftBehindIsCleanedUpOrKept) {
  struct Case {
    const char* name;
    std::function<void(const ProductionRun&)> arrange;
    int exitCode;
    std::function<void(const ProductionRun&)> check;
    // Closed once this line is in the log instead of after a second: a busy machine had not
    // written the report by then, and the close cancelled the scan before it.
    const char* closeAfter = nullptr;
    std::function<void(const ProductionRun&)> beforeClose = nullptr;
  };
  // RT Direct with a licence waits for the simulator like RT App: no licence error ends the run.
  const auto licensed = [](const ProductionRun& run) {
    testing_support::writeFile(run.program / "RealTraffic.lic", R"({"License":"a1b2c3d4","Name":"unknown"})");
  };
  const auto setAside = [](const char* why) {
    return [why](const ProductionRun& run) {
      const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
      const std::string said = fmt::format("JORV: {} could not be loaded: {}; it is set aside as {}.corrupt, and the "
                                           "settings are the defaults\n",
                                           parameters.string(), why, parameters.string());
      EXPECT_NE(run.errors().find(said), std::string::npos) << run.errors();
      EXPECT_TRUE(fs::exists(fs::symlink_status(fs::path(parameters).concat(".corrupt"))));
      EXPECT_EQ(run.log().find("Error 899"), std::string::npos) << "licensed: the defaults alone fail the run";
    };
  };
  const Case cases[] = {
      {"interrupted saves",
       [](const ProductionRun& run) {
         for (const char* name : {"airports/EDDF.xml.999999.0.tmp", "airports/learned/LFPG.xml.999998.7.tmp"})
           testing_support::writeFile(run.program / name, "<root");
       },
       0,
       [](const ProductionRun& run) {
         EXPECT_FALSE(fs::exists(run.program / "airports" / "EDDF.xml.999999.0.tmp")) << run.log();
         EXPECT_FALSE(fs::exists(run.program / "airports" / "learned" / "LFPG.xml.999998.7.tmp"));
       }},
      {"a report that cannot be written",
       [](const ProductionRun& run) {
         testing_support::writeFile(run.program / "output" / "info" / "OfflineRegcodes.txt", "last report\n");
         fs::create_directories(run.program / "output" / "info" / "OfflineRegcodes.txt.tmp");  // blocks the write
       },
       0,
       [](const ProductionRun& run) {
         EXPECT_NE(run.log().find("Could not write '"), std::string::npos) << run.log();
         EXPECT_EQ(testing_support::readFile(run.program / "output" / "info" / "OfflineRegcodes.txt"), "last report\n");
       },
       "Could not write '"},
      {"a regcode file a named pipe",
       [](const ProductionRun& run) {
         const fs::path dontUse = run.program / "input" / "my_regcodes" / "dontuse.txt";
         fs::remove(dontUse);
         ASSERT_EQ(::mkfifo(dontUse.c_str(), 0600), 0);
       },
       1,
       [](const ProductionRun& run) {
         EXPECT_NE(run.errors().find("JORV: 'input/my_regcodes/dontuse.txt' is not a regular file: skipped, its "
                                     "regcodes and don't-use titles are not read\n"),
                   std::string::npos)
             << run.errors();
       },
       " don't use liveries"},
      {"Log.txt cannot be written", [](const ProductionRun& run) { fs::create_directories(run.program / "Log.txt"); },
       1,
       [](const ProductionRun& run) {
         EXPECT_NE(run.errors().find("JORV: Start failed before main thread start: Failed to write file Log.txt: Is a directory"),
                   std::string::npos)
             << run.errors();
       }},
      {"Log.txt a link to /dev/full",
       [](const ProductionRun& run) { fs::create_symlink("/dev/full", run.program / "Log.txt"); }, 1,
       [](const ProductionRun& run) {
         const std::string said = "JORV: the log Log.txt cannot be written: No space left on device\n";
         EXPECT_EQ(run.errors().find(said), run.errors().rfind(said)) << "once: " << run.errors();
         EXPECT_NE(run.errors().find(said), std::string::npos) << run.errors();
       }},
      {"Log.txt a named pipe",
       [](const ProductionRun& run) { ASSERT_EQ(::mkfifo((run.program / "Log.txt").c_str(), 0600), 0); }, 1,
       [](const ProductionRun& run) {
         EXPECT_NE(run.errors().find("JORV: Start failed before main thread start: Failed to write file Log.txt: not a regular file"),
                   std::string::npos)
             << run.errors();
       }},
      {"temporaries planted as links to files elsewhere",
       [](const ProductionRun& run) {
         testing_support::writeFile(run.program / "Log.txt", "last run\n");
         testing_support::writeFile(run.root / "mine.txt", "not a log\n");
         fs::create_symlink(run.root / "mine.txt", run.program / "Log0.txt.tmp");
         fs::create_symlink(run.root / "nowhere.xml", run.appdata / "JORV" / "parameters.xml.bak.tmp");
       },
       0,
       [](const ProductionRun& run) {
         EXPECT_EQ(testing_support::readFile(run.root / "mine.txt"), "not a log\n");
         EXPECT_FALSE(fs::exists(run.root / "nowhere.xml"));
         EXPECT_EQ(testing_support::readFile(run.program / "Log0.txt"), "last run\n");
         EXPECT_NE(testing_support::readFile(run.appdata / "JORV" / "parameters.xml.bak").find("RT App"), std::string::npos);
       }},
      {"settings that cannot be saved",
       [](const ProductionRun& run) {
         fs::create_directories(run.appdata / "JORV" / "parameters.xml.tmp" / "full");  // blocks every save
       },
       1,
       [](const ProductionRun& run) {
         EXPECT_NE(run.errors().find("parameters.xml failed: Is a directory\n"), std::string::npos) << run.errors();
       }},
      {"Log0.txt a folder",
       [](const ProductionRun& run) {
         testing_support::writeFile(run.program / "Log.txt", "last run\n");
         fs::create_directories(run.program / "Log0.txt" / "x");
       },
       1,
       [](const ProductionRun& run) {
         EXPECT_TRUE(run.log().starts_with("last run\n")) << "kept in Log.txt";
         EXPECT_NE(run.errors().find("JORV: copy Log.txt -> Log0.txt failed: Is a directory; this run's lines follow "
                                     "the last run's in Log.txt\n"),
                   std::string::npos)
             << run.errors();
       }},
      {"Log0.txt a folder and Log.txt at the bound",
       [](const ProductionRun& run) {
         testing_support::writeFile(run.program / "Log.txt", "last run\n");
         fs::resize_file(run.program / "Log.txt", std::uintmax_t{32} << 20);
         fs::create_directories(run.program / "Log0.txt" / "x");
       },
       1,
       [](const ProductionRun& run) {
         EXPECT_EQ(fs::file_size(run.program / "Log.kept.txt"), std::uintmax_t{32} << 20) << "kept aside whole";
         EXPECT_FALSE(run.log().starts_with("last run")) << "this run starts afresh";
         EXPECT_NE(run.errors().find("; Log.txt of 33554432 bytes is kept as Log.kept.txt and starts afresh\n"),
                   std::string::npos)
             << run.errors();
       }},
      {"settings sound, licensed RT Direct",
       [&](const ProductionRun& run) {
         licensed(run);
         testing_support::writeFile(run.appdata / "JORV" / "parameters.xml",
                                    "<root><parameters><parameter name=\"RT_CHOISE\" value=\"RT Direct\"/></parameters></root>");
       },
       0, [](const ProductionRun& run) { EXPECT_EQ(run.errors(), ""); }},
      {"parameters.xml garbage",
       [&](const ProductionRun& run) {
         licensed(run);
         testing_support::writeFile(run.appdata / "JORV" / "parameters.xml", "\x01garbage");
       },
       1, setAside("No document element found")},
      {"parameters.xml a named pipe",
       [&](const ProductionRun& run) {
         licensed(run);
         fs::remove(run.appdata / "JORV" / "parameters.xml");
         ASSERT_EQ(::mkfifo((run.appdata / "JORV" / "parameters.xml").c_str(), 0600), 0);
       },
       1, setAside("not a regular file")},
      {"parameters.xml a folder",
       [&](const ProductionRun& run) {
         licensed(run);
         fs::remove(run.appdata / "JORV" / "parameters.xml");
         fs::create_directories(run.appdata / "JORV" / "parameters.xml" / "x");
       },
       1, setAside("not a regular file")},
      {"settings that cannot be saved at the start, writable again before the close",
       [](const ProductionRun& run) { fs::create_directories(run.appdata / "JORV" / "parameters.xml.tmp" / "full"); },
       0,
       [](const ProductionRun& run) {
         const std::string text = testing_support::readFile(run.appdata / "JORV" / "parameters.xml");
         for (const char* held : {"\"RT App\"", "\"MAIN_WINDOW_X\"", "\"PROGRAM_VERSION\" value=\"16.8.2\"", "\"RANGE\""})
           EXPECT_NE(text.find(held), std::string::npos) << held << "\n" << text;
         EXPECT_NE(run.errors().find("parameters.xml failed: Is a directory\n"), std::string::npos) << run.errors();
       },
       " airports read\n",
       [](const ProductionRun& run) { fs::remove_all(run.appdata / "JORV" / "parameters.xml.tmp"); }},
      // What could not be read or done is said on stderr and fails the run; the file is kept as it was.
      {"parameters.xml that cannot be read",
       [&](const ProductionRun& run) {
         licensed(run);
         const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
         fs::remove(parameters);
         fs::create_symlink("parameters.xml", parameters);  // a loop: as unreadable as another user's file
       },
       1,
       [](const ProductionRun& run) {
         const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
         EXPECT_NE(run.errors().find(fmt::format("JORV: {} could not be read: Too many levels of symbolic links; it is "
                                                 "left as it is, nothing is saved to it, and the settings are the "
                                                 "defaults\n",
                                                 parameters.string())),
                   std::string::npos)
             << run.errors();
         EXPECT_EQ(fs::read_symlink(parameters), "parameters.xml") << "never replaced";
         EXPECT_FALSE(fs::exists(fs::path(parameters).concat(".corrupt")));
         EXPECT_EQ(run.log().find("Error 899"), std::string::npos);
       }},
      {"RT_CHOISE a typo",
       [&](const ProductionRun& run) {
         licensed(run);
         testing_support::writeFile(
             run.appdata / "JORV" / "parameters.xml",
             "<root><parameters><parameter name=\"RT_CHOISE\" value=\"RT app\"/></parameters></root>");
       },
       1,
       [](const ProductionRun& run) {
         EXPECT_EQ(run.errors(), "JORV: Invalid traffic source 'RT app', using 'RT Direct'\n");
         EXPECT_NE(run.log().find("==> Invalid traffic source 'RT app', using 'RT Direct'\n"), std::string::npos);
       }},
      {"no simulator installed", [](const ProductionRun& run) { fs::remove_all(run.packages()); }, 1,
       [](const ProductionRun& run) {
         EXPECT_NE(run.errors().find("JORV: no simulator install path is known: JORV found no MSFS 2024 installation "
                                     "and none was picked\n"),
                   std::string::npos)
             << run.errors();
         EXPECT_NE(run.log().find(" Exiting: INSTALL PATH MISSING\n"), std::string::npos) << run.log();
       },
       " Exiting: "},
      {"huge parameters.xml",
       [](const ProductionRun& run) {
         const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
         fs::copy_file(parameters, fs::path(parameters).concat(".bak"));
         std::string nested = "<root>";
         for (int i = 0; i < 400'000; ++i) nested += "<a>";
         testing_support::writeFile(parameters, nested);
       },
       0,
       [](const ProductionRun& run) {
         const fs::path parameters = run.appdata / "JORV" / "parameters.xml";
         EXPECT_NE(run.log().find("could not be loaded: larger than 1048576 bytes, restoring from "), std::string::npos)
             << run.log();
         EXPECT_NE(testing_support::readFile(parameters).find("RT App"), std::string::npos);
         EXPECT_EQ(fs::file_size(fs::path(parameters).concat(".corrupt")), 6u + 3u * 400'000u) << "kept aside";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProductionRun run;
    run.chooseRTApp();
    c.arrange(run);
    if (c.closeAfter) {
      const pid_t pid = run.start(600);
      auto written = [&] { return fs::exists(run.program / "Log.txt") && run.log().find(c.closeAfter) != std::string::npos; };
      for (int i = 0; i < 6000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (c.beforeClose) c.beforeClose(run);
      ::kill(pid, SIGTERM);
      EXPECT_EQ(ProductionRun::wait(pid), c.exitCode) << run.log() << run.errors();
    } else {
      EXPECT_EQ(run.run(1.0), c.exitCode) << run.log() << run.errors();
    }
    c.check(run);
  }
}

// A service manager's stop ends the run in order, as the close button would.
TEST(ProgramRun, SigtermClosesTheWindowAndEndsInOrder) {
  ProductionRun run;
  run.chooseRTApp();
  const pid_t pid = run.start(600);
  // The set-up's lines reach the file when it is done.
  auto setUp = [&] { return fs::exists(run.program / "Log.txt") && run.log().find(" airports read\n") != std::string::npos; };
  for (int i = 0; i < 3000 && !setUp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(setUp()) << run.errors();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ProductionRun::wait(pid), 0) << run.errors();
  const std::string log = run.log();
  std::size_t from = 0;
  for (const char* line : {" Exiting: USER CLOSED SIM\n", "Shutdown cleanup completed; posting MSG_EXIT\n",
                           "MAIN_WINDOW_X=400\n", "MAIN_WINDOW_Y=20\n"}) {
    const auto found = log.find(line, from);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    from = found;
  }
  EXPECT_TRUE(log.ends_with("Z\n")) << "the closing date line, flushed";
}

// RT Direct without a licence: the start-up stops at the licence prompt and its error. The
// unattended run's timer and a first SIGTERM still close the program in order, promptly.
TEST(ProgramRun, WithoutALicenceTheCloseStillEndsTheRunInOrder) {
  // A licence that is a named pipe (nobody writes to it) or far too big counts as none.
  const struct {
    const char* licence;
    bool bySignal;
    const char* problem;
    // Closed at once, the close comes before the error and names the end, yet the run failed.
    bool closedFirst = false;
  } cases[] = {{"none", false, nullptr},
               {"none", true, nullptr},
               {"named pipe", false, "'. Problem: not a regular file"},
               {"oversized", true, "'. Problem: larger than 65536 bytes"},
               {"none", false, nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.licence);
    const bool bySignal = c.bySignal;
    ProductionRun run;  // RT Direct, the default, and no licence anywhere
    const fs::path licence = run.program / "RealTraffic.lic";
    if (c.licence == std::string("named pipe")) {
      ASSERT_EQ(::mkfifo(licence.c_str(), 0600), 0);
    }
    if (c.licence == std::string("oversized"))
      testing_support::writeFile(licence, "{\"License\":\"" + std::string(1 << 20, 'x') + "\"}");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = run.start(bySignal ? 600 : c.closedFirst ? 0.001 : 3);
    if (bySignal) {
      // The error's lines reach the file late: some seconds in, the run holds its error line.
      auto held = [&] {
        return fs::exists(run.program / "Log.txt") && run.log().find(" Exiting: SYSTEM ERROR") != std::string::npos;
      };
      for (int i = 0; i < 800 && !held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::kill(pid, SIGTERM);
    }
    EXPECT_EQ(ProductionRun::wait(pid), 1) << "a run that ends on a fault says so\n" << run.errors();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string log = run.log();
    // Far inside the SIGTERM run's 600-s timer, and whatever a busy machine under the sanitizers
    // takes to start and close the program: a close that did not work would not end the run.
    EXPECT_LT(seconds, 120.0) << (bySignal ? "SIGTERM" : "timer") << "\n" << log;
    EXPECT_NE(log.find("Error 899: No valid RT license"), std::string::npos) << log;
    if (c.problem) {
      EXPECT_NE(log.find(c.problem), std::string::npos) << log;
    }
    const char* exiting = c.closedFirst ? " Exiting: USER CLOSED SIM" : " Exiting: SYSTEM ERROR";
    EXPECT_NE(log.find(exiting), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown cleanup completed; posting MSG_EXIT\n"), std::string::npos) << log;
    // Said where whoever started it sees it too: the window may be seen by nobody, and the log
    // may be what could not be written.
    const std::string errors = run.errors();
    EXPECT_NE(errors.find("JORV: 899: No valid RT license"), std::string::npos) << errors;
    if (!c.closedFirst) {
      EXPECT_NE(errors.find(" Exiting: SYSTEM ERROR\n"), std::string::npos) << errors;
    }
  }
}

}  // namespace
