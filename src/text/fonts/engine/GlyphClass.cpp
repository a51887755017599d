/*
 * Finds a glyph's class, its index in a coverage table and the caret positions inside a ligature,
 * all from OpenType layout tables. Sorted records are binary-searched, directly in loaded bytes
 * where the whole array is in memory and through checked reads otherwise. Class queries try a
 * cached first range before searching, and caret queries use the coverage lookup to find their
 * record. The results 0 and 0xFFFF can mean "not listed" or a failure, so callers have to look at
 * the status.
 */
#include "text/fonts/engine/GlyphClass.h"

#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleLayout, kind);
}

// The `bytes` at `offset` when the table is loaded and they lie inside it, else null: a search over them
// then reads memory directly, where every read through the reader would check the bounds again.
const uint8_t* loadedRange(const TableReader* reader, uint32_t offset, uint64_t bytes) {
  if (reader->data == nullptr || uint64_t{offset} + bytes > static_cast<uint64_t>(reader->dataLength)) return nullptr;
  return reader->data + offset;
}

uint32_t bigEndian16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// Binary search of the glyph among the sorted (start, end, value) records after a format 2 table's count at
// `offset` + 2; on a hit, `*at` is the record's offset and `*start` its first glyph.
bool findRangeRecord(TableReader* reader, EngineStatus* status, uint32_t glyph, uint32_t offset, uint32_t* at,
                     uint32_t* start) {
  // An empty table gives high = -1, which is why the bounds are signed: neither loop runs and the
  // glyph is not found.
  int64_t low = 0, high = static_cast<int64_t>(reader->readU16(status, offset + 2)) - 1;
  if (*status != 0) return false;
  if (const uint8_t* records = loadedRange(reader, offset + 4, 6 * uint64_t(high + 1))) {
    while (low <= high) {
      int64_t mid = (low + high) / 2;
      // A record is 6 bytes: first glyph, last glyph, value. Among ranges 10-19, 30-39 and 50-59,
      // glyph 35 hits mid = 1 at once and *at becomes offset + 10.
      const uint8_t* record = records + 6 * mid;
      if (glyph < bigEndian16(record)) {
        high = mid - 1;
      } else if (glyph > bigEndian16(record + 2)) {
        low = mid + 1;
      } else {
        *at = offset + 4 + 6 * static_cast<uint32_t>(mid);
        *start = bigEndian16(record);
        return true;
      }
    }
    return false;
  }
  // Reached when the array is not wholly in loaded memory; a failed read ends the loop.
  while (low <= high && *status == 0) {
    int64_t mid = (low + high) / 2;
    *at = offset + 4 + 6 * static_cast<uint32_t>(mid);
    *start = reader->readU16(status, *at);
    uint32_t end = reader->readU16(status, *at + 2);
    if (glyph < *start) {
      high = mid - 1;
    } else if (glyph > end) {
      low = mid + 1;
    } else {
      // A failed read can still end here, so both callers test the status again before using the
      // result.
      return true;
    }
  }
  return false;
}

}  // namespace

GlyphClassCache* GlyphClassCache::create(EngineAllocator* allocator, EngineStatus* status, TableReader* gdef) {
  if (*status != 0 || gdef == nullptr) return nullptr;
  uint32_t offset = gdef->readU16(status, 4);
  if (*status != 0 || offset == 0) return nullptr;
  uint32_t format = gdef->readU16(status, offset);
  uint32_t ranges = gdef->readU16(status, offset + 2);
  // Null with a clear status means there is nothing to cache, and glyphClassOf then searches the
  // table. Only the first range of a format 2 table is kept.
  if (*status != 0 || format != 2 || ranges == 0) return nullptr;
  uint32_t first = gdef->readU16(status, offset + 4);
  uint32_t last = gdef->readU16(status, offset + 6);
  uint32_t glyphClass = gdef->readU16(status, offset + 8);
  if (*status != 0) return nullptr;
  auto* cache = static_cast<GlyphClassCache*>(engineAllocate(allocator, sizeof(GlyphClassCache)));
  if (cache == nullptr) {
    fail(status, 1, kEngineOutOfMemory);
    return nullptr;
  }
  *cache = GlyphClassCache{allocator, first, last, glyphClass};
  return cache;
}

void GlyphClassCache::destroy(GlyphClassCache* cache) {
  if (cache != nullptr) engineRelease(cache->allocator, cache);
}

uint32_t classOf(TableReader* reader, EngineStatus* status, uint32_t glyph, uint32_t offset) {
  uint32_t format = reader->readU16(status, offset);
  if (*status != 0) return 0;
  if (format == 2) {
    uint32_t at = 0, start = 0;
    if (!findRangeRecord(reader, status, glyph, offset, &at, &start)) return 0;
    uint32_t value = reader->readU16(status, at + 4);
    return *status != 0 ? 0 : value;
  }
  if (format == 1) {
    uint32_t start = reader->readU16(status, offset + 2);
    uint32_t count = reader->readU16(status, offset + 4);
    // start + count is the first glyph past the array. With start 100 and count 5, glyph 104 reads
    // its class at offset + 14 and glyph 105 gets 0.
    if (*status != 0 || glyph < start || glyph >= start + count) return 0;
    uint32_t value = reader->readU16(status, offset + 6 + 2 * (glyph - start));
    return *status != 0 ? 0 : value;
  }
  fail(status, 2, kEngineUnsupported);
  return 0;
}

uint32_t coverageIndex(TableReader* reader, EngineStatus* status, uint32_t glyph, uint32_t offset) {
  uint32_t format = reader->readU16(status, offset);
  if (*status != 0) return 0xFFFF;
  if (format == 1) {
    int64_t low = 0, high = static_cast<int64_t>(reader->readU16(status, offset + 2)) - 1;
    if (*status != 0) return 0xFFFF;
    if (const uint8_t* listed = loadedRange(reader, offset + 4, 2 * uint64_t(high + 1))) {
      while (low <= high) {
        int64_t mid = (low + high) / 2;
        uint32_t at = bigEndian16(listed + 2 * mid);
        if (glyph < at) {
          high = mid - 1;
        } else if (glyph > at) {
          low = mid + 1;
        } else {
          // In format 1 the position in the sorted glyph list is itself the coverage index.
          return static_cast<uint32_t>(mid);
        }
      }
      return 0xFFFF;
    }
    while (low <= high && *status == 0) {
      int64_t mid = (low + high) / 2;
      uint32_t listed = reader->readU16(status, offset + 4 + 2 * static_cast<uint32_t>(mid));
      if (glyph < listed) {
        high = mid - 1;
      } else if (glyph > listed) {
        low = mid + 1;
      } else {
        return *status != 0 ? 0xFFFF : static_cast<uint32_t>(mid);
      }
    }
    return 0xFFFF;
  }
  if (format == 2) {
    uint32_t at = 0, start = 0;
    if (!findRangeRecord(reader, status, glyph, offset, &at, &start)) return 0xFFFF;
    // The record's value is the index of its first glyph: for a range 30-39 with value 10, glyph
    // 35 has index 15.
    uint32_t index = reader->readU16(status, at + 4) + glyph - start;
    return *status != 0 ? 0xFFFF : index;
  }
  fail(status, 3, kEngineUnsupported);
  return 0xFFFF;
}

uint32_t glyphClassOf(TableReader* gdef, GlyphClassCache* cache, EngineStatus* status, uint32_t glyph) {
  // The cache must come from the same gdef, since nothing here compares them. With a cached range
  // 3-200 of class 1, glyph 57 returns 1 without a table read and glyph 250 goes on to the search.
  if (cache != nullptr && glyph >= cache->firstGlyph && glyph <= cache->lastGlyph) return cache->glyphClass;
  if (gdef == nullptr) return 0;
  uint32_t offset = gdef->readU16(status, 4);
  if (*status != 0 || offset == 0) return 0;
  return classOf(gdef, status, glyph, offset);
}

int32_t ligatureCarets(EngineStatus* status, EngineFont* font, uint32_t glyph, int32_t* values, int32_t capacity) {
  if (font == nullptr || font->gdefReader == nullptr) return 0;
  TableReader* gdef = font->gdefReader;
  uint32_t list = gdef->readU16(status, 8);
  // Failures up to the coverage lookup return 0, like a glyph without carets, so a 0 needs the
  // status checked too.
  if (*status != 0 || list == 0) return 0;
  uint32_t count = gdef->readU16(status, list + 2);
  if (*status != 0 || count == 0) return 0;
  uint32_t index = coverageIndex(gdef, status, glyph, list + gdef->readU16(status, list));
  if (*status != 0 || index == 0xFFFF) return 0;
  // Offsets up to here count from the start of the caret list; the caret offsets below count from
  // the ligature's own record.
  uint32_t ligGlyph = list + gdef->readU16(status, list + 4 + 2 * index);
  int32_t caretCount = static_cast<int32_t>(gdef->readU16(status, ligGlyph));
  if (*status != 0) return -1;
  // Nothing is written when the caller's array is too small; the returned count says how large it
  // must be.
  if (caretCount > capacity) return caretCount;
  for (int32_t i = 0; i < caretCount; ++i) {
    uint32_t caret = ligGlyph + gdef->readU16(status, ligGlyph + 2 + 2 * static_cast<uint32_t>(i));
    uint32_t format = gdef->readU16(status, caret);
    if (*status != 0) break;
    // Both formats keep the coordinate at byte 2; the device adjustment of format 3 is not
    // applied.
    if (format == 1 || format == 3) {
      values[i] = gdef->readS16(status, caret + 2);
    } else {
      // Contour-point carets need the hinted outline; not given here.
      setEngineStatus(status, 4, kModuleLayout, kEngineUnsupported);
      values[i] = 0;
    }
  }
  // One unsupported or unreadable caret makes the whole call return -1, though `values` may
  // already hold earlier ones.
  return *status != 0 ? -1 : caretCount;
}

}  // namespace qz
