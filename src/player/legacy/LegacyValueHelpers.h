#pragma once
// What the AS2 class dispatchers share to read records out of script
// objects, compare values and turn them into clips, blend modes, arrays
// and the geometry value objects of the "pryle.geom" package. None of them
// raises an error: a missing member, a wrong kind or a dead object gives
// false, null or undefined.

#include <cstdint>
#include <initializer_list>

#include "memory/base/ScreenRecord.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

/// The blend mode names in index order ("opaque" 0 ... "hardlight" 14); null above.
const char* legacyBlendModeName(int32_t index);
/// Undefined and null give 1 ("normal"), a number of 1 to 15 its integer,
/// one of the names (exact case) its index; false for anything else.
bool legacyValueToBlendMode(LegacyRuntime& rt, LegacyValue value, int32_t* index);

/// xmin "x", xmax "x" + "width", ymin "y", ymax "y" + "height" (numbers by
/// the number rule, truncated); false, partly filled, when the value is no
/// object or a member is missing.
bool legacyRectFromObject(LegacyRuntime& rt, LegacyValue value, SRECT* out);
/// The same, but a member that is an object fails with a console warning
/// naming it, without calling its valueOf.
bool SafeToRect(LegacyRuntime& rt, LegacyValue value, SRECT* out);
/// "x" and "y" as integers.
bool legacyObjectToPoint(LegacyRuntime& rt, LegacyValue value, int32_t* x, int32_t* y);

/// "a", "b", "c", "d", "tx" and "ty" as numbers, read in that order; false
/// at the first missing one (the rest unread) or without an object.
bool legacyMatrixFromObject(LegacyRuntime& rt, LegacyObject* o, double out[6]);

/// A new Array of the first `count` elements (-1: all) of the object the
/// value converts to, object elements as numbers; the value becomes it and
/// the answer is the count. -1 without a source (value unchanged), or when
/// the source dies during the copy (value undefined).
int32_t legacyCopyElements(LegacyRuntime& rt, LegacyValue* value, int32_t count);
/// The same where a count of 0 means all.
int32_t legacyCopyElementsZero(LegacyRuntime& rt, LegacyValue* value, int32_t count);
/// A new Array of the named members of the source object as numbers
/// (absent members skipped); the value becomes it. `names` is a list of
/// `count` names.
void legacySnapshotNumbers(LegacyRuntime& rt, LegacyValue* value, const char* const* names, int32_t count);
void legacySnapshotRect(LegacyRuntime& rt, LegacyValue* value);
void legacySnapshotPoint(LegacyRuntime& rt, LegacyValue* value);
void legacySnapshotMatrix(LegacyRuntime& rt, LegacyValue* value);
/// A new object filled like an array with one entry per element of the
/// source array: objects as {description, extension[, macType]} strings,
/// other elements as they are.
void legacyCopyFileFilters(LegacyRuntime& rt, LegacyValue* value);

/// A target stays; a number names "_level" and its integer; a string or
/// name is a target path from `start`. The clip found becomes the value as
/// a target, else (and for every other kind) the value becomes null.
void legacyValueToTarget(LegacyRuntime& rt, SwfContent* start, LegacyValue* value);
/// Objects, undefined and null stay; any other value becomes its object,
/// or undefined.
void legacyCoerceToObjectInPlace(LegacyRuntime& rt, LegacyValue* value);

/// The loose equality of AS1/AS2 values.
bool legacyValuesEqual(LegacyRuntime& rt, LegacyValue a, LegacyValue b);

/// The number of a value, 0 for NaN and the infinities.
double legacyNumberOrZero(LegacyRuntime& rt, LegacyValue value);
/// That number rounded half away from zero.
int32_t legacyRoundedInt(LegacyRuntime& rt, LegacyValue value);
/// A new Array of `count` numbers.
LegacyValue makeLegacyNumberArray(LegacyRuntime& rt, const float* numbers, int32_t count);
/// The class at the member path `names` from the global object (a package
/// path such as "pryle", "filters", "BlurFilter") when its "prototype" is
/// an object, which `prototype` gets; null otherwise.
LegacyObject* legacyGlobalClass(LegacyRuntime& rt, std::initializer_list<const char*> names, LegacyValue* prototype);
/// Links `o` to the class `cls` as construction does: a hidden
/// "constructor", and a hidden "__proto__" when `prototype` is an object.
void legacyLinkToClass(LegacyObject* o, LegacyValue cls, LegacyValue prototype);
/// A new object of the class found at the variable path `path` from
/// `movie`'s scopes (null: the root clip), constructed with `numbers`:
/// "constructor" and "__proto__" set, then the class called through new;
/// the constructor's object result if it gives one. Undefined when the
/// path names no object.
LegacyValue legacyConstructByPath(LegacyRuntime& rt, SwfContent* movie, const char* path,
                                  std::initializer_list<double> numbers);
/// New objects of "pryle.geom.Rectangle" and "pryle.geom.Point" read as a
/// variable from `movie`'s scopes (null: the root clip) and constructed;
/// undefined when the path names no object.
LegacyValue makeLegacyRectangle(LegacyRuntime& rt, SwfContent* movie, double x, double y, double width, double height);
LegacyValue makeLegacyPoint(LegacyRuntime& rt, SwfContent* movie, double x, double y);

}  // namespace qz::legacy
