// NativeDragEvent and ScreenMouseEvent as the API block carries them: the
// drag's button follows its type, the key flags land where their names say,
// the screen event's local point is fixed at 0, and both print and clone
// every value they were made with.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ApiPlayerTest.h"
#include "apilib_classes.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// A type string and the buttonDown the event must derive from it.
struct DragRow {
  const char* type;
  bool buttonDown;
};

class NativeDragEventTest : public testing::TestWithParam<DragRow> {};

TEST_P(NativeDragEventTest, TheButtonIsDownUntilTheDropOrTheEnd) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    test::ApiCalls api{core, core->makeToplevelForDomain(nullptr)};
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(core, v)); };
    // Given the type alone, so all other values in the expected text are the constructor's
    // defaults.
    ScriptValue e = api.make(abc_apilib::kClass_NativeDragEvent, {stringToValue(api.str(GetParam().type))});
    EXPECT_EQ(valueToBoolean(api.get(e, "buttonDown")), GetParam().buttonDown);
    // buttonDown is not among the printed values, which is why it is read through its getter, both
    // here and on the clone.
    std::string printed = std::string("[NativeDragEvent type=\"") + GetParam().type +
                          "\" bubbles=false cancelable=true localX=NaN localY=NaN stageX=NaN stageY=NaN "
                          "relatedObject=null clipboard=null allowedActions=null dropAction=null controlKey=false "
                          "altKey=false shiftKey=false commandKey=false]";
    EXPECT_EQ(text(api.call(e, "toString")), printed);
    // The clone has to work out buttonDown again from the type it copies, so the same text and the
    // same flag are expected of it.
    ScriptValue copy = api.call(e, "clone");
    EXPECT_EQ(text(api.call(copy, "toString")), printed);
    EXPECT_EQ(valueToBoolean(api.get(copy, "buttonDown")), GetParam().buttonDown);
  });
}

// The flag is false for nativeDragDrop and nativeDragComplete and true for the rest.
// nativeDragExit keeps it, since the drag goes on elsewhere, and "somethingElse" shows that an
// unknown type counts as button down. The type is also the test's name, so a new row needs a
// unique one made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Types, NativeDragEventTest,
                         testing::Values(DragRow{"nativeDragEnter", true}, DragRow{"nativeDragOver", true},
                                         DragRow{"nativeDragDrop", false}, DragRow{"nativeDragExit", true},
                                         DragRow{"nativeDragStart", true}, DragRow{"nativeDragUpdate", true},
                                         DragRow{"nativeDragComplete", false}, DragRow{"somethingElse", true}),
                         [](const testing::TestParamInfo<DragRow>& info) { return std::string(info.param.type); });

// Every argument given: the drag's own values travel by reference into the
// clone, the tenth argument is controlKey (ctrlKey stays false), and the
// constants name the types.
TEST(PointerSubclassEventsTest, ADragEventKeepsWhatItWasMadeWith) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    test::ApiCalls api{core, core->makeToplevelForDomain(nullptr)};
    auto s = [&](const char* t) { return stringToValue(api.str(t)); };
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(core, v)); };
    // Real objects and not null, so that the clone can be checked for holding the very same ones.
    ScriptValue options = api.make(abc_apilib::kClass_NativeDragOptions, {});
    ScriptValue clipboard = api.make(abc_apilib::kClass_Clipboard, {});
    // The arguments in order: type, bubbles, cancelable, localX 3, localY 4, relatedObject,
    // clipboard, allowedActions, dropAction, then controlKey, altKey, shiftKey and commandKey. The
    // key flags alternate, so a shift by one place would change what the getters answer.
    ScriptValue e = api.make(abc_apilib::kClass_NativeDragEvent,
                             {s("nativeDragDrop"), kTrueValue, kFalseValue, doubleToValue(core, 3),
                              doubleToValue(core, 4), kNullObjectValue, clipboard, options, s("move"), kTrueValue,
                              kFalseValue, kTrueValue, kFalseValue});
    EXPECT_TRUE(valueToBoolean(api.get(e, "controlKey")));
    EXPECT_FALSE(valueToBoolean(api.get(e, "ctrlKey")));
    EXPECT_TRUE(valueToBoolean(api.get(e, "shiftKey")));
    // No argument sets this: it is false because the type is nativeDragDrop.
    EXPECT_FALSE(valueToBoolean(api.get(e, "buttonDown")));
    ScriptValue copy = api.call(e, "clone");
    // Compares the values themselves, so a copied clipboard with equal content would fail.
    EXPECT_EQ(api.get(copy, "clipboard"), clipboard);
    EXPECT_EQ(api.get(copy, "allowedActions"), options);
    EXPECT_EQ(text(api.get(copy, "dropAction")), "move");
    EXPECT_EQ(text(api.get(copy, "localX")), "3");
    EXPECT_TRUE(valueToBoolean(api.get(copy, "bubbles")));
    EXPECT_FALSE(valueToBoolean(api.get(copy, "cancelable")));
    EXPECT_TRUE(valueToBoolean(api.get(copy, "controlKey")));
    // The constants belong to the class and not to its instances, so they are read from the class
    // object in the toplevel's table.
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeDragEvent)));
    EXPECT_EQ(text(api.get(cls, "NATIVE_DRAG_UPDATE")), "nativeDragUpdate");
    EXPECT_EQ(text(api.get(cls, "NATIVE_DRAG_COMPLETE")), "nativeDragComplete");
  });
}

// A screen event has the local point 0 and no related object; its screen
// point is NaN unless given, and it prints without eventPhase.
TEST(PointerSubclassEventsTest, AScreenMouseEventHasItsScreenPointAndNoLocalOne) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    test::ApiCalls api{core, core->makeToplevelForDomain(nullptr)};
    auto s = [&](const char* t) { return stringToValue(api.str(t)); };
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(core, v)); };
    ScriptValue plain = api.make(abc_apilib::kClass_ScreenMouseEvent, {s("click")});
    // 0 and not the NaN a drag event has by default. The local point is not in the printed text,
    // so the getters are its only check.
    EXPECT_EQ(text(api.get(plain, "localX")), "0");
    EXPECT_EQ(text(api.get(plain, "localY")), "0");
    EXPECT_TRUE(isNullValue(api.get(plain, "relatedObject")));
    // Tested with isnan because NaN is not equal to itself.
    EXPECT_TRUE(std::isnan(valueToNumber(api.get(plain, "screenX"))));
    EXPECT_EQ(text(api.call(plain, "toString")),
              "[ScreenMouseEvent type=\"click\" bubbles=false cancelable=false screenX=NaN screenY=NaN "
              "ctrlKey=false altKey=false shiftKey=false buttonDown=false commandKey=false controlKey=false]");
    // After the type, bubbles and cancelable come screenX, screenY, ctrlKey, altKey, shiftKey,
    // buttonDown, commandKey and controlKey, the order in which they print. ctrlKey and altKey
    // differ, as do commandKey and controlKey, so swapping either pair would show. The fraction
    // and the negative number show that the point is neither rounded nor clamped.
    ScriptValue full = api.make(abc_apilib::kClass_ScreenMouseEvent,
                                {s("rightMouseDown"), kTrueValue, kTrueValue, doubleToValue(core, 1280.5),
                                 doubleToValue(core, -20), kTrueValue, kFalseValue, kTrueValue, kTrueValue,
                                 kFalseValue, kTrueValue});
    std::string printed =
        "[ScreenMouseEvent type=\"rightMouseDown\" bubbles=true cancelable=true screenX=1280.5 screenY=-20 "
        "ctrlKey=true altKey=false shiftKey=true buttonDown=true commandKey=false controlKey=true]";
    EXPECT_EQ(text(api.call(full, "toString")), printed);
    // Printing the clone checks all eleven values at once.
    EXPECT_EQ(text(api.call(api.call(full, "clone"), "toString")), printed);
    // No argument sets delta, so the clone must have 0.
    EXPECT_EQ(text(api.get(api.call(full, "clone"), "delta")), "0");
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(abc_apilib::kClass_ScreenMouseEvent)));
    EXPECT_EQ(text(api.get(cls, "RIGHT_MOUSE_UP")), "rightMouseUp");
  });
}

}  // namespace
}  // namespace qz
