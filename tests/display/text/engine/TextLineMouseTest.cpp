// The mouse of a main stage over a text line whose elements have event mirrors: what the stage's hit test and
// dispatch deliver (to the line over its text, to an inline sprite over the graphic, bubbling to the line, a roll-out
// when the mouse leaves) reaches the mirrors of the regions under the mouse, with made-up mouseOver and mouseOut.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "display/text/MovieCode.h"
#include "display/text/engine/ContentElements.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using namespace abc_apilib;

test::SwfBuilder emptyMovie(int32_t width, int32_t height) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, width * 20, 0, height * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.showFrame();
  return swf;
}

struct MouseWorld : test::StageWorld {
  MouseWorld() : StageWorld(emptyMovie(200, 100), 200, 100) {}
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue n(double v) { return doubleToValue(core(), v); }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  ScriptValue format() {
    return make(kClass_ElementFormat, {make(kClass_FontDescription, {s("DejaVu Sans")}), n(24)});
  }
  ScriptValue group(std::initializer_list<ScriptValue> items) {
    return make(kClass_GroupElement, {test::contentElementVector(top(), items)});
  }
  /// What the mirror heard since the last call: each event's type, and for a made-up one its point and whether
  /// its related object is the line; then forgotten.
  std::string heard(ScriptValue log, ScriptValue line) {
    std::string out;
    int32_t count = valueToInt32(get(log, "length"));
    for (int32_t i = 0; i < count; ++i) {
      ScriptValue e = top()->getPublicProperty(log, core()->internUintString(uint32_t(i)));
      std::string type = text(get(e, "type"));
      out += (i ? " " : "") + type;
      if (type == "mouseOver" || type == "mouseOut") {
        out += "@" + std::to_string(std::lround(valueToNumber(get(e, "localX")))) + "," +
               std::to_string(std::lround(valueToNumber(get(e, "localY"))));
        ScriptValue related = get(e, "relatedObject");
        if (!isObjectValue(related) || valueObject(related) != valueObject(line)) out += "(related not the line)";
        if (get(e, "buttonDown") == kTrueValue) out += "(button)";
      }
    }
    set(log, "length", intToValue(0));
    return out;
  }
};

TEST(TextLineMouseTest, TheStagesMouseReachesTheMirrorsOfTheRegionsUnderIt) {
  MouseWorld w;
  w.tick();
  ScriptValue line = kNullValue, words = kNullValue, picture = kNullValue;
  double before = 0;
  // The line stands at (10, 60): two full blocks (solid ink the hit test finds) with one mirror, then a 20 x 30
  // sprite with another.
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue wordsMirror = w.make(kClass_EventDispatcher), pictureMirror = w.make(kClass_EventDispatcher);
    ScriptValue sprite = w.make(kClass_Sprite);
    ScriptValue g = w.get(sprite, "graphics");
    w.call(g, "beginFill", {intToValue(0xFF0000)});
    w.call(g, "drawRect", {w.n(0), w.n(0), w.n(20), w.n(30)});
    w.call(g, "endFill");
    const char16_t blocks[] = u"\u2588\u2588";
    ScriptValue text = w.make(kClass_TextElement,
                              {stringToValue(w.core()->internUtf16Chars(blocks)), w.format(), wordsMirror});
    ScriptValue graphic = w.make(kClass_GraphicElement, {sprite, w.n(20), w.n(30), w.format(), pictureMirror});
    line = w.call(w.make(kClass_TextBlock, {w.group({text, graphic})}), "createTextLine");
    before = valueToNumber(w.get(w.call(line, "getAtomBounds", {intToValue(2)}), "x"));
    w.set(line, "x", w.n(10));
    w.set(line, "y", w.n(60));
    w.call(w.object(w.stage->rootNode()), "addChild", {line});
    words = w.listen(wordsMirror, {"mouseMove", "mouseOver", "mouseOut", "click"});
    picture = w.listen(pictureMirror, {"mouseMove", "mouseOver", "mouseOut", "click"});
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  ASSERT_GT(before, 10);
  events::StageInput& input = w.stage->input();
  // Onto the sprite, 5 pixels in: the line's point is (before + 5, -20).
  const int32_t spriteX = int32_t(std::lround(10 + before + 5));
  input.handleMouse(2, spriteX, 40);
  const std::string atSprite = "@" + std::to_string(std::lround(before + 5)) + ",-20";
  EXPECT_EQ(w.heard(picture, line), "mouseMove mouseOver" + atSprite);
  EXPECT_EQ(w.heard(words, line), "");
  // Onto the first block: the line is the target now.
  input.handleMouse(2, 16, 52);
  EXPECT_EQ(w.heard(words, line), "mouseMove mouseOver@6,-8");
  EXPECT_EQ(w.heard(picture, line), "mouseOut@6,-8");
  // A click on the sprite: the press and release go to it and bubble.
  input.handleMouse(0, spriteX, 40);
  input.handleMouse(1, spriteX, 40);
  EXPECT_EQ(w.heard(picture, line), "mouseMove mouseOver" + atSprite + " click");
  EXPECT_EQ(w.heard(words, line), "mouseOut" + atSprite);
  // Pressed on the block and dragged onto the sprite: the made-up events carry the held button.
  input.handleMouse(0, 16, 52);
  EXPECT_EQ(w.heard(words, line), "mouseMove mouseOver@6,-8");
  EXPECT_EQ(w.heard(picture, line), "mouseOut@6,-8");
  input.handleMouse(2, spriteX, 40);
  EXPECT_EQ(w.heard(picture, line), "mouseMove mouseOver" + atSprite + "(button)");
  input.handleMouse(1, spriteX, 40);
  EXPECT_EQ(w.heard(words, line), "mouseOut" + atSprite + "(button)");
  w.heard(picture, line);
  // Off the line: its roll-out leaves the region the mouse was in.
  input.handleMouse(2, 150, 90);
  EXPECT_EQ(w.heard(picture, line), "mouseOut@140,30");
  EXPECT_EQ(w.heard(words, line), "");
  destroyFontEngineContext();
}

}  // namespace
}  // namespace qz
