#pragma once
// Native class 300 of the legacy layer: XML text cut into a flat list of
// tag records (the older XML class's parse loop reads them), and native
// class 301 index 3: URL-encoded variables decoded into an object.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyXmlParseClassId = 300;
constexpr int32_t kLegacyLoadVarsClassId = 301;

/// Class 300 (any index): (text, output object, ignoreWhite); output[i] is
/// a record {type, value, empty, attrs} for each scanned item; the result
/// is the scanner's final status (0 for a text that ended normally).
void legacyXmlParseDispatcher(LegacyNativeCall* call);
/// Class 301: index 0 loads into `this`, index 1 sends the variables of
/// `this` with the answer opening in a window (a page load), index 2 sends
/// them and loads the answer into an object (queued for the frame loop's
/// runner of loads; true when queued), index 3 decodes URL-encoded
/// variables into a bare or LoadVars object. A POST carries the pairs of
/// `this`."_customHeaders"; custom headers wait for the target's policy.
void legacyLoadVarsDispatcher(LegacyNativeCall* call);
/// Builds a POST's header text ("type", then "\r\nName: value" lines) from
/// a script's name and value pairs, dropping those content may not send.
/// The networking layer installs it; without it only the type is sent.
using LegacyHeaderTextBuilder = std::string (*)(const std::string& contentType,
                                                const std::vector<std::pair<std::string, std::string>>& pairs);
void setLegacyHeaderTextBuilder(LegacyHeaderTextBuilder builder);
/// Registers both dispatchers (once).
void ensureLegacyXmlParseNatives();

}  // namespace qz::legacy
