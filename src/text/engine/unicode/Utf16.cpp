/*
 * Turns UTF-16 units into code points one call at a time, joining a surrogate pair into one value
 * and reporting a stray surrogate as -2.
 */
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {
bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

int32_t decodeUtf16(const uint16_t* units, int32_t* position, int32_t count) {
  int32_t p = *position;
  if (p >= count) return -1;
  uint32_t unit = units[p++];
  if (isHigh(unit) && p < count && isLow(units[p])) {
    *position = p + 1;
    // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
    return static_cast<int32_t>(0x10000 + ((unit - 0xD800) << 10) + (units[p] - 0xDC00));
  }
  if (isHigh(unit) || isLow(unit)) {
    while (p < count && isLow(units[p])) ++p;
    *position = p;
    return -2;
  }
  *position = p;
  return static_cast<int32_t>(unit);
}

}  // namespace qz::textengine
