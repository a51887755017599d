// The event classes as the player's own API block carries them: made,
// printed and dispatched through the player's host (its error table, its
// console, its content abort).

#include <gtest/gtest.h>

#include <string>

#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventObject.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

struct Api {
  PlayerVmCore* core;
  PlayerToplevel* top;
  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[16] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[16] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
};

TEST(ApiEventsTest, TheApiBlockCarriesTheEventClasses) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    ScriptValue e = api.make(abc_apilib::kClass_Event, {stringToValue(api.str("enterFrame"))});
    EXPECT_EQ(test::textOf(valueToString(core, api.call(e, "toString"))),
              "[Event type=\"enterFrame\" bubbles=false cancelable=false eventPhase=2]");
    ScriptValue io = api.make(abc_apilib::kClass_IOErrorEvent,
                              {stringToValue(api.str("ioError")), kFalseValue, kFalseValue,
                               stringToValue(api.str("t")), intToValue(2032)});
    EXPECT_EQ(test::textOf(valueToString(core, api.call(api.call(io, "clone"), "toString"))),
              "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"t\" errorID=2032]");
    // Nobody listens: the player's console gets the line of error 2044.
    ScriptValue d = api.make(abc_apilib::kClass_EventDispatcher, {});
    EXPECT_FALSE(valueToBoolean(api.call(d, "hasEventListener", {stringToValue(api.str("ioError"))})));
    events::EventDispatcherObject::ofValue(d)->dispatchIOErrorEvent(api.str("ioError"), false, false, 2032, nullptr);
  });
  ASSERT_FALSE(world.player().traceLines.empty());
  EXPECT_NE(world.player().traceLines.back().find("2044"), std::string::npos);
  EXPECT_NE(world.player().traceLines.back().find("2032"), std::string::npos);
}

// A KeyboardEvent from a type alone bubbles and has every code 0 and every
// flag false; its clone reads each value back through the getters.
TEST(ApiEventsTest, KeyboardEventsPrintAndCloneEveryValue) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    ScriptValue k = api.make(abc_apilib::kClass_KeyboardEvent, {stringToValue(api.str("keyDown"))});
    EXPECT_EQ(test::textOf(valueToString(core, api.call(k, "toString"))),
              "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=0 keyCode=0 "
              "keyLocation=0 ctrlKey=false altKey=false shiftKey=false controlKey=false commandKey=false "
              "functionKey=false]");
    api.top->setPublicProperty(k, api.str("ctrlKey"), kTrueValue);
    api.top->setPublicProperty(k, api.str("keyCode"), intToValue(65));
    ScriptValue full = api.make(abc_apilib::kClass_KeyboardEvent,
                                {stringToValue(api.str("keyUp")), kFalseValue, kTrueValue, intToValue(97),
                                 intToValue(65), intToValue(3), kFalseValue, kTrueValue, kTrueValue, kTrueValue,
                                 kTrueValue, kTrueValue});
    const char* expected[] = {
        "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=0 keyCode=65 "
        "keyLocation=0 ctrlKey=true altKey=false shiftKey=false controlKey=false commandKey=false functionKey=false]",
        "[KeyboardEvent type=\"keyUp\" bubbles=false cancelable=true eventPhase=2 charCode=97 keyCode=65 "
        "keyLocation=3 ctrlKey=false altKey=true shiftKey=true controlKey=true commandKey=true functionKey=true]"};
    ScriptValue events[] = {k, full};
    for (int i = 0; i < 2; ++i) {
      ScriptValue copy = api.call(events[i], "clone");
      EXPECT_EQ(test::textOf(valueToString(core, api.call(copy, "toString"))), expected[i]);
    }
  });
}

// A MouseEvent prints its computed stage point (0 without a display object
// as target); its clone leaves the movement values behind.
TEST(ApiEventsTest, MouseEventsPrintAndCloneTheirConstructorValues) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    ScriptValue m = api.make(abc_apilib::kClass_MouseEvent,
                             {stringToValue(api.str("click")), kTrueValue, kFalseValue, doubleToValue(core, 1.5),
                              doubleToValue(core, 2), kNullObjectValue, kTrueValue, kFalseValue, kFalseValue,
                              kTrueValue, intToValue(-3), kFalseValue, kTrueValue, intToValue(2)});
    api.top->setPublicProperty(m, api.str("movementX"), intToValue(9));
    const char* printed =
        "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=1.5 localY=2 stageX=0 stageY=0 "
        "relatedObject=null ctrlKey=true altKey=false shiftKey=false buttonDown=true delta=-3 commandKey=false "
        "controlKey=true clickCount=2]";
    EXPECT_EQ(test::textOf(valueToString(core, api.call(m, "toString"))), printed);
    ScriptValue copy = api.call(m, "clone");
    EXPECT_EQ(test::textOf(valueToString(core, api.call(copy, "toString"))), printed);
    EXPECT_EQ(valueToNumber(api.top->getPublicProperty(copy, api.str("movementX"))), 0);
    ScriptValue plain = api.make(abc_apilib::kClass_MouseEvent, {stringToValue(api.str("mouseMove"))});
    EXPECT_EQ(test::textOf(valueToString(core, api.top->getPublicProperty(plain, api.str("localX")))), "NaN");
  });
}

// The constant classes of input answer their names.
TEST(ApiEventsTest, InputConstantClasses) {
  struct Row {
    int32_t cls;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {abc_apilib::kClass_KeyLocation, "NUM_PAD", "3"},
      {abc_apilib::kClass_KeyLocation, "D_PAD", "4"},
      {abc_apilib::kClass_KeyboardType, "KEYPAD", "keypad"},
      {abc_apilib::kClass_MouseCursor, "IBEAM", "ibeam"},
      {abc_apilib::kClass_MultitouchInputMode, "TOUCH_POINT", "touchPoint"},
      {abc_apilib::kClass_SoftKeyboardTrigger, "USER_TRIGGERED", "userTriggered"},
      {abc_apilib::kClass_TouchEventIntent, "ERASER", "eraser"},
      {abc_apilib::kClass_GesturePhase, "ALL", "all"},
      {abc_apilib::kClass_ThrottleType, "RESUME", "resume"},
  };
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    for (const Row& row : rows) {
      ScriptValue c = objectToValue(api.top->apiClasses()->get(static_cast<uint32_t>(row.cls)));
      EXPECT_EQ(test::textOf(valueToString(core, api.top->getPublicProperty(c, api.str(row.name)))), row.value)
          << row.name;
    }
  });
}

}  // namespace
}  // namespace qz
