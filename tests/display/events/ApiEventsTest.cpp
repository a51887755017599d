// The event classes as the player's own API block carries them: made,
// printed and dispatched through the player's host (its error table, its
// console, its content abort).

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ApiPlayerTest.h"
#include "apilib_classes.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventObject.h"
#include "display/events/TouchEvents.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

using Api = test::ApiCalls;

// Makes event objects through their script classes, prints them with toString and clones them,
// mostly comparing the whole printed line so that a wrong default, a swapped argument or a value
// lost in the clone shows at once. Each test starts its own player world and works inside
// inPlayer, where it wraps the core and a new toplevel in the call helper, so no state passes from
// one test to the next. Properties that the printed line leaves out, such as movement values,
// touch samples and dispatch flags, are read back separately.
TEST(ApiEventsTest, TheApiBlockCarriesTheEventClasses) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    ScriptValue e = api.make(abc_apilib::kClass_Event, {stringToValue(api.str("enterFrame"))});
    // An event that was never dispatched already prints eventPhase=2, so the 2 in these lines is
    // no sign that a dispatch took place.
    EXPECT_EQ(test::textOf(valueToString(core, api.call(e, "toString"))),
              "[Event type=\"enterFrame\" bubbles=false cancelable=false eventPhase=2]");
    ScriptValue io = api.make(abc_apilib::kClass_IOErrorEvent,
                              {stringToValue(api.str("ioError")), kFalseValue, kFalseValue,
                               stringToValue(api.str("t")), intToValue(2032)});
    // Printing the clone of io covers constructor and clone together: "t" and 2032 appear only if
    // both steps carry them on.
    EXPECT_EQ(test::textOf(valueToString(core, api.call(api.call(io, "clone"), "toString"))),
              "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"t\" errorID=2032]");
    // Nobody listens: the player's console gets the line of error 2044.
    ScriptValue d = api.make(abc_apilib::kClass_EventDispatcher, {});
    // This guards the next step: the console line stands for an error nobody hears, so a listener
    // on d would make the checks after the player block meaningless.
    EXPECT_FALSE(valueToBoolean(api.call(d, "hasEventListener", {stringToValue(api.str("ioError"))})));
    events::EventDispatcherObject::ofValue(d)->dispatchIOErrorEvent(api.str("ioError"), false, false, 2032, nullptr);
  });
  // The assertion ends the test on an empty trace, since back() on an empty vector is undefined.
  // The last line must name both the unhandled error, 2044, and the id 2032 that was given to the
  // dispatch.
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
    // These two go through the setters after construction, so the clone has to read the event's
    // present values and not its constructor arguments. Only ctrlKey turns true in the first
    // expected line; controlKey is a separate flag and stays false.
    api.top->setPublicProperty(k, api.str("ctrlKey"), kTrueValue);
    api.top->setPublicProperty(k, api.str("keyCode"), intToValue(65));
    // Every optional argument differs from its default except ctrlKey, which stays false between
    // keyLocation and five true flags, so a shift by one place shows. The codes 97, 65 and 3
    // differ from each other for the same reason.
    ScriptValue full = api.make(abc_apilib::kClass_KeyboardEvent,
                                {stringToValue(api.str("keyUp")), kFalseValue, kTrueValue, intToValue(97),
                                 intToValue(65), intToValue(3), kFalseValue, kTrueValue, kTrueValue, kTrueValue,
                                 kTrueValue, kTrueValue});
    const char* expected[] = {
        "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=0 keyCode=65 "
        "keyLocation=0 ctrlKey=true altKey=false shiftKey=false controlKey=false commandKey=false functionKey=false]",
        "[KeyboardEvent type=\"keyUp\" bubbles=false cancelable=true eventPhase=2 charCode=97 keyCode=65 "
        "keyLocation=3 ctrlKey=false altKey=true shiftKey=true controlKey=true commandKey=true functionKey=true]"};
    // The order must match the expected lines: first the event changed by setters, then the one
    // given all its arguments.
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
    // The numbers after the type are the local point (1.5, 2), the wheel delta -3, whose sign must
    // survive, and the click count 2. Of the flags, ctrlKey, buttonDown and controlKey are true
    // and the other three modifiers false.
    ScriptValue m = api.make(abc_apilib::kClass_MouseEvent,
                             {stringToValue(api.str("click")), kTrueValue, kFalseValue, doubleToValue(core, 1.5),
                              doubleToValue(core, 2), kNullObjectValue, kTrueValue, kFalseValue, kFalseValue,
                              kTrueValue, intToValue(-3), kFalseValue, kTrueValue, intToValue(2)});
    // movementX is not part of the printed line, so the original still prints as constructed and
    // the clone needs a check of its own below.
    api.top->setPublicProperty(m, api.str("movementX"), intToValue(9));
    const char* printed =
        "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=1.5 localY=2 stageX=0 stageY=0 "
        "relatedObject=null ctrlKey=true altKey=false shiftKey=false buttonDown=true delta=-3 commandKey=false "
        "controlKey=true clickCount=2]";
    EXPECT_EQ(test::textOf(valueToString(core, api.call(m, "toString"))), printed);
    ScriptValue copy = api.call(m, "clone");
    EXPECT_EQ(test::textOf(valueToString(core, api.call(copy, "toString"))), printed);
    // The original holds 9 here; the clone starts again from 0.
    EXPECT_EQ(valueToNumber(api.top->getPublicProperty(copy, api.str("movementX"))), 0);
    // A local point left out of the constructor is NaN and not 0, which tells a missing point from
    // the corner of the target.
    ScriptValue plain = api.make(abc_apilib::kClass_MouseEvent, {stringToValue(api.str("mouseMove"))});
    EXPECT_EQ(test::textOf(valueToString(core, api.top->getPublicProperty(plain, api.str("localX")))), "NaN");
  });
}

// The constant classes of input answer their names.
TEST(ApiEventsTest, InputConstantClasses) {
  // The value is kept as text because the comparison goes through valueToString, so one column
  // serves numeric constants such as "3" as well as string ones.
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
      // The constants belong to the class itself, so they are read from the closure and no
      // instance is made. The table takes an unsigned index, hence the cast.
      ScriptValue c = objectToValue(api.top->apiClasses()->get(static_cast<uint32_t>(row.cls)));
      EXPECT_EQ(test::textOf(valueToString(core, api.top->getPublicProperty(c, api.str(row.name)))), row.value)
          << row.name;
    }
  });
}

// A TouchEvent from a type alone: NaN points (so NaN stage points, without
// asking the target), intent "unknown". Its samples go through ByteArrays as
// floats; the clone carries them. isToolButtonDown takes the index modulo 32.
TEST(ApiEventsTest, TouchEventsPrintCloneAndCarryTheirSamples) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(core, v)); };
    // Runs the body under a native try frame and returns what it threw as a class name and an id.
    // The handler describes the value while the record is at hand; if nothing is thrown, the
    // result is a default Thrown.
    auto thrown = [&](auto&& body) {
      test::Thrown t;
      guardScript(core, kTryFrameNative, [&] { body(); },
                  [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
      return t;
    };
    ScriptValue t = api.make(abc_apilib::kClass_TouchEvent, {stringToValue(api.str("touchBegin"))});
    EXPECT_EQ(text(api.call(t, "toString")),
              "[TouchEvent type=\"touchBegin\" bubbles=true cancelable=false eventPhase=2 touchPointID=0 "
              "isPrimaryTouchPoint=false localX=NaN localY=NaN stageX=NaN stageY=NaN sizeX=NaN sizeY=NaN "
              "pressure=NaN relatedObject=null ctrlKey=false altKey=false shiftKey=false commandKey=false "
              "controlKey=false timestamp=NaN touchIntent=\"unknown\" isTouchPointCanceled=false]");

    ByteArrayObject* empty = ByteArrayClass::newByteArray(api.top);
    // An event without samples answers 0 and leaves the buffer at length 0.
    EXPECT_EQ(valueToInt32(api.call(t, "getSamples", {objectToValue(empty)})), 0);
    EXPECT_EQ(empty->core().length(), 0u);
    // A null buffer is an error even though this event has no samples to write.
    test::Thrown nullBuffer = thrown([&] { api.call(t, "getSamples", {kNullObjectValue}); });
    EXPECT_EQ(nullBuffer.className, "TypeError");
    EXPECT_EQ(nullBuffer.id, 2007);

    ByteArrayObject* in = ByteArrayClass::newByteArray(api.top);
    // Three samples of three floats each, 36 bytes in all. Every value has an exact binary form,
    // so the floats read back can be compared with EXPECT_EQ and no tolerance.
    const float floats[] = {1, 2, 0.5f, 3, 4, 0.25f, 5, 6, 1};
    // Each write moves the position on, so after the loop it stands at 36, the end of the data, as
    // the failing read below needs.
    for (float f : floats) in->core().writeFloat(f);
    // Read from the position: at the end nothing can be read, and nothing changes.
    test::Thrown shortRead = thrown([&] { api.call(t, "setSamples", {objectToValue(in)}); });
    EXPECT_EQ(shortRead.id, 2030);
    // The count is still 0, so the failed read stored no partial sample.
    EXPECT_EQ(valueToInt32(api.call(t, "getSamples", {objectToValue(empty)})), 0);
    // Back at the start, all 36 bytes lie ahead of the position: 36 / 12 gives the three samples
    // counted below.
    in->core().setPosition(0);
    api.call(t, "setSamples", {objectToValue(in)});

    // The clone is taken after the samples are set. The loop then checks the original as well, to
    // show that cloning does not take its samples away.
    ScriptValue copy = api.call(t, "clone");
    for (ScriptValue e : {t, copy}) {
      ByteArrayObject* out = ByteArrayClass::newByteArray(api.top);
      // A 9 stands in front so that appending can be told from replacing: with the flag true the
      // length becomes 4 + 36 = 40.
      out->core().writeFloat(9);
      EXPECT_EQ(valueToInt32(api.call(e, "getSamples", {objectToValue(out), kTrueValue})), 3);
      ASSERT_EQ(out->core().length(), 40u);  // the float kept, then nine
      // Skips the four bytes of the leading 9, so that the reads line up with the nine sample
      // floats.
      out->core().setPosition(4);
      for (float f : floats) EXPECT_EQ(out->core().readFloat(), f);
      // Without the append flag the same buffer shrinks from 40 to 36 bytes: the old content is
      // replaced as a whole, not just overwritten from the start.
      EXPECT_EQ(valueToInt32(api.call(e, "getSamples", {objectToValue(out)})), 3);
      EXPECT_EQ(out->core().length(), 36u);
    }

    // The button mask is set on the native object. The cast yields null if the class is backed by
    // another type, and the assertion stops the test before the mask is written through it.
    auto* native = dynamic_cast<events::TouchEventObject*>(events::EventObject::ofValue(t));
    ASSERT_NE(native, nullptr);
    // Bit n stands for button n, so 0x2 means that only button 1 is down.
    native->buttonsDown = 0x2;
    // Index 33 leaves 1 modulo 32, and -31 + 32 is 1 too, so both find button 1. A plain C++
    // remainder would keep -31 negative. Buttons 0 and 2 are the neighbours that must stay up.
    const std::pair<int32_t, bool> buttons[] = {{0, false}, {1, true}, {33, true}, {-31, true}, {2, false}};
    for (auto [index, down] : buttons) {
      EXPECT_EQ(valueToBoolean(api.call(t, "isToolButtonDown", {intToValue(index)})), down) << index;
    }
  });
}

// The gesture classes from a type alone, printed and cloned: a transform
// gesture scales by 1; GestureEvent's points are 0, so its stage point comes
// from the target (0 without one); PressAndTap prints no stage point.
TEST(ApiEventsTest, GestureEventsPrintAndCloneTheirConstructorValues) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    // One printed line serves both the event and its clone. These classes print the gesture's own
    // phase, null by default, where the other events print eventPhase.
    struct Row {
      int32_t cls;
      const char* type;
      const char* printed;
    } rows[] = {
        {abc_apilib::kClass_GestureEvent, "gestureTwoFingerTap",
         "[GestureEvent type=\"gestureTwoFingerTap\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
         "stageX=0 stageY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]"},
        {abc_apilib::kClass_TransformGestureEvent, "gestureZoom",
         "[TransformGestureEvent type=\"gestureZoom\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
         "stageX=0 stageY=0 scaleX=1 scaleY=1 rotation=0 offsetX=0 offsetY=0 ctrlKey=false altKey=false "
         "shiftKey=false commandKey=false controlKey=false velocity=0]"},
        {abc_apilib::kClass_PressAndTapGestureEvent, "gesturePressAndTap",
         "[PressAndTapGestureEvent type=\"gesturePressAndTap\" bubbles=true cancelable=false phase=null localX=0 "
         "localY=0 tapLocalX=0 tapLocalY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false "
         "controlKey=false]"},
    };
    for (const Row& row : rows) {
      ScriptValue e = api.make(row.cls, {stringToValue(api.str(row.type))});
      EXPECT_EQ(test::textOf(valueToString(core, api.call(e, "toString"))), row.printed);
      EXPECT_EQ(test::textOf(valueToString(core, api.call(api.call(e, "clone"), "toString"))), row.printed);
    }
    // Here the values differ from their defaults, so the clone cannot pass by falling back on
    // them. The stage point still prints 0 although the local point is (1, 2), because there is no
    // target to compute it from.
    ScriptValue full = api.make(abc_apilib::kClass_TransformGestureEvent,
                                {stringToValue(api.str("gesturePan")), kFalseValue, kTrueValue,
                                 stringToValue(api.str("update")), doubleToValue(core, 1), doubleToValue(core, 2),
                                 doubleToValue(core, 1.5), doubleToValue(core, 0.5), doubleToValue(core, 90),
                                 doubleToValue(core, 3), doubleToValue(core, 4), kTrueValue, kFalseValue, kFalseValue,
                                 kFalseValue, kTrueValue, doubleToValue(core, 7)});
    EXPECT_EQ(test::textOf(valueToString(core, api.call(api.call(full, "clone"), "toString"))),
              "[TransformGestureEvent type=\"gesturePan\" bubbles=false cancelable=true phase=\"update\" localX=1 "
              "localY=2 stageX=0 stageY=0 scaleX=1.5 scaleY=0.5 rotation=90 offsetX=3 offsetY=4 ctrlKey=true "
              "altKey=false shiftKey=false commandKey=false controlKey=true velocity=7]");
    // A MouseEvent's stage point is NaN while its local point is.
    ScriptValue plain = api.make(abc_apilib::kClass_MouseEvent, {stringToValue(api.str("mouseMove"))});
    // The contrast with the gestures above: their local point defaults to 0 and gives a stage
    // point of 0, while this one defaults to NaN, and the NaN carries over to stageX.
    EXPECT_EQ(test::textOf(valueToString(core, api.top->getPublicProperty(plain, api.str("stageX")))), "NaN");
  });
}

// FocusEvent, SoftKeyboardEvent and ContextMenuEvent print and clone their
// constructor values; the flags a dispatch sets stay behind in the clone.
TEST(ApiEventsTest, FocusSoftKeyboardAndContextMenuEventsPrintAndClone) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Api api{core, core->makeToplevelForDomain(nullptr)};
    auto s = [&](const char* t) { return stringToValue(api.str(t)); };
    // A plain dispatcher is enough as related object and as mouse target, since the events print
    // it only as [object EventDispatcher].
    ScriptValue owner = api.make(abc_apilib::kClass_EventDispatcher, {});
    // The events are made while the table is filled, so the dispatcher above must exist first. The
    // SoftKeyboardEvent line has no eventPhase, unlike the other three.
    struct Row {
      ScriptValue event;
      const char* printed;
    } rows[] = {
        {api.make(abc_apilib::kClass_FocusEvent, {s("focusIn")}),
         "[FocusEvent type=\"focusIn\" bubbles=true cancelable=false eventPhase=2 relatedObject=null shiftKey=false "
         "keyCode=0 direction=\"none\"]"},
        {api.make(abc_apilib::kClass_FocusEvent,
                  {s("keyFocusChange"), kFalseValue, kTrueValue, owner, kTrueValue, intToValue(9), s("top")}),
         "[FocusEvent type=\"keyFocusChange\" bubbles=false cancelable=true eventPhase=2 "
         "relatedObject=[object EventDispatcher] shiftKey=true keyCode=9 direction=\"top\"]"},
        {api.make(abc_apilib::kClass_SoftKeyboardEvent,
                  {s("softKeyboardActivate"), kTrueValue, kFalseValue, kNullObjectValue, s("userTriggered")}),
         "[SoftKeyboardEvent type=\"softKeyboardActivate\" bubbles=true cancelable=false relatedObject=null "
         "triggerType=\"userTriggered\"]"},
        {api.make(abc_apilib::kClass_ContextMenuEvent, {s("menuSelect"), kFalseValue, kFalseValue, owner}),
         "[ContextMenuEvent type=\"menuSelect\" bubbles=false cancelable=false eventPhase=2 "
         "mouseTarget=[object EventDispatcher] contextMenuOwner=null]"},
    };
    for (const Row& row : rows) {
      EXPECT_EQ(test::textOf(valueToString(core, api.call(row.event, "toString"))), row.printed);
      ScriptValue copy = api.call(row.event, "clone");
      // The clone must print the same line as its source, which for the second row includes the
      // related object, the key code 9 and the direction "top".
      EXPECT_EQ(test::textOf(valueToString(core, api.call(copy, "toString"))), row.printed);
    }
    // Row 1 is the keyFocusChange event, the one that has a related object. The flag is not in its
    // printed line, so the copy is asked for it directly: true on the source, false on the new
    // clone.
    api.top->setPublicProperty(rows[1].event, api.str("isRelatedObjectInaccessible"), kTrueValue);
    ScriptValue copy = api.call(rows[1].event, "clone");
    EXPECT_FALSE(valueToBoolean(api.top->getPublicProperty(copy, api.str("isRelatedObjectInaccessible"))));
  });
}

}  // namespace
}  // namespace qz
