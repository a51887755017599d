// Compiled bodies of the Error classes: constructors, class initialisers,
// errorID, throwError and the prototype's toString.
#include "builtin/ArgumentError.h"
#include "builtin/DefinitionError.h"
#include "builtin/EOFError.h"
#include "builtin/Error.h"
#include "builtin/EvalError.h"
#include "builtin/IOError.h"
#include "builtin/IllegalOperationError.h"
#include "builtin/MemoryError.h"
#include "builtin/RangeError.h"
#include "builtin/ReferenceError.h"
#include "builtin/SecurityError.h"
#include "builtin/SyntaxError.h"
#include "builtin/TypeError.h"
#include "builtin/URIError.h"
#include "builtin/UninitializedError.h"
#include "builtin/VerifyError.h"
#include "builtin_block.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/SlotAccess.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

using builtins::getPublic;
using builtins::internText;
using builtins::setPublic;

namespace {

constexpr uint32_t kMessageSlot = Error_::kSlot_message;
constexpr uint32_t kNameSlot = Error_::kSlot_name;
constexpr uint32_t kErrorIdSlot = Error_::kSlot__errorID;

ClassClosure* builtinClassOf(MethodEnv* env, BuiltinClass c) {
  return env->toplevel()->builtinClass(builtinClassIndex(c));
}

// name := the `name` of `cls`'s own prototype.
void copyPrototypeName(ScriptObject* self, ClassClosure* cls, MethodEnv* env) {
  ScriptObject* proto = cls ? cls->prototype() : nullptr;
  ScriptValue name = proto ? getPublic(env, objectToValue(proto), "name") : kUndefinedValue;
  slotSet<ScriptValue>(self, kNameSlot, name);
}

// The constructor shared by the eleven core subclasses: the Error
// constructor, then name from the class's own prototype.
void coreSubclassCtor(ErrorObject* self, ScriptValue message, ScriptValue id, MethodEnv* env, BuiltinClass c) {
  AotFrame frame(env);
  Error_ctor(self, message, id, builtins::superConstructorEnv(env));
  copyPrototypeName(self, builtinClassOf(env, c), env);
}

void coreSubclassCinit(ClassClosure* self, MethodEnv* env, const char* name) {
  AotFrame frame(env);
  builtins::initErrorSubclass(self, env, name);
}

// The text of `index` with "%1" to "%6" replaced by the rest values (empty
// when missing) and every other "%" digit by nothing.
String* substituteArguments(MethodEnv* env, String* text, const ScriptValue* rest, uint32_t restCount) {
  VmCore* core = env->core();
  String* out = core->internLatin1Chars("", 0);
  int32_t start = 0;
  int32_t length = text->length();
  for (int32_t i = 0; i + 1 < length; ++i) {
    char16_t c = text->charCodeAt(i);
    char16_t d = text->charCodeAt(i + 1);
    if (c != u'%' || d < u'0' || d > u'9') continue;
    out = String::concatenate(out, text->substring(start, i));
    uint32_t n = d - u'0';
    if (n >= 1 && n <= 6 && n <= restCount) out = String::concatenate(out, aotValueToString(env, rest[n - 1]));
    start = i + 2;
    ++i;
  }
  return String::concatenate(out, text->substring(start, length));
}

}  // namespace

// ---- Error ------------------------------------------------------------------------------

void Error_ctor(ErrorObject* self, ScriptValue message, ScriptValue id, MethodEnv* env) {
  AotFrame frame(env);
  slotSet<ScriptValue>(self, kMessageSlot, kUndefinedValue);
  slotSet<ScriptValue>(self, kNameSlot, kUndefinedValue);
  // The Object constructor does nothing.
  slotSet<ScriptValue>(self, kMessageSlot, message);
  slotSet<int32_t>(self, kErrorIdSlot, aotValueToInt32(id));
  copyPrototypeName(self, builtinClassOf(env, BuiltinClass::Error), env);
}

void Error_cinit(BuiltinErrorClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  ScriptObject* proto = self->prototype();
  if (!proto) return;
  ScriptValue protoValue = objectToValue(proto);
  VmCore* core = env->core();
  setPublic(env, protoValue, "name", stringToValue(internText(core, "Error")));
  setPublic(env, protoValue, "message", stringToValue(internText(core, "Error")));
  ScriptValue scope[1] = {objectToValue(self)};
  FunctionObject* toString = aotNewFunction(env, kMethod_Error_closure_toString, scope, 0, 1, scope);
  setPublic(env, protoValue, "toString", objectToValue(toString));
  builtins::setDontEnum(env, proto, "toString");
}

int32_t Error_get_errorID(ErrorObject* self, MethodEnv*) { return slotGet<int32_t>(self, kErrorIdSlot); }

ScriptValue Error_static_throwError(BuiltinErrorClass*, ClassClosure* type, uint32_t index, const ScriptValue* extra,
                                    uint32_t extraCount, MethodEnv* env) {
  builtins::throwErrorOfType(env, type, index, extra, extraCount);
}

String* Error_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  ScriptValue name = getPublic(env, self, "name");
  ScriptValue message = getPublic(env, self, "message");
  String* nameText = aotValueToString(env, name);
  if (aotStrictEquals(message, stringToValue(core->internLatin1Chars("", 0)))) return nameText;
  String* head = String::concatenate(nameText, core->internLatin1Chars(": ", 2));
  return String::concatenate(head, aotValueToString(env, message));
}

// ---- the core subclasses -------------------------------------------------------------------

#define QZ_CORE_ERROR_SUBCLASS(Name)                                                    \
  void Name##_ctor(ErrorObject* self, ScriptValue message, ScriptValue id, MethodEnv* env) { \
    coreSubclassCtor(self, message, id, env, BuiltinClass::Name);                      \
  }                                                                                     \
  void Name##_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { coreSubclassCinit(self, env, #Name); }

QZ_CORE_ERROR_SUBCLASS(DefinitionError)
QZ_CORE_ERROR_SUBCLASS(EvalError)
QZ_CORE_ERROR_SUBCLASS(RangeError)
QZ_CORE_ERROR_SUBCLASS(ReferenceError)
QZ_CORE_ERROR_SUBCLASS(SecurityError)
QZ_CORE_ERROR_SUBCLASS(SyntaxError)
QZ_CORE_ERROR_SUBCLASS(TypeError)
QZ_CORE_ERROR_SUBCLASS(URIError)
QZ_CORE_ERROR_SUBCLASS(VerifyError)
QZ_CORE_ERROR_SUBCLASS(UninitializedError)
QZ_CORE_ERROR_SUBCLASS(ArgumentError)

#undef QZ_CORE_ERROR_SUBCLASS

// ---- pryle.errors: the base constructor and nothing else ------------------------------------

void IOError_ctor(ErrorObject* self, String* message, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  Error_ctor(self, message ? stringToValue(message) : kNullObjectValue, intToValue(id),
             builtins::superConstructorEnv(env));
}

void MemoryError_ctor(ErrorObject* self, String* message, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  Error_ctor(self, message ? stringToValue(message) : kNullObjectValue, intToValue(id),
             builtins::superConstructorEnv(env));
}

void IllegalOperationError_ctor(ErrorObject* self, String* message, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  Error_ctor(self, message ? stringToValue(message) : kNullObjectValue, intToValue(id),
             builtins::superConstructorEnv(env));
}

void EOFError_ctor(ErrorObject* self, String* message, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  IOError_ctor(self, message, id, builtins::superConstructorEnv(env));
}

}  // namespace qz::abc_builtin

namespace qz::builtins {

void throwErrorOfType(MethodEnv* env, ClassClosure* type, uint32_t index, const ScriptValue* rest,
                      uint32_t restCount) {
  AotFrame frame(env);
  String* text = abc_builtin::Error_static_getErrorMessage(nullptr, static_cast<int32_t>(index), env);
  text = abc_builtin::substituteArguments(env, text, rest, restCount);
  ScriptValue argv[3] = {kNullObjectValue, stringToValue(text), aotUintToValue(index)};
  ScriptValue typeValue = type ? objectToValue(type) : kNullObjectValue;
  // argc counts the receiver slot.
  aotThrow(frame, aotConstructValue(frame, typeValue, 3, argv));
}

}  // namespace qz::builtins
