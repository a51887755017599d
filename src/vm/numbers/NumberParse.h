#pragma once
// Text to numbers for the whole VM: ToNumber of strings, parseInt,
// parseFloat and ToInteger. Works over 8-bit (Latin-1) or 16-bit units.
// Decimal input is exact: up to 15 significant digits with a small exponent
// in double arithmetic, everything else through the library's correctly
// rounded reader (std::from_chars): nearest, ties to even. Nothing here
// allocates or keeps state.
#include <cstddef>
#include <cstdint>

namespace qz {

/// Behaviour flag of the code context: the digits of a decimal are read
/// again only up to the end of the number, not to the end of the string.
constexpr uint32_t kBehaviorDecimalStopsAtNumberEnd = 0x10;

enum class ParseMode { Lenient, Strict };

/// Parses a decimal (with optional sign, fraction, exponent, or Infinity).
/// Strict: only white space may surround it, and empty text gives 0.
/// Lenient (parseFloat): text after the number is ignored.
/// False on failure (`*out` then unspecified).
/// String::parseDecimal runs it over a VM String's units.
[[nodiscard]] bool parseDecimal(const char16_t* units, size_t length, double* out, ParseMode mode,
                                uint32_t behaviorFlags);
[[nodiscard]] bool parseDecimal(const char* chars, size_t length, double* out, ParseMode mode,
                                uint32_t behaviorFlags);

/// Parses an integer in `radix` (0 means 10, or 16 after "0x"); NaN on
/// failure or for a radix outside 2..36. Power-of-two radices round exactly
/// above 2^53.
double parseIntegerDigits(const char16_t* units, size_t length, int radix, ParseMode mode);
double parseIntegerDigits(const char* chars, size_t length, int radix, ParseMode mode);

/// ToNumber of a string: empty gives 0, then a strict decimal, then a strict
/// integer with radix 0 (so "0x1F" and " -0x1F " work), else NaN.
double stringToNumber(const char16_t* units, size_t length, uint32_t behaviorFlags);
double stringToNumber(const char* chars, size_t length, uint32_t behaviorFlags);

/// ToInteger: NaN gives 0, infinities and zeros stay, others truncate.
double toIntegerValue(double value);

}  // namespace qz
