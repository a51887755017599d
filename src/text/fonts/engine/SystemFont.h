#pragma once
// Fonts installed on the device, opened by name and read table by table
// through the platform's font objects. Tables are copied out of the platform
// font on first request and kept until purge or release; the platform font
// itself is never kept (each cache miss and each hasTable makes one).

#include <cstdint>

#include "text/fonts/engine/FontData.h"

namespace qz {

class EngineFont;
struct CFString;
struct CFData;
struct CGFont;
struct FontRequest;

/// Status codes of the system-font provider (module 60; kind 16: the platform gave no font or name).
constexpr EngineStatus kSystemFontBadName = 0xEF3C10;
constexpr EngineStatus kSystemFontUnknown = 0xF53C10;
constexpr EngineStatus kSystemFontNoOutlines = 0x1103C07;
constexpr EngineStatus kSystemFontNoMemory = 0x1174001;
constexpr EngineStatus kSystemFontLost = 0x303C10;
constexpr EngineStatus kSystemFontNoCacheNode = 0x563C01;

class SystemFontProvider final : public FontDataProvider {
 public:
  /// A provider for the request's UTF-16 name (style flags are not used), or null with one of the codes
  /// above. The font must list a `glyf`, `CFF ` or `hvgl` table.
  static SystemFontProvider* create(EngineAllocator* allocator, EngineStatus* status, const FontRequest* request);

  /// The cached copy of the table (the face index is ignored); the same bytes for every request of a tag
  /// until purge or release. An absent table gives null and length 0 and adds no cache node.
  const uint8_t* tableData(EngineStatus* status, uint32_t face, uint32_t tag, uint32_t* length) override;
  bool hasTable(EngineStatus* status, uint32_t face, uint32_t tag) override;
  uint32_t tableLength(EngineStatus* status, uint32_t face, uint32_t tag) override;
  /// Releases every cached table that no locked span pins.
  void purge() override;
  /// Releases every cached table; the fonts over the provider are gone by then.
  void release() override;
  void pinTable(uint32_t face, uint32_t tag, int32_t delta) override;

  struct CachedTable {
    uint32_t tag;
    CFData* data;  ///< Owned.
    CachedTable* next;
    int32_t pins;  ///< Locked spans of the table's bytes.
  };

  int32_t kind = 0;               ///< Provider kind word.
  CFString* name = nullptr;       ///< Owned platform string.
  CachedTable* tables = nullptr;  ///< Newest first; nodes from the allocator.

  SystemFontProvider() = default;  ///< Use create.
};

/// 1 and a new platform font (released by the caller with CGFontRelease) when the font's provider is a
/// system-font provider and the platform can make the font; 0 otherwise.
int32_t systemCGFont(const EngineFont* font, CGFont** out);

}  // namespace qz
