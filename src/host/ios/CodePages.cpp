/*
 * Converts text between UTF-16, UTF-8 and byte encodings along two routes. The functions that take
 * a code page number handle 1200 and 1201 as plain 16-bit units, use the tables for 1252 and for
 * numbers without a converter name, and hand the rest to iconv. Those that take an encoding
 * constant and a `windows` flag choose between Windows-1252 and Mac Roman by table alone. Both
 * routes share singleByteToUtf16 and the per-character lookups. What has no counterpart becomes
 * '?' on some paths and empties the result on others.
 */
#include "host/ios/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "memory/base/CodePageTables.h"
#include "memory/base/TextEncoding.h"

namespace qz {

namespace {

// The memory layer's tables of the two single-byte pages.
const uint16_t* const kMacRoman = codepage::kMacRomanHigh;
const uint16_t* const kWindows1252High = codepage::kWindows1252C1;

// Indexed by the byte less 0x80. Each upper-half byte has exactly one replacement byte, so a
// conversion keeps the text's length.
constexpr uint8_t kWindows1252ToMacRoman[128] = {
    0xDE, 0xDF, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0xBA, 0xDC, 0xCE, 0xAD, 0xB3, 0xB2,
    0xB0, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xF8, 0xD1, 0xF7, 0xAA, 0xF9, 0xDD, 0xCF, 0xF0, 0xDA, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0xF5, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xD0, 0xA8, 0xC3,
    0xA1, 0xB1, 0xFA, 0xFE, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xFF, 0xBC, 0xC8, 0xC5, 0xFD, 0xFB, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xC6, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xD7, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xB7, 0xB8, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0xB6, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xBD, 0xB9, 0xD8};

// converterName has no name for this number, which is what sends it to the Mac Roman table.
constexpr int kMacRomanPage = 10000;

// One BMP character as UTF-8, by the memory layer's encoder.
void appendUtf8(std::string& out, char16_t c) {
  uint8_t bytes[4];
  int n = utf8EncodeCodePoint(c, 0, bytes, bytes + sizeof bytes);
  out.append(reinterpret_cast<const char*>(bytes), size_t(n));
}

// Decodes UTF-8 strictly: a bad sequence gives U+FFFD and moves on one
// byte, so text that is not UTF-8 never turns into characters. (The memory
// layer's decoder is lenient by design: it reads stray bytes as Latin-1.)
std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = uint8_t(s[i]);
    // A high byte whose table length is 1 or above 4 ends up with n == 1, which the `ok` test
    // below then rejects.
    size_t n = b < 0x80 ? 1 : utf8SequenceLength[b] > 4 ? 1 : size_t(utf8SequenceLength[b]);
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool ok = (n == 1 && b < 0x80) || (n > 1 && i + n <= s.size());
    for (size_t k = 1; ok && k < n; ++k) {
      auto t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = c << 6 | (t & 0x3Fu);
    }
    // Refuses overlong forms, values past U+10FFFF and encoded surrogates. C0 80 would give 0,
    // below the 0x80 a two-byte form must reach; E2 82 AC gives 0x20AC and passes.
    if (ok && n > 1 && (c < (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give
      // DE00.
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    i += n;
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
  // One UTF-16 unit takes at most three UTF-8 bytes, so this limit keeps the byte count within
  // int32_t. Longer text gives an empty string.
  if (s.empty() || s.size() > size_t(INT32_MAX) / 3) return {};
  const auto count = int32_t(s.size());
  // The first pass, without a buffer, only measures; the second writes and trims to what was
  // written.
  std::string out(size_t(utf16EncodeToUtf8(s.data(), count, nullptr, 0)), '\0');
  out.resize(size_t(utf16EncodeToUtf8(s.data(), count, reinterpret_cast<uint8_t*>(out.data()), int32_t(out.size()))));
  return out;
}

// Answers -1 when the character has no Mac Roman byte; the result is an int so that -1 stays
// distinct from byte 0xFF.
int macRomanByte(char16_t c) {
  if (c < 0x80) return int(c);
  for (int i = 0; i < 128; ++i) {
    if (kMacRoman[i] == c) return 0x80 + i;
  }
  return -1;
}

char16_t windows1252Char(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return char16_t(kWindows1252High[b - 0x80]);
  return char16_t(b);
}

// Windows-1252 agrees with Latin-1 outside 0x80-0x9F, so only those 32 positions need a search.
// U+0080 to U+009F skip the shortcut and count only if the table lists them.
int windows1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

// The converter's name of a Windows code page, or null for the pages
// handled by the tables here.
std::string converterName(int codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 20866: return "KOI8-R";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    default: break;
  }
  // Comes after the switch, so 866 becomes "CP866" here while 932 to 950, beyond this range, keep
  // their own names.
  if ((codePage >= 1250 && codePage <= 1258) || (codePage >= 437 && codePage <= 874)) {
    return "CP" + std::to_string(codePage);
  }
  // The ISO part number is the page less 28590: 28592 is part 2, 28605 part 15.
  if (codePage >= 28592 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  return {};
}

// Runs `in` through a converter from `from` to `to`; a character that does
// not convert becomes `loss` (skipping one input unit of `unit` bytes) or,
// with no loss byte, fails the whole conversion.
bool convert(const char* to, const char* from, const std::string& in, size_t unit, const char* loss, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[1024];
  bool ok = true;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    // iconv advances src and left past what it converted, even when it stops on an error, so the
    // output so far is appended before the result is looked at.
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (r != size_t(-1)) continue;
    // Only the 1024-byte buffer was full; the next round goes on with an empty one.
    if (errno == E2BIG) continue;
    if (!loss) {
      ok = false;
      break;
    }
    out += loss;
    if (errno == EINVAL) break;  // cut short at the end
    size_t skip = left < unit ? left : unit;
    src += skip;
    left -= skip;
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

int systemCodePage() { return kMacRomanPage; }

std::string encodeToCodePage(const std::u16string& text, int codePage) {
  std::string out;
  if (codePage == 1200 || codePage == 1201) {
    for (char16_t u : text) {
      uint8_t lo = uint8_t(u), hi = uint8_t(u >> 8);
      if (codePage == 1200) {
        out.push_back(char(lo));
        out.push_back(char(hi));
      } else {
        out.push_back(char(hi));
        out.push_back(char(lo));
      }
    }
    return out;
  }
  std::string name = converterName(codePage);
  // 1252 does have a converter name, so it must be tested on its own to stay with the table. Any
  // unknown page number is treated as Mac Roman.
  if (codePage == 1252 || name.empty()) {
    bool w = codePage == 1252;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      // A surrogate pair is one character: one loss byte.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) ++i;
      int b = w ? windows1252Byte(c) : macRomanByte(c);
      out.push_back(b < 0 ? '?' : char(b));
    }
    return out;
  }
  std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  // With a loss string given, convert fails only when iconv cannot open the pair; the text then
  // goes out as UTF-8.
  if (convert(name.c_str(), "UTF-16LE", utf16, 2, "?", out)) return out;
  return utf16ToUtf8(text);
}

std::u16string decodeFromCodePage(const std::string& bytes, int codePage) {
  // The bytes end at their first zero.
  std::string in = bytes.substr(0, bytes.find('\0'));
  if (codePage == 1200 || codePage == 1201) {
    std::u16string out;
    // Reads `bytes`, not `in`: 'A' in page 1200 is 41 00, so a cut at the first zero byte would
    // lose the rest. A zero unit ends the text, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      auto a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      char16_t u = codePage == 1200 ? char16_t(a | b << 8) : char16_t(b | a << 8);
      if (u == 0) break;
      out.push_back(u);
    }
    return out;
  }
  std::string name = converterName(codePage);
  if (codePage == 1252 || name.empty()) return singleByteToUtf16(in, codePage == 1252 ? 5 : 4, false);
  std::string out;
  // No loss string here: a single bad byte rejects the page as a whole, and the bytes are then
  // read as strict UTF-8.
  if (convert("UTF-16LE", name.c_str(), in, 1, nullptr, out)) {
    return std::u16string(reinterpret_cast<const char16_t*>(out.data()), out.size() / 2);
  }
  return utf8ToUtf16(in);
}

std::string utf8ToPlatformBytes(const std::string& utf8, int n, bool windows) {
  std::string out;
  if (utf8.empty()) return out;
  if (n != kEncodingWindows1252 && n != kEncodingWindowsLatin1 && !windows) {
    // Mac Roman: every character must have its byte.
    for (char16_t c : utf8ToUtf16(utf8)) {
      int b = macRomanByte(c);
      // All or nothing: one character without a byte empties the whole result, unlike the Windows
      // branch, which puts '?' in its place.
      if (b < 0) return {};
      out.push_back(char(b));
    }
    return out;
  }
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = uint8_t(utf8[i]);
    // ASCII and stray continuation bytes are copied unchanged.
    if (b < 0xC1) {
      out.push_back(char(b));
      ++i;
    } else if (b <= 0xC3) {
      if (i + 1 >= utf8.size()) {
        out.push_back('?');
        break;
      }
      // The lead byte's low two bits become the top two of the result: C3 A9 gives 0xC0 | 0x29 =
      // 0xE9.
      out.push_back(char(uint8_t(b << 6) | (uint8_t(utf8[i + 1]) & 0x3F)));
      i += 2;
    } else {
      auto n2 = size_t(utf8SequenceLength[b]);
      int found = -1;
      // Longer sequences can only be one of the 32 characters at 0x80-0x9F, so each is encoded and
      // compared with the text at i. The euro sign, E2 82 AC, becomes 0x80.
      for (int k = 0; k < 32 && found < 0; ++k) {
        std::string seq;
        appendUtf8(seq, char16_t(kWindows1252High[k]));
        if (utf8.compare(i, seq.size(), seq) == 0) found = k;
      }
      if (found >= 0) {
        out.push_back(char(0x80 + found));
        std::string seq;
        appendUtf8(seq, char16_t(kWindows1252High[found]));
        i += seq.size();
      } else {
        out.push_back('?');
        i += n2;
      }
    }
  }
  return out;
}

std::string systemEncodingCopy(const std::string& utf8, bool windows) {
  for (char c : utf8) {
    // ASCII bytes are the same in both encodings, so only text with a high byte is converted, and
    // then from its start.
    if (uint8_t(c) >= 0x80) return utf8ToPlatformBytes(utf8, kEncodingSystemNative, windows);
  }
  return utf8;
}

std::u16string singleByteToUtf16(const std::string& bytes, int n, bool windows) {
  bool w = n == kEncodingWindows1252 || n == kEncodingWindowsLatin1 || windows;
  std::u16string out;
  for (char ch : bytes) {
    auto b = uint8_t(ch);
    out.push_back(b < 0x80 ? char16_t(b) : w ? windows1252Char(b) : char16_t(kMacRoman[b - 0x80]));
  }
  return out;
}

std::string platformBytesToUtf8(const std::string& bytes, int n, bool windows) {
  // Relies on the order of the encoding constants: values outside this span give an empty string,
  // as does empty input.
  if (bytes.empty() || n < kEncodingWindows1252 || n > kEncodingSystemNative) return {};
  if (n == kEncodingWindows1252) {
    std::string out;
    for (char ch : bytes) appendUtf8(out, windows1252Char(uint8_t(ch)));
    return out;
  }
  bool ascii = true;
  for (char c : bytes) ascii = ascii && uint8_t(c) < 0x80;
  if (ascii) return bytes;
  // Goes through UTF-16, one unit per byte, with the table that `n` and `windows` select.
  return utf16ToUtf8(singleByteToUtf16(bytes, n, windows));
}

// Works in place; bytes below 0x80 stay as they are. Running it twice on the same text would map
// the high bytes again.
void windows1252ToMacRoman(std::string& text) {
  for (char& c : text) {
    auto b = uint8_t(c);
    if (b >= 0x80) c = char(kWindows1252ToMacRoman[b - 0x80]);
  }
}

}  // namespace qz
