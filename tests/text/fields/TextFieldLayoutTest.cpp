// Line placement and character positions of a classic text field, worked
// out by hand from a renderer of fixed metrics (every character 10 units
// wide, ascent 16, descent 4): word wrap at the field's width, a word longer
// than the line, trailing spaces, hyphens, line breaks, alignment and
// justification, indents, tabs, line metrics, text extents, scroll limits
// and auto-size bounds; and the break rules between character pairs.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/text/FormatKeepingRenderer.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/LineBreak.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {
namespace {

// Device mode with an identity matrix: layout units are the values given.
class FixedRenderer final : public test::FormatKeepingRenderer {
 public:
  explicit FixedRenderer(TextFieldCore* field) : FormatKeepingRenderer(field) {}
  void drawLine(int32_t, int32_t y1, int32_t, int32_t, uint32_t, int32_t) override { lineRows.push_back(y1); }
  int32_t measureDeviceRun(const CharRecord*, int32_t count, int32_t, double*, CGContext*) override {
    return 10 * count;
  }
  void drawDeviceRun(const CharRecord* records, int32_t count, uint32_t, int32_t, int32_t x, int32_t y) override {
    for (int32_t i = 0; i < count; ++i) drawn.push_back({records[i].code, x + 10 * i, y});
  }
  void fillDeviceRect(int32_t, int32_t, int32_t, int32_t, uint32_t color) override { fills.push_back(color); }
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override {
    *ascent = 16;
    *descent = 4;
    *tabUnit = 10;
  }

  struct Drawn {
    uint32_t code;
    int32_t x, y;
  };
  std::vector<Drawn> drawn;
  std::vector<int32_t> lineRows;  ///< The first row of each line drawn (underlines, caret, border here).
  std::vector<uint32_t> fills;    ///< The colour of each rectangle filled.
};

// A device-font field laid out in 0..width by 0..height units.
struct Field {
  TextFieldCore core;
  FixedRenderer* renderer;
  explicit Field(int32_t width, uint32_t extraFlags = TextFieldCore::kWordWrap | TextFieldCore::kMultiline,
                 int32_t version = 10, int32_t height = 1000) {
    core.swfVersion = version;
    core.flags = extraFlags;
    core.renderer = std::make_unique<FixedRenderer>(&core);
    renderer = static_cast<FixedRenderer*>(core.renderer.get());
    core.setLayoutRect(SRECT{0, width, 0, height});
  }
  void set(const std::u16string& text) { core.replaceAllUnits(text); }
};

struct WrapCase {
  const char* name;
  int32_t version;
  int32_t width;
  std::u16string text;
  std::u16string lines;  // "|" between lines (break records shown as \r or \n)
};

std::u16string linesOf(const TextFieldCore& f) {
  std::u16string out;
  for (int32_t i = 0; i < f.lineCount(); ++i) {
    if (i) out += u'|';
    for (const CharRecord& r : f.lines[size_t(i)]->chars) out += char16_t(r.code);
  }
  return out;
}

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, ParagraphsAreCutWhereTheyNoLongerFit) {
  const WrapCase& c = GetParam();
  Field f(c.width, TextFieldCore::kWordWrap | TextFieldCore::kMultiline, c.version);
  f.set(c.text);
  EXPECT_EQ(linesOf(f.core), c.lines);
  int64_t total = 0;
  for (const auto& line : f.core.lines) total += line->count();
  EXPECT_EQ(total, f.core.textLength);
  // Placing again changes nothing.
  f.core.relayoutFrom(0, 0);
  EXPECT_EQ(linesOf(f.core), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    ::testing::Values(
        WrapCase{"wrapAtSpaces", 10, 100, u"aaa bbb ccc", u"aaa bbb |ccc"},
        WrapCase{"exactFit", 10, 100, u"aaaa bbbbb ccc", u"aaaa bbbbb |ccc"},
        WrapCase{"threeLines", 10, 100, u"aaa bbb ccc ddd eee fff", u"aaa bbb |ccc ddd |eee fff"},
        // From SWF 9 on a word longer than the line keeps as many characters as fit.
        WrapCase{"longWord", 10, 100, u"abcdefghijklmno", u"abcdefghij|klmno"},
        WrapCase{"longWordAfterWord", 10, 100, u"ab abcdefghijklmno", u"ab |abcdefghij|klmno"},
        // A hyphen between letters is a break opportunity after it.
        WrapCase{"hyphen", 10, 100, u"aaaa-bbbbbbb", u"aaaa-|bbbbbbb"},
        // Trailing spaces stay on the line even past its right edge.
        WrapCase{"trailingSpaces", 10, 100, u"aaaaaaaaa     b", u"aaaaaaaaa     |b"},
        WrapCase{"carriageReturn", 10, 100, u"ab\rcd", u"ab\r|cd"},
        WrapCase{"lineFeedInLongText", 10, 100, u"aaa bbb ccc\ndd", u"aaa bbb |ccc\n|dd"},
        // A break at the text's end leaves an empty last line.
        WrapCase{"breakAtEnd", 10, 100, u"ab\r", u"ab\r|"},
        WrapCase{"empty", 10, 100, u"", u""},
        WrapCase{"swf8", 8, 100, u"aaa bbb ccc", u"aaa bbb |ccc"},
        // Below SWF 8 the older pass cuts once per line: the same places for plain words.
        WrapCase{"swf7", 7, 100, u"aaa bbb ccc", u"aaa bbb |ccc"},
        WrapCase{"swf7ThreeLines", 7, 100, u"aaa bbb ccc ddd eee fff", u"aaa bbb |ccc ddd |eee fff"},
        WrapCase{"swf7LongWordAfterWord", 7, 100, u"ab abcdefghijklmno", u"ab |abcdefghij|klmno"},
        WrapCase{"swf7SpaceAtTheGuess", 7, 100, u"aaaaaaaaa bbb", u"aaaaaaaaa |bbb"},
        WrapCase{"swf7CarriageReturn", 7, 100, u"ab\rcd", u"ab\r|cd"},
        WrapCase{"swf7BreakAtEnd", 7, 100, u"ab\r", u"ab\r|"},
        WrapCase{"swf7Hyphen", 7, 100, u"aaaa-bbbbbbb", u"aaaa-|bbbbbbb"},
        WrapCase{"swf5", 5, 100, u"aaa bbb ccc ddd", u"aaa bbb |ccc ddd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrapTest, WithoutWordWrapLinesEndOnlyAtBreaks) {
  Field f(100, TextFieldCore::kMultiline);
  f.set(u"aaa bbb ccc ddd\reee");
  EXPECT_EQ(linesOf(f.core), u"aaa bbb ccc ddd\r|eee");
}

TEST(WrapTest, ANarrowerRectanglePlacesTheLinesAgain) {
  Field f(200);
  f.set(u"aaa bbb ccc ddd");
  EXPECT_EQ(linesOf(f.core), u"aaa bbb ccc ddd");
  EXPECT_TRUE(f.core.setLayoutRect(SRECT{0, 80, 0, 1000}));
  EXPECT_EQ(linesOf(f.core), u"aaa bbb |ccc ddd");
  EXPECT_TRUE(f.core.setLayoutRect(SRECT{0, 200, 0, 1000}));
  EXPECT_EQ(linesOf(f.core), u"aaa bbb ccc ddd");
  // A pure move from SWF 8 on lays nothing out.
  EXPECT_FALSE(f.core.setLayoutRect(SRECT{10, 210, 5, 1005}));
}

struct PositionCase {
  const char* name;
  int32_t align;
  int32_t indent, leftMargin, rightMargin;
  std::u16string text;
  int32_t line, offset;
  int32_t x;
};

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, CharactersSitWhereAlignmentAndMarginsPutThem) {
  const PositionCase& c = GetParam();
  Field f(100);
  f.core.defaultParagraph.align = c.align;
  f.core.defaultParagraph.indent = c.indent;
  f.core.defaultParagraph.leftMargin = c.leftMargin;
  f.core.defaultParagraph.rightMargin = c.rightMargin;
  f.set(c.text);
  EXPECT_EQ(int32_t(f.core.charX(c.line, c.offset)), c.x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTest,
    ::testing::Values(PositionCase{"left", 0, 0, 0, 0, u"ab", 0, 1, 10},
                      PositionCase{"lineEnd", 0, 0, 0, 0, u"ab", 0, 2, 20},
                      // Right-aligned text ends one unit left of the right edge.
                      PositionCase{"right", 1, 0, 0, 0, u"ab", 0, 0, 79},
                      PositionCase{"rightMargin", 1, 0, 0, 10, u"ab", 0, 0, 69},
                      PositionCase{"center", 2, 0, 0, 0, u"ab", 0, 0, 40},
                      // Trailing spaces do not push right-aligned or centred text left.
                      PositionCase{"rightTrailingSpace", 1, 0, 0, 0, u"ab  ", 0, 0, 79},
                      PositionCase{"centerTrailingSpace", 2, 0, 0, 0, u"ab ", 0, 0, 40},
                      // The first line of a paragraph is indented; the next is not.
                      PositionCase{"indent", 0, 20, 10, 0, u"aaaa bbbb", 0, 0, 30},
                      PositionCase{"indentSecondLine", 0, 20, 10, 0, u"aaaa bbbb", 1, 0, 10},
                      // A justified line that is not a paragraph's last spreads its spaces.
                      PositionCase{"justifyStart", 3, 0, 0, 0, u"aaa bbb ccc ddd", 0, 0, 0},
                      PositionCase{"justifySecondWord", 3, 0, 0, 0, u"aaa bbb ccc ddd", 0, 4, 70},
                      PositionCase{"justifyLastLine", 3, 0, 0, 0, u"aaa bbb ccc ddd", 1, 4, 40},
                      // A line ending in LF ends its paragraph; one ending in CR is stretched.
                      PositionCase{"justifyEndsParagraph", 3, 0, 0, 0, u"aa bb\ncc", 0, 3, 30},
                      PositionCase{"justifySoftBreak", 3, 0, 0, 0, u"aa bb\rcc", 0, 3, 80},
                      // Without tab stops a tab goes to the next multiple of four half heights (40).
                      PositionCase{"tab", 0, 0, 0, 0, u"a\tb", 0, 2, 40},
                      PositionCase{"tabFromBoundary", 0, 0, 0, 0, u"aaaa\tb", 0, 5, 80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PositionTest, TabStopsInPixelsAndTheirText) {
  Field f(1000);
  f.core.defaultParagraph.parseTabStops("3,5");
  f.set(u"a\tb\tc\td");
  // Stops at 60 and 100 units; right of every stop a tab takes no room.
  EXPECT_EQ(int32_t(f.core.charX(0, 2)), 60);
  EXPECT_EQ(int32_t(f.core.charX(0, 4)), 100);
  EXPECT_EQ(int32_t(f.core.charX(0, 6)), 110);
  ParagraphFormat p;
  p.parseTabStops("10,,3a0");
  EXPECT_EQ(p.tabStops, (std::vector<int32_t>{10, 0, 30}));
  EXPECT_EQ(p.printTabStops(), "10,0,30");
  p.parseTabStops("");
  EXPECT_TRUE(p.tabStops.empty());
}

TEST(PositionTest, CharAtXFindsTheOffsetAtOrBeyondAPoint) {
  Field f(1000);
  f.set(u"abcd");
  EXPECT_EQ(f.core.charAtX(0, -5), 0);
  EXPECT_EQ(f.core.charAtX(0, 20), 2);
  EXPECT_EQ(f.core.charAtX(0, 25), 3);
  EXPECT_EQ(f.core.charAtX(0, 500), 4);
  // Past a text that ends with a break lies the empty line after it.
  f.set(u"ab\r");
  EXPECT_EQ(f.core.lineOf(3), (std::pair<int32_t, int32_t>{1, 0}));
  EXPECT_EQ(f.core.lineOf(1), (std::pair<int32_t, int32_t>{0, 1}));
  EXPECT_EQ(f.core.indexOf(1, 0), 3);
}

TEST(ExtentsTest, MetricsHeightsAndScrollLimits) {
  Field f(100, TextFieldCore::kWordWrap | TextFieldCore::kMultiline, 10, 50);
  f.core.defaultParagraph.leading = 2;
  f.set(u"aa\rbb\rcc\rdd");
  const FieldLineMetrics m = f.core.lineMetrics(0);
  EXPECT_EQ(m.ascent, 16);
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.height, 22);
  // One format, one paragraph: four lines of 22 less the last leading.
  EXPECT_EQ(f.core.textHeight(), 4 * 22 - 2);
  EXPECT_EQ(f.core.textWidth(), 20);
  // 50 units show two lines; the last two fit from line 2 on.
  EXPECT_EQ(f.core.visibleLineCount(), 2);
  EXPECT_EQ(f.core.maxScrollLine(), 2);
  EXPECT_EQ(f.core.setScrollLine(9), 2);
  EXPECT_EQ(f.core.scrollLine, 2);
  f.core.setScrollLine(-3);
  EXPECT_EQ(f.core.scrollLine, 0);
  // A negative leading that makes the height negative gives 0 from SWF 8 on.
  Field g(100, TextFieldCore::kMultiline, 10);
  g.core.defaultParagraph.leading = -30;
  g.set(u"x");
  EXPECT_EQ(g.core.lineMetrics(0).height, 0);
  Field old(100, TextFieldCore::kMultiline, 7);
  old.core.defaultParagraph.leading = -30;
  old.set(u"x");
  EXPECT_EQ(old.core.lineMetrics(0).height, -10);
}

TEST(ExtentsTest, AutoSizeFitsTheBoundsToTheText) {
  struct Case {
    const char* name;
    int32_t autoSize;
    uint32_t flags;
    bool italic;
    SRECT bounds;
  };
  // Text 30 wide and 20 tall; the box grows by 40 on each side; an input
  // field adds half the half height (5) for the caret; italic adds a
  // quarter of the box height.
  const Case cases[] = {
      {"left", 1, TextFieldCore::kReadOnly, false, {100, 210, 50, 150}},
      {"leftInput", 1, 0, false, {100, 215, 50, 150}},
      {"leftItalic", 1, TextFieldCore::kReadOnly, true, {100, 235, 50, 150}},
      {"right", 3, TextFieldCore::kReadOnly, false, {390, 500, 50, 150}},
      {"center", 2, TextFieldCore::kReadOnly, false, {245, 355, 50, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(1000, c.flags);
    f.core.bounds = SRECT{100, 500, 50, 60};
    f.core.autoSize = c.autoSize;
    if (c.italic) f.core.newTextFormat.flags |= ECharFormat::kItalic;
    f.set(u"abc");
    f.core.scrollLine = 3;
    const SRECT b = f.core.computeBounds();
    EXPECT_EQ(b.xmin, c.bounds.xmin);
    EXPECT_EQ(b.xmax, c.bounds.xmax);
    EXPECT_EQ(b.ymin, c.bounds.ymin);
    EXPECT_EQ(b.ymax, c.bounds.ymax);
    EXPECT_EQ(f.core.scrollLine, 0);
  }
}

TEST(DrawTest, RunsAreDrawnAtTheirPlacesOnTheBaseline) {
  Field f(100, TextFieldCore::kWordWrap | TextFieldCore::kMultiline | TextFieldCore::kPassword);
  f.core.defaultParagraph.align = 2;
  f.set(u"ab\rcde");
  f.core.drawTextField(nullptr);
  ASSERT_EQ(f.renderer->drawn.size(), 5u);
  // Centred: "ab" from 40, "cde" from 35; baselines at the ascents of lines 0 and 1.
  EXPECT_EQ(f.renderer->drawn[0].x, 40);
  EXPECT_EQ(f.renderer->drawn[0].y, 16);
  EXPECT_EQ(f.renderer->drawn[2].x, 35);
  EXPECT_EQ(f.renderer->drawn[2].y, 20 + 16);
  // A password field draws one '*' per code unit.
  for (const auto& d : f.renderer->drawn) EXPECT_EQ(d.code, uint32_t('*'));
}

// While a native text view edits the field, the view shows the text and the
// caret: the field draws its background and border only.
TEST(DrawTest, AFieldHiddenForNativeEditingDrawsOnlyItsBackgroundAndBorder) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    Field f(100, TextFieldCore::kMultiline | TextFieldCore::kBorder | TextFieldCore::kDrawBackground |
                     (hidden ? TextFieldCore::kHiddenForNativeInput : 0));
    f.core.backgroundColor = 0xFF00FF00;
    f.core.newTextFormat.flags |= ECharFormat::kUnderline;
    f.set(u"ab");
    f.core.hasFocus = true;
    f.core.selectionStart = f.core.selectionEnd = 1;
    f.core.drawTextField(nullptr);
    EXPECT_EQ(f.renderer->fills, std::vector<uint32_t>{0xFF00FF00});
    // Four border sides, then (shown) the underlines of the runs either side of the caret, and the caret.
    EXPECT_EQ(f.renderer->lineRows.size(), hidden ? 4u : 7u);
    EXPECT_EQ(f.renderer->drawn.size(), hidden ? 0u : 2u);
  }
}

// Only some rows of the field show (a scroll rectangle above it): a line
// wholly above them draws its underline but not its glyphs, a line partly
// inside draws whole, and the pass stops at the first line below them.
TEST(DrawTest, LinesOutsideTheRowsThatShowAreCulled) {
  struct Case {
    const char* name;
    bool culled;
    int32_t top, bottom;
    std::u16string glyphs;
    std::vector<int32_t> underlines;
  };
  // Lines of 20 units from 0; each underline 18 below its line's top.
  for (const Case& c : {Case{"all", false, 0, 0, u"abcdefg", {18, 38, 58, 78, 98, 118, 138}},
                        Case{"middle", true, 45, 95, u"cde", {18, 38, 58, 78, 98}},
                        Case{"lineEdges", true, 40, 80, u"cd", {18, 38, 58, 78}},
                        Case{"aboveAll", true, 200, 260, u"", {18, 38, 58, 78, 98, 118, 138}}}) {
    SCOPED_TRACE(c.name);
    Field f(100);
    f.core.newTextFormat.flags |= ECharFormat::kUnderline;
    f.set(u"a\rb\rc\rd\re\rf\rg");
    TextDrawTarget target;
    target.culled = c.culled;
    target.visibleTop = c.top;
    target.visibleBottom = c.bottom;
    f.core.drawTextField(&target);
    std::u16string glyphs;
    for (const auto& d : f.renderer->drawn) glyphs += char16_t(d.code);
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(f.renderer->lineRows, c.underlines);
  }
}

TEST(FormatTableTest, InterningSharesEqualFormats) {
  TextFieldCore field;
  ECharFormat a;
  a.init("Face", -240, 0, 0xFF000000, 10);
  a.setTarget("_Blank");
  ECharFormat b = a;
  b.setTarget("_blank");  // targets compare without case
  const uint16_t ia = field.internCharFormat(a);
  EXPECT_EQ(field.internCharFormat(b), ia);
  b.setUrl("X", true);
  EXPECT_NE(field.internCharFormat(b), ia);
  ParagraphFormat p;
  const uint16_t ip = field.internParagraphFormat(p);
  EXPECT_EQ(field.internParagraphFormat(p), ip);
  p.parseTabStops("4");
  EXPECT_NE(field.internParagraphFormat(p), ip);
  // Recolouring reaches present text.
  field.replaceAllUnits(u"xy");
  field.setTextColorAll(0xFF112233);
  EXPECT_EQ(field.charFormat(field.lines[0]->chars[0].charFormat).color, 0xFF112233u);
  EXPECT_EQ(field.textRuns(0, -1).size(), 1u);
}

struct BreakCase {
  const char* name;
  char16_t previous, next;
  int32_t language;
  bool allowed, allowedSwf8;
};

class BreakRuleTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakRuleTest, PairsBreakByTheTables) {
  const BreakCase& c = GetParam();
  EXPECT_EQ(breakAllowed(c.previous, c.next, c.language), c.allowed);
  EXPECT_EQ(breakAllowedSwf8(c.previous, c.next, c.language), c.allowedSwf8);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, BreakRuleTest,
    ::testing::Values(BreakCase{"afterSpace", u' ', u'a', 1, true, true},
                      BreakCase{"beforeSpace", u'a', u' ', 1, true, true},
                      BreakCase{"beforeSpaceLanguage0", u'a', u' ', 0, false, false},
                      BreakCase{"afterHyphen", u'-', u'a', 1, true, true},
                      BreakCase{"beforeHyphen", u'a', u'-', 1, true, false},
                      BreakCase{"letters", u'a', u'b', 1, false, false},
                      BreakCase{"digitPercent", u'5', u'%', 1, false, false},
                      BreakCase{"ideographs", u'\u4E00', u'\u4E8C', 1, true, true},
                      BreakCase{"beforeIdeographicFullStop", u'\u4E00', u'\u3002', 1, false, false},
                      BreakCase{"afterLeftCornerBracket", u'\u300C', u'\u4E00', 1, false, false},
                      BreakCase{"fullWidthDollarDigit", u'\uFF04', u'1', 1, false, false},
                      BreakCase{"digitFullWidthPercent", u'1', u'\uFF05', 1, false, false},
                      BreakCase{"smallYuAfterIdeograph", u'\u4E00', u'\uFF6D', 1, false, false},
                      BreakCase{"ideographsLanguage0", u'\u4E00', u'\u4E8C', 0, false, false},
                      BreakCase{"surrogatePair", u'\xD83D', u'\xDE00', 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BreakRuleTest, TheFieldAsksByItsVersion) {
  TextFieldCore field;
  field.swfVersion = 10;
  field.replaceAllUnits(u"\u4E00\u3002");
  // From SWF 10 on only the character before the position decides.
  EXPECT_TRUE(field.isBreakAfter(0));
  field.swfVersion = 9;
  EXPECT_FALSE(field.isBreakAfter(0));
  EXPECT_FALSE(field.isBreakAfter(1));  // the end of the text
  EXPECT_TRUE(legacyBreakAllowed(' ', 'a', false));
  EXPECT_FALSE(legacyBreakAllowed('a', ' ', false));
}

// The display side as a record: what the field asked of it.
class RecordingImageHost final : public EmbeddedImageHost {
 public:
  bool allowsImageSource(const std::string& source) override { return source != "refused"; }
  void createImage(EmbeddedImage& image) override {
    made.push_back(image.source);
    image.node = reinterpret_cast<DisplayNode*>(uintptr_t(made.size()));  // a token; never followed
  }
  void removeImage(EmbeddedImage& image) override { removed.push_back(image.source); }
  void moveImage(EmbeddedImage& image, double x, double y) override { placed[image.source] = {x, y}; }
  bool contentSize(EmbeddedImage&, int32_t* w, int32_t* h) override {
    *w = arrivedWidth;
    *h = arrivedHeight;
    return arrivedWidth > 0;
  }
  void scaleImage(EmbeddedImage& image, double sx, double sy) override { scaled[image.source] = {sx, sy}; }
  void clipImage(EmbeddedImage& image) override { clipped.push_back(image.source); }

  std::vector<std::string> made, removed, clipped;
  std::map<std::string, std::pair<double, double>> placed, scaled;
  int32_t arrivedWidth = 0, arrivedHeight = 0;
};

struct ImageField : Field {
  RecordingImageHost* host;
  explicit ImageField(int32_t version = 10) : Field(1000, TextFieldCore::kWordWrap | TextFieldCore::kMultiline, version) {
    core.flags |= TextFieldCore::kHtml;
    core.bounds = SRECT{0, 20000, 0, 20000};
    auto made = std::make_unique<RecordingImageHost>();
    host = made.get();
    core.imageHost = std::move(made);
  }
  std::string html() const { return core.exportHtml(0, core.textLength); }
};

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "aaaa ";
  return out;
}

// An image before the text: the lines beside it make room on its side (its
// width and both spaces, 36 pixels = 720 units here) for as long as its box
// reaches down (two lines of 20), then the text takes the whole width again.
// The node sits at its spaces from the field's edge, below SWF 9 four
// pixels further in on the right.
TEST(ImageFlowTest, TheLinesBesideAnImageMakeRoomForIt) {
  struct Case {
    const char* name;
    int32_t version;
    const char* align;
    int32_t lineStart;  ///< x of the first character of the two lines beside it
    double x;
  };
  const Case cases[] = {
      {"left", 10, "left", 720, 8 + 2},
      {"right", 10, "right", 0, 1000 - 20 - 8},
      {"rightBelowSwf9", 8, "right", 0, 1000 - 4 - 20 - 8},
      {"rightOlderPass", 7, "right", 0, 1000 - 4 - 20 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageField f(c.version);
    f.core.importHtmlText(std::string("<img src=\"pic\" width=\"20\" height=\"2\" vspace=\"0\" align=\"") + c.align +
                          "\">" + words(40));
    ASSERT_EQ(f.core.images.size(), 1u);
    EXPECT_EQ(f.core.images[0]->position, 0);
    EXPECT_TRUE(f.core.images[0]->atStart);
    EXPECT_EQ(f.core.textLength, 1 + 200);
    EXPECT_EQ(f.host->made, std::vector<std::string>{"pic"});
    ASSERT_GE(f.core.lineCount(), 3);
    EXPECT_EQ(int32_t(f.core.charX(0, 0)), c.lineStart);
    EXPECT_EQ(int32_t(f.core.charX(1, 0)), c.lineStart);
    EXPECT_EQ(int32_t(f.core.charX(2, 0)), 0);
    // 28 characters fit beside it (and the space after the last word), 100 below it.
    EXPECT_LE(f.core.lines[0]->count(), 29);
    EXPECT_LE(f.core.lines[1]->count(), 29);
    EXPECT_GE(f.core.lines[2]->count(), 95);
    ASSERT_EQ(f.host->placed.count("pic"), 1u);
    EXPECT_DOUBLE_EQ(f.host->placed["pic"].first, c.x);
    EXPECT_DOUBLE_EQ(f.host->placed["pic"].second, c.version >= 9 ? 2 : 0);
  }
}

// The tag's text is kept in the placeholder's format and written back in a
// fixed order; align is "right" only when written so; before SWF 7, and
// where the content may not show the source, the tag is dropped.
TEST(ImageFlowTest, TheTagIsKeptAndWrittenBack) {
  ImageField f;
  f.core.importHtmlText("x<img hspace=\"3\" id=\"i1\" align=\"Right\" src=\"pic.png\" height=\"9\" alt=\"a star\" "
                        "width=\"12\" checkPolicyFile=\"TRUE\">y");
  ASSERT_EQ(f.core.images.size(), 1u);
  const EmbeddedImage& image = *f.core.images[0];
  EXPECT_TRUE(image.isFile);
  EXPECT_FALSE(image.alignRight);
  EXPECT_EQ(image.position, 1);
  EXPECT_EQ(image.hspace, 3);
  EXPECT_EQ(image.id, "i1");
  EXPECT_NE(f.html().find("<IMG SRC=\"pic.png\" WIDTH=\"12\" HEIGHT=\"9\" ALT=\"a star\" ID=\"i1\" ALIGN=\"left\" "
                          "HSPACE=\"3\" CHECKPOLICYFILE=\"true\">"),
            std::string::npos)
      << f.html();
  // Read back, the same image (its placeholder, written as text, comes back as a space after it).
  ImageField again;
  again.core.importHtmlText(f.html());
  ASSERT_EQ(again.core.images.size(), 1u);
  EXPECT_EQ(again.core.images[0]->width, 12);
  EXPECT_EQ(again.core.images[0]->id, "i1");
  EXPECT_EQ(again.core.images[0]->position, 1);
  for (const char* refused : {"<img src=\"refused\">", "<img width=\"3\">"}) {
    ImageField g;
    g.core.importHtmlText(std::string("a") + refused + "b");
    EXPECT_TRUE(g.core.images.empty()) << refused;
    EXPECT_EQ(g.core.textLength, 2) << refused;
  }
  ImageField old(6);
  old.core.importHtmlText("a<img src=\"pic\">b");
  EXPECT_TRUE(old.core.images.empty());
  EXPECT_EQ(old.core.textLength, 2);
}

// Deleting an image's character takes the image away; deleting text before
// one moves it back; typing before it moves it on; new text removes all.
TEST(ImageFlowTest, ImagesFollowTheirCharacters) {
  ImageField f;
  f.core.importHtmlText("ab<img src=\"one\" width=\"5\" height=\"5\">cd<img src=\"two\" width=\"5\" height=\"5\">ef");
  ASSERT_EQ(f.core.images.size(), 2u);
  EXPECT_EQ(f.core.images[1]->position, 5);
  f.core.deleteRange(0, 1);
  EXPECT_EQ(f.core.images[0]->position, 1);
  EXPECT_EQ(f.core.images[1]->position, 4);
  f.core.setSelection(0, 0, TextFieldCore::CaretView::Quiet, false);
  f.core.insertChars(u"xyz", 3, false);
  EXPECT_EQ(f.core.images[0]->position, 4);
  f.core.deleteRange(4, 5);
  ASSERT_EQ(f.core.images.size(), 1u);
  EXPECT_EQ(f.core.images[0]->source, "two");
  EXPECT_EQ(f.core.images[0]->position, 6);
  EXPECT_EQ(f.host->removed, std::vector<std::string>{"one"});
  f.core.replaceAllUnits(u"plain");
  EXPECT_TRUE(f.core.images.empty());
  EXPECT_EQ(f.host->removed, (std::vector<std::string>{"one", "two"}));
}

// A file without a given size waits for its content: then it takes the
// content's size and the text makes room; one with a given box is scaled
// into it instead.
TEST(ImageFlowTest, AFileTakesItsContentsSizeWhenItArrives) {
  ImageField f;
  f.core.importHtmlText("<img src=\"pic.png\" vspace=\"0\">" + words(40));
  ASSERT_EQ(f.core.images.size(), 1u);
  EXPECT_EQ(f.host->placed.count("pic.png"), 0u);
  EXPECT_EQ(int32_t(f.core.charX(0, 0)), 0);
  EXPECT_FALSE(f.core.refreshImages());
  f.host->arrivedWidth = 20;
  f.host->arrivedHeight = 2;
  EXPECT_TRUE(f.core.refreshImages());
  EXPECT_EQ(f.core.images[0]->width, 20);
  EXPECT_EQ(int32_t(f.core.charX(0, 0)), 720);
  EXPECT_EQ(f.host->placed.count("pic.png"), 1u);
  EXPECT_FALSE(f.core.refreshImages());  // once

  ImageField boxed;
  boxed.core.importHtmlText("<img src=\"pic.png\" width=\"40\" height=\"10\">x");
  boxed.host->arrivedWidth = 20;
  boxed.host->arrivedHeight = 40;
  EXPECT_FALSE(boxed.core.refreshImages());
  ASSERT_EQ(boxed.host->scaled.count("pic.png"), 1u);
  EXPECT_DOUBLE_EQ(boxed.host->scaled["pic.png"].first, 2);
  EXPECT_DOUBLE_EQ(boxed.host->scaled["pic.png"].second, 0.25);
}

}  // namespace
}  // namespace qz
