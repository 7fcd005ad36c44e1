/*
 * Finds, checks and stores the simulator's packages folder, which is the parent of its Community
 * folder. lf_promptInstallPath first takes what gf_findPackagesFolder finds. Failing that, and
 * outside production mode, it asks the user to pick a folder and hands it to
 * gf_validateInstallPath. It then calls gf_fixCommunityInstallPath, which replaces the stored
 * Community path with its parent. gf_installPathOption chooses which of the two stored paths is
 * written, by gf_isMsfs2020, and message boxes go through the worker seams.
 */
#include "app/install_path.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "appbase/gui.h"
#include "app/program_entry.h"
#include "app/worker_seams.h"
#include "config/keys.h"
#include "config/sim_choice.h"
#include "config/sim_folders.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

// The path without trailing separators, so that "...\Community\" names Community.
fs::path lf_withoutTrailingSeparators(const fs::path& path) {
  std::string text = gf_pathToUtf8(path);
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return fs::path(text);
}

// Gives the last element after trimming, split on either separator: "D:\Sim\Community\" gives
// "Community", and text with no separator is returned whole.
std::string lf_lastElement(const fs::path& path) {
  std::string text = gf_pathToUtf8(lf_withoutTrailingSeparators(path));
  const auto cut = text.find_last_of("/\\");
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// Compares byte by byte; the unsigned char cast keeps UTF-8 bytes above 127 in the range
// std::tolower accepts.
bool lf_equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int lf_box(std::string_view text, unsigned type) { return gf_workerSeams().messageBox(text, type); }

// Missing sibling: a warning only. False when its status could not be read.
void lf_checkSibling(const fs::path& parent, const char* name, const char* message, const char* boxText) {
  std::error_code error;
  const fs::path sibling = parent / name;
  const bool isDirectory = fs::is_directory(sibling, error);
  // Only an error other than "not found" ends here as an access error. A missing sibling, or one
  // that is a file, leaves isDirectory false and gets the log line and the warning box; validation
  // goes on in every case.
  if (error && error != std::errc::no_such_file_or_directory) {
    Gui::showMessage(
        fmt::format("Error {} accessing '{}': {}", error.value(), gf_escapedPath(sibling), error.message()), true);
    return;
  }
  if (!isDirectory) {
    Gui::showMessage(message, true);
    lf_box(boxText, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  }
}

}  // namespace

PathOption& gf_installPathOption() { return gf_isMsfs2020() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH; }

bool gf_fixCommunityInstallPath(PathOption& option) {
  const fs::path current = option.value;
  // Returns false and leaves the option untouched for an empty value, or for one whose last
  // element is not Community (case ignored), such as an already trimmed "D:\Sim".
  if (current.empty() || !lf_equalsNoCase(lf_lastElement(current), "Community")) return false;
  const fs::path trimmed = lf_withoutTrailingSeparators(current);
  const std::string text = gf_pathToUtf8(trimmed);
  const auto cut = text.find_last_of("/\\");
  if (cut == std::string::npos) return false;
  // Keeps the text before the last separator, so "D:\Sim\Community\" becomes "D:\Sim". For
  // "/Community" the cut is at 0, so one character is kept and "/" is saved rather than an empty
  // path.
  option.setAndSave(fs::path(text.substr(0, cut == 0 ? 1 : cut)));
  return true;
}

// The first failing check shows a box and returns false without saving. The checks run in this
// order: access error, missing path, a last element other than Community, missing root. On success
// the path is saved exactly as given, trailing separators included.
bool gf_validateInstallPath(PathOption& option, const fs::path& path) {
  const std::string pathText = gf_escapedPath(path);
  std::error_code error;
  const bool exists = fs::exists(path, error);
  if (error) {
    Gui::showMessage(fmt::format("Error {} accessing install path '{}': {}", error.value(), pathText, error.message()),
                     true);
    lf_box("Error in accessing install path.", ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  if (!exists) {
    Gui::showMessage(fmt::format("This install path does not exist: '{}'", pathText), true);
    lf_box("This install path does not exist.", ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  if (!lf_equalsNoCase(lf_lastElement(path), "Community")) {
    lf_box("This path is not a valid Community folder.", ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  const fs::path folder = lf_withoutTrailingSeparators(path);
  const fs::path parent = folder.parent_path();
  // A bare "Community" has an empty parent and so counts as having no root.
  bool rooted = !parent.empty() && parent != folder;
  if (rooted) {
    // An error here clears rooted, so after its log line it ends in the same box as a missing
    // root.
    const bool held = fs::exists(parent / folder.filename(), error);
    if (error) {
      Gui::showMessage(
          fmt::format("Error {} accessing '{}': {}", error.value(), gf_escapedPath(parent), error.message()), true);
      rooted = false;
    } else {
      rooted = held;
    }
  }
  if (!rooted) {
    lf_box("There is no root for the Community folder.", ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  if (gf_isMsfs2020()) {
    lf_checkSibling(parent, "Official", "Warning: No Official folder?",
                    "Warning: There is no Official folder parallel to the Community folder.");
  } else {
    lf_checkSibling(parent, "StreamedPackages", "Warning: No StreamedPackages folder?",
                    "Warning: There is no StreamedPackages folder parallel to the Community folder.");
    lf_checkSibling(parent, "Community2024", "Warning: No Community2024 folder?",
                    "Warning: There is no Community2024 folder parallel to the Community folder.");
  }
  option.setAndSave(path);
  Gui::showMessage(fmt::format("Okay: {}", pathText), true);
  lf_box("Okay!", ui::MB_OK);
  return true;
}

bool lf_promptInstallPath() {
  PathOption& option = gf_installPathOption();
  // A folder found this way is saved without validation and without the Community trim.
  if (fs::path found = gf_findPackagesFolder(); !found.empty()) {
    option.setAndSave(found);
    return true;
  }
  // Production runs unattended: a prompt would wait for nobody.
  if (gf_productionMode()) return false;

  const bool is2020 = gf_isMsfs2020();
  Gui::showMessage(is2020 ? "JORV cannot find the MSFS install path, please select the MSFS Community folder"
                          : "JORV cannot find the MSFS2024 install path, please select the MSFS2024 Community folder",
                   true);
  lf_box(is2020 ? "JORV cannot find the MSFS install path.\n\nPlease select the MSFS Community folder."
                : "JORV cannot find the MSFS2024 install path.\n\nPlease select the MSFS2024 Community folder.",
         ui::MB_OK | ui::MB_ICONEXCLAMATION);
  // The picker starts at the stored path. An empty result means cancelled or failed, and nothing
  // is saved.
  auto picked = gf_workerSeams().pickFolder(option.value);
  if (!picked) return false;
  if (!gf_validateInstallPath(option, *picked)) return false;
  // The option holds the packages folder: the Community folder the user picked is its child.
  gf_fixCommunityInstallPath(option);
  return true;
}
