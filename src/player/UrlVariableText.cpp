#include "player/UrlVariableText.h"

#include <algorithm>
#include <cctype>

#include "memory/base/CStringUtil.h"
#include "memory/base/CodePages.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

// The byte of a full "%XX" at `at`, or -1.
int escapedByte(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return -1;
  uint8_t byte = 0;
  return decodeHexPair(static_cast<unsigned char>(text[at + 1]), static_cast<unsigned char>(text[at + 2]), &byte) == 2
             ? byte
             : -1;
}

bool keptWithPlus(int c) { return c == '%' || c == '&' || c == '+' || c == '='; }

size_t utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// Text the content wrote in the system code page, as UTF-8.
std::string fromCodePage(const std::string& text) {
  char* decoded = codePageToUtf8(text.c_str(), kEncodingSystemNative, NativeCodePage::WindowsLatin1);
  std::string out = decoded ? decoded : "";
  runtimeFree(decoded);
  return out;
}

}  // namespace

size_t decodeUrlChar(std::string_view text, size_t at, std::string* out, int32_t version, bool useCodepage,
                     bool keepEscaped, bool keepPlus, bool decodeUtf8) {
  if (at >= text.size()) return text.size();
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (version >= 6 && !useCodepage && c >= 0xC0) {
    const size_t end = std::min(text.size(), at + utf8SequenceLength(c));
    out->append(text.substr(at, end - at));
    return end;
  }
  if (c == '+') {
    out->push_back(keepPlus ? '+' : ' ');
    return at + 1;
  }
  if (c != '%') {
    out->push_back(char(c));
    return at + 1;
  }
  const int byte = escapedByte(text, at);
  if (byte < 0) {
    // Short of two digits: the '%' and the digit it has go.
    return at + 1 < text.size() && isHexDigit(static_cast<unsigned char>(text[at + 1])) ? at + 2 : at + 1;
  }
  if ((byte == 0 && (version > 8 || keepEscaped)) || (keepPlus && keptWithPlus(byte))) {
    out->append(text.substr(at, 3));
    return at + 3;
  }
  if (!decodeUtf8) {
    out->push_back(char(byte));
    return at + 3;
  }
  // A run of escapes as one UTF-8 text.
  std::string run;
  size_t next = at;
  for (int b = escapedByte(text, next); b >= 0 && !(keepPlus && keptWithPlus(b)) && !(b == 0 && version > 8);
       b = escapedByte(text, next)) {
    run.push_back(char(b));
    next += 3;
  }
  out->append(run);
  return next;
}

std::vector<std::pair<std::string, std::string>> decodeUrlVariableText(std::string_view text, UrlVariableRules rules) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // "useCodepage", one character, "true".
  if (!rules.detectCodepage || text.find('%') != std::string_view::npos) {
    for (size_t at = 0; at + 16 <= text.size(); ++at) {
      if (startsWithNoCase(text, at, "usecodepage") && startsWithNoCase(text, at + 12, "true")) {
        rules.useCodepage = true;
        break;
      }
    }
  }
  auto ends = [&](size_t at) { return at >= text.size() || (rules.stopAtHash && text[at] == '#'); };
  size_t at = 0;
  while (!ends(at)) {
    std::string name, value;
    while (!ends(at) && text[at] != '=' && text[at] != '&')
      at = decodeUrlChar(text, at, &name, rules.version, rules.useCodepage, false, false, rules.decodeUtf8);
    if (!ends(at) && text[at] == '=') ++at;
    while (!ends(at) && text[at] != '&')
      at = decodeUrlChar(text, at, &value, rules.version, rules.useCodepage, false, false, rules.decodeUtf8);
    if (!ends(at)) ++at;
    if (name.empty()) continue;
    // A NUL ends a name or value as the layer stores them.
    name.resize(std::min(name.size(), name.find('\0')));
    value.resize(std::min(value.size(), value.find('\0')));
    if (rules.useCodepage || rules.version < 6) {
      name = fromCodePage(name);
      value = fromCodePage(value);
    }
    if (!name.empty()) pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

bool namesClickTag(std::string_view text) {
  for (size_t at = 0; at + 8 <= text.size(); ++at) {
    if ((at == 0 || text[at - 1] == '&' || text[at - 1] == ';') && startsWithNoCase(text, at, "clicktag")) return true;
  }
  return false;
}

}  // namespace qz
