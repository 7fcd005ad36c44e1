// Flight plans: the file's exact bytes, the folder from set-up to shutdown, and nothing at all
// with MSFS 2024.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <utility>

#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "liveries/ac_identity.h"
#include "tests/support/test_support.h"
#include "traffic/flight_plans.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

// Builds an identity with only a category and, when given, the two airport codes; a null code
// leaves that field unset, and the plan then writes it as an empty element.
AcIdentity lf_identity(AcCategory category, const char* origin = nullptr, const char* destination = nullptr) {
  AcIdentity aircraft;
  aircraft.category = category;
  if (origin) aircraft.origin = IataCode(origin);
  if (destination) aircraft.destination = IataCode(destination);
  return aircraft;
}

class FlightPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("JORV_APPDATA", dir_.path().c_str(), 1);
    // The program folders are reset after JORV_APPDATA points at the temporary folder, so they are
    // worked out again from it.
    gf_resetProgramFolders();
    gf_openLog();
    gf_publishSimChoice(SimChoice{1, 0});
  }
  void TearDown() override {
    // Teardown undoes set-up: the sim choice goes back to its default, and the folders are reset
    // once the variable is gone so the next test does not keep this one's paths.
    gf_publishSimChoice(SimChoice{});
    gf_closeLog();
    ::unsetenv("JORV_APPDATA");
    gf_resetProgramFolders();
  }
  std::string log() {
    // Flushes first so that lines logged just now are already in Log.txt when it is read.
    gf_flushLog();
    return readFile(dir_ / "Log.txt");
  }

  testing_support::TempDir dir_;
  testing_support::ScopedCurrentDir cwd_{dir_.path()};
  // The plans are expected in JORV/orig_dest under the folder JORV_APPDATA names.
  const fs::path folder_ = dir_.path() / "JORV" / "orig_dest";
};

TEST_F(FlightPlanTest, PlanBytesAndFlightRules) {
  ASSERT_TRUE(gf_ensureFlightPlanFolder());
  ASSERT_EQ(gf_flightPlanFolder(), folder_);
  // A plan's file is named by its number, so 4711 gives 4711.pln in the folder passed in.
  const fs::path path = gf_flightPlanPath(folder_, 4711);
  EXPECT_EQ(path, folder_ / "4711.pln");
  ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity(AcCategory::large, "AMS", "JFK")));
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
            "<FlightPlan.FlightPlan>\n<FPType>IFR</FPType>\n<DepartureID>AMS</DepartureID>\n"
            "<DestinationID>JFK</DestinationID>\n</FlightPlan.FlightPlan>\n</SimBase.Document>\n");

  // Rewritten in place; without origin and destination the elements stay, empty.
  constexpr std::pair<AcCategory, const char*> kRules[] = {
      {AcCategory::none, "VFR"},  {AcCategory::twoprops, "IFR"},         {AcCategory::buzjet, "IFR"},
      {AcCategory::heavy, "IFR"}, {AcCategory::high_performance, "VFR"}, {AcCategory::rotorcraft, "VFR"}};
  // Each category rewrites the same path; none, high_performance and rotorcraft give VFR, and the
  // others give IFR.
  for (const auto& [category, rules] : kRules) {
    ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity(category)));
    EXPECT_NE(readFile(path).find(fmt::format("\n<FPType>{}</FPType>\n<DepartureID></DepartureID>\n"
                                              "<DestinationID></DestinationID>\n</FlightPlan.FlightPlan>\n",
                                              rules)),
              std::string::npos)
        << "category " << static_cast<int>(category);
  }
  // A link planted under the temporary's name is replaced, not written through.
  testing_support::writeFile(dir_ / "mine.txt", "not a plan");
  // A link sits where the writer's temporary file (the path plus .tmp) goes. The write must still
  // succeed, leave the link's target unchanged and leave only the plan in the folder.
  fs::create_symlink(dir_ / "mine.txt", path.string() + ".tmp");
  ASSERT_TRUE(gf_writeFlightPlan(path, lf_identity(AcCategory::large)));
  EXPECT_EQ(readFile(dir_ / "mine.txt"), "not a plan");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FlightPlanTest, FolderLivesFromSetUpToShutdown) {
  ASSERT_TRUE(gf_ensureFlightPlanFolder());
  EXPECT_TRUE(gf_ensureFlightPlanFolder());  // already there
  ASSERT_TRUE(gf_writeFlightPlan(gf_flightPlanPath(folder_, 7), lf_identity(AcCategory::large)));
  ASSERT_TRUE(gf_writeFlightPlan(gf_flightPlanPath(folder_, 8), lf_identity(AcCategory::large)));
  EXPECT_TRUE(gf_removeFlightPlan(7));
  // The second removal of plan 7 returns false because its file is already gone.
  EXPECT_FALSE(gf_removeFlightPlan(7));
  EXPECT_TRUE(gf_removeFlightPlanFolder());  // with plan 8 still in it
  EXPECT_FALSE(fs::exists(folder_));
  // Removing a folder that no longer exists reports false.
  EXPECT_FALSE(gf_removeFlightPlanFolder());
}

TEST_F(FlightPlanTest, AFileInTheFolderPlaceIsRefused) {
  fs::create_directories(folder_.parent_path());
  // A plain file takes the folder's place, so ensuring fails with the not-a-directory message and
  // never attempts a creation.
  testing_support::writeFile(folder_, "");
  EXPECT_FALSE(gf_ensureFlightPlanFolder());
  const std::string text = log();
  EXPECT_NE(text.find(fmt::format("Flight-plan path '{}' is not a directory\n", folder_.string())), std::string::npos);
  EXPECT_EQ(text.find("Could not create"), std::string::npos);
}

TEST_F(FlightPlanTest, NothingWithMsfs2024) {
  // Choice {2, 0} turns every flight-plan call off: there is no folder path, and nothing is
  // created, written or removed.
  gf_publishSimChoice(SimChoice{2, 0});
  EXPECT_FALSE(gf_flightPlanFolder());
  EXPECT_FALSE(gf_ensureFlightPlanFolder());
  EXPECT_FALSE(fs::exists(folder_));
  // What a 2020 run left behind stays untouched.
  fs::create_directories(folder_);
  testing_support::writeFile(folder_ / "7.pln", "x");
  EXPECT_FALSE(gf_writeFlightPlan(folder_ / "8.pln", lf_identity(AcCategory::large)));
  EXPECT_FALSE(gf_removeFlightPlan(7));
  EXPECT_FALSE(gf_removeFlightPlanFolder());
  EXPECT_FALSE(fs::exists(folder_ / "8.pln"));
  EXPECT_TRUE(fs::exists(folder_ / "7.pln"));
}

}  // namespace
