// XML text services over VM strings and values.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/TestCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"

namespace qz {
namespace {

// Checks the escaping of XML element text and attribute values and the XML name test, using VM
// strings and values made mostly by `str` and `sv`. Escaped results are turned back into UTF-8
// before comparing, so non-ASCII text is covered as well.
class XmlTextTest : public test::TestCoreFixture {
 protected:
  String* str(const char* utf8) { return core()->newStringFromCString(utf8); }
  ScriptValue sv(const char* utf8) { return stringToValue(str(utf8)); }
  static std::string utf8(String* s) {
    Utf8StringCopy copy(s);
    return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
  }
};

TEST_F(XmlTextTest, ElementText) {
  const struct { const char* in; XmlTrim trim; const char* out; } rows[] = {
      {"  ", XmlTrim::Yes, ""},
      {"<", XmlTrim::Yes, "&lt;"},
      {" \t\r\na & b > c\n", XmlTrim::Yes, "a &amp; b &gt; c"},
      {" a ", XmlTrim::No, " a "},
      {"\"'\t", XmlTrim::No, "\"'\t"},
      {"\xC3\xA9\xE2\x82\xAC<", XmlTrim::Yes, "\xC3\xA9\xE2\x82\xAC&lt;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(utf8(escapeElementText(core(), str(row.in), row.trim)), row.out);
  }
  EXPECT_EQ(escapeElementText(core(), nullptr, XmlTrim::Yes)->length(), 0);
  // The length is passed explicitly because a C string would end at the NUL, which is escaped as
  // `&#x0;` rather than dropped.
  const char withNul[] = {'a', 0, '&'};
  String* s = core()->makeStringFrom8Bit(withNul, 3);
  EXPECT_EQ(utf8(escapeElementText(core(), s, XmlTrim::No)), "a&#x0;&amp;");
}

TEST_F(XmlTextTest, AttributeValue) {
  // Unlike element text, an attribute value keeps `>` but escapes the double quote, tab, line feed
  // and carriage return.
  EXPECT_EQ(utf8(escapeAttributeValue(core(), sv("a\"b<c>d&e\tf\ng\rh"))),
            "a&quot;b&lt;c>d&amp;e&#x9;f&#xA;g&#xD;h");
  const char withNul[] = {0, 'x'};
  EXPECT_EQ(utf8(escapeAttributeValue(core(), stringToValue(core()->makeStringFrom8Bit(withNul, 2)))), "&#x0;x");
  EXPECT_EQ(utf8(escapeAttributeValue(core(), intToValue(5))), "5");
}

TEST_F(XmlTextTest, ElementTextOfValues) {
  EXPECT_EQ(utf8(toXmlElementText(core(), kNullObjectValue)), "null");
  EXPECT_EQ(utf8(toXmlElementText(core(), kUndefinedValue)), "undefined");
  EXPECT_EQ(utf8(toXmlElementText(core(), kTrueValue)), "true");
  EXPECT_EQ(utf8(toXmlElementText(core(), intToValue(-3))), "-3");
  // Strings are trimmed on this path, without a trim argument.
  EXPECT_EQ(utf8(toXmlElementText(core(), sv("  a<b  "))), "a&lt;b");
}

TEST_F(XmlTextTest, XmlNameOfValues) {
  EXPECT_TRUE(isXMLName(core(), sv("_a")));
  EXPECT_TRUE(isXMLName(core(), sv("a-b.c")));
  EXPECT_FALSE(isXMLName(core(), sv("a:b")));
  EXPECT_FALSE(isXMLName(core(), sv("1a")));
  EXPECT_FALSE(isXMLName(core(), sv("")));
  // Null and undefined are refused as values, although `null` and `undefined` would be well-formed
  // names. The integer and the boolean are judged by their text, so 1 fails for its leading digit.
  EXPECT_FALSE(isXMLName(core(), kNullValue));
  EXPECT_FALSE(isXMLName(core(), kUndefinedValue));
  EXPECT_FALSE(isXMLName(core(), intToValue(1)));
  EXPECT_TRUE(isXMLName(core(), kTrueValue));  // "true"
  const char16_t han[] = {0x4E2D, 0x6587};
  EXPECT_TRUE(isXMLName(core(), stringToValue(core()->makeStringFromUtf16(han, 2))));
}

}  // namespace
}  // namespace qz
