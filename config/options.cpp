/*
 * Reads, logs and saves the program's settings, which are kept as parameter elements with name and
 * value attributes in parameters.xml, and fills the settings' combo boxes. The readers find the
 * parameters node, take the first parameter with the exact name, and parse it as text, bool, path
 * or int. Each option's load keeps the parsed value or its default and logs the result. Saving
 * logs a line, then hands the name and value text to a writer installed at run time; until a
 * writer is stored, saving only logs. List options take their limits from their lists and map
 * combo indices back to entries.
 */
#include "config/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <exception>

#include "core/log.h"
#include "core/text.h"

namespace {

// The installed writer, or null when saves should only be logged; it is atomic so any thread may
// store or read it.
std::atomic<ParameterWriter> g_parameterWriter{nullptr};

void lf_writeParameter(std::string_view name, std::string_view valueText) {
  // The pointer is loaded once, so the null test and the call use the same writer even if another
  // thread stores a new one in between.
  if (ParameterWriter writer = g_parameterWriter.load()) writer(name, valueText);
}

std::string_view lf_boolText(bool value) { return value ? "true" : "false"; }

// A value read from the file is one piece of one log line, whatever it holds ("\t80\n").
std::string lf_shown(std::string_view value) { return gf_escapedText(value, kParameterTextLogBytes); }

// The four-iterator std::equal also compares lengths, so "aig" against "AIG, FSLTL" is false. The
// unsigned char casts keep tolower defined for bytes above 127.
bool lf_equalNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The combo box shows the entry that is the value. A byte-equal entry wins; else one that
// differs only in letter case (a hand-edited file). A mere prefix is no match: "AIG" must not
// select "AIG, FSLTL, JF, MTL".
int lf_entryIndex(const std::vector<std::string>& entries, std::string_view value) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == value) return static_cast<int>(i);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (lf_equalNoCase(entries[i], value)) return static_cast<int>(i);
  // Returns -1 when neither pass matches, and lf_fillTextCombo passes that -1 on unchanged.
  return -1;
}

void lf_fillTextCombo(ui::Hwnd combo, const std::vector<std::string>& entries, std::string_view value) {
  if (!ui::isWindow(combo)) return;
  // The box is emptied first so that a refill does not add every entry a second time.
  ui::comboResetContent(combo);
  for (const auto& entry : entries) ui::comboAddString(combo, entry);
  // The index counts positions in entries, which were just added in that same order.
  ui::comboSetCurSel(combo, lf_entryIndex(entries, value));
}

void lf_appendParameter(pugi::xml_node parameters, std::string_view name, std::string_view valueText) {
  pugi::xml_node element = parameters.append_child("parameter");
  bool appended = false;
  if (element) {
    pugi::xml_attribute nameAttribute = element.append_attribute("name");
    pugi::xml_attribute valueAttribute = element.append_attribute("value");
    // The std::string copies give set_value a NUL-terminated string, which a string_view does not
    // promise.
    appended = nameAttribute && valueAttribute && nameAttribute.set_value(std::string(name).c_str()) &&
               valueAttribute.set_value(std::string(valueText).c_str());
  }
  // A failure is logged rather than thrown, so the remaining defaults can still be appended.
  if (!appended)
    gf_logNoexcept(fmt::format("{}adding xml parameter {} with {} failed!", "===> ", name, lf_shown(valueText)));
}

template <typename T>
T lf_smallest(const std::vector<T>& values) {
  // An empty list must be stopped here, since min_element would return end() and dereferencing it
  // is undefined.
  if (values.empty()) throw std::invalid_argument("configuration option list cannot be empty");
  return *std::min_element(values.begin(), values.end());
}

template <typename T>
T lf_largest(const std::vector<T>& values) {
  if (values.empty()) throw std::invalid_argument("configuration option list cannot be empty");
  return *std::max_element(values.begin(), values.end());
}

template <typename T>
T lf_entryAt(const std::vector<T>& values, int index) {
  // Rejects -1, the combo box's no-selection index, as well as indices past the end.
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) throw gf_makeOptionIndexError();
  return values[static_cast<std::size_t>(index)];
}

}  // namespace

// --- reading parameters.xml ---

pugi::xml_node gf_parametersNode(const pugi::xml_document& document) {
  pugi::xml_node root = document.child("root");
  // Without root, the document itself is searched. When there is no parameters node either, the
  // result is an empty node, and loops over its children run zero times.
  return (root ? root : static_cast<pugi::xml_node>(document)).child("parameters");
}

std::optional<std::string> gf_readXmlParameterString(const pugi::xml_document& document, std::string_view name) {
  for (pugi::xml_node parameter : gf_parametersNode(document).children("parameter")) {
    if (name != parameter.attribute("name").value()) continue;
    pugi::xml_attribute value = parameter.attribute("value");
    // A matching parameter without a value attribute ends the search, so a later parameter with
    // the same name is not consulted.
    if (!value) return std::nullopt;
    return std::string(value.value());
  }
  return std::nullopt;
}

std::optional<bool> gf_attributeAsBool(std::string_view text) {
  // For example, " Yes\r\n" trims and lowers to "yes", which gives true.
  std::string word = gf_trim(text);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
  if (word == "false" || word == "no" || word == "off" || word == "0") return false;
  // Any other word, such as "2", gives nullopt, so the caller falls back to its default.
  return std::nullopt;
}

std::optional<bool> gf_readXmlParameterBool(const pugi::xml_document& document, std::string_view name) {
  auto text = gf_readXmlParameterString(document, name);
  if (!text) return std::nullopt;
  return gf_attributeAsBool(*text);
}

std::optional<std::filesystem::path> gf_readXmlAttributePath(const pugi::xml_document& document,
                                                             std::string_view name) {
  auto text = gf_readXmlParameterString(document, name);
  if (!text) return std::nullopt;
  try {
    return std::filesystem::path(utf8_to_wide(*text));
  } catch (const std::exception&) {
    // Any exception from utf8_to_wide is caught here, so the caller sees the same nullopt as for a
    // missing parameter.
    return std::nullopt;  // not UTF-8: as good as missing
  }
}

std::optional<std::int32_t> gf_intAttribute(std::string_view text) {
  std::string trimmed = gf_trim(text);
  std::string_view digits = trimmed;
  // from_chars accepts a '-' sign but not a '+', so one '+' is stripped by hand: "+5" becomes "5",
  // while "++5" still starts with '+' and is rejected.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // ptr != end rejects trailing text such as "12abc". An out-of-range number such as "3000000000"
  // sets ec and is rejected too.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// --- saving: the writer of parameters.xml plugs in ---

void gf_setParameterWriter(ParameterWriter writer) { g_parameterWriter.store(writer); }

void gf_saveParameterText(std::string_view name, std::string_view valueText) {
  // The log line shows the escaped text, cut to kParameterTextLogBytes, while the writer receives
  // the raw text.
  gf_logNoexcept(fmt::format("{}={}", name, lf_shown(valueText)));
  lf_writeParameter(name, valueText);
}

// --- IntOption ---

std::int32_t IntOption::clamped(std::int32_t candidate) const {
  // Example with limits 0..10: 15 becomes min(10, 15) = 10, and -3 becomes max(0, -3) = 0.
  return std::max(minimum, std::min(maximum, candidate));
}

void IntOption::logValue() const { gf_logNoexcept(fmt::format("{}={}", name, value.load())); }

void IntOption::appendDefault(pugi::xml_node parameters) const {
  lf_appendParameter(parameters, name, std::to_string(defaultValue));
  logValue();
}

void IntOption::save() const { gf_saveParameterText(name, std::to_string(value.load())); }

void IntOption::setAndSave(std::int32_t newValue) {
  // The value is clamped before it is stored, so save() writes the same value that is held.
  value = clamped(newValue);
  save();
}

// --- BoolOption ---

bool BoolOption::load(const pugi::xml_document& document) {
  // A parameter whose text is not a bool word counts as not found, and the default is taken.
  const auto read = gf_readXmlParameterBool(document, name);
  value = read.value_or(defaultValue);
  logValue();
  return read.has_value();
}

void BoolOption::logValue() const { gf_logNoexcept(fmt::format("{}={}", name, lf_boolText(value))); }

void BoolOption::appendDefault(pugi::xml_node parameters) const {
  lf_appendParameter(parameters, name, lf_boolText(defaultValue));
  logValue();
}

void BoolOption::save() const { gf_saveParameterText(name, lf_boolText(value.load())); }

// --- StringOption ---

bool StringOption::load(const pugi::xml_document& document) {
  auto read = gf_readXmlParameterString(document, name);
  const bool found = read.has_value();
  value = found ? std::move(*read) : defaultValue;
  logValue();
  return found;
}

void StringOption::logValue() const { gf_logNoexcept(fmt::format("{}=\"{}\"", name, lf_shown(value.load()))); }

void StringOption::appendDefault(pugi::xml_node parameters) const {
  lf_appendParameter(parameters, name, defaultValue);
  logValue();
}

void StringOption::save() const {
  // One copy is taken, so the logged text and the written text match even if another thread
  // replaces the value meanwhile.
  const std::string current = value;
  gf_logNoexcept(fmt::format("{}=\"{}\"", name, lf_shown(current)));
  lf_writeParameter(name, current);
}

void StringOption::setAndSave(std::string newValue) {
  value = std::move(newValue);
  save();
}

// --- PathOption ---

bool PathOption::load(const pugi::xml_document& document) {
  auto read = gf_readXmlAttributePath(document, name);
  const bool found = read.has_value();
  // A value that is not valid UTF-8 also counts as not found here.
  value = found ? std::move(*read) : defaultValue;
  logValue();
  return found;
}

void PathOption::logValue() const { gf_logNoexcept(fmt::format("{}=\"{}\"", name, lf_shown(value.load().string()))); }

void PathOption::save() const {
  const std::filesystem::path current = value;
  gf_logNoexcept(fmt::format("{}=\"{}\"", name, lf_shown(current.string())));
  // The file receives UTF-8 from gf_pathToUtf8; only the log line uses path::string().
  lf_writeParameter(name, gf_pathToUtf8(current));
}

void PathOption::setAndSave(std::filesystem::path newValue) {
  value = std::move(newValue);
  save();
}

void CheckboxOption::setState(bool state) {
  value = state;
  // The value is stored even when no window exists yet.
  if (ui::isWindow(window)) ui::setCheck(window, state);
}

// --- choices ---

void ChoiceOption::fillCombo() const { lf_fillTextCombo(window, choices, value.load()); }

std::optional<std::size_t> ChoiceOption::indexOfValue() const {
  // Unlike fillCombo, this match is byte-exact, with no fallback that ignores letter case.
  auto it = std::find(choices.begin(), choices.end(), value.load());
  if (it == choices.end()) return std::nullopt;
  return static_cast<std::size_t>(it - choices.begin());
}

DynamicChoiceOption::DynamicChoiceOption(std::string optionName, std::string defaultText, ChoiceList choiceList,
                                         std::uint32_t id, ControlLayout layout)
    : GuiStringOption(std::move(optionName), std::move(defaultText), id, layout), choices(std::move(choiceList)) {
  // The check runs after construction, since choices is only set in the member initializer.
  if (!choices.load()) throw std::invalid_argument("dynamic configuration option list cannot be null");
}

void DynamicChoiceOption::fillCombo() const {
  // Our own reference to the list: its owner may store a new one meanwhile.
  const ChoiceList list = choices;
  lf_fillTextCombo(window, *list, value.load());
}

// --- lists ---

IntListOption::IntListOption(std::string optionName, std::int32_t defaultInt, std::vector<std::int32_t> valueList,
                             std::uint32_t id, ControlLayout layout)
    : IntOption(std::move(optionName), defaultInt, lf_smallest(valueList), lf_largest(valueList)),
      GuiControl(id, layout),
      values(std::move(valueList)) {}

void IntListOption::fillCombo() const {
  if (!ui::isWindow(window)) return;
  ui::comboResetContent(window);
  for (std::int32_t entry : values) ui::comboAddString(window, std::to_string(entry));
  selectInCombo();
}

void IntListOption::selectInCombo() const {
  if (!ui::isWindow(window)) return;
  auto it = std::find(values.begin(), values.end(), value.load());
  // When the value is not in the list, the selection is left as it is; after fillCombo's reset
  // that means nothing is selected.
  if (it != values.end()) ui::comboSetCurSel(window, static_cast<int>(it - values.begin()));
}

std::int32_t IntListOption::valueAt(int index) const { return lf_entryAt(values, index); }

FloatListOption::FloatListOption(std::string optionName, float defaultFloat, std::vector<float> valueList,
                                 std::uint32_t id, ControlLayout layout)
    : FloatOption(std::move(optionName), defaultFloat, lf_smallest(valueList), lf_largest(valueList)),
      GuiControl(id, layout),
      values(std::move(valueList)) {}

float FloatListOption::valueAt(int index) const { return lf_entryAt(values, index); }

// Returned rather than thrown, so lf_entryAt can throw it from a template without repeating the
// message.
std::out_of_range gf_makeOptionIndexError() {
  return std::out_of_range("configuration option index is out of range");
}
