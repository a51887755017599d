// Text forms of byte arrays (see ByteArrayText.h).
#include "vm/builtins/bytearray/ByteArrayText.h"

#include <cstring>

#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::bytearraytext {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// One above 63, the largest six-bit value, so padding can't be mistaken for data.
constexpr int kPad = 64;
constexpr int kInvalid = -1;

// Takes the standard and the URL-safe alphabet, even mixed in one text. Whitespace and line breaks
// are invalid, so wrapped base64 fails to decode.
int base64Value(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  if (c == '=') return kPad;
  return kInvalid;
}

int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kInvalid;
}

// `count` is in 16-bit units, not bytes. Units are assembled byte by byte, so `bytes` needs no
// alignment and the host's byte order doesn't matter.
String* utf16Text(VmCore* core, const uint8_t* bytes, uint32_t count, bool little) {
  if (count == 0) return core->emptyString();
  std::vector<char16_t> units(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + 2 * i;
    units[i] = little ? static_cast<char16_t>(p[0] | (p[1] << 8)) : static_cast<char16_t>((p[0] << 8) | p[1]);
  }
  return core->makeStringFrom16Bit(units.data(), static_cast<int32_t>(count));
}

String* utf8Text(VmCore* core, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return core->emptyString();
  // The decoder takes a signed 32-bit count. Longer input is cut at 2^31 - 1 bytes instead of
  // turning negative in the cast.
  if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
  return core->decodeUtf8String(bytes, static_cast<int32_t>(length));
}

}  // namespace

String* wholeText(Toplevel* toplevel, VmCore* core, const uint8_t* bytes, uint32_t length) {
  // 1. Byte-order marks (arrays of 1 or 2 bytes are never taken as one).
  if (length >= 3) {
    // The division drops an odd last byte: 5 bytes give (5 - 2) / 2 = 1 unit, and the fifth byte
    // is ignored.
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16Text(core, bytes + 2, (length - 2) / 2, true);
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16Text(core, bytes + 2, (length - 2) / 2, false);
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return utf8Text(core, bytes + 3, length - 3);
  }
  // 2. The system code page, when the embedding decodes one: the bytes up
  // to the first 0, with a terminated copy when the last byte is not 0.
  if (const auto hook = dataIOServices().systemCodePageText; hook && length) {
    String* text = nullptr;
    if (bytes[length - 1] == 0) {
      text = hook(toplevel, bytes);
    } else {
      std::vector<uint8_t> copy(bytes, bytes + length);
      copy.push_back(0);
      text = hook(toplevel, copy.data());
    }
    if (text) return text;
  }
  // 3. Lenient UTF-8 of every byte.
  return utf8Text(core, bytes, length);
}

String* encodeBase64(VmCore* core, const uint8_t* bytes, uint32_t length) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. In 32 bits the
  // addition could wrap for lengths near 4 GiB. The limit below also keeps `i + 3` in the loop
  // from wrapping.
  uint64_t outLength = (uint64_t{length} + 2) / 3 * 4;
  if (outLength > 0x7FFFFFFFu) return nullptr;
  if (outLength == 0) return core->emptyString();
  std::vector<char> out;
  out.reserve(outLength);
  uint32_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes become one 24-bit value, cut into four six-bit indexes from the top: 4D 61 6E
    // gives 19, 22, 5, 46, which is "TWFu".
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kBase64Alphabet[v >> 18]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  // One or two bytes are left. The missing low bits stay zero and "=" fills the group to four
  // characters: 4D alone gives "TQ==".
  if (uint32_t rest = length - i) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kBase64Alphabet[v >> 18]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return core->makeStringFromLatin1(out.data(), static_cast<int32_t>(out.size()));
}

String* encodeHex(VmCore* core, const uint8_t* bytes, uint32_t length) {
  uint64_t outLength = uint64_t{length} * 2;
  if (outLength > 0x7FFFFFFFu) return nullptr;
  if (outLength == 0) return core->emptyString();
  std::vector<char> out(outLength);
  for (uint32_t i = 0; i < length; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  return core->makeStringFromLatin1(out.data(), static_cast<int32_t>(out.size()));
}

bool decodeBase64(String* text, std::vector<uint8_t>& out) {
  uint32_t n = static_cast<uint32_t>(text->length());
  // 1. A single character cannot encode a byte.
  if (n % 4 == 1) return false;
  out.clear();
  // An upper bound: three bytes per full group plus at most two from a short final group.
  out.reserve(n / 4 * 3 + 2);
  uint32_t groups = n / 4;
  // 2. Full groups. Padding may only close the text: "=" inside an earlier
  // group, or before a data character, would leave the output shorter than
  // the text claims, so such text is refused.
  for (uint32_t g = 0; g < groups; ++g) {
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      v[k] = base64Value(text->charCodeAt(static_cast<int32_t>(g * 4 + k)));
      if (v[k] == kInvalid) return false;
      if (v[k] == kPad) {
        ++pads;
        // Padding counts as zero bits so the group can still be assembled below; `pads` remembers
        // it and refuses a data character that follows.
        v[k] = 0;
      } else if (pads) {
        return false;
      }
    }
    // A padded group must be the last one and have no short group after it, so both "TQ==TWFu" and
    // "TQ==TW" are refused.
    if (pads && (g + 1 != groups || n % 4 != 0)) return false;
    uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // Three or four "=" leave no whole byte.
    int count = 3 - pads;
    // For "TQ==", `pads` is 2 and `bits` is 0x4D0000, so the single byte 4D comes out. Bits below
    // the last whole byte are dropped unchecked: "TR==" decodes to the same byte. With "====" the
    // count is -1 and the loop doesn't run.
    for (int k = 0; k < count; ++k) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * k)));
  }
  // 3. A final group of 2 or 3 characters gives 1 or 2 bytes, without "=".
  uint32_t rest = n % 4;
  if (rest) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < rest; ++k) {
      int v = base64Value(text->charCodeAt(static_cast<int32_t>(groups * 4 + k)));
      if (v == kInvalid || v == kPad) return false;
      bits |= uint32_t(v) << (18 - 6 * k);
    }
    // Emits one byte fewer than there are characters: two characters hold 12 bits, enough for one
    // byte, and three hold 18, enough for two.
    for (uint32_t k = 0; k + 1 < rest; ++k) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * k)));
  }
  return true;
}

bool decodeHex(String* text, std::vector<uint8_t>& out) {
  int32_t n = text->length();
  if (n % 2) return false;
  out.clear();
  out.reserve(static_cast<size_t>(n) / 2);
  for (int32_t i = 0; i < n; i += 2) {
    int hi = hexValue(text->charCodeAt(i));
    int lo = hexValue(text->charCodeAt(i + 1));
    // Found while decoding, so on failure `out` may already hold the bytes of earlier pairs.
    if (hi == kInvalid || lo == kInvalid) return false;
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return true;
}

}  // namespace qz::bytearraytext
