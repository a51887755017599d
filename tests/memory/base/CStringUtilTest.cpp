#include "memory/base/CStringUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "memory/base/LegacyNumberText.h"
#include "memory/base/PathString.h"
#include "memory/base/PryleString.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {
namespace {

std::string take(char* p) {
  std::string s = p ? p : "<null>";
  strmem::release(p);
  return s;
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CaseInsensitive, AsciiOnly) {
  EXPECT_TRUE(equalsIgnoreCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equalsIgnoreCase("\xC9", "\xE9"));  // Latin-1 letters do not fold
  EXPECT_FALSE(equalsIgnoreCase(nullptr, "a"));
  EXPECT_FALSE(equalsIgnoreCase("a", nullptr));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_TRUE(cStringEquals("abc", "abc", kCompareCaseSensitive));
  EXPECT_FALSE(cStringEquals("abc", "ABC", kCompareCaseSensitive));
  EXPECT_TRUE(cStringEquals("abc", "ABC", 0));
  EXPECT_FALSE(cStringEquals(nullptr, nullptr, 0));
  // '[' (0x5B) sorts after 'Z' but before 'a': folding changes the order.
  EXPECT_LT(compareIgnoreCase("[", "A"), 0);
  EXPECT_EQ(compareIgnoreCase("ab", "abc"), -'c');
  EXPECT_EQ(compareIgnoreCase("\xFF", "a"), 0xFF - 'a');  // bytes as 0-255
  EXPECT_EQ(compareIgnoreCaseN("abcX", "ABCY", 3), 0);
  EXPECT_NE(compareIgnoreCaseN("abcX", "ABCY", 4), 0);
  EXPECT_EQ(compareIgnoreCaseN("x", "y", 0), 0);
  EXPECT_EQ(compareIgnoreCaseN("ab", "AB", 10), 0);
}

// Against strcasecmp on ASCII text in the C locale.
TEST(CaseInsensitive, MatchesStrcasecmpOnAscii) {
  const char* words[] = {"", "a", "A", "ab", "Ab", "abc", "b", "Z", "_", "[", "`", "{", "hello", "HELLO!"};
  for (const char* a : words)
    for (const char* b : words) EXPECT_EQ(sign(compareIgnoreCase(a, b)), sign(strcasecmp(a, b))) << a << " vs " << b;
}

TEST(Prefix, MatchesAndPositions) {
  const char* text = "Content-Length: 5";
  EXPECT_STREQ(matchPrefixIgnoreCase(text, "content-length:"), " 5");
  EXPECT_EQ(matchPrefixIgnoreCase("Content", "content-length:"), nullptr);
  EXPECT_EQ(matchPrefix(text, "content"), nullptr);
  EXPECT_EQ(matchPrefix(text, "Content"), text + 7);
  EXPECT_EQ(matchPrefix(text, ""), text);
  EXPECT_EQ(matchPrefix(nullptr, "a"), nullptr);
  EXPECT_EQ(matchPrefix("a", nullptr), nullptr);
  EXPECT_STREQ(matchPrefixIgnoreCaseAfterSpace(" \t\r\nHost: x", "host:"), " x");
  const char16_t u[] = u"XmlNs:a";
  EXPECT_EQ(matchPrefixUtf16(u, "XmlNs"), u + 5);
  EXPECT_EQ(matchPrefixUtf16(u, "xmlns"), nullptr);
  EXPECT_EQ(matchPrefixIgnoreCaseUtf16(u, "xmlns"), u + 5);
  const char16_t wide[] = {0x0158, 'a', 0};  // high byte must not alias 'X'
  EXPECT_EQ(matchPrefixIgnoreCaseUtf16(wide, "X"), nullptr);
}

TEST(Skipping, WhiteSpaceAndSlashes) {
  EXPECT_STREQ(skipWhiteSpace(" \t\v\f\r\nx "), "x ");
  EXPECT_EQ(skipWhiteSpace(nullptr), nullptr);
  EXPECT_STREQ(skipLeadingSlashes("///a"), "/a");
  EXPECT_STREQ(skipLeadingSlashes("/a"), "a");
  EXPECT_STREQ(skipLeadingSlashes("a"), "a");
  EXPECT_EQ(skipLeadingSlashes(nullptr), nullptr);
}

TEST(DecimalInt, ParsesAndWraps) {
  EXPECT_EQ(parseDecimalInt("123abc"), 123);
  EXPECT_EQ(parseDecimalInt("-42"), -42);
  EXPECT_EQ(parseDecimalInt("x1"), 0);
  EXPECT_EQ(parseDecimalInt(nullptr), 0);
  EXPECT_EQ(parseDecimalInt("4294967297"), 1);  // wraps in 32 bits
  EXPECT_EQ(parseDecimalIntN("-123", 3), -12);  // the sign counts
  EXPECT_EQ(parseDecimalIntN("99", 0), 0);
  EXPECT_EQ(parseDecimalIntUtf16(u"-77z"), -77);
}

TEST(Copies, NullEmptyAndEmbeddedZero) {
  EXPECT_EQ(take(concatCStrings("ab", "cd")), "abcd");
  EXPECT_EQ(concatCStrings(nullptr, "cd"), nullptr);
  EXPECT_EQ(concatCStrings("ab", nullptr), nullptr);
  EXPECT_EQ(take(concatCStrings("", "")), "");
  EXPECT_EQ(take(copyCString("x")), "x");
  EXPECT_EQ(copyCString(nullptr), nullptr);
  char* c = copyCStringN("a\0b", 3);
  EXPECT_EQ(std::memcmp(c, "a\0b\0", 4), 0);
  strmem::release(c);
  EXPECT_EQ(copyCStringN(nullptr, 3), nullptr);
  EXPECT_EQ(take(vmStringToCString(nullptr)), "");  // no VM yet: empty text
}

TEST(Search, CharsAndSubstrings) {
  const char* s = "a/b/c";
  EXPECT_EQ(findChar(s, '/'), s + 1);
  EXPECT_EQ(findChar(s, 0), nullptr);
  EXPECT_EQ(findChar(s, 'z'), nullptr);
  EXPECT_EQ(indexOfChar(s, 'c'), 4);
  EXPECT_EQ(indexOfChar(s, 'z'), -1);
  EXPECT_EQ(findLastChar(s, '/'), s + 3);
  EXPECT_EQ(findLastChar("", '/'), nullptr);
  EXPECT_EQ(findLastChar(nullptr, '/'), nullptr);
  EXPECT_EQ(findSubstring(s, "b/"), s + 2);
  EXPECT_EQ(findSubstring(s, ""), s);
  EXPECT_EQ(findSubstring(s, nullptr), s);
  EXPECT_EQ(findSubstring(s, "x"), nullptr);
  const char* h = "Hello World";
  EXPECT_EQ(findSubstringIgnoreCase(h, "WORLD"), h + 6);
  EXPECT_EQ(findSubstringIgnoreCase(h, "worlds"), nullptr);
}

TEST(Hex, DigitsAndPairs) {
  EXPECT_EQ(hexDigitChar(0), '0');
  EXPECT_EQ(hexDigitChar(0x1B), 'B');
  int count = 0;
  for (int c = 0; c < 256; ++c) {
    const int v = hexDigitValue(c);
    EXPECT_EQ(isHexDigit(c), v >= 0);
    if (v >= 0) {
      ++count;
      EXPECT_EQ(v, std::stoi(std::string(1, static_cast<char>(c)), nullptr, 16));
    }
  }
  EXPECT_EQ(count, 22);
  uint8_t out = 0x55;
  EXPECT_EQ(decodeHexPair('a', 'F', &out), 2);
  EXPECT_EQ(out, 0xAF);
  EXPECT_EQ(decodeHexPair('g', '0', &out), 0);
  EXPECT_EQ(decodeHexPair('1', 'x', &out), 1);
  EXPECT_EQ(out, 0xAF);  // untouched
}

TEST(LegacyNumbers, Text) {
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {std::nan(""), "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {0.0, "0"}, {-0.0, "0"},
      {42, "42"}, {-7, "-7"}, {1.5, "1.5"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
      {1e-7, "1e-7"}, {1e20, "1e+20"}, {123456789012345.0, "123456789012345"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(legacyNumberToCString(c.v)), c.text) << c.v;
}

TEST(LegacyNumbers, ParseDecimalAgainstStrtod) {
  const char* texts[] = {"0", "  \t\r\n12.5", "-3", "+4.25e2", ".5", "1e-3", "6.02214076e23", "1e400", "-1e-400"};
  for (const char* t : texts) {
    double v = -1;
    ASSERT_TRUE(parseDecimalCString(t, &v, TrailingText::Refused)) << t;
    EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
  }
  double v = 0;
  EXPECT_TRUE(parseDecimalCString("12px", &v, TrailingText::Allowed));
  EXPECT_EQ(v, 12);
  EXPECT_FALSE(parseDecimalCString("12px", &v, TrailingText::Refused));
  EXPECT_FALSE(parseDecimalCString("", &v, TrailingText::Allowed));
  EXPECT_FALSE(parseDecimalCString("-", &v, TrailingText::Allowed));
  EXPECT_FALSE(parseDecimalCString("inf", &v, TrailingText::Allowed));
  EXPECT_FALSE(parseDecimalCString("\v1", &v, TrailingText::Allowed));  // only tab, LF, CR, space
  EXPECT_FALSE(parseDecimalCString(nullptr, &v, TrailingText::Allowed));
}

TEST(LegacyNumbers, ParseIntegerInRadix) {
  int32_t v = 0;
  EXPECT_TRUE(parseIntegerInRadix(" -ff", &v, 16, TrailingText::Refused));
  EXPECT_EQ(v, -255);
  EXPECT_TRUE(parseIntegerInRadix("zz", &v, 36, TrailingText::Refused));
  EXPECT_EQ(v, 35 * 36 + 35);
  EXPECT_TRUE(parseIntegerInRadix("129", &v, 2, TrailingText::Allowed));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(parseIntegerInRadix("129", &v, 2, TrailingText::Refused));
  EXPECT_FALSE(parseIntegerInRadix("12", &v, 37, TrailingText::Allowed));
  EXPECT_FALSE(parseIntegerInRadix("+", &v, 10, TrailingText::Allowed));
  EXPECT_TRUE(parseIntegerInRadix("42", &v, 10, TrailingText::Refused));
  EXPECT_EQ(v, 42);
}

// The VM fills in how its Strings are read; here a stand-in String is a
// record holding UTF-16 text.
struct FakeVmString {
  std::u16string text;
};
FakeVmString* fake(String* s) { return reinterpret_cast<FakeVmString*>(s); }
String* asString(FakeVmString* f) { return reinterpret_cast<String*>(f); }

class VmStringAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VmStringTextAccess access;
    access.utf8Copy = [](String* s) { return utf16ToUtf8(fake(s)->text.c_str(), ByteOrder::Native); };
    access.utf16Copy = [](String* s, int32_t* count) {
      *count = static_cast<int32_t>(fake(s)->text.size());
      char16_t* units = static_cast<char16_t*>(strmem::allocZeroed((fake(s)->text.size() + 1) * sizeof(char16_t)));
      std::memcpy(units, fake(s)->text.data(), fake(s)->text.size() * sizeof(char16_t));
      return units;
    };
    access.fromUtf16 = [](VmCore*, const char16_t* units, int32_t count) {
      made().text.assign(units, static_cast<size_t>(count));
      return asString(&made());
    };
    setVmStringTextAccess(access);
  }
  void TearDown() override { setVmStringTextAccess(VmStringTextAccess{}); }
  static FakeVmString& made() {
    static FakeVmString s;
    return s;
  }
};

TEST_F(VmStringAccessTest, StringsReachTheByteAndPathForms) {
  FakeVmString cafe{u"caf\x00E9"};
  FakeVmString empty{u""};
  EXPECT_EQ(take(vmStringToCString(asString(&cafe))), "caf\xC3\xA9");
  EXPECT_EQ(take(vmStringToCString(nullptr)), "");

  PryleString p(asString(&cafe));
  EXPECT_STREQ(p.text(), "caf\xC3\xA9");
  PryleString e(asString(&empty));
  EXPECT_EQ(e.capacity(), 1);  // the shared empty text
  PryleString n(static_cast<String*>(nullptr));
  EXPECT_EQ(n.capacity(), 1);

  PathString path(asString(&cafe));
  EXPECT_STREQ(path.utf8(), "caf\xC3\xA9");
  path.setString(nullptr);
  EXPECT_TRUE(path.isEmpty());

  Utf16Buffer units(asString(&cafe));
  EXPECT_EQ(units.count(), 4);
  EXPECT_EQ(units.units()[4], 0);
  EXPECT_EQ(fake(units.toString(nullptr))->text, u"caf\x00E9");
  Utf16Buffer none;
  EXPECT_EQ(fake(none.toString(nullptr))->text, u"");
}

}  // namespace
}  // namespace qz
