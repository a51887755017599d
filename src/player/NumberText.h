#pragma once
// The player's number text over UTF-16 buffers and its yes/no words. The
// C-text forms (parseIntegerInRadix, parseDecimalCString,
// legacyNumberToCString, integerToStringInRadix) are the memory layer's and
// follow the same rules; see memory/base/LegacyNumberText.h.

#include <cstdint>

#include "memory/base/LegacyNumberText.h"

namespace qz {

/// Units a caller's buffer needs for any text of legacyNumberToWideString
/// or integerToWideStringInRadix, terminator included.
inline constexpr int kLegacyNumberWideCapacity = kLegacyNumberTextCapacity + 2;

/// parseIntegerInRadix over UTF-16 text; null text fails.
[[nodiscard]] bool parseIntegerInRadixWide(const char16_t* text, int32_t* out, int radix, TrailingText trailing);

/// Writes `value` in `radix` (lower-case digits, terminated) into `buffer`
/// of kLegacyNumberWideCapacity units; false, writing nothing, for a radix
/// outside 2..36.
bool integerToWideStringInRadix(int32_t value, char16_t* buffer, int radix);

/// Writes the legacy number text of `value` (legacyNumberToCString's rules)
/// into `buffer` of kLegacyNumberWideCapacity units, terminated.
void legacyNumberToWideString(char16_t* buffer, double value);

/// A number (parsed leniently) other than 0, or "true" or "yes" in any
/// ASCII case. Null is false.
bool parseYesNoText(const char* text);

}  // namespace qz
