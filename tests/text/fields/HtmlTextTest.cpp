// HTML text of classic text fields: the tags' formats (face, size, colour,
// style bits, links, alignment, margins, tab stops, bullets) on the
// characters they enclose, malformed markup read as far as it goes, and the
// export that writes every format again, read back to the same text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

namespace qz {
namespace {

struct HtmlField {
  TextFieldCore core;
  explicit HtmlField(int32_t version = 10, bool multiline = true) {
    core.swfVersion = version;
    core.flags = TextFieldCore::kHtml | (multiline ? TextFieldCore::kMultiline : 0);
  }
  void set(const std::string& markup) { core.setText(markup, true); }
  const CharRecord& at(int64_t index) const {
    for (const auto& line : core.lines) {
      if (index < line->count()) return line->chars[size_t(index)];
      index -= line->count();
    }
    static const CharRecord none{0, 0, 0};
    return none;
  }
  const ECharFormat& format(int64_t index) const { return core.charFormat(at(index).charFormat); }
  const ParagraphFormat& paragraph(int64_t index) const { return core.paragraphFormat(at(index).paraFormat); }
  std::string face(int64_t index) const {
    const PryleString& f = format(index).font->faceFor(core.governingSwfVersion());
    return std::string(f.length() > 0 ? f.text() : "", size_t(f.length()));
  }
  std::u16string text() const { return core.textWithLineSeparators(u"|"); }
};

TEST(HtmlImportTest, TagsGiveTheirFormatsToTheCharactersTheyEnclose) {
  HtmlField f;
  f.set("<p align=\"center\"><font face=\"Verdana\" size=\"20\" color=\"#FF0000\">Red <b>bold</b></font> plain</p>"
        "<p><font size=\"+2\"><i>big</i></font><u>u</u></p>");
  EXPECT_EQ(f.text(), u"Red bold plain|bigu|");
  EXPECT_EQ(f.face(0), "Verdana");
  EXPECT_EQ(f.format(0).size, -400);
  EXPECT_EQ(f.format(0).color, 0xFFFF0000u);
  EXPECT_FALSE(f.format(0).bold());
  EXPECT_TRUE(f.format(4).bold());
  EXPECT_EQ(f.face(4), "Verdana");
  // After the font's end: the field's own format again.
  EXPECT_EQ(f.face(9), "Times New Roman");
  EXPECT_EQ(f.format(9).size, -240);
  EXPECT_EQ(f.format(9).color, 0xFF000000u);
  EXPECT_EQ(f.paragraph(0).align, 2);
  // The second paragraph: left again; a relative size adds to the current one.
  EXPECT_EQ(f.paragraph(15).align, 0);
  EXPECT_EQ(f.format(15).size, -280);
  EXPECT_TRUE(f.format(15).italic());
  EXPECT_TRUE((f.format(18).flags & ECharFormat::kUnderline) != 0);
  EXPECT_FALSE(f.format(18).italic());
}

TEST(HtmlImportTest, LinksListsAndParagraphFormats) {
  HtmlField f;
  f.set("<textformat leftmargin=\"10\" indent=\"-5\" leading=\"3\" tabstops=\"10,20\"><p>a<tab>b</p></textformat>"
        "<li>item</li><a href=\"http://example.invalid/x\" target=\"_blank\">go</a>");
  EXPECT_EQ(f.text(), u"a\tb|item|go");
  const ParagraphFormat& p = f.paragraph(0);
  EXPECT_EQ(p.leftMargin, 200);
  EXPECT_EQ(p.indent, -100);
  EXPECT_EQ(p.leading, 60);
  EXPECT_EQ(p.tabStops, (std::vector<int32_t>{10, 20}));
  EXPECT_TRUE(f.paragraph(4).bullet);
  EXPECT_FALSE(f.paragraph(9).bullet);
  const ECharFormat& link = f.format(9);
  EXPECT_EQ(std::string(link.url.text(), size_t(link.url.length())), "http://example.invalid/x");
  EXPECT_STREQ(link.target, "_blank");
}

TEST(HtmlImportTest, MalformedMarkupReadsAsFarAsItGoes) {
  struct Case {
    const char* name;
    std::string markup;
    std::u16string text;
  };
  std::string nesting;
  while (nesting.size() + 3 < (1u << 20)) nesting += "<b>";
  nesting += "x";
  const Case cases[] = {
      {"strayAmpersand", "a & b &amp; c", u"a & b & c"},
      {"unknownTags", "<zz>x</zz><blink>y", u"xy"},
      {"unclosed", "<font color=\"#00FF00\"><b>x", u"x"},
      {"closingOnly", "</b></font></p>x", u"x"},
      {"badColour", "<font color=\"red\" size=\"big\">x</font>", u"x"},
      {"deepNesting", nesting, u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HtmlField f;
    f.set(c.markup);
    EXPECT_EQ(f.text(), c.text);
  }
  // An unclosed bold leaves the insertion format bold; a colour that is no number changes nothing.
  HtmlField open;
  open.set("<b>x");
  EXPECT_TRUE(open.format(0).bold());
  EXPECT_TRUE(open.core.newTextFormat.bold());
  HtmlField colour;
  colour.set("<font color=\"red\" size=\"big\">x</font>");
  EXPECT_EQ(colour.format(0).color, 0xFF000000u);
  EXPECT_EQ(colour.format(0).size, -240);
}

// Tags left open carry into what is typed after the import, but a new HTML
// text starts from the formats the field had before them.
TEST(HtmlImportTest, TagsLeftOpenStopAtTheNextHtmlText) {
  HtmlField f;
  f.set("<textformat leftmargin=\"12\"><font color=\"#00FF00\"><b>open <i>never closed");
  EXPECT_TRUE(f.core.newTextFormat.bold());
  EXPECT_TRUE(f.core.newTextFormat.italic());
  f.core.setSelection(f.core.textLength, f.core.textLength, TextFieldCore::CaretView::Quiet, false);
  f.core.insertChars(u"!", 1, false);
  EXPECT_TRUE(f.format(f.core.textLength - 1).bold());
  EXPECT_TRUE(f.format(f.core.textLength - 1).italic());

  f.set("<p>plain</p>");
  EXPECT_EQ(f.text(), u"plain|");
  for (int64_t i : {0, 4}) {
    EXPECT_FALSE(f.format(i).bold()) << i;
    EXPECT_FALSE(f.format(i).italic()) << i;
    EXPECT_EQ(f.format(i).color, 0xFF000000u) << i;
    EXPECT_EQ(f.paragraph(i).leftMargin, 0) << i;
  }
  EXPECT_FALSE(f.core.newTextFormat.bold());

  // A default format set meanwhile holds for the next text; the open tags still do not.
  f.set("<b>again");
  TextFormatRecord size;
  size.size = 30;
  size.mask = TextFormatRecord::kSize;
  size.applyToInsertion(f.core, false);
  f.core.setTextColorAll(0xFF112233);
  EXPECT_TRUE(f.core.newTextFormat.bold());
  f.set("<p>sized</p>");
  EXPECT_FALSE(f.format(0).bold());
  EXPECT_EQ(f.format(0).size, -600);
  EXPECT_EQ(f.format(0).color, 0xFF112233u);
  // Markup that closes its tags leaves nothing behind either way.
  f.set("<b>x</b>y");
  EXPECT_FALSE(f.format(1).bold());
  f.set("z");
  EXPECT_FALSE(f.format(0).bold());
  EXPECT_EQ(f.format(0).size, -600);
}

TEST(HtmlExportTest, EveryFormatIsWrittenAtEachParagraphStart) {
  struct Case {
    const char* name;
    int32_t version;
    std::string markup;
    std::string html;
  };
  const std::string font = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">";
  const Case cases[] = {
      {"letter", 9, "a", "<P ALIGN=\"LEFT\">" + font + "a</FONT></P>"},
      {"empty", 9, "", ""},
      // Bold then bold-italic: the style tags close and open again; no new FONT.
      {"styles", 10, "<b>a<i>b</i></b>", "<P ALIGN=\"LEFT\">" + font + "<B>a</B><B><I>b</I></B></FONT></P>"},
      {"entities", 10, "&amp;&lt;&gt;&quot;&apos;", "<P ALIGN=\"LEFT\">" + font + "&amp;&lt;&gt;&quot;&apos;</FONT></P>"},
      {"indent", 10, "<textformat indent=\"-2\">x</textformat>",
       "<TEXTFORMAT INDENT=\"-2\"><P ALIGN=\"LEFT\">" + font + "x</FONT></P></TEXTFORMAT>"},
      {"link", 10, "<a href=\"u\" target=\"t\">x</a>",
       "<P ALIGN=\"LEFT\">" + font + "<A HREF=\"u\" TARGET=\"t\">x</A></FONT></P>"},
      // Values holding markup characters are written as entities, as text is.
      {"linkEntities", 10, "<a href=\"&lt;a&amp;b&quot;\" target=\"&apos;&gt;\">x</a>",
       "<P ALIGN=\"LEFT\">" + font + "<A HREF=\"&lt;a&amp;b&quot;\" TARGET=\"&apos;&gt;\">x</A></FONT></P>"},
      {"list", 10, "<li>x</li>", "<LI>" + font + "x</FONT></LI>"},
      // A return to the enclosing font closes only the font above it.
      {"fontReturn", 10, "a<font color=\"#FF0000\">b</font>c",
       "<P ALIGN=\"LEFT\">" + font + "a<FONT COLOR=\"#FF0000\">b</FONT>c</FONT></P>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HtmlField f(c.version);
    f.set(c.markup);
    EXPECT_EQ(f.core.exportHtml(0, f.core.textLength), c.html);
  }
}

TEST(HtmlExportTest, TheExportReadsBackToTheSameTextAndFormats) {
  const char* const markups[] = {
      "<p align=\"right\"><font face=\"Verdana\" size=\"18\" color=\"#336699\">Seven <b>plus</b> five</font></p>"
      "<p><i>is</i> <u>twelve</u>: <a href=\"http://example.invalid\">12</a></p>",
      "<textformat leftmargin=\"4\" tabstops=\"30,60\"><li>one<tab>two</li></textformat><p>x &amp; y</p>",
      "plain\rlines\nand <font size=\"+4\">more</font>",
      // A link, target or face holding a quote or '<' (markup would end the value early).
      "<a href=\"&lt;\">;</a>",
      "<a href=\"x&quot; target=&quot;y\" target=\"&lt;b&gt;\">z</a>",
      "<font face=\"A&quot;&lt;B\">w</font>",
  };
  for (const char* markup : markups) {
    SCOPED_TRACE(markup);
    HtmlField first;
    first.set(markup);
    const std::string html = first.core.exportHtml(0, first.core.textLength);
    HtmlField second;
    second.set(html);
    // A paragraph's end takes the format of the last font closed before it:
    // once read back, the export writes the same again.
    const std::string again = second.core.exportHtml(0, second.core.textLength);
    HtmlField third;
    third.set(again);
    EXPECT_EQ(third.core.exportHtml(0, third.core.textLength), again);
    for (int64_t i = 0; i < first.core.textLength; ++i) {
      if (first.at(i).code == 10 || first.at(i).code == 13) continue;
      EXPECT_EQ(first.at(i).code, second.at(i).code) << i;
      EXPECT_TRUE(ECharFormat::sameFont(first.format(i), second.format(i))) << i;
      EXPECT_TRUE(ParagraphFormat::equals(first.paragraph(i), second.paragraph(i))) << i;
      EXPECT_EQ(first.format(i).url.length(), second.format(i).url.length()) << i;
      EXPECT_EQ(std::string_view(first.format(i).url.text(), size_t(first.format(i).url.length())),
                std::string_view(second.format(i).url.text(), size_t(second.format(i).url.length())))
          << i;
      EXPECT_STREQ(first.format(i).target, second.format(i).target) << i;
      EXPECT_EQ(first.face(i), second.face(i)) << i;
    }
  }
}

}  // namespace
}  // namespace qz
