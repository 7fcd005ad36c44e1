/*
 * Writes a small flight-plan file for each aircraft object, naming its origin and destination and
 * marking it IFR or VFR by category. The files go in a folder under the program folder, and that
 * folder exists only when the simulator choice is MSFS 2020. gf_ensureFlightPlanFolder makes and
 * checks the folder; each plan is written under a temporary name and renamed into place, and
 * single plans or the whole folder can be removed again. Filesystem errors are logged and returned
 * as false.
 */
#include "traffic/flight_plans.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "core/text.h"
#include "liveries/ac_identity.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace {

// Only these four categories get IFR; any other category gets VFR.
bool lf_isIfr(AcCategory category) {
  switch (category) {
    case AcCategory::twoprops:
    case AcCategory::buzjet:
    case AcCategory::large:
    case AcCategory::heavy:
      return true;
    default:
      return false;
  }
}

std::string lf_flightPlanText(const AcIdentity& aircraft) {
  // The fourteen placeholders match the fourteen pieces; each three-placeholder line wraps a value
  // in its tags, giving for example "<FPType>IFR</FPType>".
  return fmt::format("{}\n{}\n{}\n{}{}{}\n{}{}{}\n{}{}{}\n{}\n{}\n", R"(<?xml version="1.0" encoding="UTF-8"?>)",
                     R"(<SimBase.Document Type="AceXML" version="4,3">)", "<FlightPlan.FlightPlan>", "<FPType>",
                     lf_isIfr(aircraft.category) ? "IFR" : "VFR", "</FPType>", "<DepartureID>",
                     aircraft.origin.text(), "</DepartureID>", "<DestinationID>", aircraft.destination.text(),
                     "</DestinationID>", "</FlightPlan.FlightPlan>", "</SimBase.Document>");
}

bool lf_isNotFound(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

}  // namespace

std::optional<fs::path> gf_flightPlanFolder() {
  // For any other simulator there is no folder, so the functions that need one return false.
  if (!gf_isMsfs2020()) return std::nullopt;
  return g_programFolder / "orig_dest";
}

bool gf_ensureFlightPlanFolder() {
  const auto folder = gf_flightPlanFolder();
  if (!folder) return false;
  std::error_code createError;
  // Its error is not acted on yet: the status is read first, so that a non-directory in the way
  // can be told apart.
  fs::create_directories(*folder, createError);
  std::error_code statusError;
  const fs::file_status status = fs::status(*folder, statusError);
  // A file in the folder's place also fails the creation; it gets its own message.
  const bool somethingElse = !statusError && !fs::is_directory(status);
  if (createError && !somethingElse) {
    gf_log(fmt::format("Could not create flight-plan folder '{}': {}", gf_escapedPath(*folder), createError.message()));
    return false;
  }
  if (statusError) {
    gf_log(
        fmt::format("Could not inspect flight-plan folder '{}': {}", gf_escapedPath(*folder), statusError.message()));
    return false;
  }
  if (somethingElse) {
    gf_log(fmt::format("Flight-plan path '{}' is not a directory", gf_escapedPath(*folder)));
    return false;
  }
  return true;
}

bool gf_removeFlightPlanFolder() {
  const auto folder = gf_flightPlanFolder();
  if (!folder) return false;
  std::error_code error;
  bool removed = fs::remove(*folder, error);
  // fs::remove only removes an empty directory; when plans remain, remove_all clears it, and
  // success needs at least one entry removed.
  if (error == std::errc::directory_not_empty) {
    error.clear();
    removed = fs::remove_all(*folder, error) > 0 && !error;
  }
  if (error)
    gf_log(fmt::format("Could not remove flight-plan folder '{}': {}", gf_escapedPath(*folder), error.message()));
  std::error_code statusError;
  // Checked afresh, so the result is true only when this call removed something and nothing is
  // left; a folder already missing gives false.
  const bool gone = fs::status(*folder, statusError).type() == fs::file_type::not_found;
  if (statusError && !gone) {
    gf_log(fmt::format("Could not inspect removed flight-plan folder '{}': {}", gf_escapedPath(*folder),
                       statusError.message()));
  }
  return removed && gone;
}

// For example, object 42 gives "42.pln" in the folder.
fs::path gf_flightPlanPath(const fs::path& folder, std::uint32_t objectId) {
  return folder / fmt::format("{}.pln", objectId);
}

bool gf_writeFlightPlan(const fs::path& path, const AcIdentity& aircraft) {
  if (!gf_isMsfs2020()) return false;
  const std::string text = lf_flightPlanText(aircraft);
  // Under a temporary name first, so that the simulator never loads half a plan.
  fs::path temporary = path;
  temporary += ".tmp";
  // Made afresh: a link planted under the temporary's name is replaced, not written through.
  std::FILE* file = os::createFreshStream(temporary, "wb");
  if (!file) {
    gf_log(fmt::format("Could not open flight plan '{}' for writing", gf_escapedPath(path)));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The stream is closed even after a short write, and a failed close counts as a failure too.
  const bool good = std::fclose(file) == 0 && written;
  std::error_code error;
  if (good) fs::rename(temporary, path, error);
  if (!good || error) {
    gf_log(fmt::format("Writing flight plan '{}' failed", gf_escapedPath(path)));
    // Any failure removes the temporary file, and an error from that removal is not reported.
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

bool gf_removeFlightPlan(std::uint32_t objectId) {
  const auto folder = gf_flightPlanFolder();
  if (!folder) return false;
  const fs::path path = gf_flightPlanPath(*folder, objectId);
  std::error_code error;
  // A missing plan returns false, and a not-found error is kept out of the log.
  const bool removed = fs::remove(path, error);
  if (error && !lf_isNotFound(error))
    gf_log(fmt::format("Could not remove flight plan '{}': {}", gf_escapedPath(path), error.message()));
  return removed;
}
