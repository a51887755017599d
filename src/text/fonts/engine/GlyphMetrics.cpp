#include "text/fonts/engine/GlyphMetrics.h"

namespace qz {

namespace {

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

void GlyphLocationIndex::glyphRange(GlyphLocationIndex* index, EngineStatus* status, bool longFormat,
                                    uint32_t glyph, uint32_t* offset, uint32_t* length) {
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
    start = 2 * index->loca->readU16(status, 2 * glyph);
    next = 2 * index->loca->readU16(status, 2 * glyph + 2);
  }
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
  if (*status != 0 || length == 0) return;
  for (uint32_t i = 0; i < 4; ++i) box[i] = index->glyf->readS16(status, offset + 2 + 2 * i);
  if (*status != 0) box[0] = box[1] = box[2] = box[3] = 0;
}

}  // namespace qz
