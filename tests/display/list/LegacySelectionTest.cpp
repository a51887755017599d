// The AS1/AS2 Selection class (native class 600) on a real main stage: the
// focused field's selection indices, the focus path by version, focus moved
// by path and removed by null, and the selection set by number.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/legacy/LegacyStageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacySelection.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/text/TextFieldInput.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "display/events/KeyDispatch.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "text/fields/TextFieldCore.h"

namespace qz::selection {
namespace {

using legacy::LegacyValue;
using swf::Matrix;

constexpr int32_t kW = 160, kH = 160;
constexpr uint16_t kBorder = 0x0800;

swf::EditText field(uint16_t id, const char* variable, const char* text) {
  return legacytest::legacyEditText(id, {0, 1800, 0, 400}, kBorder, variable, text);
}

// "entry" (an input field showing "answer") at depth 1, an unnamed field
// showing "other" at depth 2, and an empty sprite "panel" at depth 3.
test::SwfBuilder movie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineEditText(field(1, "answer", nullptr));
  swf.tags.defineEditText(field(2, "other", "x"));
  swf::TagStream panel;
  panel.showFrame();
  swf.tags.defineSprite(4, 1, panel);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100), .name = "entry"});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(100, 800)});
  swf.tags.placeObject2({.depth = 3, .characterId = 4, .matrix = Matrix::translate(100, 1500), .name = "panel"});
  for (int i = 0; i < 12; ++i) swf.tags.showFrame();
  return swf;
}

struct World : legacytest::LegacyStageWorld {
  explicit World(uint8_t version)
      : LegacyStageWorld((display::ensureLegacySelectionNatives(), movie(version).bytes()), kW, kH,
                         "file:///fields.swf") {
    world.start();
    world.run(1, 100);
  }
  LegacyValue call(uint32_t index, std::vector<LegacyValue> args = {}) {
    legacy::LegacyNativeCall c;
    c.runtime = rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.index = index;
    c.callingMovie = stage->rootTimeline();
    legacy::legacyNativeDispatcher(display::kLegacySelectionClassId)(&c);
    return c.result;
  }
  double number(uint32_t index) { return legacy::legacyNumberOf(call(index)); }
  std::string text(LegacyValue v) { return v == legacy::kLegacyNull ? "<null>" : rt->toText(v); }
};

TEST(LegacySelectionTest, IndicesOfTheFocusedField) {
  World w{8};
  // Nothing focused.
  for (uint32_t index : {0u, 1u, 2u}) EXPECT_EQ(w.number(index), -1) << index;
  EXPECT_EQ(w.call(3), legacy::kLegacyNull);
  DisplayNode* entry = w.child(1);
  ASSERT_TRUE(entry && entry->textField());
  w.stage->setFocus(entry);
  ASSERT_TRUE(typeIntoFocusedTextField(entry, u"12345"));
  entry->textField()->setSelection(4, 1, TextFieldCore::CaretView::Quiet, false);
  EXPECT_EQ(w.number(0), 1);
  EXPECT_EQ(w.number(1), 4);
  EXPECT_EQ(w.number(2), 1);
  // Set selection: exactly two numbers (strings are not coerced from objects only).
  w.call(5, {w.rt->number(0), w.rt->number(2)});
  EXPECT_EQ(entry->textField()->selectionStart, 0);
  EXPECT_EQ(entry->textField()->selectionEnd, 2);
  w.call(5, {w.rt->number(3)});
  EXPECT_EQ(entry->textField()->selectionEnd, 2);
}

TEST(LegacySelectionTest, FocusPathByVersion) {
  World eight{8};
  eight.stage->setFocus(eight.child(1));
  EXPECT_EQ(eight.text(eight.call(3)), "_level0.entry");
  // From SWF 6 on a field placed without a name has the one the player gave it.
  eight.stage->setFocus(eight.child(2));
  EXPECT_EQ(eight.text(eight.call(3)), "_level0." + eight.child(2)->name());
  EXPECT_FALSE(eight.child(2)->name().empty());
  // Below SWF 6 instance names of fields do not count: the variable's path.
  World five{5};
  five.stage->setFocus(five.child(1));
  EXPECT_EQ(five.text(five.call(3)), "_level0.answer");
}

TEST(LegacySelectionTest, SetFocus) {
  World w{8};
  EXPECT_EQ(w.call(4, {w.rt->string("entry"), w.rt->string("x")}), legacy::kLegacyFalse);
  EXPECT_EQ(w.call(4, {w.rt->string("entry")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  EXPECT_EQ(w.call(4, {w.rt->string("nothing")}), legacy::kLegacyFalse);
  // A sprite takes the focus only when it asks for it.
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyFalse);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  EXPECT_EQ(w.call(4, {legacy::kLegacyNull}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), nullptr);
}

// A path that names no display object names a variable: the field that
// shows it takes the focus. A sprite takes it when it acts as a button (a
// button event's handler is a function) or asks through "focusEnabled".
TEST(LegacySelectionTest, SetFocusByVariableAndOnSprites) {
  World w{8};
  EXPECT_EQ(w.call(4, {w.rt->string("other")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), w.child(2));
  EXPECT_EQ(w.call(4, {w.rt->string("_root.answer")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  EXPECT_EQ(w.call(4, {w.rt->string("unbound")}), legacy::kLegacyFalse);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  legacy::LegacyObject* panel = w.rt->movieObject(w.child(3)->timeline());
  ASSERT_NE(panel, nullptr);
  // A handler that is no function does not make a button.
  panel->setMemberByCString("onRelease", w.rt->number(1));
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyFalse);
  legacy::LegacyObject* handler = w.rt->newObject();
  legacy::LegacyObjectRef keep(handler);
  handler->setNativeFunction([](legacy::LegacyNativeCall*) {});
  panel->setMemberByCString("onRelease", w.rt->fromObject(handler));
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), w.child(3));
  panel->setMemberByCString("onRelease", legacy::kLegacyUndefined);
  EXPECT_EQ(w.call(4, {w.rt->string("entry")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyFalse);
  panel->setMemberByCString("focusEnabled", legacy::kLegacyTrue);
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), w.child(3));
}

// A focus change made while the keyDown clip event runs marks the key
// event, and the next key press consumes its key before the focus keys.
TEST(LegacySelectionTest, AFocusChangeDuringTheKeyDownClipEventTakesTheKey) {
  World w{8};
  events::KeyDispatch& keys = w.stage->input().keys();
  // Outside the clip event nothing is marked.
  EXPECT_EQ(w.call(4, {w.rt->string("other")}), legacy::kLegacyTrue);
  EXPECT_EQ(keys.keyEventFlags(), 0);
  // As the keyDown clip event sets it: a refused change marks nothing, a
  // change marks the event.
  keys.setKeyEventFlags(events::KeyDispatch::kInKeyDownClipEvent);
  EXPECT_EQ(w.call(4, {w.rt->string("panel")}), legacy::kLegacyFalse);
  EXPECT_EQ(keys.keyEventFlags(), events::KeyDispatch::kInKeyDownClipEvent);
  EXPECT_EQ(w.call(4, {w.rt->string("entry")}), legacy::kLegacyTrue);
  EXPECT_EQ(keys.keyEventFlags(), events::KeyDispatch::kInKeyDownClipEvent | events::KeyDispatch::kFocusMovedByScript);
  keys.setKeyEventFlags(keys.keyEventFlags() & ~events::KeyDispatch::kInKeyDownClipEvent);
  // The key press that follows takes its key (a tab would move the focus otherwise).
  events::KeyEventRecord tab;
  tab.code = 18;
  tab.isKeyType = true;
  EXPECT_TRUE(keys.keyPress(tab, false));
  EXPECT_EQ(keys.keyEventFlags(), 0);
  EXPECT_EQ(w.stage->focus(), w.child(1));
}

}  // namespace
}  // namespace qz::selection
