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

#include "apilib_block.h"
#include "display/api/StageWorld.h"
#include "display/text/MovieCode.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticText.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using namespace abc_apilib;

const std::string kFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kCodes = {'0', '1', '2', '3', '4', '5', 'A', 'a', 'b'};
constexpr uint16_t kClip = 10;

const swf::FontSource& dejaVu() {
  static const swf::FontSource source = swf::readFontSource(kFonts + "DejaVuSans.glyphs");
  return source;
}

swf::TextRecord line(std::u16string_view text, int16_t y, swf::Rgba color) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = color;
  r.x = 0;
  r.y = y;
  r.height = 400;
  r.glyphs = swf::layOutText(dejaVu(), text, 400, kCodes);
  return r;
}

// Clip "clip" at (0, 0) holding text 2 "12" (red) at depth 1 and text 3
// "ab" over "A" at depth 2, 100 pixels to the right.
test::SwfBuilder snapshotMovie() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 4000, 0, 2000};
  swf.file.frameRate = 10 << 8;
  swf::FontTagOptions options;
  options.name = "Snap";
  swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), options, kCodes));
  const swf::Rect bounds{0, 4000, -600, 2000};
  swf.tags.tag(33, swf::defineTextBody(2, bounds, {}, {line(u"12", 400, {200, 10, 20, 255})}, 2));
  swf.tags.tag(33, swf::defineTextBody(3, bounds, {}, {line(u"ab", 400, {0, 0, 0, 255}), line(u"A", 1400, {0, 0, 0, 255})}, 2));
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
