// Helpers of the builtin library's compiled bodies.
#include "vm/builtins/BuiltinSupport.h"

#include "vm/abc/DispatchTable.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz::builtins {

void writeSlotDefaults(ScriptObject* object) {
  Traits* traits = object ? object->traits() : nullptr;
  if (!traits) return;
  traits->forEachNonDefaultSlot(
      [](void* ctx, uint32_t slot, ScriptValue value) { static_cast<ScriptObject*>(ctx)->setSlotValue(slot, value); },
      object);
}

MethodEnv* superConstructorEnv(MethodEnv* constructorEnv) {
  DispatchTable* table = constructorEnv ? constructorEnv->dispatchTable() : nullptr;
  DispatchTable* base = table ? table->base() : nullptr;
  MethodEnv* baseEnv = base ? base->initEnv() : nullptr;
  return baseEnv ? baseEnv : constructorEnv;
}

Namespace* as3Namespace(VmCore* core) {
  return core->uniqueNamespace(
      core->makeNamespace(internText(core, kAs3NamespaceUri), static_cast<uint32_t>(NamespaceKind::Public), 0));
}

String* internText(VmCore* core, const char* text) {
  return core->internLatin1Chars(text);
}

ScriptValue getPublic(MethodEnv* env, ScriptValue object, const char* name) {
  return env->toplevel()->getPublicProperty(object, internText(env->core(), name));
}

void setPublic(MethodEnv* env, ScriptValue object, const char* name, ScriptValue value) {
  env->toplevel()->setPublicProperty(object, internText(env->core(), name), value);
}

void setDontEnum(MethodEnv* env, ScriptObject* object, const char* name) {
  object->setEnumerableByValue(stringToValue(internText(env->core(), name)), false);
}

void initErrorSubclass(ClassClosure* cls, MethodEnv* env, const char* name) {
  writeSlotDefaults(cls);
  if (ScriptObject* proto = cls->prototype())
    setPublic(env, objectToValue(proto), "name", stringToValue(internText(env->core(), name)));
}

}  // namespace qz::builtins
