// StringBuilder over a real core: VM strings, namespaces and multinames as
// text, the message template with arguments, and the round trip to String.
#include "vm/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/vm/TestCore.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"

namespace qz {
namespace {

// Each test gets a fresh builder over the fixture's core, writes into it and compares the
// resulting text byte by byte.
class StringBuilderTest : public test::TestCoreFixture {
 protected:
  String* str(const char* utf8) { return core()->newStringFromCString(utf8); }
  // Building the string from pointer and length keeps a stray NUL inside the text visible; the
  // pointer alone would cut the comparison short there.
  std::string bytes(const StringBuilder& sb) { return std::string(sb.text(), static_cast<size_t>(sb.length())); }
};

TEST_F(StringBuilderTest, StringValueIsQuotedAndNullStringIsMarked) {
  StringBuilder sb(core());
  // The casts choose the overload, since a bare nullptr fits several pointer types. The choice
  // shows in the text: a null String gives "(null)", while a null Namespace or NamespaceSet gives
  // "null".
  sb.writeValue(stringToValue(str("abc"))).writeChar(' ').write(static_cast<const String*>(nullptr));
  sb.writeChar(' ').write(static_cast<const Namespace*>(nullptr));
  sb.writeChar(' ').write(static_cast<const NamespaceSet*>(nullptr));
  EXPECT_EQ(bytes(sb), "\"abc\" (null) null null");
}

TEST_F(StringBuilderTest, StringsOfBothWidthsAreUtf8) {
  const char16_t wide[] = {u'x', 0x20AC, 0xD83D, 0xDE00};
  String* s16 = core()->makeStringFromUtf16(wide, 4);
  ASSERT_TRUE(s16->is16Bit());
  const char latin1[] = {'a', static_cast<char>(0xE9), 'b'};
  String* s8 = core()->makeStringFrom8Bit(latin1, 3);
  ASSERT_TRUE(s8->is8Bit());
  StringBuilder sb(core());
  sb.write(s8).write(s16);
  // Latin-1 é is two bytes; a surrogate pair stays two three-byte sequences.
  EXPECT_EQ(bytes(sb), "a\xC3\xA9" "bx\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
}

TEST_F(StringBuilderTest, TemplateWithArguments) {
  StringBuilder sb(core());
  // %1 takes the first argument and %2 the second; the lone final % adds nothing.
  sb.formatMessage("Error %1 in %2%", str("a"), str("b"), nullptr);
  EXPECT_EQ(bytes(sb), "Error a in b");
  StringBuilder sb2(core());
  // Placeholders go by argument number, not by position: %3 gives "z", %2 is null and gives
  // nothing, %1 gives "x", and %4 has no argument here, so "z--x-" remains.
  sb2.formatMessage("%3-%2-%1-%4", str("x"), nullptr, str("z"));
  EXPECT_EQ(bytes(sb2), "z--x-");
}

TEST_F(StringBuilderTest, ToStringRoundTrips) {
  StringBuilder sb(core());
  // The last piece is two UTF-8 bytes that must come back as the single unit U+00E9, so toString
  // has to decode the buffer rather than widen it byte by byte.
  sb.write("n=").writeInt32(-7).write(", d=").writeDouble(2.5).write(", \xC3\xA9");
  String* s = sb.toString();
  ASSERT_NE(s, nullptr);
  const std::u16string expected = u"n=-7, d=2.5, \u00E9";
  EXPECT_TRUE(s->equalsUnits16(expected.data(), static_cast<int32_t>(expected.size())));
  // A builder that was given no text still yields a real String of length 0, not null.
  StringBuilder empty(core());
  String* e = empty.toString();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->length(), 0);
}

TEST_F(StringBuilderTest, NamespacesAndMultinames) {
  Namespace* pub = core()->publicNamespace();
  Namespace* u = core()->makeNamespace(core()->internString(str("u")), 0, 0);
  NamespaceSet* set = NamespaceSet::create(gc(), 2);
  set->setNamespaceAt(0, pub);
  set->setNamespaceAt(1, u);
  String* name = core()->internString(str("name"));
  Multiname mn(set, name);

  StringBuilder sb(core());
  sb.write(u).writeChar(' ').write(set).writeChar(' ').write(mn).writeChar(' ').writeValue(namespaceToValue(u));
  // The public namespace shows as the word "public", a set is put in braces with commas, and a
  // namespace boxed as a value reads the same as one written directly.
  EXPECT_EQ(bytes(sb), "u {public,u} {public,u}::name u");

  // Error messages use the message form: a set gives the bare name.
  String* message = formatMultiname(core(), &mn);
  EXPECT_TRUE(message->equalsCString("name"));
  // A null multiname gives an empty String rather than a null pointer, so the result can be
  // dereferenced at once.
  EXPECT_EQ(formatMultiname(core(), nullptr)->length(), 0);
  // With one namespace instead of a set the name is unambiguous, and the message form keeps the
  // qualifier.
  Multiname qualified(u, name);
  EXPECT_TRUE(formatMultiname(core(), &qualified)->equalsCString("u::name"));
}

TEST_F(StringBuilderTest, ValueDescription) {
  EXPECT_TRUE(valueDescription(core(), stringToValue(str("abc")))->equalsCString("\"abc\""));
  EXPECT_TRUE(valueDescription(core(), kUndefinedValue)->equalsCString("undefined"));
  EXPECT_TRUE(valueDescription(core(), kNullObjectValue)->equalsCString("null"));
  EXPECT_TRUE(valueDescription(core(), intToValue(12))->equalsCString("12"));
}

TEST_F(StringBuilderTest, LongTextSurvivesCollection) {
  StringBuilder sb(core());
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    sb.writeInt32(i).writeChar(';');
    expected += std::to_string(i) + ";";
    // Collections run in the middle of growth, at i = 0, 500 and so on up to 2500, so the text
    // must stay reachable through the builder on the stack while it is still being extended.
    if (i % 500 == 0) gc()->collect();
  }
  gc()->collect();
  EXPECT_EQ(bytes(sb), expected);
}

}  // namespace
}  // namespace qz
