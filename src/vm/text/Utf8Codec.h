#pragma once
// UTF-8 conversions shared by string creation, text writers, the URI
// functions and the byte classes. Pure functions over caller buffers; none
// allocates. Counting and converting are one routine each: pass a null
// output to count, allocate exactly, then convert.
#include <cstddef>
#include <cstdint>

namespace qz {

/// Result of the buffer routines when the output is too small or, for a
/// strict decode, the input is invalid (all 32 bits set).
constexpr int32_t kUtf8Failure = -1;

/// UTF-8 byte count of `count` UTF-16 units; writes them when `out` is not
/// null. Unpaired surrogates become U+FFFD (EF BF BD). Gives kUtf8Failure
/// when `capacity` is too small for the next sequence.
int32_t encodeUtf16AsUtf8(const char16_t* units, size_t count, uint8_t* out, size_t capacity);

enum class Utf8Strictness { Lenient, Strict };

/// UTF-16 unit count of `length` UTF-8 bytes; writes them when `out` is not
/// null. Lenient mode turns each byte of an invalid sequence into its
/// Latin-1 unit; strict mode gives kUtf8Failure for any invalid sequence.
/// Encoded surrogates pass through as units; four-byte values above
/// U+10FFFF keep only the bits the surrogate pair can carry.
int32_t decodeUtf8ToUtf16(const uint8_t* bytes, size_t length, char16_t* out, size_t capacity,
                          Utf8Strictness strictness);

enum class Utf8LongForms { Refuse, Allow };

/// Length (1 to 6) of the one sequence at the start of `bytes`, with its code
/// point in `codePoint`; 0 when it is invalid or truncated. Four- to six-byte
/// forms count only with Utf8LongForms::Allow.
int decodeUtf8Sequence(const uint8_t* bytes, size_t available, uint32_t* codePoint, Utf8LongForms longForms);

/// Writes 1 to 6 bytes for `codePoint` (up to 0x7FFFFFFF) into `out`, which
/// must hold 6 bytes; gives their number, 0 for a negative 32-bit value.
int encodeUtf8Sequence(int32_t codePoint, uint8_t* out);

}  // namespace qz
