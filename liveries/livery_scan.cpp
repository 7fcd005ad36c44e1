/*
 * Runs one livery scan on the worker thread. It first picks the folders to scan: in automatic
 * mode, the AI packages found in the sim's Community folder in the order the package selector
 * chooses; otherwise, the lfolder parameters. It then passes them to lf_scanLiveryFolders and
 * turns an empty or failed result into a numbered user exception. While the scan runs, the package
 * selector and skip controls are disabled; the selector comes back only when the user has to pick
 * again. LiveryScanEndGuard is held for the whole of gf_scanLiveries and is destroyed on return or
 * throw alike.
 */
#include "liveries/livery_scan.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

#include "appbase/gui.h"
#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_folders.h"
#include "core/log.h"
#include "core/program.h"
#include "core/text.h"
#include "core/user_exception.h"
#include "liveries/livery.h"
#include "liveries/livery_regcodes.h"
#include "liveries/scan_reports.h"
#include "liveries/scan_result_file.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

// The reserve sizes are capacity hints only: more titles or folders than these still fit.
constexpr std::size_t kReservedScannedTitles = 30000;
constexpr std::size_t kReservedDontUseTitles = 5000;
constexpr std::size_t kMaxFolders = 10;

void lf_enable(ui::Hwnd window, bool enabled) {
  // A control without a window handle is skipped.
  if (window != ui::Hwnd::null) ui::enableWindow(window, enabled);
}

// Automatic mode found nothing: the user may pick another selection.
void lf_enablePackageChoice() {
  lf_enable(LIG_AUTOMATIC.window, true);
  lf_enable(AI_PACKAGE_SELECTOR.window, true);
}

AiPackageKind lf_packageKindOf(std::string_view name) {
  if (name == "AIG") return AiPackageKind::AIG;
  if (name == "FSLTL") return AiPackageKind::FSLTL;
  if (name == "JF") return AiPackageKind::JF;
  if (name == "MTL") return AiPackageKind::MTL;
  // An unknown package name throws. This makes the whole of lf_packageOrderTable fail, not just
  // the one row.
  throw std::invalid_argument(fmt::format("'{}' is no AI package", name));
}

}  // namespace

// One row per entry of g_aiPackageOrders, in the same order as the selector's values. Example: the
// choice "AIG,FSLTL" gives the row {AIG, FSLTL}.
std::vector<std::vector<AiPackageKind>> lf_packageOrderTable() {
  std::vector<std::vector<AiPackageKind>> table;
  table.reserve(g_aiPackageOrders.size());
  for (const std::string& choice : g_aiPackageOrders) {
    std::vector<AiPackageKind>& order = table.emplace_back();
    for (const std::string& name : gf_splitAtComma(choice)) order.push_back(lf_packageKindOf(name));
  }
  return table;
}

void lf_checkLiveryFolders(std::vector<fs::path>& folders) {
  for (const StringOption& option : lfolder) {
    // Unset lfolder parameters are skipped. Set ones are added in parameter order.
    if (option.value.load().empty()) continue;
    const fs::path folder(option.value);
    std::error_code error;
    const fs::file_type type = fs::status(folder, error).type();
    // A failed status call gives file_type::unknown, so both a missing path and one that cannot be
    // checked stop the scan with error 243. Any existing type, a regular file included, is
    // accepted here.
    if (type == fs::file_type::not_found || type == fs::file_type::unknown) {
      gf_logWarning(fmt::format("{}: '{}' does not exist", option.name,
                                gf_escapedText(option.value.load(), kParameterTextLogBytes)));
      throw jrv::UserRelatedException(
          243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!", option.name));
    }
    folders.push_back(folder);
  }
}

void lf_collectLiveryFolders(const fs::path& community, std::vector<fs::path>& folders) {
  const auto table = lf_packageOrderTable();
  const auto index = AI_PACKAGE_SELECTOR.indexOfValue();
  // The selector index must point at a row of the table. A missing or out-of-range value is a
  // program error, not a user one.
  if (!index || *index >= table.size()) throw std::runtime_error(fmt::format("{} not set", AI_PACKAGE_SELECTOR.name));
  lf_findAiPackages(community, table[*index], folders);
  // User AI traffic folders are appended after the packages, so they come last in the scan order.
  lf_findUserAiTraffic(community, folders);
}

LiveryScanResult lf_runLiveryScan(std::span<const fs::path> folders, bool prioritize, bool automatic) {
  const LiveryScanResult result = lf_scanLiveryFolders(folders, prioritize);
  if (result == LiveryScanResult::done) {
    Gui::enqueueUpdate(gui::SetLiveryCount{g_liveries.size()});
    Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
  } else if (result == LiveryScanResult::nothingFound) {
    // Manual mode cannot be fixed by picking another package, so only automatic mode re-enables
    // the choice before throwing.
    if (!automatic) throw jrv::UserRelatedException(53, "no liveries found, did you set lfolderx parameter(s)?");
    lf_enablePackageChoice();
    throw jrv::UserRelatedException(553, "Automatic scan has not found any liveries in your packages, choose a "
                                         "different selection, or de-select automatic");
  }
  // cancelled and commitFailed come back to the caller unchanged.
  return result;
}

void gf_scanLiveries() {
  try {
    g_scannedTitles.reserve(kReservedScannedTitles);
    g_dontUseTitles.reserve(kReservedDontUseTitles);
    const LiveryScanEndGuard ends;
    // The parameters are read once from a snapshot, so changes made during the scan do not affect
    // it.
    const auto snapshot = g_parameterSnapshot.load();
    const bool prioritize = snapshot->ligPrioritize;
    const bool automatic = snapshot->ligAutomatic;
    lf_enable(AI_PACKAGE_SELECTOR.window, false);
    lf_enable(SKIP_LIVERIES_SCAN.window, false);
    Gui::showMessage("Scanning for liveries ...", false);
    gf_logFlush(fmt::format("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                            automatic ? "automatic" : "manual"));

    std::vector<fs::path> folders;
    folders.reserve(kMaxFolders);
    if (automatic) {
      // With no Community folder, folders stays empty and automatic mode ends in error 148 below.
      if (const auto community = gf_simInstallSubfolder("Community")) lf_collectLiveryFolders(*community, folders);
    } else {
      lf_checkLiveryFolders(folders);
    }
    if (!folders.empty()) {
      const LiveryScanResult result = lf_runLiveryScan(folders, prioritize, automatic);
      lf_enable(SKIP_LIVERIES_SCAN.window, true);
      if (result == LiveryScanResult::cancelled) gf_log("Liveries scan cancelled");
      // The write failure text is thread-local. It holds text only if the save failed on this
      // thread while writing or replacing; a failed validation leaves it empty and no ": " is
      // added.
      if (result == LiveryScanResult::commitFailed)
        throw std::runtime_error(fmt::format("the new {} could not be committed safely{}{}",
                                             gf_escapedPath(gf_liveriesScannedFile()),
                                             lf_scanWriteFailure().empty() ? "" : ": ", lf_scanWriteFailure()));
      return;
    }
    // Folders are empty here: manual mode has no lfolder set, or automatic mode found no packages.
    if (!automatic)
      throw jrv::UserRelatedException(
          48, fmt::format("Exit {}, and then set one or more lfolderx parameters to your liveries in the file "
                          "parameters.xml",
                          g_programName));
    lf_enablePackageChoice();
    throw jrv::UserRelatedException(
        148, "Automatic scan has not found any AI packages, choose a different selection, or de-select automatic");
  } catch (const std::exception& e) {
    // Every std::exception is logged with its text capped, then rethrown unchanged to the caller.
    gf_logWarning(fmt::format("Liveries scan failed: {}", gf_escapedText(e.what(), kParameterTextLogBytes)));
    throw;
  }
}

void lf_liveryScanEnds() {
  lf_clearScanReports();
  // Swapping with an empty set frees its memory as well; clear alone would keep the buckets.
  TextSet().swap(g_dontUseTitles);
  Gui::clearMessage();
  Gui::enqueueUpdate(gui::Redraw{REDRAW_HEADER});
  gf_logFlush("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
}
