// The global functions: URI codecs, escape/unescape and the number tests.
#include "vm/builtins/global/GlobalFunctions.h"

#include <cmath>
#include <vector>

#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/numbers/MathUtil.h"
#include "vm/numbers/NumberParse.h"
#include "vm/runtime/Toplevel.h"
#include "vm/text/StringBuilder.h"
#include "vm/text/Utf8Codec.h"

namespace qz {

namespace {

// One bit per ASCII code: a 128-bit set as two words.
struct AsciiSet {
  // The code's upper bits pick the word and its low six bits the bit: 'A' is 65, so word 1, bit 1.
  // Members must be below 128, since a higher code would index past the two words.
  uint64_t bits[2] = {0, 0};
  constexpr AsciiSet(const char* members) {
    for (const char* p = members; *p; ++p) {
      unsigned c = static_cast<unsigned char>(*p);
      bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
  // The range test comes first, so a 16-bit unit from 128 up answers false without touching the
  // array.
  constexpr bool has(uint32_t c) const { return c < 128 && ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
};

constexpr AsciiSet kUnreserved{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()"};
// '#' counts as reserved here, so encodeURI leaves it alone and decodeURI keeps "%23". '%' is in
// none of the three sets, so every encoder writes it as "%25".
constexpr AsciiSet kReserved{";/?:@&=+$,#"};
constexpr AsciiSet kEscapeSafe{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@*_+-./"};

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

String* textOrNull(VmCore* core, String* s) { return s ? s : core->nullStr; }

// The units of `s` as 16-bit code units (copied once for 8-bit strings).
struct Units {
  std::vector<char16_t> copy;
  const char16_t* data = nullptr;
  int32_t length = 0;
  explicit Units(String* s) : length(s->length()) {
    if (s->is16Bit()) {
      // Points straight into the String's units, so the String has to outlive this view. In the
      // 8-bit case `data` points into `copy`, which is why Units is handed on by reference.
      data = s->units16();
    } else {
      const uint8_t* u8 = s->units8();
      copy.assign(u8, u8 + length);
      data = copy.data();
    }
  }
  char16_t operator[](int32_t i) const { return data[i]; }
};

void writePercentByte(StringBuilder& out, uint8_t b) {
  char text[3] = {'%', kHexDigits[b >> 4], kHexDigits[b & 15]};
  out.buffer().writeBytes(text, 3);
}

// "%XX" at `i` (bounds checked): the byte, or -1.
int percentByteAt(const Units& u, int32_t i) {
  // The second digit sits at i + 2, so an escape cut off by the end of the text is refused before
  // any digit is read.
  if (i + 2 >= u.length || u[i] != '%') return -1;
  int hi = hexValue(u[i + 1]), lo = hexValue(u[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  return (hi << 4) | lo;
}

[[noreturn]] void raiseUri(Toplevel* toplevel, const char* function) {
  VmCore* core = toplevel->core();
  throwError(toplevel, ErrorId::InvalidUri, core->internLatin1Chars(function));
}

// The flags come from the running code, so the same text may encode differently for different
// callers. Null means malformed input and becomes the error; an empty text gives an empty String,
// not null.
String* encodeChecked(Toplevel* toplevel, String* text, bool keepReserved, const char* function) {
  VmCore* core = toplevel->core();
  String* result = encodeUriWithFlags(core, textOrNull(core, text), keepReserved, core->currentBehaviorFlags());
  if (!result) raiseUri(toplevel, function);
  return result;
}

String* decodeChecked(Toplevel* toplevel, String* text, bool keepReserved, const char* function) {
  VmCore* core = toplevel->core();
  String* result = decodeUriWithFlags(core, textOrNull(core, text), keepReserved, core->currentBehaviorFlags());
  if (!result) raiseUri(toplevel, function);
  return result;
}

}  // namespace

String* encodeUriWithFlags(VmCore* core, String* text, bool keepReserved, uint32_t behaviorFlags) {
  Units u(textOrNull(core, text));
  StringBuilder out(core);
  const bool standard = (behaviorFlags & kBehaviorUriStandardSurrogates) != 0;
  for (int32_t i = 0; i < u.length; ++i) {
    uint32_t c = u[i];
    // 1. Characters that stay as they are.
    if (kUnreserved.has(c) || (keepReserved && kReserved.has(c))) {
      char ch = static_cast<char>(c);
      out.buffer().writeBytes(&ch, 1);
      continue;
    }
    // 2-4. Surrogates must pair up.
    uint32_t codePoint = c;
    // A low half met here has no high half before it, because the branch below steps over the low
    // half of each pair.
    if (c >= 0xDC00 && c <= 0xDFFF) return nullptr;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= u.length) return nullptr;
      uint32_t low = u[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return nullptr;
      ++i;
      // NOTE: without the flag, older content got this (wrong) combination;
      // it is kept for them.
      codePoint = standard ? (c - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000
                           : (c << 10) + (low << 16) + 0x20A00000u;
    }
    // 5. UTF-8 bytes as "%XX".
    uint8_t bytes[6];
    // The pair D83D DE00 arrives as 0x1F600 with the flag. Without it the 32-bit sum wraps to
    // 0x200F400, which is more than four UTF-8 bytes can hold, hence the six-byte buffer.
    int n = encodeUtf8Sequence(static_cast<int32_t>(codePoint), bytes);
    if (n == 0) return nullptr;
    for (int k = 0; k < n; ++k) writePercentByte(out, bytes[k]);
  }
  return out.toString();
}

String* decodeUriWithFlags(VmCore* core, String* text, bool keepReserved, uint32_t behaviorFlags) {
  Units u(textOrNull(core, text));
  std::vector<char16_t> out;
  // Decoding never lengthens the text: three units give at most one, and a twelve-unit sequence
  // gives two.
  out.reserve(static_cast<size_t>(u.length));
  const Utf8LongForms longForms =
      (behaviorFlags & kBehaviorUriStandardSurrogates) ? Utf8LongForms::Allow : Utf8LongForms::Refuse;
  for (int32_t i = 0; i < u.length; ++i) {
    char16_t c = u[i];
    // 1. Plain characters.
    if (c != '%') {
      // '+' gets no special treatment, and surrogates standing unescaped in the text are copied
      // without a pairing check.
      out.push_back(c);
      continue;
    }
    // 2. "%" and two hexadecimal digits.
    int32_t start = i;
    int b = percentByteAt(u, i);
    if (b < 0) return nullptr;
    i += 2;
    uint32_t codePoint;
    if (b < 0x80) {
      // 3. One byte.
      codePoint = static_cast<uint32_t>(b);
    } else {
      // 4. A multi-byte sequence: its length is the count of leading ones.
      int n = 0;
      while (n < 8 && (b & (0x80 >> n))) ++n;
      // 0xE2 is 11100010, so n is 3. One leading one marks a continuation byte, which cannot start
      // a sequence, and more than four would overrun `bytes`.
      if (n == 1 || n > 4) return nullptr;
      uint8_t bytes[4] = {static_cast<uint8_t>(b), 0, 0, 0};
      for (int k = 1; k < n; ++k) {
        // `i` rests on the last digit of the previous escape, so the next "%" must follow
        // directly. A truncated sequence fails here too, through the bounds check in
        // percentByteAt.
        int next = percentByteAt(u, i + 1);
        if (next < 0 || (next & 0xC0) != 0x80) return nullptr;
        bytes[k] = static_cast<uint8_t>(next);
        i += 3;
      }
      if (decodeUtf8Sequence(bytes, static_cast<size_t>(n), &codePoint, longForms) != n) return nullptr;
      if (codePoint > 0x10FFFF) return nullptr;
      if (codePoint > 0xFFFF) {
        // 0x1F600 leaves 0xF600 here: the upper bits 0x3D give D83D and the low ten bits 0x200
        // give DE00. The `continue` matters, as the final push would cut the value to 16 bits.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        continue;
      }
    }
    // 5. decodeURI leaves escapes of reserved characters alone.
    if (keepReserved && kReserved.has(codePoint)) {
      // Copies the escape as it was written, so "%2f" keeps its lowercase digit instead of being
      // encoded anew.
      for (int32_t k = start; k <= i; ++k) out.push_back(u[k]);
      continue;
    }
    out.push_back(static_cast<char16_t>(codePoint));
  }
  if (out.empty()) return core->emptyStr;
  return core->makeStringFromUtf16(out.data(), static_cast<int32_t>(out.size()));
}

String* encodeURI(Toplevel* toplevel, String* text) { return encodeChecked(toplevel, text, true, "encodeURI"); }

String* encodeURIComponent(Toplevel* toplevel, String* text) {
  return encodeChecked(toplevel, text, false, "encodeURIComponent");
}

String* decodeURI(Toplevel* toplevel, String* text) { return decodeChecked(toplevel, text, true, "decodeURI"); }

String* decodeURIComponent(Toplevel* toplevel, String* text) {
  return decodeChecked(toplevel, text, false, "decodeURIComponent");
}

String* escape(Toplevel* toplevel, String* text) {
  VmCore* core = toplevel->core();
  Units u(textOrNull(core, text));
  StringBuilder out(core);
  for (int32_t i = 0; i < u.length; ++i) {
    // Works on single code units, so a surrogate pair becomes two "%u" escapes and an unpaired
    // surrogate is no error. 0xE9 gives "%E9" and 0x20AC gives "%u20AC".
    uint32_t c = u[i];
    if (kEscapeSafe.has(c)) {
      char ch = static_cast<char>(c);
      out.buffer().writeBytes(&ch, 1);
    } else if (c < 256) {
      writePercentByte(out, static_cast<uint8_t>(c));
    } else {
      char t[6] = {'%', 'u', kHexDigits[(c >> 12) & 15], kHexDigits[(c >> 8) & 15], kHexDigits[(c >> 4) & 15],
                   kHexDigits[c & 15]};
      out.buffer().writeBytes(t, 6);
    }
  }
  return out.toString();
}

String* unescape(Toplevel* toplevel, String* text) {
  VmCore* core = toplevel->core();
  Units u(textOrNull(core, text));
  std::vector<char16_t> out;
  out.reserve(static_cast<size_t>(u.length));
  for (int32_t i = 0; i < u.length; ++i) {
    char16_t c = u[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // "%uXXXX" needs five characters after the "%", "%XX" two.
    int32_t first = i + 1, count = 2;
    // The long form takes six units including the "%". A shorter "%u41" falls back to the
    // two-digit form, where 'u' is no digit, so its "%" is kept as text.
    if (u.length - i > 5 && u[i + 1] == 'u') {
      first = i + 2;
      count = 4;
    }
    uint32_t value = 0;
    bool ok = first + count <= u.length;
    for (int32_t k = 0; ok && k < count; ++k) {
      int h = hexValue(u[first + k]);
      if (h < 0) ok = false;
      value = (value << 4) | static_cast<uint32_t>(h < 0 ? 0 : h);
    }
    if (!ok) {
      // Only the "%" is consumed; the units after it are read afresh, so "%%41" gives "%A".
      out.push_back('%');
      continue;
    }
    out.push_back(static_cast<char16_t>(value));
    // Leaves `i` on the last digit for the loop's increment: "%41" at 0 sets it to 2.
    i = first + count - 1;
  }
  if (out.empty()) return core->emptyStr;
  return core->makeStringFromUtf16(out.data(), static_cast<int32_t>(out.size()));
}

// The VmCore argument selects the other overload, so this does not call itself.
bool isXMLName(Toplevel* toplevel, ScriptValue value) { return isXMLName(toplevel->core(), value); }

double parseInt(Toplevel* toplevel, String* text, int32_t radix) {
  // Null text is parsed as the word "null", which is NaN in radix 10 but the number 1112745 in
  // radix 36.
  return textOrNull(toplevel->core(), text)->parseInteger(radix, ParseMode::Lenient);
}

double parseFloat(Toplevel* toplevel, String* text) {
  VmCore* core = toplevel->core();
  double result = 0;
  // Failure is reported apart from the value, so a text of "0" gives 0 and one without a number
  // gives NaN.
  if (!textOrNull(core, text)->parseDecimal(ParseMode::Lenient, core->currentBehaviorFlags(), &result)) {
    return std::nan("");
  }
  return result;
}

bool isNaN(Toplevel*, double value) { return isNaNDouble(value); }

bool isFinite(Toplevel*, double value) { return std::isfinite(value); }

}  // namespace qz
