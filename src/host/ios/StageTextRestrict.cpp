#include "host/ios/StageTextRestrict.h"

#include <cstring>

namespace qz::host {

RestrictMap::RestrictMap(std::u16string_view source, bool enabled) : enabled_(enabled) {
  // An empty string leaves no map: with the set enabled nothing is typeable.
  if (source.empty()) return;
  ensureMap();
  // A leading "^" starts from everything; it is then read again below,
  // where it switches the mode to deny.
  if (source.front() == u'^') setAll(true);
  bool allow = true, rangePending = false, escaped = false;
  char32_t last = 0;
  for (char16_t c : source) {
    if (!escaped) {
      if (c == u'-') {
        rangePending = true;
        continue;
      }
      if (c == u'\\') {
        escaped = true;
        continue;
      }
      if (c == u'^') {
        allow = !allow;
        continue;
      }
    }
    escaped = false;
    if (rangePending) {
      // A wide counter, so that a range ending at U+FFFF stops there.
      for (char32_t u = last; u <= char32_t(c); ++u) setCode(char16_t(u), allow);
      rangePending = false;
      last = 0;
    } else {
      setCode(c, allow);
      last = c;
    }
  }
}

void RestrictMap::ensureMap() {
  if (map_) return;
  map_ = std::make_unique<uint8_t[]>(kMapSize);
  std::memset(map_.get(), 0, kMapSize);
}

void RestrictMap::setCode(char16_t code, bool on) {
  ensureMap();
  uint8_t& byte = map_[code >> 3];
  uint8_t bit = uint8_t(1u << (code & 7));
  byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void RestrictMap::setAll(bool on) {
  ensureMap();
  std::memset(map_.get(), on ? 0xff : 0, kMapSize);
}

bool RestrictMap::isCharAvailable(char16_t code, bool ignoreCase) const {
  if (!enabled_) return true;
  if (!map_) return false;
  auto has = [&](char16_t u) { return (map_[u >> 3] >> (u & 7)) & 1; };
  if (has(code)) return true;
  if (ignoreCase) {
    if (code >= u'a' && code <= u'z') return has(char16_t(code - 32));
    if (code >= u'A' && code <= u'Z') return has(char16_t(code + 32));
  }
  return false;
}

bool stageTextShouldChange(const StageTextEdit& edit, int32_t maxChars, bool strictLength,
                           const RestrictMap* restrictSet) {
  if (maxChars > 0) {
    int64_t growth = int64_t(edit.replacement.size()) - edit.replacedLength;
    // Without the strict behaviour an edit that does not lengthen the text
    // passes even when the text is already longer than the limit.
    if ((strictLength || growth > 0) && int64_t(maxChars) < edit.currentLength + growth) return false;
  }
  if (!restrictSet || edit.replacement.empty()) return true;
  for (char16_t u : edit.replacement)
    if (!restrictSet->isCharAvailable(u, false)) return false;
  return true;
}

}  // namespace qz::host
