#include <gtest/gtest.h>

#include <cstdio>

#include "host/ios/CodePages.h"

namespace qz {
namespace {

// Python's reading of each byte 0x80-0xFF in `codec`: one code point per
// byte, 0 where the codec assigns nothing.
std::vector<uint32_t> pythonTable(const char* codec) {
  std::string cmd = std::string("python3 -c \"import sys\nfor b in range(128,256):\n try: print(ord(bytes([b]).decode('") +
                    codec + "')))\n except UnicodeDecodeError: print(0)\"";
  std::vector<uint32_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  unsigned v = 0;
  while (p && std::fscanf(p, "%u", &v) == 1) out.push_back(v);
  if (p) pclose(p);
  return out;
}

TEST(CodePagesTest, SingleBytesReadAsPythonReadsThem) {
  std::vector<uint32_t> mac = pythonTable("mac_roman"), w = pythonTable("cp1252");
  ASSERT_EQ(mac.size(), 128u);
  ASSERT_EQ(w.size(), 128u);
  for (int b = 0x80; b < 0x100; ++b) {
    std::string one(1, char(b));
    EXPECT_EQ(uint32_t(singleByteToUtf16(one, kEncodingMacRoman, false)[0]), mac[size_t(b - 0x80)]) << b;
    uint32_t expected = w[size_t(b - 0x80)] ? w[size_t(b - 0x80)] : uint32_t(b);  // unassigned: the control character
    EXPECT_EQ(uint32_t(singleByteToUtf16(one, kEncodingWindowsLatin1, false)[0]), expected) << b;
    EXPECT_EQ(uint32_t(singleByteToUtf16(one, kEncodingSystemNative, true)[0]), expected) << "the Windows flag" << b;
    // And back through the code-page encoder.
    EXPECT_EQ(encodeToCodePage(singleByteToUtf16(one, kEncodingMacRoman, false), 10000), one) << b;
    EXPECT_EQ(encodeToCodePage(singleByteToUtf16(one, kEncodingWindowsLatin1, false), 1252), one) << b;
  }
}

TEST(CodePagesTest, TheEuroSignTakesEachWaysByte) {
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(utf8ToPlatformBytes(euro, kEncodingWindows1252, false), "\x80");
  EXPECT_EQ(utf8ToPlatformBytes(euro, kEncodingMacRoman, false), "\xDB");
  EXPECT_EQ(utf8ToPlatformBytes(euro, kEncodingSystemNative, true), "\x80");
  EXPECT_EQ(platformBytesToUtf8("\x80", kEncodingWindows1252, false), euro);
  EXPECT_EQ(platformBytesToUtf8("\xDB", kEncodingMacRoman, false), euro);
}

TEST(CodePagesTest, TheWindows1252WayOfUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},            // é: two bytes into one
      {"\xE4\xB8\xAD!", "?!"},                         // a CJK ideograph: one "?", all its bytes consumed
      {"\xF0\x9F\x98\x80x", "?x"},                     // four bytes announced
      {"\xF8\x88\x80\x80\x80y", "?y"},                 // the old five-byte form: five skipped
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},      // curly quotes from the table
      {"\xC3", "?"},                                   // a lead byte at the very end
      {"\xE2\x82", "?"},                               // a cut sequence
      {"\x80\xBF", "\x80\xBF"},                        // bytes below 0xC1 are copied
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToPlatformBytes(c.in, kEncodingWindows1252, false), c.out) << c.in;
  // Mac Roman has no ideographs: the whole text fails.
  EXPECT_EQ(utf8ToPlatformBytes("a\xE4\xB8\xAD", kEncodingMacRoman, false), "");
  EXPECT_EQ(systemEncodingCopy("plain", false), "plain");
  EXPECT_EQ(systemEncodingCopy("\xC3\xA9", false), "\x8E");
  EXPECT_EQ(platformBytesToUtf8("x", 2, false), "");
  EXPECT_EQ(platformBytesToUtf8("x", 7, false), "");
  EXPECT_EQ(platformBytesToUtf8("", 4, false), "");
}

TEST(CodePagesTest, CodePageRoundTrips) {
  const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \u4E2D";
  EXPECT_EQ(decodeFromCodePage(encodeToCodePage(text, 1201), 1201), text);
  EXPECT_EQ(decodeFromCodePage(encodeToCodePage(text, 1200), 1200), text);
  EXPECT_EQ(encodeToCodePage(u"\u00FC\u20AC\u4E2D", 1252), "\xFC\x80?");
  EXPECT_EQ(encodeToCodePage(u"\u00FC\u20AC\u4E2D", 123456), "\x9F\xDB?") << "an unknown page is Mac Roman";
  EXPECT_EQ(decodeFromCodePage("\x9F\xDB", 123456), u"\u00FC\u20AC");
  EXPECT_EQ(encodeToCodePage(u"\u041F\u0440\u0438", 1251), "\xCF\xF0\xE8");
  EXPECT_EQ(decodeFromCodePage("\xCF\xF0\xE8", 1251), u"\u041F\u0440\u0438");
  EXPECT_EQ(encodeToCodePage(u"a\u4E2Db", 1251), "a?b");
  EXPECT_EQ(encodeToCodePage(u"\U0001F600", 1252), "?") << "a surrogate pair is one character";
  // Bytes a page cannot decode are read as UTF-8.
  EXPECT_EQ(decodeFromCodePage("\xC3\xA9", 65001), u"\u00E9");
  EXPECT_EQ(decodeFromCodePage("\x81", 932), u"\uFFFD");
  EXPECT_EQ(systemCodePage(), 10000);
}

TEST(CodePagesTest, Windows1252ToMacRomanByTable) {
  std::string s = "a\x83\xE9\xFF\x80";
  windows1252ToMacRoman(s);
  EXPECT_EQ(s, "a\xC4\x8E\xD8\xDE");
  // The table is a permutation of the upper half: nothing two bytes share.
  std::string all;
  for (int b = 0x80; b < 0x100; ++b) all.push_back(char(b));
  windows1252ToMacRoman(all);
  std::vector<bool> seen(256);
  for (char c : all) {
    EXPECT_GE(uint8_t(c), 0x80);
    EXPECT_FALSE(seen[uint8_t(c)]) << int(uint8_t(c));
    seen[uint8_t(c)] = true;
  }
}

}  // namespace
}  // namespace qz
