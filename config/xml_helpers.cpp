/*
 * Helpers over pugixml for building and reading parameter documents, plus the path that puts a
 * document on disk. Attributes are appended through one routine that fails if either the append or
 * the value set fails, and path values are stored as UTF-8. gf_saveXml serialises through
 * gf_xmlText, which forces a version 1.0, UTF-8 declaration. It then hands the text to
 * lf_replaceFileWith, which swaps the target whole from a fresh temporary. gf_xmlLoadProblem pairs
 * a parse result with a depth check done without recursion.
 */
#include "config/xml_helpers.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "config/options.h"
#include "core/text.h"
#include "platform/os.h"

namespace {

// Always appends, so an element that already has the attribute gets a second of the same name;
// gf_setXmlAttributePath is the one that reuses an existing attribute. The std::string copies give
// pugixml null-terminated text.
bool lf_setAppended(pugi::xml_node element, std::string_view name, std::string_view text) {
  pugi::xml_attribute attribute = element.append_attribute(std::string(name).c_str());
  if (!attribute) return false;
  return attribute.set_value(std::string(text).c_str());
}

// The whole file or nothing: written beside the target, flushed, then renamed over it.
bool lf_replaceFileWith(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path temporary = target;
  // The temporary's name is fixed, the target plus ".tmp"; a nonzero code from writeFreshFile is
  // handed on as errno.
  temporary += ".tmp";
  std::error_code error;
  // Made afresh: a link planted under the temporary's name is replaced, never written through.
  if (const int code = os::writeFreshFile(temporary, bytes); code != 0) {
    errno = code;  // the caller names the system's reason
    return false;
  }
  if (!os::durableReplace(temporary, target, error)) {
    // The replace's code is kept aside first because the removal below reuses error, and errno
    // must report the replace's reason.
    const int code = error.value();
    std::filesystem::remove(temporary, error);
    errno = code;
    return false;
  }
  return true;
}

}  // namespace

bool gf_addXmlAttribute(pugi::xml_node element, std::string_view name, std::string_view text) {
  return lf_setAppended(element, name, text);
}

bool gf_addXmlBoolAttribute(pugi::xml_node element, std::string_view name, bool value) {
  return lf_setAppended(element, name, value ? "true" : "false");
}

bool gf_appendXmlAttribute(pugi::xml_node element, std::string_view name, std::string_view text) {
  return lf_setAppended(element, name, text);
}

bool gf_appendXmlAttributeInt(pugi::xml_node element, std::string_view name, std::int32_t value) {
  return lf_setAppended(element, name, std::to_string(value));
}

bool gf_appendXmlPathParameter(pugi::xml_node parameters, std::string_view name, const std::filesystem::path& path) {
  pugi::xml_node parameter = parameters.append_child("parameter");
  if (!parameter) return false;
  // True only when both attributes were set; the && stops at the first that fails.
  return gf_appendXmlAttribute(parameter, "name", name) && gf_appendXmlAttribute(parameter, "value", gf_pathToUtf8(path));
}

bool gf_setXmlAttributePath(pugi::xml_node element, std::string_view attributeName,
                            const std::filesystem::path& path) {
  const std::string name(attributeName);
  pugi::xml_attribute attribute = element.attribute(name.c_str());
  // An existing attribute is overwritten, so repeated calls leave one attribute of that name.
  if (!attribute) attribute = element.append_attribute(name.c_str());
  if (!attribute) return false;
  return attribute.set_value(gf_pathToUtf8(path).c_str());
}

std::optional<std::int32_t> gf_getIntParameter(const pugi::xml_document& document, std::string_view name) {
  const auto text = gf_readXmlParameterString(document, name);
  if (!text) return std::nullopt;
  // Nullopt when the parameter is absent; otherwise whatever gf_intAttribute makes of its text.
  return gf_intAttribute(*text);
}

std::optional<std::string> gf_attributeAsString(pugi::xml_node element, std::string_view name) {
  pugi::xml_attribute attribute = element.attribute(std::string(name).c_str());
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::string gf_attributeOr(pugi::xml_node element, std::string_view name, std::string_view fallback) {
  // A present but empty attribute gives an empty string, not the fallback.
  return gf_attributeAsString(element, name).value_or(std::string(fallback));
}

std::string gf_versionString(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
  // For example (1, 2, 3) gives "1.2.3".
  return fmt::format("{}.{}.{}", major, minor, patch);
}

bool gf_isXmlTooDeep(const pugi::xml_node& node, std::size_t limit) {
  // Walked without recursion: the document to judge may be arbitrarily deep.
  std::size_t depth = 0;
  // Children of node are depth 1. For node > a > b with limit 1, b reaches depth 2, past the
  // limit, so the result is true; with limit 2 the walk climbs back to node and returns false.
  pugi::xml_node at = node.first_child();
  if (!at) return false;
  depth = 1;
  while (at) {
    if (depth > limit) return true;
    if (pugi::xml_node child = at.first_child()) {
      at = child;
      ++depth;
      continue;
    }
    // Climbs while the current node is the last of its siblings; reaching node itself means the
    // whole subtree stayed within the limit.
    while (at && !at.next_sibling()) {
      at = at.parent();
      --depth;
      if (at == node) return false;
    }
    if (at) at = at.next_sibling();
  }
  return false;
}

std::string gf_xmlLoadProblem(const pugi::xml_parse_result& parsed, const pugi::xml_document& document) {
  // A parse failure is reported before depth is checked; an empty result means the document is
  // usable.
  if (!parsed) return parsed.description();
  if (gf_isXmlTooDeep(document)) return fmt::format("nested deeper than {} levels", kXmlMaxDepth);
  return {};
}

std::optional<std::string> gf_xmlText(pugi::xml_document& document) {
  pugi::xml_node declaration;
  for (pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_declaration) {
      declaration = child;
      break;
    }
  }
  // Made the first child when none exists; version and encoding are then set to 1.0 and UTF-8
  // whatever they said, matching the UTF-8 save below.
  if (!declaration) declaration = document.prepend_child(pugi::node_declaration);
  if (!declaration) return std::nullopt;
  for (const char* name : {"version", "encoding"}) {
    if (!declaration.attribute(name)) declaration.append_attribute(name);
  }
  declaration.attribute("version").set_value("1.0");
  declaration.attribute("encoding").set_value("UTF-8");
  std::ostringstream text;
  document.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
  // A failed stream gives nullopt, and gf_saveXml then writes nothing.
  if (!text) return std::nullopt;
  return std::move(text).str();
}

bool gf_saveXml(pugi::xml_document& document, const std::filesystem::path& path) {
  const std::optional<std::string> text = gf_xmlText(document);
  return text && lf_replaceFileWith(path, *text);
}
