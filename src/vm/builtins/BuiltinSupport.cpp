// Helpers of the builtin library's compiled bodies.
#include "vm/builtins/BuiltinSupport.h"

#include "vm/abc/AbcPool.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsMetadata.h"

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

ScriptValue callAs3(MethodEnv* env, ScriptValue receiver, const char* name, int32_t argc, ScriptValue* argv) {
  VmCore* core = env->core();
  Toplevel* toplevel = env->toplevel();
  Multiname multiname(as3Namespace(core), internText(core, name));
  argv[0] = receiver;
  return toplevel->callProperty(receiver, &multiname, argc, argv, toplevel->dispatchTableOf(receiver));
}

void setDontEnum(MethodEnv* env, ScriptObject* object, const char* name) {
  object->setEnumerableByValue(stringToValue(internText(env->core(), name)), false);
}

ClassClosure* builtinClassOf(MethodEnv* env, BuiltinClass c) {
  return env->toplevel()->builtinClass(builtinClassIndex(c));
}

FunctionObject* newPrototypeFunction(MethodEnv* cinitEnv, ClassClosure* cls, int32_t methodIndex) {
  // The class object is the one scope the function adds to the initialiser's.
  ScriptValue scope[1] = {objectToValue(cls)};
  return aotNewFunction(cinitEnv, methodIndex, scope, 0, 1, scope);
}

FunctionObject* addPrototypeFunction(MethodEnv* cinitEnv, ClassClosure* cls, int32_t methodIndex, const char* name,
                                     const char* alias) {
  FunctionObject* fn = newPrototypeFunction(cinitEnv, cls, methodIndex);
  // Read the prototype for each store, as the compiled initialiser does.
  ScriptValue proto = cls->prototypeValue();
  setPublic(cinitEnv, proto, name, objectToValue(fn));
  if (alias) setPublic(cinitEnv, cls->prototypeValue(), alias, objectToValue(fn));
  return fn;
}

void dontEnumPrototype(MethodEnv* env, ScriptObject* proto) {
  if (!proto) return;
  ScriptValue protoValue = objectToValue(proto);
  // A for-in over proto: (value, index) walk along the delegate chain. Hiding
  // the current name does not move the index, so the walk goes on from it.
  ScriptValue cursor = protoValue;
  int32_t index = 0;
  while (env->hasNext2(&cursor, &index)) {
    ScriptValue name = env->nextName(cursor, index);
    setPropertyIsEnumerable(env, protoValue, valueToString(env->core(), name), false);
  }
}

void setPropertyIsEnumerable(MethodEnv* env, ScriptValue object, String* name, bool enumerable) {
  VmCore* core = env->core();
  Toplevel* toplevel = env->toplevel();
  String* key = name ? core->internString(name) : internText(core, "null");
  if (isObjectValue(object)) {
    valueObject(object)->setEnumerableByValue(stringToValue(key), enumerable);
    return;
  }
  // NOTE: the static is reachable from every class's code, so a null object
  // word can arrive here; it is refused as a null reference, never touched.
  if (valueTag(object) == TAG_OBJECT) throwError(toplevel, ErrorId::NullObjectReference);
  ClassClosure* objectClass = builtinClassOf(env, BuiltinClass::Object);
  Multiname multiname(core->publicNamespace(), key);
  throwError(toplevel, ErrorId::CannotCreateProperty, &multiname, objectClass ? objectClass->traits() : nullptr);
}

bool isClassPrototype(ClassClosure* cls, ScriptValue receiver) {
  ScriptObject* proto = cls ? cls->prototype() : nullptr;
  return proto && isObjectValue(receiver) && valueObject(receiver) == proto;
}

void throwIncompatibleReceiver(MethodEnv* env, const char* functionName) {
  throwError(env, ErrorId::IncompatibleReceiver, env->core()->newStringFromCString(functionName));
}

ScriptValue coerceReceiver(MethodEnv* env, ScriptValue receiver, BuiltinClass c) {
  ClassClosure* cls = builtinClassOf(env, c);
  Traits* type = cls ? cls->instanceTraits() : nullptr;
  return type ? env->toplevel()->coerce(receiver, type) : receiver;
}

bool memberHasMetadata(Traits* traits, bool slot, uint32_t id, String* name) {
  TraitsMetadata* md = traits->getMetadata();
  if (!md) return false;
  TraitsSource* source = nullptr;
  const uint8_t* position = slot ? md->slotMetadata(id, &source) : md->methodMetadata(id, &source);
  if (!position || !source) return false;
  // Every Traits of a parsed block has its pool as source.
  return static_cast<AbcPool*>(static_cast<MethodSource*>(source))->hasMetadataNamed(position, name);
}

}  // namespace qz::builtins
