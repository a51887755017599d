#pragma once
// UTF-16 views of the layer's UTF-8 texts: the String, Array and XML
// natives count positions in UTF-16 units.

#include <cstdint>
#include <string>

#include "memory/base/TextEncoding.h"

namespace qz::legacy {

inline std::u16string legacyUtf16Of(const std::string& text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = int32_t(text.size());
  std::u16string units(size_t(n) + 1, u'\0');
  int32_t count = utf8DecodeToUtf16(bytes, n, units.data(), n + 1);
  // A final 0 unit marks a sequence cut off by the end of the text.
  if (count > 0 && units[size_t(count) - 1] == 0 && text.back() != '\0') --count;
  units.resize(size_t(count > 0 ? count : 0));
  return units;
}

inline std::string legacyUtf8Of(const char16_t* units, size_t count) {
  if (count == 0) return {};
  std::string bytes(count * 3, '\0');
  const int32_t n = utf16EncodeToUtf8(units, int32_t(count), reinterpret_cast<uint8_t*>(bytes.data()),
                                      int32_t(bytes.size()));
  bytes.resize(size_t(n > 0 ? n : 0));
  return bytes;
}

inline std::string legacyUtf8Of(const std::u16string& units) { return legacyUtf8Of(units.data(), units.size()); }

}  // namespace qz::legacy
