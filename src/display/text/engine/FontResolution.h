#pragma once
// The font a FontDescription names: the first of its comma-separated names that the font engine can open, else
// the engine's built-in font. Used by ElementFormat.getFontMetrics and by line composition.

#include "vm/core/String.h"

namespace qz {
class EngineFont;
}

namespace qz::textengine::api {

/// Never null. Call under the engine lock (EngineLockScope).
const EngineFont* resolveFont(const String* fontNames, bool bold, bool italic, bool embeddedCff);

/// Whether the platform has a font of that name (one name, not a list). Takes the engine lock itself.
bool hasDeviceFont(const String* fontName, bool bold, bool italic);

}  // namespace qz::textengine::api
