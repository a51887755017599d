#pragma once
// What the script initialisers of the API block share, whichever subsystem
// declares the script: each defines its classes on its global object, as
// compiled code would (newclass over the base chain, then the class in its
// slot of the global).

#include <cstdint>
#include <initializer_list>

#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Makes class `classIndex` of the running script's block over `bases` (the
/// chain from Object down to the direct base) and stores it in slot `slot`
/// of `global`.
void defineApiClass(ScriptObject* global, MethodEnv* env, int32_t classIndex, uint32_t slot,
                    std::initializer_list<ClassClosure*> bases);
/// A base of builtin class `c`.
ClassClosure* builtinBaseClass(MethodEnv* env, BuiltinClass c);
/// A base declared in the API block (`classIndex`, the block's kClass_...),
/// defined first when its own script has not run yet.
ClassClosure* apiBaseClass(MethodEnv* env, int32_t classIndex);
/// The closure of the running block's method `methodIndex` (a kMethod_...)
/// bound to `self`; null when `self`'s class has no such method.
FunctionObject* boundBlockMethod(ScriptObject* self, int32_t methodIndex, MethodEnv* env);

}  // namespace qz
