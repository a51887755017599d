/*
 * Turns a thrown script value into plain text and numbers that a test can compare after the
 * player's GC is left, and makes the player's core on demand through the same entry that test
 * bodies use.
 */
#include "support/player/PlayerVm.h"

#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {

std::string textOf(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : "<null>"; }

Thrown describeThrown(PlayerVmCore* core, ScriptValue value) {
  Thrown t;
  t.thrown = true;
  // Converting the value or reading its properties can run script and throw again. This inner
  // guard swallows such a second error, and t keeps the fields filled before it.
  guardScript(
      core, kTryFrameNative,
      [&] {
        t.valueText = textOf(valueToString(core, value));
        if (!isObjectValue(value)) return;
        ScriptObject* object = valueObject(value);
        Toplevel* top = object->toplevel();
        ClassClosure* error = top ? top->builtinClass(builtinClassIndex(BuiltinClass::Error)) : nullptr;
        if (!error || !valueIsType(value, error->instanceTraits())) return;
        t.className = textOf(object->traits()->name());
        t.id = static_cast<int32_t>(valueToNumber(top->getPublicProperty(value, core->internLatin1Chars("errorID"))));
        t.message = textOf(valueToString(core, top->getPublicProperty(value, core->internLatin1Chars("message"))));
      },
      [&](ThrownValue*) {});
  return t;
}

PlayerVmCore* vmCoreOf(Player& player) {
  PlayerVmCore* core = nullptr;
  // With no core yet, inPlayer runs this body without a script guard.
  inPlayer(player, [&] { core = player.ensureVmCore(); });
  return core;
}

}  // namespace qz::test
