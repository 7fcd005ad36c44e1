/*
 * Tests the registration-code rule and the readers built on it: gf_parseAigRegcodes for XML
 * records, which gf_readAigRegcodesFile wraps with decryption and a metadata check, and
 * gf_parseMyRegcodeLines for semicolon-separated lines, which gf_readMyRegcodesFolder runs over a
 * folder of text files. Each reader returns entries plus a list of error strings, so a bad record
 * is reported and skipped while the rest are still read. gf_listMissingRegcodeTitles then compares
 * read entries with installed titles.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "refdata/aig_regcodes.h"
#include "refdata/my_regcodes.h"
#include "tests/refdata/enc_fixture.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;
using refdata_testing::encryptForTest;
using testing_support::writeFile;

using testing_support::sourceDataFolder;

// Metadata that passes the file check; the AigFile cases vary it to show which parts are required.
constexpr const char* kMeta =
    R"(<meta><info name="author" value="t"/><info name="copyright" value="c"/><info name="sim" value="2"/></meta>)";

// Passing an empty meta drops the metadata element altogether, which the file reader must reject.
std::string aigXml(const std::string& records, const std::string& meta = kMeta) {
  return "<root>" + meta + "<aig>" + records + "</aig></root>";
}

RegcodeReadResult parseAig(const std::string& records) {
  pugi::xml_document document;
  // A load failure only records an expectation failure, so the parse still runs on whatever was
  // loaded.
  EXPECT_TRUE(document.load_string(aigXml(records).c_str()));
  return gf_parseAigRegcodes(document);
}

using RegcodesTest = refdata_testing::DataSetTest;

TEST(RegcodeRule, LengthAndCharacters) {
  // Codes of 3 to 12 characters pass: "ABC" and "ABCDEFGHIJKL" are the two ends, and upper-case
  // letters, digits, '-', '.' and '+' are allowed.
  for (const char* code : {"ABC", "D-AIMA", "ABCDEFGHIJKL", "N601FE", "9V-SKA", "A.B+C"})
    EXPECT_TRUE(gf_isValidRegcode(code)) << code;
  // Two or thirteen characters, lower case, a space, an underscore or a non-ASCII letter each make
  // a code invalid.
  for (const char* code : {"", "AB", "ABCDEFGHIJKLM", "d-aima", "D AIMA", "D_AIMA", "DÄIMA"})
    EXPECT_FALSE(gf_isValidRegcode(code)) << code;
}

TEST_F(RegcodesTest, AigRecords) {
  const auto result = parseAig(R"(
      <l t="Plain" />
      <l t="Empty" r="" s="yes"/>
      <l t="Bad" r="x1,ab"/>
      <l t="Bad" r="D-AIMA"/>
      <l r="D-AIMA"/>
      <l t="Mixed" r="d-aima, D-AIMA ,D-AIMA,AB,D-AIMB"/>
      <l t="Commas" r=",,"/>
      <l t="Trailing" r="G-XLEA,"/>
      <l t="Special" r="G-XLEB" s="true"/>)");
  // Nine records give five entries: both "Bad" records, the untitled one and "Commas" are dropped,
  // while "Plain" (no r attribute) and "Empty" (r="") are kept with no codes.
  ASSERT_EQ(result.entries.size(), 5u);
  EXPECT_EQ(result.entries[0].title, "Plain");
  EXPECT_TRUE(result.entries[0].codes.empty());
  EXPECT_FALSE(result.entries[0].special);
  EXPECT_EQ(result.entries[1].title, "Empty");
  EXPECT_TRUE(result.entries[1].special);
  EXPECT_EQ(result.entries[2].title, "Mixed");
  // The codes are trimmed, deduplicated and sorted: "d-aima, D-AIMA ,D-AIMA,AB,D-AIMB" keeps
  // D-AIMA and D-AIMB, and reports AB and d-aima as errors.
  EXPECT_EQ(result.entries[2].codes, (std::vector<std::string>{"D-AIMA", "D-AIMB"}));
  EXPECT_EQ(result.entries[3].title, "Trailing");
  // The empty piece after the trailing comma is an error, but the record keeps its one valid code.
  EXPECT_EQ(result.entries[3].codes, (std::vector<std::string>{"G-XLEA"}));
  EXPECT_TRUE(result.entries[4].special);
  // Errors follow record order and, within a record, sorted code order ("ab" before "x1" although
  // the attribute lists x1 first); the ",," record reports its empty code once, and record numbers
  // count from 1.
  const std::vector<std::string> errors = {
      "invalid registration code 'ab' for AIG title 'Bad'",
      "invalid registration code 'x1' for AIG title 'Bad'",
      "duplicate AIG title 'Bad'",  // the dropped record still holds its title
      "AIG XML record 5 has no title",
      "invalid registration code 'AB' for AIG title 'Mixed'",
      "invalid registration code 'd-aima' for AIG title 'Mixed'",
      "invalid registration code '' for AIG title 'Commas'",
      "invalid registration code '' for AIG title 'Trailing'",
  };
  EXPECT_EQ(result.errors, errors);
}

TEST_F(RegcodesTest, AigDocumentShape) {
  pugi::xml_document document;
  // Each missing level gives exactly one error, for the first element absent.
  EXPECT_EQ(gf_parseAigRegcodes(document).errors, std::vector<std::string>{"missing <root> element"});
  document.append_child("root");
  EXPECT_EQ(gf_parseAigRegcodes(document).errors, std::vector<std::string>{"missing <aig> element"});
}

TEST_F(RegcodesTest, AigFile) {
  const auto file = dir_ / "AIG-regcodes.enc";
  const std::string name = file.string();
  struct Case { std::string plain; std::vector<std::string> errors; std::size_t entries; };
  // A failed metadata check returns no entries at all; the passing cases show that author and the
  // sim info may be absent, while a sim value of 7 fails where 2 passes.
  const std::vector<Case> cases = {
      {aigXml(R"(<l t="One" r="D-AIMA"/>)"), {}, 1},
      {aigXml(R"(<l t="One" r="D-AIMA"/>)", ""), {"'" + name + "' has invalid metadata"}, 0},
      {aigXml(R"(<l t="One" r="D-AIMA"/>)",
              R"(<meta><info name="copyright" value="c"/><info name="sim" value="7"/></meta>)"),
       {"'" + name + "' has invalid metadata"},
       0},
      {aigXml(R"(<l t="One" r="D-AIMA"/>)", R"(<meta><info name="sim" value="1"/></meta>)"),
       {"'" + name + "' has invalid metadata"},
       0},
      {aigXml(R"(<l t="One" r="D-AIMA"/>)",
              R"(<meta><info name="copyright" value="c"/><info name="MSFS" value="2024"/></meta>)"),
       {},
       1},
      {"<root><aig>", {"'" + name + "' not loaded: Start-end tags mismatch"}, 0},
  };
  for (const auto& c : cases) {
    // Each case goes through encryption and the file reader, not just the parser.
    writeFile(file, encryptForTest(c.plain));
    const auto result = gf_readAigRegcodesFile(file);
    EXPECT_EQ(result.errors, c.errors) << c.plain;
    EXPECT_EQ(result.entries.size(), c.entries) << c.plain;
  }
  writeFile(file, "too short");
  // A file too short to decrypt is refused before any XML parsing.
  EXPECT_EQ(gf_readAigRegcodesFile(file).errors, std::vector<std::string>{"Encrypted file is too small: " + name});
}

TEST_F(RegcodesTest, AigSummaryLine) {
  const auto file = dir_ / "aig.enc";
  // Titles and codes are counted separately with singular and plural wording: "A" with ABC,ABD is
  // one title with 2 regcodes, and a title without codes still counts as a title.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "    0 livery titles with 0 regcodes, read from "},
      {R"(<l t="A" r="ABC"/>)", "    1 livery title with 1 regcode, read from "},
      {R"(<l t="A" r="ABC,ABD"/>)", "    1 livery title with 2 regcodes, read from "},
      {R"(<l t="A" r="ABC"/><l t="B"/>)", "    2 livery titles with 1 regcode, read from "},
  };
  for (const auto& [records, line] : cases) {
    writeFile(file, encryptForTest(aigXml(records)));
    gf_readAigRegcodesFile(file);
    // The line must end with the file path and a newline.
    EXPECT_NE(log().find(line + file.string() + "\n"), std::string::npos) << line;
  }
}

TEST_F(RegcodesTest, SampleAigDataSet) {
  // The sample data set must read with no errors; the count and the first entry pin its content.
  const auto result = gf_readAigRegcodesFile(sourceDataFolder() / "AIG-regcodes.enc");
  EXPECT_TRUE(result.errors.empty()) << fmt::format("{}", fmt::join(result.errors, "\n"));
  ASSERT_EQ(result.entries.size(), 14u);
  EXPECT_EQ(result.entries[0].title, "AIG Airbus A380-800 Lufthansa");
  EXPECT_EQ(result.entries[0].codes, std::vector<std::string>{"D-AIMA"});
  EXPECT_TRUE(result.entries[0].special);
}

TEST(MyRegcodeLines, Entries) {
  const std::vector<std::string> lines = {
      "Title only",
      "",
      "   ",
      "One code;D-AIMA",
      "Two codes; D-AIMB ,D-AIMA",
      "Two and marker;D-AIMA,D-AIMB;#",
      "Marker only;;#",
      "Bad marker;D-AIMA,D-AIMB;*",
      "Too;many;fields;here",
      "Only bad;d-aima",
      "One of two bad;ab,G-XLEA",
      ";;",
  };
  // Blank lines, whitespace-only lines and ";;" give neither an entry nor an error, but still
  // count in the line numbers used in the errors.
  const auto result = gf_parseMyRegcodeLines(lines, "my.txt");
  struct Expected { const char* title; std::vector<std::string> codes; bool special; };
  const std::vector<Expected> expected = {
      {"Title only", {}, false},
      {"One code", {"D-AIMA"}, true},
      {"Two codes", {"D-AIMA", "D-AIMB"}, false},
      {"Two and marker", {"D-AIMA", "D-AIMB"}, true},
      // Empty fields are dropped, so the marker is read as the list of codes.
      {"Bad marker", {"D-AIMA", "D-AIMB"}, false},
      {"One of two bad", {"G-XLEA"}, true},
  };
  // Twelve lines give six entries: a line whose codes are all invalid is dropped, while "Title
  // only" is kept with no codes.
  ASSERT_EQ(result.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(result.entries[i].title, expected[i].title);
    EXPECT_EQ(result.entries[i].codes, expected[i].codes) << expected[i].title;
    EXPECT_EQ(result.entries[i].special, expected[i].special) << expected[i].title;
  }
  // "Marker only" loses its empty middle field, so "#" is checked as a code and fails, and the
  // line gives no entry.
  const std::vector<std::string> errors = {
      "my.txt line 7: invalid registration code '#' for title 'Marker only'",
      "my.txt line 8: invalid special marker '*' for title 'Bad marker'",
      "my.txt line 9: expected at most 3 semicolon-separated fields: 'Too;many;fields;here'",
      "my.txt line 10: invalid registration code 'd-aima' for title 'Only bad'",
      "my.txt line 11: invalid registration code 'ab' for title 'One of two bad'",
  };
  EXPECT_EQ(result.errors, errors);
}

TEST_F(RegcodesTest, MyRegcodesFolder) {
  const auto folder = dir_ / "my_regcodes";
  writeFile(folder / "b.txt", "Beta;D-AIMA\n");
  // A.TXT starts with a UTF-8 byte order mark and has CRLF line ends; its first title must still
  // read "Alpha".
  writeFile(folder / "A.TXT", "\xEF\xBB\xBF" "Alpha;G-XLEA\r\nShared;D-ABCD\r\n");
  writeFile(folder / "a.txt", "Shared;D-EFGH;#\nbad;x\nNo codes\n");
  writeFile(folder / "notes.md", "Ignored;D-AIMA\n");
  fs::create_directories(folder / "sub.txt");
  writeFile(folder / "sub.txt" / "c.txt", "Nested;D-AIMA\n");

  // Only files whose extension is .txt in any case are read; notes.md and the directory named
  // sub.txt, with the file inside it, are skipped.
  const auto result = gf_readMyRegcodesFolder(folder);
  std::vector<std::string> titles;
  for (const auto& entry : result.entries) titles.push_back(entry.title);
  // Byte order of the paths: upper case first.
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Shared", "Shared", "No codes", "Beta"}));
  EXPECT_EQ(result.errors,
            std::vector<std::string>{(folder / "a.txt").string() + " line 2: invalid registration code 'x' for title 'bad'"});
  const std::string text = log();
  EXPECT_LT(text.find("Processing '" + (folder / "A.TXT").string() + "'"),
            text.find("Processing '" + (folder / "a.txt").string() + "'"));

  const std::vector<std::string> installed = {"Alpha"};
  // Installed "Alpha" is left out, the two "Shared" entries merge with their codes combined and
  // sorted, and "No codes" is not listed because it has nothing to add.
  EXPECT_EQ(gf_listMissingRegcodeTitles(result.entries, installed),
            (std::vector<std::string>{"Beta; D-AIMA", "Shared; D-ABCD, D-EFGH"}));
}

TEST_F(RegcodesTest, MyRegcodesFolderProblems) {
  const auto missing = dir_ / "absent";
  const auto result = gf_readMyRegcodesFolder(missing);
  ASSERT_EQ(result.errors.size(), 1u);
  // Either message is accepted for the missing folder.
  EXPECT_TRUE(result.errors[0] == "'" + missing.string() + "' is not a directory" ||
              result.errors[0].rfind("could not inspect '" + missing.string() + "': ", 0) == 0)
      << result.errors[0];
  writeFile(dir_ / "file.txt", "x");
  EXPECT_EQ(gf_readMyRegcodesFolder(dir_ / "file.txt").errors,
            std::vector<std::string>{"'" + (dir_ / "file.txt").string() + "' is not a directory"});
}

}  // namespace
