// The player's character sets: names to code pages, conversions checked
// against python3's codecs, and readMultiByte / writeMultiByte of a
// ByteArray with the player's buffer rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "player/PlayerCharsets.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

// Turns zero-terminated UTF-8 into UTF-16 without using the converters under test, so a mistake in
// them cannot hide in the expected text. It does no validation and expects well-formed input.
std::u16string utf16(const char* utf8) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 following bytes.
    // For E6 97 A5 the lead leaves 6, then 0x17 and 0x25 are shifted in, which gives U+65E5.
    if (more) c &= 0x3F >> more;
    while (more-- > 0) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair. U+1D11E less 0x10000 is 0xD11E; its upper
      // bits 0x34 give D834 and its low ten bits 0x11E give DD1E.
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// Widens each char by value and decodes nothing, so it is for ASCII such as charset names; use
// utf16() for other text.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte above 7F would make `b >> 4`
  // negative and index before the digits.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The inverse of hex(), used for the lines python3 prints. Bytes may be zero, so the result is a
// string with a length and not a C string.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// A code page has several names; the one it answers with is the first the
// table's hash iteration meets, so these are not the list's first names.
TEST(PlayerCharsetsTest, CodePagesGiveTheNameTheirTableMeetsFirst) {
  const std::pair<int32_t, const char*> cases[] = {
      {10000, "macintosh"}, {65001, "unicode-1-1-utf-8"}, {1252, "windows-1252"}, {20127, "ascii"},
      {1200, "utf-16le"},   {28591, "csisolatin1"},       {932, "csshiftjis"},    {936, "windows-936"},
      {950, "x-x-big5"},
  };
  for (const auto& [page, name] : cases) {
    const char* found = charsetNameFor(page);
    ASSERT_NE(found, nullptr) << page;
    EXPECT_STREQ(found, name) << page;
    // The name found must lead back to its page, whichever of the page's names it is.
    EXPECT_EQ(charsetCodePageFor(found), page) << name;
  }
  // Pages without a name give null, so callers have to check before using the result.
  EXPECT_EQ(charsetNameFor(1), nullptr);
  EXPECT_EQ(charsetNameFor(0), nullptr);
}

TEST(PlayerCharsetsTest, NamesGiveTheirCodePages) {
  // charsetCodePageFor compares exactly: "utf-8" is found while "UTF-8" gives -1, as do unknown
  // and empty names. Several names may share a page, as shift_jis and windows-31j share 932.
  struct Case {
    const char* name;
    int32_t page;
  } cases[] = {
      {"utf-8", 65001},     {"latin1", 28591},  {"macintosh", 10000}, {"UTF-8", -1},  {"shift_jis", 932},
      {"windows-31j", 932}, {"unicode", 1200},  {"unicodefffe", 1201}, {"gbk", 936},   {"ks_c_5601-1987", 949},
      {"x-mac-turkish", 10081}, {"iso-8859-8-i", 38598}, {"utf-7", 65000}, {"", -1}, {"utf8", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(charsetCodePageFor(c.name), c.page) << c.name;
  // Scripts' names match without case; unknown names give 0.
  const std::pair<const char*, int32_t> script[] = {
      {"UTF-8", 65001}, {"Shift_JIS", 932}, {"ISO-8859-1", 28591}, {"nonesuch", 0}, {"", 0}, {"utf-8 ", 0}};
  for (const auto& [name, page] : script) {
    std::u16string n = u16(name);
    EXPECT_EQ(charsetIndexOf(n.data(), n.size()), page) << name;
  }
  const std::u16string wide = u"utf\u20108";
  EXPECT_EQ(charsetIndexOf(wide.data(), wide.size()), 0);
  EXPECT_EQ(charsetIndexOf(nullptr, 0), 0);
}

// Every code page the table names either has a converter that works or is
// read and written as UTF-8.
TEST(PlayerCharsetsTest, EveryConvertedPageConverts) {
  const int32_t pages[] = {20127, 950, 20106, 51949, 51932, 54936, 936, 858, 1140, 1149, 37,    1026, 20273,
                           20290, 20420, 20905, 437, 500,   775,   850,   852, 869, 870,  20880, 875, 1200,
                           1201,  50220, 50225, 28591, 28599, 28603, 28605, 38598, 20866, 21866, 949, 10000,
                           10029, 10007, 10079, 20108, 20107, 932, 874, 65000, 65001, 1250, 1258, 51936, 737, 1361};
  for (int32_t page : pages) {
    ASSERT_TRUE(hasCharsetConverter(page)) << page;
    std::string bytes;
    // The 1 is a count of UTF-16 units. The encoded length differs by page, for example two bytes
    // on 1200, so the test asks only for some bytes and then for the same letter back.
    EXPECT_TRUE(encodeCharset(page, u"A", 1, bytes)) << page;
    EXPECT_FALSE(bytes.empty()) << page;
    EXPECT_EQ(decodeCharset(page, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), u"A") << page;
  }
  // Page 0, which unknown names lead to, is among these. The text is U+00E9 because an ASCII
  // letter would look the same in most encodings, while C3 A9 shows that UTF-8 was used.
  for (int32_t page : {0, 52936, 20838, 57002, 10004}) {
    EXPECT_FALSE(hasCharsetConverter(page)) << page;
    std::string bytes;
    EXPECT_TRUE(encodeCharset(page, u"\u00e9", 1, bytes));
    EXPECT_EQ(bytes, "\xC3\xA9") << page;
  }
}

struct CodecCase {
  const char* charset;  // as a script names it
  const char* codec;    // python3's name of the same encoding
  const char* text;     // UTF-8
};

// python3 encodes each text; we must give the same bytes and read them back.
TEST(PlayerCharsetsTest, ConversionsAgreeWithPythonCodecs) {
  // The codec has to match the page a name leads to, not the name itself: shift_jis leads to 932
  // and is paired with cp932. Some plain letters are written as escapes, such as \x64 for d,
  // because a hex escape runs on through every hex digit after it and would swallow the letter.
  const CodecCase cases[] = {
      {"utf-8", "utf_8", "h\xC3\xA9llo \xE2\x82\xAC"},
      {"us-ascii", "ascii", "plain text"},
      {"iso-8859-1", "latin_1", "caf\xC3\xA9"},
      {"iso-8859-2", "iso8859_2", "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
      {"iso-8859-5", "iso8859_5", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"iso-8859-7", "iso8859_7", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
      {"iso-8859-8", "iso8859_8", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"latin-9", "iso8859_15", "\xE2\x82\xAC \xC5\x93"},
      {"windows-1250", "cp1250", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
      {"windows-1251", "cp1251", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"windows-1252", "cp1252", "\xE2\x80\x9Cquotes\xE2\x80\x9D \xE2\x82\xAC"},
      {"windows-1253", "cp1253", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},
      {"windows-1254", "cp1254", "\xC4\xB0stanbul \xC4\x9F"},
      {"windows-1255", "cp1255", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"windows-1256", "cp1256", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
      {"windows-1257", "cp1257", "R\xC4\xAB\x67\x61"},
      {"windows-874", "cp874", "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2"},
      {"koi8-r", "koi8_r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"koi8-u", "koi8_u", "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"},
      {"macintosh", "mac_roman", "caf\xC3\xA9 \xE2\x84\xA2"},
      {"x-mac-ce", "mac_latin2", "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
      {"shift_jis", "cp932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
      {"euc-jp", "euc_jp", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"iso-2022-jp", "iso2022_jp", "ab\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      // A stateful page: one shift back to ASCII at the end, its header once.
      {"iso-2022-kr", "iso2022_kr", "\xED\x95\x9C\xEA\xB5\xAD a \xEA\xB0\x80"},
      {"gb2312", "gbk", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93"},
      {"gb18030", "gb18030", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"big5", "cp950", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94"},
      {"euc-kr", "euc_kr", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
      {"ks_c_5601-1987", "cp949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
      {"johab", "johab", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
      {"ibm037", "cp037", "EBCDIC text"},
      {"ibm01140", "cp1140", "\xE2\x82\xAC text"},
      {"ibm273", "cp273", "Gr\xC3\xBC\xC3\x9F\x65"},
      {"ibm437", "cp437", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xB1"},
      {"ibm850", "cp850", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9"},
      {"ibm00858", "cp858", "\xE2\x82\xAC"},
      {"ibm866", "cp866", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"utf-16", "utf_16_le", "text \xF0\x9D\x84\x9E"},
      {"utf-16be", "utf_16_be", "text \xF0\x9D\x84\x9E"},
  };
  std::string script = "import sys\ncases = [\n";
  // Texts go into the script as hex, so its source stays plain ASCII and needs no quoting. The
  // script prints one line of hex for each case, in the order of `cases`.
  for (const CodecCase& c : cases) script += "  ('" + std::string(c.codec) + "', bytes.fromhex('" + hex(c.text) + "')),\n";
  script += "]\nfor codec, text in cases:\n  print(text.decode('utf-8').encode(codec).hex())\n";
  // The process id keeps test processes that run at the same time from sharing files.
  const std::string base = testing::TempDir() + "charsets_" + std::to_string(getpid());
  {
    // The inner block closes the stream, and so flushes the script to disk, before python3 is
    // started on it.
    std::ofstream py(base + ".py");
    py << script;
  }
  // Needs python3 on the path. A codec python3 does not know, or a text it cannot encode, ends the
  // script with an error, so the status is not 0 and the test stops here.
  ASSERT_EQ(std::system(("python3 " + base + ".py > " + base + ".txt").c_str()), 0);
  std::ifstream in(base + ".txt");
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(unhex(line));
  std::remove((base + ".py").c_str());
  std::remove((base + ".txt").c_str());
  // The loop below pairs case i with line i, so a missing line must stop the test before
  // `expected` is indexed.
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CodecCase& c = cases[i];
    const std::u16string name = u16(c.charset);
    const int32_t page = charsetIndexOf(name.data(), name.size());
    ASSERT_NE(page, 0) << c.charset;
    const std::u16string text = utf16(c.text);
    std::string bytes;
    EXPECT_TRUE(encodeCharset(page, text.data(), text.size(), bytes)) << c.charset;
    EXPECT_EQ(hex(bytes), hex(expected[i])) << c.charset;
    // Decoding starts from python3's bytes, not from our own, so an encoder and a decoder that
    // share the same mistake cannot agree with each other here.
    const auto* raw = reinterpret_cast<const uint8_t*>(expected[i].data());
    EXPECT_TRUE(decodeCharset(page, raw, expected[i].size()) == text) << c.charset;
  }
}

TEST(PlayerCharsetsTest, DecodingStopsAtTheFirstZeroAndReplacesUndefinedBytes) {
  // Strings with zeros inside are built with an explicit length, since a plain literal would end
  // at the first zero. The end is looked for in whole units: on page 1200 the bytes 41 00 42 00 00
  // 00 end after "AB", while 00 41 is the single unit 0x4100.
  struct Case {
    int32_t page;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {65001, std::string("ab\0cd", 5), u"ab"},
      {65001, "a\xFF" "b", u"a\uFFFD" "b"},
      {65001, "a\xE2\x82", u"a\uFFFD\uFFFD"},              // cut off: each byte left is one replacement
      {20127, "a\x80z", u"a\uFFFDz"},                       // ASCII has no byte above 7F
      {932, "\x82\xA0\x82", u"\u3042\uFFFD"},               // a lead byte without its trail
      {1200, std::string("A\0B\0\0\0C\0", 8), u"AB"},      // a zero unit ends the text
      {1201, std::string("\0A\xD8\0", 4), u"A\xD800"},      // a lone surrogate is kept
      {1200, std::string("\0A", 2), u"\u4100"},             // a zero byte inside a unit is no end
      {0, "caf\xC3\xA9", u"caf\u00e9"},                     // an unknown name reads UTF-8
  };
  for (const Case& c : cases) {
    auto got = decodeCharset(c.page, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_TRUE(got == c.text) << c.page << " " << hex(c.bytes);
  }
}

TEST(PlayerCharsetsTest, TextThePageCannotHoldIsNoConversion) {
  // Starts filled so that the check after the first call shows a failed conversion clears the
  // output instead of leaving old bytes in it.
  std::string bytes = "left over";
  EXPECT_FALSE(encodeCharset(28591, u"\u65e5", 1, bytes));
  EXPECT_TRUE(bytes.empty());
  // One character that does not fit refuses the whole text, though "caf" alone would be valid
  // ASCII.
  EXPECT_FALSE(encodeCharset(20127, u"caf\u00e9", 4, bytes));
  // A lone surrogate has no UTF-8 form; the two-byte pages keep it.
  EXPECT_FALSE(encodeCharset(65001, u"\xD800", 1, bytes));
  EXPECT_TRUE(encodeCharset(1201, u"\xD800", 1, bytes));
  // Page 1201 puts the high byte first, so D800 becomes D8 00. The length is given because the
  // second byte is zero.
  EXPECT_EQ(bytes, std::string("\xD8\0", 2));
}

// ---- through a ByteArray ----

class ByteArrayCharsetsTest : public ::testing::Test {
 protected:
  test::PlayerWorld world_;
};

TEST_F(ByteArrayCharsetsTest, ReadMultiByteFollowsTheBufferRules) {
  // The toplevel and the byte arrays are made and used inside the player, so the whole test body
  // runs within this call.
  test::inPlayer(world_.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world_.player());
    Toplevel* top = core->makeToplevelForDomain(nullptr);
    // Position and text are separate results. For "ab\0cd" the text ends at the zero, yet all 5
    // bytes are consumed. On two-byte pages an odd count is rounded down first: 3 bytes of UTF-16
    // give "A" and position 2, and 5 bytes of unicodeFFFE give "hi" and position 4.
    struct Case {
      const char* charset;
      std::string bytes;
      uint32_t count;
      std::u16string text;
      uint32_t position;  // after the read
    } cases[] = {
        {"UTF-16", std::string("A\0B", 3), 3, u"A", 2},        // rounded down to whole units
        {"utf-8", std::string("ab\0cd", 5), 5, u"ab", 5},     // every byte is consumed
        {"Shift_JIS", "\x93\xfa\x96\x7b", 4, u"\u65e5\u672c", 4},
        {"ibm037", "\xC8\x89", 2, u"Hi", 2},
        {"nonesuch", "\xC3\xA9", 2, u"\u00e9", 2},
        {"unicodeFFFE", std::string("\0h\0i!", 5), 5, u"hi", 4},
    };
    for (const Case& c : cases) {
      ByteArrayCore array(top);
      array.write(c.bytes.data(), uint32_t(c.bytes.size()));
      // Writing leaves the position behind the last byte, so without this the read would have
      // nothing ahead of it.
      array.setPosition(0);
      String* text = array.readMultiByte(c.count, core->newStringFromCString(c.charset));
      // The expected text is made into a player string and passed through textOf as well, so both
      // sides take the same conversion before they are compared.
      EXPECT_EQ(test::textOf(text), test::textOf(core->makeStringFrom16Bit(c.text.data(), int32_t(c.text.size()))))
          << c.charset;
      EXPECT_EQ(array.position(), c.position) << c.charset;
    }
  });
}

TEST_F(ByteArrayCharsetsTest, WriteMultiByteFallsBackToUtf16Units) {
  test::inPlayer(world_.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world_.player());
    Toplevel* top = core->makeToplevelForDomain(nullptr);
    // Only text that a known page cannot hold falls back to units, low byte first: U+65E5 U+672C
    // under ISO-8859-1 becomes E5 65 2C 67. An unknown name is a different case and writes UTF-8,
    // so "nonesuch" gives C3 A9 for U+00E9. Empty text writes nothing.
    struct Case {
      const char* charset;
      std::u16string text;
      std::string bytes;
    } cases[] = {
        {"iso-8859-1", u"caf\u00e9", "caf\xE9"},
        {"ISO-8859-1", u"\u65e5\u672c", std::string("\xE5\x65\x2C\x67", 4)},  // no Latin-1 form: the units
        {"euc-kr", u"\ud55c", "\xC7\xD1"},
        {"nonesuch", u"\u00e9", "\xC3\xA9"},
        {"unicodefffe", u"hi", std::string("\0h\0i", 4)},
        {"utf-8", u"", ""},
    };
    for (const Case& c : cases) {
      ByteArrayCore array(top);
      String* text = c.text.empty() ? core->emptyString()
                                    : core->makeStringFrom16Bit(c.text.data(), int32_t(c.text.size()));
      array.writeMultiByte(text, core->newStringFromCString(c.charset));
      // Takes the whole buffer from its start by length, so the position does not matter and the
      // zero bytes of unicodefffe are kept.
      std::string got(reinterpret_cast<const char*>(array.bytes()), array.length());
      EXPECT_EQ(hex(got), hex(c.bytes)) << c.charset;
    }
  });
}

}  // namespace
}  // namespace qz
