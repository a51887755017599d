// Host input through the stage's sink onto a stage of real display objects
// (sprites of the player's API block under a Stage object), from the tables
// of stage_input_sequences.txt and touch_sequences.txt. The test's stage answers the hit test by
// pixel columns; everything else is the sink's and the dispatches' own.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ApiPlayerTest.h"
#include "CaseLines.h"
#include "services/application/ApplicationClasses.h"
#include "apilib_classes.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/StageInput.h"
#include "display/list/DisplayNode.h"
#include "memory/platform/Telemetry.h"
#include "memory/platform/VmPlatform.h"
#include "security/SecurityContext.h"
#include "render/driver/Geometry.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using events::KeyEventRecord;
using events::StageInput;
using test::inPlayer;
using test::PlayerWorld;
using test::textOf;

// The nodes of the stage and the pixel column each one's content covers:
// stage > root > a > a1, root > b, c, d; x 0-9 a1, 10-19 a, 20-29 b, else nothing.
constexpr const char* kNodes[] = {"root", "a", "a1", "b", "c", "d"};
// A pixel inside each range that the hit test knows. 35 lies past the last range, so it hits
// nothing. root, c and d have no column, so a pointer step cannot name them.
struct Column {
  int32_t x;
  const char* node;
} constexpr kColumns[] = {{5, "a1"}, {15, "a"}, {25, "b"}, {35, "none"}};

// The stage's side of StageInput: it answers what the sink asks from plain fields, which the steps
// of a case change between inputs. Assigning a new StageHost puts all of it back to the defaults.
struct StageHost : events::StageInputHost {
  DisplayNode* stage = nullptr;
  DisplayNode* focus = nullptr;
  std::map<std::string, DisplayNode*> nodes;
  bool drops = false;
  // No step changes the time, so the inputs of a case all happen at the same moment.
  int32_t clock = 1000;
  int32_t swf = 10;
  std::map<DisplayNode*, SRECT> bounds;     ///< stage bounds by the "place" steps
  std::vector<std::string>* log = nullptr;  ///< gets "focus>" and the name at each focus move
  DisplayNode* stageNode() override { return stage; }
  // Writes into the same list as the events, so a case also checks whether the focus moved before
  // or after an event. The "focus" step sets the field directly and leaves no entry.
  void setFocusNode(DisplayNode* node) override {
    focus = node;
    std::string name = "none";
    for (auto& [n, d] : nodes) {
      if (d == node) name = n;
    }
    // The log is set by runCases; the tests that drive the input themselves leave it null and get
    // no focus entries.
    if (log) log->push_back("focus>" + name);
  }
  // A node that no "place" step has named has empty bounds.
  SRECT stageBounds(DisplayNode* node) override {
    auto it = bounds.find(node);
    return it != bounds.end() ? it->second : emptyRect();
  }
  DisplayNode* focusNode() override { return focus; }
  bool dropsInput() override { return drops; }
  int32_t clockMillis() override { return clock; }
  int32_t swfVersion() override { return swf; }
  // Points arrive in twentieths of a pixel: column 15 comes in as 300, and 300 / 20 = 15 lies in
  // 10 to 19, so a is hit.
  DisplayNode* hitTest(int32_t sx, int32_t) override {
    int32_t x = sx / 20;
    if (x < 0 || x >= 30) return nullptr;
    DisplayNode* hit = nodes[x < 10 ? "a1" : x < 20 ? "a" : "b"];
    // A node taken off the stage by a "remove" step must not be hit any more. Its column then hits
    // nothing at all; the test does not look for what lies beneath.
    for (DisplayNode* n = hit; n; n = n->parent()) {
      if (n == stage) return hit;
    }
    return nullptr;
  }
};

// A line of the table, kept as it was read: `key` selects the action in step() and the meaning of
// the fields depends on it.
struct InputStep {
  std::string key;
  std::vector<std::string> fields;
};

struct StageCase {
  std::string name;
  std::vector<InputStep> steps;
  std::string expect;
};

// "expect" and the steps go to the case opened last, so a table must begin with a "case" line.
// Keys are not checked here; step() reports those it does not know.
std::vector<StageCase> readStageCases(const std::string& path) {
  std::vector<StageCase> cases;
  forEachCaseLine(path, [&](const CaseLine& l) {
    if (l.key == "case") {
      cases.push_back({l.rest, {}, ""});
    } else if (l.key == "expect") {
      cases.back().expect = l.rest;
    } else {
      cases.back().steps.push_back({l.key, l.fields});
    }
  });
  return cases;
}

int32_t columnOf(const std::string& node) {
  for (const Column& c : kColumns) {
    if (node == c.node) return c.x;
  }
  // A failure that does not stop the run: the caller goes on with x 0, which is in a1's range, so
  // the case's log may be off as well.
  ADD_FAILURE() << "no column for " << node;
  return 0;
}

// Joins the three parts of a test: buildStage makes the objects and their recording listeners,
// `host` answers for the stage, and a StageInput made in the test body turns host input into
// events. What the listeners hear collects in `heard`.
class StageInputTest : public test::ApiPlayerTest {
 protected:
  // Null is tested besides isObjectValue, and the stage is told apart before the name is read, so
  // it is written as "stage" whatever its name property holds.
  std::string name(ScriptValue o) {
    if (!isObjectValue(o) || isNullValue(o)) return "null";
    DisplayObject* d = DisplayObject::ofValue(o);
    if (d && d->isStageObject()) return "stage";
    return textOf(valueToString(core, get(o, "name")));
  }
  // Builds the stage and makes every object write each event of `types`
  // heard at its target: type@target, ":count" for a click count other than
  // 0, "<related" for a related object.
  void buildStage(std::initializer_list<const char*> types) {
    // May be called again in the same test, once for each case or row: it replaces all objects,
    // and the listeners of the old ones go with them. It allocates script objects, so it has to
    // run inside a player entry.
    objects.clear();
    DisplayObject* stageObject = newStageObject(top);
    objects["stage"] = objectToValue(stageObject);
    // The map is no memory the collector scans: a root keeps the objects.
    if (!keepObjects) keepObjects = std::make_unique<CollectorRoot>(world.player().collector(), kept, sizeof kept);
    // Slot 0 is the stage and slot i + 1 is kNodes[i]. A later build overwrites the slots and so
    // lets go of the objects made before.
    kept[0] = objectToValue(stageObject);
    host.stage = stageObject->node();
    for (size_t i = 0; i < std::size(kNodes); ++i) {
      const char* n = kNodes[i];
      ScriptValue o = make(abc_apilib::kClass_Sprite);
      // Stored before anything else is allocated: making the name string on the next line might
      // start a collection, and until then nothing the collector scans is sure to hold the sprite.
      kept[i + 1] = o;
      set(o, "name", s(n));
      objects[n] = o;
      host.nodes[n] = DisplayObject::ofValue(o)->node();
    }
    // Parents are joined to the stage from the top down, and a, b, c and d become children of root
    // in that order.
    call(objects["stage"], "addChild", {objects["root"]});
    call(objects["root"], "addChild", {objects["a"]});
    call(objects["a"], "addChild", {objects["a1"]});
    call(objects["root"], "addChild", {objects["b"]});
    call(objects["root"], "addChild", {objects["c"]});
    call(objects["root"], "addChild", {objects["d"]});
    // One listener serves all objects and types; it tells them apart by what the event says.
    ScriptValue l = listener([this](ScriptValue e) {
      // Phase 2 is the target phase. Without this test, a mouseDown on a1 would be written again
      // for a, root and the stage as it bubbles.
      if (valueToInt32(get(e, "eventPhase")) != 2) return;
      std::string type = textOf(valueToString(core, get(e, "type")));
      // Done at the target, where the listener hears the event before the sink acts on its
      // default.
      if (type == preventing) call(e, "preventDefault");
      std::string line = textOf(valueToString(core, get(e, "type"))) + "@" + name(get(e, "target"));
      // The listener gets mouse, key, touch, gesture and text events, and not all of them have a
      // click count, a related object or a phase; a missing property reads as undefined and adds
      // nothing to the line.
      ScriptValue count = optional(e, "clickCount");
      if (!isUndefinedValue(count) && valueToInt32(count) != 0) line += ":" + std::to_string(valueToInt32(count));
      ScriptValue related = optional(e, "relatedObject");
      if (isObjectValue(related) && !isNullValue(related)) line += "<" + name(related);
      // A carriage return is written as the two characters \r, since the expected text of a case
      // is a single line in the table.
      if (type == "textInput") line += "=" + (textOf(valueToString(core, get(e, "text"))) == "\r" ? std::string("\\r") : textOf(valueToString(core, get(e, "text"))));
      // A phase property that is present but null is written as "/null", so it differs from an
      // event that has none.
      ScriptValue phase = optional(e, "phase");
      if (!isUndefinedValue(phase)) line += "/" + (isNullValue(phase) ? std::string("null") : textOf(valueToString(core, phase)));
      heard.push_back(line);
    });
    for (auto& [n, o] : objects) {
      for (const char* t : types) call(o, "addEventListener", {s(t), l});
    }
  }

  void runCases(const char* file);
  void step(StageInput& input, const InputStep& st);
  // The root is registered with the player's collector, so it has to go while the player is still
  // there.
  void TearDown() override {
    keepObjects.reset();
    test::ApiPlayerTest::TearDown();
  }

  StageHost host;
  std::map<std::string, ScriptValue> objects;
  // Room for the stage and all of kNodes. This array, not the `objects` map, is what keeps the
  // objects alive.
  ScriptValue kept[1 + std::size(kNodes)] = {};
  std::unique_ptr<CollectorRoot> keepObjects;
  std::vector<std::string> heard;
  std::string preventing;  ///< listeners prevent the default of events of this type
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : ", ") + l;
  return out;
}

// Runs each case with new objects, a new host and a new sink, so cases may be added, dropped or
// reordered without touching the others.
void StageInputTest::runCases(const char* file) {
  std::vector<StageCase> cases = readStageCases(std::string(QZ_EVENTS_DATA) + "/" + file);
  // A table that could not be read gives no cases, and the loop would then pass without checking
  // anything.
  ASSERT_FALSE(cases.empty());
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    preventing.clear();
    // The host is replaced before buildStage, which fills in its stage and nodes, and the log is
    // set after, since a new host has none.
    host = StageHost{};
    host.log = &heard;
    inPlayer(world.player(), [&] {
      // What a case can see is limited to these types: an event of a type not listed leaves no
      // trace in the log.
      buildStage({"mouseMove", "mouseDown", "mouseUp", "click", "doubleClick", "mouseOver", "mouseOut", "rollOver",
                  "rollOut", "releaseOutside", "keyDown", "keyUp", "touchBegin", "touchMove", "touchEnd",
                  "touchTap", "touchOver", "touchOut", "touchRollOver", "touchRollOut", "proximityBegin",
                  "proximityMove", "proximityEnd", "proximityOver", "proximityOut", "proximityRollOver",
                  "proximityRollOut", "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap",
                  "gestureSwipe", "gesturePressAndTap", "textInput", "cut", "copy", "paste", "clear", "selectAll",
                  "keyFocusChange"});
      // Made inside the player entry and gone before it ends. Pressed buttons, open touches and
      // the input mode live in it, so they do not reach the next case.
      StageInput input(world.player().collector(), host);
      for (const InputStep& st : c.steps) step(input, st);
    });
    EXPECT_EQ(joined(heard), c.expect);
  }
}

// Turns one table line into a call on the sink or a change of the stage. Fields read with at() are
// required and throw when missing.
void StageInputTest::step(StageInput& input, const InputStep& st) {
  const std::string arg = st.fields.empty() ? "" : st.fields[0];
  // Looks through all the fields, so words such as "primary" or "force" may stand anywhere after
  // the required ones.
  auto has = [&](const char* word) { return std::find(st.fields.begin(), st.fields.end(), word) != st.fields.end(); };
  // The mouse calls take 0 for down, 1 for up and 2 for move, with the point in whole pixels; the
  // sink scales it before it asks the hit test.
  if (st.key == "down") input.handleMouse(0, columnOf(arg), 1);
  else if (st.key == "up") input.handleMouse(1, columnOf(arg), 1);
  else if (st.key == "move") input.handleMouse(2, columnOf(arg), 1);
  else if (st.key == "dblclick") input.handleMultiClick(columnOf(arg), 1, 2);
  else if (st.key == "frame") input.updateOver();
  else if (st.key == "swf") host.swf = std::stoi(arg);
  else if (st.key == "drop") host.drops = arg == "on";
  else if (st.key == "maptouch") input.setMapTouchToMouse(arg == "on");
  else if (st.key == "focus") host.focus = arg == "none" ? nullptr : host.nodes[arg];
  else if (st.key == "mode") {
    // Any word other than "touch" and "gesture" selects None, so a misspelt mode is not reported.
    input.setInputMode(arg == "touch"     ? events::MultitouchMode::TouchPoint
                       : arg == "gesture" ? events::MultitouchMode::Gesture
                                          : events::MultitouchMode::None);
  } else if (st.key == "touch") {
    // The fields are the touch's id, the number of its stage and the node touched, with "primary"
    // as an optional word.
    events::TouchEventData r;
    r.id = std::stoi(st.fields.at(0));
    r.stage = static_cast<uint8_t>(std::stoi(st.fields.at(1)));
    r.x = static_cast<float>(columnOf(st.fields.at(2)));
    r.y = 1;
    r.primaryPoint = has("primary");
    input.handleTouch(r);
  } else if (st.key == "gesture") {
    static const std::map<std::string, events::GestureKind> kKinds = {
        {"zoom", events::GestureKind::Zoom},   {"pan", events::GestureKind::Pan},
        {"rotate", events::GestureKind::Rotate}, {"twofingertap", events::GestureKind::TwoFingerTap},
        {"swipe", events::GestureKind::Swipe}, {"pressandtap", events::GestureKind::PressAndTap}};
    events::GestureRecord r;
    r.kind = kKinds.at(arg);
    r.phase = static_cast<uint8_t>(std::stoi(st.fields.at(1)));
    // Gesture records are in twentieths of a pixel, unlike mouse and touch input: column 25 goes
    // in as 500, and the y of 20 is pixel row 1.
    r.x = columnOf(st.fields.at(2)) * 20;
    r.y = 20;
    r.continuing = has("cont");
    r.transform = has("transform");
    input.handleGesture(r);
  } else if (st.key == "keydown" || st.key == "keyup") {
    KeyEventRecord r;
    // The code is that of the argument's first character, so "A" gives 65. The argument must not
    // be empty.
    r.code = static_cast<uint32_t>(arg[0]);
    if (st.key == "keydown") {
      bool prevented = true;
      input.keyDown(r, &prevented);
    } else {
      input.keyUp(r);
    }
  } else if (st.key == "keypress" || st.key == "keytype") {
    KeyEventRecord r;
    r.isKeyType = st.key == "keytype";
    // A "keytype" line gives a number, a "keypress" line a character: "keytype 18" gives code 18,
    // while "keypress 1" gives 49, the code of the digit.
    r.code = r.isKeyType ? static_cast<uint32_t>(std::stoi(arg)) : static_cast<uint32_t>(arg[0]);
    r.command = has("command");
    input.handleKeyPress(r, has("force"));
  } else if (st.key == "tab" || st.key == "backtab" || st.key == "enter" || st.key == "space" ||
             st.key == "arrow") {
    static const std::map<std::string, uint32_t> kArrows = {{"left", 1}, {"right", 2}, {"up", 14}, {"down", 15}};
    KeyEventRecord r;
    r.isKeyType = st.key == "tab" || st.key == "backtab" || st.key == "arrow";
    // Tab and the arrows go in as key types with their own numbering, enter and space as the
    // characters 13 and 32. A backtab is the same code 18 as a tab and differs by the shift flag
    // alone.
    r.code = st.key == "arrow" ? kArrows.at(arg) : r.isKeyType ? 18 : st.key == "enter" ? 13 : 32;
    r.shift = st.key == "backtab";
    input.handleKeyPress(r, false);
  } else if (st.key == "button") {
    set(objects[arg], "buttonMode", kTrueValue);
  } else if (st.key == "tabenabled") {
    set(objects[arg], "tabEnabled", booleanToValue(st.fields.at(1) == "on"));
  } else if (st.key == "tabindex") {
    set(objects[arg], "tabIndex", intToValue(std::stoi(st.fields.at(1))));
  } else if (st.key == "tabchildren") {
    set(objects[arg], "tabChildren", booleanToValue(st.fields.at(1) == "on"));
  } else if (st.key == "place") {
    // The second and third numbers change places on the way into SRECT: "place a 1 2 3 4" gives
    // SRECT{1, 3, 2, 4}.
    host.bounds[host.nodes[arg]] = SRECT{std::stoi(st.fields.at(1)), std::stoi(st.fields.at(3)),
                                         std::stoi(st.fields.at(2)), std::stoi(st.fields.at(4))};
  } else if (st.key == "content") {
    // The object (or every object) belongs to the content of a site: "home" or "away".
    const std::string url = "http://" + st.fields.at(1) + ".example.test/main.swf";
    SecurityContext* context = world.player().securityRegistry().contextForUrl(url, 10, true);
    // The map holds the stage too, so "all" changes its context along with that of the nodes.
    for (auto& [n, o] : objects) {
      if (arg == "all" || arg == n) DisplayObject::ofValue(o)->setSecurityContext(context);
    }
  } else if (st.key == "bubbles") {
    // The object also writes what bubbles through it: type^object.
    ScriptValue l = listener([this, arg](ScriptValue e) {
      // Phase 3 is bubbling. The name was captured by value because the listener is called long
      // after this step has returned.
      if (valueToInt32(get(e, "eventPhase")) == 3) heard.push_back(text(get(e, "type")) + "^" + arg);
    });
    // Four mouse types are enough for this step; others bubble through the object unrecorded.
    for (const char* t : {"mouseMove", "mouseDown", "mouseOut", "mouseOver"}) {
      call(objects[arg], "addEventListener", {s(t), l});
    }
  } else if (st.key == "prevent") {
    // Holds one type at a time, so a second "prevent" line replaces the first. It takes effect
    // through the listeners made in buildStage.
    preventing = arg;
  } else if (st.key == "remove") {
    // The parent is looked up when the step runs, so this works wherever the object is by then.
    // The children go with it, and the hit test stops finding any of them.
    call(get(objects[arg], "parent"), "removeChild", {objects[arg]});
  } else {
    // Makes a misspelt key fail the case by name instead of being passed over.
    ADD_FAILURE() << "unknown step " << st.key;
  }
}

TEST_F(StageInputTest, PointerAndKeySequences) { runCases("stage_input_sequences.txt"); }

TEST_F(StageInputTest, TouchAndGestureSequences) { runCases("touch_sequences.txt"); }

TEST_F(StageInputTest, FocusNavigationSequences) { runCases("focus_sequences.txt"); }

// Events reach only objects that are InteractiveObjects: a Shape under the
// pointer hears nothing, and the pointer over it counts as over its parent's
// content only when the stage says so.
TEST_F(StageInputTest, OnlyInteractiveObjectsHearInput) {
  inPlayer(world.player(), [&] {
    buildStage({"mouseDown"});
    ScriptValue shape = make(abc_apilib::kClass_Shape);
    // The shape sits inside a sprite that does hear input, so being on the stage is not what
    // decides.
    call(objects["a1"], "addChild", {shape});
    auto* shapeObject = DisplayObject::ofValue(shape);
    auto* sprite = DisplayObject::ofValue(objects["a1"]);
    EXPECT_FALSE(shapeObject->isInteractiveObject());
    EXPECT_TRUE(sprite->isInteractiveObject());
    EXPECT_TRUE(DisplayObject::ofValue(objects["stage"])->isInteractiveObject());
    bool dispatched = false;
    // The shape has no listener that could show a missed event, so the `dispatched` flag is the
    // evidence: it stays false here, and the same call on the sprite sets it.
    shapeObject->dispatchMouseEvent(str("mouseDown"), true, false, nullptr, 0, 1, 0, 0, false, false, &dispatched);
    EXPECT_FALSE(dispatched);
    sprite->dispatchMouseEvent(str("mouseDown"), true, false, nullptr, 0, 1, 0, 0, false, false, &dispatched);
    EXPECT_TRUE(dispatched);
    // The ":1" is the click count handed to dispatchMouseEvent.
    EXPECT_EQ(joined(heard), "mouseDown@a1:1");
  });
}

// A display object standing for a native view ends the path of the events
// of its subtree: nothing above it hears them, and keys that end there pass
// the application object by.
TEST_F(StageInputTest, ANativeViewEndsThePathOfItsEvents) {
  struct Row {
    bool nativeView;
    const char* heard;
  };
  // An entry is the object and the phase: 1 on the way down, 2 at the target, 3 on the way up.
  // Each object has a capturing and a plain listener, yet a1 appears once, because a capturing
  // listener does not hear the target phase. With the flag on a, the path is cut to a and what
  // lies below it, a itself included.
  const Row rows[] = {
      {false, "app/1, stage/1, root/1, a/1, a1/2, a/3, root/3, stage/3, app/3"},
      {true, "a/1, a1/2, a/3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nativeView);
    heard.clear();
    host = StageHost{};
    inPlayer(world.player(), [&] {
      // No types, so the recording listeners stay out of the way and `heard` gets the entries
      // written below alone.
      buildStage({});
      host.focus = host.nodes["a1"];
      // The flag goes on the parent of the focused object, so the test shows a path cut above the
      // target and not at it.
      if (row.nativeView) DisplayObject::ofValue(objects["a"])->flags |= DisplayObject::kNativeViewHost;
      host::NativeApplicationObject* app = host::nativeApplication(top);
      ASSERT_NE(app, nullptr);
      // A copy, so that the application object does not end up among the display objects of the
      // test.
      std::map<std::string, ScriptValue> hearers = objects;
      hearers["app"] = objectToValue(app);
      ScriptValue l = listener([this](ScriptValue e) {
        // currentTarget is the object whose listener is running; target would be a1 in every
        // entry.
        ScriptValue at = get(e, "currentTarget");
        // The application is no display object, so the conversion gives null and the entry gets
        // its fixed name.
        std::string who = DisplayObject::ofValue(at) ? name(at) : "app";
        heard.push_back(who + "/" + std::to_string(valueToInt32(get(e, "eventPhase"))));
      });
      for (auto& [n, o] : hearers) {
        for (bool capture : {true, false}) call(o, "addEventListener", {s("keyDown"), l, booleanToValue(capture)});
      }
      StageInput input(world.player().collector(), host);
      KeyEventRecord key;
      key.code = 'A';
      bool prevented = false;
      input.keyDown(key, &prevented);
      // The display objects are built anew for each row, but the application object is fetched
      // from the toplevel and would keep its listeners. A capturing and a plain listener are
      // separate registrations, so each needs its own removal.
      call(objectToValue(app), "removeEventListener", {s("keyDown"), l, kTrueValue});
      call(objectToValue(app), "removeEventListener", {s("keyDown"), l, kFalseValue});
    });
    EXPECT_EQ(joined(heard), row.heard);
  }
}

// The application object hears every key before the display objects and
// after them, and keeps the time of each mouse, touch and key input, heard
// by anybody or not.
TEST_F(StageInputTest, TheApplicationHearsKeysFirstAndLastAndKeepsTheInputTime) {
  inPlayer(world.player(), [&] {
    buildStage({"keyDown"});
    host.focus = host.nodes["a1"];
    host::NativeApplicationObject* app = host::nativeApplication(top);
    ASSERT_NE(app, nullptr);
    // Two listeners, one for each side of the display objects' own. Each carries its capture flag
    // by value, so the entry tells which of them was called.
    for (bool capture : {true, false}) {
      ScriptValue l = listener([this, capture](ScriptValue e) {
        heard.push_back(std::string(capture ? "app:capture " : "app ") + text(get(e, "type")) + "/" +
                        std::to_string(valueToInt32(get(e, "eventPhase"))));
      });
      call(objectToValue(app), "addEventListener", {s("keyDown"), l, booleanToValue(capture)});
    }
    StageInput input(world.player().collector(), host);
    EXPECT_EQ(app->lastUserInputTime(), 0);
    // The input time is in seconds, so the clock's milliseconds are divided by 1000. Reading the
    // clock before and after the key gives the two bounds checked below.
    double before = currentTimeMillisDouble() / 1000;
    KeyEventRecord key;
    key.code = 'A';
    bool prevented = false;
    input.keyDown(key, &prevented);
    double after = currentTimeMillisDouble() / 1000;
    // The capturing listener hears the key on its way in, then a1 as the target, then the plain
    // listener as the event bubbles out.
    EXPECT_EQ(joined(heard), "app:capture keyDown/1, keyDown@a1, app keyDown/3");
    EXPECT_GE(app->lastUserInputTime(), before);
    EXPECT_LE(app->lastUserInputTime(), after);
    // Other events leave the time alone; pointer and touch input nobody hears set it.
    app->setLastUserInputTime(0);
    // The same event type, but sent straight to the object and not through the sink: it is input
    // that sets the time, not a key event as such.
    DisplayObject::ofValue(objects["a1"])->dispatchSimpleEvent(str("keyDown"), true, false);
    EXPECT_EQ(app->lastUserInputTime(), 0);
    // Nothing listens for mouse events here. The time was set back to 0 just above, so a value
    // from `before` on can only come from this move.
    input.handleMouse(2, columnOf("b"), 1);
    EXPECT_GE(app->lastUserInputTime(), before);
    // Set back once more, so that the touch has to set the time on its own.
    app->setLastUserInputTime(0);
    input.setInputMode(events::MultitouchMode::TouchPoint);
    events::TouchEventData touch;
    touch.id = 1;
    touch.stage = 3;  // began, in contact
    touch.x = static_cast<float>(columnOf("a"));
    touch.y = 1;
    touch.primaryPoint = true;
    input.handleTouch(touch);
    EXPECT_GE(app->lastUserInputTime(), before);
  });
}

// A listener belongs to the content whose code added it: one added on the
// stage by another site's code does not hear the events of deeper objects
// of content it may not script, and hears those of the stage itself.
TEST_F(StageInputTest, AStageListenerHearsOnlyContentItsAdderMayScript) {
  inPlayer(world.player(), [&] {
    buildStage({});
    SecurityContextRegistry& registry = world.player().securityRegistry();
    SecurityContext* home = registry.contextForUrl("http://home.example.test/main.swf", 10, true);
    SecurityContext* away = registry.contextForUrl("http://away.example.test/main.swf", 10, true);
    for (auto& [n, o] : objects) {
      // The stage keeps the context it was made with; all objects below it belong to home.
      if (n != "stage") DisplayObject::ofValue(o)->setSecurityContext(home);
    }
    std::vector<std::string> log;
    for (SecurityContext* adder : {home, away}) {
      // Stands for a movie of the adder's content. Its code context makes the addEventListener
      // call look as if that content's script had made it.
      test::TestScriptMovie movie(world.player().collector(), &world.player(), &adder->exactRecord()->script());
      movie.version = 10;
      CallFrame frame;
      frame.setCodeContext(core->movieScriptContext(&movie));
      // The frame has to be entered before the call and left after it, or the listener would be
      // taken as added by other code, and the next adder would run inside this frame.
      frame.enter(core);
      const std::string who = adder == home ? "home" : "away";
      // `who` is captured by value, as it ends with the iteration, while `log` outlives both
      // listeners.
      call(objects["stage"], "addEventListener", {s("mouseDown"), listener([&log, who](ScriptValue) {
             log.push_back(who);
           })});
      frame.exit(core);
    }
    StageInput input(world.player().collector(), host);
    // The press on a1 bubbles to the stage, but only home's listener may hear it, as a1 is home's
    // content.
    input.handleMouse(0, columnOf("a1"), 1);
    // The release ends the first press, so the next one counts as a new one.
    input.handleMouse(1, columnOf("a1"), 1);
    // Nothing is hit, so the stage itself is the target and both listeners hear it in the order
    // they were added. With the first press that makes "home, home, away".
    input.handleMouse(0, columnOf("none"), 1);
    EXPECT_EQ(joined(log), "home, home, away");
  });
}

// A dispatcher remembers the content whose code made it.
TEST_F(StageInputTest, ADispatcherKeepsTheContextOfTheCodeThatMadeIt) {
  inPlayer(world.player(), [&] {
    SecurityContext* home =
        world.player().securityRegistry().contextForUrl("http://home.example.test/main.swf", 10, true);
    test::TestScriptMovie movie(world.player().collector(), &world.player(), &home->exactRecord()->script());
    movie.version = 10;
    // Made while no movie's frame is entered, so there is no content to remember and the context
    // is null.
    ScriptValue outside = make(abc_apilib::kClass_EventDispatcher);
    CallFrame frame;
    frame.setCodeContext(core->movieScriptContext(&movie));
    frame.enter(core);
    // The same construction inside the frame of home's movie, so the two dispatchers differ in
    // nothing but the running code.
    ScriptValue inside = make(abc_apilib::kClass_EventDispatcher);
    frame.exit(core);
    EXPECT_EQ(events::EventDispatcherObject::ofValue(outside)->creatorSecurityContext(), nullptr);
    EXPECT_EQ(events::EventDispatcherObject::ofValue(inside)->creatorSecurityContext(), home);
  });
}

// What a telemetry session is sent: each span as name, "=value" or "'text".
struct SpanRecorder final : TelemetrySession {
  SpanRecorder() { setActive(true); }
  // Times play no part in what is compared, so a fixed 0 keeps the recording the same from run to
  // run.
  int64_t currentTime() override { return 0; }
  // A span is written when it is sent, at its end, so an inner span comes before the one around it
  // in the list.
  void sendSpan(const char* name, int64_t, bool) override { spans.push_back(name); }
  void sendSpanWithValue(const char* name, int64_t, int64_t value, bool) override {
    spans.push_back(std::string(name) + "=" + std::to_string(value));
  }
  void sendTextSpan(const char* name, int64_t, const char* text, bool) override {
    spans.push_back(std::string(name) + "'" + text);
  }
  // Metrics are not spans and are left out, so the expected list holds spans alone.
  void sendTextMetric(const char*, const char*) override {}
  std::vector<std::string> spans;
};
// The lookup below captures nothing and finds the recorder through this pointer.
SpanRecorder* gRecorder = nullptr;

// Each piece of host input is a span named for it (keys carry their code,
// gestures their type), the pointer tracking inside it one of its own, and
// each object's listener call an ".as.event" span carrying the event type.
TEST_F(StageInputTest, InputAndListenerCallsAreTelemetrySpans) {
  SpanRecorder recorder;
  gRecorder = &recorder;
  setTelemetrySessionLookup([]() -> TelemetrySession* { return gRecorder; });
  inPlayer(world.player(), [&] {
    buildStage({"mouseDown", "keyDown"});
    // Keys go to the focused object. a1 is the deepest node, so a key passes a1, a, root and the
    // stage.
    host.focus = host.nodes["a1"];
    StageInput input(world.player().collector(), host);
    input.handleMouse(0, columnOf("b"), 1);
    input.handleMouse(1, columnOf("b"), 1);
    KeyEventRecord key;
    key.code = 'q';
    bool prevented = false;
    input.keyDown(key, &prevented);
    input.handleKeyPress(key, false);
    input.keyUp(key);
    input.setInputMode(events::MultitouchMode::Gesture);
    events::GestureRecord gesture;
    gesture.kind = events::GestureKind::Swipe;
    gesture.phase = 8;
    input.handleGesture(gesture);
  });
  // The recorder is a local variable, so the lookup has to be taken away before the test returns;
  // the tear-down still runs the player after that.
  setTelemetrySessionLookup(nullptr);
  gRecorder = nullptr;
  // The first press also moves the pointer to b, hence the move span before it. The mouseDown is
  // heard by b, root and the stage, three spans, and the keyDown by a1, a, root and the stage,
  // four. Nothing listens for mouseUp or keyUp, so those inputs show their own spans alone. 113 is
  // the code of 'q'.
  EXPECT_EQ(joined(recorder.spans),
            ".buttonpoint, .player.mouse.move, "
            ".buttonpoint, .as.event'mouseDown, .as.event'mouseDown, .as.event'mouseDown, .player.mouse.down, "
            ".buttonpoint, .player.mouse.up, "
            ".as.event'keyDown, .as.event'keyDown, .as.event'keyDown, .as.event'keyDown, .player.key.down=113, "
            ".player.key.press=113, .player.key.up=113, .player.gesture'gestureSwipe");
}

}  // namespace
}  // namespace qz
