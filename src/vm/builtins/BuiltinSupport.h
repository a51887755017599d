#pragma once
// Small helpers shared by the builtin library's compiled bodies. They do what
// the prologue of a compiled initialiser and a few common statements would
// do, through the object model and the support routines of compiled code.
//
// Prototype functions. Each builtin class offers its operations a second time
// as public functions on its prototype: compiled methods of the block
// declared as `[Closure]` members, made into function objects over the class
// scope by the class initialiser, which then hides them from for-in:
//
//   // boolean.as:  [Closure] function toString():String;
//   //              [Closure] function valueOf():Boolean;
//   void Boolean_cinit(BooleanClass* self, MethodEnv* env) {
//     AotFrame frame(env);
//     builtins::writeSlotDefaults(self);
//     builtins::addPrototypeFunction(env, self, kMethod_Boolean_closure_toString, "toString", "toLocaleString");
//     builtins::addPrototypeFunction(env, self, kMethod_Boolean_closure_valueOf, "valueOf");
//     builtins::dontEnumPrototype(env, self->prototype());
//   }
//
//   // The closure's receiver check (the identity guard, then the type guard):
//   String* Boolean_closure_toString(ScriptValue self, MethodEnv* env) {
//     AotFrame frame(env);
//     ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::Boolean);
//     if (builtins::isClassPrototype(cls, self)) return builtins::internText(env->core(), "false");
//     if (!cls->isType(self)) builtins::throwIncompatibleReceiver(env, "Boolean.prototype.toString");
//     ...
//   }

#include <cstdint>

#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz::builtins {

/// Writes the declared initial value of every slot of `object` whose value
/// is not the zero of its type (the constants of a class, the initialised
/// fields of an instance). An initialiser does this before its own code.
void writeSlotDefaults(ScriptObject* object);

/// The environment of the base class's instance initialiser, for a
/// constructor's super call; the constructor's own environment while the
/// base table has none (the frame is then attributed to the subclass).
MethodEnv* superConstructorEnv(MethodEnv* constructorEnv);

/// The URI of the AS3 namespace, in which the builtin classes declare their
/// early-bound methods (builtin.as declares the same text).
inline constexpr const char kAs3NamespaceUri[] = "urn:ombrix:AS3";
/// The interned AS3 namespace, as the builtin block's pool holds it.
Namespace* as3Namespace(VmCore* core);

/// The interned String of `text` (ASCII).
String* internText(VmCore* core, const char* text);

/// object[name] through the public namespace. May run script (getters).
ScriptValue getPublic(MethodEnv* env, ScriptValue object, const char* name);
/// object[name] = value through the public namespace. May run script (setters).
void setPublic(MethodEnv* env, ScriptValue object, const char* name, ScriptValue value);
/// receiver.AS3::name(args), found through the receiver's dispatch table (so
/// a subclass's override answers). `argv[0]` is set to the receiver; `argc`
/// counts the arguments after it. TypeError 1009/1010 for null and
/// undefined receivers. Runs script.
ScriptValue callAs3(MethodEnv* env, ScriptValue receiver, const char* name, int32_t argc, ScriptValue* argv);
/// Hides object[name] from enumeration (its dynamic property).
void setDontEnum(MethodEnv* env, ScriptObject* object, const char* name);

// ---- prototype functions and receiver checks ------------------------------------

/// The class object of builtin class `c` in `env`'s Toplevel (made on first use).
ClassClosure* builtinClassOf(MethodEnv* env, BuiltinClass c);

/// A new function object over compiled method `methodIndex` of the builtin
/// block, closing over the class initialiser's scope (`cinitEnv`: the global
/// object and the base classes) and the class object `cls`.
FunctionObject* newPrototypeFunction(MethodEnv* cinitEnv, ClassClosure* cls, int32_t methodIndex);

/// newPrototypeFunction, stored with an ordinary dynamic write on the class's
/// prototype under `name` and, when given, also under `alias` (one function
/// object for both names). Returns the function. May run script (setters).
FunctionObject* addPrototypeFunction(MethodEnv* cinitEnv, ClassClosure* cls, int32_t methodIndex, const char* name,
                                     const char* alias = nullptr);

/// Object._dontEnumPrototype: every name a for-in over `proto` yields (its
/// prototype chain included) becomes non-enumerable on `proto` through
/// Object._setPropertyIsEnumerable. May run script (toString of names).
void dontEnumPrototype(MethodEnv* env, ScriptObject* proto);

/// Object._setPropertyIsEnumerable: an object's setEnumerableByValue (name
/// null: "null"); a null object TypeError 1009; any other value
/// ReferenceError 1056 on the Object class's type.
void setPropertyIsEnumerable(MethodEnv* env, ScriptValue object, String* name, bool enumerable);

/// The identity guard: `receiver` is the class's own prototype object.
bool isClassPrototype(ClassClosure* cls, ScriptValue receiver);
/// The type guard's failure: TypeError 1004 "Method %1 was invoked on an
/// incompatible object." with `functionName` ("Boolean.prototype.toString").
[[noreturn]] void throwIncompatibleReceiver(MethodEnv* env, const char* functionName);
/// The coercion check: `receiver` converted to the instance type of class
/// `c`; TypeError 1034 when it is of another type. May run script.
ScriptValue coerceReceiver(MethodEnv* env, ScriptValue receiver, BuiltinClass c);

/// True when the member of `traits` with slot index `id` (`slot`) or
/// dispatch id `id` carries metadata named `name` (interned), at whichever
/// level of the class chain declares it. Serialisers ask for "Transient".
bool memberHasMetadata(Traits* traits, bool slot, uint32_t id, String* name);

}  // namespace qz::builtins
