#pragma once
// What the builtin library's script initialiser knows of the class graph:
// each builtin class's base, as the declarations give it. The initialiser
// creates the classes in index order over these bases.

#include <cstdint>

namespace qz {

/// The class index of the base of builtin class `classIndex`; -1 for Object,
/// interfaces and indexes out of range.
int32_t builtinBaseClassIndex(int32_t classIndex);
/// True when builtin class `classIndex` is an interface.
bool builtinClassIsInterface(int32_t classIndex);

}  // namespace qz
