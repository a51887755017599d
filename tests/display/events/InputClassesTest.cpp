// Keyboard, Mouse, MouseCursorData and Multitouch over a player whose main
// stage keeps the input settings: the constants, the device's answers and
// the settings the input sink then follows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "MainStagePlayerTest.h"
#include "apilib_classes.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/GameInput.h"
#include "display/events/InputSettings.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "render/driver/DisplayContext.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/CallFrame.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using events::InputSettings;
using events::MultitouchMode;

class InputClassesTest : public test::MainStagePlayerTest {
 protected:
  void SetUp() override {
    MainStagePlayerTest::SetUp();
    openStage(std::make_unique<BufferStageView>(PresentBuffer{pixels, 2, 2, 2}));
  }

  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(static_cast<uint32_t>(index))); }
  InputSettings& settings() { return stage->input().settings(); }
  /// The error `body` raised: "Class id", or "none".
  template <class Body>
  std::string errorOf(Body&& body) {
    test::Thrown t = test::thrownIn(world.player(), body);
    return t.thrown ? t.className + " " + std::to_string(t.id) : "none";
  }

  uint32_t pixels[4] = {};
};

TEST_F(InputClassesTest, KeyboardConstantsAndTheKeyNameList) {
  test::inPlayer(world.player(), [&] {
    ScriptValue k = cls(abc_apilib::kClass_Keyboard);
    struct Row {
      const char* name;
      const char* text;
    };
    const Row strings[] = {{"KEYNAME_UPARROW", "Up"},     {"KEYNAME_F35", "F35"},   {"KEYNAME_PAGEDOWN", "PgDn"},
                           {"KEYNAME_SYSTEM", "Sys"},     {"KEYNAME_PLAYPAUSE", "PlayPause"}};
    for (const Row& r : strings) EXPECT_EQ(text(get(k, r.name)), r.text) << r.name;
    // The one-character strings run from U+F700 to U+F747 in the key-name order.
    const std::pair<const char*, int> chars[] = {{"STRING_UPARROW", 0xF700}, {"STRING_F1", 0xF704},
                                                 {"STRING_MODESWITCH", 0xF747}};
    for (auto [name, code] : chars) {
      EXPECT_EQ(valueToInt32(call(get(k, name), "charCodeAt", {intToValue(0)})), code) << name;
    }
    const std::pair<const char*, int64_t> codes[] = {
        {"NUMBER_0", 48}, {"Z", 90},         {"QUOTE", 222},         {"COMMAND", 15},     {"F15", 126},
        {"F24", 135},     {"NUMPAD_5", 101}, {"NUMPAD_ENTER", 108},  {"RED", 16777216},   {"SEARCH", 16777247},
        {"PLAY_PAUSE", 16777248}};
    for (auto [name, code] : codes) EXPECT_EQ(valueToNumber(get(k, name)), double(code)) << name;
    ScriptValue list = get(k, "CharCodeStrings");
    EXPECT_EQ(valueToInt32(get(list, "length")), 73);
    EXPECT_EQ(text(call(list, "join", {s(",")})).substr(0, 22), "Up,Down,Left,Right,F1,");
    EXPECT_EQ(text(call(list, "pop")), "PlayPause");
  });
}

// The key codes the key events carry are the Keyboard constants' values.
TEST_F(InputClassesTest, KeyEventCodesAreTheKeyboardConstants) {
  struct Row {
    char kind;  // c character, p numeric pad, t key type
    uint32_t code;
    const char* constant;
  };
  const Row rows[] = {{'c', 'A', "A"},        {'c', '!', "NUMBER_1"},   {'c', '~', "BACKQUOTE"},
                      {'c', ';', "SEMICOLON"}, {'p', '5', "NUMPAD_5"},   {'p', '/', "NUMPAD_DIVIDE"},
                      {'t', 19, "ESCAPE"},     {'t', 6, "DELETE"},       {'t', 18, "TAB"},
                      {'t', 1, "LEFT"},        {'t', 41, "F1"},          {'t', 55, "F15"},
                      {'t', 59, "RED"},        {'t', 90, "SEARCH"},      {'t', 101, "SHIFT"},
                      {'t', 105, "FUNCTION"}};
  test::inPlayer(world.player(), [&] {
    ScriptValue k = cls(abc_apilib::kClass_Keyboard);
    for (const Row& r : rows) {
      events::KeyEventRecord record;
      record.code = r.code;
      record.isKeyType = r.kind == 't';
      record.numericPad = r.kind == 'p';
      EXPECT_EQ(double(record.keyCode()), valueToNumber(get(k, r.constant))) << r.constant;
    }
  });
}

TEST_F(InputClassesTest, KeyboardAnswersWhatTheDeviceHas) {
  test::inPlayer(world.player(), [&] {
    ScriptValue k = cls(abc_apilib::kClass_Keyboard);
    EXPECT_FALSE(valueToBoolean(get(k, "capsLock")));
    EXPECT_FALSE(valueToBoolean(get(k, "numLock")));
    EXPECT_TRUE(valueToBoolean(get(k, "hasVirtualKeyboard")));
    const std::pair<uint32_t, const char*> types[] = {{0, "none"}, {1, "alphanumeric"}, {2, "keypad"}, {3, "alphanumeric"}};
    for (auto [flags, name] : types) {
      settings().device.keyboardFlags = flags;
      EXPECT_EQ(text(get(k, "physicalKeyboardType")), name) << flags;
    }
  });
  // No content has registered a security context: the current code has none.
  EXPECT_EQ(errorOf([&] { call(cls(abc_apilib::kClass_Keyboard), "isAccessible"); }), "SecurityError 2000");
}

// A key is accessible to the calling content when it may script the content
// whose text field had the edit focus as the key came; a key of no content
// is everybody's.
TEST_F(InputClassesTest, KeysAreAccessibleToContentThatMayScriptTheirs) {
  test::SwfBuilder swf;
  swf.tags.showFrame();
  const std::vector<uint8_t> image = swf.bytes();
  test::inPlayer(world.player(), [&] {
    ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 2, 2));
    SecurityContextRegistry& registry = world.player().securityRegistry();
    SecurityContext* mine = registry.contextForUrl("http://a.example.test/main.swf", 10, true);
    SecurityContext* same = registry.contextForUrl("http://a.example.test/other.swf", 10, true);
    SecurityContext* theirs = registry.contextForUrl("http://b.example.test/main.swf", 10, true);
    test::TestScriptMovie movie(world.player().collector(), &world.player(), &mine->exactRecord()->script());
    movie.version = 10;
    CallFrame frame;
    frame.setCodeContext(core->movieScriptContext(&movie));
    frame.enter(core);
    const std::pair<SecurityContext*, bool> keys[] = {{nullptr, true}, {same, true}, {theirs, false}, {mine, true}};
    for (auto [context, accessible] : keys) {
      events::KeyEventRecord key;
      key.code = 'a';
      key.securityContext = context;
      bool prevented = false;
      stage->input().keyDown(key, &prevented);
      EXPECT_EQ(stage->input().keys().currentKeyEvent().securityContext, context);
      EXPECT_EQ(valueToBoolean(call(cls(abc_apilib::kClass_Keyboard), "isAccessible")), accessible);
      stage->input().keyUp(key);
    }
    frame.exit(core);
  });
}

TEST_F(InputClassesTest, MouseCursorNamesOnlyWhereTheDeviceHasACursor) {
  auto setCursor = [&](ScriptValue v) { return errorOf([&] { set(cls(abc_apilib::kClass_Mouse), "cursor", v); }); };
  auto* platform = dynamic_cast<HeadlessPlatform*>(&world.player().platform());
  ASSERT_NE(platform, nullptr);
  test::inPlayer(world.player(), [&] {
    ScriptValue m = cls(abc_apilib::kClass_Mouse);
    EXPECT_FALSE(valueToBoolean(get(m, "supportsCursor")));
    EXPECT_FALSE(valueToBoolean(get(m, "supportsNativeCursor")));
    EXPECT_TRUE(isNullValue(get(m, "cursor")));
  });
  // Without a cursor a name is not even checked.
  EXPECT_EQ(setCursor(s("Arrow")), "none");
  EXPECT_TRUE(platform->pointerCursors().empty());
  platform->setCursorSupport(true);
  const std::pair<const char*, const char*> rows[] = {
      {"hand", "none"}, {"Arrow", "ArgumentError 2008"}, {"button", "none"}, {"", "ArgumentError 2008"},
      {"ibeam", "none"}};
  for (auto [name, error] : rows) EXPECT_EQ(setCursor(s(name)), error) << name;
  EXPECT_EQ(setCursor(kNullObjectValue), "TypeError 2007");
  // Each accepted name reached the platform's pointer as its number.
  EXPECT_EQ(platform->pointerCursors(), (std::vector<int32_t>{3, 2, 4}));
  test::inPlayer(world.player(), [&] {
    EXPECT_TRUE(valueToBoolean(get(cls(abc_apilib::kClass_Mouse), "supportsCursor")));
    EXPECT_FALSE(valueToBoolean(get(cls(abc_apilib::kClass_Mouse), "supportsNativeCursor")));
    EXPECT_EQ(text(get(cls(abc_apilib::kClass_Mouse), "cursor")), "ibeam");
    EXPECT_EQ(world.player().currentCursor(), 4);
    world.player().setCurrentCursor(9);
    EXPECT_EQ(text(get(cls(abc_apilib::kClass_Mouse), "cursor")), "auto");
    // Hiding reaches the platform's pointer, and showing brings it back.
    call(cls(abc_apilib::kClass_Mouse), "hide");
    EXPECT_TRUE(settings().cursorHidden);
    EXPECT_FALSE(platform->cursorVisible());
    EXPECT_FALSE(world.player().mouseVisible());
    call(cls(abc_apilib::kClass_Mouse), "hide");
    EXPECT_FALSE(platform->cursorVisible());
    call(cls(abc_apilib::kClass_Mouse), "show");
    EXPECT_FALSE(settings().cursorHidden);
    EXPECT_TRUE(platform->cursorVisible());
    // The player answers what it was before.
    EXPECT_TRUE(world.player().setMouseVisible(false));
    EXPECT_FALSE(world.player().setMouseVisible(true));
    EXPECT_TRUE(platform->cursorVisible());
  });
}

TEST_F(InputClassesTest, MultitouchModesGoToTheStagesInput) {
  auto setMode = [&](ScriptValue v) {
    return errorOf([&] { set(cls(abc_apilib::kClass_Multitouch), "inputMode", v); });
  };
  auto mode = [&] {
    std::string m;
    test::inPlayer(world.player(), [&] { m = text(get(cls(abc_apilib::kClass_Multitouch), "inputMode")); });
    return m;
  };
  EXPECT_EQ(mode(), "none");
  EXPECT_EQ(setMode(s("gesture")), "none");
  EXPECT_EQ(mode(), "gesture");
  EXPECT_EQ(stage->input().inputMode(), MultitouchMode::Gesture);
  // The same mode again asks nothing of the device, which would now refuse it.
  settings().device.supportedModes = 1;
  EXPECT_EQ(setMode(s("gesture")), "none");
  EXPECT_EQ(mode(), "gesture");
  EXPECT_EQ(setMode(s("touchPoint")), "none");
  EXPECT_EQ(mode(), "touchPoint");
  settings().device.supportedModes = 2;
  EXPECT_EQ(setMode(s("touchPoint")), "none");
  EXPECT_EQ(mode(), "touchPoint");
  EXPECT_EQ(setMode(s("gesture")), "none");
  // A mode the device refuses leaves none (the device is told none first).
  settings().device.supportedModes = 0;
  EXPECT_EQ(setMode(s("touchPoint")), "none");
  EXPECT_EQ(mode(), "none");
  EXPECT_EQ(setMode(s("Gesture")), "ArgumentError 2008");
  EXPECT_EQ(setMode(kNullObjectValue), "TypeError 2007");
  EXPECT_EQ(mode(), "none");
}

TEST_F(InputClassesTest, MultitouchAnswersAndTheTouchToMouseFlag) {
  test::inPlayer(world.player(), [&] {
    ScriptValue t = cls(abc_apilib::kClass_Multitouch);
    EXPECT_TRUE(valueToBoolean(get(t, "supportsTouchEvents")));
    EXPECT_TRUE(valueToBoolean(get(t, "supportsGestureEvents")));
    EXPECT_EQ(valueToInt32(get(t, "maxTouchPoints")), 5);
    ScriptValue g = get(t, "supportedGestures");
    EXPECT_EQ(text(call(g, "join", {s(" ")})), "gestureZoom gesturePan gestureRotate gestureTwoFingerTap gestureSwipe");
    EXPECT_NE(valueObject(g), valueObject(get(t, "supportedGestures")));
    settings().device.supportedModes = 1;
    EXPECT_TRUE(isNullValue(get(t, "supportedGestures")));
    EXPECT_FALSE(valueToBoolean(get(t, "supportsGestureEvents")));
    EXPECT_TRUE(valueToBoolean(get(t, "mapTouchToMouse")));
    set(t, "mapTouchToMouse", kFalseValue);
    EXPECT_FALSE(stage->input().mapTouchToMouse());
    EXPECT_FALSE(valueToBoolean(get(t, "mapTouchToMouse")));
  });
}

TEST_F(InputClassesTest, MouseCursorDataStoresWhatItIsGiven) {
  test::inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_MouseCursorData);
    EXPECT_TRUE(isNullValue(get(d, "data")));
    EXPECT_EQ(valueToNumber(get(d, "frameRate")), 0);
    ScriptValue spot = get(d, "hotSpot");
    EXPECT_EQ(valueToNumber(get(spot, "x")), 0);
    EXPECT_EQ(valueToNumber(get(spot, "y")), 0);
    const std::pair<double, double> rates[] = {{-5, 0}, {12.5, 12.5}, {0, 0}};
    for (auto [in, out] : rates) {
      set(d, "frameRate", doubleToValue(core, in));
      EXPECT_EQ(valueToNumber(get(d, "frameRate")), out) << in;
    }
    ScriptValue p = make(abc_apilib::kClass_Point, {doubleToValue(core, 3.5), intToValue(-4)});
    set(d, "hotSpot", p);
    // A copy: changing the point given or the one read changes nothing stored.
    set(p, "x", intToValue(100));
    set(get(d, "hotSpot"), "y", intToValue(100));
    EXPECT_EQ(valueToNumber(get(get(d, "hotSpot"), "x")), 3.5);
    EXPECT_EQ(valueToNumber(get(get(d, "hotSpot"), "y")), -4);
  });
  EXPECT_EQ(errorOf([&] { set(make(abc_apilib::kClass_MouseCursorData), "hotSpot", kNullObjectValue); }),
            "TypeError 2007");
}

// Game controllers as a platform would report them: a device appears to
// GameInput objects at the next frame, its controls read the platform's
// values (up and left negative), change events and sample caches need the
// device enabled, and a device that goes is announced and lets go.
TEST_F(InputClassesTest, GameControllersReportedByThePlatform) {
  using events::GameInputManager;
  using events::GamepadProfile;
  GameInputManager& manager = stage->input().gameInput();
  GameInputManager::resetDeviceNumbers();
  int early = 0, late = 0;
  test::inPlayer(world.player(), [&] {
    ScriptValue gi = cls(abc_apilib::kClass_GameInput);
    EXPECT_EQ(valueToInt32(get(gi, "numDevices")), 0);
    // Connected while no GameInput object exists: listed, but without an object.
    manager.controllerConnected(&early, u"", GamepadProfile::Other);
    manager.service(&world.player());
    EXPECT_EQ(valueToInt32(get(gi, "numDevices")), 0);
    // Held to the end: a GameInput object nothing refers to dies with its listeners, as in any content.
    Rooted<ScriptValue> input = make(abc_apilib::kClass_GameInput);
    std::string log;
    for (const char* t : {"deviceAdded", "deviceRemoved"}) {
      call(input, "addEventListener", {s(t), listener([&, t](ScriptValue e) {
             log += std::string(t) + ":" + text(get(get(e, "device"), "name")) + " ";
           })});
    }
    EXPECT_EQ(valueToInt32(get(gi, "numDevices")), 1);
    EXPECT_TRUE(isNullValue(call(gi, "getDeviceAt", {intToValue(0)})));
    EXPECT_EQ(errorOf([&] { call(gi, "getDeviceAt", {intToValue(1)}); }), "RangeError 1506");
    // A named extended gamepad.
    manager.controllerConnected(&late, u"Pad/\u00e9\x01", GamepadProfile::Extended);
    manager.service(&world.player());
    EXPECT_EQ(log, "deviceAdded:Pad-?  ");  // the control character is a blank
    log.clear();
    ScriptValue device = call(gi, "getDeviceAt", {intToValue(1)});
    EXPECT_EQ(text(get(device, "id")), "Pad-? _1");
    EXPECT_EQ(valueToInt32(get(device, "numControls")), 17);
    ScriptValue stickY = call(device, "getControlAt", {intToValue(12)});
    EXPECT_EQ(call(device, "getControlAt", {intToValue(12)}), stickY);
    EXPECT_EQ(text(get(stickY, "id")), "Left Thumbstick Y Axis");
    EXPECT_EQ(valueToNumber(get(stickY, "minValue")), -1);
    EXPECT_EQ(get(stickY, "device"), device);
    EXPECT_EQ(errorOf([&] { get(stickY, "value"); }), "IOError 2037");
    EXPECT_EQ(errorOf([&] { call(device, "getControlAt", {intToValue(17)}); }), "RangeError 1506");
    int changes = 0;
    call(stickY, "addEventListener", {s("change"), listener([&](ScriptValue) { ++changes; })});
    // Disabled: values are tracked but nothing is reported.
    manager.controlValue(&late, 12, 0.5);
    manager.service(&world.player());
    EXPECT_EQ(changes, 0);
    set(device, "enabled", kTrueValue);
    manager.controlValue(&late, 12, 0.5);  // unchanged since: still reported once enabled
    manager.controlValue(&late, 12, 0.75);
    manager.service(&world.player());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(valueToNumber(get(stickY, "value")), -0.75);
    manager.controlValue(&late, 1, 1);  // the direction pad up
    manager.service(&world.player());
    EXPECT_EQ(valueToNumber(get(call(device, "getControlAt", {intToValue(1)}), "value")), -1);
    // The cache: checks in order, then rows of the cached controls, the newest last.
    auto ids = [&](std::initializer_list<const char*> names) {
      ClassClosure* strings = top->builtinClass(static_cast<int32_t>(BuiltinClass::String));
      auto* v = static_cast<ObjectVectorObject*>(VectorClass::createVector(top, strings, uint32_t(names.size())));
      uint32_t i = 0;
      for (const char* n : names) v->put(i++, s(n));
      return objectToValue(v);
    };
    EXPECT_EQ(errorOf([&] { call(device, "startCachingSamples", {intToValue(2), ids({})}); }), "ArgumentError 1508");
    EXPECT_EQ(errorOf([&] { call(device, "startCachingSamples", {intToValue(0), ids({"Button A"})}); }),
              "RangeError 1125");
    EXPECT_EQ(errorOf([&] { call(device, "startCachingSamples", {intToValue(4001), ids({"Button A"})}); }),
              "MemoryError 2006");
    EXPECT_EQ(errorOf([&] { call(device, "startCachingSamples", {intToValue(2), ids({"Button A", "Nope"})}); }),
              "ArgumentError 1508");
    call(device, "startCachingSamples", {intToValue(3), ids({"Button A", "Left Thumbstick Y Axis"})});
    ByteArrayObject* bytes = ByteArrayClass::newByteArray(top);
    EXPECT_EQ(valueToInt32(call(device, "getCachedSamples", {objectToValue(bytes)})), 0);
    for (double v : {0.25, 0.5, 0.75, 1.0}) {
      manager.controlValue(&late, 5, v);
      manager.service(&world.player());
    }
    EXPECT_EQ(valueToInt32(call(device, "getCachedSamples", {objectToValue(bytes)})), 3);
    EXPECT_EQ(bytes->core().length(), 3u * 2 * 8);
    std::string rows;
    for (int i = 0; i < 6; ++i) rows += text(call(objectToValue(bytes), "readDouble")) + " ";
    EXPECT_EQ(rows, "0.5 -0.75 0.75 -0.75 1 -0.75 ");
    EXPECT_EQ(errorOf([&] { call(device, "getCachedSamples", {kNullObjectValue}); }), "ArgumentError 1508");
    EXPECT_EQ(errorOf([&] { set(device, "sampleInterval", intToValue(-1)); }), "RangeError 1125");
    // Gone: announced, and the objects answer as for no device.
    manager.controllerDisconnected(&late);
    manager.service(&world.player());
    EXPECT_EQ(log, "deviceRemoved:Pad-?  ");
    EXPECT_EQ(valueToInt32(get(gi, "numDevices")), 1);
    EXPECT_EQ(valueToInt32(get(device, "numControls")), 0);
    EXPECT_EQ(valueToNumber(get(stickY, "maxValue")), 0);
    EXPECT_FALSE(valueToBoolean(get(gi, "isSupported")));
  });
}

// The start of an input-method composition reaches its listeners once (a
// listener's own start is refused) and only where the stage can show it.
TEST_F(InputClassesTest, ImeCompositionStartsOnceAtATime) {
  test::inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    EXPECT_FALSE(dispatcher->dispatchImeStartComposition());  // nobody listens
    int heard = 0;
    bool nested = true;
    bool starting = false;
    ScriptValue client = make(abc_apilib::kClass_EventDispatcher);
    call(d, "addEventListener", {s("imeStartComposition"), listener([&](ScriptValue e) {
           ++heard;
           EXPECT_EQ(text(call(e, "toString")),
                     "[IMEEvent type=\"imeStartComposition\" bubbles=false cancelable=false eventPhase=2 text=\"\" "
                     "imeClient=null]");
           starting = stage->input().imeCompositionStarting();
           nested = dispatcher->dispatchImeStartComposition();
           call(e, "preventDefault");
           set(e, "imeClient", client);
         })});
    EXPECT_FALSE(dispatcher->dispatchImeStartComposition());  // not cancelable: the default stays
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(nested);
    // The stage's display context is composing while the listeners run, and
    // keeps the client one of them chose.
    EXPECT_TRUE(starting);
    EXPECT_FALSE(stage->input().imeCompositionStarting());
    EXPECT_EQ(stage->input().imeClient(), valueObject(client));
    // Once over, the next one goes through again.
    dispatcher->dispatchImeStartComposition();
    EXPECT_EQ(heard, 2);
  });
  // Without a stage to show it nothing starts.
  world.player().removeStage(stage.get());
  test::inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    int heard = 0;
    call(d, "addEventListener", {s("imeStartComposition"), listener([&](ScriptValue) { ++heard; })});
    EXPECT_FALSE(events::EventDispatcherObject::ofValue(d)->dispatchImeStartComposition());
    EXPECT_EQ(heard, 0);
  });
  world.player().addStage(stage.get());
}

}  // namespace
}  // namespace qz
