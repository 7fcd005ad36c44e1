/*
 * Gathers stand XML files for airports that can be learned off line into g_tbloFolder and packs
 * them into one zip for sending. Simaddon and third-party XML files are copied in only when
 * gf_isRTWeeklyAirport accepts their code. lf_makeTbloPackage then zips whatever the folder holds,
 * deletes the loose XML files, writes the address file, and turns on g_tbloMode and its button.
 * gf_zipFolder builds the archive in a .tmp file beside the target. It replaces the target only
 * after lf_closeZipAndReport confirms a non-empty archive and every file was read. The copy
 * functions must run before the package is made, because it zips only what is already in the
 * folder.
 */
#include "airportscan/tblo_package.h"

#include <fmt/format.h>

#include <fstream>
#include <string_view>

#include "airportscan/scan_state.h"
#include "appbase/gui.h"
#include "config/keys.h"
#include "config/program_folders.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "parking/archive_paths.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "refdata/weekly_traffic.h"
#include "refdata/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Copies the code's stand file into tblo; false after a warning when that failed.
bool lf_copyToTblo(const fs::path& folder, IcaoCode code) {
  // Source and destination share one file name, so a file in tblo is keyed by its code alone.
  const fs::path from = folder / gf_icaoXmlName(code);
  const fs::path to = g_tbloFolder / gf_icaoXmlName(code);
  std::error_code error;
  // overwrite_existing replaces a copy left by an earlier run instead of failing, and the
  // error_code overload reports failure without throwing.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (!error) return true;
  gf_logWarning(fmt::format("'{}' failed to copy '{}': {}", gf_escapedPath(from), gf_escapedPath(to), error.message()));
  return false;
}

}  // namespace

// Copies each simaddon XML whose code passes gf_isRTWeeklyAirport, except VHHX. After each
// successful copy it removes that code's .txt file from the simaddon folder. A failed copy or
// remove is only logged, and the loop goes on to the next code.
void lf_copySimaddonFilesToTblo() {
  std::uint64_t copied = 0;
  for (const IcaoCode code : gf_icaoCodesOfXmlFiles(g_mySimaddonFolder)) {
    if (code.text() == "VHHX" || !gf_isRTWeeklyAirport(code)) continue;
    if (!lf_copyToTblo(g_mySimaddonFolder, code)) continue;
    ++copied;
    const fs::path link = g_mySimaddonFolder / gf_icaoTxtName(code);
    std::error_code error;
    // The .txt file is touched only after its XML reached tblo; when the copy failed, the continue
    // above leaves it in place.
    const bool exists = fs::exists(link, error);
    // An error from exists() leaves the state unknown, so no remove is attempted then.
    if (error) {
      gf_logWarning(fmt::format("exists({}) failed: {}", gf_escapedPath(link), error.message()));
    } else if (exists && !fs::remove(link, error)) {
      gf_logWarning(fmt::format("remove({}) failed: {}", gf_escapedPath(link), error.message()));
    }
  }
  // Nothing is logged when no file was copied.
  if (copied > 0)
    gf_log(fmt::format("{} simaddon file{} copied to tblo folder", copied, gf_pluralS(static_cast<std::int64_t>(copied))));
}

// Unlike the simaddon pass, a refused code is reported to the scan messages and no source file is
// removed. The copy result is ignored because lf_copyToTblo already logged any failure.
void lf_copyThirdpartyFilesToTblo() {
  for (const IcaoCode code : gf_icaoCodesOfXmlFiles(g_myThirdpartyFolder)) {
    if (!gf_isRTWeeklyAirport(code)) {
      gf_addAirportScanMessage(fmt::format("'{}' cannot be learned, no stock version with RT Traffic available", code));
      continue;
    }
    lf_copyToTblo(g_myThirdpartyFolder, code);
  }
}

// When the folder holds no files, nothing needs learning and g_tbloMode is cleared. Otherwise the
// steps run in order: zip, delete the loose XMLs, write the address file, then enable the button
// and show the hint. A failure at any step returns with g_tbloMode as it was.
void lf_makeTbloPackage() {
  if (gf_countFilesInDirectory(g_tbloFolder, "") == 0) {
    g_tbloMode = false;
    gf_log("All your simaddon and third party airports are recognised, no off line learning needed.");
    return;
  }
  // A package that lacks a file would have the maker learn less than the user thinks was sent.
  if (!gf_zipFolder(g_tbloFolder / g_tbloZipName)) {
    gf_logWarning("Zippen TBLO folder failed");
    Gui::showMessage("Zippen TBLO folder failed", false);
    return;
  }
  // XMLs are deleted only after the zip succeeded, so a failed zip keeps them for the next
  // attempt; the zip itself stays in the folder.
  gf_removeXMLFilesFromDirectory(g_tbloFolder);
  // Without the address the user would not know where the package goes.
  const fs::path address = g_tbloFolder / "email address.txt";
  if (!gf_writeStringToFile(kTbloMailAddress, address, true)) {
    const std::string line = fmt::format("Writing {} failed; no off-line learning package", gf_escapedPath(address));
    gf_logWarning(line);
    Gui::showMessage(line, false);
    return;
  }
  // The mode turns on only here, once both the package and the address file exist.
  g_tbloMode = true;
  // The button may not have a window yet; the flag alone then records that a package is ready.
  if (TBLO_BUTTON.window != ui::Hwnd::null) ui::enableWindow(TBLO_BUTTON.window, true);
  gf_showTbloMailHint();
  Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
}

// Zips the regular files under g_tbloFolder, whatever folder target is in. Entries are named by
// file name alone, so files of the same name in different subfolders are not told apart by path.
bool gf_zipFolder(const fs::path& target) {
  const fs::path& folder = g_tbloFolder;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    gf_log(fmt::format("[zip] Not a directory: {}", gf_escapedPath(folder)));
    return false;
  }
  // The error_code overloads keep these steps from throwing; a missing parent folder then makes
  // openWrite fail below.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  gf_log(fmt::format("[zip] Target file: {}", gf_escapedPath(fs::absolute(target, error))));
  gf_log(fmt::format("[zip] Source dir : {}", gf_escapedPath(fs::absolute(folder, error))));
  // The old package stays whole until the new one is: built beside it, then moved over it.
  fs::path temporary = target;
  temporary += ".tmp";
  // A .tmp left by an interrupted run is cleared first.
  fs::remove(temporary, error);
  const TempFileRemover remover(temporary);
  ZipArchive archive;
  if (!archive.openWrite(temporary)) {
    gf_log("[zip] Could not open archive for writing");
    return false;
  }
  std::uint64_t count = 0;
  bool everyFile = true;
  // The target and the .tmp are skipped when they lie inside the folder, as they do for
  // lf_makeTbloPackage, so the archive never packs itself or the old package.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || fs::equivalent(entry.path(), target, error) ||
        fs::equivalent(entry.path(), temporary, error))
      continue;
    const std::string path = gf_pathToUtf8(entry.path());
    const std::optional<std::vector<char>> bytes = lf_readWholeFile(entry.path());
    if (!bytes) {
      gf_log(fmt::format("[zip] READ FAIL: {}", gf_escapedPath(entry.path())));
      // An unreadable file does not stop the loop, but everyFile fails the whole call after
      // closing, so a package with a gap never replaces the old one.
      everyFile = false;
      continue;
    }
    // find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, so the whole
    // string is kept; "a\\b.xml" gives "b.xml".
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    gf_log(fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", gf_escapedPath(entry.path()), gf_escapedText(name),
                       bytes->size()));
    if (!archive.addData(name, std::string_view(bytes->data(), bytes->size()))) {
      gf_log(fmt::format("[zip] ERROR addData({})", gf_escapedText(name)));
      // The archive is closed even on this failure so the .tmp is finished; the close report is
      // only logged.
      lf_closeZipAndReport(archive, temporary, count);
      return false;
    }
    ++count;
  }
  // Closing comes before judging; an archive with zero entries also fails, so a folder holding
  // only the old package never yields an empty one.
  if (!lf_closeZipAndReport(archive, temporary, count) || !everyFile) return false;
  if (fs::exists(target, error)) gf_log(fmt::format("[zip] Removing old zip {}", gf_escapedPath(target)));
  // The result of os::durableReplace decides the call's result, and its error text is logged on
  // failure.
  if (os::durableReplace(temporary, target, error)) return true;
  gf_log(fmt::format("[zip] Could not replace {}: {}", gf_escapedPath(target), error.message()));
  return false;
}

// Closes the archive, then checks the file on disk. Success needs a clean close, at least one
// entry, an existing file and a size above zero. The int result is only for the log line.
bool lf_closeZipAndReport(ZipArchive& archive, const fs::path& target, std::uint64_t count) {
  const int result = archive.close() ? 0 : -1;
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  // Both none, as left after a status error, and not_found count as missing.
  const bool exists = status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
  std::uint64_t size = 0;
  // Opened at its end, tellg gives the byte count; a file that cannot be opened keeps size 0 and
  // fails the check.
  if (std::ifstream in{target, std::ios::binary | std::ios::ate}) {
    const std::streamoff end = in.tellg();
    if (end > 0) size = static_cast<std::uint64_t>(end);
  }
  gf_log(fmt::format("[zip] Added {} files, close_result={}, ok_close={}, exists={}, size={} bytes", count, result,
                     result == 0, exists, size));
  return result == 0 && count > 0 && exists && size > 0;
}

// Returns nullopt when the open, the size query or the read fails. An empty file gives an empty
// vector rather than nullopt, since a read of zero bytes succeeds.
std::optional<std::vector<char>> lf_readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // With ate the position starts at the end, so tellg is the size; -1 signals failure.
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<char> bytes(static_cast<std::size_t>(size), 0);
  in.seekg(0);
  // A file that shrank meanwhile would be packed with zeros in place of its end.
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}
