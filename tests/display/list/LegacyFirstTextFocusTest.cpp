// Selection.setFocus (native class 600, index 4) for content of SWF 5 and
// before: a clip that is no text field hands the focus to the first text
// field found in it, depth first (the clip itself, then each child and its
// own children in turn); a clip with none takes no focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/legacy/LegacyStageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacySelection.h"
#include "display/list/MainStage.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/swf/SwfBuilder.h"

namespace qz::firsttext {
namespace {

using legacy::LegacyValue;

constexpr int32_t kW = 160, kH = 160;

// "outer" holds a shape-less sprite "empty" (depth 1) and a sprite "inner"
// (depth 2) whose field "deep" shows "deep"; then the field "late" (depth
// 3). "bare" holds nothing.
test::SwfBuilder movie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.defineEditText(legacytest::legacyEditText(1, {0, 1800, 0, 400}, 0, "deepText", "deep"));
  swf.tags.defineEditText(legacytest::legacyEditText(2, {0, 1800, 0, 400}, 0, "lateText", "late"));
  swf::TagStream none;
  none.showFrame();
  swf.tags.defineSprite(3, 1, none);
  swf::TagStream inner;
  inner.placeObject2({.depth = 1, .characterId = 1, .name = "deep"});
  inner.showFrame();
  swf.tags.defineSprite(4, 1, inner);
  swf::TagStream outer;
  outer.placeObject2({.depth = 1, .characterId = 3, .name = "empty"});
  outer.placeObject2({.depth = 2, .characterId = 4, .name = "inner"});
  outer.placeObject2({.depth = 3, .characterId = 2, .name = "late"});
  outer.showFrame();
  swf.tags.defineSprite(5, 1, outer);
  swf.tags.placeObject2({.depth = 1, .characterId = 5, .name = "outer"});
  swf.tags.placeObject2({.depth = 2, .characterId = 3, .name = "bare"});
  for (int i = 0; i < 4; ++i) swf.tags.showFrame();
  return swf;
}

struct World : legacytest::LegacyStageWorld {
  explicit World(uint8_t version)
      : LegacyStageWorld((display::ensureLegacySelectionNatives(), movie(version).bytes()), kW, kH,
                         "file:///focus.swf") {
    world.start();
    world.run(1, 100);
  }
  LegacyValue setFocus(const char* path) {
    LegacyValue argument = rt->string(path);
    legacy::LegacyNativeCall c;
    c.runtime = rt;
    c.argc = 1;
    c.args = &argument;
    c.index = 4;
    c.callingMovie = stage->rootTimeline();
    legacy::legacyNativeDispatcher(display::kLegacySelectionClassId)(&c);
    return c.result;
  }
  // The child of `parent` named `name`.
  static DisplayNode* named(DisplayNode* parent, const char* name) {
    for (DisplayNode* c = parent ? parent->firstChild() : nullptr; c; c = c->nextSibling())
      if (c->name() == name) return c;
    return nullptr;
  }
};

TEST(LegacyFirstTextFocusTest, OlderContentFocusesTheFirstFieldInAClip) {
  World w{5};
  DisplayNode* outer = w.child(1);
  DisplayNode* inner = World::named(outer, "inner");
  DisplayNode* deep = World::named(inner, "deep");
  ASSERT_TRUE(outer && inner && deep && deep->textField());
  ASSERT_TRUE(World::named(outer, "late") && World::named(outer, "late")->textField());
  // Depth first: "empty" has none, then "inner"'s field before "late".
  EXPECT_EQ(w.setFocus("outer"), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), deep);
  EXPECT_EQ(w.setFocus("outer/inner"), legacy::kLegacyTrue);
  EXPECT_EQ(w.stage->focus(), deep);
  EXPECT_EQ(w.setFocus("bare"), legacy::kLegacyFalse);
  EXPECT_EQ(w.stage->focus(), deep);
  // From SWF 6 a clip is not replaced by its field: a plain sprite takes none.
  World six{6};
  EXPECT_EQ(six.setFocus("outer"), legacy::kLegacyFalse);
  EXPECT_EQ(six.stage->focus(), nullptr);
}

}  // namespace
}  // namespace qz::firsttext
