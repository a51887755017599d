#pragma once
// PryleString: the runtime's growable byte string. A NUL-terminated buffer
// with its length and capacity; what the bytes mean (UTF-8, Latin-1, a code
// page) is the caller's business.
//
// An empty string has one of three forms, told apart by the operations:
//  - no buffer (default, clear(), capacity 0): text() is null;
//  - the shared empty buffer (after assigning empty or null text): a static
//    0 byte with capacity 1, never written and never freed;
//  - an owned buffer holding zero bytes (after truncate(0), or a capacity
//    above 0 at construction).
// Invariant: with a buffer, the byte at index length() is 0. An owned buffer
// belongs to this string alone. All memory comes from runtimeAlloc.
#include <cstdarg>
#include <cstdint>

namespace qz {

class String;

class PryleString {
 public:
  PryleString() = default;
  PryleString(const char* text);  // NOLINT: implicit like the C text it holds
  /// No text; an owned zero-filled buffer of exactly `capacity` bytes when
  /// above 0. A negative capacity takes the too-large abort.
  explicit PryleString(int capacity);
  PryleString(const PryleString& other);
  PryleString(PryleString&& other) noexcept;
  /// The UTF-8 form of a VM String; null or empty gives the shared empty text.
  explicit PryleString(String* s);
  ~PryleString() { clear(); }

  PryleString& operator=(const char* text);
  PryleString& operator=(const PryleString& other);
  PryleString& operator=(PryleString&& other) noexcept;

  /// Replaces the text with the bytes before the first 0 byte within the
  /// first `length` bytes (all of them for -1). Empty gives the shared empty
  /// buffer; the current buffer is reused when the text fits.
  void assign(const char* text, int length);
  void assignString(String* s);

  /// The buffer itself: null for a string without buffer.
  const char* text() const { return buffer_; }
  int length() const { return length_; }
  int capacity() const { return capacity_; }
  bool hasBuffer() const { return buffer_ != nullptr; }

  /// Appends the whole text; null is ignored.
  void append(const char* text);
  /// Appends the first n bytes, fewer when the text ends earlier; null and
  /// negative counts append nothing.
  void append(const char* text, int n);
  /// Appends one byte (a 0 byte too, which then counts in the length).
  void appendChar(char c);
  /// Radix 2..36, lower-case digits; a negative value has a '-' in radix 10
  /// and is read as unsigned 64-bit in any other radix. Other radixes append
  /// nothing.
  void appendInteger(int64_t value, int radix);
  /// Decimal text of `value` preceded by zeros up to `width` characters
  /// (the zeros stand before a '-' sign).
  void appendZeroPadded(int32_t value, int width);
  /// Exactly the bytes at index 0, 1 and 2, 0 bytes included.
  void appendThreeChars(const char* p);
  /// The number by the legacy script rules ("NaN", "Infinity", ...).
  void appendNumber(double value);
  /// The runtime's own small format language (not printf): %% %2 %3 %b %c
  /// %d %f %p %s %x; no widths, precisions or flags. A null format appends
  /// nothing.
  void appendFormat(const char* format, ...);
  void appendFormatList(const char* format, va_list args);
  /// clear(), then appendFormat.
  void format(const char* format, ...);
  /// URL escaping: ASCII letters and digits stay, a space becomes '+' when
  /// bit 0 of `flags` is set, every other byte becomes %XX. With SWF version
  /// 6 or later and `useCodePage`, the UTF-8 text is first converted to the
  /// system code page.
  void appendUrlEscaped(const char* text, int swfVersion, uint32_t flags, bool useCodePage);

  /// Frees an owned buffer; leaves the string without buffer.
  void clear();
  /// Shortens to `newLength` when that is below the length (compared
  /// unsigned); longer and negative lengths are ignored. Capacity stays.
  void truncate(int newLength);
  /// In place, ASCII letters only, up to the first 0 byte.
  void toLowerCase();
  void toUpperCase();
  /// The byte at `index` as a signed 8-bit value; NaN outside 0..length-1.
  double charCodeAt(int index) const;
  /// Bytes first..last inclusive (last = -1: the last byte). Out-of-range
  /// or reversed bounds give a string without buffer.
  PryleString substring(int first, int last) const;
  /// New C string (runtimeAlloc) with the bytes percent-escaped; multi-byte
  /// UTF-8 sequences are always escaped, single bytes other than ASCII
  /// letters, digits, '-' and '.' only when `strict`. Null for length 0.
  char* toEscapedCString(bool strict) const;

  bool operator==(const PryleString& other) const;
  bool operator==(const char* text) const;
  /// Key order for maps: strcmp order; a string without buffer orders like
  /// the empty string.
  bool operator<(const PryleString& other) const;

 private:
  void reallocate(int newCapacity);
  bool ownsBuffer() const;

  char* buffer_ = nullptr;  ///< Owned, the shared empty buffer, or null.
  int32_t length_ = 0;      ///< Bytes before the terminator.
  int32_t capacity_ = 0;    ///< Bytes allocated, terminator included.
};

/// Appends `byte` as two upper-case hexadecimal digits, high nibble first.
void appendHexByte(PryleString& s, uint8_t byte);

}  // namespace qz
