/*
 * Reads style sheet text with a cursor that only moves forward and is shared between the parser
 * and its white space helper. The parser first gathers a group of selectors up to the "{", then
 * hands each declaration of the block to every selector of that group. Values are stored as raw
 * text; the font list and colour readers work separately on one such value and are not called by
 * the parser.
 */
#include "text/fields/StyleSheetText.h"

namespace qz {

namespace {

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// White space and comments; a comment right after a comment is not skipped.
void skip(std::string_view s, size_t& at) {
  for (;;) {
    while (at < s.size() && isSpace(s[at])) ++at;
    if (at + 1 < s.size() && s[at] == '/' && s[at + 1] == '*') {
      const size_t end = s.find("*/", at + 2);
      at = end == std::string_view::npos ? s.size() : end + 2;
      while (at < s.size() && isSpace(s[at])) ++at;
      return;
    }
    return;
  }
}

// "font-size" -> "fontSize": a "-" before a character goes and the character is upper-cased.
std::string propertyName(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A "-" at the very end has nothing to upper-case and stays in the name.
    if (raw[i] == '-' && i + 1 < raw.size()) {
      const char c = raw[++i];
      out.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<CssStyles> parseCss(std::string_view s) {
  constexpr size_t kMaxSelectors = 16;
  CssStyles result;
  size_t at = 0;
  for (;;) {
    // 2. A group of selectors.
    skip(s, at);
    if (at >= s.size()) return result;
    std::vector<std::string> group;
    for (;;) {
      const size_t start = at;
      while (at < s.size() && !isSpace(s[at]) && s[at] != ',' && s[at] != '{') ++at;
      if (at >= s.size()) {
        if (at == start && group.empty()) return result;
        return std::nullopt;
      }
      // A seventeenth selector in one group fails the whole sheet.
      if (group.size() == kMaxSelectors) return std::nullopt;
      std::string selector;
      for (size_t i = start; i < at; ++i) selector.push_back(lower(s[i]));
      // A later rule replaces an earlier one for the same selector: "p{a:1} p{b:2}" leaves only b.
      // A selector with an empty block still gets its entry.
      result[selector].clear();
      group.push_back(std::move(selector));
      skip(s, at);
      if (at >= s.size()) return std::nullopt;
      if (s[at] == ',') {
        ++at;
        skip(s, at);
        continue;
      }
      if (s[at] == '{') {
        ++at;
        break;
      }
      return std::nullopt;
    }
    // 3. The declarations.
    // The text may end right after the "{" or after a ";": the rule ends there.
    bool mayEnd = true;
    for (;;) {
      while (at < s.size() && isSpace(s[at])) ++at;
      if (at >= s.size()) {
        if (mayEnd) return result;
        return std::nullopt;
      }
      if (s[at] == '}') {
        ++at;
        break;
      }
      const size_t nameStart = at;
      while (at < s.size() && !isSpace(s[at]) && s[at] != ':') ++at;
      const std::string name = propertyName(s.substr(nameStart, at - nameStart));
      skip(s, at);
      if (at >= s.size() || s[at] != ':') return std::nullopt;
      ++at;
      skip(s, at);
      if (at >= s.size()) return std::nullopt;
      const size_t valueStart = at;
      while (at < s.size() && s[at] != ';' && s[at] != '\n' && s[at] != '\r' && s[at] != '}') ++at;
      // A value needs a terminator: "p{a:1" fails, while "p{a:1;" is accepted.
      if (at >= s.size()) return std::nullopt;
      const std::string value(s.substr(valueStart, at - valueStart));
      // After a value ended by a line break the block still has to be closed or go on, so the text
      // may not end there.
      mayEnd = s[at] == ';';
      if (mayEnd) ++at;
      skip(s, at);
      for (const std::string& selector : group) result[selector].emplace_back(name, value);
    }
  }
}

std::optional<std::string> parseCssFontFamily(std::string_view s) {
  std::string out;
  size_t at = 0;
  while (at < s.size()) {
    while (at < s.size() && isSpace(s[at])) ++at;
    std::string item;
    if (at < s.size() && s[at] == '"') {
      const size_t close = s.find('"', at + 1);
      item = std::string(s.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
      at = close == std::string_view::npos ? s.size() : close + 1;
      while (at < s.size() && isSpace(s[at])) ++at;
      if (at < s.size() && s[at] != ',') break;  // anything else after the quotes ends the list
    } else {
      const size_t comma = s.find(',', at);
      item = std::string(s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
      at = comma == std::string_view::npos ? s.size() : comma;
    }
    if (at < s.size() && s[at] == ',') ++at;
    // Empty items are dropped, so ",,Arial" gives "Arial".
    if (item.empty()) continue;
    // The folded copy serves the comparison only; other face names keep their case.
    std::string folded;
    for (char c : item) folded.push_back(lower(c));
    if (folded == "sans-serif") item = "_sans";
    else if (folded == "serif") item = "_serif";
    else if (folded == "mono") item = "_typewriter";
    if (!out.empty()) out.push_back(',');
    out += item;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

uint32_t parseCssColor(std::string_view s) {
  if (s.empty() || s[0] != '#') return 0;
  uint32_t value = 0;
  size_t at = 1;
  // Short colours are not widened: "#F00" gives 0xF00, not 0xFF0000.
  for (int digits = 0; digits < 6 && at < s.size(); ++digits, ++at) {
    const char c = s[at];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    value = value * 16 + uint32_t(d);
  }
  // A seventh digit lands here and makes the result 0, as does any other character that is not
  // white space.
  for (; at < s.size(); ++at)
    if (!isSpace(s[at])) return 0;
  return value;
}

}  // namespace qz
