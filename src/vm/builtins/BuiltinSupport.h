#pragma once
// Small helpers shared by the builtin library's compiled bodies. They do what
// the prologue of a compiled initialiser and a few common statements would
// do, through the object model and the support routines of compiled code.

#include <cstdint>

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
/// Hides object[name] from enumeration (its dynamic property).
void setDontEnum(MethodEnv* env, ScriptObject* object, const char* name);

/// The class's prototype.name := `name`, and the class's constants.
void initErrorSubclass(ClassClosure* cls, MethodEnv* env, const char* name);

}  // namespace qz::builtins
