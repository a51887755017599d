#pragma once
// Doubles and integers as text. Every number the VM prints goes through
// formatDouble (ToString and the toFixed / toPrecision / toExponential
// methods), formatInteger or formatDoubleRadix. Decimal output is exact: it
// comes from the double's base-2 value through BigInteger arithmetic.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

/// formatDouble modes; the Number class passes them through its constants.
enum class NumberFormatMode : int {
  Shortest = 0,     ///< ToString; callers pass precision 15.
  Fixed = 1,        ///< toFixed: p digits after the point, p in 0..20.
  Precision = 2,    ///< toPrecision: p significant digits, p in 1..21.
  Exponential = 3,  ///< toExponential: p digits after the first, p in 0..20.
};

/// Behaviour flag of the code context: toFixed of a value below 1 neither
/// rounds when no digit remains nor keeps a trailing point for precision 0.
constexpr uint32_t kBehaviorToFixedBelowOne = 0x20;

/// Text of a formatted number; a plain value, no allocation.
struct NumberText {
  static constexpr size_t kCapacity = 1100;  ///< Radix-2 doubles need 1025.
  char chars[kCapacity];
  uint32_t length = 0;
  std::string_view view() const { return {chars, length}; }
};

/// Text of `value` in `mode` with `precision`. `behaviorFlags` are those of
/// the current code context (only kBehaviorToFixedBelowOne matters here).
/// Precision outside the mode's range is the caller's RangeError; here it is
/// clamped to 0..21 (1..21 for Precision).
/// String::fromDouble makes a VM String of it.
NumberText formatDouble(NumberFormatMode mode, int precision, double value, uint32_t behaviorFlags);
/// The same text made by walking the generator's digits one at a time, for
/// every mode: the reference the shortest layout above is tested against.
NumberText formatDoubleByDigitWalk(NumberFormatMode mode, int precision, double value, uint32_t behaviorFlags);

/// Writes the digits of `value` in `radix` (2..36) right-aligned into
/// `buffer` (`*length` characters on entry) and gives the first character;
/// `*length` becomes the digit count. Null for a bad radix or a too-small
/// buffer. With `isUnsigned` the 64 bits are read as unsigned.
char* formatInteger(int64_t value, char* buffer, size_t* length, int radix, bool isUnsigned);

/// The integer in `radix` (65-character buffer inside); empty for a bad radix.
/// String::fromInteger makes a VM String of it.
NumberText formatInt64(int64_t value, int radix);
/// A 32-bit value in decimal: int32, or uint32 when `isUnsigned`.
NumberText formatInt32(int32_t value, bool isUnsigned);

/// The integer part of a finite `value` in `radix` 2..36 ("0" for |value| < 1);
/// false for another radix. The fraction is never printed.
/// String::fromDoubleRadix makes a VM String of it (null for a bad radix).
[[nodiscard]] bool formatDoubleRadix(int radix, double value, NumberText* out);

}  // namespace qz
