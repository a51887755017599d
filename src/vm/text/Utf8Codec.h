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

/// What UTF-8 text holds, sequence by sequence, as decodeUtf8ToUtf16 reads
/// it: string creation picks the storage width from this before decoding.
struct Utf8Census {
  size_t ascii = 0;        ///< bytes below 0x80
  size_t narrowUnits = 0;  ///< two-byte sequences of 0x80-0xFE (fit 8-bit storage)
  size_t wideUnits = 0;    ///< two-byte sequences of 0xFF and more, three-byte sequences
  size_t pairs = 0;        ///< four-byte sequences (two units each)
  size_t invalid = 0;      ///< bytes of invalid sequences (one Latin-1 unit each when lenient)
};

/// Counts the sequences of `length` bytes. Lenient mode also takes a lead of
/// 0xF8 or more with three continuations as a four-byte sequence.
Utf8Census surveyUtf8(const uint8_t* bytes, size_t length, Utf8Strictness strictness);

enum class Utf8LongForms { Refuse, Allow };

/// Length (1 to 6) of the one sequence at the start of `bytes`, with its code
/// point in `codePoint`; 0 when it is invalid or truncated. Four- to six-byte
/// forms count only with Utf8LongForms::Allow.
int decodeUtf8Sequence(const uint8_t* bytes, size_t available, uint32_t* codePoint, Utf8LongForms longForms);

/// Writes 1 to 6 bytes for `codePoint` (up to 0x7FFFFFFF) into `out`, which
/// must hold 6 bytes; gives their number, 0 for a negative 32-bit value.
int encodeUtf8Sequence(int32_t codePoint, uint8_t* out);

}  // namespace qz
