/*
 * Saves the scanned liveries as an XML result file and reads them back. Each livery is one <l>
 * element under <root><liveries>. a, m and t are always written; o, c and r are written only when
 * they differ from their defaults. A save first goes to a temporary file beside the target, is
 * re-read and counted, and only then replaces the target through os::durableReplace. Failures are
 * logged, and the failure text is kept per thread for the caller. Reading fills g_scannedLiveries
 * only when the whole file parsed.
 */
#include "liveries/scan_result_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "config/xml_helpers.h"
#include "config/xml_meta.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/user_exception.h"
#include "liveries/livery.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

// Capacity hint only; a larger file still loads.
constexpr std::size_t kReservedLiveries = 30000;
// Codes carried by the UserRelatedException thrown for each kind of read failure.
constexpr int kUnreadableCode = 51;
constexpr int kMissingSectionCode = 52;
constexpr int kNoLiveriesCode = 533;
constexpr int kMissingAttributeCode = 999;

bool lf_addLiveryAttributes(pugi::xml_node element, const Livery& livery) {
  // && stops at the first attribute that fails, and the caller gives up on the whole file.
  // Operator 0, a cargo value other than 1 and an empty registration are omitted and read back as
  // their defaults.
  bool ok = gf_addXmlAttribute(element, "a", gf_airlineName(livery.airline));
  if (livery.operatorId != 0) ok = ok && gf_addXmlAttribute(element, "o", gf_airlineName(livery.operatorId));
  ok = ok && gf_addXmlAttribute(element, "m", gf_modelName(livery.model));
  if (livery.cargo == 1) ok = ok && gf_addXmlAttribute(element, "c", "true");
  ok = ok && gf_addXmlAttribute(element, "t", livery.title);
  if (!livery.registration.empty()) ok = ok && gf_addXmlAttribute(element, "r", livery.registration);
  return ok;
}

std::string_view lf_requiredAttribute(pugi::xml_node element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute)
    throw jrv::UserRelatedException(kMissingAttributeCode,
                                    fmt::format("Missing required attribute '{}' in <{}>", name, element.name()));
  // The view points into the document, so it is only valid while the document lives.
  return attribute.value();
}

std::vector<Livery> lf_parseScanFile(const fs::path& path, const std::string& pathText) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw jrv::UserRelatedException(kUnreadableCode, fmt::format("Could not open {}", pathText));
  pugi::xml_document document;
  if (const std::string problem = gf_xmlLoadProblem(document.load(in), document); !problem.empty())
    throw jrv::UserRelatedException(kUnreadableCode, fmt::format("Error reading {}: {}", pathText, problem));
  gf_readXmlMeta(document, false);  // it logs its own complaints; a result file is used without a header

  const pugi::xml_node root = document.child("root");
  if (!root) throw jrv::UserRelatedException(kMissingSectionCode, fmt::format("{} does not contain <{}>", pathText, "root"));
  const pugi::xml_node list = root.child("liveries");
  if (!list)
    throw jrv::UserRelatedException(kMissingSectionCode,
                                    fmt::format("{} does not contain a <{}> section", pathText, "liveries"));

  // The empty name is id 0 in both tables, so that "no operator" reads back as operator 0.
  if (gf_airlineNameCount() == 0) gf_internAirlineName("");
  if (gf_modelNameCount() == 0) gf_internModelName("");
  std::vector<Livery> liveries;
  liveries.reserve(kReservedLiveries);
  for (const pugi::xml_node element : list.children()) {
    // Comments and other non-element nodes are skipped. An element of any name is read as a
    // livery.
    if (element.type() != pugi::node_element) continue;
    // One element missing a, m or t aborts the whole read, not just that livery.
    const std::string_view airline = lf_requiredAttribute(element, "a");
    const std::string_view model = lf_requiredAttribute(element, "m");
    const std::string_view title = lf_requiredAttribute(element, "t");
    Livery& livery = liveries.emplace_back();
    livery.title = title;
    livery.registration = element.attribute("r").value();
    livery.airline = gf_internAirlineName(airline);
    // A missing o reads as the empty name, which maps to operator 0 once the empty name has taken
    // id 0 above.
    livery.operatorId = gf_internAirlineName(element.attribute("o").value());
    livery.model = gf_internModelName(model);
    // as_bool(false) treats a missing or unparsable c as false, giving cargo 0.
    livery.cargo = element.attribute("c").as_bool(false) ? 1 : 0;
  }
  if (liveries.empty()) throw jrv::UserRelatedException(kNoLiveriesCode, pathText + " does not contain liveries");
  return liveries;
}

}  // namespace

bool lf_writeScannedLiveries() {
  // With no liveries, nothing is written and the previous file stays.
  if (g_liveries.empty()) return false;
  pugi::xml_document document;
  XmlMeta meta;
  meta.version = gf_versionString(g_programVersion.major, g_programVersion.minor, g_programVersion.patch);
  // 1 marks MSFS 2020 and 2 any other sim choice.
  meta.sim = gf_isMsfs2020() ? 1 : 2;
  if (!gf_writeXmlMeta(document, meta)) {
    gf_log("Cannot write liveries scanned: failed to add metadata");
    return false;
  }
  // The root element is expected to come from gf_writeXmlMeta.
  pugi::xml_node root = document.child("root");
  if (!root) {
    gf_log("Cannot write liveries scanned: XML root missing");
    return false;
  }
  pugi::xml_node list = root.append_child("liveries");
  if (!list) {
    gf_log("Cannot write liveries scanned: failed to add Liveries node");
    return false;
  }
  for (const Livery& livery : g_liveries) {
    pugi::xml_node element = list.append_child("l");
    if (!element) {
      gf_log("Cannot write liveries scanned: failed to add Livery node");
      return false;
    }
    if (!lf_addLiveryAttributes(element, livery)) {
      gf_log("Cannot write liveries scanned: failed to add Livery attributes");
      return false;
    }
  }
  return lf_saveScanDocument(document, g_liveries.size(), gf_liveriesScannedFile());
}

namespace {
// Kept per thread and cleared at the start of each save. Only a failed temporary write or a failed
// replace sets it.
thread_local std::string t_scanWriteFailure;
}  // namespace

const std::string& lf_scanWriteFailure() { return t_scanWriteFailure; }

bool lf_saveScanDocument(pugi::xml_document& document, std::size_t count, const fs::path& target) {
  t_scanWriteFailure.clear();
  // The temporary file sits beside the target, e.g. "x.xml" becomes "x.xml.scan_tmp", so the
  // replace stays on the same volume.
  fs::path temporary = target;
  temporary += ".scan_tmp";
  std::error_code error;
  // Removing a temporary file that does not exist is no error. Only a leftover that cannot be
  // removed stops the save.
  fs::remove(temporary, error);
  if (error) {
    gf_logWarning(fmt::format("Cannot remove stale temporary livery scan file {}: {}", gf_escapedPath(temporary),
                              error.message()));
    return false;
  }
  // A failed folder creation is not checked here. It surfaces as the temporary write failing just
  // below.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);

  const TempFileRemover remover(temporary);
  // errno is zeroed so that a value left over from earlier calls is not blamed. EIO stands in when
  // the save failed without setting errno.
  errno = 0;
  if (!gf_saveXml(document, temporary)) {
    t_scanWriteFailure = os::errorText(errno ? errno : EIO);
    gf_logWarning(
        fmt::format("Cannot write temporary livery scan file {}: {}", gf_escapedPath(temporary), t_scanWriteFailure));
    return false;
  }
  // The file is re-read from disk so that a truncated or unparsable write is caught before it
  // replaces a good target.
  if (!lf_validateScanTmpFile(temporary, count)) {
    gf_logWarning(fmt::format("Temporary livery scan file {} failed validation", gf_escapedPath(temporary)));
    return false;
  }
  if (!lf_commitScanFile(temporary, target)) return false;
  gf_log(fmt::format("{} liveries in {}", count, gf_escapedPath(target)));
  return true;
}

bool lf_validateScanTmpFile(const fs::path& file, std::size_t expectedCount) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  pugi::xml_document document;
  if (!gf_xmlLoadProblem(document.load(in, pugi::parse_default, pugi::encoding_auto), document).empty()) return false;
  const pugi::xml_node list = document.child("root").child("liveries");
  if (!list) return false;
  std::size_t count = 0;
  // Only <l> elements are counted. Each must carry a, m and t, the same attributes
  // lf_parseScanFile requires.
  for (const pugi::xml_node element : list.children("l")) {
    if (!element.attribute("a") || !element.attribute("m") || !element.attribute("t")) return false;
    ++count;
  }
  // The count must match exactly. Example: 12000 liveries written and 11999 read back fails the
  // check.
  return count == expectedCount;
}

bool lf_commitScanFile(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  // A target that does not exist yet, as on the first scan, is fine. Any other failure to inspect
  // it stops the replace.
  if (error && status.type() != fs::file_type::not_found) {
    gf_logWarning(fmt::format("Cannot inspect {} before replacing it: {}", gf_escapedPath(target), error.message()));
    return false;
  }
  if (!os::durableReplace(temporary, target, error)) {
    t_scanWriteFailure = error.message();
    gf_logWarning(fmt::format("Cannot replace {} after the livery scan: {}", gf_escapedPath(target), error.message()));
    return false;
  }
  return true;
}

bool lf_readScannedLiveries() {
  const fs::path path = gf_liveriesScannedFile();
  const std::string pathText = gf_escapedPath(path);
  try {
    std::vector<Livery> liveries = lf_parseScanFile(path, pathText);
    // Sorted with lf_liveryBefore before publishing.
    std::sort(liveries.begin(), liveries.end(), lf_liveryBefore);
    gf_log(fmt::format("{:5} liveries read from {}", liveries.size(), pathText));
    // The swap happens only after a full parse, so any failure leaves the previous
    // g_scannedLiveries untouched.
    g_scannedLiveries.swap(liveries);
    return true;
  } catch (const jrv::UserRelatedException& e) {
    // Its text already names the file, so it is logged as it stands.
    const std::string_view text = e.what();
    gf_log(text.empty() ? std::string_view("Unknown exception") : text);
  } catch (const std::exception& e) {
    gf_log(fmt::format("Error reading {}: {}", pathText, gf_escapedText(e.what())));
  }
  return false;
}
