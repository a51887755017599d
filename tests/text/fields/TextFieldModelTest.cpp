// The text field's model: the text as lines broken at its breaks, read back
// with a separator between lines, and the line store keeping the field's
// length. (What the field takes from a DefineEditText body is tested beside
// the body's reader, in the display tests.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/base/CodePages.h"
#include "text/fields/TextFieldCore.h"

namespace qz {
namespace {

struct TextCase {
  const char* name;
  int32_t version;
  std::string bytes;
  std::u16string separated;  // with "|" between lines
  int32_t lines;
  int64_t length;
};

class FieldTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FieldTextTest, LinesBreakAtTheTextsBreaks) {
  const TextCase& c = GetParam();
  TextFieldCore field;
  field.swfVersion = c.version;
  field.replaceAllText(c.bytes);
  EXPECT_EQ(field.textWithLineSeparators(u"|"), c.separated);
  EXPECT_EQ(field.lineCount(), c.lines);
  EXPECT_EQ(field.textLength, c.length);
  // Only the last line may lack its break, and a break only ends a line.
  for (int32_t i = 0; i < field.lineCount(); ++i) {
    const FieldLine& line = *field.lines[size_t(i)];
    EXPECT_EQ(line.endsWithBreak(), i + 1 < field.lineCount()) << i;
    for (int32_t k = 0; k + 1 < line.count(); ++k) EXPECT_NE(line.chars[size_t(k)].code, 10) << i << "," << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FieldTextTest,
    ::testing::Values(TextCase{"oneLine", 10, "abc", u"abc", 1, 3},
                      TextCase{"carriageReturn", 10, "Hi\rthere", u"Hi|there", 2, 8},
                      TextCase{"lineFeed", 10, "Hi\nthere", u"Hi|there", 2, 8},
                      // Every CR becomes a break of its own, so CR LF is two.
                      TextCase{"crLf", 10, "a\r\nb", u"a||b", 3, 4},
                      TextCase{"trailingBreak", 10, "Q\r", u"Q|", 2, 2},
                      TextCase{"empty", 10, "", u"", 1, 0},
                      TextCase{"utf8", 10, "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600", 1, 3},
                      // A sequence the text cuts off stands for a missing character.
                      TextCase{"cutUtf8", 10, "a\xE3\x81", u"a\uFFFD", 1, 2},
                      // Before SWF 6 each byte is a character of its value.
                      TextCase{"bytesBefore6", 5, "\xC3\xA9", u"\u00C3\u00A9", 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// With a double-byte system encoding a lead byte joins the byte after it,
// high byte first; a lone lead byte at the end is dropped.
TEST(FieldTextTest, DoubleByteTextBefore6JoinsLeadBytes) {
  const SystemTextEncoding saved = systemTextEncoding();
  setSystemTextEncoding(SystemTextEncoding::Japanese);
  TextFieldCore field;
  field.swfVersion = 5;
  field.replaceAllText("\x82\xA0z\r\x82");
  setSystemTextEncoding(saved);
  EXPECT_EQ(field.textWithLineSeparators(u"|"), u"\x82A0z|");
  EXPECT_EQ(field.textLength, 3);
}

struct HtmlCase {
  const char* name;
  int32_t version;
  bool multiline;
  const char* markup;
  std::u16string separated;  // with "|" between lines
};

class FieldHtmlTest : public ::testing::TestWithParam<HtmlCase> {};

// An HTML field's text is the characters of its markup; a plain field
// keeps the markup as its text.
TEST_P(FieldHtmlTest, AnHtmlFieldTakesTheCharactersOfItsMarkup) {
  const HtmlCase& c = GetParam();
  TextFieldCore field;
  field.swfVersion = c.version;
  field.flags = TextFieldCore::kHtml | (c.multiline ? TextFieldCore::kMultiline : 0);
  field.setText(c.markup, true);
  EXPECT_EQ(field.textWithLineSeparators(u"|"), c.separated);
  TextFieldCore plain;
  plain.swfVersion = c.version;
  plain.setText("<b>x</b>", true);
  EXPECT_EQ(plain.textWithLineSeparators(u"|"), u"<b>x</b>");
}

INSTANTIATE_TEST_SUITE_P(
    Markup, FieldHtmlTest,
    ::testing::Values(HtmlCase{"paragraphs", 10, true, "<p>one</p><P>two</P>", u"one|two|"},
                      // A single-line field of SWF 7 and later takes no paragraph breaks; older content does.
                      HtmlCase{"singleLine", 10, false, "<p>one</p><p>two</p>", u"onetwo"},
                      HtmlCase{"singleLineBefore7", 6, false, "<p>one</p><p>two</p>", u"one|two|"},
                      HtmlCase{"lineBreak", 10, true, "a<br>b<br/>c", u"a|b|c"},
                      HtmlCase{"softBreak", 10, false, "a<sbr>b", u"a|b"},
                      HtmlCase{"entitiesAndTab", 10, false, "x&amp;y&lt;<tab>z", u"x&y<	z"},
                      HtmlCase{"listItems", 10, true, "a<li>one</li><li>two</li>", u"a|one|two|"},
                      // The item's end closes only an item: inside a bold run it breaks nothing.
                      HtmlCase{"itemEndInsideBold", 10, true, "<li><b>x</li>y", u"xy"},
                      HtmlCase{"formatTags", 10, false, "<font face='F' size='+2'>A</font><u>B</u><zz>C</zz>", u"ABC"},
                      HtmlCase{"utf8Text", 10, false, "<b>\xC3\xA9</b>", u"\u00E9"},
                      // A damaged tag ends the import; the text before it stays.
                      HtmlCase{"damagedTag", 10, false, "ok<p a=\"", u"ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldLineTest, TheLineStoreKeepsTheFieldsLength) {
  TextFieldCore field;
  field.replaceAllText("ab\rcd\ref");
  ASSERT_EQ(field.lineCount(), 3);
  EXPECT_EQ(field.textLength, 8);
  // Removing more than a line holds removes to its end only.
  field.lines[0]->remove(1, 50);
  EXPECT_EQ(field.lines[0]->count(), 1);
  EXPECT_EQ(field.textLength, 6);
  const CharRecord xy[] = {{'x', 0, 0}, {'y', 0, 0}};
  field.lines[2]->insert(99, xy, 2);  // clamped to the line's end
  EXPECT_EQ(field.textLength, 8);
  EXPECT_EQ(field.textWithLineSeparators(u"|"), u"a|cd|efxy");
  field.removeLines(1, 1);
  EXPECT_EQ(field.textLength, 5);
  field.removeLines(2, 1);  // last below first: nothing
  EXPECT_EQ(field.lineCount(), 2);
  FieldLine* made = field.insertLine(-4);  // clamped to the front
  EXPECT_EQ(field.lines[0].get(), made);
  EXPECT_EQ(field.textWithLineSeparators(u"|"), u"|a|efxy");
}

}  // namespace
}  // namespace qz
