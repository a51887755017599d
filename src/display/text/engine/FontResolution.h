#pragma once
// The font a FontDescription names: the first of its comma-separated names that gives a font (from the running
// movie's embedded CFF fonts, or from the platform), else the engine's built-in font. Used by
// ElementFormat.getFontMetrics and by line composition.

#include <cstdint>

#include "vm/core/String.h"

namespace qz {
class EngineFont;
class SwfContent;
}  // namespace qz

namespace qz::textengine::api {

enum class FontLookupKind : uint8_t { Device, EmbeddedCff };

/// Never null while the engine has a context. `embeddedFrom` is the movie whose DefineFont4 fonts an embedded
/// lookup searches (style variants allowed); an embedded lookup without one gives the built-in font. Takes the
/// engine lock itself (it is not re-entrant): call without it.
const EngineFont* resolveFont(const String* fontNames, bool bold, bool italic, const SwfContent* embeddedFrom,
                              FontLookupKind lookup);

/// Whether the platform has a font of that name (one name, not a list). Takes the engine lock itself.
bool hasDeviceFont(const String* fontName, bool bold, bool italic);

/// Whether `movie` has a DefineFont4 font of exactly that name and style with outlines the engine reads. Call
/// without the engine lock.
bool hasEmbeddedCffFont(const SwfContent* movie, const String* fontName, bool bold, bool italic);

}  // namespace qz::textengine::api
