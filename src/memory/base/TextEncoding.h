#pragma once
// Converters between the player layer's text forms: UTF-8 C strings,
// NUL-terminated 16-bit unit strings (UTF-16), code-page bytes and VM
// Strings. They are lenient: malformed input never fails, it yields U+FFFD,
// a cut-off result or 0 as each function states. Every function that returns
// a new string allocates it from the runtime allocator (runtimeAlloc); the
// caller frees it with runtimeFree. All functions are reentrant.
#include <cstdint>

#include "memory/base/CodePages.h"

namespace qz {

class String;
class VmCore;
class PlayerString;

/// Bytes in the UTF-8 sequence that a lead byte starts: 1 for 0x00-0xBF
/// (stray continuation bytes count as one-byte sequences), 2 for 0xC0-0xDF,
/// 3 for 0xE0-0xEF, 4 for 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for 0xFC-0xFF.
extern const int8_t utf8SequenceLength[256];

/// Whether a UTF-16 source needs its units byte-swapped first.
enum class ByteOrder : uint8_t { Native, Swapped };

/// Decodes UTF-8 without checking continuation bytes. With `units` null,
/// counts the units (0 when the input ends inside a sequence). Otherwise
/// writes at most `capacity` units (no terminator) and returns the count;
/// a sequence cut off by the end of input gives a counted 0 unit; output
/// that does not fit empties the output and returns 0.
int32_t utf8DecodeToUtf16(const uint8_t* bytes, int32_t byteCount, char16_t* units, int32_t capacity);
/// Encodes UTF-16. With `bytes` null, counts 1/2/3 bytes per unit. Otherwise
/// pairs surrogates, writes U+FFFD for a high surrogate without its pair and
/// a lone low surrogate as it is; output that does not fit gives 0 (first
/// byte set to 0). No terminator.
int32_t utf16EncodeToUtf8(const char16_t* units, int32_t count, uint8_t* bytes, int32_t capacity);
/// One code point (`unit`, paired with `following` when both are
/// surrogates) written at `out`; 0 without writing when it would pass `end`.
int utf8EncodeCodePoint(char16_t unit, char16_t following, uint8_t* out, uint8_t* end);

/// New NUL-terminated unit string; empty for null or empty text; null when
/// non-empty text yields no units.
char16_t* utf8ToUtf16(const char* text);
/// New UTF-8 C string; empty for null or empty input; null when encoding
/// yields no bytes.
char* utf16ToUtf8(const char16_t* units, ByteOrder order);
/// New UTF-8 C string from text in encoding 0-6 (SourceEncoding); never
/// null: empty for null text and for encodings above 6. `page` picks the
/// native code page of encoding 6.
char* convertToUtf8(const void* text, int encoding, NativeCodePage page);
/// 0 (UTF-8 mark), 1 (FE FF), 2 (FF FE) or 6. `bytes` must be
/// NUL-terminated or at least three bytes long.
int detectBomEncoding(const uint8_t* bytes);
/// New UTF-8 C string from text of a SWF of `swfVersion`: a plain copy for
/// ASCII text, versions below 6 or `useCodePage` false; otherwise the text
/// taken as Windows Latin-1 system text.
char* codePageTextToUtf8(const char* text, int swfVersion, bool useCodePage);
/// True for null or when every byte is below 0x80.
bool isAsciiText(const char* text);

/// Units before the terminator; 0 for null. Texts of 2^31 units and more
/// take the too-large abort.
int32_t utf16Length(const char16_t* units);
/// Copies with the terminator.
void utf16Copy(char16_t* destination, const char16_t* source);
/// New copy; each unit byte-swapped when `codePage` is 1201.
char16_t* copyUtf16ForCodePage(const char16_t* units, int codePage);
/// True for the UTF-16 code pages 1200 (little-endian) and 1201 (big-endian).
bool isUtf16CodePage(int codePage);
/// Difference of the first differing units (unsigned), 0 when equal.
int utf16Compare(const char16_t* a, const char16_t* b);
int utf16CompareN(const char16_t* a, const char16_t* b, int32_t n);
int utf16CompareIgnoreCaseN(const char16_t* a, const char16_t* b, int32_t n);
void utf16ToUpperInPlace(char16_t* units);
void utf16ToLowerInPlace(char16_t* units);
/// Unicode simple case mapping of one unit; units without a mapping (and
/// surrogates) are returned unchanged.
char16_t unicodeToUpper(char16_t unit);
char16_t unicodeToLower(char16_t unit);

/// New NUL-terminated unit string, one unit per code-page character: a
/// single byte as it is, a double-byte character as lead << 8 | trail. A
/// lead byte at the very end ends the conversion.
char16_t* codePageBytesToUnits(const uint8_t* bytes, int32_t offset, int32_t length);
/// New byte string (2 * count + 1 bytes, zero-filled): a unit below 256
/// gives one byte, any other its high then its low byte.
char* unitsToCodePageBytes(const char16_t* units, int32_t first, int32_t count);

/// A counted UTF-16 copy of some text; owns its units.
class Utf16Buffer {
 public:
  Utf16Buffer() = default;
  /// The units of a VM String, NUL-terminated.
  explicit Utf16Buffer(String* s);
  Utf16Buffer(const Utf16Buffer&) = delete;
  Utf16Buffer& operator=(const Utf16Buffer&) = delete;
  ~Utf16Buffer();
  /// Replaces the units with the decoded UTF-8 (no terminator); a count of
  /// 0 leaves no units.
  void fromUtf8(const uint8_t* bytes, int32_t length);
  /// A new VM String of the units; the empty String without units.
  String* toString(VmCore* core) const;

  int32_t count() const { return count_; }
  const char16_t* units() const { return units_; }

 private:
  int32_t count_ = 0;            ///< Units held.
  char16_t* units_ = nullptr;    ///< Owned (runtimeAlloc), or null.
};

/// Collects units for a new player string. Keeps no terminator.
class Utf16Builder {
 public:
  explicit Utf16Builder(uint32_t initialCapacity);
  Utf16Builder(const Utf16Builder&) = delete;
  Utf16Builder& operator=(const Utf16Builder&) = delete;
  ~Utf16Builder();
  /// Replaces the block with one of exactly `capacity` units (even when it
  /// shrinks); capacities with bit 31 set take the too-large abort.
  void reserve(uint32_t capacity);
  void append(char16_t unit);
  void appendUnits(const char16_t* units, uint32_t n);
  /// Flattens the player string and appends its units.
  void appendPlayerString(PlayerString* s);

  const char16_t* units() const { return units_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }

 private:
  char16_t* units_ = nullptr;  ///< Owned (runtimeAlloc).
  uint32_t capacity_ = 0;      ///< Units allocated.
  uint32_t count_ = 0;         ///< Units collected.
};

}  // namespace qz
