#pragma once
// Value conversions between ActionScript 3 and the legacy layer, for the
// API objects whose work is done by a legacy core. Identity maps keep
// shared and cyclic objects in their shape within one conversion.

#include <cstdint>
#include <unordered_map>

#include "player/legacy/LegacyRuntime.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz::legacy {

/// One conversion's map from ActionScript 3 objects to the legacy objects made for them.
using ScriptToLegacyMap = std::unordered_map<const ScriptObject*, LegacyValue>;

/// An ActionScript 3 value as a legacy one. Objects: with a map, a plain
/// legacy copy of the enumerable dynamic properties (cycles kept); without
/// one, the core of a bridged API object, else a kind-39 holder of the
/// object itself.
LegacyValue scriptValueToLegacyValue(Toplevel* toplevel, LegacyRuntime& runtime, ScriptValue value,
                                     ScriptToLegacyMap* map);
/// A legacy value as an ActionScript 3 one: arrays, dates and plain
/// objects are copied (without DontEnum and function members); kind 39
/// gives back its ActionScript 3 value.
ScriptValue legacyValueToScriptValue(Toplevel* toplevel, LegacyValue value);
/// Numbers, strings, null and booleans only; everything else undefined.
ScriptValue legacyValueToScriptValueSimple(VmCore* core, LegacyValue value);

/// How the bridge finds the core of a bridged API object (set by the
/// subsystem that defines them; null answers: not bridged).
using LegacyCoreResolver = LegacyObject* (*)(ScriptObject* object);
void setLegacyCoreResolver(LegacyCoreResolver resolver);

}  // namespace qz::legacy
