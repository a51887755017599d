// What this device has no service for, as script sees it: accessibility is
// never active and answers its defaults, automation accepts and drops its
// actions, and game controllers appear only when a platform reports one
// (here the tests report them to the player's manager).

#include <gtest/gtest.h>

#include "memory/heap/PlayerGlobals.h"

#include <string>
#include <vector>

#include "ApiPlayerTest.h"
#include "apilib_classes.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/GameInput.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::inPlayer;

// Runs script calls on the API block's classes inside the player and checks the answers they give
// with no device behind them. Static members are read from the class object that cls returns,
// instance members from objects built by make. Refusals are checked by number: errorOf turns a
// raised error into its id and a quiet return into 0. The automation settings are live state in
// the player's globals, so a change made there in C++ shows at the next script read.
class DeviceServicesTest : public test::ApiPlayerTest {
 protected:
  /// The error number `body` raises, 0 for none.
  template <class Body>
  int32_t errorOf(Body&& body) {
    // Stays 0 unless the handler runs. The thrown value is described inside the handler, while it
    // is still at hand.
    int32_t id = 0;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) { id = test::describeThrown(core, t->value()).id; });
    return id;
  }
  // The class object itself, for static members such as Accessibility.active; make is the way to
  // an instance.
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(DeviceServicesTest, AccessibilityIsInactiveAndAnswersItsDefaults) {
  inPlayer(world.player(), [&] {
    ScriptValue a = cls(abc_apilib::kClass_Accessibility);
    EXPECT_FALSE(valueToBoolean(get(a, "active")));
    ScriptValue sprite = make(abc_apilib::kClass_Sprite);
    // All three arguments are well formed, with a real Sprite as the source, so the refusal does
    // not come from a missing argument.
    EXPECT_EQ(errorOf([&] { call(a, "sendEvent", {sprite, intToValue(0), intToValue(0x800C)}); }), 2014);
    // The test player is a root player.
    EXPECT_EQ(errorOf([&] { call(a, "updateProperties"); }), 2014);
    ScriptValue impl = make(abc_apilib::kClass_AccessibilityImplementation);
    EXPECT_FALSE(valueToBoolean(get(impl, "stub")));
    EXPECT_EQ(valueToInt32(get(impl, "errno")), 0);
    // The base class answers null for name, value and default action, whichever child id is asked:
    // 0 and 1 are both tried.
    EXPECT_TRUE(isNullValue(call(impl, "get_accName", {intToValue(0)})));
    EXPECT_TRUE(isNullValue(call(impl, "get_accValue", {intToValue(1)})));
    EXPECT_TRUE(isNullValue(call(impl, "get_accDefaultAction", {intToValue(0)})));
    EXPECT_TRUE(isNullValue(call(impl, "getChildIDArray")));
    EXPECT_TRUE(isNullValue(call(impl, "get_accSelection")));
    EXPECT_EQ(valueToInt32(call(impl, "get_accFocus")), 0);
    EXPECT_FALSE(valueToBoolean(call(impl, "isLabeledBy", {kNullObjectValue})));
    // Role and state have no default answer: unlike the getters above, the base class raises an
    // error, and a different one for each of the two.
    EXPECT_EQ(errorOf([&] { call(impl, "get_accRole", {intToValue(0)}); }), 2143);
    EXPECT_EQ(errorOf([&] { call(impl, "get_accState", {intToValue(0)}); }), 2144);
    // No selection property on the plain base: the lookup fails.
    EXPECT_NE(errorOf([&] { call(impl, "get_selectionAnchorIndex"); }), 0);
    ScriptValue props = make(abc_apilib::kClass_AccessibilityProperties);
    for (const char* s : {"name", "description", "shortcut"}) EXPECT_EQ(text(get(props, s)), "") << s;
    for (const char* f : {"silent", "forceSimple", "noAutoLabeling"}) EXPECT_FALSE(valueToBoolean(get(props, f))) << f;
  });
}

TEST_F(DeviceServicesTest, AutomationAcceptsActionsAndCapturesNothing) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(make(abc_apilib::kClass_AutomationAction), "type")), "");
    ScriptValue mouse = make(abc_apilib::kClass_MouseAutomationAction, {s("mouseDown")});
    EXPECT_EQ(text(get(mouse, "type")), "mouseDown");
    EXPECT_EQ(valueToNumber(get(mouse, "stageX")), 0);
    EXPECT_EQ(valueToNumber(get(mouse, "stageY")), 0);
    EXPECT_EQ(valueToInt32(get(mouse, "delta")), 0);
    // The second constructor argument becomes keyCode, so 65 has to read back as 65.
    ScriptValue key = make(abc_apilib::kClass_KeyboardAutomationAction, {s("keyUp"), intToValue(65)});
    EXPECT_EQ(text(get(key, "type")), "keyUp");
    EXPECT_EQ(valueToInt32(get(key, "keyCode")), 65);
    ScriptValue gen = make(abc_apilib::kClass_ActionGenerator);
    // No expectation follows: the action has no visible effect, and the call only has to return.
    call(gen, "generateAction", {mouse});
    ScriptValue config = cls(abc_apilib::kClass_Configuration);
    set(config, "deviceConfiguration", s("x"));
    // The assignment above is accepted without an error but not kept, so the property still reads
    // null.
    EXPECT_TRUE(isNullValue(get(config, "deviceConfiguration")));
    EXPECT_TRUE(isNullValue(get(config, "testAutomationConfiguration")));
    // The settings' text, UTF-8 made a String; an empty text is a text.
    PlayerGlobals* globals = world.player().globals();
    ASSERT_NE(globals, nullptr);
    // The flag, not the text, decides between null and a String. That is why clearing the text
    // below, with the flag still set, reads as "" and not as null.
    globals->hasTestAutomationConfiguration = true;
    globals->testAutomationConfiguration = "mode=replay;caf\xC3\xA9";
    EXPECT_EQ(text(get(config, "testAutomationConfiguration")), "mode=replay;caf\xC3\xA9");
    globals->testAutomationConfiguration.clear();
    EXPECT_EQ(text(get(config, "testAutomationConfiguration")), "");
    globals->hasTestAutomationConfiguration = false;
    ScriptValue capture = make(abc_apilib::kClass_StageCapture);
    // The listener holds this local by reference, and its body stays in the side table until
    // TearDown, so nothing may dispatch to the capture object once this block has ended.
    int heard = 0;
    call(capture, "addEventListener", {s("capture"), listener([&](ScriptValue) { ++heard; })});
    set(capture, "fileNameBase", s("shot"));
    EXPECT_TRUE(isNullValue(get(capture, "fileNameBase")));
    call(capture, "capture", {s("current")});
    EXPECT_TRUE(isNullValue(call(capture, "captureBitmapData")));
    EXPECT_EQ(valueToNumber(get(capture, "capturePTS")), 0);
    // The listener was registered before both capture calls, so a zero here shows that neither of
    // them dispatched a capture event.
    EXPECT_EQ(heard, 0);
    // The arguments after the three common ones are url, checksum and pts. The clone carries over
    // "f.png" and 7, but its pts reads 0 although 12.5 was given, and toString does not print pts.
    ScriptValue e = make(abc_apilib::kClass_StageCaptureEvent,
                         {s("capture"), kFalseValue, kFalseValue, s("f.png"), intToValue(7), doubleToValue(core, 12.5)});
    ScriptValue copy = call(e, "clone");
    EXPECT_EQ(valueToNumber(get(copy, "pts")), 0);
    EXPECT_EQ(text(call(copy, "toString")),
              "[StageCaptureEvent type=\"capture\" bubbles=false cancelable=false eventPhase=2 url=\"f.png\" "
              "checksum=7]");
  });
}

}  // namespace
}  // namespace qz
