// Editing a classic text field: the restriction's character sets, insertion
// at the caret (line breaks, maxChars, overwrite, filtering), and keys
// through the binding and command tables (moves, deletions, words, pages,
// clipboard, textInput refusals), on a renderer of fixed metrics (every
// character 10 units wide, lines 20 high) and a host that records events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text/FormatKeepingRenderer.h"
#include "text/fields/TextEditing.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRestrict.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {
namespace {

class EditingRenderer final : public test::FormatKeepingRenderer {
 public:
  explicit EditingRenderer(TextFieldCore* field) : FormatKeepingRenderer(field) {}
  void drawLine(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {}
  int32_t measureDeviceRun(const CharRecord*, int32_t count, int32_t, double*, CGContext*) override {
    return 10 * count;
  }
  void drawDeviceRun(const CharRecord*, int32_t, uint32_t, int32_t, int32_t, int32_t) override {}
  void fillDeviceRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) override {
    *ascent = 16;
    *descent = 4;
    *tabUnit = 10;
  }
};

struct RecordingEditHost final : TextEditHost {
  bool textInput(std::u16string_view text) override {
    inputs.emplace_back(text);
    return refuse;
  }
  bool clipboardHasText() override { return !clipboard.empty(); }
  std::u16string clipboardText() override { return clipboard; }
  void setClipboardText(std::u16string_view text) override { clipboard = text; }
  bool insertMode() override { return insert; }
  void setInsertMode(bool on) override { insert = on; }

  std::vector<std::u16string> inputs;
  std::u16string clipboard;
  bool refuse = false;
  bool insert = true;
};

// An input field of `width` units, laid out in device mode.
struct EditField {
  TextFieldCore core;
  RecordingEditHost host;
  explicit EditField(uint32_t flags = TextFieldCore::kMultiline, int32_t version = 10, int32_t width = 1000,
                     int32_t height = 1000) {
    core.swfVersion = version;
    core.flags = flags;
    core.renderer = std::make_unique<EditingRenderer>(&core);
    core.setLayoutRect(SRECT{0, width, 0, height});
  }
  EditField& text(const std::u16string& t) {
    core.replaceAllUnits(t);
    return *this;
  }
  EditField& select(int64_t a, int64_t b) {
    core.setSelection(a, b, TextFieldCore::CaretView::Quiet, false);
    return *this;
  }
  bool key(uint32_t code, uint8_t mask = 0) {
    TextKey k;
    k.code = code;
    k.special = true;
    k.control = mask & 1;
    k.option = mask & 2;
    k.shift = mask & 4;
    k.command = mask & 8;
    return handleTextKey(core, k, host);
  }
  bool type(const std::u16string& t) { return typeText(core, t, host); }
  std::u16string lines() const {
    std::u16string out;
    for (int32_t i = 0; i < core.lineCount(); ++i) {
      if (i) out += u'|';
      for (const CharRecord& r : core.lines[size_t(i)]->chars) out += r.code == 10 ? u'~' : char16_t(r.code);
    }
    return out;
  }
  std::u16string plain() const { return core.textWithLineSeparators(u"\n"); }
};

// ---- Restriction -------------------------------------------------------------------------------

struct RestrictCase {
  const char* name;
  std::u16string source;
  int32_t version;
  std::u16string allowed, refused;
};

class RestrictSetTest : public ::testing::TestWithParam<RestrictCase> {};

TEST_P(RestrictSetTest, TheSourceGivesTheCharactersTypedTextMayHold) {
  const RestrictCase& c = GetParam();
  RestrictTable table;
  table.parse(c.source, true, c.version);
  for (char16_t u : c.allowed) EXPECT_NE(table.admit(u), 0) << char(u);
  for (char16_t u : c.refused) EXPECT_EQ(table.admit(u), 0) << char(u);
  // One refused unit refuses a whole text.
  if (!c.refused.empty()) {
    EXPECT_FALSE(table.allows(c.allowed + c.refused.substr(0, 1)));
  }
  if (table.active()) {
    EXPECT_TRUE(table.allows(c.allowed));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RestrictSetTest,
    ::testing::Values(RestrictCase{"upperRange", u"A-Z", 10, u"AQZaqz\r\n", u"0-@"},
                      RestrictCase{"allButDigits", u"^0-9", 10, u"aZ-!", u"059"},
                      RestrictCase{"rangeWithHole", u"a-z^q", 10, u"abpr", u"qQ1"},
                      RestrictCase{"escapedHyphen", u"\\-", 10, u"-", u"a0\\"},
                      RestrictCase{"reversedRange", u"z-a", 10, u"\n", u"amz"},
                      RestrictCase{"leadingHyphen", u"-5", 10, u"\x01" u"05", u"6a"},
                      RestrictCase{"escapedCaret", u"\\^a", 10, u"^a", u"b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestrictSetTest, AnEmptySourceBlocksTypingFromSwf9AndAllowsItBefore) {
  EditField nine(TextFieldCore::kMultiline, 9);
  const std::u16string empty;
  nine.core.setRestrict(&empty);
  EXPECT_FALSE(nine.core.restrictAllows(u"a"));
  EXPECT_TRUE(nine.core.restrictAllows(u"\r\n"));
  nine.type(u"ab\ncd");
  EXPECT_EQ(nine.plain(), u"\n");

  EditField eight(TextFieldCore::kMultiline, 8);
  eight.core.setRestrict(&empty);
  EXPECT_TRUE(eight.core.restrictAllows(u"a"));
  eight.type(u"ab");
  EXPECT_EQ(eight.plain(), u"ab");
  // Cleared: everything again.
  nine.core.setRestrict(nullptr);
  EXPECT_TRUE(nine.core.restrictAllows(u"xyz"));
}

TEST(RestrictSetTest, TypedLettersTakeTheAllowedCaseAndScriptTextIsNotFiltered) {
  EditField f;
  const std::u16string upper = u"A-Z";
  f.core.setRestrict(&upper);
  f.type(u"ab1");
  EXPECT_EQ(f.plain(), u"AB");
  const std::u16string digits = u"0-9";
  f.core.setRestrict(&digits);
  f.type(u"x2\ny");
  EXPECT_EQ(f.plain(), u"AB2\n");
  // Text that is not user input passes as it is.
  f.core.insertChars(u"zz", 2, false);
  EXPECT_EQ(f.plain(), u"AB2\nzz");
}

// ---- Insertion ---------------------------------------------------------------------------------

TEST(InsertCharsTest, LineBreaksInTheMiddleOfALineSplitIt) {
  EditField f;
  f.text(u"abcd").select(2, 2);
  f.core.insertChars(u"X\nY\nZ", 5, false);
  EXPECT_EQ(f.lines(), u"abX~|Y~|Zcd");
  EXPECT_EQ(f.core.textLength, 9);
  EXPECT_EQ(f.core.selectionEnd, 7);
  EXPECT_EQ(f.core.selectionStart, 7);
  // At the end of the text a final break leaves an empty last line for the caret.
  f.select(9, 9);
  f.core.insertChars(u"\n", 1, false);
  EXPECT_EQ(f.lines(), u"abX~|Y~|Zcd~|");
  f.core.insertChars(u"e", 1, false);
  EXPECT_EQ(f.lines(), u"abX~|Y~|Zcd~|e");
}

TEST(InsertCharsTest, ASelectionIsReplacedAndAnEmptyInsertionDeletesItFromSwf8) {
  EditField seven(TextFieldCore::kMultiline, 7);
  seven.text(u"hello").select(1, 4);
  seven.core.insertChars(u"", 0, false);
  EXPECT_EQ(seven.plain(), u"hello");
  EditField eight(TextFieldCore::kMultiline, 8);
  eight.text(u"hello").select(1, 4);
  eight.core.insertChars(u"", 0, false);
  EXPECT_EQ(eight.plain(), u"ho");
  eight.text(u"a\nb\nc").select(4, 1);
  eight.core.insertChars(u"Z", 1, false);
  EXPECT_EQ(eight.lines(), u"aZc");
  EXPECT_EQ(eight.core.selectionEnd, 2);
}

TEST(InsertCharsTest, MaxCharsLimitsTypingAndOverwriteStillReplaces) {
  EditField f;
  f.text(u"abcde").select(5, 5);
  f.core.maxChars = 5;
  f.type(u"x");
  EXPECT_EQ(f.plain(), u"abcde");
  f.core.maxChars = 7;
  f.type(u"xyz");
  EXPECT_EQ(f.plain(), u"abcdexy");
  // Overwrite mode: a character replacing one inside the text is still accepted.
  f.host.insert = false;
  f.select(1, 1);
  f.type(u"Q");
  EXPECT_EQ(f.plain(), u"aQcdexy");
  EXPECT_EQ(f.core.selectionEnd, 2);
  // Script insertion ignores the limit.
  f.core.insertChars(u"123", 3, false);
  EXPECT_EQ(f.plain(), u"aQ123cdexy");
}

TEST(InsertCharsTest, ReadOnlyFieldsTakeNoTypingAndTextInputCanRefuse) {
  EditField f(TextFieldCore::kMultiline | TextFieldCore::kReadOnly);
  f.text(u"ab");
  EXPECT_TRUE(typeCharacter(f.core, u"x", f.host));
  EXPECT_EQ(f.plain(), u"ab");
  EXPECT_TRUE(f.host.inputs.empty());

  EditField g;
  g.host.refuse = true;
  EXPECT_FALSE(typeCharacter(g.core, u"x", g.host));
  EXPECT_EQ(g.plain(), u"");
  ASSERT_EQ(g.host.inputs.size(), 1u);
  EXPECT_EQ(g.host.inputs[0], u"x");
  // Below SWF 6 nothing is asked.
  EditField five(TextFieldCore::kMultiline, 5);
  five.host.refuse = true;
  five.type(u"ok");
  EXPECT_EQ(five.plain(), u"ok");
  EXPECT_TRUE(five.host.inputs.empty());
}

TEST(InsertCharsTest, TypingFollowsTheFormatOfTheCharacterBeforeTheCaret) {
  EditField f;
  f.text(u"ab");
  f.core.newTextFormat.color = 0xFF0000FF;
  f.select(2, 2);
  f.type(u"c");
  f.core.setSelection(1, 1, TextFieldCore::CaretView::Quiet, true);
  f.type(u"x");
  // "x" follows "a" (black), so the blue format ends with "c".
  const auto runs = f.core.textRuns(0, -1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].second, 3);
  EXPECT_EQ(runs[1].first, 3);
  EXPECT_EQ(runs[1].second, 4);
  f.core.restoreCaretFormat();
  EXPECT_EQ(f.core.newTextFormat.color, 0xFF0000FFu);
}

// ---- Keys --------------------------------------------------------------------------------------

TEST(EditKeyTest, SpacesAndNewlines) {
  EditField f;
  EXPECT_TRUE(f.key(32, 4));  // Shift+Space
  EXPECT_TRUE(f.key(32, 2));  // Option+Space
  EXPECT_TRUE(f.key(32, 6));  // Option+Shift+Space
  EXPECT_TRUE(f.key(13));
  EXPECT_EQ(f.plain(), u" \u00A0\u00A0\n");
  EditField single(0);
  EXPECT_FALSE(single.key(13));  // reaches other listeners
  EXPECT_EQ(single.plain(), u"");
  EXPECT_EQ(editCommandForKey(TextKey{13, true, true, false, false, false}), nullptr);
}

struct MoveCase {
  const char* name;
  std::u16string text;
  int64_t start, end;  // selection before
  uint32_t key;
  uint8_t mask;
  std::u16string after;
  int64_t newStart, newEnd;
};

class EditMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(EditMoveTest, KeysMoveTheCaretAndEditTheText) {
  const MoveCase& c = GetParam();
  EditField f;
  f.text(c.text).select(c.start, c.end);
  f.key(c.key, c.mask);
  EXPECT_EQ(f.plain(), c.after);
  EXPECT_EQ(f.core.selectionStart, c.newStart);
  EXPECT_EQ(f.core.selectionEnd, c.newEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditMoveTest,
    ::testing::Values(
        MoveCase{"rightCollapsesToUpperEnd", u"abcdefgh", 2, 5, 2, 0, u"abcdefgh", 5, 5},
        MoveCase{"rightCollapsesReversed", u"abcdefgh", 5, 2, 2, 0, u"abcdefgh", 5, 5},
        MoveCase{"leftCollapsesToLowerEnd", u"abcdefgh", 5, 2, 1, 0, u"abcdefgh", 2, 2},
        MoveCase{"shiftLeftExtends", u"abcdefgh", 5, 5, 1, 4, u"abcdefgh", 5, 4},
        MoveCase{"leftStopsAtZero", u"ab", 0, 0, 1, 0, u"ab", 0, 0},
        MoveCase{"rightOverSurrogatePair", u"a\U0001F600b", 1, 1, 2, 0, u"a\U0001F600b", 3, 3},
        MoveCase{"backspaceEmoji", u"a\U0001F600b", 3, 3, 8, 0, u"ab", 1, 1},
        MoveCase{"deleteForwardEmoji", u"a\U0001F600b", 1, 1, 6, 0, u"ab", 1, 1},
        MoveCase{"backspaceAtStart", u"ab", 0, 0, 8, 0, u"ab", 0, 0},
        MoveCase{"backspaceJoinsLines", u"ab\ncd", 3, 3, 8, 0, u"abcd", 2, 2},
        MoveCase{"deleteSelection", u"abcdef", 1, 4, 6, 0, u"aef", 1, 1},
        MoveCase{"wordRight", u"abc  def", 0, 0, 2, 2, u"abc  def", 5, 5},
        MoveCase{"wordLeft", u"abc  def", 7, 7, 1, 2, u"abc  def", 5, 5},
        MoveCase{"wordLeftOverSpaces", u"abc  def", 5, 5, 1, 2, u"abc  def", 0, 0},
        MoveCase{"deleteWordForward", u"abc  def", 0, 0, 6, 2, u"  def", 0, 0},
        MoveCase{"deleteWordBackward", u"abc def", 7, 7, 8, 2, u"abc ", 4, 4},
        MoveCase{"documentStartExtends", u"abcdefgh", 7, 7, 3, 4, u"abcdefgh", 0, 7},
        MoveCase{"documentEnd", u"abc\ndef", 1, 1, 4, 0, u"abc\ndef", 7, 7},
        MoveCase{"lineStart", u"abc\ndef", 6, 6, 1, 8, u"abc\ndef", 4, 4},
        MoveCase{"lineEndBeforeBreak", u"abc\ndef", 1, 1, 2, 8, u"abc\ndef", 3, 3},
        MoveCase{"paragraphEnd", u"ab cd\nef", 1, 1, 15, 2, u"ab cd\nef", 5, 5},
        MoveCase{"selectAll", u"abc", 1, 1, 12, 0, u"abc", 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditKeyTest, VerticalMovesKeepTheCaretsColumn) {
  EditField f;
  f.text(u"abcdef\nab\nabcdef").select(5, 5);
  EXPECT_TRUE(f.key(15));  // down: line 1 is shorter, the caret goes to its end
  EXPECT_EQ(f.core.selectionEnd, 9);
  EXPECT_TRUE(f.key(15));  // down again: back in column 5
  EXPECT_EQ(f.core.selectionEnd, 15);
  EXPECT_TRUE(f.key(14, 4));  // shift+up extends
  EXPECT_EQ(f.core.selectionStart, 15);
  EXPECT_EQ(f.core.selectionEnd, 9);
  f.select(1, 1);
  EXPECT_TRUE(f.key(14));  // up on line 0: nothing moves
  EXPECT_EQ(f.core.selectionEnd, 1);
}

TEST(EditKeyTest, PagesMoveTheViewAndTheCaret) {
  // Lines are 20 high: five fit in 100 units.
  EditField f(TextFieldCore::kMultiline, 10, 1000, 100);
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += u"line\n";
  f.text(text).select(2, 2);
  EXPECT_TRUE(f.key(17));
  EXPECT_EQ(f.core.scrollLine, 5);
  EXPECT_EQ(f.core.lineOf(f.core.selectionEnd), std::make_pair(5, 2));
  EXPECT_TRUE(f.key(16));
  EXPECT_EQ(f.core.scrollLine, 0);
  EXPECT_EQ(f.core.lineOf(f.core.selectionEnd), std::make_pair(0, 2));
  // The caret scrolled into view at the end.
  EXPECT_TRUE(f.key(4));
  EXPECT_EQ(f.core.scrollLine, f.core.maxScrollLine());
}

TEST(EditKeyTest, FieldFlagsGateTheCommands) {
  EditField readOnly(TextFieldCore::kMultiline | TextFieldCore::kReadOnly);
  readOnly.text(u"abc").select(3, 3);
  EXPECT_FALSE(readOnly.key(8));
  EXPECT_EQ(readOnly.plain(), u"abc");
  EXPECT_TRUE(readOnly.key(1));  // still selectable: the caret moves
  EXPECT_EQ(readOnly.core.selectionEnd, 2);

  EditField noSelect(TextFieldCore::kMultiline | TextFieldCore::kNoSelect);
  noSelect.text(u"abc").select(3, 3);
  for (uint32_t key : {1u, 2u, 3u, 4u, 12u, 14u, 15u}) EXPECT_FALSE(noSelect.key(key)) << key;
  EXPECT_EQ(noSelect.core.selectionEnd, 3);
  EXPECT_TRUE(noSelect.key(8));  // editable: deletion still works
  EXPECT_EQ(noSelect.plain(), u"ab");

  EditField field;
  EXPECT_FALSE(field.key(5));  // ToggleInsert flips the mode but leaves the key unhandled
  EXPECT_FALSE(field.host.insert);
  EXPECT_FALSE(executeEditCommand(field.core, "NoSuchCommand", field.host));
}

TEST(EditKeyTest, CutCopyAndPasteGoThroughTheClipboard) {
  EditField f;
  f.text(u"hello world").select(0, 5);
  EXPECT_TRUE(f.key(10));
  EXPECT_EQ(f.host.clipboard, u"hello");
  f.select(5, 11);
  EXPECT_TRUE(f.key(9));
  EXPECT_EQ(f.host.clipboard, u" world");
  EXPECT_EQ(f.plain(), u"hello");
  f.select(0, 0);
  EXPECT_TRUE(f.key(11));
  EXPECT_EQ(f.plain(), u" worldhello");
  EXPECT_EQ(f.core.selectionEnd, 6);
  // The paste is announced as one textInput; refused, nothing enters.
  EXPECT_EQ(f.host.inputs.back(), u" world");
  f.host.refuse = true;
  EXPECT_FALSE(f.key(11));
  EXPECT_EQ(f.plain(), u" worldhello");
  // Nothing selected: nothing to copy or cut; a password field copies nothing.
  f.host.clipboard = u"kept";
  EXPECT_FALSE(f.key(10));
  EditField secret(TextFieldCore::kPassword);
  secret.text(u"pin").select(0, 3);
  EXPECT_FALSE(secret.key(10));
  EXPECT_FALSE(secret.key(9));
  EXPECT_EQ(secret.host.clipboard, u"");
  // An empty clipboard leaves paste unhandled.
  EXPECT_FALSE(secret.key(11));
}

TEST(EditKeyTest, PastedLineBreaksFollowTheField) {
  EditField single(0);
  single.host.clipboard = u"a\r\nb\nc";
  single.key(11);
  EXPECT_EQ(single.plain(), u"abc");
  EditField thirteen(TextFieldCore::kMultiline, 13);
  thirteen.host.clipboard = u"a\rb";
  thirteen.key(11);
  EXPECT_EQ(thirteen.lines(), u"a~|b");
}

// ---- A large paste ----------------------------------------------------------------------------

// `count` lines of one to four short words, ended by either break, none wider than the field.
std::u16string manyLines(int32_t count, char16_t letter) {
  std::u16string text;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t w = 0; w <= i % 4; ++w) text += std::u16string(size_t(1 + (i + w) % 3), char16_t(letter + w)) + u" ";
    text += i % 5 == 4 ? u"\r\n" : u"\n";
  }
  return text;
}

struct PasteCase {
  const char* name;
  int32_t version;
  uint32_t flags;
};

void PrintTo(const PasteCase& c, std::ostream* out) { *out << c.name; }

class LargePasteTest : public ::testing::TestWithParam<PasteCase> {};

// A paste of thousands of lines inside a line of a long text holds what the whole text set at
// once holds, and ten times the text moves about ten times the lines: a paste that went in
// line by line moved every line after the caret for each line it brought, a hundred times.
TEST_P(LargePasteTest, AManyLinePasteHoldsTheTextSetAtOnceAndMovesLinesInProportion) {
  const PasteCase& c = GetParam();
  auto paste = [&](int32_t count) {
    const std::u16string before = manyLines(count, u'a'), pasted = manyLines(count, u'P');
    // Inside a word of a line a third of the way in: the rest of that line ends the paste's last line.
    const int64_t caret = int64_t(before.find(u"bb", before.size() / 3)) + 1;
    EditField f(c.flags, c.version, 300);
    f.text(before).select(caret, caret);
    f.host.clipboard = pasted;
    f.core.lineMoves = 0;
    f.core.placementWork = 0;
    EXPECT_TRUE(f.key(11));
    EditField whole(c.flags, c.version, 300);
    whole.text(before.substr(size_t(0), size_t(caret)) + pasted + before.substr(size_t(caret)));
    EXPECT_EQ(f.core.textLength, whole.core.textLength) << count;
    EXPECT_EQ(f.plain(), whole.plain()) << count;
    EXPECT_EQ(f.lines(), whole.lines()) << count;
    EXPECT_EQ(f.core.selectionStart, caret + int64_t(pasted.size())) << count;
    EXPECT_EQ(f.core.selectionEnd, caret + int64_t(pasted.size())) << count;
    return std::pair{f.core.lineMoves, f.core.placementWork};
  };
  const auto [smallMoves, smallRecords] = paste(300);
  const auto [largeMoves, largeRecords] = paste(3000);
  EXPECT_LE(largeMoves, 13 * smallMoves + 13) << smallMoves << " lines moved, then " << largeMoves;
  EXPECT_LE(largeRecords, 13 * smallRecords) << smallRecords << " records placed, then " << largeRecords;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LargePasteTest,
    ::testing::Values(PasteCase{"multiline10", 10, TextFieldCore::kMultiline},
                      PasteCase{"wrapped10", 10, TextFieldCore::kMultiline | TextFieldCore::kWordWrap},
                      PasteCase{"wrapped8", 8, TextFieldCore::kMultiline | TextFieldCore::kWordWrap},
                      PasteCase{"wrapped6", 6, TextFieldCore::kMultiline | TextFieldCore::kWordWrap},
                      PasteCase{"multiline13", 13, TextFieldCore::kMultiline}),
    [](const auto& info) { return std::string(info.param.name); });

// Pastes of several lines into a line under overwrite and maxChars: each unit, breaks too,
// replaces one character after the caret, and maxChars stops the text inside a line.
TEST(EditKeyTest, ManyLinePastesOverwriteAndStopAtMaxChars) {
  struct Row {
    const char* name;
    std::u16string text, clipboard;
    int64_t caret;
    int32_t maxChars;
    bool insert;
    std::u16string lines;
    int64_t caretAfter;
  };
  const Row rows[] = {
      {"insert", u"abcd", u"X\nY\nZ", 2, 0, true, u"abX~|Y~|Zcd", 7},
      {"overwrite", u"abcdefgh", u"X\nY\nZ", 1, 0, false, u"aX~|Y~|Zgh", 6},
      {"overwritePastTheLine", u"abc\ndef", u"WX\nYZ", 1, 0, false, u"aWX~|YZ~|def", 6},
      {"maxCharsInsideALine", u"abcd", u"X\nYY\nZ", 2, 7, true, u"abX~|Ycd", 5},
      {"maxCharsAfterABreak", u"abcd", u"X\nY\nZ", 2, 6, true, u"abX~|cd", 4},
      {"maxCharsWithOverwrite", u"abcdef", u"X\nY\nZW", 1, 6, false, u"aX~|Y~|Z", 6},
      {"finalBreakAtTheEnd", u"ab", u"X\nY\n", 2, 0, true, u"abX~|Y~|", 6},
  };
  for (const Row& r : rows) {
    EditField f;
    f.text(r.text).select(r.caret, r.caret);
    f.core.maxChars = r.maxChars;
    f.host.insert = r.insert;
    f.host.clipboard = r.clipboard;
    EXPECT_TRUE(f.key(11)) << r.name;
    EXPECT_EQ(f.lines(), r.lines) << r.name;
    EXPECT_EQ(f.core.selectionEnd, r.caretAfter) << r.name;
  }
}

// A text of many wrapped lines: copies, paragraph ends and paragraph lengths
// read it line by line, and must give what the text itself holds.
TEST(EditKeyTest, CopiesAndParagraphsOfAManyLineTextFollowItsCharacters) {
  std::u16string text;
  const char16_t* words[] = {u"a", u"bc", u"def", u"ghijklmnopqrstuvwxyz0123", u"\n", u"\r", u"\n\n", u"ij", u"\U0001F600"};
  for (int i = 0; i < 90; ++i) text += std::u16string(words[(i * 7 + i / 9) % 9]) + u" ";
  // Twenty units a line: the long word is cut inside, the paragraphs take several lines.
  EditField f(TextFieldCore::kMultiline | TextFieldCore::kWordWrap, 10, 200);
  f.text(text);
  ASSERT_EQ(f.core.textLength, int64_t(text.size()));
  ASSERT_GT(f.core.lineCount(), 30);
  const int64_t n = f.core.textLength;
  auto isBreakUnit = [](char16_t u) { return u == u'\n' || u == u'\r'; };
  for (int64_t a = 0; a <= n; a += 7) {
    for (int64_t b : {a, a + 1, a + 23, a + 150, n}) {
      b = std::min(b, n);
      f.host.clipboard = u"none";
      f.select(b, a);  // either order
      f.key(10);
      EXPECT_EQ(f.host.clipboard, a == b ? u"none" : text.substr(size_t(a), size_t(b - a))) << a << ".." << b;
    }
  }
  for (int64_t i = 0; i <= n; ++i) {
    int64_t start = i, end = i;
    while (start > 0 && !isBreakUnit(text[size_t(start - 1)])) --start;
    while (end < n && !isBreakUnit(text[size_t(end)])) ++end;
    EXPECT_EQ(f.core.paragraphStart(i), start) << i;
    EXPECT_EQ(f.core.paragraphLength(i), i == n ? n - start : std::min(end + 1, n) - start) << i;
    f.select(i, i);
    executeEditCommand(f.core, "MoveToEndOfParagraph", f.host);
    EXPECT_EQ(f.core.selectionEnd, end) << i;
  }
}

// Word starts and ends over a word far longer than a line, read with a kept
// place: the same as the field's own boundary test at each index gives.
TEST(EditKeyTest, WordsOfAManyLineTextEndWhereItsBoundariesAre) {
  std::u16string text = u"ab-cd  ";
  text += std::u16string(700, u'x');
  text += u" \u4E00\u4E8C\u4E09 e\nf -- g\r";
  for (int32_t version : {5, 8, 10}) {
    EditField f(TextFieldCore::kMultiline | TextFieldCore::kWordWrap, version, 200);
    f.text(text);
    ASSERT_GT(f.core.lineCount(), 30) << version;
    const TextFieldCore& c = f.core;
    const int64_t n = c.textLength;
    // The scans as they read before, asking the field at each index.
    auto startBefore = [&](int64_t p) {
      while (p > 0) {
        if (c.isWordBoundaryAfter(p - 1)) {
          if (c.codeAt(p - 1) == 0x20 || c.codeAt(p - 1) == 0x2D) {
            --p;
            continue;
          }
          if (p <= 1) return int64_t(0);
          --p;
        }
        while (p > 0 && !c.isWordBoundaryAfter(p - 1)) --p;
        break;
      }
      return p;
    };
    auto endAfter = [&](int64_t p) {
      auto blank = [&](int64_t i) { return c.codeAt(i) == 0x20 || c.codeAt(i) == 0x2D; };
      while (p < n && c.isWordBoundaryAfter(p) && blank(p)) ++p;
      while (p < n && !c.isWordBoundaryAfter(p)) ++p;
      return p >= n ? n : blank(p) ? p : p + 1;
    };
    // Every index among the short words, a stride of the long one (the scans above are slow).
    for (int64_t p = 0; p <= n; p += p < 12 || p > 700 ? 1 : 37) {
      EXPECT_EQ(wordStartBefore(c, p), startBefore(p)) << version << " at " << p;
      EXPECT_EQ(wordEndAfter(c, p), std::min(endAfter(p), n)) << version << " at " << p;
    }
    // A double click in the long word selects all of it.
    f.core.selectByUnit(1, 300, 300);
    EXPECT_EQ(std::min(c.selectionStart, c.selectionEnd), 7) << version;
    EXPECT_EQ(std::max(c.selectionStart, c.selectionEnd), 707) << version;
  }
}

}  // namespace
}  // namespace qz
