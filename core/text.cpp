/*
 * Converts between UTF-16 and UTF-8 with strict validation, splits, trims and formats text, and
 * makes text from outside fit for a log line. The conversions reject malformed input by throwing
 * rather than substituting characters. The list helpers all trim with the same four blank bytes,
 * and differ in whether empty pieces survive. lf_forEachCharacter walks text one character at a
 * time and hands each to a callback as either shown bytes or an escape; gf_escapedText,
 * gf_printableText and gf_isPrintableText differ only in what that callback keeps and when it
 * stops the walk.
 */
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace {

// Only these four bytes are trimmed; a vertical tab, form feed or any non-ASCII space stays in the
// text.
constexpr std::string_view kBlanks = " \t\n\r";

}  // namespace

std::string wide_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    // A high surrogate must be followed by a low one, and a lone low surrogate throws. Example:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        throw std::runtime_error("wide_to_utf8: invalid UTF-16");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      throw std::runtime_error("wide_to_utf8: invalid UTF-16");
    }
    // The code point's bits are spread over 1 to 4 bytes. Example: U+00E9 gives 0xC0|0x03 = 0xC3,
    // then 0x80|0x29 = 0xA9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string utf8_to_wide(std::string_view text) {
  auto fail = [] { throw std::runtime_error("utf8_to_wide: invalid UTF-8"); };
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    // Lead bytes 0xC0 and 0xC1 only start overlong two-byte forms, and 0xF5 and above would pass
    // U+10FFFF, so they fail here. Stray continuation bytes 0x80 to 0xBF also fail.
    if (b0 < 0x80) {
      cp = b0, len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1Fu, len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0Fu, len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07u, len = 4;
    } else {
      fail();
    }
    // A sequence cut off at the end of the text fails before any byte past the end is read.
    if (i + len > text.size()) fail();
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) fail();
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are invalid.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      fail();
    // Code points past U+FFFF become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
    // giving D800+0x3D = D83D and DC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

// Takes the narrow form that path.string() gives. gf_escapedPath then escapes anything in it that
// is not valid UTF-8.
std::string gf_pathToUtf8(const std::filesystem::path& path) { return path.string(); }

std::string gf_escapedPath(const std::filesystem::path& path) {
  return gf_escapedText(gf_pathToUtf8(path), kParameterTextLogBytes);
}

// Empty or all-blank text gives an empty string.
std::string gf_trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// The <= lets a text ending in the delimiter visit the empty piece after it; the step to end + 1
// past the size ends the loop. Example: "a, ,b," gives {"a","b"}, and empty text gives no pieces.
std::vector<std::string> gf_split(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (std::string piece = gf_trim(text.substr(start, end - start)); !piece.empty()) pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

std::vector<std::string> gf_splitAtComma(std::string_view text) { return gf_split(text, ','); }

// A text with no blank at all is returned as it is, so its empty pieces stay too. Otherwise it is
// rebuilt without blanks or empty pieces: " a , ,b" becomes "a,b".
void gf_trimCommaList(std::string& text) {
  if (text.find_first_of(kBlanks) == std::string::npos) return;
  text = fmt::format("{}", fmt::join(gf_split(text, ','), ","));
}

// Unlike gf_split, empty pieces are kept, and sorting must come first because unique drops only
// adjacent duplicates. Example: "b, a,,a" gives "", "a", "b"; empty text gives one empty piece.
std::list<std::string> gf_parseCommaList(std::string_view text) {
  std::list<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(',', start);
    pieces.push_back(gf_trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  pieces.sort();
  pieces.unique();
  return pieces;
}

// Text with no quote comes back whole, and an unclosed quote gives an empty string. Example: say
// "hi" now gives hi.
std::string gf_textBetweenQuotes(std::string_view text) {
  const auto first = text.find('"');
  if (first == std::string_view::npos) return std::string(text);
  const auto second = text.find('"', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(text.substr(first + 1, second - first - 1));
}

std::string gf_removeDots(std::string_view text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '.'; });
  return out;
}

// The search runs std::search with both sides lowered through the current C locale's tolower.
bool gf_containsNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [&lower](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::string gf_lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* gf_boolText(bool value) { return value ? "true" : "false"; }

void gf_splitLines(std::string_view text, std::vector<std::string>& lines) {
  // The BOM is dropped only at the very start of the text.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t start = 0;
  // A final newline adds no empty line: "a\nb\n" gives a and b, while "a\n\nb" gives a, an empty
  // line, and b.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (last) break;
    start = end + 1;
  }
}

// The stream's size is taken by seeking to its end, then the whole stream is read at once. The
// buffer is shrunk to gcount in case fewer bytes arrive than the size promised. An empty stream,
// or a tellg of -1, leaves no lines, and the error flags are cleared so the stream stays usable.
void gf_readLines(std::istream& stream, std::vector<std::string>& lines) {
  if (!stream.good()) return;
  stream.seekg(0, std::ios::end);
  const auto size = stream.tellg();
  if (size > 0) {
    std::string buffer(static_cast<std::size_t>(size), '\0');
    stream.seekg(0, std::ios::beg);
    stream.read(buffer.data(), size);
    buffer.resize(static_cast<std::size_t>(stream.gcount()));
    gf_splitLines(buffer, lines);
  } else {
    stream.clear();
    stream.seekg(0, std::ios::beg);
  }
}

std::string gf_pluralS(std::int64_t count) { return count == 1 ? "" : "s"; }

// Whole values print without decimals and others with one: 3.0f gives "3", and 2.4f gives "2.4".
std::string gf_floatText(float value) {
  return std::fmod(value, 1.0f) == 0.0f ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
}

std::string gf_boundedNumber(double value, int decimals) {
  // Below 1e14 the fixed form has at most 14 digits before the point: 25 characters with a sign,
  // the point and 9 decimals.
  if (!std::isfinite(value) || !(std::abs(value) < 1e14)) return fmt::format("{:g}", value);
  return fmt::format("{:.{}f}", value, std::clamp(decimals, 0, 9));
}

// The width is rounded up to even and never below zero. A title that leaves fewer than two stars
// is printed bare. Example: width 10, extra 1 gives n = 12, so five stars stand on each side of
// the title.
std::string gf_bannerText(int width, int extra, bool leadingNewline, bool trailingNewline, std::string_view title) {
  int n = width + extra;
  if (n % 2 != 0) ++n;
  n = std::max(n, 0);
  std::string out;
  if (leadingNewline) out += '\n';
  if (title.empty()) {
    out.append(static_cast<std::size_t>(n), '*');
  } else if (static_cast<int>(title.size()) >= n - 2) {
    out += title;
  } else {
    const auto k = static_cast<std::size_t>(n / 2 - 1);
    out.append(k, '*');
    out += ' ';
    out += title;
    out += ' ';
    out.append(k, '*');
  }
  if (trailingNewline) out += '\n';
  return out;
}

namespace {

// Length of the UTF-8 sequence at text[at] and its code point; 0 when it is no valid sequence.
std::size_t lf_utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  // Lead bytes below 0xC2 return 0: ASCII is handled by the caller, and the others are
  // continuation bytes or overlong leads. The minimum for each length rejects overlong forms; for
  // example E0 80 80 yields 0, which is below 0x800.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// C1 controls, the direction overrides and isolates, line and paragraph separators, BOM.
bool lf_isHiddenControl(std::uint32_t codePoint) {
  // These are valid UTF-8 yet can hide or reorder the text around them, so they are escaped.
  return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
         codePoint == 0xFEFF;
}

// Calls piece(bytes, escaped) for each character of text: a shown one or its escape.
template <typename Piece>
void lf_forEachCharacter(std::string_view text, Piece piece) {
  // Printable ASCII 0x20 to 0x7E passes as it is. Other bytes below 0x80, such as a tab, get
  // length 0 and become \x09. A piece returning false stops the walk. An invalid byte advances by
  // one, so the rest of a broken sequence is judged afresh.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) {
      if (!piece(text.substr(at, 1), std::string_view{})) return;
      ++at;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = lead < 0x80 ? 0 : lf_utf8Sequence(text, at, codePoint);
    if (length == 0) {
      if (!piece(text.substr(at, 1), fmt::format("\\x{:02X}", lead))) return;
      ++at;
    } else if (lf_isHiddenControl(codePoint)) {
      if (!piece(text.substr(at, length), fmt::format("\\u{{{:04X}}}", codePoint))) return;
      at += length;
    } else {
      if (!piece(text.substr(at, length), std::string_view{})) return;
      at += length;
    }
  }
}

}  // namespace

// The cut falls before the first piece that would not fit, so a character or escape is never
// split. The length note is added on top of maxBytes, which the extra 16 reserved bytes allow for.
// Example: maxBytes 5 and "abcdefg" give "abcde... (7 bytes)".
std::string gf_escapedText(std::string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 16);
  bool cut = false;
  lf_forEachCharacter(text, [&](std::string_view bytes, std::string_view escape) {
    const std::string_view shown = escape.empty() ? bytes : escape;
    if (out.size() + shown.size() > maxBytes) {
      cut = true;
      return false;
    }
    out += shown;
    return true;
  });
  if (cut) out += fmt::format("... ({} bytes)", text.size());
  return out;
}

// Characters that gf_escapedText would escape are dropped outright, with no escape put in their
// place.
std::string gf_printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  lf_forEachCharacter(text, [&](std::string_view bytes, std::string_view escape) {
    if (escape.empty()) out += bytes;
    return true;
  });
  return out;
}

// The walk stops at the first escaped character, and empty text counts as printable.
bool gf_isPrintableText(std::string_view text) {
  bool printable = true;
  lf_forEachCharacter(text, [&](std::string_view, std::string_view escape) {
    printable = escape.empty();
    return printable;
  });
  return printable;
}
