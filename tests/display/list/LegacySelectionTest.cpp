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
#include "player/legacy/LegacyClipActions.h"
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

// What the global Key's broadcaster saw: the message and the key-event flags then.
std::vector<std::pair<std::string, uint8_t>> keyMessages;
events::KeyDispatch* keyDispatch = nullptr;

// A focus change made by the actions of a keyDown clip event marks the key
// event, and the next key press consumes its key before the focus keys.
// The clip event's delivery opens and closes that window itself.
TEST(LegacySelectionTest, AFocusChangeDuringTheKeyDownClipEventTakesTheKey) {
  World w{8};
  events::KeyDispatch& keys = w.stage->input().keys();
  // Outside the clip event nothing is marked.
  EXPECT_EQ(w.call(4, {w.rt->string("other")}), legacy::kLegacyTrue);
  EXPECT_EQ(keys.keyEventFlags(), 0);
  // "panel" has keyDown and keyUp clip actions (SWF 6 flags: four bytes).
  static const std::vector<uint8_t> block = {0, 0,                    // reserved
                                             0xc0, 0, 0, 0,           // all events
                                             0x40, 0, 0, 0, 1, 0, 0, 0, 0x00,  // keyDown: one action byte
                                             0x80, 0, 0, 0, 1, 0, 0, 0, 0x00,  // keyUp
                                             0, 0, 0, 0};
  SwfContent* panel = w.child(3)->timeline();
  legacy::ClipActionList* list = w.rt->clipActionsOf(panel, true, 8);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->attach(block.data(), int32_t(block.size()), 0));
  // The keyDown record's actions (played as they are queued) move the focus.
  // The records' action bytes sit at 14 (keyDown) and 23 (keyUp).
  struct Seen {
    int32_t offset;
    uint8_t flags;
  };
  std::vector<Seen> seen;
  std::vector<std::string> targets = {"entry"};
  w.rt->actionQueued = [&](const legacy::LegacyRuntime::QueuedAction& a) {
    seen.push_back({a.offset, keys.keyEventFlags()});
    if (a.offset == 14 && !targets.empty()) {
      (void)w.call(4, {w.rt->string(targets.front().c_str())});
      targets.erase(targets.begin());
    }
  };
  // The Key global's listeners hear both directions after the clip events.
  keyMessages.clear();
  keyDispatch = &keys;
  legacy::LegacyObject* global = w.rt->globalOf(w.rt->movieObject(w.stage->rootTimeline())->securityContext());
  ASSERT_NE(global, nullptr);
  // The global Key object, as its class makes it.
  legacy::LegacyObject* keyObject = w.rt->newObject();
  legacy::LegacyObjectRef keepKey(keyObject);
  global->setMemberByCString("Key", w.rt->fromObject(keyObject));
  legacy::LegacyObject* broadcaster = w.rt->newObject();
  legacy::LegacyObjectRef keepBroadcaster(broadcaster);
  broadcaster->setNativeFunction([](legacy::LegacyNativeCall* c) {
    keyMessages.emplace_back(c->argc > 0 ? c->runtime->toText(c->args[0]) : "", keyDispatch->keyEventFlags());
  });
  keyObject->setMemberByCString("broadcastMessage", w.rt->fromObject(broadcaster));

  events::KeyEventRecord a;
  a.code = 'a';
  w.stage->input().keyDown(a, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].offset, 14);
  EXPECT_EQ(seen[0].flags, events::KeyDispatch::kInKeyDownClipEvent);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  // The window closed; the change stays marked.
  EXPECT_EQ(keys.keyEventFlags(), events::KeyDispatch::kFocusMovedByScript);
  // The key press that follows takes its key (a tab would move the focus otherwise).
  events::KeyEventRecord tab;
  tab.code = 18;
  tab.isKeyType = true;
  EXPECT_TRUE(keys.keyPress(tab, false));
  EXPECT_EQ(keys.keyEventFlags(), 0);
  EXPECT_EQ(w.stage->focus(), w.child(1));
  // The key up's clip event runs outside the window and marks nothing.
  w.stage->input().keyUp(a);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].offset, 23);
  EXPECT_EQ(seen[1].flags, 0);
  ASSERT_EQ(keyMessages.size(), 2u);
  EXPECT_EQ(keyMessages[0].first, "onKeyDown");
  EXPECT_EQ(keyMessages[0].second, events::KeyDispatch::kFocusMovedByScript);
  EXPECT_EQ(keyMessages[1].first, "onKeyUp");
  w.rt->actionQueued = nullptr;
  keyDispatch = nullptr;
}

}  // namespace
}  // namespace qz::selection
