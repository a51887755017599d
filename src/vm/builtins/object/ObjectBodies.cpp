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
#include "vm/exec/AotBody.h"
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

using namespace as;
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

// The prototype functions of Function coerce their receiver to Function.
Function receiverFunction(AotBody& cx, ScriptValue self) {
  ScriptValue f = builtins::coerceReceiver(cx.env(), self, BuiltinClass::Function);
  if (!isObjectValue(f)) aotThrowNullOrUndefined(cx.env(), f);
  return Function(valueObject(f));
}

ExecutionManager* executionManager(MethodEnv* env) { return env->core()->executionManager(); }

// The code a call or apply runs; a weak method closure whose method died
// has none: TypeError 1006 instead of a call through nothing.
MethodEnv* codeOf(FunctionObject* f, MethodEnv* env) {
  MethodEnv* code = f->methodEnv();
  if (!code) throwError(env, ErrorId::NotAFunction);
  return code;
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

// public function Object() {}
void Object_ctor(ScriptObject*, MethodEnv*) {}

// static function init():* {}
ScriptValue Object_static_init(ObjectClass*, MethodEnv*) { return kUndefinedValue; }

// public static function _init():* {
//   prototype.hasOwnProperty = function(V:* = undefined):Boolean {...}; and the others;
//   _dontEnumPrototype(prototype);
// }
ScriptValue Object_static__init(ObjectClass* self, MethodEnv* env) {
  AotBody cx(env);
  using builtins::addPrototypeFunction;
  addPrototypeFunction(env, self, kMethod_Object_closure_hasOwnProperty, "hasOwnProperty");
  addPrototypeFunction(env, self, kMethod_Object_closure_propertyIsEnumerable, "propertyIsEnumerable");
  addPrototypeFunction(env, self, kMethod_Object_closure_setPropertyIsEnumerable, "setPropertyIsEnumerable");
  addPrototypeFunction(env, self, kMethod_Object_closure_isPrototypeOf, "isPrototypeOf");
  addPrototypeFunction(env, self, kMethod_Object_closure_toString, "toLocaleString", "toString");
  addPrototypeFunction(env, self, kMethod_Object_closure_valueOf, "valueOf");
  Object_class(self)._dontEnumPrototype(objectToValue(self->prototype()));
  return kUndefinedValue;
}

// protected static function _dontEnumPrototype(proto:Object):void: every name a for-in yields turns unenumerable.
void Object_static__dontEnumPrototype(ObjectClass*, ScriptValue proto_, MethodEnv* env) {
  AotBody cx(env);
  if (isObjectValue(proto_)) builtins::dontEnumPrototype(env, valueObject(proto_));
}

// AS3 function hasOwnProperty(V:* = undefined):Boolean { return _hasOwnProperty(this, V); }
bool Object_hasOwnProperty(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return Object_class::of(cx)._hasOwnProperty(self, aotCoerceToString(env, V_));
}

// AS3 function isPrototypeOf(V:* = undefined):Boolean { return _isPrototypeOf(this, V); }
bool Object_isPrototypeOf(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return Object_class::of(cx)._isPrototypeOf(self, V_);
}

// AS3 function propertyIsEnumerable(V:* = undefined):Boolean { return _propertyIsEnumerable(this, V); }
bool Object_propertyIsEnumerable(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return Object_class::of(cx)._propertyIsEnumerable(self, aotCoerceToString(env, V_));
}

// Prototype functions: the receiver's own AS3 method answers, so a class
// that overrides it (XML) answers for itself.

// prototype.hasOwnProperty = function(V:* = undefined):Boolean { return this.AS3::hasOwnProperty(V); }
bool Object_closure_hasOwnProperty(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return valueToBoolean(cx.call(self, "AS3::hasOwnProperty"_name, V_));
}

// prototype.propertyIsEnumerable = function(V:* = undefined):Boolean { return this.AS3::propertyIsEnumerable(V); }
bool Object_closure_propertyIsEnumerable(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return valueToBoolean(cx.call(self, "AS3::propertyIsEnumerable"_name, V_));
}

// prototype.setPropertyIsEnumerable = function(name:String, enumerable:Boolean):void {
//   _setPropertyIsEnumerable(this, name, enumerable);
// }
void Object_closure_setPropertyIsEnumerable(ScriptValue self, String* name_, bool enumerable_, MethodEnv* env) {
  AotBody cx(env);
  Object_class::of(cx)._setPropertyIsEnumerable(self, name_, enumerable_);
}

// prototype.isPrototypeOf = function(V:* = undefined):Boolean { return this.AS3::isPrototypeOf(V); }
bool Object_closure_isPrototypeOf(ScriptValue self, ScriptValue V_, MethodEnv* env) {
  AotBody cx(env);
  return valueToBoolean(cx.call(self, "AS3::isPrototypeOf"_name, V_));
}

// prototype.toString = prototype.toLocaleString = function():String { return _toString(this); }
String* Object_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Object_class::of(cx)._toString(self);
}

// prototype.valueOf = function():* { return this; }
ScriptValue Object_closure_valueOf(ScriptValue self, MethodEnv*) { return self; }

// ---- Class ------------------------------------------------------------------------------

// public function Class() {}
void Class_ctor(Class, MethodEnv*) {}

ScriptValue Class_get_prototype(ClassClosure* self, MethodEnv*) { return self->prototypeValue(); }

// ---- Function ---------------------------------------------------------------------------

// public function Function() {}
void Function_ctor(Function, MethodEnv*) {}

// The prototype's toString, call and apply, not enumerable; then Object's
// prototype functions.
void Function_cinit(::qz::FunctionClass* self, MethodEnv* env) {
  AotBody cx(env);
  builtins::writeSlotDefaults(self);
  using builtins::addPrototypeFunction;
  addPrototypeFunction(env, self, kMethod_Function_closure_toString, "toString", "toLocaleString");
  addPrototypeFunction(env, self, kMethod_Function_closure_call, "call");
  addPrototypeFunction(env, self, kMethod_Function_closure_apply, "apply");
  builtins::dontEnumPrototype(env, self->prototype());
  // Object, Class and Function exist now: Object's prototype functions can
  // be made, once, before any other script runs.
  Object_class::of(cx)._init();
}

// public static function createEmptyFunction():Function { return function():* {}; }
Function Function_static_createEmptyFunction(::qz::FunctionClass* self, MethodEnv* env) {
  AotBody cx(env);
  return Function(cx.closure(kMethod_Function_closure_emptyFunction, self));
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
    return classInvokeEnv(self, code, 0, argv);
  }
  // 3. Only an Array spreads.
  ClassClosure* arrayClass = builtins::builtinClassOf(env, BuiltinClass::Array);
  if (!arrayClass || !valueIsType(argArray, arrayClass->instanceTraits()))
    throwError(env, ErrorId::ApplyArgumentNotArray);
  // 4. Its elements are the arguments.
  return executionManager(env)->invokeWithArray(code, receiver, valueObject(argArray));
}

// prototype.toString = prototype.toLocaleString = function():String { return "function Function() {}"; }
String* Function_closure_toString(ScriptValue, MethodEnv* env) {
  return AotBody(env).str("function Function() {}"_str);
}

// prototype.call = function(thisArg:* = undefined, ...args):* {
//   return Function(this).AS3::apply(thisArg, args);
// }
ScriptValue Function_closure_call(ScriptValue self, ScriptValue thisArg_, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Function f = receiverFunction(cx, self);
  return f.apply(thisArg_, objectToValue(args_));
}

// prototype.apply = function(thisArg:* = undefined, argArray:* = undefined):* {
//   return Function(this).AS3::apply(thisArg, argArray);
// }
ScriptValue Function_closure_apply(ScriptValue self, ScriptValue thisArg_, ScriptValue argArray_, MethodEnv* env) {
  AotBody cx(env);
  Function f = receiverFunction(cx, self);
  return f.apply(thisArg_, argArray_);
}

// ---- MethodClosure ----------------------------------------------------------------------

void MethodClosure_ctor(as::MethodClosure, MethodEnv*) {}

// override public function get prototype():* { return null; }
ScriptValue MethodClosure_get_prototype(as::MethodClosure, MethodEnv*) { return kNullObjectValue; }

// override public function set prototype(p:*):void: ReferenceError 1074, the property is read-only.
void MethodClosure_set_prototype(as::MethodClosure, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  VmCore* core = env->core();
  throwError(env, ErrorId::WriteToReadOnly, internText(core, "prototype"), internText(core, "MethodClosure"));
}

}  // namespace qz::abc_builtin
