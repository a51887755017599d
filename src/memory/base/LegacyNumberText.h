#pragma once
// Number text of the legacy script layer, as far as the memory layer needs
// it: formatting a double the way legacy scripts print numbers, and reading
// decimal and radix integers out of C text. Locale-independent.
#include <cstdint>

namespace qz {

/// New C string (runtimeAlloc; the caller frees it) with the number's text:
/// "NaN", "Infinity", "-Infinity", integral values in decimal, others with
/// up to 15 significant digits.
char* legacyNumberToCString(double value);

/// Whether the text must end right after the number.
enum class TrailingText { Allowed, Refused };

/// Skips leading tab, line feed, carriage return and space, then reads an
/// optional sign, digits, fraction and exponent. True on success with the
/// value in `out`; with TrailingText::Refused any character after the number
/// fails. Null text fails.
[[nodiscard]] bool parseDecimalCString(const char* text, double* out, TrailingText trailing);

/// Skips leading blanks, reads an optional sign and digits in `radix`
/// (2-36). True on success with the value (wrapped to 32 bits) in `out`.
/// With TrailingText::Refused any character after the digits fails.
[[nodiscard]] bool parseIntegerInRadix(const char* text, int32_t* out, int radix, TrailingText trailing);

}  // namespace qz
