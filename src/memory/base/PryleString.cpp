/*
 * Holds a byte string in a growing heap block and builds formatted, escaped and case-mapped text
 * in it. The buffer is null, the shared static empty buffer or an owned block, and ownsBuffer()
 * guards the releases and the case mapping. capacity_ counts the terminator, and the static
 * buffer's capacity of 1 forces an append to move to an owned block before it writes. Numbers,
 * formats and escapes all end in append or appendChar, which handle growth and termination.
 */
#include "memory/base/PryleString.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "memory/base/CStringUtil.h"
#include "memory/base/CodePages.h"
#include "memory/base/LegacyNumberText.h"
#include "memory/base/NumericHelpers.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

// Recognised by address; never written, never freed.
char gSharedEmptyBuffer[1] = {0};

bool isAsciiAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Grows by 256 bytes while small, by half the old capacity beyond 1 KB.
int64_t grownCapacity(int64_t newLength, int32_t oldCapacity) {
  // newLength leaves out the terminator, so both results add room for it. Appending 5 bytes to a
  // null string gives 262; at capacity 2048, a new length of 2050 gives 2050 + 1 + 1024 = 3075.
  if (oldCapacity < 1024) return newLength + 257;
  return newLength + 1 + static_cast<uint32_t>(oldCapacity) / 2u;
}

}  // namespace

PryleString::PryleString(const char* text) { assign(text, -1); }

PryleString::PryleString(int capacity) {
  if (capacity < 0) strmem::abortTooLarge();
  if (capacity == 0) return;
  buffer_ = static_cast<char*>(strmem::allocZeroed(static_cast<size_t>(capacity)));
  capacity_ = capacity;
}

PryleString::PryleString(const PryleString& other) {
  // A null source leaves the copy null; assign would turn it into the shared empty buffer, which
  // operator== tells apart from null.
  if (other.buffer_) assign(other.buffer_, -1);
}

PryleString::PryleString(PryleString&& other) noexcept
    : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
  other.buffer_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

PryleString::PryleString(String* s) { assignString(s); }

PryleString& PryleString::operator=(const char* text) {
  assign(text, -1);
  return *this;
}

PryleString& PryleString::operator=(const PryleString& other) {
  if (this == &other) return *this;
  if (!other.buffer_)
    clear();
  else
    assign(other.buffer_, -1);
  return *this;
}

PryleString& PryleString::operator=(PryleString&& other) noexcept {
  if (this == &other) return *this;
  clear();
  buffer_ = other.buffer_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.buffer_ = nullptr;
  other.length_ = other.capacity_ = 0;
  return *this;
}

bool PryleString::ownsBuffer() const { return buffer_ && buffer_ != gSharedEmptyBuffer; }

void PryleString::assign(const char* text, int length) {
  // 1. Count the bytes to take.
  size_t count = 0;
  // A negative length takes the whole text; otherwise length is an upper limit and a 0 byte may
  // end the text sooner.
  if (text && length != 0) count = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
  if (count > 0x7FFFFFFEu) strmem::abortTooLarge();
  // 2. Empty text shares the static empty buffer.
  if (count == 0) {
    if (ownsBuffer()) strmem::release(buffer_);
    buffer_ = gSharedEmptyBuffer;
    length_ = 0;
    capacity_ = 1;
    return;
  }
  // 3./4. Reuse the buffer when the text fits, else take an exact one. The
  // text may lie inside the current buffer, so copy before releasing it.
  if (static_cast<int64_t>(count) < capacity_ && ownsBuffer()) {
    std::memmove(buffer_, text, count);
  } else {
    char* block = static_cast<char*>(strmem::allocZeroed(count + 1));
    std::memcpy(block, text, count);
    if (ownsBuffer()) strmem::release(buffer_);
    buffer_ = block;
    capacity_ = static_cast<int32_t>(count + 1);
  }
  // 5. Terminate.
  buffer_[count] = 0;
  length_ = static_cast<int32_t>(count);
}

void PryleString::assignString(String* s) {
  char* utf8 = s && vmStringTextAccess().utf8Copy ? vmStringTextAccess().utf8Copy(s) : nullptr;
  assign(utf8, -1);
  strmem::release(utf8);
}

void PryleString::reallocate(int newCapacity) {
  char* block = static_cast<char*>(strmem::allocZeroed(static_cast<size_t>(newCapacity)));
  // Copies the terminator too, so newCapacity must exceed length_.
  if (buffer_) std::memcpy(block, buffer_, static_cast<size_t>(length_) + 1);
  if (ownsBuffer()) strmem::release(buffer_);
  buffer_ = block;
  capacity_ = newCapacity;
}

void PryleString::append(const char* text) {
  if (!text) return;
  append(text, std::numeric_limits<int>::max());
}

void PryleString::append(const char* text, int n) {
  if (!text || n < 0) return;
  const size_t count = strnlen(text, static_cast<size_t>(n));
  const int64_t newLength = static_cast<int64_t>(length_) + static_cast<int64_t>(count);
  if (newLength > 0x7FFFFFFE) strmem::abortOutOfMemory();
  // Grows one byte early: at capacity 262 a new length of 260 stays in place and 261 grows. A null
  // or shared buffer has capacity 0 or 1, so it takes this branch even for empty text.
  if (newLength + 1 >= capacity_) {
    const int64_t newCapacity = grownCapacity(newLength, capacity_);
    if (newCapacity > std::numeric_limits<int32_t>::max()) strmem::abortTooLarge();
    // The text may lie inside our own buffer: keep the old block alive
    // until the bytes are copied.
    char* old = ownsBuffer() ? buffer_ : nullptr;
    char* block = static_cast<char*>(strmem::allocZeroed(static_cast<size_t>(newCapacity)));
    if (buffer_) std::memcpy(block, buffer_, static_cast<size_t>(length_) + 1);
    std::memcpy(block + length_, text, count);
    strmem::release(old);
    buffer_ = block;
    capacity_ = static_cast<int32_t>(newCapacity);
  } else {
    std::memmove(buffer_ + length_, text, count);
  }
  length_ = static_cast<int32_t>(newLength);
  buffer_[length_] = 0;
}

void PryleString::appendChar(char c) {
  if (static_cast<int64_t>(length_) + 1 >= capacity_) {
    // Passing length_ without the new char is enough, as the growth leaves at least 256 spare
    // bytes.
    const int64_t newCapacity = grownCapacity(length_, capacity_);
    if (newCapacity > std::numeric_limits<int32_t>::max()) strmem::abortTooLarge();
    reallocate(static_cast<int>(newCapacity));
  }
  buffer_[length_++] = c;
  buffer_[length_] = 0;
}

void PryleString::appendInteger(int64_t value, int radix) {
  // 1. Only radixes 2..36 have digits.
  if (radix < 2 || radix > 36) return;
  // 2. Zero.
  if (value == 0) {
    appendChar('0');
    return;
  }
  // 3. A sign only in radix 10; elsewhere the two's-complement bits.
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0 && radix == 10) {
    appendChar('-');
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude 2^63 has
    // no signed form.
    magnitude = 0 - magnitude;
  }
  // 4. Least significant digit first, appended in reverse.
  char digits[64];
  int n = 0;
  while (magnitude) {
    const unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  }
  while (n > 0) appendChar(digits[--n]);
}

void PryleString::appendZeroPadded(int32_t value, int width) {
  PryleString digits;
  digits.appendInteger(value, 10);
  // The width is a minimum: 7 at width 2 gives "07", while 123 stays "123".
  for (int pad = width - digits.length(); pad > 0; --pad) appendChar('0');
  append(digits.text());
}

void PryleString::appendThreeChars(const char* p) {
  appendChar(p[0]);
  appendChar(p[1]);
  appendChar(p[2]);
}

void PryleString::appendNumber(double value) {
  char* text = legacyNumberToCString(value);
  append(text);
  strmem::release(text);
}

void PryleString::appendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatList(format, args);
  va_end(args);
}

void PryleString::format(const char* format, ...) {
  // Runs before the arguments are read, so a %s argument must not point into this string's own
  // buffer.
  clear();
  va_list args;
  va_start(args, format);
  appendFormatList(format, args);
  va_end(args);
}

void PryleString::appendFormatList(const char* format, va_list args) {
  if (!format) return;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      appendChar(*p);
      continue;
    }
    // The one character after '%' is the whole directive, so "%2d" pads a number and then writes a
    // literal 'd'. Each case must name the type the caller passed: va_arg cannot check it, and a
    // mismatch is undefined behaviour.
    const char directive = *++p;
    if (!directive) return;  // a lone '%' at the end ends the formatting
    switch (directive) {
      case '%': appendChar('%'); break;
      case '2': appendZeroPadded(va_arg(args, int32_t), 2); break;
      case '3': appendThreeChars(va_arg(args, const char*)); break;
      case 'b': appendChar(va_arg(args, int32_t) ? 't' : 'f'); break;
      case 'c': appendChar(static_cast<char>(va_arg(args, int))); break;
      case 'd': appendInteger(va_arg(args, int32_t), 10); break;
      case 'f': appendNumber(va_arg(args, double)); break;
      case 'p':
        append("0x");
        appendInteger(static_cast<int64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))), 16);
        break;
      case 's': append(va_arg(args, const char*)); break;
      // The value is widened with its sign and printed as 64 bits, so -1 gives sixteen 'f' digits.
      case 'x': appendInteger(static_cast<int64_t>(va_arg(args, int32_t)), 16); break;
      default: break;  // unknown directive: nothing, no argument consumed
    }
  }
}

void PryleString::appendUrlEscaped(const char* text, int swfVersion, uint32_t flags, bool useCodePage) {
  if (!text) return;
  char* converted = nullptr;
  if (swfVersion >= 6 && useCodePage) {
    converted = systemEncodingCopy(text, NativeCodePage::WindowsLatin1);
    // text now points into the copy, so the copy is released only after the loop. If the
    // conversion gives null, the original bytes are escaped.
    if (converted) text = converted;
  }
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (isAsciiAlnum(*p)) {
      appendChar(static_cast<char>(*p));
    } else if (*p == ' ' && (flags & 1u)) {
      // Bit 0 of flags selects '+'; without it a space becomes %20.
      appendChar('+');
    } else {
      appendChar('%');
      appendHexByte(*this, *p);
    }
  }
  strmem::release(converted);
}

void PryleString::clear() {
  if (ownsBuffer()) strmem::release(buffer_);
  buffer_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

void PryleString::truncate(int newLength) {
  // The unsigned compare also turns away a negative newLength. Past this line length_ is above 0,
  // so the buffer is an owned one and may be written.
  if (static_cast<uint32_t>(newLength) >= static_cast<uint32_t>(length_)) return;
  buffer_[newLength] = 0;
  length_ = newLength;
}

void PryleString::toLowerCase() {
  if (!ownsBuffer()) return;
  for (char* p = buffer_; *p; ++p) *p = static_cast<char>(asciiToLower(static_cast<uint8_t>(*p)));
}

void PryleString::toUpperCase() {
  if (!ownsBuffer()) return;
  for (char* p = buffer_; *p; ++p) *p = static_cast<char>(asciiToUpper(static_cast<uint8_t>(*p)));
}

double PryleString::charCodeAt(int index) const {
  if (index < 0 || index >= length_) return makeNaN();
  // The byte is read as signed: 0xE9 gives -23, not 233.
  return static_cast<int8_t>(buffer_[index]);
}

PryleString PryleString::substring(int first, int last) const {
  // last is inclusive, so -1 becomes the final byte; 1 to 3 of "hello" gives "ell". A range that
  // leaves the text gives a null string and is not clamped.
  if (last == -1) last = length_ - 1;
  PryleString result;
  if (first < 0 || first >= length_ || last < first || last >= length_) return result;
  result.assign(buffer_ + first, last - first + 1);
  return result;
}

char* PryleString::toEscapedCString(bool strict) const {
  if (length_ == 0) return nullptr;
  PryleString work;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer_);
  int i = 0;
  while (i < length_) {
    const int n = utf8SequenceLength[bytes[i]];
    if (n == 1) {
      const uint8_t c = bytes[i++];
      // Without strict, single bytes pass unchanged; with it '&' becomes %26, while letters,
      // digits, '-' and '.' stay.
      if (!strict || isAsciiAlnum(c) || c == '-' || c == '.') {
        work.appendChar(static_cast<char>(c));
      } else {
        work.appendChar('%');
        appendHexByte(work, c);
      }
      continue;
    }
    // Multi-byte sequences are escaped in full; the text's end (the
    // terminator at index length) cuts a sequence short.
    for (int k = 0; k < n; ++k, ++i) {
      // Bytes of a cut sequence that were already escaped stay in the result.
      if (i >= length_ || bytes[i] == 0) return copyCString(work.text() ? work.text() : "");
      work.appendChar('%');
      appendHexByte(work, bytes[i]);
    }
  }
  return copyCString(work.text() ? work.text() : "");
}

bool PryleString::operator==(const PryleString& other) const {
  if (this == &other) return true;
  if (buffer_ && other.buffer_) return std::strcmp(buffer_, other.buffer_) == 0;
  // A null string equals only another null one, not "".
  return !buffer_ && !other.buffer_;
}

bool PryleString::operator==(const char* text) const {
  if (buffer_ == text) return true;
  if (buffer_ && text) return std::strcmp(buffer_, text) == 0;
  return false;
}

bool PryleString::operator<(const PryleString& other) const {
  if (this == &other) return false;
  if (!other.buffer_) return false;
  // Null sorts before non-empty text, but not before "".
  if (!buffer_) return other.buffer_[0] != 0;
  return std::strcmp(buffer_, other.buffer_) < 0;
}

void appendHexByte(PryleString& s, uint8_t byte) {
  s.appendChar(hexDigitChar(byte >> 4));
  s.appendChar(hexDigitChar(byte));
}

}  // namespace qz
