#pragma once
// The algorithms of the Array class on any receiver. The static natives of
// Array take the receiver explicitly and land here; they work through the
// ScriptObject operations (getByIndex, setByIndex, readLength, ...) so that
// array-like objects are served too, and try the dense fast paths of
// ArrayObject first when the receiver is an Array.
//
// Every function runs on the isolate's script thread, may run script code
// (callbacks, comparison functions, getters, toString) and raises script
// errors through `env`'s Toplevel. `env` is the environment of the calling
// native or compiled body; the behaviour flags are those of the calling code.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ArrayObject;

/// Sort options (the static constants of Array).
enum ArraySortOption : int32_t {
  kSortCaseInsensitive = 1,
  kSortDescending = 2,
  kSortUniqueSort = 4,
  kSortReturnIndexedArray = 8,
  kSortNumeric = 16,
};

/// A new empty Array of the builtin Array class with room for `capacity`.
ArrayObject* newArray(MethodEnv* env, uint32_t capacity);

/// Clamps a start or end argument against a length `m`: negative values
/// count from the end (at least 0), values above m become m, NaN 0.
uint32_t clampArrayIndex(double value, uint32_t m);

ScriptValue arrayPop(MethodEnv* env, ScriptValue o);
/// Returns o (non-objects unchanged).
ScriptValue arrayReverse(MethodEnv* env, ScriptValue o);
ArrayObject* arrayConcat(MethodEnv* env, ScriptValue o, ArrayObject* args);
ScriptValue arrayShift(MethodEnv* env, ScriptValue o);
/// Null for a receiver that is not an object.
ArrayObject* arraySlice(MethodEnv* env, ScriptValue o, double start, double end);
/// Prepends the elements of `args`; the new length. Array receivers use
/// their storage; other objects get the generic element moves.
uint32_t arrayUnshift(MethodEnv* env, ScriptValue o, ArrayObject* args);
/// Null with no arguments or a receiver that is not an object.
ArrayObject* arraySplice(MethodEnv* env, ScriptValue o, ArrayObject* args);
int32_t arrayIndexOf(MethodEnv* env, ScriptValue o, ScriptValue x, int32_t from);
int32_t arrayLastIndexOf(MethodEnv* env, ScriptValue o, ScriptValue x, int32_t from);

/// The iteration natives; `callback` may be null. TypeError 1510 for a
/// method closure with a this object (all but map).
bool arrayEvery(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject);
bool arraySome(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject);
void arrayForEach(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject);
ArrayObject* arrayFilter(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject);
ArrayObject* arrayMap(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject);

/// insertAt and removeAt on an Array receiver (dense fast path, then the
/// generic moves through readLength / writeLength).
void arrayInsertAt(MethodEnv* env, ArrayObject* self, int32_t index, ScriptValue element);
ScriptValue arrayRemoveAt(MethodEnv* env, ArrayObject* self, int32_t index);

/// The join of `o`'s elements with `sep` ("," when undefined). TypeError
/// 1009/1010 for null and undefined receivers.
String* arrayJoin(MethodEnv* env, ScriptValue o, ScriptValue sep);
/// The join of the elements' toLocaleString results with ",".
String* arrayLocaleJoin(MethodEnv* env, ArrayObject* a);
/// The generic push and unshift of the prototype functions (any receiver).
uint32_t arrayGenericPush(MethodEnv* env, ScriptValue o, const ScriptValue* values, uint32_t count);
uint32_t arrayGenericUnshift(MethodEnv* env, ScriptValue o, const ScriptValue* values, uint32_t count);
/// The checked assignment of `length` with a value that may not be a uint:
/// RangeError 2108 for such a value when the calling code has the length
/// check behaviour, else `coercedLength` is stored.
void arraySetLengthChecked(MethodEnv* env, ArrayObject* self, ScriptValue newLength, uint32_t coercedLength);

/// sort (args: the comparison function and/or options) and sortOn: the
/// receiver, the integer 0 (a UNIQUESORT failure), a new Array of indexes
/// (RETURNINDEXEDARRAY) or undefined for a receiver that is not an object.
/// TypeError 1034 for arguments of the wrong kind and for NaN values in a
/// NUMERIC sort.
ScriptValue arraySort(MethodEnv* env, ScriptValue o, ArrayObject* args);
ScriptValue arraySortOn(MethodEnv* env, ScriptValue o, ScriptValue names, ScriptValue options);
/// The same engine over `count` elements the caller read (a Vector's): all
/// of them are sorted, undefined compared like any value, with the
/// comparison sort's `options` and `function` (null: none) choose; the
/// result is written back through `receiver`'s setByIndex. Answers as
/// arraySort does. Runs script.
ScriptValue arraySortValues(MethodEnv* env, ScriptObject* receiver, const ScriptValue* values, uint32_t count,
                            int32_t options, ScriptObject* function);

}  // namespace qz
