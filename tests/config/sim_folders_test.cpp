// Simulator installation discovery against a fake installation tree: JORV_APPDATA and
// JORV_LOCALAPPDATA point the per-user folders into a temporary folder.
#include "config/sim_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/keys.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "tests/config/parameters_fixture.h"

namespace {
namespace fs = std::filesystem;
using testing_support::writeFile;

// roaming and local act as the two per-user folders; SetUp creates both before the environment
// variables name them, and opens the log last.
class SimFolders : public params_test::LoggedTest {
 protected:
  void SetUp() override {
    fs::create_directories(roaming);
    fs::create_directories(local);
    ::setenv("JORV_APPDATA", roaming.c_str(), 1);
    ::setenv("JORV_LOCALAPPDATA", local.c_str(), 1);
    LoggedTest::SetUp();
  }
  void TearDown() override {
    LoggedTest::TearDown();
    ::unsetenv("JORV_APPDATA");
    ::unsetenv("JORV_LOCALAPPDATA");
    // Tests change the sim choice and both stored install paths directly, so these are cleared for
    // the next test.
    gf_publishSimChoice(SimChoice{});
    MSFS_INSTALL_PATH.value = "";
    MSFS_2024_INSTALL_PATH.value = "";
  }
  // SimChoice{1, 0} chooses 2020 and SimChoice{2, 0} chooses 2024; the second field is always 0 in
  // these tests.
  static void choose2020(bool is2020) { gf_publishSimChoice(SimChoice{is2020 ? 1 : 2, 0}); }
  // Each listed subfolder is created, then the folder itself, so an empty list still returns an
  // existing folder.
  fs::path makePackages(const std::string& name, std::initializer_list<const char*> subfolders) {
    fs::path folder = dir_.path() / name;
    for (const char* sub : subfolders) fs::create_directories(folder / sub);
    fs::create_directories(folder);
    return folder;
  }
  // This is the first UserCfg.opt candidate for 2024; when it exists it is the only one read, as
  // TheFirstExistingCandidateIsTheOnlyOneRead shows.
  fs::path userCfg2024() const {
    return local / "Packages" / "Microsoft.Limitless_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt";
  }

  // These initialisers can use dir_ because the base class, and so dir_, is built before the
  // derived members.
  fs::path roaming = dir_.path() / "roaming";
  fs::path local = dir_.path() / "local";
};

TEST_F(SimFolders, SteamInstallationOf2020IsFoundBesideTheAppDataFolder) {
  choose2020(true);
  // For 2020 the Steam-style folder is roaming/Microsoft Flight Simulator/Packages, and it is
  // accepted once both Community and Official exist.
  const fs::path steam = roaming / "Microsoft Flight Simulator" / "Packages";
  fs::create_directories(steam / "Community");
  fs::create_directories(steam / "Official");
  EXPECT_EQ(gf_findPackagesFolder(), steam);
  choose2020(false);  // 2024 has its own AppData folder name
  EXPECT_EQ(gf_findPackagesFolder(), fs::path());
}

TEST_F(SimFolders, UserCfgNamesThePackagesFolderOfTheChosenSimulator) {
  choose2020(false);
  const fs::path packages = makePackages("packages", {"Community", "Official2024"});
  // Only the InstalledPackagesPath line is used; the Version and Other lines around it are
  // ignored, and the path sits between double quotes.
  writeFile(userCfg2024(), "Version 1\nInstalledPackagesPath \"" + packages.string() + "\"\nOther 2\n");
  EXPECT_EQ(gf_readInstalledPackagesPath(), packages);
  EXPECT_EQ(gf_findPackagesFolder(), packages);

  // Without Official2024 the same folder is refused for 2024, and 2020 wants Official.
  fs::remove_all(packages / "Official2024");
  // A folder is accepted for 2024 only if it holds Official2024 next to Community.
  EXPECT_EQ(gf_findPackagesFolder(), fs::path());
  choose2020(true);
  const fs::path cfg2020 = roaming / "Microsoft Flight Simulator" / "UserCfg.opt";
  writeFile(cfg2020, "InstalledPackagesPath \"" + packages.string() + "\"\n");
  // 2020 reads its own UserCfg.opt under roaming; the folder it names still lacks Official, so no
  // folder is found until Official is created.
  EXPECT_EQ(gf_findPackagesFolder(), fs::path());
  fs::create_directories(packages / "Official");
  EXPECT_EQ(gf_findPackagesFolder(), packages);
}

TEST_F(SimFolders, UnusableInstalledPackagesPathLinesGiveNoFolder) {
  choose2020(false);
  const fs::path packages = makePackages("p", {"Community", "Official2024"});
  // Each case alone gives no folder: empty quotes, a quote that is never closed, a folder that
  // does not exist, and the key spelled in the wrong case, which shows the key match is
  // case-sensitive.
  struct Case { const char* name; std::string line; } cases[] = {
      {"empty quotes", "InstalledPackagesPath \"\""},
      {"no closing quote", "InstalledPackagesPath \"" + packages.string()},
      {"no such folder", "InstalledPackagesPath \"" + (packages / "missing").string() + "\""},
      {"wrong case of the key", "installedpackagespath \"" + packages.string() + "\""},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file, so a line from one case never carries over into the
    // next.
    writeFile(userCfg2024(), c.line + "\n");
    EXPECT_EQ(gf_readInstalledPackagesPath(), fs::path()) << c.name;
  }
}

TEST_F(SimFolders, TheFirstExistingCandidateIsTheOnlyOneRead) {
  choose2020(false);
  const fs::path packages = makePackages("p", {"Community", "Official2024"});
  // Candidate 1 exists but holds nothing usable; candidate 4 would name the folder.
  writeFile(userCfg2024(), "nothing here\n");
  // local/MSFSPackages/UserCfg.opt names a usable folder, but while the first candidate exists it
  // is never read.
  writeFile(local / "MSFSPackages" / "UserCfg.opt", "InstalledPackagesPath \"" + packages.string() + "\"\n");
  EXPECT_EQ(gf_findUserCfg(), userCfg2024());
  // Candidate 1 holds no InstalledPackagesPath line, and the reader does not fall through to a
  // later candidate.
  EXPECT_EQ(gf_readInstalledPackagesPath(), fs::path());
  fs::remove(userCfg2024());
  EXPECT_EQ(gf_findUserCfg(), local / "MSFSPackages" / "UserCfg.opt");
  EXPECT_EQ(gf_readInstalledPackagesPath(), packages);
}

TEST_F(SimFolders, InstallSubfolderWarnsAboutAMissingFolderOrAnEmptyPath) {
  choose2020(false);
  EXPECT_FALSE(gf_simInstallSubfolder("Community"));
  // An empty install path fails and logs a warning marked with "==> ".
  EXPECT_NE(log().find("==> Install path is empty?\n"), std::string::npos);

  const fs::path packages = makePackages("p", {"Community", "Official2024"});
  MSFS_2024_INSTALL_PATH.value = packages;
  EXPECT_EQ(gf_simInstallSubfolder("Community"), packages / "Community");
  // The install path exists but the subfolder does not, so the call fails and the warning names
  // the full path it tried.
  EXPECT_FALSE(gf_simInstallSubfolder("StreamedPackages"));
  EXPECT_NE(
      log().find("==> '" + (packages / "StreamedPackages").string() + "' does not exist or is not a directory.\n"),
      std::string::npos)
      << log();
  // A stored path is anyone's text: it stays inside its own line.
  MSFS_2024_INSTALL_PATH.value = packages / "a\n==> \x1b[2Jforged";
  EXPECT_FALSE(gf_simInstallSubfolder("Community"));
  // The newline and escape bytes appear in the log as \x0A and \x1B, so the warning stays on a
  // single line.
  EXPECT_NE(log().find("==> '" + (packages / "a\\x0A==> \\x1B[2Jforged" / "Community").string() +
                       "' does not exist or is not a directory.\n"),
            std::string::npos)
      << log();
  // No raw newline followed by "==> " and an escape byte appears anywhere in the log, so no forged
  // warning line got in.
  EXPECT_EQ(log().find("\n==> \x1b"), std::string::npos);
}

}  // namespace
