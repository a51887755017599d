#pragma once
// Calls on ActionScript 3 objects of a toplevel made in a test player: the
// reference side of the older classes' tests.

#include <initializer_list>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "support/vm/ScriptCalls.h"

namespace qz::legacytest {

// Calls on ActionScript 3 objects of a toplevel of the rig's player.
struct As3 {
  PlayerVmCore* core;
  PlayerToplevel* top;
  ScriptValue num(double d) { return doubleToValue(core, d); }
  ScriptValue str(const char* s) { return stringToValue(core->internLatin1Chars(s)); }
  /// A toplevel of the player's core (call inside the player).
  static As3 of(Player& player) {
    PlayerVmCore* core = test::vmCoreOf(player);
    return As3{core, core->makeToplevelForDomain(nullptr)};
  }
  ScriptValue array(std::initializer_list<double> values) {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    for (double v : values) call(a, "push", {num(v)});
    return a;
  }
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = top->apiClasses()->get(uint32_t(index));
    ScriptValue argv[9] = {objectToValue(c)};
    int32_t n = 0;
    for (ScriptValue a : args) argv[++n] = a;
    return c->construct(n, argv);
  }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
};

}  // namespace qz::legacytest
