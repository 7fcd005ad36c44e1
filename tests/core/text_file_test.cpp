/*
 * Tests the text-file layer: guessing a file's charset from its first bytes, reading each charset
 * into UTF-8 lines, and writing strings or lines so that the target is replaced whole or left as
 * it was. Reported failures go to the user-message sink, which the fixture points at g_messages so
 * each test can count them. Every case writes its bytes into a fresh temporary folder. Writes pass
 * through a sibling named after the target with .tmp appended, and an fsync hook lets tests make
 * the disk sync fail or count its calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "core/user_message.h"
#include "platform/os.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::vector<std::string> g_messages;
// The flag argument is ignored; only the text is kept, in arrival order.
void captureMessage(std::string_view text, bool) { g_messages.emplace_back(text); }

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    gf_setUserMessageSink(captureMessage);
  }
  // Unset so that messages from later tests no longer land in g_messages.
  void TearDown() override { gf_setUserMessageSink(nullptr); }
  // Writes the bytes as given, so NULs and invalid sequences reach the file unchanged; reusing a
  // name overwrites the previous case's file.
  fs::path file(const std::string& name, const std::string& bytes) {
    writeFile(dir_ / name, bytes);
    return dir_ / name;
  }
  TempDir dir_;
};

TEST_F(TextFileTest, DetectsTheCharsetFromTheFirstBytes) {
  // 4095 a's put the lead byte of the two-byte sequence last in the 4096-byte sample. A sequence
  // cut by the sample's end must still count as UTF-8, unlike one cut by the end of the file,
  // which means ANSI.
  const std::string cutUtf8 = std::string(4095, 'a') + "\xC3\xA9" + "rest";  // é split by the 4096-byte sample
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding expected;
  } cases[] = {
      {"utf8 bom", "\xEF\xBB\xBFtext", TextEncoding::UTF8_with_BOM},
      {"utf16le bom", std::string("\xFF\xFE" "a\0", 4), TextEncoding::Unicode},
      {"utf16be bom", std::string("\xFE\xFF\0a", 4), TextEncoding::Unicode_big_endian},
      {"utf16le no bom", std::string("A\0B\0", 4), TextEncoding::Unicode},
      {"utf16be no bom", std::string("\0A\0B", 4), TextEncoding::Unicode_big_endian},
      {"short utf16le", std::string("A\0", 2), TextEncoding::Unicode},
      {"empty", "", TextEncoding::UTF8_without_BOM},
      {"ascii", "plain text\r\n", TextEncoding::UTF8_without_BOM},
      {"utf8", "Z\xC3\xBCrich \xE2\x82\xAC", TextEncoding::UTF8_without_BOM},
      {"cp1252 euro", "price \x80 5", TextEncoding::ANSI},
      {"C1 byte", "x\xC1\x81", TextEncoding::ANSI},
      {"F5 byte", "x\xF5\x80\x80\x80", TextEncoding::ANSI},
      {"overlong E0", "\xE0\x80\x80", TextEncoding::ANSI},
      {"surrogate ED A0", "ab\xED\xA0\x80", TextEncoding::ANSI},
      {"last before surrogates ED 9F", "ab\xED\x9F\xBF", TextEncoding::UTF8_without_BOM},
      {"utf8 truncated at end of file", "ab\xC3", TextEncoding::ANSI},
      {"utf8 cut by the sample", cutUtf8, TextEncoding::UTF8_without_BOM},
  };
  // Without a byte order mark, UTF-16 and its byte order are inferred from where the zero bytes
  // fall. Bytes that break UTF-8 rules (bad lead bytes, overlong forms, encoded surrogates) mean
  // ANSI, while ED 9F BF is still accepted. An empty file counts as UTF-8 without BOM, and a file
  // that cannot be opened gives none_found.
  for (const auto& c : cases) EXPECT_EQ(gf_detectTextEncoding(file("f.txt", c.bytes)), c.expected) << c.name;
  EXPECT_EQ(gf_detectTextEncoding(dir_ / "missing.txt"), TextEncoding::none_found);
}

// A BOM is dropped, CR LF and LF both end a line, and a last line without a newline still counts.
// ANSI is read as cp1252, its bytes above 0x7F becoming multi-byte UTF-8.
TEST_F(TextFileTest, ReadsEachCharsetIntoUtf8Lines) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"utf8 with bom", TextEncoding::UTF8_with_BOM, "\xEF\xBB\xBFone\r\ntwo\n", {"one", "two"}},
      {"utf8", TextEncoding::UTF8_without_BOM, "a\n\nb", {"a", "", "b"}},
      {"ansi", TextEncoding::ANSI, "caf\xE9\r\n\x80 \x9F", {"caf\xC3\xA9", "\xE2\x82\xAC \xC5\xB8"}},
      {"utf16le", TextEncoding::Unicode, std::string("\xFF\xFEh\0i\0\r\0\n\0\xAC\x20", 12), {"hi", "\xE2\x82\xAC"}},
      {"utf16be", TextEncoding::Unicode_big_endian, std::string("\xFE\xFF\0h\0\n\0i", 8), {"h", "i"}},
  };
  for (const auto& c : cases) {
    // Starts with a stale line to show that reading replaces the vector's content rather than
    // appending to it.
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(gf_readTextFileLines(c.encoding, file("r.txt", c.bytes), lines)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  // None of the successful reads reports anything to the user.
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(TextFileTest, ReportsWhatCannotBeRead) {
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(gf_readTextFileLines(TextEncoding::UTF8_without_BOM, dir_ / "missing.txt", lines));
  // On failure the vector is emptied, so the caller never sees the stale line.
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(g_messages.empty());  // a missing file is not reported here

  const fs::path path = file("x.txt", "data");
  // An unknown charset is reported with the path, naming the enum value as the reason.
  EXPECT_FALSE(gf_readTextFileLines(TextEncoding::none_found, path, lines));
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Read failed for '" + path.string() + "': file " + path.string() +
                               " has unknown charset: none_found");

  // UTF-16 without a mark, of odd size, or with a lone surrogate: a reported failure, not an empty success.
  for (const std::string& bytes : {std::string("A\0B\0", 4), std::string("\xFF\xFE" "A\0B", 5),
                                   std::string("\xFF\xFE\x00\xD8", 4)}) {
    g_messages.clear();
    // Each bad UTF-16 file must fail with exactly one message: no mark, an odd byte count, or a
    // high surrogate with nothing after it.
    EXPECT_FALSE(gf_readTextFileLines(TextEncoding::Unicode, file("u.txt", bytes), lines));
    EXPECT_EQ(g_messages.size(), 1u);
  }
}

TEST_F(TextFileTest, WritesThroughATemporaryFile) {
  const fs::path path = dir_ / "out.txt";
  // An empty string with the flag true still gives one newline; with false the text is written as
  // is.
  EXPECT_TRUE(gf_writeStringToFile("", path, true));
  EXPECT_EQ(readFile(path), "\n");
  EXPECT_TRUE(gf_writeStringToFile("abc", path, false));
  EXPECT_EQ(readFile(path), "abc");
  // The .tmp sibling is gone after a successful write.
  EXPECT_FALSE(fs::exists(dir_ / "out.txt.tmp"));
  // A missing parent folder makes the write fail.
  EXPECT_FALSE(gf_writeStringToFile("x", dir_ / "no" / "such" / "folder.txt", false));
}

TEST_F(TextFileTest, WritesThroughTheDurableReplace) {
  const fs::path path = dir_ / "RealTraffic.lic";
  writeFile(path, "old license");
  // The fsync hook fails with EIO. The write must then return false, keep the old content and
  // remove its .tmp file.
  os::setFsyncForTest([](int) {
    errno = EIO;
    return -1;
  });
  const bool written = gf_writeStringToFile("new license", path, false);
  // Restored right after the write, before any expectation runs.
  os::setFsyncForTest(nullptr);
  EXPECT_FALSE(written) << "a file that may not be on disk is no success";
  EXPECT_EQ(readFile(path), "old license");
  EXPECT_FALSE(fs::exists(dir_ / "RealTraffic.lic.tmp"));
}

// A write that fails anywhere leaves the old file whole and no temporary file behind.
TEST_F(TextFileTest, LinesReplaceTheFileOnlyWhenWrittenWhole) {
  const fs::path path = file("list.txt", "old\n");
  // Every line ends with a newline, the empty last one included, giving EDDF,A12 followed by two
  // newlines.
  EXPECT_TRUE(gf_writeLines(std::vector<std::string>{"EDDF,A12", ""}, path));
  EXPECT_EQ(readFile(path), "EDDF,A12\n\n");

  const fs::path busy = dir_ / "busy.txt";
  // A folder where the target should be makes the final replace fail, and the temporary must still
  // be cleaned up.
  writeFile(busy / "inside", "a folder in the way of the target");
  EXPECT_FALSE(gf_writeLines(std::vector<std::string>{"x"}, busy));
  EXPECT_FALSE(fs::exists(dir_ / "busy.txt.tmp"));

  // A folder under the .tmp name keeps the temporary from being made, and the earlier content
  // stays whole.
  writeFile(dir_ / "list.txt.tmp" / "inside", "the temporary file cannot be made");
  EXPECT_FALSE(gf_writeLines(std::vector<std::string>{"new"}, path));
  EXPECT_EQ(readFile(path), "EDDF,A12\n\n");
}

// Both writers replace whole or not at all; only the durable one waits for the disk.
TEST_F(TextFileTest, UnsyncedLinesSkipOnlyTheWaitForTheDisk) {
  // Static so that the captureless lambda can count into it.
  static int syncs = 0;
  os::setFsyncForTest([](int) { return ++syncs, 0; });
  struct Case {
    const char* name;
    bool (*write)(std::span<const std::string>, const fs::path&);
    bool syncs;
  };
  // Both writers run the same checks; only whether fsync was called differs.
  for (const Case c : {Case{"durable", gf_writeLines, true}, Case{"unsynced", gf_writeLinesUnsynced, false}}) {
    const fs::path path = file(std::string(c.name) + ".txt", "old\n");
    syncs = 0;
    EXPECT_TRUE(c.write(std::vector<std::string>{"1;KLM1;PH-ABC", ""}, path)) << c.name;
    EXPECT_EQ(readFile(path), "1;KLM1;PH-ABC\n\n") << c.name;
    EXPECT_EQ(syncs > 0, c.syncs) << c.name;
    EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << c.name;

    // Links planted under the temporary's name, to a file elsewhere and to nowhere: replaced, not followed.
    const TempDir elsewhere;
    writeFile(elsewhere / "mine.txt", "not a list\n");
    for (const fs::path& planted : {elsewhere / "mine.txt", elsewhere / "nowhere.txt"}) {
      // A symlink sits where the temporary goes. Each write must replace the link itself, so its
      // target elsewhere keeps its content and a dangling target is never created.
      fs::create_symlink(planted, path.string() + ".tmp");
      EXPECT_TRUE(c.write(std::vector<std::string>{"1;KLM1;PH-ABC", ""}, path)) << c.name;
      // symlink_status looks at the link itself, so even a dangling link left behind would count
      // as existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".tmp"))) << c.name;
    }
    EXPECT_EQ(readFile(elsewhere / "mine.txt"), "not a list\n") << c.name;
    EXPECT_FALSE(fs::exists(elsewhere / "nowhere.txt")) << c.name;

    const fs::path busy = dir_ / (std::string(c.name) + "-busy.txt");
    writeFile(busy / "inside", "a folder in the way of the target");
    EXPECT_FALSE(c.write(std::vector<std::string>{"x"}, busy)) << c.name;
    EXPECT_FALSE(fs::exists(busy.string() + ".tmp")) << c.name;
    EXPECT_EQ(readFile(path), "1;KLM1;PH-ABC\n\n") << c.name;
  }
  // Restores the real fsync for later tests.
  os::setFsyncForTest(nullptr);
}

TEST_F(TextFileTest, TextFileReadsUtf8LinesOrSaysOpenFailed) {
  // The BOM is dropped and the CR LF lines come back as plain UTF-8 strings.
  TextFile text{file("aircraft.cfg", "\xEF\xBB\xBF[fltsim.0]\r\ntitle=A\n"), {}};
  auto result = text.readLines(64);
  // The result holds either a span of lines or an error name; a missing file gives open_failed.
  ASSERT_TRUE(std::holds_alternative<std::span<const std::string>>(result));
  auto view = std::get<std::span<const std::string>>(result);
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0], "[fltsim.0]");
  TextFile missing{dir_ / "missing.cfg", {}};
  EXPECT_EQ(std::get<std::string>(missing.readLines(64)), "open_failed");
}

}  // namespace
