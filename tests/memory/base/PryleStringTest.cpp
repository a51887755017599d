/*
 * Checks a byte string whose state is one of three: no buffer, the shared static empty buffer, or
 * a buffer of its own. The tests follow text through growth, assignment, formatting, slicing,
 * comparison and escaping, and look at capacity() and text() to see which state results. textOf()
 * and pryleTake() turn results into std::string, with \"<null>\" standing for a missing buffer so
 * that it cannot pass for empty text.
 */
#include "memory/base/PryleString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "memory/base/internal/EncodingAlloc.h"

namespace qz {
namespace {

// Takes ownership of p: the text is copied first, because release() ends the life of the buffer.
std::string pryleTake(char* p) {
  std::string s = p ? p : "<null>";
  strmem::release(p);
  return s;
}

// Building from length() rather than up to the first zero keeps embedded zero bytes in the
// comparison.
std::string textOf(const PryleString& s) { return s.text() ? std::string(s.text(), s.length()) : "<null>"; }

TEST(PryleString, ThreeEmptyForms) {
  PryleString none;
  EXPECT_EQ(none.text(), nullptr);
  EXPECT_EQ(none.capacity(), 0);

  // Capacity counts the terminator, so the shared empty text reports 1 while a string without a
  // buffer reports 0.
  PryleString shared("");
  ASSERT_NE(shared.text(), nullptr);
  EXPECT_EQ(shared.length(), 0);
  EXPECT_EQ(shared.capacity(), 1);
  PryleString sharedToo(static_cast<const char*>(nullptr));
  EXPECT_EQ(sharedToo.text(), shared.text());  // the one static buffer

  PryleString owned(16);
  EXPECT_EQ(owned.capacity(), 16);
  EXPECT_EQ(owned.length(), 0);
  EXPECT_STREQ(owned.text(), "");

  // A string without buffer differs from one holding the shared empty text.
  EXPECT_FALSE(none == shared);
  EXPECT_TRUE(shared == sharedToo);
  EXPECT_TRUE(none == PryleString());
  EXPECT_TRUE(none == static_cast<const char*>(nullptr));
  EXPECT_FALSE(none == "");
  EXPECT_TRUE(shared == "");
}

TEST(PryleString, GrowthFromSharedEmptyBuffer) {
  PryleString s("");
  const char* shared = s.text();
  s.appendChar('x');
  // The old capacity of 1 grows by 256. The shared buffer serves other strings as well, so the
  // text has to move to a new buffer before the first write.
  EXPECT_EQ(s.capacity(), 257);
  EXPECT_NE(s.text(), shared);
  EXPECT_EQ(*shared, 0);  // never written
  EXPECT_EQ(textOf(s), "x");
}

TEST(PryleString, GrowthRulesDifferBetweenAppendAndAppendChar) {
  PryleString a(12);
  a.append("0123456789");
  ASSERT_EQ(a.capacity(), 12);
  PryleString c(12);
  c.append("0123456789");

  a.append("x", 1);  // 11 + 1 is not below 12
  EXPECT_EQ(a.capacity(), 268);
  c.appendChar('x');  // 10 + 1 is below 12
  EXPECT_EQ(c.capacity(), 12);
  EXPECT_EQ(textOf(a), "0123456789x");
  EXPECT_EQ(textOf(c), "0123456789x");

  PryleString big(2000);
  // 1998 characters plus the terminator make 1999, below 2000, and the next character still fits
  // because 1998 + 1 is below 2000. At length 1999 the sum reaches 2000 and the buffer grows by
  // half to 3000, not by 256 as the small ones do.
  big.append(std::string(1998, 'a').c_str());
  big.appendChar('a');
  ASSERT_EQ(big.capacity(), 2000);
  ASSERT_EQ(big.length(), 1999);
  big.appendChar('b');
  EXPECT_EQ(big.capacity(), 3000);
  EXPECT_EQ(big.length(), 2000);
}

TEST(PryleString, GrowthKeepsTextAcrossManyAppends) {
  PryleString s;
  std::string reference;
  for (int i = 0; i < 5000; ++i) {
    const char piece[] = {static_cast<char>('a' + i % 26), static_cast<char>('A' + i % 26), 0};
    // Two rounds in three add one character and the third adds two, so both growth rules work on
    // the same buffer.
    if (i % 3) s.appendChar(piece[0]), reference += piece[0];
    else s.append(piece), reference += piece;
  }
  EXPECT_EQ(textOf(s), reference);
  EXPECT_LT(s.length(), s.capacity());
}

TEST(PryleString, AppendOwnText) {
  PryleString s("abc");
  // The source lies in the string's own buffer. Capacity 4 cannot hold six characters, so the old
  // text must stay readable until it has been copied into the larger buffer.
  s.append(s.text());
  EXPECT_EQ(textOf(s), "abcabc");
  // Source and destination overlap here; -1 means up to the terminator.
  s.assign(s.text() + 3, -1);
  EXPECT_EQ(textOf(s), "abc");
}

TEST(PryleString, AssignStopsAtEmbeddedZero) {
  PryleString s;
  // The length is only an upper limit: copying ends at the zero after \"abc\", giving length 3 and
  // capacity 3 + 1.
  s.assign("abc\0def", 7);
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.capacity(), 4);
  s.assign("ab", 0);
  EXPECT_EQ(s.capacity(), 1);  // shared empty
  s.append("hello", 2);
  EXPECT_EQ(textOf(s), "he");
  // A null source or a length of -2 leaves the text as it was.
  s.append(nullptr);
  s.append(nullptr, 3);
  s.append("xyz", -2);
  EXPECT_EQ(textOf(s), "he");
}

TEST(PryleString, AppendIntegerRadixes) {
  struct Case { int64_t v; int radix; const char* text; };
  // Radix 10 writes a sign, while radix 16 shows the 64-bit two's complement pattern, so -1
  // becomes sixteen f digits. Radixes 1 and 37 append nothing. INT64_MIN is included because its
  // magnitude does not fit in int64_t.
  const Case cases[] = {
      {255, 16, "ff"}, {-255, 10, "-255"}, {-1, 16, "ffffffffffffffff"}, {0, 10, "0"},
      {5, 37, ""},     {5, 1, ""},         {35, 36, "z"},                 {INT64_MIN, 10, "-9223372036854775808"},
      {10, 2, "1010"},
  };
  for (const Case& c : cases) {
    PryleString s;
    s.appendInteger(c.v, c.radix);
    // A rejected radix may leave the string without a buffer, so a null text() is read as empty.
    EXPECT_EQ(s.text() ? std::string(s.text()) : "", c.text) << c.v << " radix " << c.radix;
  }
}

TEST(PryleString, FormatDirectives) {
  PryleString s;
  // %2 pads to two characters but does not cut: 5 becomes 05, 123 stays whole, and -5 already
  // fills the width.
  s.format("%2:%2", 5, 123);
  EXPECT_EQ(textOf(s), "05:123");
  s.format("%2", -5);
  EXPECT_EQ(textOf(s), "-5");
  s.format("[%b%b]", 0, 7);
  EXPECT_EQ(textOf(s), "[ft]");
  // The unknown %q vanishes without consuming an argument, so 42 still reaches %d.
  s.format("a%qb%d", 42);
  EXPECT_EQ(textOf(s), "ab42");
  s.format("100%");
  EXPECT_EQ(textOf(s), "100");
  // The int -1 is widened with its sign before hex output, hence sixteen digits instead of eight.
  s.format("%x|%x|%d", -1, 255, -7);
  EXPECT_EQ(textOf(s), "ffffffffffffffff|ff|-7");
  s.format("%s%s%c%%", "ab", static_cast<const char*>(nullptr), 'z');
  EXPECT_EQ(textOf(s), "abz%");
  s.format("%p", reinterpret_cast<void*>(0x1234abcd));
  EXPECT_EQ(textOf(s), "0x1234abcd");
  s.format("%f %f %f", 1.5, 3.0, std::nan(""));
  EXPECT_EQ(textOf(s), "1.5 3 NaN");
  const char three[] = {'a', 0, 'c'};
  // %3 takes a pointer and copies three bytes, including the zero, so the result is checked by
  // length and not as a C string.
  s.format("<%3>", three);
  EXPECT_EQ(s.length(), 5);
  EXPECT_EQ(std::string(s.text(), 5), std::string("<a\0c>", 5));
  s.appendFormat(nullptr);
  EXPECT_EQ(s.length(), 5);
}

TEST(PryleString, ZeroPaddingStandsBeforeSign) {
  PryleString s;
  // Padding goes in front of the finished text: \"-5\" has two characters, so two zeros precede
  // the sign.
  s.appendZeroPadded(-5, 4);
  EXPECT_EQ(textOf(s), "00-5");
}

TEST(PryleString, SubstringBounds) {
  PryleString hello("hello");
  // The second argument is the index of the last character, inclusive, and -1 means the end. Thus
  // (0, 0) yields one character, while an end of 5 in a five-character string is out of range and
  // yields a string without a buffer.
  EXPECT_EQ(textOf(hello.substring(2, -1)), "llo");
  EXPECT_EQ(hello.substring(2, -1).capacity(), 4);
  EXPECT_EQ(textOf(hello.substring(0, 0)), "h");
  EXPECT_EQ(hello.substring(3, 1).text(), nullptr);
  EXPECT_EQ(hello.substring(5, -1).text(), nullptr);
  EXPECT_EQ(hello.substring(-1, 2).text(), nullptr);
  EXPECT_EQ(hello.substring(1, 5).text(), nullptr);
  EXPECT_EQ(PryleString().substring(0, -1).text(), nullptr);
}

TEST(PryleString, CharCodeAtIsSigned) {
  PryleString s("h\xE9");
  EXPECT_EQ(s.charCodeAt(0), 'h');
  // The byte 0xE9 is 233 unsigned and 233 - 256 = -23 as a signed char; NaN is kept for positions
  // outside the text.
  EXPECT_EQ(s.charCodeAt(1), -23);
  EXPECT_TRUE(std::isnan(s.charCodeAt(2)));
  EXPECT_TRUE(std::isnan(s.charCodeAt(-1)));
  EXPECT_TRUE(std::isnan(PryleString().charCodeAt(0)));
}

TEST(PryleString, TruncateAndCase) {
  PryleString s("abc");
  // A length beyond the text or below zero is ignored. A real cut shortens the text but keeps the
  // buffer, so capacity stays 4.
  s.truncate(10);
  s.truncate(-1);
  EXPECT_EQ(textOf(s), "abc");
  s.truncate(1);
  EXPECT_EQ(textOf(s), "a");
  EXPECT_EQ(s.capacity(), 4);

  // Case mapping covers ASCII letters only; the byte 0xC9 must pass through unchanged in both
  // directions.
  PryleString t("Hello \xC9World");
  t.toUpperCase();
  EXPECT_EQ(textOf(t), "HELLO \xC9WORLD");
  t.toLowerCase();
  EXPECT_EQ(textOf(t), "hello \xC9world");
  PryleString none;
  none.toLowerCase();
  EXPECT_EQ(none.text(), nullptr);
}

TEST(PryleString, CopyAndAssign) {
  PryleString a("abc");
  PryleString b(a);
  EXPECT_NE(a.text(), b.text());
  EXPECT_TRUE(a == b);
  b = b;  // self-assignment does nothing
  EXPECT_EQ(textOf(b), "abc");
  b = PryleString();
  EXPECT_EQ(b.text(), nullptr);
  PryleString c;
  PryleString d(c);
  EXPECT_EQ(d.text(), nullptr);
  a.clear();
  EXPECT_EQ(a.text(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
}

TEST(PryleString, KeyOrder) {
  PryleString none, empty(""), a("a"), b("b");
  EXPECT_FALSE(none < none);
  // The ordering treats a missing buffer and empty text as equivalent, although operator== tells
  // them apart. A map would therefore hold both under one key.
  EXPECT_FALSE(none < empty);
  EXPECT_FALSE(empty < none);
  EXPECT_TRUE(none < a);
  EXPECT_FALSE(a < none);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  std::map<PryleString, int> m;
  m[PryleString("zeta")] = 1;
  m[PryleString("alpha")] = 2;
  EXPECT_EQ(textOf(m.begin()->first), "alpha");
}

TEST(PryleString, UrlEscaping) {
  PryleString s;
  // With 1 as the third argument a space becomes +, with 0 it becomes %20. A literal + turns into
  // %2B either way, so the two stay distinguishable.
  s.appendUrlEscaped("a b+c", 9, 1, false);
  EXPECT_EQ(textOf(s), "a+b%2Bc");
  s.clear();
  s.appendUrlEscaped("a b+c", 9, 0, false);
  EXPECT_EQ(textOf(s), "a%20b%2Bc");
  // With the code page, UTF-8 e-acute becomes the single Windows-1252 byte.
  s.clear();
  s.appendUrlEscaped("caf\xC3\xA9", 9, 0, true);
  EXPECT_EQ(textOf(s), "caf%E9");
  s.clear();
  s.appendUrlEscaped("caf\xC3\xA9", 5, 0, true);  // old content: bytes as they are
  EXPECT_EQ(textOf(s), "caf%C3%A9");
  s.clear();
  // Null input must not even create a buffer.
  s.appendUrlEscaped(nullptr, 9, 0, false);
  EXPECT_EQ(s.text(), nullptr);
}

TEST(PryleString, EscapedCString) {
  // The flag decides whether the slash is escaped; the dot stays in both modes, and non-ASCII text
  // is escaped byte by byte.
  EXPECT_EQ(pryleTake(PryleString("a.b/c").toEscapedCString(true)), "a.b%2Fc");
  EXPECT_EQ(pryleTake(PryleString("a.b/c").toEscapedCString(false)), "a.b/c");
  EXPECT_EQ(pryleTake(PryleString("\xC3\xA9").toEscapedCString(false)), "%C3%A9");
  EXPECT_EQ(pryleTake(PryleString("\xC3\xA9").toEscapedCString(true)), "%C3%A9");
  EXPECT_EQ(pryleTake(PryleString("x\xE2\x82").toEscapedCString(false)), "x%E2%82");  // cut off by the end
  // Empty input returns null rather than an allocated empty string, so there is nothing to
  // release.
  EXPECT_EQ(PryleString("").toEscapedCString(true), nullptr);
  EXPECT_EQ(PryleString().toEscapedCString(true), nullptr);
}

TEST(PryleString, AppendHexByte) {
  PryleString s;
  appendHexByte(s, 0x0F);
  appendHexByte(s, 0xA0);
  EXPECT_EQ(textOf(s), "0FA0");
}

TEST(PryleStringDeathTest, NegativeCapacityIsTooLarge) {
  // The int argument selects the capacity constructor. EXPECT_DEATH runs the statement in a child
  // process and looks for the message in its error output.
  EXPECT_DEATH(PryleString s(-1), "too-large");
}

}  // namespace
}  // namespace qz
