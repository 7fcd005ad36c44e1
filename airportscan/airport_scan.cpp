/*
 * Walks the simulator's install folders for add-on airports and runs the whole scan inside a
 * transaction. gf_scanAirports loads the weekly covered list and the archives data, registers an
 * AirportScanTransaction in g_airportScanTransaction, clears g_scanFolderFiles and the tblo
 * folder, and then lf_runAirportScan walks each root. A root whose path holds "StreamedPackages"
 * is read one package folder deep; any other root is walked recursively, and each .bgl file with
 * an airport section goes to lf_processBgl. The transaction is committed only when files were
 * found and no stop was requested. EndOfScan runs lf_endAirportScan on every exit after the
 * transaction exists.
 */
#include "airportscan/airport_scan.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "airportscan/airport_processing.h"
#include "airportscan/archives_data.h"
#include "airportscan/scan_state.h"
#include "airportscan/scan_transaction.h"
#include "airportscan/tblo_package.h"
#include "appbase/gui.h"
#include "appbase/stop_request.h"
#include "config/keys.h"
#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "config/sim_folders.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/ui.h"
#include "refdata/airports.h"
#include "refdata/weekly_traffic.h"
#include "simlink/facility_reader.h"

namespace fs = std::filesystem;

namespace {

// The limit is compared with the UTF-8 byte size, so non-ASCII characters count more than once.
// Files are still visited; only descent into the folder stops.
constexpr std::size_t kLongestWalkedPath = 249;  // characters; longer paths are not descended into

// Matched as substrings of the lowercased path below the root, so "aircraft" also matches a folder
// name that only contains it.
constexpr std::array<std::string_view, 14> kSkippedFolderTexts{
    "fs-base",  "tutorials",     "aircraft",      "bushtrip", "discovery", "point-of-interest", "simobjects",
    "vcockpits", "aig-aitraffic", "justflight-aircraft", "fsltl", "gsx-pro", "gsx-world", "landingchallenge"};

// Case-sensitive: a folder "Statics" is scenery of its own, "statics" is not.
constexpr std::array<std::string_view, 7> kSkippedBglTexts{
    "statics", "afcad updates", "_heliports", "duijffmedia-eham-remove", "immersivelights", "immersive-",
    "bksq-scenery-"};

// Matched case-sensitively as substrings of the package path below the root.
constexpr std::array<std::string_view, 40> kSkippedStreamedPackages{
    "fs20-",          "-landingchallenge-", "-cabin-services",   "-credits-override",      "-devmode-streamed",
    "-livingworld",   "-fa18e-character",   "-jetways",          "-material-lib",          "-palettelib",
    "-procedural-hangar-", "-eventtriggers", "-event-rescuechallenge", "-discovery-",       "-challenges-",
    "-aircraft-",     "-ships-",            "-certification-",   "-training-",             "-activities-",
    "-passiveaircraft-", "-trainings-",     "-fs-base-",         "-runway-lights",         "-travelbook-",
    "-simobjects-",   "-airrace-",          "-procedural-",      "-palette-",              "-spotlight-",
    "-modellib-",     "-texturelib",        "-textlib",          "-scenery-",              "-surface-",
    "-vfx-",          "-coverage-",         "-point-of-interest", "-proceduralgeneration", "-simattachmentlib-"};

template <std::size_t N>
bool lf_containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (const std::string_view needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

// The part of a walked path below its scan root: the skip texts name what a folder or a package
// is, not where the simulator was installed (an "Aircraft" drive folder must not hide its airports).
std::string_view lf_belowRoot(std::string_view text, const fs::path& root) {
  // Example: root "D:\Aircraft\Community" and entry "D:\Aircraft\Community\x-airport" give
  // "\x-airport". The prefix must match exactly, case included; otherwise the whole text is
  // returned.
  const std::string rootText = gf_pathToUtf8(root);
  return !rootText.empty() && text.starts_with(rootText) ? text.substr(rootText.size()) : text;
}

void lf_logAndAppend(const std::string& line) {
  gf_log(line);
  gf_addAirportScanMessage(line);
}

void lf_enable(const GuiControl& control, bool enabled) {
  // A control without a window is left alone.
  if (control.window != ui::Hwnd::null) ui::enableWindow(control.window, enabled);
}

// A covered code first; else a known one, so that a package RealTraffic does not cover is named.
std::optional<IcaoCode> lf_packageCode(const std::string& text) {
  static const AirportCodeTests known{gf_isKnownAirport, gf_isKnownAirport};
  // A code that is only known is still returned, so the package gets a message naming it and is
  // then skipped as not covered.
  if (std::optional<IcaoCode> code = gf_findIcaoCodeInText(text, gf_coveredCodeTests())) return code;
  return gf_findIcaoCodeInText(text, known);
}

// The facility route, and the file's own records when that does not succeed. An airport whose
// facility read failed keeps its previous file unless the records give it a new one.
void lf_processBgl(const fs::path& file) {
  std::optional<fs::path> unreadFile;
  if (!lf_processBglViaFacilities(file, unreadFile)) {
    gf_addAirportScanMessage("Facilities reader did not succeed, trying the BGL file reader ...");
    lf_processBGLfile(file);
  }
  // The BGL reader runs first, so a file it wrote for the airport blocks the restore.
  if (unreadFile) gf_keepPreviousStandFile(*unreadFile);
}

bool lf_isBglCandidate(const fs::path& file, const std::string& text, const fs::path& root) {
  // The extension is lowercased, so ".BGL" also counts. Skip texts are tested before the file is
  // opened.
  if (gf_lowerCase(gf_pathToUtf8(file.extension())) != ".bgl" ||
      lf_containsAny(lf_belowRoot(text, root), kSkippedBglTexts))
    return false;
  // The header probe is timed, so a slow probe is logged with phase "probing header".
  BglPhaseTimer timer(file, "probing header");
  return lf_bglHasAirportSection(file);
}

void lf_scanStreamedPackage(const fs::path& package, const std::string& text, const std::optional<fs::path>& official,
                            std::uint64_t& simulatorAirports) {
  // Simulator packages are recognised by these texts anywhere in the full path, not only below the
  // root.
  const bool simulatorPackage = text.find("asobo-airport") != std::string::npos ||
                                text.find("microsoft-airport") != std::string::npos ||
                                text.find("microsoft-eddk") != std::string::npos;
  const std::optional<IcaoCode> code = lf_packageCode(text);
  if (!code) return;
  gf_addAirportScanMessage(fmt::format("\n{}", gf_escapedPath(package)));
  const bool covered = gf_isRTWeeklyAirport(*code);
  ScenerySource source(package);
  source.code = *code;
  if (simulatorPackage) {
    if (!covered) {
      gf_addAirportScanMessage(fmt::format("no RT traffic file for airport '{}' in BGL path", *code));
      return;
    }
    gf_addAirportScanMessage(fmt::format("airport has '{}' in directory path", *code));
    // On every tenth simulator airport the simaddon counter shows the running total as progress;
    // gf_postSimaddonCount replaces it with the real file count after the root.
    if (++simulatorAirports % 10 == 0) Gui::enqueueUpdate(gui::SetSimaddonCount{simulatorAirports});
    source.publisher = "simaddon";
    // Simulator packages get a fixed manifest and the simaddon publisher, so no publisher is
    // detected for them.
    source.manifest = ManifestInfo{"", "", "microsoft", "asobo"};
    lf_processStreamedAirport(source);
    return;
  }
  if (!covered) {
    gf_addAirportScanMessage(fmt::format("no supported airport '{}' in BGL path", *code));
    return;
  }
  gf_addAirportScanMessage(fmt::format("airport has '{}' in folder path", *code));
  // Only status 0 sets the publisher; otherwise it stays empty and lf_linkToArchive tries to
  // detect it.
  if (const PublisherMatch match = gf_findPublisherInText(text); match.status == 0) {
    source.publisher = match.publisher;
    gf_addAirportScanMessage(fmt::format("publisher '{}' found", source.publisher));
  }
  // Without an Official2024 folder, no package manifest is looked for.
  if (official) {
    if (std::optional<ManifestInfo> manifest = lf_findPackageManifest(package, *official)) {
      gf_addAirportScanMessage(
          fmt::format("streamed package manifest found, version '{}'", gf_escapedText(manifest->version)));
      source.manifest = std::move(manifest);
    }
  }
  lf_processStreamedAirport(source);
}

}  // namespace

bool lf_isSkippedFolder(const fs::path& path, const fs::path& root) {
  const std::string text = gf_pathToUtf8(path);
  // Paths longer than the limit are skipped before any text test.
  return text.size() > kLongestWalkedPath ||
         lf_containsAny(gf_lowerCase(std::string(lf_belowRoot(text, root))), kSkippedFolderTexts);
}

namespace {

std::string lf_keyOfCanonical(const fs::path& canonical) {
  std::string text = gf_pathToUtf8(canonical);
  // Only the first matching prefix is removed. The GLOBALROOT and UNC forms come before the bare
  // "\\?\" because it is a prefix of both.
  for (const std::string_view prefix : {R"(\\?\GLOBALROOT)", R"(\\?\UNC\)", R"(\\?\)"}) {
    if (text.starts_with(prefix)) {
      text.erase(0, prefix.size());
      break;
    }
  }
  // Lowercased, so paths that differ only in case give the same key.
  return gf_lowerCase(std::move(text));
}

}  // namespace

std::optional<std::string> lf_directoryKey(const fs::path& path) {
  std::error_code error;
  // weakly_canonical also resolves paths whose tail does not exist; an error or an empty result
  // gives no key.
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (error || canonical.empty()) return std::nullopt;
  return lf_keyOfCanonical(canonical);
}

void lf_airportScanRoots(std::vector<fs::path>& roots) {
  roots.reserve(10);
  static constexpr std::array<std::string_view, 2> k2020{"Official", "Community"};
  static constexpr std::array<std::string_view, 4> k2024{"Community", "StreamedPackages", "Official2024",
                                                         "Community2024"};
  // "Community" is in both lists. Missing subfolders are left out, so there can be fewer roots
  // than names.
  const std::span<const std::string_view> names = gf_isMsfs2020() ? std::span<const std::string_view>(k2020)
                                                                  : std::span<const std::string_view>(k2024);
  for (const std::string_view name : names)
    if (std::optional<fs::path> root = gf_simInstallSubfolder(name)) roots.push_back(std::move(*root));
}

void lf_scanStreamedPackages(const fs::path& root) {
  const std::string rootText = gf_escapedPath(root);
  lf_logAndAppend(fmt::format("\nScan: {}", rootText));
  // Looked up once per root and passed to each package.
  const std::optional<fs::path> official = gf_simInstallSubfolder("Official2024");
  std::error_code error;
  // Not recursive: only the root's direct entries are packages.
  fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  if (error) {
    gf_log(fmt::format("Could not start directory scan in '{}': {}", rootText, error.message()));
    gf_addAirportScanMessage(
        fmt::format("{} could not start directory scan in '{}': {}", kScanProblem, rootText, error.message()));
    return;
  }
  std::uint64_t simulatorAirports = 0;
  for (const fs::directory_iterator end; it != end;) {
    const fs::path package = it->path();
    std::error_code statusError;
    const bool folder = fs::is_directory(fs::status(package, statusError));
    const std::string text = gf_pathToUtf8(package);
    // An entry whose status cannot be read is reported and skipped.
    if (statusError) {
      gf_log(fmt::format("Could not test directory '{}': {}", gf_escapedPath(package), statusError.message()));
      gf_addAirportScanMessage(fmt::format("{} could not test directory '{}': {}", kScanProblem,
                                           gf_escapedPath(package), statusError.message()));
    } else if (folder && !lf_containsAny(lf_belowRoot(text, root), kSkippedStreamedPackages)) {
      // A stop is checked before and after each package, so it never interrupts one in the middle.
      if (!gf_isRunning()) break;
      try {
        // One package's exception is reported and the loop goes on to the next.
        lf_scanStreamedPackage(package, text, official, simulatorAirports);
      } catch (const std::exception& e) {
        gf_addAirportScanMessage(fmt::format("{} streamed package scan in folder {} failed: {}", kScanProblem,
                                             gf_escapedPath(package), gf_escapedText(e.what())));
        gf_updateAirportScanLog();
      }
      if (!gf_isRunning()) break;
    }
    it.increment(error);
    if (error) {
      gf_log(fmt::format("Directory iterator increment failed in '{}': {}", rootText, error.message()));
      gf_addAirportScanMessage(
          fmt::format("{} directory iterator increment failed in '{}': {}", kScanProblem, rootText, error.message()));
    }
  }
  gf_postSimaddonCount();
  gf_updateAirportScanLog();
}

void lf_scanFolderTree(const fs::path& root) {
  const std::string rootText = gf_escapedPath(root);
  lf_logAndAppend(fmt::format("\nScan: {}", rootText));
  // Holds canonical keys of every folder entered, because links are followed and could otherwise
  // loop.
  std::unordered_set<std::string> visited;
  if (std::optional<std::string> key = lf_directoryKey(root)) {
    visited.insert(std::move(*key));
    std::error_code error;
    // The resolved root is used only for the message.
    const fs::path canonical = fs::canonical(root, error);
    if (!error) gf_addAirportScanMessage(fmt::format("scan root resolved to: {}", gf_escapedPath(canonical)));
  } else {
    gf_addAirportScanMessage(fmt::format("{} could not resolve scan root, continuing without root cycle protection: {}",
                                         kScanProblem, rootText));
  }

  std::error_code error;
  fs::recursive_directory_iterator it(
      root, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, error);
  if (error) {
    gf_addAirportScanMessage(fmt::format("{} recursive directory iterator failed while starting scan root {}, cause: {}",
                                         kScanProblem, rootText, error.message()));
    error.clear();
  }
  for (const fs::recursive_directory_iterator end; it != end;) {
    // One is added, so the root's own entries are at depth 1.
    const int depth = it.depth() + 1;
    const fs::path entry = it->path();
    const std::string text = gf_pathToUtf8(entry);
    try {
      std::error_code typeError;
      // A folder that cannot be resolved, or whose key was already visited, is not entered. This
      // covers link cycles and two links to the same target.
      if (it->is_directory(typeError)) {
        std::error_code canonicalError;
        const fs::path canonical = fs::canonical(entry, canonicalError);
        const std::optional<std::string> key =
            canonicalError ? std::nullopt : std::optional<std::string>(lf_keyOfCanonical(canonical));
        if (!key) {
          gf_addAirportScanMessage(fmt::format(
              "{} could not resolve directory during airport scan, skipping recursion, depth {}, folder: {}",
              kScanProblem, depth, gf_escapedPath(entry)));
          it.disable_recursion_pending();
        } else if (!visited.insert(*key).second) {
          gf_addAirportScanMessage(fmt::format(
              "{} skipping recursive directory link during airport scan, depth {}, folder: {}, resolved target: {}",
              kScanProblem, depth, gf_escapedPath(entry), gf_escapedPath(canonical)));
          it.disable_recursion_pending();
        } else {
          if (it->is_symlink(typeError))
            gf_addAirportScanMessage(
                fmt::format("following airport scan directory link, depth {}, folder: {}, resolved target: {}", depth,
                            gf_escapedPath(entry), gf_escapedPath(canonical)));
          // A skipped folder's key stays in visited, so another link to it is not entered either.
          if (lf_isSkippedFolder(entry, root)) it.disable_recursion_pending();
        }
      } else if (it->is_regular_file(typeError) && lf_isBglCandidate(entry, text, root)) {
        // A stop ends the walk at once, before this file is processed.
        if (!gf_isRunning()) return;
        gf_addAirportScanMessage(fmt::format("Fac depth {}: {}", depth, gf_escapedPath(entry)));
        lf_processBgl(entry);
      }
    } catch (const std::exception& e) {
      gf_addAirportScanMessage(fmt::format("{} airport file skipped after an exception, depth {}, file {}, cause: {}",
                                           kScanProblem, depth, gf_escapedPath(entry), gf_escapedText(e.what())));
    } catch (...) {
      gf_addAirportScanMessage(fmt::format("{} airport file skipped after an unknown exception, depth {}, file {}",
                                           kScanProblem, depth, gf_escapedPath(entry)));
    }
    // An increment error is reported and cleared, so the next failure is reported on its own.
    it.increment(error);
    if (error) {
      gf_addAirportScanMessage(fmt::format("{} recursive directory iterator failed in scan root {}, depth {}, cause: {}",
                                           kScanProblem, rootText, depth, error.message()));
      error.clear();
    }
  }
}

void lf_scanRoots(std::span<const fs::path> roots) {
  for (const fs::path& root : roots) {
    if (root.empty()) continue;
    const std::string text = gf_pathToUtf8(root);
    std::error_code error;
    const bool exists = fs::exists(root, error);
    // Errors here throw; gf_scanAirports catches them, so the scan is not committed.
    if (error) throw fs::filesystem_error("exists", root, error);
    if (!exists) {
      Gui::showMessage(gf_escapedPath(root) + " does not exist, skipped!", true);
      continue;
    }
    const fs::file_status status = fs::status(root, error);
    // A not_found status is not thrown; it fails the folder test and the root is skipped.
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", root, error);
    if (!fs::is_directory(status)) {
      Gui::showMessage(gf_escapedPath(root) + " is not a folder name, skipped!", true);
      continue;
    }
    // A case-sensitive match anywhere in the root path chooses the one-level package scan.
    if (text.find("StreamedPackages") != std::string::npos)
      lf_scanStreamedPackages(root);
    else
      lf_scanFolderTree(root);
  }
}

bool lf_runAirportScan(std::span<const fs::path> roots) {
  gf_log(fmt::format("The scan will search {} folder{}", roots.size(), roots.size() == 1 ? "" : "s"));
  // The last scan's log stays until this one's is written over it.
  g_tbloMode = false;
  g_airportScanMessages.reserve(2048);

  lf_scanRoots(roots);

  gf_addAirportScanMessage("\nAirports scan finished!");
  if (gf_writeAirportScanLog())
    gf_log(gf_escapedPath(gf_airportsScanLogPath()) + " written");
  else
    gf_logWarning(gf_escapedPath(gf_airportsScanLogPath()) + " could not be written");
  if (g_tbloMode)
    gf_showTbloMailHint();
  else
    Gui::clearMessage();
  // Cleared only after the log has been written from them.
  g_airportScanMessages.clear();

  lf_copySimaddonFilesToTblo();
  lf_copyThirdpartyFilesToTblo();
  lf_makeTbloPackage();
  gf_postAirportScanCounts();
  // The folders are counted on disk, not taken from g_scanFolderFiles. False makes gf_scanAirports
  // roll back.
  const bool found =
      gf_countFilesInDirectory(g_mySimaddonFolder, "") + gf_countFilesInDirectory(g_myThirdpartyFolder, "") > 0;

  if (!found) Gui::showMessage("Warning: Scan has not found any add-on airports", true);
  Gui::enqueueUpdate(gui::Redraw{REDRAW_PANEL});
  return found;
}

void lf_removeTbloFolder() {
  std::error_code error;
  fs::remove_all(g_tbloFolder, error);
  // A failure throws into gf_scanAirports, so commit is never reached.
  if (error) throw fs::filesystem_error("remove_all", g_tbloFolder, error);
}

void lf_endAirportScan(bool committed) {
  g_airportScanMessages.clear();
  // Without a commit the tblo folder is removed, ignoring errors, and the tblo button is disabled.
  if (!committed) {
    std::error_code ignored;
    fs::remove_all(g_tbloFolder, ignored);
    g_tbloMode = false;
    lf_enable(TBLO_BUTTON, false);
    lf_enable(SKIP_AIRPORT_SCAN, true);
  }
  gf_closeParkingDataReader();
  {
    // The weekly list is cleared under its lock, because other code takes the same lock to use it.
    std::unique_lock lock(g_rtWeeklyAirportsLock);
    g_rtWeeklyAirports.clear();
  }
  gf_resetAirportScanState();
  gf_postAirportScanCounts();
  // The skip control is enabled again on every end, committed or not.
  lf_enable(SKIP_AIRPORT_SCAN, true);
  gf_logFlush("-------------------------- airports scan ends -------------------------------\n");
}

void gf_scanAirports() {
  // When start-up recovery fails, nothing else runs and lf_endAirportScan is not called either.
  if (!gf_recoverAirportScanAtStart()) return;
  if (g_parameterSnapshot.load()->skipAirportScan) {
    gf_log("Airport scan skipped because SKIP_AIRPORT_SCAN=true");
    Gui::showMessage("Airport scan suppressed by parameter SKIP_AIRPORT_SCAN", true);
    gf_postAirportScanCounts();
    return;
  }
  lf_enable(SKIP_AIRPORT_SCAN, false);
  bool committed = false;
  // EndOfScan is declared outside the try block, so it is destroyed after the transaction and the
  // Unregister guard. lf_endAirportScan then runs with g_airportScanTransaction null and sees the
  // final value of committed.
  struct EndOfScan {
    const bool& committed;
    ~EndOfScan() {
      try {
        lf_endAirportScan(committed);
      } catch (...) {
      }
    }
  } endOfScan{committed};

  Gui::showMessage("Scanning for airports ...", false);
  gf_log(fmt::format("\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", "automatic "));
  // Counters start at 0; files are posted as they are written.
  Gui::enqueueUpdate(gui::SetSimaddonCount{0});
  Gui::enqueueUpdate(gui::SetThirdpartyCount{0});
  try {
    // Both loads fail before any transaction exists, so there is nothing to roll back.
    if (!gf_loadRTWeeklyAirports()) {
      Gui::showMessage("Reading RT weekly airports failed; keeping previous airport scan data", true);
      return;
    }
    if (!gf_readArchivesData(gf_isMsfs2020())) {
      Gui::showMessage("Reading archives failed; keeping previous airport scan data", true);
      return;
    }
    std::vector<fs::path> roots;
    lf_airportScanRoots(roots);

    AirportScanTransaction transaction;
    // A raw pointer to this stack object; Unregister clears it on every exit from the try block.
    g_airportScanTransaction = &transaction;
    for (std::set<std::string>& files : g_scanFolderFiles) files.clear();  // the folders start empty
    struct Unregister {
      ~Unregister() { g_airportScanTransaction = nullptr; }
    } unregister;

    std::error_code error;
    // An existing tblo folder is emptied; otherwise it is created, and a creation error is
    // ignored.
    if (fs::exists(g_tbloFolder, error)) {
      gf_removeFilesFromDirectory(g_tbloFolder);
      lf_enable(TBLO_BUTTON, false);
      g_tbloMode = false;
    } else {
      fs::create_directory(g_tbloFolder, error);
    }

    // No files found: an explicit rollback, and committed stays false.
    if (!lf_runAirportScan(roots)) {
      Gui::showMessage("Airport scan produced no add-on data; keeping previous airport scan data", true);
      transaction.rollback();
      return;
    }
    // A scan that did not switch to tblo mode leaves no tblo folder.
    if (!g_tbloMode) lf_removeTbloFolder();
    Gui::redrawHeader();
    // A stop request at this point leaves committed false, so lf_endAirportScan treats the scan as
    // uncommitted.
    committed = transaction.commitUnlessStopped();
  } catch (const std::exception& e) {
    // Any exception from the steps above ends here with committed still false.
    gf_logWarning(fmt::format("Airport scan failed; previous airport scan data restored: {}", e.what()));
    Gui::showMessage("Airport scan failed; JORV will continue with the previous airport data", true);
  } catch (...) {
    gf_logWarning("Airport scan failed with an unknown error; previous airport scan data restored");
    Gui::showMessage("Airport scan failed; JORV will continue with the previous airport data", true);
  }
}
