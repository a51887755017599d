#pragma once
// The byte-code interpreter: runs one call of a verified ABC method body
// straight from its bytes. It relies on the verifier: no stack, register or
// operand checks of its own.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"

namespace qz {

/// Runs `env`'s method: argv[0] is the receiver, argv[1..argc] the
/// arguments, already checked and coerced. Answers the result coerced to the
/// declared return type; script exceptions leave through the core.
ScriptValue interpretMethod(MethodEnv* env, int32_t argc, ScriptValue* argv);

// The entries the execution manager installs as a verified method's boxed
// entry: they check the argument count, coerce the arguments to the declared
// parameter types (the typed ones) and interpret.
ScriptValue interpretTyped(MethodEnv* env, int32_t argc, ScriptValue* argv);
ScriptValue interpretUntyped(MethodEnv* env, int32_t argc, ScriptValue* argv);
ScriptValue interpretConstructorTyped(MethodEnv* env, int32_t argc, ScriptValue* argv);
ScriptValue interpretConstructorUntyped(MethodEnv* env, int32_t argc, ScriptValue* argv);

/// The entry for a method of that kind.
MethodInvoker interpreterEntry(bool isConstructor, bool typed);

}  // namespace qz
