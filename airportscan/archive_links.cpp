/*
 * Turns a scanned airport's source into a path inside the scenery archive, either the simaddon
 * folder or a third-party publisher's folder, using the tables held in scan state. For third-party
 * scenery, gf_findThirdPartyArchive finds the publisher's file list and compares the installed
 * package version with the listed versions, reporting an exact file, a higher listed version, or
 * both. lf_thirdPartyArchiveLink turns that status into a link, warnings shown to the user, and
 * scan messages. A miss leaves a scan message and yields no link.
 */
#include "airportscan/archive_links.h"

#include <fmt/format.h>

#include "airportscan/scan_state.h"
#include "appbase/gui.h"
#include "core/text.h"

namespace {

// Three-way result: -1 when a is smaller, 1 when larger, 0 when equal.
int lf_compareNumbers(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Blanks are escaped the way the maker's server names the publisher folders.
std::string lf_publisherFolder(const std::string& publisher) {
  std::string folder;
  // Only blanks change, so "Big Co" becomes "Big%20Co" and every other character is kept as it is.
  for (const char c : publisher) folder += c == ' ' ? std::string("%20") : std::string(1, c);
  return folder;
}

}  // namespace

// Orders by major, then minor, then patch; with all three equal, a release candidate sorts below
// the final release, so 1.2.3 rc 4 < 1.2.3. Two candidates compare by rc number, and two finals
// are equal.
int gf_comparePackageVersions(const PackageVersion& a, const PackageVersion& b) {
  if (int c = lf_compareNumbers(a.major, b.major)) return c;
  if (int c = lf_compareNumbers(a.minor, b.minor)) return c;
  if (int c = lf_compareNumbers(a.patch, b.patch)) return c;
  if (a.isReleaseCandidate != b.isReleaseCandidate) return a.isReleaseCandidate ? -1 : 1;
  return a.isReleaseCandidate ? lf_compareNumbers(a.rc, b.rc) : 0;
}

ThirdPartyLookup gf_findThirdPartyArchive(IcaoCode code, const std::string& publisher, const std::string& version) {
  const ThirdPartyPublisher* archive = nullptr;
  for (const ThirdPartyPublisher& candidate : g_thirdPartyArchives) {
    if (candidate.publisher == publisher) {
      archive = &candidate;
      break;
    }
  }
  // An unknown publisher gives the default lookup, the same result as no matching file.
  if (!archive) return {};

  const std::string codeText(code.text());
  // The stem to match is the code followed by the version without dots, e.g. "EGLL" and "1.2.0"
  // give "EGLL120"; without a version it is the code alone.
  const std::string wanted = version.empty() ? codeText : fmt::format("{}{}", codeText, gf_removeDots(version));
  const PackageVersion installed = gf_parsePackageVersion(version);
  bool exact = false;
  std::string chosen;
  const ThirdPartyAirportFile* highest = nullptr;
  PackageVersion highestVersion;
  for (const ThirdPartyAirportFile& file : archive->files) {
    // The name test runs before the filters below, so a stem match counts even when neither
    // version parses.
    if (file.file == wanted) {
      exact = true;
      chosen = file.file;
    }
    // Versions are compared only for files whose first four characters are the code, that list a
    // version, and when the installed version parsed.
    if (code.empty() || file.file.size() < 4 || file.file.compare(0, 4, codeText) != 0 || file.version.empty() ||
        !installed.valid)
      continue;
    const PackageVersion listed = gf_parsePackageVersion(file.version);
    if (!listed.valid) continue;
    const int order = gf_comparePackageVersions(listed, installed);
    // An equal version sets the chosen file only when no exact file was found before it.
    if (order == 0 && !exact) {
      exact = true;
      chosen = file.file;
    } else if (order > 0 && (!highest || gf_comparePackageVersions(listed, highestVersion) > 0)) {
      highest = &file;
      highestVersion = listed;
    }
  }
  const std::string higher = highest ? highest->version : std::string();
  // Status 2 is an exact file while a higher one exists, 1 an exact file alone, 3 only a higher
  // version; higherVersion is the listed text of the highest.
  if (exact) return {highest ? 2u : 1u, chosen, higher};
  if (highest) return {3, {}, higher};
  return {};
}

std::optional<std::string> lf_simaddonArchiveLink(IcaoCode code) {
  const std::string codeText(code.text());
  if (g_simaddonAirports.contains(codeText)) return fmt::format("archive/simaddon/{}.enc", codeText);
  gf_addAirportScanMessage(fmt::format("{} does not exist as simaddon", code));
  return std::nullopt;
}

std::optional<std::string> lf_thirdPartyArchiveLink(const ScenerySource& source) {
  const std::string version = source.manifest ? source.manifest->version : std::string();
  const ThirdPartyLookup lookup = gf_findThirdPartyArchive(source.code, source.publisher, version);
  auto warn = [](const std::string& text) {
    gf_addAirportScanMessage(text);
    Gui::showMessage(text, true);
  };
  // Status 2 warns but still links to the exact file.
  if (lookup.status == 2)
    warn(fmt::format("Warning: {} {} version {} is used; higher version {} is present in the archive", source.publisher,
                     source.code, gf_escapedText(version), lookup.higherVersion));
  if (lookup.status == 1 || lookup.status == 2)
    return fmt::format("archive/thirdparty/{}/{}.enc", lf_publisherFolder(source.publisher), lookup.file);
  // Status 3 warns and then falls through, so the "does not exist" message is recorded as well.
  if (lookup.status == 3)
    warn(
        fmt::format("Warning: {} {} version {} is not in the archive; higher version {} is present. The airport is "
                    "sent to TBLO",
                    source.publisher, source.code, gf_escapedText(version), lookup.higherVersion));
  gf_addAirportScanMessage(
      fmt::format("thirdparty {} {}{} does not exist", source.publisher, source.code,
                  version.empty() ? std::string() : fmt::format(" version {}", gf_escapedText(version))));
  return std::nullopt;
}
