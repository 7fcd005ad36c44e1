/*
 * Reads the user's registration-code files. gf_readMyRegcodesFolder collects the folder's ".txt"
 * regular files, sorts them and passes each file's lines to gf_parseMyRegcodeLines, which turns
 * every line into a RegcodeEntry or an error. Errors never stop the reading; they gather with the
 * entries in one RegcodeReadResult, prefixed by file and line. gf_listMissingRegcodeTitles later
 * compares the entries with the installed titles.
 */
#include "refdata/my_regcodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReservedLines = 1024;

}  // namespace

std::string gf_linePrefix(std::string_view name, std::size_t line) {
  if (!name.empty() && line != 0) return fmt::format("{} line {}: ", name, line);
  if (!name.empty()) return fmt::format("{}: ", name);
  if (line != 0) return fmt::format("line {}: ", line);
  return {};
}

bool gf_checkMyRegcode(std::string_view code, std::string_view title, RegcodeLineContext& context) {
  if (gf_isValidRegcode(code)) return false;
  // The error goes into context.result, the same result that the line's entry will join.
  context.result.errors.push_back(fmt::format("{}invalid registration code '{}' for title '{}'", context.prefix,
                                              gf_escapedText(code), gf_escapedText(title)));
  return true;
}

RegcodeReadResult gf_parseMyRegcodeLines(std::span<const std::string> lines, std::string_view fileName) {
  RegcodeReadResult result;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.empty()) continue;
    const auto fields = gf_split(line, ';');
    // gf_split drops empty pieces, so a line of only separators such as ";;" gives no fields and
    // is skipped without an error.
    if (fields.empty()) continue;
    // Numbers count from 1 and include skipped lines, so they match the line numbers of the file.
    const std::string prefix = gf_linePrefix(fileName, index + 1);
    // More than three fields drops the whole line, with no entry.
    if (fields.size() > 3) {
      result.errors.push_back(
          fmt::format("{}expected at most 3 semicolon-separated fields: '{}'", prefix, gf_escapedText(line)));
      continue;
    }
    const std::string& title = fields[0];
    // A bare title makes an entry without codes that is never special.
    if (fields.size() == 1) {
      result.entries.push_back({title, {}, false});
      continue;
    }
    RegcodeLineContext context{prefix, result};
    const auto listed = gf_parseCommaList(fields[1]);
    std::vector<std::string> codes;
    for (const auto& code : listed)
      if (!gf_checkMyRegcode(code, title, context)) codes.push_back(code);
    // A line whose listed codes were all invalid adds no entry; each invalid code has already been
    // reported.
    if (!listed.empty() && codes.empty()) continue;
    // One code makes the entry special by default: "A;X" is special, "A;X,Y" is not.
    bool special = codes.size() == 1;
    if (fields.size() == 3) {
      // "#" makes the entry special whenever a code survived, so "A;X,Y;#" is special; any other
      // third field is reported, but the entry is still added with the default.
      if (fields[2] == "#")
        special = !codes.empty();
      else
        result.errors.push_back(fmt::format("{}invalid special marker '{}' for title '{}'", prefix,
                                            gf_escapedText(fields[2]), gf_escapedText(title)));
    }
    result.entries.push_back({title, std::move(codes), special});
  }
  return result;
}

// A folder that cannot be inspected, is not a directory or cannot be listed ends the reading with
// one error; a bad entry or file is recorded and the rest is still read.
RegcodeReadResult gf_readMyRegcodesFolder(const fs::path& folder) {
  RegcodeReadResult result;
  const std::string folderText = gf_escapedPath(folder);
  std::error_code error;
  const auto status = fs::status(folder, error);
  if (error) {
    result.errors.push_back(fmt::format("could not inspect '{}': {}", folderText, error.message()));
    return result;
  }
  if (!fs::is_directory(status)) {
    result.errors.push_back(fmt::format("'{}' is not a directory", folderText));
    return result;
  }

  std::vector<fs::path> files;
  fs::directory_iterator it(folder, error);
  if (error) {
    result.errors.push_back(fmt::format("could not enumerate '{}': {}", folderText, error.message()));
    return result;
  }
  for (const fs::directory_iterator end; it != end;) {
    std::error_code entryError;
    // directory_entry::status follows symlinks, so a link to a regular ".txt" file is read like
    // the file itself.
    const auto entryStatus = it->status(entryError);
    if (entryError) {
      result.errors.push_back(
          fmt::format("could not inspect '{}': {}", gf_escapedPath(it->path()), entryError.message()));
    } else if (gf_hasExtensionNoCase(it->path(), ".txt") && !fs::is_directory(entryStatus)) {
      // A named pipe in a file's place would hold the read for good; skipped, its don't-use
      // titles are missed, and that is said.
      if (fs::is_regular_file(entryStatus)) {
        files.push_back(it->path());
      } else {
        std::string text = fmt::format("'{}' is not a regular file: skipped, its regcodes and don't-use titles are "
                                       "not read",
                                       gf_escapedPath(it->path()));
        gf_sayInputNotRead(text);
        result.errors.push_back(std::move(text));
      }
    }
    // A failed step ends the listing, but the files found so far are still read below.
    it.increment(error);
    if (error) {
      result.errors.push_back(fmt::format("could not enumerate '{}': {}", folderText, error.message()));
      break;
    }
  }
  // Ordering by UTF-8 text makes the order of entries and errors independent of the order in which
  // the directory lists its files.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return gf_pathToUtf8(a) < gf_pathToUtf8(b); });

  for (const auto& file : files) {
    const std::string fileText = gf_escapedPath(file);
    gf_log(fmt::format("Processing '{}'", fileText));
    TextFile text{file, {}};
    auto lines = text.readLines(kReservedLines);
    if (const auto* failure = std::get_if<std::string>(&lines)) {
      std::string said = fmt::format("could not read '{}': {}", fileText, *failure);
      gf_sayInputNotRead(said);
      result.errors.push_back(std::move(said));
      continue;
    }
    auto parsed = gf_parseMyRegcodeLines(std::get<std::span<const std::string>>(lines), fileText);
    std::move(parsed.entries.begin(), parsed.entries.end(), std::back_inserter(result.entries));
    std::move(parsed.errors.begin(), parsed.errors.end(), std::back_inserter(result.errors));
  }
  return result;
}

bool gf_hasMyRegcodeFiles(const fs::path& folder) {
  std::error_code error;
  // Also false when the path cannot be checked.
  if (!fs::is_directory(folder, error)) return false;
  fs::directory_iterator it(folder, error);
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // is_directory answers false when the type cannot be found, so such an entry counts as one to
    // read.
    if (gf_hasExtensionNoCase(it->path(), ".txt") && !it->is_directory(typeError)) return true;
  }
  // One that cannot be listed is read all the same, for the reader to say why.
  return static_cast<bool>(error);
}

// The map orders the titles and the set merges the codes of repeated titles: A with Y,X and A with
// X,Z give "A; X, Y, Z".
std::vector<std::string> gf_listMissingRegcodeTitles(std::span<const RegcodeEntry> entries,
                                                     std::span<const std::string> installedTitles) {
  const std::unordered_set<std::string_view> installed(installedTitles.begin(), installedTitles.end());
  std::map<std::string, std::set<std::string>> missing;
  for (const auto& entry : entries) {
    // Entries without codes are never listed.
    if (entry.codes.empty() || installed.contains(entry.title)) continue;
    missing[entry.title].insert(entry.codes.begin(), entry.codes.end());
  }
  std::vector<std::string> lines;
  lines.reserve(missing.size());
  for (const auto& [title, codes] : missing) lines.push_back(fmt::format("{}; {}", title, fmt::join(codes, ", ")));
  return lines;
}
