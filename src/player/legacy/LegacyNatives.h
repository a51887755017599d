#pragma once
// The numbered native classes of the legacy layer: the fixed table of class
// ids, the dispatchers that subsystems register for their ids, the native
// function objects that `ASnative` and `ASconstructor` make, and the one
// entry both of them run.

#include <cstdint>
#include <initializer_list>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

/// The number of records of the class table.
constexpr int32_t kLegacyNativeClassCount = 68;
/// The class id of a table position.
int32_t legacyNativeClassId(int32_t position);
/// The first position of an id in the table; -1 when absent.
int32_t legacyNativeClassTablePosition(int32_t classId);
/// Sets the dispatcher of every record of `classId` (the subsystem that
/// serves the class calls it once; records without one do nothing).
void registerLegacyNativeDispatcher(int32_t classId, LegacyNativeDispatcher dispatcher);
LegacyNativeDispatcher legacyNativeDispatcher(int32_t classId);

/// Does nothing: every index leaves the result undefined (class 2107, and
/// every class whose subsystem registered no dispatcher).
void legacyEmptyDispatcher(LegacyNativeCall* call);
/// The entry of `ASnative` (native data 0) and `ASconstructor` (1): with
/// exactly two arguments, a function bound to (class id, index).
void asNativeEntry(LegacyNativeCall* call);
/// A new native function object for (class id, index) in `out`; `out`
/// stays untouched for an unknown id. With `withPrototype` the function
/// gets a "prototype" object whose "constructor" is the function.
void makeLegacyNativeFunction(LegacyRuntime& runtime, int32_t classId, uint32_t index, bool withPrototype,
                              LegacyValue* out);
/// A prototype method of a native class: its name and its index.
struct LegacyNativeMethod {
  const char* name;
  uint32_t index;
};
/// A native constructor for (class id, `constructIndex`) in `cls`, its
/// prototype holding `methods` (not enumerable). The class is not yet stored
/// in the global object: the caller adds what else it needs to the returned
/// prototype and stores it. Null when there is no global object, when the
/// global object already holds a callable `name` (installed before) or when
/// the constructor has no prototype.
LegacyObject* makeLegacyNativeClass(LegacyRuntime& runtime, const char* name, int32_t classId, uint32_t constructIndex,
                                    std::initializer_list<LegacyNativeMethod> methods, LegacyValue* cls);
/// Converts a number argument as `ASnative` does: NaN and negatives 0, at
/// least 2^32 gives 2^32 - 1.
uint32_t legacyNativeNumberArgument(double d);

/// The class name of an object's kind ("Function" for callable plain
/// objects; a plain object made by a constructor stored in the global
/// object's tree gets that dotted path).
std::string legacyKindName(LegacyRuntime& runtime, LegacyObject* object);

}  // namespace qz::legacy
