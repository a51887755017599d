/*
 * Converts C strings between UTF-8 and two 8-bit code pages: towards the code page by way of
 * UTF-16 units, towards UTF-8 byte by byte. Both converters answer early for empty and pure ASCII
 * text and otherwise use encodeUnit or decodeByte, which search or index the same tables.
 * Separately, one process-wide atomic holds the system text encoding that isDbcsLeadByte reads on
 * each call; the converters do not consult it.
 */
#include "memory/base/CodePages.h"

#include <atomic>
#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/CodePageTables.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

std::atomic<SystemTextEncoding> gSystemEncoding{SystemTextEncoding::SingleByte};

char* emptyCString() { return static_cast<char*>(strmem::allocZeroed(1)); }

// Unicode value of a code-page byte.
uint16_t decodeByte(uint8_t b, bool macRoman) {
  if (b < 0x80) return b;
  if (macRoman) return codepage::kMacRomanHigh[b - 0x80];
  if (b < 0xA0) return codepage::kWindows1252C1[b - 0x80];
  return b;
}

// Code-page byte of a Unicode value, or '?' when the page lacks it.
uint8_t encodeUnit(char16_t u, bool macRoman) {
  if (u < 0x80) return static_cast<uint8_t>(u);
  if (!macRoman && u >= 0xA0 && u <= 0xFF) return static_cast<uint8_t>(u);
  // Index i in either table stands for byte 0x80 + i, so a match at 5 gives 0x85. The Windows
  // table ends at 0x9F, which is why 0xA0 to 0xFF are settled before the search.
  const uint16_t* table = macRoman ? codepage::kMacRomanHigh : codepage::kWindows1252C1;
  const int size = macRoman ? 128 : 32;
  for (int i = 0; i < size; ++i)
    if (table[i] == u) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

}  // namespace

char* systemEncodingCopy(const char* utf8, NativeCodePage page) {
  if (!utf8 || !*utf8) return emptyCString();
  if (isAsciiText(utf8)) return copyCString(utf8);
  const bool macRoman = page == NativeCodePage::MacRoman;
  const int32_t n = static_cast<int32_t>(std::strlen(utf8));
  // A UTF-8 sequence never has fewer bytes than UTF-16 units (four bytes give two), so n units
  // hold the decoded text.
  char16_t* units = static_cast<char16_t*>(strmem::allocZeroed((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  const int32_t count = utf8DecodeToUtf16(reinterpret_cast<const uint8_t*>(utf8), n, units, n);
  char* out = static_cast<char*>(strmem::allocZeroed(static_cast<size_t>(count) + 1));
  int32_t o = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;  // a supplementary character: one '?' for the pair
      out[o++] = '?';
      continue;
    }
    // A 0 unit marks a sequence cut off at the end of the text.
    out[o++] = static_cast<char>(u == 0 ? '?' : encodeUnit(u, macRoman));
  }
  strmem::release(units);
  return out;
}

char* codePageToUtf8(const char* text, int encoding, NativeCodePage page) {
  if (!text || !*text) return emptyCString();
  bool macRoman;
  // Decided before the ASCII shortcut, so an unsupported number gives an empty string even for
  // ASCII text.
  switch (encoding) {
    case kEncodingWindows1252:
    case kEncodingWindowsLatin1: macRoman = false; break;
    case kEncodingMacRoman: macRoman = true; break;
    case kEncodingSystemNative: macRoman = page == NativeCodePage::MacRoman; break;
    default: return emptyCString();
  }
  if (isAsciiText(text)) return copyCString(text);
  const size_t n = std::strlen(text);
  // Keeps 3 * n + 1 within 0x7FFFFFFF; the largest accepted n, 715827882, reaches exactly that.
  if (n > 0x7FFFFFFEu / 3) strmem::abortTooLarge();
  char* out = static_cast<char*>(strmem::allocZeroed(3 * n + 1));
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    const char16_t u = decodeByte(*p, macRoman);
    // A 16-bit value takes at most three bytes. Windows byte 0xE9 stays U+00E9 and becomes C3 A9,
    // moving o by two.
    o += utf8EncodeCodePoint(u, 0, o, o + 3);
  }
  return out;
}

SystemTextEncoding systemTextEncoding() { return gSystemEncoding.load(std::memory_order_relaxed); }

void setSystemTextEncoding(SystemTextEncoding encoding) { gSystemEncoding.store(encoding, std::memory_order_relaxed); }

bool isDbcsLeadByte(uint8_t byte) {
  switch (systemTextEncoding()) {
    case SystemTextEncoding::SingleByte: return false;
    // 0xA0 to 0xDF are single-byte characters here, so 0xB1 leads nothing in Japanese but does in
    // the three encodings below.
    case SystemTextEncoding::Japanese: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case SystemTextEncoding::TraditionalChinese:
    case SystemTextEncoding::Korean:
    case SystemTextEncoding::SimplifiedChinese: return byte >= 0x81 && byte <= 0xFE;
  }
  return false;
}

}  // namespace qz
