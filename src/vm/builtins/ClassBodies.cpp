// Compiled constructors and class initialisers of the builtin classes other
// than the errors. Most constructors only call the Object constructor, which
// does nothing; the conversions of the primitive classes are done by their
// class objects. Classes whose initialiser only stores the declared constants
// use the generated one.
#include "builtin/Array.h"
#include "builtin/Boolean.h"
#include "builtin/ByteArray.h"
#include "builtin/Class.h"
#include "builtin/CompressionAlgorithm.h"
#include "builtin/Condition.h"
#include "builtin/Date.h"
#include "builtin/Dictionary.h"
#include "builtin/DynamicPropertyOutput.h"
#include "builtin/Function.h"
#include "builtin/JSON.h"
#include "builtin/Math.h"
#include "builtin/MethodClosure.h"
#include "builtin/Mutex.h"
#include "builtin/Namespace.h"
#include "builtin/Number.h"
#include "builtin/Object.h"
#include "builtin/ObjectEncoding.h"
#include "builtin/ObjectInput.h"
#include "builtin/ObjectOutput.h"
#include "builtin/Proxy.h"
#include "builtin/QName.h"
#include "builtin/RegExp.h"
#include "builtin/String.h"
#include "builtin/TimeZone.h"
#include "builtin/Vector_double.h"
#include "builtin/Vector_float.h"
#include "builtin/Vector_int.h"
#include "builtin/Vector_object.h"
#include "builtin/Vector_uint.h"
#include "builtin/Vector.h"
#include "builtin/Walker.h"
#include "builtin/XML.h"
#include "builtin/XMLList.h"
#include "builtin/float.h"
#include "builtin/int.h"
#include "builtin/uint.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/SlotAccess.h"
#include "vm/names/NamespaceClass.h"
#include "vm/names/NumberFormat.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ArrayObject.h"
#include "vm/object/FunctionObject.h"

namespace qz::abc_builtin {

using builtins::writeSlotDefaults;

// ---- Object, Class, Function ------------------------------------------------------------

void Object_ctor(ScriptObject*, MethodEnv*) {}

void Class_ctor(ClassClosure*, MethodEnv*) {}

void Function_ctor(FunctionObject*, MethodEnv*) {}

FunctionObject* Function_static_createEmptyFunction(FunctionClass* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue scope[1] = {objectToValue(self)};
  return aotNewFunction(env, kMethod_Function_closure_emptyFunction, scope, 0, 1, scope);
}

ScriptValue Function_closure_emptyFunction(ScriptValue, MethodEnv*) { return kUndefinedValue; }

// ---- primitive classes --------------------------------------------------------------------

void Namespace_ctor(Namespace*, ScriptValue, ScriptValue, MethodEnv*) {}
// The class object keeps its own copy of `length` for native code.
void Namespace_cinit(NamespaceClass* self, MethodEnv*) {
  writeSlotDefaults(self);
  self->setLength(intToValue(2));
}

void Boolean_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void Number_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void int_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void uint_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void float_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void String_ctor(String*, ScriptValue, MethodEnv*) {}

// ---- Array ------------------------------------------------------------------------------------

void Array_ctor(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A single Number is the length; it must be a valid array length.
  if (extraCount == 1 && isNumberValue(extra[0])) {
    double d = valueToNumber(extra[0]);
    uint32_t u = doubleToUint32(d);
    if (static_cast<double>(u) != d) {
      VmCore* core = env->core();
      env->toplevel()->raiseRangeErrorWithArg(1005, valueToString(core, extra[0]));
    }
    self->setLength(u);
    return;
  }
  // 2. Otherwise the arguments are the elements.
  self->setLength(extraCount);
  for (uint32_t i = 0; i < extraCount; ++i) self->setByIndex(i, extra[i]);
}


// ---- Vector classes ---------------------------------------------------------------------------

void Vector_ctor(ScriptObject*, MethodEnv*) {}
void Vector_object_ctor(ScriptObject*, uint32_t, bool, MethodEnv*) {}
void Vector_int_ctor(ScriptObject*, uint32_t, bool, MethodEnv*) {}
void Vector_uint_ctor(ScriptObject*, uint32_t, bool, MethodEnv*) {}
void Vector_double_ctor(ScriptObject*, uint32_t, bool, MethodEnv*) {}
void Vector_float_ctor(ScriptObject*, uint32_t, bool, MethodEnv*) {}

// ---- the other classes -----------------------------------------------------------------------

void MethodClosure_ctor(MethodClosure*, MethodEnv*) {}

void Math_ctor(ScriptObject*, MethodEnv*) {}

void TimeZone_ctor(ScriptObject*, MethodEnv*) {}

void Date_ctor(ScriptObject*, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
               MethodEnv*) {}

void RegExp_ctor(ScriptObject*, ScriptValue, ScriptValue, MethodEnv*) {}

void JSON_ctor(ScriptObject*, MethodEnv*) {}

void Walker_ctor(ScriptObject* self, FunctionObject* reviver, MethodEnv*) {
  slotSet<ScriptObject*>(self, 0, reviver);
}

void XML_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}
void XML_cinit(XMLClass* self, MethodEnv*) {
  writeSlotDefaults(self);
  self->setLengthValue(intToValue(1));
}

void XMLList_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void QName_ctor(ScriptObject*, ScriptValue, ScriptValue, MethodEnv*) {}

void Proxy_ctor(ScriptObject*, MethodEnv*) {}
void Dictionary_ctor(ScriptObject*, bool, MethodEnv*) {}

void ObjectEncoding_ctor(ScriptObject*, MethodEnv*) {}

void ObjectInput_ctor(ScriptObject*, MethodEnv*) {}

void CompressionAlgorithm_ctor(ScriptObject*, MethodEnv*) {}

void Mutex_ctor(ScriptObject*, MethodEnv*) {}
void Condition_ctor(ScriptObject*, ScriptObject*, MethodEnv*) {}
void ByteArray_ctor(ScriptObject*, MethodEnv*) {}
void ObjectOutput_ctor(ScriptObject*, MethodEnv*) {}
void DynamicPropertyOutput_ctor(ScriptObject*, MethodEnv*) {}

}  // namespace qz::abc_builtin
