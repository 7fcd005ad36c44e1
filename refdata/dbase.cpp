/*
 * Loads the encrypted reference database from an input folder and fills the global model, airline,
 * wingspan, fix and registration tables from its XML. gf_readDbase decrypts the file, parses it
 * and reads the sections in a fixed order. The aircraft model codes are read and interned first,
 * because the wingspan and fix readers check names against g_dbaseModelCodes and the later tables
 * use interned ids. Airline and cargo-operator codes are interned next, and the registrations are
 * read last. A missing required section throws a user-related exception, and a missing or
 * undecryptable file throws runtime_error. A parse error or a missing root only logs a warning and
 * returns false.
 */
#include "refdata/dbase.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "core/text.h"
#include "core/user_exception.h"
#include "refdata/enc_xml.h"
#include "refdata/registration.h"

namespace {

// Error code carried by the exception that gf_readDbaseListSection throws when a required section
// is absent.
constexpr int kMissingSectionCode = 61;
// One international nautical mile, used to turn wingspan metres into nautical miles.
constexpr double kMetresPerNm = 1852.0;
// Starting capacity for the registration list; lf_readRegistrations gives the unused part back
// with shrink_to_fit.
constexpr std::size_t kReservedRecords = 0x14000;

std::string lf_lowerTrimmed(const char* text) {
  std::string value = gf_trim(text);
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which would be undefined.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

// A missing attribute gives an empty view; the view points into the parsed document and is only
// valid while that document lives.
std::string_view lf_attribute(pugi::xml_node node, const char* name) { return node.attribute(name).as_string(); }

// Pairs a category's section and element names with the global id set it fills, so gf_readDbase
// can read all six categories in one loop.
struct CategorySection {
  const char* section;
  const char* element;
  std::set<ModelId>* ids;
};

// Model codes to ids; codes the aircraft list lacks are interned all the same.
void lf_internModelSet(const CodeSet& codes, std::set<ModelId>& ids) {
  // Cleared first so a reload does not keep ids from an earlier file.
  ids.clear();
  for (const auto& code : codes) ids.insert(gf_internModelName(code));
}

void lf_readWingspans(pugi::xml_node root) {
  g_wingspans.clear();
  g_maxHalfWingspanNm = 0.0;
  for (const auto node : root.child("wingspans").children("wingspan")) {
    const std::string_view type = lf_attribute(node, "type");
    // Relies on g_dbaseModelCodes already holding this file's aircraft list.
    if (type.empty() || !g_dbaseModelCodes.contains(type)) {
      gf_logWarning(fmt::format("wingspan model {} is not valid, skipped", gf_escapedText(type)));
      continue;
    }
    // A missing or unparsable value becomes 0 and is rejected by the next check.
    const double meters = gf_attributeAsDouble(node, "meters").value_or(0.0);
    if (!(meters > 0.0)) {
      gf_logWarning(fmt::format("wingspan for model {} is not positive, skipped", gf_escapedText(type)));
      continue;
    }
    // Stores half the span in nautical miles, e.g. 36 m gives 18 / 1852, about 0.00972 nm.
    const double halfNm = meters * 0.5 / kMetresPerNm;
    // The first entry for a model wins.
    if (!g_wingspans.emplace(std::string(type), halfNm).second) {
      gf_logWarning(fmt::format("duplicate wingspan model {}, skipped", gf_escapedText(type)));
      continue;
    }
    g_maxHalfWingspanNm = std::max(g_maxHalfWingspanNm, halfNm);
  }
  // One slot per name interned so far; ids interned later read as unknown (0).
  g_wingspanTable.assign(gf_modelNameCount(), 0.0);
  for (const auto& [code, halfNm] : g_wingspans) {
    // The aircraft codes were interned before this runs, so this returns their existing ids. Id 0
    // and any id past the table keep the value 0.
    const ModelId id = gf_internModelName(code);
    if (id != 0 && id < g_wingspanTable.size()) g_wingspanTable[id] = halfNm;
  }
}

void lf_readFixes(pugi::xml_node root) {
  // std::less<> allows the map to be searched with string_view keys without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> fixes;
  for (const auto node : root.child("fixes").children("fx")) {
    const std::string_view wrong = lf_attribute(node, "wro");
    const std::string_view correct = lf_attribute(node, "cor");
    // Only the target is checked against the aircraft list; the wrong-name key is taken as
    // written, even when it is empty.
    if (correct.empty() || !g_dbaseModelCodes.contains(correct)) {
      gf_logWarning(fmt::format("invalid fix {} -> {}, target is not a valid ICAO model", gf_escapedText(wrong),
                                gf_escapedText(correct)));
      continue;
    }
    if (!fixes.emplace(std::string(wrong), std::string(correct)).second)
      gf_logWarning(fmt::format("duplicate fix key '{}', skipped", gf_escapedText(wrong)));
  }
  // Read before the move, since fixes is empty afterwards.
  const std::size_t count = fixes.size();
  gf_setModelFixes(std::move(fixes));
  gf_log(fmt::format("{:5} fixes", count));
}

void lf_readRegistrations(pugi::xml_node root) {
  g_dbaseRecords.clear();
  g_dbaseRecords.reserve(kReservedRecords);
  for (const auto node : root.child("dbase").children("d")) {
    DbaseEntry entry;
    // An absent attribute interns the empty name, as does an absent operator or model.
    entry.airlineId = gf_internAirlineName(lf_attribute(node, "a"));
    entry.operatorId = gf_internAirlineName(lf_attribute(node, "o"));
    entry.modelId = gf_internModelName(lf_attribute(node, "m"));
    // A missing or unrecognised cargo flag counts as not cargo.
    entry.cargo = gf_attributeAsBool(node, "c").value_or(false) ? 1 : 0;
    entry.marker = 1;
    g_dbaseRecords.push_back({std::string(lf_attribute(node, "r")), entry});
  }
  // Sorted by registration key, then each run of equal keys is cut to one record. std::sort is not
  // stable, so which duplicate survives does not follow the file order.
  std::sort(g_dbaseRecords.begin(), g_dbaseRecords.end(),
            [](const DbaseRecord& a, const DbaseRecord& b) { return a.key < b.key; });
  const auto last = std::unique(g_dbaseRecords.begin(), g_dbaseRecords.end(),
                                [](const DbaseRecord& a, const DbaseRecord& b) { return a.key == b.key; });
  g_dbaseRecords.erase(last, g_dbaseRecords.end());
  g_dbaseRecords.shrink_to_fit();
}

}  // namespace

// Parses the trimmed text with from_chars, which rejects a leading '+', so one '+' is dropped
// first. The whole text must be consumed, and infinities and NaN, which from_chars accepts, are
// refused. For example, " +12.5 " gives 12.5, while "12.5m" and "inf" give nullopt.
std::optional<double> gf_attributeAsDouble(pugi::xml_node node, const char* name) {
  const auto attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  std::string text = gf_trim(attribute.value());
  std::string_view number = text;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Matching is case-insensitive after trimming: " Yes " gives true, "OFF" gives false, and "2" or
// an empty value gives nullopt.
std::optional<bool> gf_attributeAsBool(pugi::xml_node node, const char* name) {
  const auto attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  const std::string value = lf_lowerTrimmed(attribute.value());
  if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
  if (value == "false" || value == "no" || value == "off" || value == "0") return false;
  return std::nullopt;
}

// Each matching element's attribute is split at commas, and the set merges repeated codes. An
// absent section throws, but a present section with no matching elements leaves the set empty.
void gf_readDbaseListSection(pugi::xml_node root, std::string_view section, CodeSet& set, std::string_view element,
                             std::string_view attribute) {
  set.clear();
  // The views may not end in a null character, so the names are copied before pugixml receives
  // them as C strings.
  const std::string sectionName(section);
  const auto sectionNode = root.child(sectionName.c_str());
  if (!sectionNode) throw jrv::UserRelatedException(kMissingSectionCode, "Missing section: " + sectionName);
  const std::string elementName(element);
  const std::string attributeName(attribute);
  for (const auto node : sectionNode.children(elementName.c_str())) {
    for (auto& code : gf_split(node.attribute(attributeName.c_str()).as_string(), ',')) set.insert(std::move(code));
  }
}

void gf_readDbaseTypesSection(pugi::xml_node root, std::string_view section, CodeSet& set, std::string_view element) {
  gf_readDbaseListSection(root, section, set, element, "types");
}

void gf_readDbaseCodesSection(pugi::xml_node root, std::string_view section, CodeSet& set) {
  gf_readDbaseListSection(root, section, set, "ICAO", "codes");
}

void gf_resetDbaseTables() {
  gf_resetModelTables();
  g_dbaseRecords.clear();
  // Releases the registration storage as well as emptying it.
  g_dbaseRecords.shrink_to_fit();
}

bool gf_readDbase(const std::filesystem::path& inputFolder) {
  const std::filesystem::path path = inputFolder / kDbaseFileName;
  const std::string pathText = gf_escapedPath(path);
  std::error_code error;
  // An error while checking existence counts as not existing and gives the same exception.
  if (!std::filesystem::exists(path, error)) throw std::runtime_error(fmt::format("{} not available", pathText));

  // The decrypted plaintext is capped at kDbasePlainLimit bytes; a larger file comes back as a
  // failed result.
  EncReadResult read = gf_readEncFile(path, kDbasePlainLimit);
  if (!read.ok()) throw std::runtime_error(read.message());
  // The document points into the plaintext: both live and die together in xml.
  const auto xml = gf_parseEncXml(std::move(read.buffer()));
  if (!xml->parse) {
    gf_logWarning(fmt::format("{} not read because: {}", pathText, xml->parse.description()));
    return false;
  }
  const auto root = xml->document.child("root");
  if (!root) {
    gf_logWarning(fmt::format("'{}' has no root node", pathText));
    return false;
  }

  // Must come first: every later model check and id depends on this list.
  gf_readDbaseTypesSection(root, "aircrafts", g_dbaseModelCodes, "aircraft");
  gf_log(fmt::format("\n{:5} ICAO model codes", g_dbaseModelCodes.size()));
  CodeSet cargoTypes;
  gf_readDbaseTypesSection(root, "cargo_types", cargoTypes, "cargo_type");

  // The empty name is interned before any real code, ahead of every model id.
  gf_internModelName("");
  for (const auto& code : g_dbaseModelCodes) gf_internModelName(code);
  gf_activateModelFixes();
  lf_internModelSet(cargoTypes, g_cargoModels);

  const std::array<CategorySection, 6> categories{{
      {"heavy", "hvy", &g_heavyModels},
      {"large", "lar", &g_largeModels},
      {"buzjet", "bzj", &g_buzjetModels},
      {"twoprops", "tpr", &g_twopropsModels},
      {"high_performance", "hpf", &g_highPerformanceModels},
      {"rotorcraft", "rot", &g_rotorcraftModels},
  }};
  // All six sections are read before any global set is replaced, so a missing section throws while
  // the previous category sets are still intact.
  std::array<CodeSet, 6> categoryCodes;
  for (std::size_t i = 0; i < categories.size(); ++i)
    gf_readDbaseTypesSection(root, categories[i].section, categoryCodes[i], categories[i].element);
  for (std::size_t i = 0; i < categories.size(); ++i) lf_internModelSet(categoryCodes[i], *categories[i].ids);

  // This section is optional; without it, the loop sees no children and the list stays empty.
  g_similarTypes.clear();
  g_similarTypes.reserve(128);
  for (const auto node : root.child("similar_types").children("similar")) {
    auto group = gf_splitAtComma(node.attribute("types").as_string());
    // Each group is sorted on its own; the order of the groups follows the file.
    std::sort(group.begin(), group.end());
    g_similarTypes.push_back(std::move(group));
  }

  gf_readDbaseCodesSection(root, "ICAO_airlines", g_dbaseAirlineCodes);
  gf_log(fmt::format("{:5} ICAO airline codes", g_dbaseAirlineCodes.size()));
  CodeSet cargoOperators;
  gf_readDbaseCodesSection(root, "cargo_operators", cargoOperators);
  gf_log(fmt::format("{:5} cargo operators", cargoOperators.size()));

  gf_internAirlineName("");
  for (const auto& code : g_dbaseAirlineCodes) gf_internAirlineName(code);
  // Cargo operators missing from the airline list are interned too, so each of them gets an id.
  for (const auto& code : cargoOperators) gf_internAirlineName(code);
  g_cargoOperators.clear();
  for (const auto& code : cargoOperators) g_cargoOperators.insert(gf_internAirlineName(code));

  // These run last because they check against, or intern into, the code lists read above.
  lf_readWingspans(root);
  lf_readFixes(root);
  lf_readRegistrations(root);
  gf_log(fmt::format("{:5} dbase records read\n", g_dbaseRecords.size()));
  return true;
}
