#pragma once
// Number text of the legacy script layer: printing a double the way legacy
// scripts print numbers (15 significant digits, their own exponent
// threshold), integers in any radix from 2 to 36, and reading decimal and
// radix numbers out of C text. Shared by the memory layer's parsers and the
// player (which adds the UTF-16 forms in player/NumberText.h). Never
// consults the locale; allocates only the texts it returns.
#include <cstdint>

namespace qz {

/// Whether the text must end right after the number.
enum class TrailingText { Allowed, Refused };

/// First position that is not tab, line feed, carriage return or space
/// (the only white space these parsers skip). Null stays null.
const char* skipLegacyWhiteSpace(const char* text);
/// Position after an optional "+" or "-"; `negative` says which was read.
const char* parseSign(const char* text, bool* negative);
/// 0-9 for "0"-"9", 10-35 for "a"-"z" and "A"-"Z", else -1.
int digitValue36(int c);

/// Skips white space, reads an optional sign and digits in `radix` (2-36),
/// wrapping in 32 bits. At the end of the text: stores the value and
/// succeeds. At another character: with TrailingText::Refused fails
/// without storing; otherwise stores the value read so far (0 without
/// digits) and answers whether a digit was read. Nothing after the sign,
/// a bad radix or null text fail without storing.
[[nodiscard]] bool parseIntegerInRadix(const char* text, int32_t* out, int radix, TrailingText trailing);

/// Skips white space, reads an optional sign, digits, an optional point
/// with digits and an optional exponent ("e" or "E", optional sign,
/// digits). Needs a digit before or after the point. The value is summed
/// digit by digit with scaleByPowerOfTen, so it is not always the nearest
/// double. Stores only on success.
[[nodiscard]] bool parseDecimalCString(const char* text, double* out, TrailingText trailing);

/// x·10^n by binary powers of ten; a negative n divides by each power.
double scaleByPowerOfTen(int32_t n, double x);

/// New C string (runtimeAlloc; the caller frees it) of `value` in `radix`
/// with lower-case digits; null for a radix outside 2..36.
char* integerToStringInRadix(int64_t value, int radix);

/// Room for the longest legacy number text with its terminator.
inline constexpr int kLegacyNumberTextCapacity = 32;
/// Writes the legacy number text of `value` with a terminator; answers its
/// length. "NaN", "Infinity", "-Infinity"; integral values that fit 32 bits
/// in decimal; others with 15 significant digits, positional from 1e-5 up
/// to below 1e15 and with an exponent otherwise.
int32_t formatLegacyNumber(double value, char (&out)[kLegacyNumberTextCapacity]);
/// New C string (runtimeAlloc; the caller frees it) of formatLegacyNumber.
char* legacyNumberToCString(double value);

}  // namespace qz
