#pragma once
// What display's bodies and natives of the API block share: new objects of
// the block's classes and the argument checks of natives.

#include <cstdint>
#include <initializer_list>

#include "vm/core/VmFwd.h"

namespace qz {

/// `new C(args...)` for class `classIndex` of the API block.
ScriptObject* newApiObject(MethodEnv* env, int32_t classIndex, std::initializer_list<double> args);
/// `new C(args...)` for the class object `cls`.
ScriptObject* newObjectOf(ClassClosure* cls, std::initializer_list<double> args, MethodEnv* env);
/// TypeError 2007 naming `name` when the object argument is null.
void checkNullArgument(MethodEnv* env, const void* object, const char* name);

}  // namespace qz
