/*
 * Drives gf_checkForUpdates against the fixture's server, which the constructor loads with a
 * versions list advertising 16.9.0 and a release-notes file, so each test only has to publish,
 * break or leave out the zipped installer. A successful update leaves the installer, release notes
 * and a README in new_version, opens that folder and stops the program for the new version. Any
 * download, unzip or verification failure throws code 112, leaves nothing behind and keeps the
 * program running, which expectFailedUpdate checks in one place. The last two tests call the
 * version reader and the rights message on their own.
 */
#include <fmt/format.h>

#include "core/user_exception.h"
#include "refdata/program_update.h"
#include "tests/refdata/update_fixture.h"

namespace refdata_testing {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// The advertised version: an installer built by fakeInstaller(kWeb) matches it, and any other
// product version must be refused.
const VersionData kWeb(16, 9, 0);
// The download looks for the archive at this server path, so leaving it unpublished is enough to
// make the download fail.
constexpr const char* kArchivePath = "release/JORV_latest_version.zip";

class ProgramUpdateTest : public CheckFixture {
 protected:
  ProgramUpdateTest() {
    // Boxes are recorded as "title: text" instead of being shown, so a test can compare them as
    // plain strings.
    setup.programUpdate.messageBox = [this](std::string_view text, std::string_view title) {
      messageBoxes.push_back(std::string(title) + ": " + std::string(text));
    };
    // The doubled braces escape fmt placeholders, giving a JSON object with the program version
    // and a data-set version of 3.0.0.
    server.putFile("versions.json", fmt::format(R"({{"msfs": {}, "dbase": {}}})", versionJson(kWeb),
                                                versionJson({3, 0, 0})));
    server.putFile("docs/ReleaseNotes.pdf", "%PDF release notes");
  }

  void publishInstaller(const std::string& installer, const std::string& name = "JORV_setup.exe") {
    // The "setup/" folder entry is not counted as a file: this archive passes, while the two-entry
    // archive without a folder is refused for holding 2 files.
    server.putFile(kArchivePath, zipBytes({{"setup/", ""}, {"setup/" + name, installer}}));
  }

  // Expects the update to fail with code 112 and the program folder to be as before.
  void expectFailedUpdate() {
    try {
      // Every failure must surface as a UserRelatedException; any other exception type escapes the
      // try and fails the test.
      gf_checkForUpdates(setup);
      ADD_FAILURE() << "no exception";
    } catch (const jrv::UserRelatedException& e) {
      EXPECT_EQ(e.code, 112);
      EXPECT_STREQ(e.what(),
                   "112: The downloading/unzipping of the new version failed? Try manually via the Tavorine website");
    }
    // Neither the extracted installer nor the downloaded zip may stay behind after a refusal.
    EXPECT_EQ(filesIn(dir_ / "new_version"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir_ / "latest_version.zip"));
    EXPECT_FALSE(fs::exists(dir_ / "install_new_version.exe"));
    // A failed update must not request a stop.
    EXPECT_TRUE(gf_isRunning());
  }

  std::vector<std::string> messageBoxes;
};

TEST_F(ProgramUpdateTest, ANewerVersionEndsInNewVersionFolderAndTheNewVersionStop) {
  const std::string installer = fakeInstaller(kWeb, 300000);
  publishInstaller(installer);
  // A leftover from an earlier update: the expected listing below lacks it, so new_version is
  // emptied before the new files go in.
  writeFile(dir_ / "new_version" / "install_old_version.exe", "from an earlier update");

  // The call returns false when the update went ahead and a stop was requested.
  EXPECT_FALSE(gf_checkForUpdates(setup));

  EXPECT_EQ(filesIn(dir_ / "new_version"),
            (std::vector<std::string>{"README.txt", "ReleaseNotes.pdf", "install_new_version.exe"}));
  EXPECT_EQ(readFile(dir_ / "new_version" / "install_new_version.exe"), installer);
  EXPECT_EQ(readFile(dir_ / "new_version" / "ReleaseNotes.pdf"), "%PDF release notes");
  // The README ends with the text gf_installerRightsMessage gives when no Administrator is needed.
  EXPECT_EQ(readFile(dir_ / "new_version" / "README.txt"),
            "Deze installer installeert JORV 16.9.0.\n\nA new version is available.\n"
            "The installer can be executed normally (no Administrator rights required).\n");
  EXPECT_FALSE(fs::exists(dir_ / "latest_version.zip"));
  EXPECT_FALSE(fs::exists(dir_ / "install_new_version.exe"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], fs::absolute(dir_.path()) / "new_version");
  EXPECT_TRUE(messageBoxes.empty());
  ASSERT_FALSE(gf_isRunning());
  EXPECT_EQ(gf_stopRequest()->reason, StopReason::NewVersion);
  EXPECT_EQ(gf_stopRequest()->restartDelaySeconds, 0u);
  EXPECT_TRUE(logHas("Downloaded installer ProductVersion 16.9.0 verified"));
  // The server also advertises a newer data-set version, which is left alone until the new program
  // runs.
  EXPECT_FALSE(fs::exists(dir_ / "input" / "dbase.enc")) << "data sets wait for the new program";
}

// A bad archive or installer is refused and removed; the log says why.
TEST_F(ProgramUpdateTest, ABadArchiveOrInstallerIsRefused) {
  struct Case { const char* what; std::string archive; std::string logged; };
  // Each archive trips a different check: the file count, the installer size, a version mismatch,
  // a missing version resource, and a body that is not a zip at all.
  const Case cases[] = {
      {"two files", zipBytes({{"a.exe", fakeInstaller(kWeb)}, {"b.txt", "readme"}}),
       "==> Update archive contains 2 files instead of exactly one"},
      {"empty installer", zipBytes({{"setup.exe", ""}}), "==> Invalid installer size in update archive: 0 bytes"},
      {"another product version", zipBytes({{"setup/", ""}, {"setup/JORV_setup.exe", fakeInstaller({16, 9, 1})}}),
       "==> Downloaded installer ProductVersion 16.9.1 does not match web version 16.9.0"},
      {"no product version", zipBytes({{"setup/", ""}, {"setup/JORV_setup.exe", "MZ no version resource in here"}}),
       "==> Downloaded installer has no readable ProductVersion"},
      {"no archive", "<html>not a zip</html>", "==> Could not open " + (dir_ / "latest_version.zip").string()},
  };
  // One fixture serves every case, so each expectFailedUpdate also shows that the case before it
  // cleaned up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.putFile(kArchivePath, c.archive);
    expectFailedUpdate();
    EXPECT_TRUE(logHas(c.logged));
  }
}

TEST_F(ProgramUpdateTest, AFailedArchiveDownloadIsShownAndEndsTheUpdate) {
  expectFailedUpdate();  // nothing published under release/
  EXPECT_TRUE(logHas("Downloading program installer file version 16.9.0 failed"));
  // The failed download is followed by a second log line about the installer file that never
  // appeared.
  EXPECT_TRUE(logHas("==> " + (dir_ / "install_new_version.exe").string() + " does not exists?"));
}

TEST_F(ProgramUpdateTest, WhenTheFolderCannotBeShownTheUserIsToldAndTheProgramStillStops) {
  publishInstaller(fakeInstaller(kWeb));
  server.removeFile("docs/ReleaseNotes.pdf");
  // The folder opening is made to fail, and with the release notes removed their download fails
  // too, yet neither failure stops the update.
  openSucceeds = false;

  EXPECT_FALSE(gf_checkForUpdates(setup));

  // Only the failed folder opening reaches the user; the missing release notes are only logged.
  EXPECT_EQ(messageBoxes, std::vector<std::string>{"JORV: Could not open File Explorer at new version"});
  EXPECT_TRUE(logHas("Opening file explorer at the new version failed? Try manually via the Tavorine website."));
  EXPECT_TRUE(logHas("==> could not download " + server.baseUrl() + "docs/ReleaseNotes.pdf to "));
  EXPECT_EQ(filesIn(dir_ / "new_version"), (std::vector<std::string>{"README.txt", "install_new_version.exe"}));
  ASSERT_FALSE(gf_isRunning());
  EXPECT_EQ(gf_stopRequest()->reason, StopReason::NewVersion);
}

TEST(ExecutableProductVersion, IsReadFromTheVersionResourceWhereverItSits) {
  testing_support::TempDir scratch;
  struct Case { const char* name; std::string bytes; std::optional<VersionData> expected; };
  // Pieces of 1 MiB are scanned; a block across the first boundary must still be found.
  const std::size_t acrossBoundary = (1u << 20) - 20;
  const Case cases[] = {
      {"near the start", fakeInstaller({1, 2, 3}, 100), VersionData(1, 2, 3)},
      {"across a piece boundary", fakeInstaller({65535, 0, 7}, acrossBoundary), VersionData(65535, 0, 7)},
      {"wrong signature", fakeInstaller({1, 2, 3}, 100, 0xFEEF04BC), std::nullopt},
      {"a bad block before a good one",
       fakeInstaller({9, 9, 9}, 100, 0x12345678) + fakeInstaller({4, 5, 6}, 10), VersionData(4, 5, 6)},
      {"cut off inside the block", fakeInstaller({1, 2, 3}, 100).substr(0, 100 + 60), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch / "setup.exe";
    writeFile(file, c.bytes);
    EXPECT_EQ(gf_readExecutableProductVersion(file), c.expected);
  }
  // A missing file gives no version instead of throwing.
  EXPECT_EQ(gf_readExecutableProductVersion(scratch / "missing.exe"), std::nullopt);
}

// Administrator rights are asked for only when the target lies under one of the roots and cannot
// be written; true as the third argument always gives the normal text.
TEST(InstallerRightsMessage, AskForAnAdministratorOnlyForAnUnwritableProgramFilesFolder) {
  testing_support::TempDir scratch;
  const fs::path programFiles = scratch / "Program Files";
  fs::create_directories(programFiles / "Writable");
  const std::string admin = "A new version is available. Run the installer as Administrator";
  const std::string normal =
      "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";
  // A folder that does not exist can't be written to, whoever runs the tests.
  const fs::path locked = programFiles / "JORV";

  EXPECT_EQ(gf_installerRightsMessage(locked, {programFiles}, false), admin);
  EXPECT_EQ(gf_installerRightsMessage(locked, {programFiles}, true), normal);
  EXPECT_EQ(gf_installerRightsMessage(programFiles / "Writable", {programFiles}, false), normal);
  // The probe's name planted as a link: replaced, the file it points at left whole.
  testing_support::writeFile(scratch / "mine.txt", "not a probe");
  // The probe's file name is already taken by a link to mine.txt: the check must still find the
  // folder writable and leave the linked file's text as it was.
  fs::create_symlink(scratch / "mine.txt", programFiles / "Writable" / ".write_test.tmp");
  EXPECT_EQ(gf_installerRightsMessage(programFiles / "Writable", {programFiles}, false), normal);
  EXPECT_EQ(readFile(scratch / "mine.txt"), "not a probe");
  // A sibling folder whose name only begins with the root's name is not under that root.
  EXPECT_EQ(gf_installerRightsMessage(scratch / "Program Files (other)" / "JORV", {programFiles}, false), normal);
  EXPECT_EQ(gf_installerRightsMessage("/optional/JORV", {"/opt"}, false), normal);
  // A trailing slash on the root still matches, and the missing folder can't be written to.
  EXPECT_EQ(gf_installerRightsMessage("/opt/no-such-JORV", {"/opt/"}, false), admin);
  // The ".." is resolved before comparing, so this path leaves /opt and counts as outside it.
  EXPECT_EQ(gf_installerRightsMessage("/opt/../no-such-JORV", {"/opt"}, false), normal);
}

}  // namespace
}  // namespace refdata_testing
