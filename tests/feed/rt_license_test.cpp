/*
 * Tests how the program finds, asks for, saves and rejects a RealTraffic license or API-token.
 * Each test runs in a fresh temporary folder: that folder is made the current directory,
 * JORV_APPDATA points at a "roaming" folder inside it, and the log is opened there. TearDown
 * undoes all of this, including the prompt hook and the global credential, so no test sees
 * another's state. A test installs a scripted prompt with answerPrompt and calls
 * gf_readRTLicenseOrToken, gf_readLicenseFile or gf_writeLicenseFile. It then checks
 * g_rtCredential, the file's content and permissions, and the lines that logText reads back from
 * Log.txt.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/user_exception.h"
#include "feed/rt_license.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

// The program's folder is the current one; the RealTraffic app's folder sits under a roaming
// AppData of the test's own.
class LicenseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps any value the environment already had, so TearDown restores it instead of unsetting
    // it.
    const char* previous = std::getenv("JORV_APPDATA");
    if (previous) previousAppData_ = previous;
    ::setenv("JORV_APPDATA", (dir_.path() / "roaming").c_str(), 1);
    fs::create_directories(dir_.path() / "program");
    // The program folder must exist before it becomes the current directory; the optional lets
    // TearDown restore the old directory before the environment is put back.
    cwd_.emplace(dir_.path() / "program");
    // The log is opened after the directory change, so Log.txt lands in the program folder where
    // logText reads it.
    gf_openLog();
  }
  void TearDown() override {
    gf_closeLog();
    // Removes the prompt, whose lambda captures this fixture, so a later test that never calls
    // answerPrompt cannot reach a destroyed object.
    gf_setLicensePrompt(nullptr, ui::Hwnd::null);
    // g_rtCredential is global; clearing it keeps one test's credential from satisfying the next.
    g_rtCredential.clear();
    cwd_.reset();
    if (previousAppData_) ::setenv("JORV_APPDATA", previousAppData_->c_str(), 1);
    else ::unsetenv("JORV_APPDATA");
  }
  fs::path appFile() const { return dir_.path() / "roaming" / "InsideSystems" / "RealTraffic.lic"; }
  fs::path ownFile() const { return dir_.path() / "program" / "RealTraffic.lic"; }
  std::string logText() {
    // Flushes first, so lines written since the last read are on disk before the file is read.
    gf_flushLog();
    return readFile(dir_.path() / "program" / "Log.txt");
  }
  // A prompt that answers with typed (none: Cancel) and counts its calls.
  void answerPrompt(std::optional<std::string> typed) {
    gf_setLicensePrompt(
        [this, typed](ui::Hwnd, const TextPromptRequest& request) {
          // Counts each call and records the last request; returning an empty optional acts as
          // Cancel.
          ++prompts_;
          lastRequest_ = request;
          return typed;
        },
        ui::Hwnd::null);
  }

  int prompts_ = 0;
  TextPromptRequest lastRequest_;

 private:
  testing_support::TempDir dir_;
  std::optional<testing_support::ScopedCurrentDir> cwd_;
  std::optional<std::string> previousAppData_;
};

TEST_F(LicenseTest, FirstRunCreatesTheTemplateAsksAndSavesTheLicense) {
  // No license file exists anywhere, so the prompt is shown and its answer is written to the
  // program folder's file.
  answerPrompt("ABC-123&x=1");
  gf_readRTLicenseOrToken();
  EXPECT_EQ(prompts_, 1);
  EXPECT_EQ(lastRequest_.title, "RealTraffic license");
  EXPECT_EQ(lastRequest_.label, "License / token:");
  EXPECT_EQ(lastRequest_.maxChars, 60u);
  EXPECT_EQ(g_rtCredential, "ABC-123&x=1");
  // The typed value is stored with "Name" set to "unknown".
  EXPECT_EQ(readFile(ownFile()), R"({"License":"ABC-123&x=1","Name":"unknown"})");
  EXPECT_NE(logText().find("Your RealTraffic license was taken from 'RealTraffic.lic'"), std::string::npos);
}

TEST_F(LicenseTest, TheSavedLicenseIsTheOwnersAloneAndReplacesAWorldReadableOne) {
  // A file of an earlier version, and a temporary of a killed save, open to everyone.
  writeFile(ownFile(), R"({"License":"fill in your API-token here","Name":"unknown"})");
  // A leftover ".tmp" sibling, world-readable like the old file, must be gone after the save.
  writeFile(fs::path(ownFile()) += ".tmp", "left over");
  fs::permissions(ownFile(), fs::perms::all);
  fs::permissions(fs::path(ownFile()) += ".tmp", fs::perms::all);
  answerPrompt("rt_secret");
  gf_readRTLicenseOrToken();
  EXPECT_EQ(readFile(ownFile()), R"({"License":"rt_secret","Name":"unknown"})");
  // Masking with perms::all compares only the permission bits, which must be exactly owner read
  // and write (0600).
  EXPECT_EQ(fs::status(ownFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(fs::path(ownFile()) += ".tmp"));
}

TEST_F(LicenseTest, TheAppsOwnFileWinsAndIsLeftAlone) {
  const std::string content = "{\n \"License\": \"rt_token42\",\n \"Name\": \"Someone\"\n}\n";
  fs::create_directories(appFile().parent_path());
  writeFile(appFile(), content);
  // The program folder's file holds another value; the app folder's file must win, so no prompt is
  // shown and the file is not rewritten.
  writeFile(ownFile(), R"({"License":"other","Name":"unknown"})");
  answerPrompt("typed");
  gf_readRTLicenseOrToken();
  EXPECT_EQ(prompts_, 0);
  EXPECT_EQ(g_rtCredential, "rt_token42");
  EXPECT_EQ(readFile(appFile()), content);
  EXPECT_NE(logText().find("Your RealTraffic API-token was taken from '" + appFile().string() + "'"),
            std::string::npos);
}

TEST_F(LicenseTest, ShortValueStartingLikeATokenIsALicense) {
  // "rt" only begins like "rt_token42"; it is still logged as a license, not an API-token.
  writeFile(ownFile(), R"({"License":"rt"})");
  gf_readRTLicenseOrToken();
  EXPECT_EQ(g_rtCredential, "rt");
  EXPECT_NE(logText().find("Your RealTraffic license was taken from"), std::string::npos);
}

TEST_F(LicenseTest, CancelOrEmptyInputKeepsTheTemplateAndFails) {
  // Cancel (no value) and an empty answer must fail the same way.
  for (const std::optional<std::string>& typed : {std::optional<std::string>(), std::optional<std::string>("")}) {
    answerPrompt(typed);
    try {
      gf_readRTLicenseOrToken();
      FAIL() << "no exception";
    } catch (const jrv::UserRelatedException& e) {
      EXPECT_EQ(e.code, 899);
      // With no app folder file, the message names the relative path "JORV/RealTraffic.lic".
      EXPECT_EQ(std::string(e.what()), "899: No valid RT license / API-token found. Place your new license in '" +
                                           (fs::path("JORV") / "RealTraffic.lic").string() + "'.");
    }
    // A failed prompt leaves the placeholder template in place and sets no credential.
    EXPECT_EQ(readFile(ownFile()), R"({"License":"fill in your API-token here","Name":"unknown"})");
    EXPECT_TRUE(g_rtCredential.empty());
  }
  // With the app's file present (but only a placeholder) the message names that file.
  fs::create_directories(appFile().parent_path());
  writeFile(appFile(), R"({"License":"fill in your license here"})");
  answerPrompt(std::nullopt);
  EXPECT_THAT([] { gf_readRTLicenseOrToken(); },
              testing::ThrowsMessage<jrv::UserRelatedException>(testing::HasSubstr(appFile().string())));
}

TEST_F(LicenseTest, EachUnusableFileSaysWhy) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // the log line after "No license found in '<path>'."
    bool namedPipe = false;  // never opened for writing: a blocking read would wait for ever
  };
  const Case cases[] = {
      {"number", R"({"License":5})", " Problem: Missing or invalid 'License' field"},
      {"missing", R"({"Name":"x"})", " Problem: Missing or invalid 'License' field"},
      {"empty value", R"({"License":""})", " Problem: Empty 'License' value"},
      {"array", R"(["License"])", " Problem: JSON root is not an object"},
      {"empty file", "", " File is empty."},
      {"not json", "License = 5", " Problem: [json.exception.parse_error"},
      {"named pipe", "", " Problem: not a regular file", true},
      {"oversized", "{\"License\":\"" + std::string(kLicenseFileMaxBytes, 'x') + "\"}",
       fmt::format(" Problem: larger than {} bytes", kLicenseFileMaxBytes)},
  };
  for (const Case& c : cases) {
    fs::remove(ownFile());
    if (c.namedPipe)
      ASSERT_EQ(::mkfifo(ownFile().c_str(), 0600), 0);
    else
      writeFile(ownFile(), c.content);
    // Every unusable file yields an empty string; the reason appears only in the log.
    EXPECT_EQ(gf_readLicenseFile(ownFile()), "") << c.name;
    const std::string expected = "No license found in '" + ownFile().string() + "'." + c.expected;
    EXPECT_NE(logText().find(expected), std::string::npos) << c.name << "\n" << logText();
  }
  EXPECT_EQ(gf_readLicenseFile(ownFile().parent_path() / "missing.lic"), "");
  EXPECT_NE(logText().find("missing.lic'. No such file or directory"), std::string::npos);
  // A folder's name is anyone's text: it stays inside its own line.
  const fs::path forged = ownFile().parent_path() / "x\n==> \x1b[2Jforged" / "RealTraffic.lic";
  // The folder name holds a newline and an escape sequence; the log must show them as \x0A and
  // \x1B.
  fs::create_directories(forged.parent_path());
  writeFile(forged, "");
  EXPECT_EQ(gf_readLicenseFile(forged), "");
  EXPECT_NE(logText().find("No license found in '" +
                           (ownFile().parent_path() / "x\\x0A==> \\x1B[2Jforged" / "RealTraffic.lic").string() +
                           "'. File is empty.\n"),
            std::string::npos)
      << logText();
  // The raw newline and escape must never reach the log, or they could forge a separate line.
  EXPECT_EQ(logText().find("\n==> \x1b"), std::string::npos);
}

TEST_F(LicenseTest, LinesAreJoinedAndValuesWithQuotesRoundTrip) {
  // A leading UTF-8 byte-order mark and CRLF line breaks are accepted, and the value is found
  // across the break.
  writeFile(ownFile(), "\xEF\xBB\xBF{\"License\":\r\n\"abc\"}\r\n");
  EXPECT_EQ(gf_readLicenseFile(ownFile()), "abc");
  // A quote and a backslash are escaped in the JSON when written and restored unchanged when read
  // back.
  ASSERT_TRUE(gf_writeLicenseFile("a\"b\\c"));
  EXPECT_EQ(readFile(ownFile()), R"({"License":"a\"b\\c","Name":"unknown"})");
  EXPECT_EQ(gf_readLicenseFile(ownFile()), "a\"b\\c");
}

}  // namespace
