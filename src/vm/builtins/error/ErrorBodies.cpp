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
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {
using namespace as;

namespace {

// cls.prototype.name, or undefined before the class has a prototype.
ScriptValue prototypeName(AotBody& cx, ClassClosure* cls) {
  ScriptObject* proto = cls->prototype();
  return proto ? cx.get(proto, "name"_name) : kUndefinedValue;
}

// The class's constants, and prototype.name := `name`.
void initSubclass(ClassClosure* self, PoolString name, MethodEnv* env) {
  // The defaults are written whether or not there is a prototype; the name needs one to live on.
  AotBody cx(env);
  builtins::writeSlotDefaults(self);
  if (ScriptObject* proto = self->prototype()) cx.set(proto, "name"_name, name);
}

// The text with "%1" to "%6" replaced by the rest values (empty when
// missing) and every other "%" digit by nothing.
String* substituteArguments(AotBody& cx, String* text, ArrayObject* rest) {
  // The result is built apart from the template, so a "%1" inside an inserted value is not
  // expanded again. "%1 of %2" with the single rest value "a" becomes "a of ".
  VmCore* core = cx.env()->core();
  const uint32_t restCount = rest ? rest->getLength() : 0;
  String* out = core->internLatin1Chars("", 0);
  int32_t start = 0;
  int32_t length = text->length();
  for (int32_t i = 0; i + 1 < length; ++i) {
    char16_t c = text->charCodeAt(i);
    char16_t d = text->charCodeAt(i + 1);
    // A "%" without a digit after it stays in the text, as does one at the very end, because the
    // loop stops a character early. Just one digit counts: "%12" is the first value followed by
    // "2".
    if (c != u'%' || d < u'0' || d > u'9') continue;
    out = String::concatenate(out, text->substring(start, i));
    uint32_t n = d - u'0';
    // The lower bound matters for "%0", where n - 1 would wrap around. A digit that fails the test
    // still has its two characters dropped, since `start` moves past them.
    if (n >= 1 && n <= 6 && n <= restCount)
      out = String::concatenate(out, aotValueToString(cx.env(), cx.at(rest, n - 1)));
    start = i + 2;
    // Together with the loop's own increment this steps over the digit, so it is not examined as a
    // possible "%".
    ++i;
  }
  // Appends what follows the last placeholder, which is the whole text when there was none.
  return String::concatenate(out, text->substring(start, length));
}

}  // namespace

// ---- Error ------------------------------------------------------------------------------

// public function Error(message:* = "", id:* = 0) {
//   this.message = message; _errorID = id; name = Error.prototype.name;
// }
void Error_ctor(Error self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  // The message is stored as it came, whatever its type, while the id is converted to an int32.
  // The name set last is provisional for subclasses whose constructors assign their own.
  self.message(message_);
  self._errorID(aotValueToInt32(id_));
  self.name(prototypeName(cx, ErrorClass::of(cx)));
}

// The constants; prototype.name = prototype.message = "Error", and the
// prototype's toString, not enumerable.
void Error_cinit(BuiltinErrorClass* self, MethodEnv* env) {
  AotBody cx(env);
  // The slot defaults come before the prototype test, so the class constants are set even when
  // there is no prototype to fill.
  builtins::writeSlotDefaults(self);
  ScriptObject* proto = self->prototype();
  if (!proto) return;
  cx.set(proto, "name"_name, "Error"_str);
  cx.set(proto, "message"_name, "Error"_str);
  cx.set(proto, "toString"_name, builtins::newPrototypeFunction(env, self, kMethod_Error_closure_toString));
  builtins::setDontEnum(env, proto, "toString");
}

int32_t Error_get_errorID(Error self, MethodEnv*) { return self._errorID(); }

// public static function throwError(type:Class, index:uint, ...rest):* {
//   throw new type(getErrorMessage(index) with rest in place of "%1" to "%6", index);
// }
ScriptValue Error_static_throwError(BuiltinErrorClass* self, Class type_, uint32_t index_, ScriptObject* rest_,
                                    MethodEnv* env) {
  AotBody cx(env);
  String* text = ErrorClass(self).getErrorMessage(static_cast<int32_t>(index_));
  // The cast relies on the rest parameter arriving as an array object. Null is accepted and counts
  // as no values, so the placeholders vanish.
  text = substituteArguments(cx, text, static_cast<ArrayObject*>(rest_));
  // The index serves twice, to look up the text and as the id handed to the constructor. No return
  // follows, so raise has to leave the function by throwing.
  cx.raise(cx.construct(type_, text, index_));
}

// prototype.toString = function():String {
//   return message === "" ? String(name) : name + ": " + message;
// }
String* Error_closure_toString(ScriptValue self, MethodEnv* env) {
  // Both properties are read from whatever `self` is, so the function also works on receivers
  // other than errors.
  AotBody cx(env);
  ScriptValue name = cx.get(self, "name"_name);
  ScriptValue message = cx.get(self, "message"_name);
  // The comparison is strict, so an empty string alone drops the separator. A message of 0 or
  // false still goes through the concatenation, and name "RangeError" with message "x" gives
  // "RangeError: x".
  if (aotStrictEquals(message, cx.box(""_str))) return aotValueToString(env, name);
  return cx.concat({name, ": "_str, message});
}

// ---- the core subclasses -------------------------------------------------------------------
// public function TypeError(message:* = "", id:* = 0) { super(message, id); name = TypeError.prototype.name; }
// and likewise; each class initialiser names its prototype.

void DefinitionError_ctor(DefinitionError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  // The base constructor has to run first: it writes message, id and Error's own prototype name,
  // and the next line then replaces that name. In the reverse order the instance would end up
  // named "Error".
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, DefinitionErrorClass::of(cx)));
}
void DefinitionError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) {
  // Constructors read the name from the prototype, so instances made after this initialiser carry
  // "DefinitionError".
  initSubclass(self, "DefinitionError"_str, env);
}

void EvalError_ctor(EvalError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  // The name is fetched at construction time, so a later change of EvalError.prototype.name
  // affects new instances, while existing ones keep the value they stored.
  self.name(prototypeName(cx, EvalErrorClass::of(cx)));
}
void EvalError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "EvalError"_str, env); }

void RangeError_ctor(RangeError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  // For new RangeError("x", 5) this sets message "x", id 5 and the name "Error"; the line below
  // then turns the name into "RangeError".
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, RangeErrorClass::of(cx)));
}
void RangeError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "RangeError"_str, env); }

void ReferenceError_ctor(ReferenceError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, ReferenceErrorClass::of(cx)));
}
void ReferenceError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) {
  initSubclass(self, "ReferenceError"_str, env);
}

void SecurityError_ctor(SecurityError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  // Message and id go on as untyped values, and the conversion of the id to an integer is left to
  // Error_ctor.
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, SecurityErrorClass::of(cx)));
}
void SecurityError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) {
  initSubclass(self, "SecurityError"_str, env);
}

void SyntaxError_ctor(SyntaxError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, SyntaxErrorClass::of(cx)));
}
void SyntaxError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "SyntaxError"_str, env); }

void TypeError_ctor(TypeError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  // The lookup uses TypeErrorClass, not the class of the instance being built. An instance of a
  // script class derived from TypeError therefore gets the name "TypeError" here, unless its own
  // constructor assigns another afterwards.
  self.name(prototypeName(cx, TypeErrorClass::of(cx)));
}
void TypeError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "TypeError"_str, env); }

void URIError_ctor(URIError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, URIErrorClass::of(cx)));
}
void URIError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "URIError"_str, env); }

void VerifyError_ctor(VerifyError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, VerifyErrorClass::of(cx)));
}
void VerifyError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) { initSubclass(self, "VerifyError"_str, env); }

void UninitializedError_ctor(UninitializedError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  // Gives undefined if the class has no prototype yet, and that value then replaces the name the
  // base constructor set.
  self.name(prototypeName(cx, UninitializedErrorClass::of(cx)));
}
void UninitializedError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) {
  initSubclass(self, "UninitializedError"_str, env);
}

void ArgumentError_ctor(ArgumentError self, ScriptValue message_, ScriptValue id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, message_, id_);
  self.name(prototypeName(cx, ArgumentErrorClass::of(cx)));
}
void ArgumentError_cinit(BuiltinErrorSubclass* self, MethodEnv* env) {
  // toString is not set here, as Error_cinit installs it on Error's prototype; this prototype gets
  // a name of its own and nothing more.
  initSubclass(self, "ArgumentError"_str, env);
}

// ---- pryle.errors: the base constructor and nothing else ------------------------------------

// public function IOError(message:String = "", id:int = 0) { super(message, id); }
void IOError_ctor(IOError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody cx(env);
  // The parameters are typed here, so both are boxed to match the untyped ones of Error. No name
  // is assigned afterwards, which leaves Error.prototype.name in place: with the defaults, an
  // IOError with message "x" prints as "Error: x".
  Error::constructSuper(env, self, cx.box(message_), cx.box(id_));
}

void MemoryError_ctor(MemoryError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody cx(env);
  // The id is already an int32, so the conversion in Error_ctor leaves its value unchanged.
  Error::constructSuper(env, self, cx.box(message_), cx.box(id_));
}

void IllegalOperationError_ctor(IllegalOperationError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody cx(env);
  Error::constructSuper(env, self, cx.box(message_), cx.box(id_));
}

void EOFError_ctor(EOFError self, String* message_, int32_t id_, MethodEnv* env) {
  // The direct base is IOError, whose parameters are typed alike, so nothing is boxed at this
  // level; IOError_ctor does that on the way to Error. A step added to IOError's constructor would
  // thus run for this class too.
  IOError::constructSuper(env, self, message_, id_);
}

}  // namespace qz::abc_builtin
