#pragma once
// Small conversions of the legacy script layer's text and the player's
// small lookup helpers.

#include <cstdint>

namespace qz {

/// After an optional sign, "0x" or "0X".
bool isHexPrefixed(const char* text);
/// After an optional sign, "0" followed only by the digits 0-7 to the end
/// ("0" alone counts).
bool isOctalText(const char* text);
/// Skips white space and an optional sign, then reads digits (0-9, letters
/// either case) while below `radix`, accumulating in doubles. NaN for a
/// radix outside 2..36, null text, or no digit of the radix first.
double parseIntInRadix(const char* text, int radix);

/// Index of `value` in the ascending `values`, or the complement of the
/// position where it would be inserted. `guard` must equal
/// length XOR guardCookie(); a mismatch ends the process.
int32_t sortedIntIndexOf(const int32_t* values, uint32_t length, uint32_t guard, int32_t value);

/// 16 for pixel format 0, 32 for formats 1 and 2, 0 for others.
int bitsPerPixelOfFormat(int format);

}  // namespace qz
