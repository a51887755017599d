#pragma once
// The AS1/AS2 String class: native class 251. A String object is a kind-6
// object whose native text is its string; positions count UTF-16 units.

#include <cstddef>
#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyStringClassId = 251;

/// The dispatcher of class 251 (0 the constructor, 1-13 the methods on the
/// string of `this`, 14 `fromCharCode`).
void legacyStringDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 251 (once).
void ensureLegacyStringNatives();
/// Makes the global "String" the class, with its prototype methods and
/// `fromCharCode` (a global installer).
void installLegacyStringClass(LegacyRuntime& rt);

/// The SWF version a native call runs for: the calling movie's, else the
/// player's, else the layer's executing version.
int32_t legacyCallSwfVersion(LegacyNativeCall* call);

struct LegacyNativeMethod;
/// Turns the global placeholder `name` (made with every global object), or a
/// new function when there is none, into the native class of (`classId`,
/// `constructIndex`) served by `dispatcher`, its
/// prototype given `methods` (not enumerable), so that objects linked to the
/// placeholder before keep their prototype. Answers the class; null without
/// a global object.
LegacyObject* legacyAdoptGlobalClass(LegacyRuntime& rt, const char* name, int32_t classId,
                                     LegacyNativeDispatcher dispatcher, const LegacyNativeMethod* methods,
                                     size_t count, uint32_t constructIndex = 0);

}  // namespace qz::legacy
