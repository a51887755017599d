// Compiled bodies and natives of Object, Class, Function and MethodClosure:
// the Object statics behind hasOwnProperty and friends, the prototype
// functions of Object and Function, call/apply/length/declaration.
#include "builtin/Class.h"
#include "builtin/Error.h"
#include "builtin/Function.h"
#include "builtin/MethodClosure.h"
#include "builtin/Object.h"
#include "builtin/ReferenceError.h"
#include "builtin_block.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/Traits.h"

namespace qz::abc_builtin {

using builtins::internText;

namespace {

// The interned name the Object statics look up; null is "null".
String* propertyName(VmCore* core, String* name) {
  return name ? core->internString(name) : internText(core, "null");
}

// Whether `traits` binds `name` in the public namespace of the current API.
bool typeBindsPublic(Toplevel* toplevel, Traits* traits, String* name) {
  if (!traits) return false;
  Multiname multiname(toplevel->core()->publicNamespaceForCurrentApi(), name);
  return bindingKind(toplevel->getBinding(traits, &multiname)) != BindingKind::None;
}

ScriptValue functionWord(FunctionObject* f) { return f ? objectToValue(f) : kNullObjectValue; }

// The prototype functions of Function coerce their receiver to Function.
FunctionObject* receiverFunction(MethodEnv* env, ScriptValue self) {
  ScriptValue f = builtins::coerceReceiver(env, self, BuiltinClass::Function);
  if (!isObjectValue(f)) aotThrowNullOrUndefined(env, f);
  return valueObject(f)->asFunctionObject();
}

ExecutionManager* executionManager(MethodEnv* env) { return env->core()->executionManager(); }

// The code a call or apply runs; a weak method closure whose method died
// has none: TypeError 1006 instead of a call through nothing.
MethodEnv* codeOf(FunctionObject* f, MethodEnv* env) {
  MethodEnv* code = f->methodEnv();
  if (!code) throwError(env, ErrorId::NotAFunction);
  return code;
}

// Object._init through the class's method table (it is library code marked
// with the newest API version). Runs script.
void runObjectInit(MethodEnv* env) {
  ClassClosure* objectClass = builtins::builtinClassOf(env, BuiltinClass::Object);
  if (!objectClass) return;
  VmCore* core = env->core();
  Multiname multiname(core->versionNamespace(core->publicNamespace(), kApiMaxVersion), internText(core, "_init"));
  Binding b = bindingOf(objectClass->traits(), &multiname);
  MethodEnv* init = bindingKind(b) == BindingKind::Method ? objectClass->dispatchTable()->methodEnv(bindingId(b))
                                                          : nullptr;
  if (!init) return;
  ScriptValue argv[1] = {objectToValue(objectClass)};
  init->call(0, argv);
}

}  // namespace

// ---- Object natives -----------------------------------------------------------------

bool Object_static__hasOwnProperty(ObjectClass*, ScriptValue o, String* V, MethodEnv* env) {
  Toplevel* toplevel = env->toplevel();
  String* name = propertyName(env->core(), V);
  switch (valueTag(o)) {
    case TAG_STRING:
    case TAG_NAMESPACE:
    case TAG_BOOLEAN:
    case TAG_INT:
    case TAG_DOUBLE:
      if (isNullValue(o)) return false;
      return typeBindsPublic(toplevel, toplevel->traitsOfValue(o), name);
    case TAG_OBJECT: {
      if (!isObjectValue(o)) return false;
      ScriptObject* object = valueObject(o);
      if (typeBindsPublic(toplevel, object->traits(), name)) return true;
      return object->hasByValue(stringToValue(name));
    }
    default:
      return false;
  }
}

bool Object_static__propertyIsEnumerable(ObjectClass*, ScriptValue o, String* V, MethodEnv* env) {
  VmCore* core = env->core();
  String* name = propertyName(core, V);
  if (isNamespaceValue(o)) return name == internText(core, "uri") || name == internText(core, "prefix");
  if (isObjectValue(o)) return valueObject(o)->isEnumerableByValue(stringToValue(name));
  return false;
}

void Object_static__setPropertyIsEnumerable(ObjectClass*, ScriptValue o, String* V, bool enumerable,
                                            MethodEnv* env) {
  builtins::setPropertyIsEnumerable(env, o, V, enumerable);
}

bool Object_static__isPrototypeOf(ObjectClass*, ScriptValue o, ScriptValue V, MethodEnv* env) {
  if (isNullOrUndefined(V)) return false;
  // The chain starts at the prototype of V: an object's delegate, else the
  // prototype of the primitive's class; V itself is not compared.
  ScriptObject* p = isObjectValue(V) ? valueObject(V)->delegate() : env->toplevel()->toPrototype(V);
  for (; p; p = p->delegate()) {
    if (objectToValue(p) == o) return true;
  }
  return false;
}

String* Object_static__toString(ObjectClass*, ScriptValue o, MethodEnv* env) {
  if (isObjectValue(o)) return valueObject(o)->toString();
  VmCore* core = env->core();
  Traits* type = env->toplevel()->traitsOfValue(o);  // 1009 and 1010 for null and undefined
  String* name = type && type->name() ? type->name() : internText(core, "*");
  String* text = core->joinStrings(internText(core, "[object "), name);
  return core->joinStrings(text, core->charString(']'));
}

// ---- Object compiled methods ----------------------------------------------------------

void Object_ctor(ScriptObject*, MethodEnv*) {}

ScriptValue Object_static_init(ObjectClass*, MethodEnv*) { return kUndefinedValue; }

ScriptValue Object_static__init(ObjectClass* self, MethodEnv* env) {
  AotFrame frame(env);
  using builtins::addPrototypeFunction;
  addPrototypeFunction(env, self, kMethod_Object_closure_hasOwnProperty, "hasOwnProperty");
  addPrototypeFunction(env, self, kMethod_Object_closure_propertyIsEnumerable, "propertyIsEnumerable");
  addPrototypeFunction(env, self, kMethod_Object_closure_setPropertyIsEnumerable, "setPropertyIsEnumerable");
  addPrototypeFunction(env, self, kMethod_Object_closure_isPrototypeOf, "isPrototypeOf");
  addPrototypeFunction(env, self, kMethod_Object_closure_toString, "toLocaleString", "toString");
  addPrototypeFunction(env, self, kMethod_Object_closure_valueOf, "valueOf");
  builtins::dontEnumPrototype(env, self->prototype());
  return kUndefinedValue;
}

void Object_static__dontEnumPrototype(ObjectClass*, ScriptValue proto, MethodEnv* env) {
  AotFrame frame(env);
  if (isObjectValue(proto)) builtins::dontEnumPrototype(env, valueObject(proto));
}

bool Object_hasOwnProperty(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::Object);
  return Object_static__hasOwnProperty(static_cast<ObjectClass*>(cls), self, aotCoerceToString(env, V),
                                       env);
}

bool Object_isPrototypeOf(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::Object);
  return Object_static__isPrototypeOf(static_cast<ObjectClass*>(cls), self, V, env);
}

bool Object_propertyIsEnumerable(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::Object);
  return Object_static__propertyIsEnumerable(static_cast<ObjectClass*>(cls), self,
                                             aotCoerceToString(env, V), env);
}

// Prototype functions: the receiver's own AS3 method answers, so a class
// that overrides it (XML) answers for itself.
bool Object_closure_hasOwnProperty(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue argv[2] = {self, V};
  return valueToBoolean(builtins::callAs3(env, self, "hasOwnProperty", 1, argv));
}

bool Object_closure_propertyIsEnumerable(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue argv[2] = {self, V};
  return valueToBoolean(builtins::callAs3(env, self, "propertyIsEnumerable", 1, argv));
}

void Object_closure_setPropertyIsEnumerable(ScriptValue self, String* name, bool enumerable, MethodEnv* env) {
  AotFrame frame(env);
  builtins::setPropertyIsEnumerable(env, self, name, enumerable);
}

bool Object_closure_isPrototypeOf(ScriptValue self, ScriptValue V, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue argv[2] = {self, V};
  return valueToBoolean(builtins::callAs3(env, self, "isPrototypeOf", 1, argv));
}

String* Object_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::Object);
  return Object_static__toString(static_cast<ObjectClass*>(cls), self, env);
}

ScriptValue Object_closure_valueOf(ScriptValue self, MethodEnv*) { return self; }

// ---- Class ------------------------------------------------------------------------------

void Class_ctor(ClassClosure*, MethodEnv*) {}

ScriptValue Class_get_prototype(ClassClosure* self, MethodEnv*) { return self->prototypeValue(); }

// ---- Function ---------------------------------------------------------------------------

void Function_ctor(FunctionObject*, MethodEnv*) {}

void Function_cinit(FunctionClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  using builtins::addPrototypeFunction;
  addPrototypeFunction(env, self, kMethod_Function_closure_toString, "toString", "toLocaleString");
  addPrototypeFunction(env, self, kMethod_Function_closure_call, "call");
  addPrototypeFunction(env, self, kMethod_Function_closure_apply, "apply");
  builtins::dontEnumPrototype(env, self->prototype());
  // Object, Class and Function exist now: Object's prototype functions can
  // be made, once, before any other script runs.
  runObjectInit(env);
}

FunctionObject* Function_static_createEmptyFunction(FunctionClass* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue scope[1] = {objectToValue(self)};
  return aotNewFunction(env, kMethod_Function_closure_emptyFunction, scope, 0, 1, scope);
}

ScriptValue Function_closure_emptyFunction(ScriptValue, MethodEnv*) { return kUndefinedValue; }

ScriptValue Function_get_prototype(FunctionObject* self, MethodEnv*) { return self->prototypeValue(); }

void Function_set_prototype(FunctionObject* self, ScriptValue p, MethodEnv*) { self->setPrototypeValue(p); }

int32_t Function_get_length(FunctionObject* self, MethodEnv*) {
  MethodEnv* code = self->methodEnv();
  MethodInfo* method = code ? code->method() : nullptr;
  MethodSignature* signature = method ? method->getSignature() : nullptr;
  return signature ? static_cast<int32_t>(signature->paramCount()) : 0;
}

String* Function_get_declaration(FunctionObject* self, MethodEnv* env) {
  VmCore* core = env->core();
  MethodEnv* code = self->methodEnv();
  MethodInfo* method = code ? code->method() : nullptr;
  if (!method) return internText(core, "");
  MethodSignature* signature = method->getSignature();
  auto typeName = [&](Traits* t, const char* absent) {
    return t && t->name() ? t->name() : internText(core, absent);
  };
  String* text = method->cachedName();
  if (!text) text = internText(core, "");
  text = core->joinStrings(text, core->charString('('));
  uint32_t count = signature ? signature->paramCount() : 0;
  for (uint32_t i = 1; i <= count; ++i) {
    if (i > 1) text = core->joinStrings(text, internText(core, ", "));
    text = core->joinStrings(text, typeName(signature->paramType(i), "*"));
  }
  text = core->joinStrings(text, internText(core, ") : "));
  return core->joinStrings(text, typeName(signature ? signature->returnType() : nullptr, "void"));
}

ScriptValue Function_call(FunctionObject* self, ScriptValue thisArg, const ScriptValue* extra, uint32_t extraCount,
                          MethodEnv* env) {
  MethodEnv* code = codeOf(self, env);
  ScriptValue receiver = self->coercedReceiver(thisArg);
  return executionManager(env)->invokeWithArgs(code, receiver, static_cast<int32_t>(extraCount), extra);
}

ScriptValue Function_apply(FunctionObject* self, ScriptValue thisArg, ScriptValue argArray, MethodEnv* env) {
  // 1. The receiver.
  MethodEnv* code = codeOf(self, env);
  ScriptValue receiver = self->coercedReceiver(thisArg);
  // 2. No argument array: no arguments.
  if (isNullOrUndefined(argArray)) {
    ScriptValue argv[1] = {receiver};
    return classInvokeEnv(code, 0, argv);
  }
  // 3. Only an Array spreads.
  ClassClosure* arrayClass = builtins::builtinClassOf(env, BuiltinClass::Array);
  if (!arrayClass || !valueIsType(argArray, arrayClass->instanceTraits()))
    throwError(env, ErrorId::ApplyArgumentNotArray);
  // 4. Its elements are the arguments.
  return executionManager(env)->invokeWithArray(code, receiver, valueObject(argArray));
}

String* Function_closure_toString(ScriptValue, MethodEnv* env) {
  return internText(env->core(), "function Function() {}");
}

ScriptValue Function_closure_call(ScriptValue self, ScriptValue thisArg, const ScriptValue* extra,
                                  uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  FunctionObject* f = receiverFunction(env, self);
  ScriptObject* args = aotNewArrayFromEnv(env, extra, static_cast<int32_t>(extraCount));
  ScriptValue argv[3] = {functionWord(f), thisArg, objectToValue(args)};
  return builtins::callAs3(env, functionWord(f), "apply", 2, argv);
}

ScriptValue Function_closure_apply(ScriptValue self, ScriptValue thisArg, ScriptValue argArray, MethodEnv* env) {
  AotFrame frame(env);
  FunctionObject* f = receiverFunction(env, self);
  ScriptValue argv[3] = {functionWord(f), thisArg, argArray};
  return builtins::callAs3(env, functionWord(f), "apply", 2, argv);
}

// ---- MethodClosure ----------------------------------------------------------------------

void MethodClosure_ctor(as::MethodClosure, MethodEnv*) {}

// override public function get prototype():* { return null; }
ScriptValue MethodClosure_get_prototype(as::MethodClosure, MethodEnv*) { return kNullObjectValue; }

// override public function set prototype(p:*):void: ReferenceError 1074, the property is read-only.
void MethodClosure_set_prototype(as::MethodClosure, ScriptValue, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  throwError(env, ErrorId::WriteToReadOnly, internText(core, "prototype"), internText(core, "MethodClosure"));
}

}  // namespace qz::abc_builtin
