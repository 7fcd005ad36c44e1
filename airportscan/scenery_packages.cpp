/*
 * Works out the publisher and the ICAO code of a scenery source from its path text, its file stem
 * and the nearest manifest.json. A manifest is read only when the path alone does not decide, and
 * lf_manifestOf keeps it in source.manifest so later lookups reuse it. Manifests are found by
 * walking up from a file or by looking inside a package root, then parsed into version, title,
 * manufacturer and creator strings. Each decision is reported through gf_addAirportScanMessage.
 */
#include "airportscan/scenery_packages.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <regex>
#include <span>
#include <variant>
#include <vector>

#include "airportscan/archives_data.h"
#include "airportscan/scan_state.h"
#include "core/text.h"
#include "core/text_file.h"

namespace fs = std::filesystem;

namespace {

// The upward walk checks at most this many folders, and fewer if it reaches the root first.
constexpr int kManifestSearchLevels = 12;

// A missing member and a non-string member both give an empty string, so a wrong type counts as
// absent.
std::string lf_stringMember(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

bool lf_namesSimulatorMaker(std::string_view text) {
  return gf_containsNoCase(text, "Microsoft") || gf_containsNoCase(text, "Asobo");
}

// The maker value is usable: long enough and not rejected by the archives data.
bool lf_usableMakerValue(const std::string& value) {
  const std::string trimmed = gf_trim(value);
  // The value must keep at least 4 characters after trimming: " ACME " passes, while "ABC" fails
  // before the archives data is asked.
  return trimmed.size() >= 4 && !gf_isRejectedManifestPublisher(trimmed);
}

// Loaded once the source needs it; stays absent when no manifest governs the path.
const std::optional<ManifestInfo>& lf_manifestOf(ScenerySource& source) {
  if (!source.manifest) source.manifest = gf_searchManifest(source.path);
  return source.manifest;
}

// True for exactly four ASCII letters or digits in any case, e.g. "EGLL" or "egll", but not
// "EGL-".
bool lf_isCodeText(std::string_view text) {
  if (text.size() != 4) return false;
  for (const char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::optional<ManifestInfo> lf_readManifest(const fs::path& manifestPath) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(manifestPath, error);
  // A size that cannot be read does not block the read; only a size known to exceed the limit
  // skips the file.
  if (!error && size > kManifestSizeLimit) {
    gf_addAirportScanMessage(
        fmt::format("Ignoring manifest larger than {} bytes: '{}'", kManifestSizeLimit, gf_escapedPath(manifestPath)));
    return std::nullopt;
  }
  TextFile file{manifestPath, {}};
  const auto read = file.readLines(4096);
  const auto* lines = std::get_if<std::span<const std::string>>(&read);
  if (!lines || lines->empty()) return std::nullopt;
  std::string text;
  text.reserve(16384);
  for (const std::string& line : *lines) text += line;
  // Parsing with exceptions turned off gives a discarded value for invalid JSON; that value is not
  // an object, so the result is none.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  ManifestInfo manifest;
  manifest.version = lf_stringMember(json, "package_version");
  // "version" is used only when "package_version" is missing, not a string or empty.
  if (manifest.version.empty()) manifest.version = lf_stringMember(json, "version");
  manifest.title = lf_stringMember(json, "title");
  manifest.manufacturer = lf_stringMember(json, "manufacturer");
  manifest.creator = lf_stringMember(json, "creator");
  return manifest;
}

std::optional<ManifestInfo> gf_searchManifest(const fs::path& path) {
  try {
    fs::path folder = path.parent_path();
    // The first manifest.json found ends the search, even when it cannot be read; folders higher
    // up are not tried.
    for (int level = 0; level < kManifestSearchLevels && !folder.empty(); ++level) {
      const fs::path manifest = folder / "manifest.json";
      if (fs::is_regular_file(manifest)) return lf_readManifest(manifest);
      fs::path parent = folder.parent_path();
      // The parent of a root is the root itself, which ends the walk.
      if (parent == folder) break;
      folder = std::move(parent);
    }
  } catch (const std::exception& e) {
    gf_addAirportScanMessage(
        fmt::format("Exception in gf_searchManifest for '{}': {}", gf_escapedPath(path), gf_escapedText(e.what())));
  }
  return std::nullopt;
}

std::optional<ManifestInfo> lf_findPackageManifest(const fs::path& packagePath, const fs::path& root) {
  const std::string full = gf_pathToUtf8(packagePath);
  const std::size_t slash = full.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.empty() || root.empty()) return std::nullopt;
  std::vector<std::string> candidates;
  // For "fs24-egll-airport", "egll-airport" is tried first and then the full name; a bare "fs24-"
  // gets only its full name.
  if (name.starts_with("fs24-") && name.size() > 5) candidates.push_back(name.substr(5));
  candidates.push_back(name);

  auto manifestIn = [&candidates](const fs::path& folder) -> std::optional<fs::path> {
    for (const std::string& candidate : candidates) {
      std::error_code error;
      fs::path manifest = folder / candidate / "manifest.json";
      if (fs::is_regular_file(manifest, error)) return manifest;
    }
    return std::nullopt;
  };
  // The root's own candidates come first, then each direct subfolder's. Folders that deny
  // permission are skipped, and an iteration error ends the loop with no result.
  if (const auto manifest = manifestIn(root)) return lf_readManifest(*manifest);
  std::error_code error;
  for (fs::directory_iterator entry(root, fs::directory_options::skip_permission_denied, error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code typeError;
    if (!entry->is_directory(typeError)) continue;
    if (const auto manifest = manifestIn(entry->path())) return lf_readManifest(*manifest);
  }
  return std::nullopt;
}

bool lf_manifestHasUsableMaker(const ManifestInfo& manifest) {
  return lf_usableMakerValue(manifest.manufacturer) || lf_usableMakerValue(manifest.creator);
}

void lf_setPublisher(ScenerySource& source, const std::string& name) {
  // Any name containing Microsoft or Asobo, in any case, is stored as "simaddon".
  source.publisher = lf_namesSimulatorMaker(name) ? std::string("simaddon") : name;
  gf_addAirportScanMessage(fmt::format("publisher '{}'", source.publisher));
}

// The value is a reference into the cached manifest, so clearing it here also empties it for later
// readers of source.manifest.
bool lf_publisherFromManifestValue(ScenerySource& source, std::string& value) {
  value = gf_trim(value);
  if (value.size() <= 2) {
    value.clear();
    return false;
  }
  if (gf_isRejectedManifestPublisher(value)) {
    gf_addAirportScanMessage(
        fmt::format("manifest publisher value '{}' rejected by archives data", gf_escapedText(value)));
    value.clear();
    return false;
  }
  if (lf_namesSimulatorMaker(value)) {
    lf_setPublisher(source, value);
    return true;
  }
  const PublisherMatch match = gf_findPublisherInText(value);
  // A nonzero status leaves the publisher empty and the value as trimmed.
  if (match.status != 0) return false;
  lf_setPublisher(source, match.publisher);
  return true;
}

bool lf_detectPublisher(ScenerySource& source) {
  try {
    source.publisher.clear();
    // The order is the simulator maker's markers in the path, then a publisher named in the path,
    // then the manifest's manufacturer, then its creator.
    if (gf_containsNoCase(source.pathText, "microsoft-airport") || gf_containsNoCase(source.pathText, "asobo-airport")) {
      source.publisher = "simaddon";
      gf_addAirportScanMessage(fmt::format("publisher: {}", source.publisher));
      return true;
    }
    const PublisherMatch match = gf_findPublisherInText(source.pathText);
    if (match.status == 0) {
      lf_setPublisher(source, match.publisher);
      return true;
    }
    if (!lf_manifestOf(source)) return false;
    if (lf_publisherFromManifestValue(source, source.manifest->manufacturer)) return true;
    return lf_publisherFromManifestValue(source, source.manifest->creator);
  } catch (const std::exception& e) {
    gf_addAirportScanMessage(fmt::format("Publisher detection failed: {}", gf_escapedText(e.what())));
    return false;
  }
}

std::optional<IcaoCode> gf_findIcaoCodeInText(const std::string& text, const AirportCodeTests& tests) {
  // A token is four letters or digits, bounded by the text's ends or by other characters. After
  // upper-casing, "scenery/egll-x" gives "EGLL".
  static const std::regex token("(?:^|[^A-Z0-9])([A-Z0-9]{4})(?=$|[^A-Z0-9])", std::regex::ECMAScript);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::sregex_iterator match(upper.begin(), upper.end(), token), end; match != end; ++match) {
    const std::string candidate = (*match)[1].str();
    if (candidate == "FS24") continue;
    const std::optional<IcaoCode> code = gf_optionalIcaoCode(candidate);
    // A code is accepted only when both tests are set and both accept it; the first such token
    // wins.
    if (code && tests.known && tests.weekly && tests.known(*code) && tests.weekly(*code)) return code;
  }
  return std::nullopt;
}

std::optional<IcaoCode> lf_airportCodeOfSource(ScenerySource& source, const AirportCodeTests& tests) {
  try {
    if (const auto code = gf_findIcaoCodeInText(source.pathText, tests)) {
      gf_addAirportScanMessage(fmt::format("airport has code '{}' in BGL path", *code));
      return code;
    }
    const std::string stem = gf_pathToUtf8(source.path.stem());
    if (lf_isCodeText(stem)) {
      // The stem needs only this week's list: a file named by its code is trusted further.
      const IcaoCode code(stem);
      if (tests.weekly && tests.weekly(code)) {
        gf_addAirportScanMessage(fmt::format("airport has code '{}' in stem", code));
        return code;
      }
    }
    // The manifest title is tried last, so it is only loaded when neither the path nor the stem
    // gave a code.
    if (!lf_manifestOf(source)) return std::nullopt;
    if (const auto code = gf_findIcaoCodeInText(source.manifest->title, tests)) {
      gf_addAirportScanMessage(fmt::format("airport has code '{}' in title of manifest", *code));
      return code;
    }
  } catch (const std::exception& e) {
    gf_addAirportScanMessage(fmt::format("Exception {}", gf_escapedText(e.what())));
  }
  return std::nullopt;
}
