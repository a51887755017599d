// Focus moves on the stage of an SWF 8 movie with three clips: the clip
// losing the focus hears onKillFocus, the one gaining it onSetFocus, the
// "Selection" listeners onSetFocus with both, each naming the other clip;
// the "Stage" listeners hear onResize.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApiPlayerTest.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/swf/SwfContent.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using legacy::LegacyObject;
using legacy::LegacyValue;

// What the handlers heard, one line per call: "clip.method(arguments)".
std::vector<std::string> gFocusHeard;
// The handlers are plain functions without access to the fixture, so the stage reaches them
// through this global. It is set in SetUp once the movie is open and cleared in TearDown after the
// stage is gone.
MainStage* gFocusStage = nullptr;
// Target path of a clip that the next onKillFocus takes off the stage. While it is empty the
// handler just records. SetUp clears it, so one test's setting does not reach the next.
std::string gFocusRemoveOnKill;

// Null is tested first because it is an expected argument, meaning no clip on that side of the
// move. Any other value that leads to no clip shows as "?", so an unexpected argument is visible
// in the log.
std::string focusNameOf(legacy::LegacyRuntime& rt, LegacyValue v) {
  if (v == legacy::kLegacyNull) return "null";
  SwfContent* clip = rt.clipOfValue(v);
  return clip ? rt.targetPathText(clip, '.') : "?";
}

// Joins the arguments with commas. A call without arguments gives an empty text, so the log line
// ends in "()".
std::string focusArguments(legacy::LegacyNativeCall* call) {
  std::string s;
  for (int32_t i = 0; i < call->argc; ++i) s += (i ? "," : "") + focusNameOf(*call->runtime, call->args[i]);
  return s;
}

void focusHeardKill(legacy::LegacyNativeCall* call) {
  // Recorded before the removal below, so that both clips still resolve to their paths when the
  // line is written.
  gFocusHeard.push_back(focusNameOf(*call->runtime, call->thisValue) + ".onKillFocus(" + focusArguments(call) + ")");
  if (!gFocusRemoveOnKill.empty()) {
    SwfContent* victim = call->runtime->clipFromTargetPath(nullptr, gFocusRemoveOnKill);
    if (DisplayNode* node = victim ? LegacyClipDisplay::nodeOf(victim) : nullptr)
      gFocusStage->displayList().removeTimelineNode(node);
  }
}
// The same function serves all three clips; the clip in the log line comes from the call's this
// value.
void focusHeardSet(legacy::LegacyNativeCall* call) {
  gFocusHeard.push_back(focusNameOf(*call->runtime, call->thisValue) + ".onSetFocus(" + focusArguments(call) + ")");
}
void focusHeardResize(legacy::LegacyNativeCall* call) {
  gFocusHeard.push_back("Stage.onResize(" + focusArguments(call) + ")");
}
// The two arguments are the clip that had the focus and the one that has it now, in that order.
void focusHeardSelection(legacy::LegacyNativeCall* call) { gFocusHeard.push_back("Selection.onSetFocus(" + focusArguments(call) + ")"); }

// Opens the movie on a stage of its own, hangs recording handlers on the three clips and installs
// "Selection" and "Stage" objects with one listener each. A test then moves the focus or changes
// the size from C++ and compares gFocusHeard.
class LegacyFocusEventsTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    gFocusHeard.clear();
    gFocusRemoveOnKill.clear();
    test::SwfBuilder swf(8, false);
    swf.file.frame = {0, 120 * 20, 0, 90 * 20};
    swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 400, 200, {200, 0, 0}), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.showFrame();
    swf.tags.defineSprite(2, 1, body);
    // All three clips lie on the same spot. That does not matter here, since the focus is set by
    // node and not by a click.
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .name = "a"});
    swf.tags.placeObject2({.depth = 2, .characterId = 2, .name = "b"});
    swf.tags.placeObject2({.depth = 3, .characterId = 2, .name = "c"});
    swf.tags.showFrame();
    image = swf.bytes();
    test::inPlayer(world.player(), [&] {
      stage = std::make_unique<MainStage>(world.player().collector(), &link,
                                          std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), 120, 90, 120}));
      ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 120, 90, "file:///focus.swf"));
      gFocusStage = stage.get();
      for (const char* name : {"a", "b", "c"}) {
        LegacyObject* o = rt().objectOfValue(clip(name));
        ASSERT_NE(o, nullptr) << name;
        o->setMemberByCString("onKillFocus", handler(&focusHeardKill));
        o->setMemberByCString("onSetFocus", handler(&focusHeardSet));
      }
      LegacyObject* selection = rt().newObject();
      keep.emplace_back(selection);
      LegacyObject* listener = rt().newObject();
      // This listener is a plain object and not a clip, so its handler writes a fixed "Selection"
      // label.
      listener->setMemberByCString("onSetFocus", handler(&focusHeardSelection));
      LegacyObject* listeners = rt().newArray();
      listeners->appendElement(rt().fromObject(listener));
      // Listeners are found through an array in the _listeners member, both here and on the
      // "Stage" object below.
      selection->setMemberByCString("_listeners", rt().fromObject(listeners));
      // The root clip's domain holds the listener objects.
      LegacyObject* global = rt().globalOf(rt().movieObject(stage->rootTimeline())->securityContext());
      // The objects are found by name on the global object of the root clip's security context, so
      // they have to be put on that one.
      global->setMemberByCString("Selection", rt().fromObject(selection));
      LegacyObject* stageObject = rt().newObject();
      LegacyObject* stageListener = rt().newObject();
      stageListener->setMemberByCString("onResize", handler(&focusHeardResize));
      LegacyObject* stageListeners = rt().newArray();
      stageListeners->appendElement(rt().fromObject(stageListener));
      stageObject->setMemberByCString("_listeners", rt().fromObject(stageListeners));
      global->setMemberByCString("Stage", rt().fromObject(stageObject));
    });
    // The stage joins the player after it has been opened and its handlers are in place. TearDown
    // goes the other way round: it leaves the player, is destroyed inside it, and only then is the
    // base fixture torn down.
    world.player().addStage(stage.get());
  }
  void TearDown() override {
    world.player().removeStage(stage.get());
    test::inPlayer(world.player(), [&] { stage.reset(); });
    gFocusStage = nullptr;
    ApiPlayerTest::TearDown();
  }
  legacy::LegacyRuntime& rt() { return *world.player().legacyRuntime(); }
  // Wraps a native function in a script object. The fixture takes no reference to it, so callers
  // store it as a member at once.
  LegacyValue handler(legacy::LegacyNativeDispatcher d) {
    LegacyObject* f = rt().newObject();
    f->setNativeFunction(d);
    return rt().fromObject(f);
  }
  LegacyValue clip(const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    rt().getMemberByCString(rt().movieObject(stage->rootTimeline()), name, &v);
    return v;
  }
  // An empty name gives null, which setFocusNode takes as "no focus".
  DisplayNode* node(const char* name) {
    if (!*name) return nullptr;
    SwfContent* c = rt().clipOfValue(clip(name));
    return c ? LegacyClipDisplay::nodeOf(c) : nullptr;
  }

  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(120 * 90, 0);
  // Declared before the stage, as the pixels are, because the stage is given pointers to both.
  // Members are destroyed in reverse order, so both outlast it.
  PlayerSwfLink link{&world.player()};
  std::unique_ptr<MainStage> stage;
  std::vector<legacy::LegacyObjectRef> keep;
};

TEST_F(LegacyFocusEventsTest, EachMoveTellsBothClipsAndTheSelectionListeners) {
  // The rows build on each other: each starts with the focus the row before left, so they cannot
  // be reordered or run alone.
  struct Row {
    const char* to;
    std::vector<std::string> heard;
  } rows[] = {
      {"a", {"_level0.a.onSetFocus(null)", "Selection.onSetFocus(null,_level0.a)"}},
      {"b",
       {"_level0.a.onKillFocus(_level0.b)", "_level0.b.onSetFocus(_level0.a)",
        "Selection.onSetFocus(_level0.a,_level0.b)"}},
      // The focused clip again: nothing at all.
      {"b", {}},
      {"", {"_level0.b.onKillFocus(null)", "Selection.onSetFocus(_level0.b,null)"}},
      {"", {}},
  };
  test::inPlayer(world.player(), [&] {
    for (const Row& row : rows) {
      gFocusHeard.clear();
      DisplayNode* to = node(row.to);
      if (*row.to) {
        // A missing clip would give null and quietly turn the row into a test of losing the focus.
        ASSERT_NE(to, nullptr) << row.to;
      }
      stage->setFocusNode(to);
      // The whole list is compared, so the order counts as well: kill on the old clip, set on the
      // new one, then the listeners.
      EXPECT_EQ(gFocusHeard, row.heard) << "to '" << row.to << "'";
      EXPECT_EQ(stage->displayList().focus(), to);
    }
  });
}

// onKillFocus takes the clip that was to get the focus off the stage: the
// focus goes nowhere and the listeners hear (old, null).
TEST_F(LegacyFocusEventsTest, KillHandlerRemovingTheNewFocusLeavesNoFocus) {
  test::inPlayer(world.player(), [&] {
    stage->setFocusNode(node("a"));
    // Drops what the move to "a" recorded, so that the list below holds the second move alone.
    gFocusHeard.clear();
    gFocusRemoveOnKill = "c";
    // The node for "c" is found before the call, and the kill handler removes that same node while
    // the call is under way. The stage must therefore not go on with the node it was given.
    stage->setFocusNode(node("c"));
    EXPECT_EQ(gFocusHeard, (std::vector<std::string>{"_level0.a.onKillFocus(_level0.c)",
                                                "Selection.onSetFocus(_level0.a,null)"}));
    EXPECT_EQ(stage->displayList().focus(), nullptr);
  });
}

// The Stage listeners hear onResize when the view gives the stage a new
// size, and not when the size stays.
TEST_F(LegacyFocusEventsTest, StageListenersHearOnResizeForANewSizeOnly) {
  // heard is 1 or 0 calls. Sizes are compared with the row before and not with the movie's size:
  // going back to 120 x 90 counts as new, and one changed side (100 to 101) is enough.
  struct Row {
    int32_t width, height;
    size_t heard;
  } rows[] = {{200, 100, 1}, {200, 100, 0}, {200, 101, 1}, {120, 90, 1}, {120, 90, 0}};
  test::inPlayer(world.player(), [&] {
    for (const Row& r : rows) {
      gFocusHeard.clear();
      stage->layout(r.width, r.height);
      // Builds a list of r.heard equal lines, so 0 gives an empty list. The empty brackets also
      // check that onResize gets no arguments.
      EXPECT_EQ(gFocusHeard, std::vector<std::string>(r.heard, "Stage.onResize()")) << r.width << "x" << r.height;
    }
  });
}

}  // namespace
}  // namespace qz
