/*
 * Turns a restrict pattern into a set of 65536 bits, one for each UTF-16 unit, and tests typed
 * text against it. parse must run first, since admit and allows read the bits and version it
 * stores. allows passes a text when admit accepts each of its units, so letters that enter in
 * their other case count as allowed.
 */
#include "text/fields/TextRestrict.h"

namespace qz {

namespace {

char16_t otherCase(char16_t u) {
  if (u >= 'A' && u <= 'Z') return char16_t(u + 32);
  if (u >= 'a' && u <= 'z') return char16_t(u - 32);
  return 0;
}

}  // namespace

void RestrictTable::parse(std::u16string_view source, bool set, int32_t version) {
  isSet = set;
  swfVersion = version;
  bits.clear();
  if (source.empty()) return;
  bits.assign(8192, source[0] == u'^' ? 0xFF : 0x00);
  auto mark = [this](char16_t u, bool on) {
    if (on) bits[u >> 3] = uint8_t(bits[u >> 3] | 1u << (u & 7));
    else bits[u >> 3] = uint8_t(bits[u >> 3] & ~(1u << (u & 7)));
  };
  bool include = true, pending = false;
  char16_t last = 0;
  bool lastWas = false;  // the bit of `last` before it was marked: a reversed range puts it back
  for (size_t i = 0; i < source.size(); ++i) {
    char16_t c = source[i];
    if (c == u'\\') {
      if (++i >= source.size()) break;
      c = source[i];
    } else if (c == u'-') {
      pending = true;
      continue;
    } else if (c == u'^') {
      include = !include;
      continue;
    }
    if (pending) {
      if (last > c && last != 0) mark(last, lastWas);
      // The 32-bit counter lets a range ending at 0xFFFF finish; a 16-bit one would wrap to 0 and
      // never pass the end.
      for (uint32_t u = last; u <= c; ++u) mark(char16_t(u), include);
      last = 0;
    } else {
      lastWas = has(c);
      mark(c, include);
      last = c;
    }
    pending = false;
  }
}

char16_t RestrictTable::admit(char16_t unit) const {
  if (unit == 10 || unit == 13) return unit;
  if (has(unit)) return unit;
  const char16_t other = otherCase(unit);
  return other != 0 && has(other) ? other : 0;
}

bool RestrictTable::allows(std::u16string_view units) const {
  if (swfVersion >= 9 ? !isSet : !isSet || bits.empty()) return true;
  for (char16_t u : units)
    if (admit(u) == 0) return false;
  return true;
}

}  // namespace qz
