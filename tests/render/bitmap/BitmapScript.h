/*
 * Wraps one VM core and its toplevel so that a test can drive bitmap classes as a script would.
 * Values go in through `num` and `str`, objects are built through the API class table, and reads,
 * writes and calls go by public name. `inBitmapScript` sets up the player and hands the ready
 * struct to the test body, so its pointers should be used only inside that body.
 */
#pragma once
// Script access to the API block's bitmap classes from a test player: make
// objects, call methods, read properties and catch the errors raised.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"
#include "support/vm/ScriptCalls.h"

namespace qz::test {

struct BitmapScript {
  PlayerVmCore* core;
  PlayerToplevel* top;

  ClassClosure* cls(int32_t index) { return top->apiClasses()->get(static_cast<uint32_t>(index)); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  ScriptValue str(const char* s) { return stringToValue(core->internLatin1Chars(s)); }
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    // Slot 0 carries the class itself, so arguments start at slot 1 and a call can pass at most
    // 11.
    ScriptValue argv[12] = {objectToValue(cls(index))};
    int32_t n = 0;
    for (ScriptValue a : args) argv[++n] = a;
    return cls(index)->construct(n, argv);
  }
  ScriptValue makeNumbers(int32_t index, std::initializer_list<double> args) {
    ScriptValue argv[12] = {objectToValue(cls(index))};
    int32_t n = 0;
    for (double d : args) argv[++n] = num(d);
    return cls(index)->construct(n, argv);
  }
  ScriptValue rect(double x, double y, double w, double h) {
    return makeNumbers(abc_apilib::kClass_Rectangle, {x, y, w, h});
  }
  ScriptValue point(double x, double y) { return makeNumbers(abc_apilib::kClass_Point, {x, y}); }
  ScriptValue get(ScriptValue obj, const char* name) {
    return top->getPublicProperty(obj, core->internLatin1Chars(name));
  }
  double number(ScriptValue obj, const char* name) { return valueToNumber(get(obj, name)); }
  std::string text(ScriptValue v) { return textOf(valueToString(core, v)); }
  void set(ScriptValue obj, const char* name, ScriptValue v) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    top->setProperty(obj, &m, v, top->dispatchTableOf(obj));
  }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
  uint32_t pixel32(ScriptValue bmp, int x, int y) {
    // The colour comes back as a script number, and a double holds every 32-bit value exactly,
    // such as 4294967295 for opaque white.
    return uint32_t(valueToNumber(call(bmp, "getPixel32", {num(x), num(y)})));
  }
  /// The script error `body` raised, caught here so the test goes on.
  template <class Body>
  Thrown thrown(Body&& body) {
    // Keeps its default state when `body` raises nothing, so a test can also check that no error
    // came.
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = describeThrown(core, record->value()); });
    return t;
  }
};

/// Runs `body` in a test player whose content has `swfVersion` (0: the
/// player's default).
template <class Body>
void inBitmapScript(Body&& body, int32_t swfVersion = 0) {
  PlayerWorld world;
  // Set before the toplevel is made below, so that setup already sees the requested version.
  if (swfVersion) world.player().setSwfVersion(swfVersion);
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = vmCoreOf(world.player());
    // Filled by position: `core` must stay the first field and `top` the second.
    BitmapScript s{core, core->makeToplevelForDomain(nullptr)};
    body(s);
  });
}

}  // namespace qz::test
