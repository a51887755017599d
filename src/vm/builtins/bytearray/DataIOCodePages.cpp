// Default text conversions of the data streams (see DataIOCodePages.h).
#include "vm/builtins/bytearray/DataIOCodePages.h"

#include <cstring>
#include <vector>

#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz::textcodepages {

namespace {

// Converts between byte runs and strings for a small set of character sets, as the fallback when
// the embedding installs no converter. A name is first resolved to a code page number, and that
// number selects the branch in the reader or writer. Numbers without a branch of their own are
// treated as UTF-8, so an unknown name still yields text rather than an error. Decoding stops at
// the first zero unit, while encoding writes the whole string, zeros included.
struct CharSetName {
  const char* name;
  int32_t codePage;
};

// The names the plain VM knows; the player installs its full table.
constexpr CharSetName kCharSets[] = {
    {"utf-8", kUtf8},        {"utf8", kUtf8},           {"us-ascii", kUsAscii}, {"ascii", kUsAscii},
    {"iso-8859-1", kLatin1}, {"latin1", kLatin1},       {"unicode", kUtf16Le},  {"utf-16", kUtf16Le},
    {"utf-16le", kUtf16Le},  {"unicodefffe", kUtf16Be}, {"utf-16be", kUtf16Be},
};

// Only `s` is folded to lower case, so the table names must be lower case already: "UTF-8" matches
// "utf-8", but an upper-case table entry could never match.
bool equalsIgnoringAsciiCase(String* s, const char* name) {
  size_t n = std::strlen(name);
  if (static_cast<size_t>(s->length()) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = s->charCodeAt(static_cast<int32_t>(i));
    if (u >= 'A' && u <= 'Z') u = static_cast<char16_t>(u + 32);
    // Compares the full 16-bit unit, so U+0175 does not pass for "u" (0x75) because of its low
    // byte.
    if (u != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

}  // namespace

String* decodeUtf8Text(VmCore* core, const uint8_t* bytes, uint32_t n) {
  // The mark is dropped before the search for a zero byte, so EF BB BF 41 00 42 decodes to "A".
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    n -= 3;
  }
  // `n` can be 0 here, either on entry or after a lone byte-order mark.
  const void* zero = n ? std::memchr(bytes, 0, n) : nullptr;
  uint32_t end = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes) : n;
  if (end == 0) return core->emptyString();
  if (end > 0x7FFFFFFFu) end = 0x7FFFFFFFu;
  return core->decodeUtf8String(bytes, static_cast<int32_t>(end));
}

int32_t codePageOf(String* charSet) {
  // A null name gives the same result as an unknown one, 0.
  if (!charSet) return 0;
  for (const CharSetName& c : kCharSets) {
    if (equalsIgnoringAsciiCase(charSet, c.name)) return c.codePage;
  }
  return 0;
}

String* readCodePage(Toplevel* toplevel, DataReader& source, uint32_t count, int32_t codePage) {
  VmCore* core = toplevel->core();
  std::vector<uint8_t> bytes(count);
  // The whole count is read before decoding, so the stream advances by `count` wherever the text
  // ends.
  if (count) source.read(bytes.data(), count);
  switch (codePage) {
    case kUtf16Le:
    case kUtf16Be: {
      // Two-byte units: a trailing odd byte is consumed but not decoded.
      std::vector<char16_t> units;
      units.reserve(count / 2);
      // With a count of 5 this visits 0 and 2; testing `i + 1` keeps the second byte of a pair
      // inside the buffer.
      for (uint32_t i = 0; i + 1 < count; i += 2) {
        char16_t u = codePage == kUtf16Le ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                                          : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
        // Tests the whole unit, since a single zero byte is normal here: 41 00 is "A" in
        // little-endian order.
        if (u == 0) break;
        units.push_back(u);
      }
      if (units.empty()) return core->emptyString();
      return core->makeStringFrom16Bit(units.data(), static_cast<int32_t>(units.size()));
    }
    case kUsAscii:
    case kLatin1: {
      std::vector<char16_t> units;
      for (uint8_t b : bytes) {
        if (b == 0) break;
        // Byte 0xE9 becomes U+00E9 in Latin-1 and "?" in ASCII.
        units.push_back(codePage == kUsAscii && b >= 0x80 ? u'?' : char16_t{b});
      }
      if (units.empty()) return core->emptyString();
      return core->makeStringFrom16Bit(units.data(), static_cast<int32_t>(units.size()));
    }
    default:
      // UTF-8, the system page and unknown pages; no byte-order mark rule here.
      break;
  }
  const void* zero = count ? std::memchr(bytes.data(), 0, count) : nullptr;
  uint32_t end = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes.data()) : count;
  if (end == 0) return core->emptyString();
  return core->decodeUtf8String(bytes.data(), static_cast<int32_t>(end));
}

void writeCodePage(DataWriter& sink, String* text, int32_t codePage) {
  int32_t n = text->length();
  switch (codePage) {
    case kUtf16Le:
    case kUtf16Be: {
      std::vector<uint8_t> out;
      out.reserve(size_t(n) * 2);
      for (int32_t i = 0; i < n; ++i) {
        char16_t u = text->charCodeAt(i);
        uint8_t lo = static_cast<uint8_t>(u), hi = static_cast<uint8_t>(u >> 8);
        // The code page decides the byte order, not the sink's endian word. U+20AC is written as
        // AC 20 for kUtf16Le and 20 AC for kUtf16Be.
        out.push_back(codePage == kUtf16Le ? lo : hi);
        out.push_back(codePage == kUtf16Le ? hi : lo);
      }
      if (!out.empty()) sink.write(out.data(), static_cast<uint32_t>(out.size()));
      return;
    }
    case kUsAscii:
    case kLatin1: {
      char16_t limit = codePage == kUsAscii ? 0x80 : 0x100;
      std::vector<uint8_t> out;
      out.reserve(size_t(n));
      for (int32_t i = 0; i < n; ++i) {
        char16_t u = text->charCodeAt(i);
        // Works on 16-bit units, so a character stored as a surrogate pair turns into two question
        // marks.
        out.push_back(u < limit ? static_cast<uint8_t>(u) : uint8_t{'?'});
      }
      if (!out.empty()) sink.write(out.data(), static_cast<uint32_t>(out.size()));
      return;
    }
    default:
      sink.writeUTFBytes(text);
      return;
  }
}

}  // namespace qz::textcodepages
