#pragma once
// Native class 300 of the legacy layer: XML text cut into a flat list of
// tag records (the older XML class's parse loop reads them), and native
// class 301 index 3: URL-encoded variables decoded into an object.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyXmlParseClassId = 300;
constexpr int32_t kLegacyLoadVarsClassId = 301;

/// Class 300 (any index): (text, output object, ignoreWhite); output[i] is
/// a record {type, value, empty, attrs} for each scanned item; the result
/// is the scanner's final status (0 for a text that ended normally).
void legacyXmlParseDispatcher(LegacyNativeCall* call);
/// Class 301: index 0 loads into `this`, index 2 sends the variables of
/// `this` and loads the answer into an object (queued for the frame loop's
/// runner of loads; true when queued), index 3 decodes URL-encoded
/// variables into a bare or LoadVars object; sends to a window (index 1)
/// are not queued.
void legacyLoadVarsDispatcher(LegacyNativeCall* call);
/// Registers both dispatchers (once).
void ensureLegacyXmlParseNatives();

}  // namespace qz::legacy
