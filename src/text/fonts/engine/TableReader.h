#pragma once
// Bounds-checked big-endian reads inside one sfnt table. A reader loads its
// table's bytes on first use (from its provider) and can drop them again
// under memory pressure; every read is checked against the table's length.
// A failing read sets the caller's status word (kind 6) and gives 0, so table
// code can run on and test the status at the end of a step.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"

namespace qz {

class FontDataProvider;

/// The four-byte tag of an sfnt table, e.g. tableTag("cmap"), tableTag("CFF ").
constexpr uint32_t tableTag(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

/// The caller's record for lockSpan. Zero it before first use, then set `length` (-1 for all bytes to the
/// end of the table) and `offset`.
struct TableSpan {
  const uint8_t* pointer;  ///< Out: the first mapped byte, null when nothing is mapped.
  int64_t length;          ///< In: bytes wanted or -1; out: bytes mapped.
  uint32_t offset;         ///< In: start inside the table.
  const uint8_t* base;     ///< The reader's data while locked, null otherwise.
};

class TableReader {
 public:
  /// Frees the reader (never the table bytes).
  void release();

  // Inline while the table is loaded and the read fits: layout lookups read a table word by word, and the
  // call per read was their largest cost. The out-of-line forms load the table and report failures.
  uint32_t readU8(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 1)) return p[0];
    return readU8Checked(status, offset);
  }
  int32_t readS8(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 1)) return static_cast<int8_t>(p[0]);
    return readS8Checked(status, offset);
  }
  uint32_t readU16(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 2)) return (uint32_t{p[0]} << 8) | p[1];
    return readU16Checked(status, offset);
  }
  int32_t readS16(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 2)) return static_cast<int16_t>((uint32_t{p[0]} << 8) | p[1]);
    return readS16Checked(status, offset);
  }
  uint32_t readU24(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 3)) return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return readU24Checked(status, offset);
  }
  uint32_t readU32(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 4)) return bigEndian32(p);
    return readU32Checked(status, offset);
  }
  int32_t readS32(EngineStatus* status, uint32_t offset) {
    if (const uint8_t* p = loadedBytes(offset, 4)) return static_cast<int32_t>(bigEndian32(p));
    return readS32Checked(status, offset);
  }

  /// Maps a byte range; see TableSpan. A span locked before is released first.
  void lockSpan(EngineStatus* status, TableSpan* span);
  /// Ends a lock; the span's pointer must not be used afterwards.
  void unlockSpan(TableSpan* span);
  /// Provider-backed readers forget their data (loaded again on the next read); memory readers keep it.
  /// Only under the engine lock, with no span locked.
  void purge();
  /// The table's length, without loading the table.
  uint32_t length();

  FontDataProvider* provider;  ///< Null for readers over caller-kept bytes.
  uint32_t face;
  uint32_t tag;
  EngineAllocator* allocator;
  const uint8_t* data;  ///< The table's first byte; null until loaded.
  int64_t dataLength;   ///< The table's length; -1 until known.
  int32_t lockCount;    ///< Spans currently locked.

 private:
  friend class FontDataProvider;
  friend TableReader* makeMemoryTableReader(EngineAllocator*, EngineStatus*, const uint8_t*, int64_t);
  TableReader() = default;
  bool load(EngineStatus* status, uint32_t location);
  const uint8_t* bytesAt(EngineStatus* status, uint32_t offset, uint32_t width, uint32_t location);
  /// The bytes at `offset` when the table is loaded and `width` bytes fit, else null.
  const uint8_t* loadedBytes(uint32_t offset, uint32_t width) const {
    return data != nullptr && uint64_t{offset} + width <= static_cast<uint64_t>(dataLength) ? data + offset : nullptr;
  }
  static uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  uint32_t readU8Checked(EngineStatus* status, uint32_t offset);
  int32_t readS8Checked(EngineStatus* status, uint32_t offset);
  uint32_t readU16Checked(EngineStatus* status, uint32_t offset);
  int32_t readS16Checked(EngineStatus* status, uint32_t offset);
  uint32_t readU24Checked(EngineStatus* status, uint32_t offset);
  uint32_t readU32Checked(EngineStatus* status, uint32_t offset);
  int32_t readS32Checked(EngineStatus* status, uint32_t offset);
};

/// A reader over bytes the caller keeps alive (character-map subtables carved out of a locked span).
/// A negative length sets kind 3 and gives null.
TableReader* makeMemoryTableReader(EngineAllocator* allocator, EngineStatus* status, const uint8_t* bytes,
                                   int64_t length);

// ---- table streams ----
// The short entry points that outline and layout code use to open, read and close one table; each forwards
// to the reader code above. Absent tables give null streams, so the reads and the release accept null.

/// A provider-backed reader over the face's table `tag`; null when the face lacks it (status untouched).
TableReader* openTableStream(EngineAllocator* allocator, EngineStatus* status, FontDataProvider* provider,
                             uint32_t face, uint32_t tag);
/// A reader of 16-bit table data over bytes the caller keeps alive, as makeMemoryTableReader.
TableReader* openTable16Reader(EngineAllocator* allocator, EngineStatus* status, const uint8_t* bytes, int64_t length);
/// Frees a stream; null is ignored.
void releaseTableStream(TableReader* stream);
/// readU16 / readU32 of the stream; a null stream sets kind 3 and gives 0.
uint32_t streamReadU16(TableReader* stream, EngineStatus* status, uint32_t offset);
uint32_t streamReadU32(TableReader* stream, EngineStatus* status, uint32_t offset);

/// The vertical origin of a glyph from a `VORG` table: the record's origin, or the default origin when the
/// glyph has none or the status becomes set. Without a reader: kind 3 and 0.
int32_t verticalOrigin(TableReader* reader, EngineStatus* status, uint32_t glyph);

}  // namespace qz
