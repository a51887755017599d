/*
 * Reads advances, side bearings, glyph byte ranges and boxes out of font tables, and combines them
 * into the font-level answers. The font-level functions take the metrics and location objects from
 * the font, and fall back to zero or another source when one is absent. The objects borrow their
 * table readers, so those must outlive them. Failed reads go into the caller's status, except in
 * the device-width lookup, which keeps a private one so that a failure there leads to scaling.
 */
#include "text/fonts/engine/GlyphMetrics.h"

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"

namespace qz {

namespace {

// Takes the module before the location, the reverse of setEngineStatus, so check the order when
// calling either.
void fail(EngineStatus* status, uint32_t module, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, module, kind);
}

}  // namespace

MetricsTable* MetricsTable::create(EngineAllocator* allocator, EngineStatus* status, TableReader* reader,
                                   uint32_t metricCount) {
  if (*status != 0) return nullptr;
  if (allocator == nullptr || reader == nullptr) {
    fail(status, kModuleMetrics, 1, kEngineBadArgument);
    return nullptr;
  }
  auto* table = static_cast<MetricsTable*>(engineAllocate(allocator, sizeof(MetricsTable)));
  if (table == nullptr) {
    fail(status, kModuleMetrics, 2, kEngineOutOfMemory);
    return nullptr;
  }
  *table = MetricsTable{allocator, reader, metricCount & 0xFFFF, 0};
  // The last 4-byte metric starts at 4 * count - 4: with 3 metrics, at byte 8. A zero count is
  // skipped because the subtraction would wrap; lastAdvance then stays 0 for every glyph.
  if (table->metricCount != 0) table->lastAdvance = reader->readU16(status, 4 * table->metricCount - 4);
  if (*status != 0) {
    destroy(table);
    return nullptr;
  }
  return table;
}

void MetricsTable::destroy(MetricsTable* table) {
  if (table != nullptr) engineRelease(table->allocator, table);
}

uint32_t MetricsTable::advance(EngineStatus* status, uint32_t glyph) {
  if (glyph >= metricCount) return lastAdvance;
  return reader->readU16(status, 4 * glyph);
}

int32_t MetricsTable::sideBearing(EngineStatus* status, uint32_t glyph) {
  if (glyph < metricCount) return reader->readS16(status, 4 * glyph + 2);
  // Bearings past the long metrics are 2 bytes each: 4 * metricCount + 2 * (glyph - metricCount)
  // reduces to this sum. With 3 metrics, glyph 5 is at 16, that is 12 + 4. The sum is 64-bit
  // because glyph is not limited to 16 bits here.
  uint64_t at = 2ull * glyph + 2ull * metricCount;
  if (at > 0xFFFFFFF0u) {
    fail(status, kModuleMetrics, 3, kEngineReadOutside);
    return 0;
  }
  return reader->readS16(status, static_cast<uint32_t>(at));
}

GlyphLocationIndex* GlyphLocationIndex::create(EngineAllocator* allocator, EngineStatus* status, TableReader* loca,
                                               TableReader* glyf) {
  if (*status != 0) return nullptr;
  if (allocator == nullptr || loca == nullptr || glyf == nullptr) {
    fail(status, kModuleGlyphLocations, 1, kEngineBadArgument);
    return nullptr;
  }
  auto* index = static_cast<GlyphLocationIndex*>(engineAllocate(allocator, sizeof(GlyphLocationIndex)));
  if (index == nullptr) {
    fail(status, kModuleGlyphLocations, 2, kEngineOutOfMemory);
    return nullptr;
  }
  *index = GlyphLocationIndex{allocator, glyf, loca};
  return index;
}

void GlyphLocationIndex::destroy(GlyphLocationIndex* index) {
  if (index != nullptr) engineRelease(index->allocator, index);
}

void GlyphLocationIndex::glyphRange(GlyphLocationIndex* index, EngineStatus* status, bool longFormat, uint32_t glyph,
                                    uint32_t* offset, uint32_t* length) {
  *offset = 0;
  *length = 0;
  if (index == nullptr) {
    fail(status, kModuleGlyphLocations, 3, kEngineBadArgument);
    return;
  }
  if (glyph > 0xFFFF) {  // Glyph ids are 16-bit; a larger one would wrap the offsets below.
    fail(status, kModuleGlyphLocations, 4, kEngineReadOutside);
    return;
  }
  uint32_t start, next;
  if (longFormat) {
    start = index->loca->readU32(status, 4 * glyph);
    next = index->loca->readU32(status, 4 * glyph + 4);
  } else {
    // The short format stores half the byte offset: entries 50 and 80 give offset 100 and length
    // 60. A glyph ends where the next entry begins, so the last glyph needs one entry after its
    // own.
    start = 2 * index->loca->readU16(status, 2 * glyph);
    next = 2 * index->loca->readU16(status, 2 * glyph + 2);
  }
  // Leaves both outputs zero, also when the status was already set on entry.
  if (*status != 0) return;
  *offset = start;
  // A decreasing location is damaged data: no bytes rather than a wrapped length.
  *length = next >= start ? next - start : 0;
}

void GlyphLocationIndex::glyphBox(GlyphLocationIndex* index, EngineStatus* status, bool longFormat, uint32_t glyph,
                                  int32_t box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  uint32_t offset = 0, length = 0;
  glyphRange(index, status, longFormat, glyph, &offset, &length);
  // An empty glyph has no header; reading on would take bytes that belong to another glyph.
  if (*status != 0 || length == 0) return;
  // The first 2 bytes of the header hold the contour count. The box follows as xMin, yMin, xMax,
  // yMax, so box[3] is the top.
  for (uint32_t i = 0; i < 4; ++i) box[i] = index->glyf->readS16(status, offset + 2 + 2 * i);
  if (*status != 0) box[0] = box[1] = box[2] = box[3] = 0;
}

// ---- font-level queries ----

uint32_t advanceWidth(EngineStatus* status, EngineFont* font, uint32_t glyph) {
  if (font == nullptr || font->horizontalMetrics == nullptr) return 0;
  return font->horizontalMetrics->advance(status, glyph);
}

int32_t leftSideBearing(EngineStatus* status, EngineFont* font, uint32_t glyph) {
  if (font == nullptr || font->horizontalMetrics == nullptr) return 0;
  return font->horizontalMetrics->sideBearing(status, glyph);
}

uint32_t advanceHeight(EngineStatus* status, EngineFont* font, uint32_t glyph) {
  if (font == nullptr) return 0;
  if (font->verticalMetrics == nullptr) return font->unitsPerEm;
  return font->verticalMetrics->advance(status, glyph);
}

int32_t topSideBearing(EngineStatus* status, EngineFont* font, uint32_t glyph) {
  if (font == nullptr || font->verticalMetrics == nullptr) return 0;
  return font->verticalMetrics->sideBearing(status, glyph);
}

int32_t verticalOriginY(EngineStatus* status, EngineFont* font, uint32_t glyph) {
  if (font == nullptr) return 0;
  if (font->vorgReader != nullptr) return verticalOrigin(font->vorgReader, status, glyph);
  if (font->verticalMetrics == nullptr || font->glyphLocations == nullptr) return font->baselines[0][0];
  int32_t box[4];
  GlyphLocationIndex::glyphBox(font->glyphLocations, status, font->indexToLocFormat == 1, glyph, box);
  // For an empty glyph the box is zero and the top bearing alone is the result.
  return box[3] + topSideBearing(status, font, glyph);
}

uint32_t deviceAdvance(EngineStatus* status, EngineFont* font, uint32_t glyph, uint32_t ppem) {
  if (font == nullptr) return 0;
  // 1. The device width the font lists for this size, read with a status of its own.
  if (TableReader* hdmx = font->hdmxReader) {
    EngineStatus local = 0;
    uint32_t version = hdmx->readU16(&local, 0);
    int32_t records = hdmx->readS16(&local, 2);
    uint32_t recordSize = hdmx->readU32(&local, 4);
    // The first 2 bytes of a record are its size and maximum width, leaving recordSize - 2 glyph
    // widths. Testing recordSize >= 2 first keeps that subtraction from wrapping.
    if (local == 0 && version == 0 && records > 0 && recordSize >= 2 && glyph < recordSize - 2) {
      // The search relies on records sorted by ascending size. Signed bounds let high reach -1
      // when the size is below the first record.
      int64_t low = 0, high = records - 1;
      while (low <= high && local == 0) {
        int64_t mid = (low + high) / 2;
        uint64_t at = 8 + uint64_t{recordSize} * static_cast<uint64_t>(mid);
        if (at + 2 + glyph > 0xFFFFFFFFu) break;
        uint32_t size = hdmx->readU8(&local, static_cast<uint32_t>(at));
        if (size < ppem) {
          low = mid + 1;
        } else if (size > ppem) {
          high = mid - 1;
        } else {
          // With 12-byte records, record 1 starts at 20 and the width of glyph 3 is at 25.
          uint32_t width = hdmx->readU8(&local, static_cast<uint32_t>(at) + 2 + glyph);
          if (local == 0) return width;
          break;
        }
      }
    }
  }
  // 2. The scaled advance, rounded, in 21.11.
  if (font->horizontalMetrics == nullptr || font->unitsPerEm == 0) return 0;
  int32_t advance = static_cast<int32_t>(font->horizontalMetrics->advance(status, glyph));
  // The 2048 factors of ppem and units per em cancel, leaving 11 fraction bits. Advance 1229 at 16
  // ppem and 2048 units gives 19664; adding 1024, half a pixel, and shifting gives 10 for 9.6
  // pixels.
  int32_t scaled =
      mulDiv2048(advance * 2048, static_cast<int32_t>(ppem) * 2048, static_cast<int32_t>(font->unitsPerEm) * 2048);
  return static_cast<uint32_t>((scaled + 1024) >> 11);
}

}  // namespace qz
