// String table files: any bytes read as a table or refused. A table read is
// written again in the strings form (as UTF-8 and as UTF-16 of the other
// byte order) and as a property list, and each must read back to the same
// table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/ios/StringsTable.h"

namespace {

std::string quotedForStrings(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string escapedForXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";
    else out += c;
  }
  return out;
}

// UTF-8 text as UTF-16 big-endian with its mark.
std::string utf16BigEndian(const std::string& s) {
  std::string out = "\xFE\xFF";
  auto unit = [&](uint32_t u) {
    out += char(u >> 8);
    out += char(u & 0xFF);
  };
  for (size_t i = 0; i < s.size();) {
    const auto c = uint8_t(s[i]);
    const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
    i += size_t(n) + 1;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

void mustReadBack(const std::string& bytes, const qz::host::StringsTable& want) {
  qz::host::StringsTable again;
  std::string error;
  if (!qz::host::parseStringsTable(bytes, again, error) || again != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::host::StringsTable table;
  std::string error;
  if (!qz::host::parseStringsTable(std::string_view(reinterpret_cast<const char*>(data), size), table, error)) {
    if (error.empty() || !table.empty()) std::abort();
    return 0;
  }
  std::string strings = "// again\n";
  std::string plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n";
  bool xmlCharacters = true;
  for (const auto& [key, value] : table) {
    strings += quotedForStrings(key) + " = " + quotedForStrings(value) + ";\n";
    plist += "<key>" + escapedForXml(key) + "</key><string>" + escapedForXml(value) + "</string>\n";
    // A property list holds no U+0000.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) xmlCharacters = false;
  }
  plist += "</dict></plist>\n";
  mustReadBack(strings, table);
  mustReadBack(utf16BigEndian(strings), table);
  if (xmlCharacters) mustReadBack(plist, table);
  return 0;
}
