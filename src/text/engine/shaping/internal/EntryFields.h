#pragma once
// Field accessors of glyph entries shared by the shaping files (for src/text/engine/shaping/ only).

#include <cstdint>

#include "text/engine/GlyphRun.h"

namespace qz {
class EngineFont;
}

namespace qz::textengine::shaping {

constexpr uint32_t kRotationShift = 14;
constexpr uint32_t kRotationMask = 7u << kRotationShift;
constexpr uint32_t kCompositionShift = 17;
constexpr uint32_t kFallbackFont = 1u << 26;
constexpr uint16_t kCursiveLink = 1u << 9;
constexpr uint32_t kKindSynthetic = 3;

inline uint32_t rotationOf(const GlyphEntry& e) { return (e.flags & kRotationMask) >> kRotationShift; }
inline uint32_t levelOf(const GlyphEntry& e) { return (e.flags & GlyphBits::kLevelMask) >> GlyphBits::kLevelShift; }
inline uint32_t scriptCodeOf(const GlyphEntry& e) { return (e.flags2 >> 12) & 0xFF; }
inline EngineFont* fontOf(const GlyphEntry& e) { return static_cast<EngineFont*>(e.attachment2); }
/// The complex-script shapers' per-entry class (flags2 bits 20-27).
inline uint32_t shapingClassOf(const GlyphEntry& e) { return (e.flags2 >> 20) & 0xFF; }
inline void setShapingClass(GlyphEntry& e, uint32_t value) {
  e.flags2 = (e.flags2 & ~(0xFFu << 20)) | ((value & 0xFF) << 20);
}

}  // namespace qz::textengine::shaping
