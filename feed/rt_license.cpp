/*
 * Finds the RealTraffic credential, either a license or an API token, and stores it in
 * g_rtCredential. gf_readRTLicenseOrToken tries the license file in the roaming app-data folder
 * first, then the program's own file. It creates the own file with a placeholder when that file is
 * missing, and asks the user through the registered prompt when it holds no real value. The first
 * real value found wins; if none is found, a user exception is thrown. gf_readLicenseFile and
 * gf_writeLicenseFile read and write the small JSON form, and gf_setLicensePrompt shares the
 * prompt callback and owner window under g_promptMutex.
 */
#include "feed/rt_license.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "config/program_folders.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/user_exception.h"
#include "platform/os.h"

// Cleared at the start of each search and empty until a credential is found.
std::string g_rtCredential;

namespace {

namespace fs = std::filesystem;

// Guards g_prompt and g_promptOwner, which the setter and the readers reach from different calls.
std::mutex g_promptMutex;
TextPrompt g_prompt;
ui::Hwnd g_promptOwner = ui::Hwnd::null;

// The program's own file lives in its working folder.
fs::path lf_programLicenseFile() { return g_realTrafficLicName; }

}  // namespace

void gf_setLicensePrompt(TextPrompt prompt, ui::Hwnd owner) {
  std::lock_guard lock(g_promptMutex);
  g_prompt = std::move(prompt);
  g_promptOwner = owner;
}

// Either placeholder counts as no credential at all.
bool gf_isLicensePlaceholder(std::string_view value) {
  return value == kLicensePlaceholder || value == kTokenPlaceholder;
}

std::string gf_readLicenseFile(const fs::path& path) {
  const std::string shown = gf_escapedPath(path);
  try {
    // The size cap keeps a wrong or huge file from being read whole.
    const os::SmallFile file = os::readSmallRegularFile(path, kLicenseFileMaxBytes);
    if (file.outcome == os::SmallFileOutcome::notRegular || file.outcome == os::SmallFileOutcome::tooLarge) {
      gf_log(fmt::format("No license found in '{}'. Problem: {}", shown,
                         file.outcome == os::SmallFileOutcome::notRegular
                             ? std::string("not a regular file")
                             : fmt::format("larger than {} bytes", kLicenseFileMaxBytes)));
      return {};
    }
    if (file.outcome != os::SmallFileOutcome::read) {
      gf_log(fmt::format("Could not open '{}'. {}", shown, os::errorText(file.error)));
      return {};
    }
    std::istringstream in(file.bytes);
    std::vector<std::string> lines;
    // Lines are joined with no separator before parsing, so line breaks between JSON tokens vanish
    // harmlessly.
    gf_readLines(in, lines);
    if (lines.empty()) {
      gf_log(fmt::format("No license found in '{}'. File is empty.", shown));
      return {};
    }
    std::string joined;
    for (const std::string& line : lines) joined += line;
    // The throwing parse reports malformed JSON through the catch at the end, which logs it and
    // returns empty.
    const nlohmann::json document = nlohmann::json::parse(joined);
    if (!document.is_object()) {
      gf_log(fmt::format("No license found in '{}'. Problem: JSON root is not an object", shown));
      return {};
    }
    const auto license = document.find("License");
    if (license == document.end() || !license->is_string()) {
      gf_log(fmt::format("No license found in '{}'. Problem: Missing or invalid 'License' field", shown));
      return {};
    }
    std::string value = license->get<std::string>();
    if (value.empty()) {
      gf_log(fmt::format("No license found in '{}'. Problem: Empty 'License' value", shown));
      return {};
    }
    return value;
  } catch (const std::exception& e) {
    gf_log(fmt::format("No license found in '{}'. Problem: {}", shown, gf_escapedText(e.what())));
    return {};
  }
}

bool gf_writeLicenseFile(const std::string& value) {
  // An empty value writes the token placeholder, which later reads treat as no credential.
  const nlohmann::json license = value.empty() ? std::string(kTokenPlaceholder) : value;
  // Exactly {"License":...,"Name":"unknown"}: members in this order, compact, no line end.
  const std::string text = fmt::format("{{\"License\":{},\"Name\":\"unknown\"}}",
                                       license.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return gf_writePrivateStringToFile(text, lf_programLicenseFile());
}

std::optional<std::string> gf_licenseTokenDialog(ui::Hwnd owner) {
  TextPrompt prompt;
  {
    std::lock_guard lock(g_promptMutex);
    // The callback is copied under the lock and called outside it, so an open dialog does not hold
    // the mutex.
    prompt = g_prompt;
  }
  if (!prompt) return std::nullopt;  // no window layer: nobody to ask
  const TextPromptRequest request;
  std::optional<std::string> typed = prompt(owner, request);
  // A cancelled or empty answer counts as nothing typed.
  if (!typed || typed->empty()) return std::nullopt;
  return typed;
}

void gf_readRTLicenseOrToken() {
  g_rtCredential.clear();
  const fs::path appData = gf_appDataFolder();
  const fs::path appFile = appData.empty() ? fs::path() : appData / g_realTrafficAppFolderName / g_realTrafficLicName;
  const fs::path ownFile = lf_programLicenseFile();
  ui::Hwnd owner;
  {
    std::lock_guard lock(g_promptMutex);
    owner = g_promptOwner;
  }

  // Candidate 1 is the app-data file and candidate 2 is the program's own file; the first real
  // value found ends the search.
  for (int candidate = 1; candidate <= 2; ++candidate) {
    const fs::path& path = candidate == 1 ? appFile : ownFile;
    if (path.empty()) continue;  // no roaming folder known
    bool present = fs::exists(path);  // a failing status query throws
    if (candidate == 2 && !present) {
      // If the placeholder file cannot be written, the own file is skipped and no prompt is shown.
      if (!gf_writeLicenseFile({})) continue;
      present = true;
    }
    std::string value = present ? gf_readLicenseFile(path) : std::string();
    if (candidate == 2 && (value.empty() || gf_isLicensePlaceholder(value))) {
      // A typed value is taken only if it could also be saved to the own file.
      if (auto typed = gf_licenseTokenDialog(owner); typed && gf_writeLicenseFile(*typed)) value = std::move(*typed);
    }
    if (value.empty() || gf_isLicensePlaceholder(value)) continue;
    g_rtCredential = std::move(value);
    // An "rt_" prefix marks an API token: "rt_abc" is logged as a token and "ABC" as a license.
    const bool token = g_rtCredential.size() >= 3 && g_rtCredential.starts_with("rt_");
    if (token) {
      gf_log(fmt::format("Your RealTraffic API-token was taken from '{}'", gf_escapedPath(path)));
    } else {
      gf_log(fmt::format("Your RealTraffic license was taken from '{}'", gf_escapedPath(path)));
    }
    return;
  }
  // The message names the app-data file if it exists, else the program's own folder path.
  const fs::path place = !appFile.empty() && fs::exists(appFile) ? appFile : fs::path("JORV") / g_realTrafficLicName;
  throw jrv::UserRelatedException(
      899,
      fmt::format("No valid RT license / API-token found. Place your new license in '{}'.", gf_escapedPath(place)));
}
