// StaticText as the movie's code sees it: the timeline's static texts are
// StaticText children that keep their object, their text runs the lines
// together before SWF 10 and puts a line feed between them from SWF 10 on,
// and script cannot make one (2012).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/text/MovieCode.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using namespace abc_apilib;

const std::string kStaticClassFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
// Glyph indexes in the text records count positions in this list, so "A" is glyph 2. The font body
// and the laid-out records must both be given this same list, or the indexes name other
// characters.
const std::vector<uint16_t> kStaticClassCodes = {'1', '2', 'A', 'a', 'b'};

// The glyph file is read once, at the first call, and the reference stays good for the rest of the
// run.
const swf::FontSource& staticClassDejaVu() {
  static const swf::FontSource source = swf::readFontSource(kStaticClassFonts + "DejaVuSans.glyphs");
  return source;
}

// Positions and the height are in twips: a height of 400 is 20 pixels, and `y` is the baseline.
swf::TextRecord staticClassLine(std::u16string_view text, int16_t x, int16_t y) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = swf::Rgba{0, 0, 0, 255};
  r.x = x;
  r.y = y;
  r.height = 400;
  r.glyphs = swf::layOutText(staticClassDejaVu(), text, 400, kStaticClassCodes);
  return r;
}

// A DefineText of "ab" over "A" (a second record on the same line goes on
// "b") at depth 1, and a DefineText2 "12" named "label" at depth 2.
test::SwfBuilder textMovie(uint8_t version) {
  test::SwfBuilder swf(version, true);
  // 4000 by 2000 twips is 200 by 100 pixels, the stage size TextWorld passes.
  swf.file.frame = {0, 4000, 0, 2000};
  // The rate is 8.8 fixed point, so this is 10 frames a second.
  swf.file.frameRate = 10 << 8;
  swf::FontTagOptions options;
  options.name = "Plain";
  swf.tags.tag(75, swf::defineFontBody(1, staticClassDejaVu(), options, kStaticClassCodes));
  const swf::Rect bounds{0, 4000, -600, 2000};
  // The first two records share y 400 and so make one line, "ab". The third sits 1000 twips lower,
  // well past the 400 twip height, and starts a second line.
  swf.tags.tag(
      11, swf::defineTextBody(
              2, bounds, {},
              {staticClassLine(u"a", 0, 400), staticClassLine(u"b", 300, 400), staticClassLine(u"A", 0, 1400)}, 1));
  // The last argument goes with the tag: 1 for tag 11 (DefineText), 2 for tag 33 (DefineText2),
  // whose colours carry alpha.
  swf.tags.tag(33, swf::defineTextBody(3, bounds, {}, {staticClassLine(u"12", 0, 400)}, 2));
  swf.tags.placeObject2({.depth = 1, .characterId = 2});
  swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = swf::Matrix::translate(2000, 0), .name = "label"});
  swf.tags.showFrame();
  // The second frame places and removes nothing, so both texts carry over from the first.
  swf.tags.showFrame();
  return swf;
}

struct TextWorld : test::StageWorld {
  // Ticks once on construction, so a test can use the root node straight away.
  explicit TextWorld(uint8_t version) : StageWorld(textMovie(version), 200, 100) { tick(); }
  DisplayNode* root() { return stage->rootNode(); }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  // The null check has to come before valueObject, because the test's values start out as the null
  // object.
  bool isStaticText(ScriptValue v) {
    Traits* want = top()->apiClasses()->get(uint32_t(kClass_StaticText))->instanceTraits();
    return isObjectValue(v) && !isNullValue(v) && valueObject(v)->traits()->isSubtypeOf(want);
  }
};

struct VersionCase {
  uint8_t version;
  const char* first;  // the DefineText's text
};

class StaticTextClassTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StaticTextClassTest, TimelineTextsAreStaticTextChildrenThatReadTheirCharacters) {
  TextWorld w(GetParam().version);
  ASSERT_NE(w.root(), nullptr);
  // These start as null so that a throw partway through the script leaves values the type checks
  // below reject.
  ScriptValue first = kNullObjectValue, again = kNullObjectValue, label = kNullObjectValue, byName = kNullObjectValue;
  std::string firstText, labelText;
  int32_t count = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue root = w.object(w.root());
    count = valueToInt32(w.get(root, "numChildren"));
    // Script indexes count from 0 in depth order: the text at depth 1 is child 0.
    first = w.call(root, "getChildAt", {intToValue(0)});
    again = w.call(root, "getChildAt", {intToValue(0)});
    label = w.call(root, "getChildAt", {intToValue(1)});
    byName = w.call(root, "getChildByName", {stringToValue(w.str("label"))});
    firstText = w.text(w.get(first, "text"));
    labelText = w.text(w.get(label, "text"));
  });
  // A throw would leave the results below unset; the message names the error behind it.
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(w.isStaticText(first));
  EXPECT_TRUE(w.isStaticText(label));
  EXPECT_EQ(w.className(first), "StaticText");
  EXPECT_EQ(firstText, GetParam().first);
  // A single line has no break to show, so both versions expect the same string.
  EXPECT_EQ(labelText, "12");
  // One object per node, whichever way script reaches it.
  EXPECT_EQ(first, again);
  // Here the child is reached from the display list, by 1 where getChildAt took 0.
  EXPECT_EQ(first, w.object(w.child(w.root(), 1)));
  EXPECT_EQ(label, byName);
  EXPECT_EQ(label, w.object(w.child(w.root(), 2)));
  // The object stays the node's across frames.
  w.world.run(1, 100);
  EXPECT_EQ(first, w.object(w.child(w.root(), 1)));
}

INSTANTIATE_TEST_SUITE_P(Versions, StaticTextClassTest,
                         ::testing::Values(VersionCase{9, "abA"}, VersionCase{10, "ab\nA"}));

TEST(StaticTextClassScriptTest, ScriptCannotMakeOne) {
  TextWorld w(10);
  // asMovie catches what the constructor call throws and hands it back for the checks.
  test::Thrown t = test::asMovie(w, [&] { w.make(kClass_StaticText); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 2012);
}

}  // namespace
}  // namespace qz
