/*
 * Tests the file helpers of core/files on files in dir_. The log is opened in a separate temporary
 * current folder, so Log.txt never appears among the files being moved, removed or counted, and
 * failure messages can still be checked in it. The tests cover moving a file over an existing
 * target, within one file system and across two, removing files without recursing, keeping one
 * previous generation of a file, and counting files by extension.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "core/log.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::ScopedCurrentDir;
using testing_support::TempDir;
using testing_support::writeFile;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { gf_openLog(); }
  void TearDown() override { gf_closeLog(); }
  std::string log() {
    gf_flushLog();
    return readFile(logDir_ / "Log.txt");
  }
  TempDir logDir_;
  // cwd_ is declared after logDir_, so the current folder changes only once that folder exists;
  // dir_ is a separate folder.
  ScopedCurrentDir cwd_{logDir_.path()};
  TempDir dir_;
};

TEST_F(FilesTest, MoveFileOverwritesAndReportsMissingSource) {
  writeFile(dir_ / "a.xml", "new");
  writeFile(dir_ / "b.xml", "old");
  // The existing target b.xml is replaced with the source's content, and the source is gone
  // afterwards.
  EXPECT_TRUE(gf_moveFile(dir_ / "a.xml", dir_ / "b.xml"));
  EXPECT_EQ(readFile(dir_ / "b.xml"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "a.xml"));

  EXPECT_FALSE(gf_moveFile(dir_ / "missing.xml", dir_ / "c.xml"));
  // A failed move logs a warning naming the source and the target, followed by ": " and a reason.
  EXPECT_NE(
      log().find("==> could not move " + (dir_ / "missing.xml").string() + " => " + (dir_ / "c.xml").string() + ": "),
      std::string::npos)
      << log();
  // A file's name is anyone's text: it stays inside its own line.
  EXPECT_FALSE(gf_moveFile(dir_ / "x\n==> \x1b[2Jforged.xml", dir_ / "c.xml"));
  // Control bytes in a file name are written as \x0A and \x1B, so the warning stays on a single
  // line.
  EXPECT_NE(log().find("==> could not move " + (dir_ / "x\\x0A==> \\x1B[2Jforged.xml").string() + " => "),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("\n==> \x1b"), std::string::npos);
}

TEST_F(FilesTest, MoveFileAcrossFileSystemsCopiesAndRemoves) {
  // /dev/shm is a separate tmpfs on Linux; skip where it is not.
  std::error_code ec;
  // The test is skipped on systems without /dev/shm.
  if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
  TempDir other;
  // The name reuses the unique name of a fresh temporary folder, so separate runs do not collide
  // in /dev/shm.
  const fs::path source = fs::path("/dev/shm") / ("jorv-move-" + other.path().filename().string());
  writeFile(source, "payload");
  writeFile(dir_ / "target.txt", "older");
  EXPECT_TRUE(gf_moveFile(source, dir_ / "target.txt"));
  EXPECT_EQ(readFile(dir_ / "target.txt"), "payload");
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(FilesTest, RemovesOnlyTheChosenRegularFiles) {
  writeFile(dir_ / "EHAM.XML", "x");
  writeFile(dir_ / "EHAM.txt", "x");
  writeFile(dir_ / "sub" / "KJFK.xml", "x");
  // The extension match ignores case, so EHAM.XML is removed while EHAM.txt and files in
  // subfolders are left alone.
  gf_removeXMLFilesFromDirectory(dir_.path());
  EXPECT_FALSE(fs::exists(dir_ / "EHAM.XML"));
  EXPECT_TRUE(fs::exists(dir_ / "EHAM.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "KJFK.xml"));

  gf_removeFilesFromDirectory(dir_.path());
  EXPECT_FALSE(fs::exists(dir_ / "EHAM.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "KJFK.xml"));  // not recursive

  // A folder that does not exist, or a path to a regular file, is passed without an error, and the
  // file is not removed.
  gf_removeFilesFromDirectory(dir_ / "missing");
  gf_removeFilesFromDirectory(dir_ / "sub" / "KJFK.xml");  // not a folder
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "KJFK.xml"));
}

TEST_F(FilesTest, SaveOneGenerationKeepsOnePreviousCopy) {
  // A name without an extension fails and logs a warning that names the path.
  EXPECT_FALSE(gf_save1GenerationOf(dir_ / "noextension"));
  EXPECT_NE(log().find("==> gf_save1GenerationOf: no extension in filename: " + (dir_ / "noextension").string() + "\n"),
            std::string::npos);
  std::string failure;
  // When a failure string is passed, the message comes back through it, with the same \x0A and
  // \x1B escaping.
  EXPECT_FALSE(gf_save1GenerationOf(dir_ / "x\n==> \x1b[2Jforged", &failure));
  EXPECT_EQ(failure, "gf_save1GenerationOf: no extension in filename: " + (dir_ / "x\\x0A==> \\x1B[2Jforged").string());
  EXPECT_EQ(log().find("\n==> \x1b"), std::string::npos);
  // A file that does not exist counts as success, and no copy is created.
  EXPECT_TRUE(gf_save1GenerationOf(dir_ / "missing.xml"));
  EXPECT_FALSE(fs::exists(dir_ / "missing0.xml"));

  writeFile(dir_ / "park.xml", "first");
  EXPECT_TRUE(gf_save1GenerationOf(dir_ / "park.xml"));
  writeFile(dir_ / "park.xml", "second");
  EXPECT_TRUE(gf_save1GenerationOf(dir_ / "park.xml"));
  // Only one previous generation is kept: the first call leaves "first" in park0.xml, and the
  // second call replaces it with "second".
  EXPECT_EQ(readFile(dir_ / "park0.xml"), "second");
}

TEST_F(FilesTest, CountsFilesByExtension) {
  // A folder that does not exist counts as 0.
  EXPECT_EQ(gf_countFilesInDirectory(dir_ / "missing", ".xml"), 0u);
  writeFile(dir_ / "a.xml", "");
  writeFile(dir_ / "b.xml", "");
  writeFile(dir_ / "c.txt", "");
  // A folder named d.xml is not counted, so ".xml" gives 2, and an empty extension counts all 3
  // regular files.
  fs::create_directory(dir_ / "d.xml");
  EXPECT_EQ(gf_countFilesInDirectory(dir_.path(), ".xml"), 2u);
  EXPECT_EQ(gf_countFilesInDirectory(dir_.path(), ""), 3u);
}

}  // namespace
