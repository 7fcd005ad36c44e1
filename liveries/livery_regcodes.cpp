/*
 * Builds the registration-to-title lookups that livery choice reads. The lookups are filled first
 * from the registrations written in the scanned liveries, then from the offline regcode files
 * merged over them. lf_processInlineRegcodes fills g_regcodeTitles and g_titleRegcodes and keeps
 * the first title seen for each key. lf_processOfflineRegcodes then runs the AIG file and the
 * my_regcodes folder through lf_mergeRegcode, which overwrites clashing titles, so a later source
 * wins over an earlier one. Reports go to g_regcodeReport and to files under the errors and info
 * folders. The same reader results also feed g_dontUseTitles through the two don't-use readers.
 */
#include "liveries/livery_regcodes.h"

#include <fmt/format.h>

#include <system_error>

#include "config/program_folders.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "liveries/livery_database.h"
#include "refdata/my_regcodes.h"

namespace fs = std::filesystem;

std::unordered_map<std::string, std::string_view, Fnv1aHash, std::equal_to<>> g_regcodeTitles;
std::unordered_map<std::string, std::string, Fnv1aHash, std::equal_to<>> g_titleRegcodes;
TitleViewSet g_specialTitles;
std::set<std::string, std::less<>> g_uniqueRegcodes;
std::vector<std::string> g_regcodeReport;
TextSet g_dontUseTitles;

namespace {

// The livery's airline, operator and model names plus its cargo flag, comma-joined. A clash line
// for a title that lf_findTitle cannot resolve uses this text to identify the livery.
std::string lf_identityText(const Livery& livery) {
  return fmt::format("{},{},{},{}", gf_airlineName(livery.airline), gf_airlineName(livery.operatorId),
                     gf_modelName(livery.model), livery.cargo);
}

// Reader errors go to the log one by one; true when there was any.
bool lf_logReaderErrors(const RegcodeReadResult& result) {
  for (const auto& error : result.errors) gf_logWarning(error);
  return !result.errors.empty();
}

// The number of titles that were not in the set yet.
std::size_t lf_addDontUseTitles(const RegcodeReadResult& result) {
  std::size_t added = 0;
  // An entry with no codes marks a title not to be used. insert(...).second is true only for a
  // title that is new to the set, so a title named in both the AIG file and the my_regcodes folder
  // is counted once.
  for (const auto& entry : result.entries)
    if (entry.codes.empty() && g_dontUseTitles.insert(entry.title).second) ++added;
  return added;
}

}  // namespace

void lf_processInlineRegcodes() {
  const fs::path report = g_errorsFolder / "InlineRegcodes.txt";
  // Only the clashes of an earlier processing: the scan's own reports beside it stay.
  std::error_code ignored;
  // The error code is ignored: a missing file is the usual case, and a report that cannot be
  // removed gets written over if there are new clashes.
  fs::remove(report, ignored);

  std::vector<std::string> clashes;
  for (const Livery& livery : g_scannedLiveries) {
    if (livery.registration.empty()) continue;
    // The maps hold this view, not a copy, so the text lf_findTitle points into must stay alive as
    // long as g_regcodeTitles is used.
    const std::string_view title = lf_findTitle(livery.title);
    if (title.empty()) {
      clashes.push_back(fmt::format("==> [{}] {} '{}' not available, system error, should not happen?",
                                    lf_identityText(livery), livery.registration, livery.title));
      continue;
    }
    // try_emplace keeps the first title stored for a registration. A later livery with the same
    // registration but another title is only reported, never stored. The same title twice is not a
    // clash.
    if (const auto [it, added] = g_regcodeTitles.try_emplace(livery.registration, title); !added && it->second != title)
      clashes.push_back(fmt::format("{} '{}' => already in use by '{}'", gf_escapedText(livery.registration),
                                    gf_escapedText(title), gf_escapedText(it->second)));
    // This is the reverse direction: a title keeps its first registration. A livery reusing one
    // title under another registration is reported here.
    if (const auto [it, added] = g_titleRegcodes.try_emplace(std::string(title), livery.registration);
        !added && it->second != livery.registration)
      clashes.push_back(fmt::format("{} '{}' => already in use by '{}'", gf_escapedText(title),
                                    gf_escapedText(livery.registration), gf_escapedText(it->second)));
  }
  // No clashes means no report file. The old one was already removed above, so none is left
  // behind.
  if (clashes.empty()) return;
  fs::create_directories(g_errorsFolder);
  const std::string reportText = gf_escapedPath(report);
  if (!gf_writeLines(clashes, report)) {
    gf_logWarning(fmt::format("Could not write '{}'", reportText));
    return;
  }
  gf_log(fmt::format("{:5} in-line regcode clashes, see '{}'", clashes.size(), reportText));
}

// Never throws: every exception is logged and swallowed. g_regcodeTitles is not cleared here, so
// the in-line registrations stay and the file codes are merged over them.
void lf_processOfflineRegcodes() {
  try {
    g_regcodeReport.clear();
    g_specialTitles.clear();
    g_uniqueRegcodes.clear();
    std::error_code error;
    // exists with an error code returns false on a failed check as well, so an unreadable path is
    // reported as not available. The my_regcodes folder is then skipped too.
    if (!fs::exists(g_aigRegcodesEncFile, error)) {
      gf_logWarning(fmt::format("{} not available", gf_escapedPath(g_aigRegcodesEncFile)));
      return;
    }
    gf_log("\n******* Offline regcodes ******");
    // Order matters: lf_mergeRegcode replaces a clashing title, so the folder, merged second,
    // overrides the AIG file.
    lf_processAigRegcodeFile(g_aigRegcodesEncFile);
    lf_processRegcodeFolder();

    const fs::path report = g_infoFolder / "OfflineRegcodes.txt";
    // The last report stays until this one is written over it.
    if (g_regcodeReport.empty()) {
      fs::remove(report, error);
      return;
    }
    fs::create_directories(g_infoFolder, error);
    const std::string reportText = gf_escapedPath(report);
    if (gf_writeLines(g_regcodeReport, report))
      gf_log(fmt::format("****** Offline regcode files processed, results can be found in '{}' ******\n", reportText));
    else
      gf_logWarning(fmt::format("Could not write '{}'", reportText));
    // These counts cover both files together, because the sets were cleared once at the start and
    // not between the two merges.
    if (!g_specialTitles.empty()) gf_log(fmt::format("{:5} special liveries", g_specialTitles.size()));
    if (!g_uniqueRegcodes.empty()) gf_log(fmt::format("{:5} unique liveries", g_uniqueRegcodes.size()));
  } catch (const std::exception& e) {
    gf_log(fmt::format("exception in lf_processOfflineRegcodes: {}", gf_escapedText(e.what())));
  } catch (...) {
    gf_log("unknown exception in lf_processOfflineRegcodes");
  }
}

void lf_processAigRegcodeFile(const fs::path& path) {
  const std::string pathText = gf_escapedPath(path);
  std::string line = fmt::format("Processing '{}'", pathText);
  gf_log(line);
  g_regcodeReport.push_back(std::move(line));
  // Reader errors do not stop the merge: the entries that were read are merged all the same.
  const RegcodeReadResult result = gf_readAigRegcodesFile(path);
  if (lf_logReaderErrors(result))
    g_regcodeReport.push_back(
        fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt", pathText));
  lf_mergeRegcode(result.entries);
}

void lf_processRegcodeFolder() {
  // The previous missing-repaints list is removed before the early return, so a user who deletes
  // their my_regcodes files loses the stale list as well.
  const fs::path missing = g_errorsFolder / "MissingCustomRepaints.txt";
  std::error_code ignored;
  fs::remove(missing, ignored);
  if (!gf_hasMyRegcodeFiles(g_myRegcodesFolder)) return;

  const std::string folderText = gf_escapedPath(g_myRegcodesFolder);
  g_regcodeReport.push_back(fmt::format("Processing files in {}", folderText));
  const RegcodeReadResult result = gf_readMyRegcodesFolder(g_myRegcodesFolder);
  if (lf_logReaderErrors(result))
    gf_log(fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt", folderText));

  // The installed titles are copied into a vector for the missing-title check. That check runs on
  // all entries before the merge, which would skip those titles silently.
  const std::vector<std::string> installed(g_liveryTitles.begin(), g_liveryTitles.end());
  const auto lines = gf_listMissingRegcodeTitles(result.entries, installed);
  if (!lines.empty()) {
    fs::create_directories(g_errorsFolder);
    const std::string missingText = gf_escapedPath(missing);
    if (!gf_writeLines(lines, missing))
      gf_logWarning(fmt::format("Could not write '{}'", missingText));
    else
      gf_log(fmt::format("{:5} custom repaint title{} not found in scanned liveries, see '{}'", lines.size(),
                         gf_pluralS(static_cast<std::int64_t>(lines.size())), missingText));
  }
  // Merged after the AIG file, so these user entries replace AIG titles for the same codes.
  lf_mergeRegcode(result.entries);
}

void lf_mergeRegcode(std::span<const RegcodeEntry> entries) {
  std::size_t added = 0, replaced = 0, special = 0;
  for (const RegcodeEntry& entry : entries) {
    // Entries whose title is not an installed livery are dropped without a report line or a count.
    const std::string_view title = lf_findTitle(entry.title);
    if (title.empty()) continue;
    for (const std::string& code : entry.codes) {
      // A new code is counted as added. A code already mapped to another title is repointed to
      // this one and reported. A code already mapped to this same title changes nothing and is not
      // counted.
      if (const auto [it, inserted] = g_regcodeTitles.try_emplace(code, title); inserted) {
        ++added;
      } else if (it->second != title) {
        g_regcodeReport.push_back(fmt::format("   regcode {} for '{}', instead of the same for '{}'",
                                              gf_escapedText(code), gf_escapedText(title), gf_escapedText(it->second)));
        it->second = title;
        ++replaced;
      }
      // Only a special entry with exactly one code makes that code unique. A special entry with
      // codes {"X1","X2"} adds neither code.
      if (entry.special && entry.codes.size() == 1) g_uniqueRegcodes.insert(code);
    }
    // A special entry is counted once per entry, whatever its number of codes. It enters
    // g_specialTitles even when it has no codes.
    if (entry.special) {
      g_specialTitles.insert(title);
      ++special;
    }
  }
  std::string line = fmt::format("{} new regcode{} added", added, gf_pluralS(static_cast<std::int64_t>(added)));
  // Example: replaced == 1 gives ", 1 regcode replaced" and replaced == 3 gives ", 3 regcodes
  // replaced".
  if (replaced != 0) line += fmt::format(", {} regcode{} replaced", replaced, replaced > 1 ? "s" : "");
  if (special != 0) line += fmt::format(", {} regcode{} defined as special", special, special > 1 ? "s" : "");
  g_regcodeReport.push_back(std::move(line));
}

void gf_readDontUseTitles(const fs::path& path) {
  // The AIG file is read again in full, but only its entries without codes are used here.
  const RegcodeReadResult result = gf_readAigRegcodesFile(path);
  if (lf_logReaderErrors(result))
    g_regcodeReport.push_back(
        fmt::format("There were errors in processing the file '{}', see the Log.txt", gf_escapedPath(path)));
  const std::size_t added = lf_addDontUseTitles(result);
  gf_log(fmt::format("{:5} don't use title{} read", added, gf_pluralS(static_cast<std::int64_t>(added))));
}

// There is no check for files here; lf_applyDontUseLists calls this only after
// gf_hasMyRegcodeFiles succeeds.
void gf_readDontUseTitlesFolder() {
  const std::string folderText = gf_escapedPath(g_myRegcodesFolder);
  const RegcodeReadResult result = gf_readMyRegcodesFolder(g_myRegcodesFolder);
  if (lf_logReaderErrors(result))
    g_regcodeReport.push_back(fmt::format(
        "There were errors in processing the regcode files in folder '{}', see the Log.txt", folderText));
  const std::size_t added = lf_addDontUseTitles(result);
  gf_log(fmt::format("{:5} don't use title{} read from files in {}", added,
                     gf_pluralS(static_cast<std::int64_t>(added)), folderText));
}
