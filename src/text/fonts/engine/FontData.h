#pragma once
// Font data providers: where the engine gets a face's sfnt tables. The engine
// never reads a font file itself; it asks a provider for tables by tag and
// reads them through TableReaders. Providers are made and released through an
// EngineAllocator; a provider does not own the byte buffer it reads.

#include <cstddef>
#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

/// The provider contract. Implementations: MemoryFontProvider (below) and SystemFontProvider.
class FontDataProvider {
 public:
  FontDataProvider(const FontDataProvider&) = delete;
  FontDataProvider& operator=(const FontDataProvider&) = delete;

  /// The table's bytes and length (valid until purge or release), or null when absent or on failure.
  virtual const uint8_t* tableData(EngineStatus* status, uint32_t face, uint32_t tag, uint32_t* length) = 0;
  virtual bool hasTable(EngineStatus* status, uint32_t face, uint32_t tag) = 0;
  /// 0 when absent.
  virtual uint32_t tableLength(EngineStatus* status, uint32_t face, uint32_t tag) = 0;
  /// Drops cached data that can be fetched again. Only under the engine lock.
  virtual void purge() = 0;
  /// Destroys the provider.
  virtual void release() = 0;
  /// A reader of the table locked (+1) or unlocked (-1) a span of its bytes. A purge keeps the bytes of
  /// a table while spans of it are locked: character-map subtables hold theirs for the font's life.
  virtual void pinTable(uint32_t face, uint32_t tag, int32_t delta) { (void)face, (void)tag, (void)delta; }

  /// A provider-backed reader for the table, or null when the face has no such table (status untouched).
  TableReader* makeTableReader(EngineAllocator* allocator, EngineStatus* status, uint32_t face, uint32_t tag);

  int32_t isSystemFont = 0;              ///< 1 for system fonts (device text), else the creator's value.
  EngineAllocator* allocator = nullptr;  ///< Not owned.

 protected:
  FontDataProvider() = default;
  virtual ~FontDataProvider() = default;
};

/// One face of an sfnt file or collection as the directory describes it.
struct SfntFaceRecord {
  uint32_t faceCount;
  uint32_t faceIndex;
  uint32_t sfntVersion;
  uint32_t directoryOffset;
  uint32_t tableCount;
  uint32_t isCollection;
};

struct SfntTableRecord {
  uint32_t offset;  ///< From the start of the buffer (also inside collections).
  uint32_t tag;
  uint32_t length;
};

/// Bounds-checking big-endian reads of the caller's source; they set the status themselves.
using SfntRead16 = uint32_t (*)(EngineStatus* status, const void* source, uint32_t offset);
using SfntRead32 = uint32_t (*)(EngineStatus* status, const void* source, uint32_t offset);

SfntFaceRecord readSfntHeader(EngineStatus* status, const void* source, SfntRead16 read16, SfntRead32 read32,
                              uint32_t face);
/// The first directory record with `tag` (no checksum check), or all zero.
SfntTableRecord findTable(EngineStatus* status, const void* source, SfntRead16 read16, SfntRead32 read32,
                          uint32_t isCollection, uint32_t face, uint32_t tag);

/// A provider over an sfnt buffer in memory (embedded fonts, byte-array fonts, the built-in font).
/// Table bytes are never copied.
class MemoryFontProvider final : public FontDataProvider {
 public:
  /// Null with the status set when the buffer has no face (a collection of 0 faces: kind 7).
  static MemoryFontProvider* create(EngineAllocator* allocator, EngineStatus* status, const uint8_t* buffer,
                                    size_t length, int32_t isSystemFont, uint32_t* faceCount);

  const uint8_t* tableData(EngineStatus* status, uint32_t face, uint32_t tag, uint32_t* length) override;
  bool hasTable(EngineStatus* status, uint32_t face, uint32_t tag) override;
  uint32_t tableLength(EngineStatus* status, uint32_t face, uint32_t tag) override;
  void purge() override {}
  void release() override;

  const uint8_t* data = nullptr;  ///< The caller's buffer; kept alive by the caller.
  size_t length = 0;
  uint32_t isCollection = 0;

  MemoryFontProvider() = default;  ///< Use create.

 private:
  SfntTableRecord find(EngineStatus* status, uint32_t face, uint32_t tag);
};

}  // namespace qz
