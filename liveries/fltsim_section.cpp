/*
 * Turns one [fltsim.N] section into a livery, or into nothing plus report lines. lf_section reads
 * the title, icao_airline, atc_parking_types and atc_id keys in one pass. It then settles the
 * airline, the registration and the cargo flag from those keys and from the registration database.
 * Last, it claims the title in g_scannedTitles, so a title already seen in the scan yields no
 * second livery.
 */
#include "liveries/fltsim_section.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "liveries/cfg_keys.h"
#include "liveries/cfg_reader.h"
#include "liveries/livery_regcodes.h"
#include "liveries/scan_reports.h"
#include "refdata/model_ids.h"
#include "refdata/registration.h"

namespace {

// The texts that the report lines name: the section's first line, and the file and folder it came
// from.
struct SectionText {
  std::string_view header;
  std::string_view pathText;
  std::string_view folderText;
};

// The pieces of an atc_id value: its part before any ';', split at ',', trimmed. Invalid
// (reported, and no registration) when nothing is left or a piece cannot be a registration.
void lf_readRegistration(std::string value, const std::string& title, std::string& registration) {
  // Only the text before the first ';' counts, so "N1 ; old" gives N1. A list such as "N1,N2" is
  // valid but sets no registration.
  if (const auto comment = value.find(';'); comment != std::string::npos) value.resize(comment);
  const std::vector<std::string> pieces = gf_splitAtComma(value);
  const bool invalid = pieces.empty() || std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
                         return piece.size() > kMaxRegistrationLength || piece.find('*') != std::string::npos;
                       });
  if (invalid)
    lf_reportIncompleteSection(fmt::format("invalid atc_id={} in: {}", gf_escapedText(value), gf_escapedText(title)));
  else if (pieces.size() == 1)
    registration = pieces.front();  // several aircraft in one livery name none of them
}

std::optional<Livery> lf_section(std::uint32_t sourceIndex, std::span<const std::string> section,
                                 std::string_view model, const SectionText& text) {
  section = lf_withoutTrailingComments(section);
  // The folder and header are anyone's text: the report lines name them escaped.
  const std::string header = gf_escapedText(text.header);
  auto folder = [&text] { return lf_escapedPathText(text.folderText); };
  std::string title, airline, parkingTypes, registration;
  // Set both by a duplicate key and by the excluded titles. Either way the section gives no
  // livery, but only after the missing-airline check below has reported.
  bool refused = false;
  auto reject = [&](std::string line) {
    lf_reportIncompleteSection(std::move(line));
    refused = true;
  };

  for (const std::string& line : section) {
    std::string value;
    if (lf_readTitleKey(line, value)) {
      if (!title.empty()) {
        reject(fmt::format("{} {} has more than one title key", folder(), header));
        break;
      }
      title = gf_trim(value);
      // The payware airliners' own liveries are no AI traffic.
      refused = title.find("FenixA320") != std::string::npos || title.find("PMDG 737") != std::string::npos;
      if (refused) break;
      continue;
    }
    // An icao_airline line is read only while no airline is known. An unknown code is reported and
    // leaves the airline empty, so a later icao_airline line is read again rather than rejected as
    // a duplicate.
    if (airline.empty()) {
      if (lf_readIcaoAirlineKey(line, value)) {
        gf_trimCommaList(value);
        // A fourth letter X or C marks a cargo or charter arm of the airline.
        if (value.size() == 4 && (value.back() == 'X' || value.back() == 'C')) value.resize(3);
        if (!value.empty() && g_dbaseAirlineCodes.contains(value)) {
          airline = std::move(value);
        } else {
          // RFO drops the section at once, with no report.
          if (value == "RFO") return std::nullopt;
          lf_reportInvalidAirlineCode(value, text.pathText, text.header);
        }
        continue;
      }
    } else if (lf_hasIcaoAirlineKey(line)) {
      reject(fmt::format("{} {} has more than one icao_airline key", folder(), header));
      break;
    }
    if (parkingTypes.empty()) {
      if (lf_readParkingTypesKey(line, value)) {
        gf_trimCommaList(value);
        parkingTypes = lf_upper(value);
        continue;
      }
    } else if (lf_hasParkingTypesKey(line)) {
      reject(fmt::format("{} {} has more than one atc_parking_types key", folder(), header));
      break;
    }
    if (registration.empty()) {
      if (lf_readAtcIdKey(line, value)) lf_readRegistration(std::move(value), title, registration);
    } else if (lf_hasAtcIdKey(line)) {
      reject(fmt::format("{}, {}, has more than one atc_id key", folder(), header));
      break;
    }
  }

  if (airline.empty())
    lf_reportIncompleteSection(fmt::format("{} {} icao_airline is missing, or it has invalid info ",
                                           lf_escapedPathText(text.pathText), header));
  if (refused) return std::nullopt;
  if (title.empty()) {
    lf_reportIncompleteSection(fmt::format("{} {} misses title", folder(), header));
    return std::nullopt;
  }
  // Any title that holds the word is dropped without report.
  if (title.size() >= 9 && title.find("Fictional") != std::string::npos) return std::nullopt;
  // A title ending in -STUB becomes a generic livery, and the check below then drops its
  // registration.
  if (title.size() >= 5 && title.ends_with("-STUB")) airline = "ZZZ";
  if (g_dontUseTitles.contains(title)) return std::nullopt;
  if (airline == "ZZZ") registration.clear();

  std::optional<DbaseEntry> entry;
  // A registration counts only when the database knows it with a non-zero airline. The entry then
  // gives the whole identity, ahead of the airline key.
  auto lookUp = [&] {
    if (registration.empty()) return;
    if (const auto found = gf_lookupRegistration(registration); found && found->airlineId != 0) entry = found;
  };
  lookUp();
  // With no usable airline key, a heavy aircraft is dropped. Otherwise the section becomes private
  // (PVT), and without a registration it takes one found in the title. A known registration keeps
  // the airline empty, because the entry supplies the identity.
  if (airline.empty()) {
    // A heavy aircraft of no airline is a broken livery, not a private one.
    const bool heavy = gf_categoryOfModel(model) == AcCategory::heavy;
    if (registration.empty()) {
      if (heavy) {
        lf_reportIncompleteSection(fmt::format("'{}' '{}' has no airline and no regcode info", folder(), header));
        return std::nullopt;
      }
      airline = "PVT";
      registration = gf_findRegistrationIn(title).value_or(std::string());
      lookUp();
    } else if (!entry) {
      if (heavy) {
        lf_reportIncompleteSection(fmt::format("'{}' '{}' has no airline and regcode not in dbase", folder(), header));
        return std::nullopt;
      }
      airline = "PVT";
    }
  }

  // "CARGO,RAMP" is cargo, but "GATE,CARGO" is not. The flag is used only when there is no
  // database entry.
  const bool cargo = parkingTypes.size() >= 5 && parkingTypes.find("CARGO") != std::string::npos &&
                     parkingTypes.find("GATE") == std::string::npos;
  Livery livery;
  if (entry) {
    livery.setIdentity(*entry);
  } else {
    livery.airline = gf_internAirlineName(airline);
    livery.model = gf_modelIdOf(model);
    livery.cargo = cargo ? 1 : 0;
  }
  // The first section in the whole scan with a given title claims it. A later one is wiped to an
  // empty Livery, which the check below reports as a duplicate title.
  if (g_scannedTitles.insert(title).second) {
    livery.title = title;
    livery.registration = std::move(registration);
    livery.sourceIndex = static_cast<std::uint16_t>(sourceIndex);
  } else {
    livery = Livery{};
  }
  if (gf_liveryIncomplete(livery)) {
    lf_reportIncompleteSection(fmt::format("{} {} title '{}' already exists", folder(), header, gf_escapedText(title)));
    return std::nullopt;
  }
  return livery;
}

}  // namespace

// The first line of the section is taken as its header. Exceptions are logged with the file and
// passed on.
std::optional<Livery> lf_procesFltSimSection(std::uint32_t sourceIndex, std::span<const std::string> section,
                                             std::string_view model, std::string_view pathText,
                                             std::string_view folderText) {
  if (section.empty()) return std::nullopt;
  try {
    return lf_section(sourceIndex, section, model, SectionText{section.front(), pathText, folderText});
  } catch (const std::exception& e) {
    gf_log(fmt::format("Exception in lf_procesFltSimSection: {}, file: {}", gf_escapedText(e.what()),
                       lf_escapedPathText(pathText)));
    throw;
  }
}
