// Compiled bodies of JSON and its reviver Walker: the argument checks of
// parse and stringify, the replacer's property list and the reviver walk.
#include <cmath>

#include "builtin/JSON.h"
#include "builtin/Walker.h"
#include "builtin_block.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/json/JsonSupport.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/SlotAccess.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_builtin {

namespace {

constexpr int32_t kMaxGap = 10;

bool isInstanceOf(MethodEnv* env, ScriptValue value, BuiltinClass c) {
  return builtins::builtinClassOf(env, c)->isType(value);
}

}  // namespace

// ---- JSON --------------------------------------------------------------------------------------

void JSON_ctor(ScriptObject*, MethodEnv*) {}

void JSON_cinit(ClassClosure* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  JSON_::set_static_as3ns(self, builtins::as3Namespace(env->core()));
}

ScriptValue JSON_static_parse(ClassClosure* self, String* text, FunctionObject* reviver, MethodEnv* env) {
  AotFrame frame(env);
  if (!text) throwError(env, ErrorId::JsonInvalidInput);
  ScriptValue result = JSON_static_parseCore(self, text, env);
  if (!reviver) return result;
  // The reviver walks a holder whose only property, "", is the result.
  ScriptObject* holder = ObjectClass::createPlainObjectOf(env->toplevel());
  String* empty = env->core()->internLatin1Chars("", 0);
  holder->setByValue(stringToValue(empty), result);
  ScriptValue argv[2] = {kNullObjectValue, objectToValue(reviver)};
  ScriptValue walker = builtins::builtinClassOf(env, BuiltinClass::JsonWalker)->construct(1, argv);
  return Walker_walk(valueObject(walker), objectToValue(holder), empty, env);
}

String* JSON_static_stringify(ClassClosure* self, ScriptValue value, ScriptValue replacer, ScriptValue space,
                              MethodEnv* env) {
  AotFrame frame(env);
  // 1. The replacer: an Array, a Function or nothing.
  bool isFunction = false;
  bool isArray = false;
  if (!isNullOrUndefined(replacer)) {
    isFunction = isInstanceOf(env, replacer, BuiltinClass::Function);
    isArray = !isFunction && isInstanceOf(env, replacer, BuiltinClass::Array);
    if (!isFunction && !isArray) throwError(env, ErrorId::JsonBadReplacer);
  }
  // 2. The gap: at most ten units of a String, or up to ten spaces.
  VmCore* core = env->core();
  String* gap = core->internLatin1Chars("", 0);
  if (isStringValue(space)) {
    String* s = valueString(space);
    gap = s->length() > kMaxGap ? s->substring(0, kMaxGap) : s;
  } else if (isNumberValue(space) || isFloatValue(space)) {
    double n = std::floor(valueToNumber(space));
    if (n >= 1) gap = core->internLatin1Chars("          ", static_cast<int32_t>(n < kMaxGap ? n : kMaxGap));
  }
  // 3. The work.
  ArrayObject* propertyList =
      isArray ? JSON_static_computePropertyList(self, static_cast<ArrayObject*>(valueObject(replacer)), env) : nullptr;
  FunctionObject* function = isFunction ? static_cast<FunctionObject*>(valueObject(replacer)) : nullptr;
  return JSON_static_stringifySpecializedToString(self, value, propertyList, function, gap, env);
}

ArrayObject* JSON_static_computePropertyList(ClassClosure*, ArrayObject* r, MethodEnv* env) {
  AotFrame frame(env);
  ArrayObject* names = ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), 0);
  if (!r) return names;
  VmCore* core = env->core();
  uint32_t length = r->getLength();
  for (uint32_t i = 0; i < length; ++i) {
    if (!r->hasByIndex(i)) continue;
    ScriptValue v = r->getByIndex(i);
    String* name = nullptr;
    if (isStringValue(v)) {
      name = valueString(v);
    } else if (isNumberValue(v) || isFloatValue(v)) {
      name = valueToString(core, v);
    } else {
      continue;
    }
    // The first occurrence of a name wins.
    bool seen = false;
    uint32_t count = names->getLength();
    for (uint32_t k = 0; k < count && !seen; ++k) {
      seen = String::equals(valueString(names->getByIndex(k)), name);
    }
    if (seen) continue;
    ScriptValue nameValue = stringToValue(name);
    names->push(&nameValue, 1);
  }
  return names;
}

// ---- Walker ------------------------------------------------------------------------------------

void Walker_ctor(ScriptObject* self, FunctionObject* reviver, MethodEnv*) { Walker_::set_reviver(self, reviver); }

ScriptValue Walker_walk(ScriptObject* self, ScriptValue holder, String* name, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  core->checkStackLimit(env);
  Toplevel* top = env->toplevel();
  ScriptValue val = top->getPublicProperty(holder, name);
  if (isObjectValue(val) && isInstanceOf(env, val, BuiltinClass::Array)) {
    ScriptObject* array = valueObject(val);
    uint32_t length = array->readLength();
    for (uint32_t i = 0; i < length; ++i) {
      ScriptValue w = Walker_walk(self, val, String::fromInteger(core, i, 10), env);
      if (isUndefinedValue(w)) {
        array->deleteByIndex(i);
      } else {
        array->setByIndex(i, w);
      }
    }
  } else if (isObjectValue(val)) {
    // The own names first (held by an Array while the walk changes the object).
    ScriptObject* object = valueObject(val);
    ArrayObject* names = ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), 0);
    for (int32_t i = 0; (i = object->nextNameIndex(i)) != 0;) {
      ScriptValue key = stringToValue(valueToString(core, object->nextName(i)));
      names->push(&key, 1);
    }
    uint32_t count = names->getLength();
    for (uint32_t k = 0; k < count; ++k) {
      String* key = valueString(names->getByIndex(k));
      ScriptValue w = Walker_walk(self, val, key, env);
      if (isUndefinedValue(w)) {
        object->deleteByValue(stringToValue(key));
      } else {
        top->setPublicProperty(val, key, w);
      }
    }
  }
  FunctionObject* reviver = Walker_::get_reviver(self);
  if (!reviver) throwError(top, ErrorId::NotAFunction);
  ScriptValue argv[3] = {holder, stringToValue(name), val};
  return reviver->call(2, argv);
}

}  // namespace qz::abc_builtin
