// Compiled bodies of JSON and its reviver Walker: the argument checks of
// parse and stringify, the replacer's property list and the reviver walk.
#include <cmath>

#include "builtin/Array.h"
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
#include "vm/exec/AotBody.h"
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

using namespace as;

namespace {

constexpr int32_t kMaxGap = 10;

bool isInstanceOf(MethodEnv* env, ScriptValue value, BuiltinClass c) {
  return builtins::builtinClassOf(env, c)->isType(value);
}

}  // namespace

// ---- JSON --------------------------------------------------------------------------------------

void JSON_ctor(JSON, MethodEnv*) {}

void JSON_cinit(ClassClosure* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  JSONClass(self).as3ns(builtins::as3Namespace(env->core()));
}

// public static function parse(text:String, reviver:Function = null):*
ScriptValue JSON_static_parse(ClassClosure* self, String* text_, Function reviver_, MethodEnv* env) {
  AotBody cx(env);
  if (!text_) throwError(env, ErrorId::JsonInvalidInput);
  ScriptValue result = JSONClass(self).parseCore(text_);
  if (!reviver_.raw()) return result;
  // The reviver walks a holder whose only property, "", is the result.
  ScriptObject* holder = ObjectClass::createPlainObjectOf(env->toplevel());
  String* empty = env->core()->internLatin1Chars("", 0);
  holder->setByValue(stringToValue(empty), result);
  return Walker::make(cx, reviver_).walk(objectToValue(holder), empty);
}

// public static function stringify(value:* = undefined, replacer:* = null, space:* = null):String
String* JSON_static_stringify(ClassClosure* self, ScriptValue value_, ScriptValue replacer_, ScriptValue space_,
                              MethodEnv* env) {
  AotBody cx(env);
  // 1. The replacer: an Array, a Function or nothing.
  bool isFunction = false;
  bool isArray = false;
  if (!isNullOrUndefined(replacer_)) {
    isFunction = isInstanceOf(env, replacer_, BuiltinClass::Function);
    isArray = !isFunction && isInstanceOf(env, replacer_, BuiltinClass::Array);
    if (!isFunction && !isArray) throwError(env, ErrorId::JsonBadReplacer);
  }
  // 2. The gap: at most ten units of a String, or up to ten spaces.
  VmCore* core = env->core();
  String* gap = core->internLatin1Chars("", 0);
  if (isStringValue(space_)) {
    String* s = valueString(space_);
    gap = s->length() > kMaxGap ? s->substring(0, kMaxGap) : s;
  } else if (isNumberValue(space_) || isFloatValue(space_)) {
    double n = std::floor(valueToNumber(space_));
    if (n >= 1) gap = core->internLatin1Chars("          ", static_cast<int32_t>(n < kMaxGap ? n : kMaxGap));
  }
  // 3. The work.
  JSONClass json(self);
  Array propertyList = isArray ? json.computePropertyList(Array::cast(cx, replacer_)) : nullptr;
  FunctionObject* function = isFunction ? static_cast<FunctionObject*>(valueObject(replacer_)) : nullptr;
  return json.stringifySpecializedToString(value_, propertyList, function, gap);
}

// private static function computePropertyList(r:Array):Array: the names of the replacer Array, each once.
Array JSON_static_computePropertyList(ClassClosure*, Array r_, MethodEnv* env) {
  AotBody cx(env);
  Array names = Array::make(cx);
  if (!r_.raw()) return names;
  VmCore* core = env->core();
  uint32_t length = r_->getLength();
  for (uint32_t i = 0; i < length; ++i) {
    if (!r_->hasByIndex(i)) continue;
    ScriptValue v = r_->getByIndex(i);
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

// public function Walker(reviver:Function) { this.reviver = reviver; }
void Walker_ctor(Walker self, Function reviver_, MethodEnv*) { self.reviver(reviver_); }

// public function walk(holder:Object, name:String):*: the value below holder[name] revived bottom up, then itself.
ScriptValue Walker_walk(Walker self, ScriptValue holder_, String* name_, MethodEnv* env) {
  AotBody cx(env);
  VmCore* core = env->core();
  core->checkStackLimit(env);
  Toplevel* top = env->toplevel();
  ScriptValue val = top->getPublicProperty(holder_, name_);
  if (isObjectValue(val) && isInstanceOf(env, val, BuiltinClass::Array)) {
    ScriptObject* array = valueObject(val);
    uint32_t length = array->readLength();
    for (uint32_t i = 0; i < length; ++i) {
      ScriptValue w = self.walk(val, String::fromInteger(core, i, 10));
      if (isUndefinedValue(w)) {
        array->deleteByIndex(i);
      } else {
        array->setByIndex(i, w);
      }
    }
  } else if (isObjectValue(val)) {
    // The own names first (held by an Array while the walk changes the object).
    ScriptObject* object = valueObject(val);
    ArrayObject* names = qz::ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), 0);
    for (int32_t i = 0; (i = object->nextNameIndex(i)) != 0;) {
      ScriptValue key = stringToValue(valueToString(core, object->nextName(i)));
      names->push(&key, 1);
    }
    uint32_t count = names->getLength();
    for (uint32_t k = 0; k < count; ++k) {
      String* key = valueString(names->getByIndex(k));
      ScriptValue w = self.walk(val, key);
      if (isUndefinedValue(w)) {
        object->deleteByValue(stringToValue(key));
      } else {
        top->setPublicProperty(val, key, w);
      }
    }
  }
  FunctionObject* reviver = self.reviver();
  if (!reviver) throwError(top, ErrorId::NotAFunction);
  ScriptValue argv[3] = {holder_, stringToValue(name_), val};
  return reviver->call(2, argv);
}

}  // namespace qz::abc_builtin
