#pragma once
// Status words of the font engine. The engine never throws: every operation
// takes a caller-owned status word and stops once it is non-zero.

#include <cstdint>

namespace qz {

/// 0 while no error happened; otherwise (location << 16) | (module << 8) | kind.
using EngineStatus = int32_t;

/// Low byte of a status code: the only part callers act on.
enum EngineErrorKind : uint8_t {
  kEngineOutOfMemory = 1,    ///< The memory interface returned no block.
  kEngineBadElement = 2,     ///< An element array index outside its items.
  kEngineBadArgument = 3,    ///< Missing object, unknown tag, impossible callback answer.
  kEngineUnsupported = 4,    ///< A subtable format or lookup type the engine does not handle.
  kEngineReadOutside = 6,    ///< An offset or length points past a table's data.
  kEngineBadFontData = 7,    ///< A version, count or offset the format forbids.
  kEnginePlatformFont = 16,  ///< The platform could not give the font or its name.
};

/// Module byte: which engine module failed (diagnostic only).
enum EngineModule : uint8_t {
  kModuleElementArray = 1,
  kModuleTableReader = 2,
  kModuleBaseline = 4,
  kModuleCharacterMap = 5,
  kModuleFont = 6,
  kModuleMemoryFont = 10,
  kModuleGlyphLocations = 15,
  kModuleHead = 16,
  kModuleHorizontalHeader = 17,
  kModuleMetrics = 18,
  kModuleKern = 19,
  kModuleLayout = 20,
  kModuleFontCache = 26,
  kModuleFontCacheEntries = 28,
  kModuleBuiltin = 29,
  kModuleVerticalOrigin = 30,
  kModuleJustification = 31,
  kModuleFallback = 32,
  kModuleSystemFont = 60,
  kModuleName = 77,
};

constexpr EngineStatus engineStatusCode(uint32_t location, uint32_t module, uint32_t kind) {
  return static_cast<EngineStatus>((location << 16) | ((module & 0xFF) << 8) | (kind & 0xFF));
}

/// The kind byte of a status word.
constexpr uint32_t engineStatusKind(EngineStatus status) { return static_cast<uint32_t>(status) & 0xFF; }

/// Stores `code` only while the word is still 0: the first failure of a call chain is the one reported.
inline void setEngineStatus(EngineStatus* status, EngineStatus code) {
  if (status != nullptr && *status == 0) *status = code;
}

/// Shorthand for setEngineStatus with the three parts.
inline void setEngineStatus(EngineStatus* status, uint32_t location, uint32_t module, uint32_t kind) {
  setEngineStatus(status, engineStatusCode(location, module, kind));
}

}  // namespace qz
