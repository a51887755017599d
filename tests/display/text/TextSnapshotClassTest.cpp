// TextSnapshot as the movie's code sees it: the container's getter over a
// clip of static texts, the script's index conventions (getSelected and
// setSelected end before their end index, getText and getTextRunInfo
// include it), the selection colour made opaque, findText's null error,
// run objects with snapshot indices, answers after the clip went, and the
// stage refusing the getter.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "display/text/MovieCode.h"
#include "display/text/StaticText.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using namespace abc_apilib;

const std::string kSnapshotClassFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kSnapshotClassCodes = {'0', '1', '2', '3', '4', '5', 'A', 'a', 'b'};
constexpr uint16_t kClip = 10;

const swf::FontSource& snapshotClassDejaVu() {
  static const swf::FontSource source = swf::readFontSource(kSnapshotClassFonts + "DejaVuSans.glyphs");
  return source;
}

swf::TextRecord snapshotClassLine(std::u16string_view text, int16_t y, swf::Rgba color) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = color;
  r.x = 0;
  r.y = y;
  r.height = 400;
  r.glyphs = swf::layOutText(snapshotClassDejaVu(), text, 400, kSnapshotClassCodes);
  return r;
}

// Clip "clip" at (0, 0) holding text 2 "12" (red) at depth 1 and text 3
// "ab" over "A" at depth 2, 100 pixels to the right.
const swf::Rect kTextBounds{0, 4000, -600, 2000};

// A movie of `version` with font 1, text 2 "12" (red) and text 3 "ab" over "A".
test::SwfBuilder movieOfTwoTexts(uint8_t version) {
  test::SwfBuilder swf(version, true);
  swf.file.frame = {0, 4000, 0, 2000};
  swf.file.frameRate = 10 << 8;
  swf::FontTagOptions options;
  options.name = "Snap";
  swf.tags.tag(75, swf::defineFontBody(1, snapshotClassDejaVu(), options, kSnapshotClassCodes));
  swf.tags.tag(33, swf::defineTextBody(2, kTextBounds, {}, {snapshotClassLine(u"12", 400, {200, 10, 20, 255})}, 2));
  swf.tags.tag(33,
               swf::defineTextBody(
                   3, kTextBounds, {},
                   {snapshotClassLine(u"ab", 400, {0, 0, 0, 255}), snapshotClassLine(u"A", 1400, {0, 0, 0, 255})}, 2));
  return swf;
}

test::SwfBuilder snapshotMovie() {
  test::SwfBuilder swf = movieOfTwoTexts(10);
  swf.tags.defineSprite(kClip, 1,
                        swf::TagStream()
                            .placeObject2({.depth = 1, .characterId = 2})
                            .placeObject2({.depth = 2, .characterId = 3, .matrix = swf::Matrix::translate(2000, 0)})
                            .showFrame()
                            .end());
  swf.tags.placeObject2({.depth = 1, .characterId = kClip, .name = "clip"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

struct SnapshotWorld : test::StageWorld {
  SnapshotWorld() : StageWorld(snapshotMovie(), 200, 100) { tick(); }
  // Runs `body` as the root movie's code; what it threw, if anything.
  template <class Body>
  test::Thrown asMovie(Body&& body) {
    return test::asMovie(*this, std::forward<Body>(body));
  }
  DisplayNode* clipNode() { return child(stage->rootNode(), 1); }
  ScriptValue clip() { return object(clipNode()); }
  ScriptValue snapshot() { return get(clip(), "textSnapshot"); }
  ScriptValue i(int32_t v) { return intToValue(v); }
  ScriptValue stringOf(const char* t) { return stringToValue(str(t)); }
  ScriptValue flag(bool on) { return on ? kTrueValue : kFalseValue; }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
};

TEST(TextSnapshotClassTest, TheContainersSnapshotReadsItsStaticTexts) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  struct Range {
    int32_t begin, end;
    bool lineEndings;
    const char* text;
  };
  const Range ranges[] = {
      {0, 0, false, "1"},     {0, 1, false, "12"},   {5, 2, false, "A"},
      {3, 9, false, "bA"},    {-4, 2, false, "12a"}, {0, 4, true, "12\nab\nA"},
  };
  test::Thrown t = w.asMovie([&] {
    ScriptValue s = w.snapshot();
    ASSERT_FALSE(isNullValue(s));
    EXPECT_EQ(valueToInt32(w.get(s, "charCount")), 5);
    for (const Range& r : ranges)
      EXPECT_EQ(w.text(w.call(s, "getText", {w.i(r.begin), w.i(r.end), w.flag(r.lineEndings)})), r.text)
          << r.begin << ".." << r.end;
    EXPECT_EQ(valueToInt32(w.call(s, "findText", {w.i(0), w.stringOf("2a"), kTrueValue})), 1);
    EXPECT_EQ(valueToInt32(w.call(s, "findText", {w.i(0), w.stringOf("AB"), kFalseValue})), 2);
    EXPECT_EQ(valueToInt32(w.call(s, "findText", {w.i(5), w.stringOf("A"), kTrueValue})), -1);
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
}

TEST(TextSnapshotClassTest, SelectionEndsBeforeItsEndIndexAndTakesAnOpaqueColour) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  DisplayNode* first = w.child(w.clipNode(), 1);
  DisplayNode* second = w.child(w.clipNode(), 2);
  ASSERT_TRUE(first && second);
  bool zeroOne = false, oneTwo = true, zeroZero = false;
  std::string selected, selectedLines;
  test::Thrown t = w.asMovie([&] {
    ScriptValue s = w.snapshot();
    w.call(s, "setSelected", {w.i(1), w.i(3), kTrueValue});  // "2" and "a"
    zeroOne = valueToBoolean(w.call(s, "getSelected", {w.i(0), w.i(1)}));
    zeroZero = valueToBoolean(w.call(s, "getSelected", {w.i(0), w.i(0)}));
    oneTwo = valueToBoolean(w.call(s, "getSelected", {w.i(1), w.i(2)}));
    selected = w.text(w.call(s, "getSelectedText"));
    selectedLines = w.text(w.call(s, "getSelectedText", {kTrueValue}));
    w.call(s, "setSelectColor", {uintToValue(0x123456)});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_FALSE(zeroOne);
  EXPECT_FALSE(zeroZero);
  EXPECT_TRUE(oneTwo);
  EXPECT_EQ(selected, "2a");
  EXPECT_EQ(selectedLines, "2\na");
  ASSERT_NE(textSelectionOf(first), nullptr);
  EXPECT_EQ(textSelectionOf(first)->color, 0xFF123456u);
  EXPECT_EQ(textSelectionOf(first)->selectedCount, 1);
  ASSERT_NE(textSelectionOf(second), nullptr);
  EXPECT_EQ(textSelectionOf(second)->selectedCount, 1);
}

TEST(TextSnapshotClassTest, RunObjectsCountInSnapshotIndices) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  std::vector<std::string> fonts;
  std::vector<int32_t> indices;
  std::vector<double> colors, tx, heights;
  bool hasCorner = false, selected = true;
  test::Thrown t = w.asMovie([&] {
    ScriptValue s = w.snapshot();
    ScriptValue runs = w.call(s, "getTextRunInfo", {w.i(1), w.i(3)});
    const int32_t n = valueToInt32(w.get(runs, "length"));
    for (int32_t k = 0; k < n; ++k) {
      ScriptValue o = w.top()->getPublicProperty(runs, w.core()->internUintString(uint32_t(k)));
      fonts.push_back(w.text(w.get(o, "font")));
      indices.push_back(valueToInt32(w.get(o, "indexInRun")));
      colors.push_back(valueToNumber(w.get(o, "color")));
      tx.push_back(valueToNumber(w.get(o, "matrix_tx")));
      heights.push_back(valueToNumber(w.get(o, "height")));
      if (k == 0) {
        hasCorner = !isUndefinedValue(w.get(o, "corner3y"));
        selected = valueToBoolean(w.get(o, "selected"));
      }
    }
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  ASSERT_EQ(indices.size(), 3u);
  EXPECT_EQ(indices, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(fonts, (std::vector<std::string>{"Snap", "Snap", "Snap"}));
  EXPECT_EQ(colors[0], double(0xFFC80A14u));
  EXPECT_EQ(colors[1], double(0xFF000000u));
  EXPECT_DOUBLE_EQ(tx[1], 100);  // the second text's own matrix
  EXPECT_DOUBLE_EQ(heights[0], 20);
  EXPECT_TRUE(hasCorner);
  EXPECT_FALSE(selected);
}

TEST(TextSnapshotClassTest, HitTestsFindTheGlyphOrTheNearestWithinTheDistance) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  double hit = 0, far0 = 0, farNear = 0;
  test::Thrown t = w.asMovie([&] {
    ScriptValue s = w.snapshot();
    auto at = [&](double x, double y, double d) {
      return valueToNumber(w.call(s, "hitTestTextNearPos", {doubleToValue(w.core(), x), doubleToValue(w.core(), y),
                                                             doubleToValue(w.core(), d)}));
    };
    hit = at(3, 15, 0);          // inside "1"
    far0 = at(170, 15, 0);       // right of "b": no direct hit
    farNear = at(170, 15, 1000);  // the nearest glyph then is "b"
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(far0, -1);
  EXPECT_EQ(farNear, 3);
}

TEST(TextSnapshotClassTest, ErrorsAndAClipThatWent) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  test::Thrown nullFind = w.asMovie([&] {
    w.call(w.snapshot(), "findText", {w.i(0), kNullObjectValue, kTrueValue});
  });
  EXPECT_TRUE(nullFind.thrown);
  EXPECT_EQ(nullFind.className, "TypeError");
  EXPECT_EQ(nullFind.id, 2007);
  test::Thrown stageGetter = w.asMovie([&] { w.get(w.object(w.stage->stageNode()), "textSnapshot"); });
  EXPECT_TRUE(stageGetter.thrown);
  EXPECT_EQ(stageGetter.className, "IllegalOperationError");
  EXPECT_EQ(stageGetter.id, 2071);
  // Taken off its parent, the clip leaves the snapshot answering nothing.
  int32_t count = 0;
  std::string after;
  double hit = 0;
  ScriptValue made = kNullObjectValue;
  std::string madeText;
  test::Thrown t = w.asMovie([&] {
    ScriptValue s = w.snapshot();
    w.call(w.object(w.stage->rootNode()), "removeChild", {w.clip()});
    count = valueToInt32(w.get(s, "charCount"));
    after = w.text(w.call(s, "getText", {w.i(0), w.i(4)}));
    hit = valueToNumber(w.call(s, "hitTestTextNearPos", {doubleToValue(w.core(), 3), doubleToValue(w.core(), 15),
                                                        doubleToValue(w.core(), 1000)}));
    // One that script made itself has no record.
    made = w.make(kClass_TextSnapshot);
    madeText = w.text(w.call(made, "getText", {w.i(0), w.i(4)}));
    EXPECT_EQ(valueToInt32(w.get(made, "charCount")), 0);
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(count, 5);
  EXPECT_EQ(after, "");
  EXPECT_EQ(hit, -1);
  EXPECT_EQ(madeText, "");
}

// A clip of static and edit texts in content of `version`: depth 1 text
// "12", depth 2 an edit text made from static text holding two lines, depth
// 3 text "ab" over "A", depth 4 an edit text not made from static text,
// depth 5 a multiline one made from static text whose text ends with a
// break, depth 6 an empty one made from static text, depth 7 an HTML one
// made from static text holding two paragraphs, depth 8 one whose
// definition is cut short.
test::SwfBuilder editSnapshotMovie(uint8_t version) {
  test::SwfBuilder swf = movieOfTwoTexts(version);
  const swf::Rect& bounds = kTextBounds;
  constexpr uint16_t kWasStatic = 0x0400, kMultiline = 0x0020, kReadOnly = 0x0008, kHtml = 0x0200;
  swf.tags.defineEditText({.id = 20, .bounds = bounds, .flags = kWasStatic | kMultiline | kReadOnly, .fontId = 1,
                           .text = "Hi\rthere"});
  swf.tags.defineEditText({.id = 21, .bounds = bounds, .flags = kReadOnly, .fontId = 1, .text = "zz"});
  swf.tags.defineEditText({.id = 22, .bounds = bounds, .flags = kWasStatic | kMultiline, .text = "Q\r"});
  swf.tags.defineEditText({.id = 23, .bounds = bounds, .flags = kWasStatic});
  swf.tags.defineEditText({.id = 24, .bounds = bounds, .flags = kWasStatic | kMultiline | kHtml,
                           .text = "<p>h&amp;t</p><p>ml</p>"});
  // Cut after the layout's right margin: indent, leading, variable and text are missing.
  std::vector<uint8_t> cut = swf::defineEditTextBody(
      {.id = 25, .bounds = bounds, .layout = swf::EditText::Layout{1, 20, 40, 60, 80}, .text = "lost"});
  cut.resize(cut.size() - 10);
  swf.tags.tag(37, cut);
  swf.tags.defineSprite(kClip, 1,
                        swf::TagStream()
                            .placeObject2({.depth = 1, .characterId = 2})
                            .placeObject2({.depth = 2, .characterId = 20})
                            .placeObject2({.depth = 3, .characterId = 3, .matrix = swf::Matrix::translate(2000, 0)})
                            .placeObject2({.depth = 4, .characterId = 21})
                            .placeObject2({.depth = 5, .characterId = 22})
                            .placeObject2({.depth = 6, .characterId = 23})
                            .placeObject2({.depth = 7, .characterId = 24})
                            .placeObject2({.depth = 8, .characterId = 25})
                            .showFrame()
                            .end());
  swf.tags.placeObject2({.depth = 1, .characterId = kClip, .name = "clip"});
  swf.tags.showFrame();
  return swf;
}

struct EditSnapshotCase {
  uint8_t version;
  int32_t charCount;
  const char* text;          // getText over everything, without line endings
  const char* lines;         // the same with line endings
  int32_t there, q, zz;      // findText of "there", "q" (case ignored), "zz"
};

class EditTextSnapshotTest : public ::testing::TestWithParam<EditSnapshotCase> {};

// From SWF 10 on the edit texts made from static text join the snapshot
// with "\r" between their lines, in list order with the static texts; by
// depth they resolve to no node, so selection and the text with line
// endings pass them over. Before SWF 10 only static text counts.
TEST_P(EditTextSnapshotTest, EditTextsMadeFromStaticTextJoinFromVersion10) {
  const EditSnapshotCase& c = GetParam();
  struct World : test::StageWorld {
    explicit World(uint8_t v) : StageWorld(editSnapshotMovie(v), 200, 100) { tick(); }
  } w(c.version);
  DisplayNode* clip = w.child(w.stage->rootNode(), 1);
  ASSERT_NE(clip, nullptr);
  int32_t count = -1, there = -2, q = -2, zz = -2;
  std::string all, lines, edit, afterEdit;
  bool editSelected = true, staticSelected = false;
  auto text = [&](ScriptValue v) { return isNullValue(v) ? std::string("null") : test::textOf(valueToString(w.core(), v)); };
  auto i = [](int32_t v) { return intToValue(v); };
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue s = w.get(w.object(clip), "textSnapshot");
    ASSERT_FALSE(isNullValue(s));
    count = valueToInt32(w.get(s, "charCount"));
    all = text(w.call(s, "getText", {i(0), i(1000), kFalseValue}));
    lines = text(w.call(s, "getText", {i(0), i(1000), kTrueValue}));
    edit = text(w.call(s, "getText", {i(2), i(3), kFalseValue}));
    afterEdit = text(w.call(s, "getText", {i(2), i(12), kTrueValue}));
    auto find = [&](const char* what, bool exact) {
      return valueToInt32(w.call(s, "findText", {i(0), stringToValue(w.str(what)), exact ? kTrueValue : kFalseValue}));
    };
    there = find("there", true);
    q = find("q", false);
    zz = find("zz", true);
    // The range over "Hi": no node answers for the edit text, so nothing is selected.
    w.call(s, "setSelected", {i(2), i(4), kTrueValue});
    editSelected = valueToBoolean(w.call(s, "getSelected", {i(2), i(4)}));
    w.call(s, "setSelected", {i(0), i(1), kTrueValue});
    staticSelected = valueToBoolean(w.call(s, "getSelected", {i(0), i(1)}));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(count, c.charCount);
  EXPECT_EQ(all, c.text);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(there, c.there);
  EXPECT_EQ(q, c.q);
  EXPECT_EQ(zz, c.zz);
  EXPECT_TRUE(staticSelected);
  if (c.version >= 10) {
    EXPECT_EQ(edit, "Hi");
    EXPECT_EQ(afterEdit, "ab\nA");  // the edit text's part is passed over
    EXPECT_FALSE(editSelected);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, EditTextSnapshotTest,
                         ::testing::Values(EditSnapshotCase{9, 5, "12abA", "12\nab\nA", -1, -1, -1},
                                           EditSnapshotCase{10, 22, "12Hi\rthereabAQ\rh&t\rml\r", "12\nab\nA", 5, 13, -1}),
                         [](const auto& info) { return "Swf" + std::to_string(info.param.version); });

// Each edit text the timeline places has its field, made from its
// definition; one cut short keeps what was there and says it is damaged.
TEST(EditTextFieldTest, PlacedEditTextsHaveTheirDefinitionsFields) {
  struct World : test::StageWorld {
    World() : StageWorld(editSnapshotMovie(10), 200, 100) { tick(); }
  } w;
  DisplayNode* clip = w.child(w.stage->rootNode(), 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(w.child(clip, 1)->textField(), nullptr);  // static text has none
  struct Expected {
    int32_t depth;
    bool inSnapshots;
    EditTextDefinition::Status status;
    std::u16string text;
    int32_t indent;
  };
  const Expected rows[] = {
      {2, true, EditTextDefinition::Status::Complete, u"Hi|there", 0},
      {4, false, EditTextDefinition::Status::Complete, u"zz", 0},
      {7, true, EditTextDefinition::Status::Complete, u"h&t|ml|", 0},
      {8, false, EditTextDefinition::Status::Truncated, u"", 0},
  };
  for (const Expected& e : rows) {
    DisplayNode* node = w.child(clip, e.depth);
    ASSERT_NE(node, nullptr) << e.depth;
    const TextFieldCore* field = node->textField();
    ASSERT_NE(field, nullptr) << e.depth;
    EXPECT_EQ(field->node, node);
    EXPECT_EQ(field->inTextSnapshots(), e.inSnapshots) << e.depth;
    EXPECT_EQ(field->definitionStatus, e.status) << e.depth;
    EXPECT_EQ(field->textWithLineSeparators(u"|"), e.text) << e.depth;
    EXPECT_EQ(field->bounds, SRECT({0, 4000, -600, 2000})) << e.depth;
    EXPECT_EQ(field->swfVersion, 10);
  }
  const TextFieldCore* cut = w.child(clip, 8)->textField();
  EXPECT_EQ(cut->defaultParagraph.align, 1);
  EXPECT_EQ(cut->defaultParagraph.rightMargin, 40);
  EXPECT_EQ(cut->defaultParagraph.indent, 0);
  EXPECT_EQ(cut->defaultParagraph.leading, 0);
  EXPECT_TRUE(cut->hasInitialText);  // the flag says so; the bytes are gone
  EXPECT_EQ(cut->initialText, "");
}

// A snapshot the collector takes clears the selections it made on texts
// that live on; while it lives they stay.
TEST(TextSnapshotClassTest, ACollectedSnapshotClearsItsSelections) {
  SnapshotWorld w;
  ASSERT_NE(w.clipNode(), nullptr);
  DisplayNode* first = w.child(w.clipNode(), 1);
  ASSERT_NE(first, nullptr);
  test::Thrown t = w.asMovie([&] { w.call(w.snapshot(), "setSelected", {w.i(0), w.i(2), kTrueValue}); });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  ASSERT_NE(textSelectionOf(first), nullptr);
  EXPECT_EQ(textSelectionOf(first)->selectedCount, 2);
  test::inPlayer(w.world.player(), [&] { w.world.player().collector()->collect(false); });
  const TextSelectionRecord* after = textSelectionOf(first);
  EXPECT_TRUE(!after || after->selectedCount == 0);
}

}  // namespace
}  // namespace qz
