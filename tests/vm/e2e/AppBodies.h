#pragma once
// What the hand-written bodies of the e2eapp block share: the few moves a
// compiler would inline (pool names and strings by index, getlex through a
// definition cell, a late-bound method environment, a call through a native
// form). Each one is a support routine of compiled code or a plain read.

#include <cstdint>

#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/ScriptValue.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/TraitsBindings.h"

namespace qz::abc_e2eapp::body {

inline AbcPool* poolOf(MethodEnv* env) { return env->abc()->pool(); }

/// Multiname `index` of the block (a `kName_` constant).
inline const Multiname* nameAt(MethodEnv* env, uint32_t index) { return poolOf(env)->precomputedMultiname(index); }

/// String constant `index` of the block (a `kString_` constant).
inline String* stringAt(MethodEnv* env, int32_t index) { return aotStringConstant(poolOf(env), index); }

/// getlex: the defining global from the name's cell (resolved once), then the property.
inline ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), nameAt(env, name));
}

/// The dispatch id `name` has in `traits` (a compiler knows it statically).
inline uint32_t dispatchIdOf(Traits* traits, MethodEnv* env, uint32_t name) {
  return bindingId(bindingOf(traits, nameAt(env, name)));
}

/// The native form of the method `callee` runs.
template <class Fn>
inline Fn nativeFormOf(MethodEnv* callee) {
  return reinterpret_cast<Fn>(callee->method()->nativeEntry().function);
}

/// A Number as a value.
inline ScriptValue number(MethodEnv* env, double d) { return aotDoubleToValue(env, d); }

/// The String form of a Number, as `"" + d` gives it.
inline String* numberText(MethodEnv* env, double d) { return aotValueToString(env, aotDoubleToValue(env, d)); }

}  // namespace qz::abc_e2eapp::body
