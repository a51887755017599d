/*
 * Turns character codes into glyph ids from a font's `cmap` table. CharacterMap::create reads the
 * encoding records, findRecord gives the index of one of them, and CmapSubtable::create locks that
 * subtable's bytes and installs the lookup function for its format. VariationSubtable does the
 * same for format 14 and asks a CmapSubtable for the glyphs of default sequences. All of them
 * share the caller's status word: the create functions give up when it is already set, and the
 * lookups answer 0 once a read fails. Subtables unlock their bytes through the map's reader, so
 * they must be destroyed while that reader still exists.
 */
#include "text/fonts/engine/Cmap.h"

#include <cstring>

#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleCharacterMap, kind);
}

// The three per-block search ranges of formats 4 and 12: codes below 128 can only lie in entries
// 0..second, codes below 256 in second..third, others in third..last.
void searchRange(const CmapSubtable* s, uint32_t code, uint32_t count, int64_t* low, int64_t* high) {
  // Entry `second` may run past 127, so it is searched again for codes 128 to 255, and `third` is
  // shared by the upper two ranges in the same way. With start codes 32, 100, 160 and 8192,
  // `second` is 1 and `third` is 2: code 200 searches entries 1 to 2, code 8200 entries 2 to 3.
  if (code < 128) {
    *low = 0;
    *high = s->second;
  } else if (code < 256) {
    *low = s->second;
    *high = s->third;
  } else {
    *low = s->third;
    *high = static_cast<int64_t>(count) - 1;
  }
}

// Format 0 is a 6-byte header followed by one glyph byte for each of 256 codes, so larger codes
// have no entry to read.
uint32_t lookup0(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  if (code > 255) return 0;
  uint32_t glyph = s->reader->readU8(status, 6 + code);
  return *status != 0 ? 0 : glyph;
}

// Format 2 has 256 two-byte keys from offset 6, then 8-byte subheaders from 6 + 512 = 518. A key
// is already a byte offset from the first subheader, which also serves the codes below 256. For
// 0x8140 the key is at 6 + 2 * 0x81 = 264, and the low byte 0x40 is then looked up in the
// subheader it names.
uint32_t lookup2(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  if (code > 0xFFFF) return 0;  // A high/low byte encoding holds 16-bit codes only.
  TableReader* r = s->reader;
  uint32_t subheader = 518;
  if (code >= 256) {
    // A high byte whose key is 0 is a one-byte code: it starts no two-byte code.
    uint32_t key = r->readU16(status, 6 + 2 * (code >> 8));
    if (*status != 0 || key == 0) return 0;
    subheader += key;
  }
  uint32_t low = code & 0xFF;
  uint32_t firstCode = r->readU16(status, subheader);
  uint32_t entryCount = r->readU16(status, subheader + 2);
  int32_t idDelta = r->readS16(status, subheader + 4);
  uint32_t idRangeOffset = r->readU16(status, subheader + 6);
  if (*status != 0 || low < firstCode || low >= firstCode + entryCount) return 0;
  // idRangeOffset counts from its own field at subheader + 6. An entry of 0 means no glyph and
  // must return before idDelta could turn it into a glyph id.
  uint32_t index = r->readU16(status, subheader + 6 + idRangeOffset + 2 * (low - firstCode));
  if (*status != 0 || index == 0) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(index) + idDelta) & 0xFFFF;
}

// Format 4 keeps parallel arrays of 16-bit values: end codes, 2 padding bytes, start codes, deltas
// and range offsets. With 3 segments the arrays begin at 14, 22, 28 and 34.
uint32_t lookup4(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  if (code > 0xFFFF) return 0;
  TableReader* r = s->reader;
  uint32_t count = s->first;
  int64_t low, high;
  searchRange(s, code, count, &low, &high);
  // The bounds are signed and 64 bits wide because `high` falls to -1 when the code lies before
  // the first segment; an unsigned bound would wrap and keep the loop running.
  while (low <= high && *status == 0) {
    uint32_t mid = static_cast<uint32_t>((low + high) / 2);
    uint32_t start = r->readU16(status, 16 + 2 * count + 2 * mid);
    if (code < start) {
      high = static_cast<int64_t>(mid) - 1;
      continue;
    }
    uint32_t end = r->readU16(status, 14 + 2 * mid);
    if (code > end) {
      low = static_cast<int64_t>(mid) + 1;
      continue;
    }
    int32_t idDelta = r->readS16(status, 16 + 4 * count + 2 * mid);
    uint32_t rangeField = 16 + 6 * count + 2 * mid;
    uint32_t idRangeOffset = r->readU16(status, rangeField);
    if (*status != 0) return 0;
    // Without a range offset the delta alone maps the code, modulo 65536: code 40000 with delta
    // 30000 gives 70000, which wraps to 4464.
    if (idRangeOffset == 0) return static_cast<uint32_t>(static_cast<int32_t>(code) + idDelta) & 0xFFFF;
    // The offset counts from the segment's own range field, not from the start of the subtable, so
    // `rangeField` has to be part of the sum.
    uint32_t index = r->readU16(status, rangeField + idRangeOffset + 2 * (code - start));
    if (*status != 0 || index == 0) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(index) + idDelta) & 0xFFFF;
  }
  return 0;
}

// Format 6 is a dense glyph array from offset 10, with `second` entries beginning at code `first`:
// 32 and 95 cover codes 32 to 126.
uint32_t lookup6(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  if (code < s->first || code - s->first >= s->second) return 0;
  uint32_t glyph = s->reader->readU16(status, 10 + 2 * (code - s->first));
  return *status != 0 ? 0 : glyph;
}

// Groups of {start, end, startGlyph}, 12 bytes each, from `base`.
uint32_t searchGroups(TableReader* r, EngineStatus* status, uint32_t base, int64_t low, int64_t high, uint32_t code) {
  // The groups must be sorted by code for this search. A count of 0 arrives as `high` = -1, and
  // the loop does not run.
  while (low <= high && *status == 0) {
    int64_t mid = (low + high) / 2;
    uint32_t at = base + static_cast<uint32_t>(mid) * 12;
    uint32_t start = r->readU32(status, at);
    uint32_t end = r->readU32(status, at + 4);
    if (*status != 0) return 0;
    if (code < start) {
      high = mid - 1;
    } else if (code > end) {
      low = mid + 1;
    } else {
      uint32_t startGlyph = r->readU32(status, at + 8);
      if (*status != 0) return 0;
      // Codes of a group map to consecutive glyphs, cut to 16 bits: in a group from 0x1F600 with
      // start glyph 500, code 0x1F602 gives 502.
      return (code - start + startGlyph) & 0xFFFF;
    }
  }
  return 0;
}

// The groups of format 8 follow a 12-byte header, an 8192-byte bitmap and the 4-byte group count,
// hence 8208. No block ranges are computed for this format, so the whole list is searched.
uint32_t lookup8(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  return searchGroups(s->reader, status, 8208, 0, static_cast<int64_t>(s->second) - 1, code);
}

uint32_t lookup10(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  // Both bounds are 32-bit values from the font, so for a code below `first` the wrapped
  // difference could still be less than `second`; the first test rules that out.
  if (code < s->first || code - s->first >= s->second) return 0;
  uint32_t glyph = s->reader->readU16(status, 20 + 2 * (code - s->first));
  return *status != 0 ? 0 : glyph;
}

uint32_t lookup12(CmapSubtable* s, EngineStatus* status, uint32_t code) {
  int64_t low, high;
  searchRange(s, code, s->first, &low, &high);
  return searchGroups(s->reader, status, 16, low, high, code);
}

// Sets `second` and `third` from the start codes of the first entries (formats 4 and 12).
void blockRanges(CmapSubtable* s, EngineStatus* status, uint32_t count, uint32_t base, uint32_t stride, bool wide) {
  // Relies on ascending start codes: the loop ends at the first one above 255, so a large table
  // costs only a few reads here. When no entry starts below 128, `second` keeps the 0 it got from
  // the memset in create.
  bool sawHighByte = false;
  for (uint32_t i = 0; i < count && *status == 0; ++i) {
    uint32_t start =
        wide ? s->reader->readU32(status, base + stride * i) : s->reader->readU16(status, base + stride * i);
    if (*status != 0) break;
    if (start <= 127) {
      s->second = i;
    } else if (start <= 255) {
      s->third = i;
      sawHighByte = true;
    } else {
      break;
    }
  }
  // With no entry starting in 128 to 255, the last low entry may still reach into that range or
  // beyond it, so the upper searches have to begin there.
  if (!sawHighByte) s->third = s->second;
}

// Locks `length` bytes at `offset` in the map's reader and puts an in-memory reader over them.
bool mapSubtable(CharacterMap* map, EngineStatus* status, uint32_t offset, uint32_t length, TableSpan* span,
                 TableReader** reader) {
  std::memset(span, 0, sizeof(*span));
  span->length = length;
  span->offset = offset;
  map->reader->lockSpan(status, span);
  // The length comes from the font and may run past the table, so a span shorter than requested
  // counts as a failure too.
  if (*status != 0 || span->base == nullptr || span->length < static_cast<int64_t>(length)) {
    // The lock is undone here because callers only free their own struct when this function fails;
    // they do not call destroy.
    if (span->base != nullptr) map->reader->unlockSpan(span);
    fail(status, 20, kEngineReadOutside);
    return false;
  }
  *reader = makeMemoryTableReader(map->allocator, status, span->pointer, span->length);
  if (*reader == nullptr) {
    map->reader->unlockSpan(span);
    fail(status, 21, kEngineOutOfMemory);
    return false;
  }
  return true;
}

}  // namespace

// Reads the format of every listed subtable up front, so one record with an unreadable subtable
// offset fails the whole map.
CharacterMap* CharacterMap::create(EngineAllocator* allocator, EngineStatus* status, TableReader* cmap) {
  if (*status != 0) return nullptr;
  if (allocator == nullptr || cmap == nullptr) {
    fail(status, 1, kEngineBadArgument);
    return nullptr;
  }
  uint32_t version = cmap->readU16(status, 0);
  uint32_t count = cmap->readU16(status, 2);
  if (*status != 0) return nullptr;
  if (version != 0 || count == 0) {
    fail(status, 2, kEngineBadFontData);
    return nullptr;
  }
  // The records must exist before the array for them is allocated.
  if (cmap->length() < 4 + 8 * count) {
    fail(status, 3, kEngineReadOutside);
    return nullptr;
  }
  // Both blocks are requested before either is checked. engineRelease ignores null, so one cleanup
  // path serves whichever request failed.
  auto* map = static_cast<CharacterMap*>(engineAllocate(allocator, sizeof(CharacterMap)));
  auto* records = static_cast<CmapRecord*>(engineAllocateArray(allocator, count, sizeof(CmapRecord)));
  if (map == nullptr || records == nullptr) {
    engineRelease(allocator, map);
    engineRelease(allocator, records);
    fail(status, 4, kEngineOutOfMemory);
    return nullptr;
  }
  *map = CharacterMap{allocator, cmap, static_cast<int32_t>(count), records};
  // An 8-byte record holds platform, encoding and a 32-bit offset, and the records begin at 4, so
  // the offset of record 2 is at 24. The map is already filled in at this point, which lets
  // destroy free the records if a read fails.
  for (uint32_t i = 0; i < count; ++i) {
    records[i].subtableOffset = cmap->readU32(status, 8 + 8 * i);
    records[i].format = static_cast<int32_t>(cmap->readU16(status, records[i].subtableOffset));
  }
  if (*status != 0) {
    destroy(map);
    return nullptr;
  }
  return map;
}

void CharacterMap::destroy(CharacterMap* map) {
  if (map == nullptr) return;
  engineRelease(map->allocator, map->records);
  engineRelease(map->allocator, map);
}

// The scan goes on after a match so that the last one wins. A read failure discards an earlier
// match as well.
int32_t CharacterMap::findRecord(EngineStatus* status, uint32_t platform, uint32_t encoding) const {
  int32_t found = -1;
  for (int32_t i = 0; i < recordCount && *status == 0; ++i) {
    uint32_t p = reader->readU16(status, 4 + 8 * static_cast<uint32_t>(i));
    uint32_t e = reader->readU16(status, 6 + 8 * static_cast<uint32_t>(i));
    if (*status == 0 && p == platform && e == encoding) found = i;
  }
  return *status != 0 ? -1 : found;
}

// Works in a fixed order: check the format, read the length, lock the bytes, then choose the
// lookup and its parameters. Once mapSubtable has succeeded, a failure must go through destroy,
// since the reader and the span have to be given back too.
CmapSubtable* CmapSubtable::create(CharacterMap* map, EngineStatus* status, int32_t record) {
  if (*status != 0) return nullptr;
  if (map == nullptr || record < 0 || record >= map->recordCount) {
    fail(status, 10, kEngineBadArgument);
    return nullptr;
  }
  const CmapRecord& rec = map->records[record];
  int32_t format = rec.format;
  // Only even formats up to 12 pass, which is why the default case of the switch below can stand
  // for 12 alone.
  if (format > 12 || (format & 1) != 0) {
    fail(status, 11, kEngineUnsupported);
    return nullptr;
  }
  uint32_t offset = rec.subtableOffset;
  // Formats 0 to 6 store a 16-bit length right after the format; 8, 10 and 12 have two reserved
  // bytes there and a 32-bit length behind them.
  uint32_t length = format <= 6 ? map->reader->readU16(status, offset + 2) : map->reader->readU32(status, offset + 4);
  if (*status != 0 || length == 0) return nullptr;
  auto* s = static_cast<CmapSubtable*>(engineAllocate(map->allocator, sizeof(CmapSubtable)));
  if (s == nullptr) {
    fail(status, 12, kEngineOutOfMemory);
    return nullptr;
  }
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->allocator = map->allocator;
  s->cmap = map->reader;
  if (!mapSubtable(map, status, offset, length, &s->span, &s->reader)) {
    engineRelease(map->allocator, s);
    return nullptr;
  }
  TableReader* r = s->reader;
  switch (format) {
    case 0:
      s->lookup = lookup0;
      break;
    case 2:
      s->lookup = lookup2;
      break;
    case 4: {
      s->lookup = lookup4;
      // The header stores twice the segment count, which is also the size in bytes of each array,
      // so the start codes begin at 16 + segCountX2.
      uint32_t segCountX2 = r->readU16(status, 6);
      s->first = segCountX2 / 2;
      blockRanges(s, status, s->first, 16 + segCountX2, 2, false);
      break;
    }
    case 6:
      s->lookup = lookup6;
      s->first = r->readU16(status, 6);
      s->second = r->readU16(status, 8);
      break;
    case 8:
      s->lookup = lookup8;
      s->second = r->readU32(status, 8204);
      break;
    case 10:
      s->lookup = lookup10;
      s->first = r->readU32(status, 12);
      s->second = r->readU32(status, 16);
      break;
    default:  // 12
      s->lookup = lookup12;
      s->first = r->readU32(status, 12);
      blockRanges(s, status, s->first, 16, 12, true);
      break;
  }
  // This one check covers the header reads of every case above.
  if (*status != 0) {
    destroy(s);
    return nullptr;
  }
  return s;
}

void CmapSubtable::destroy(CmapSubtable* subtable) {
  if (subtable == nullptr) return;
  // The in-memory reader works on the locked bytes, so it is released before they are unlocked.
  if (subtable->reader != nullptr) subtable->reader->release();
  if (subtable->span.base != nullptr) subtable->cmap->unlockSpan(&subtable->span);
  engineRelease(subtable->allocator, subtable);
}

VariationSubtable* VariationSubtable::create(CharacterMap* map, EngineStatus* status, int32_t record) {
  if (*status != 0) return nullptr;
  if (map == nullptr || record < 0 || record >= map->recordCount) {
    fail(status, 30, kEngineBadArgument);
    return nullptr;
  }
  const CmapRecord& rec = map->records[record];
  if (rec.format != 14) return nullptr;
  // Format 14 has no reserved bytes after its format, so the 32-bit length is at offset 2 rather
  // than 4.
  uint32_t length = map->reader->readU32(status, rec.subtableOffset + 2);
  if (*status != 0 || length == 0) return nullptr;
  auto* s = static_cast<VariationSubtable*>(engineAllocate(map->allocator, sizeof(VariationSubtable)));
  if (s == nullptr) {
    fail(status, 31, kEngineOutOfMemory);
    return nullptr;
  }
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->allocator = map->allocator;
  s->cmap = map->reader;
  s->subtableOffset = rec.subtableOffset;
  if (!mapSubtable(map, status, rec.subtableOffset, length, &s->span, &s->reader)) {
    engineRelease(map->allocator, s);
    return nullptr;
  }
  return s;
}

void VariationSubtable::destroy(VariationSubtable* subtable) {
  if (subtable == nullptr) return;
  if (subtable->reader != nullptr) subtable->reader->release();
  if (subtable->span.base != nullptr) subtable->cmap->unlockSpan(&subtable->span);
  engineRelease(subtable->allocator, subtable);
}

int32_t VariationSubtable::enumerate(EngineStatus* status, CmapSubtable* unicode, uint32_t code, Visitor visitor,
                                     void* context) {
  // Selector records of 11 bytes follow a 10-byte header: a 24-bit selector, the offset of its
  // default ranges and the offset of its explicit glyphs. An offset of 0 means the list is absent.
  // A selector with the code in both lists is visited twice, the default first.
  TableReader* r = reader;
  int32_t result = 1;
  uint32_t count = r->readU32(status, 6);
  for (uint32_t i = 0; i < count && *status == 0; ++i) {
    uint32_t at = 10 + 11 * i;
    uint32_t selector = r->readU24(status, at);
    uint32_t defaultOffset = r->readU32(status, at + 3);
    uint32_t nonDefaultOffset = r->readU32(status, at + 7);
    if (*status != 0) break;
    if (defaultOffset != 0) {
      int64_t low = 0, high = static_cast<int64_t>(r->readU32(status, defaultOffset)) - 1;
      while (low <= high && *status == 0) {
        int64_t mid = (low + high) / 2;
        // A 4-byte entry covers `start` to `start + additional` inclusive: 0x4E00 with 3 covers
        // 0x4E00 to 0x4E03.
        uint32_t entry = defaultOffset + 4 + 4 * static_cast<uint32_t>(mid);
        uint32_t start = r->readU24(status, entry);
        uint32_t additional = r->readU8(status, entry + 3);
        if (code < start) {
          high = mid - 1;
        } else if (code > start + additional) {
          low = mid + 1;
        } else {
          if (*status != 0) break;
          // A default sequence looks like the plain character, so its glyph comes from the Unicode
          // subtable; without one the visitor gets glyph 0.
          uint32_t glyph = unicode != nullptr ? unicode->glyphFor(status, code) : 0;
          result = visitor(selector, glyph, 1, context);
          if (result == 0) return 0;
          // Leaves only the binary search; the explicit glyphs and the remaining selectors are
          // still visited.
          break;
        }
      }
    }
    if (nonDefaultOffset != 0 && *status == 0) {
      int64_t low = 0, high = static_cast<int64_t>(r->readU32(status, nonDefaultOffset)) - 1;
      while (low <= high && *status == 0) {
        int64_t mid = (low + high) / 2;
        uint32_t entry = nonDefaultOffset + 4 + 5 * static_cast<uint32_t>(mid);
        uint32_t listed = r->readU24(status, entry);
        if (code < listed) {
          high = mid - 1;
        } else if (code > listed) {
          low = mid + 1;
        } else {
          uint32_t glyph = r->readU16(status, entry + 3);
          if (*status != 0) break;
          result = visitor(selector, glyph, 0, context);
          if (result == 0) return 0;
          break;
        }
      }
    }
  }
  return result;
}

uint32_t VariationSubtable::glyphFor(EngineStatus* status, CmapSubtable* unicode, uint32_t code, uint32_t selector) {
  struct Wanted {
    uint32_t selector;
    uint32_t glyph;
  } wanted{selector, 0};
  // Visitor is a plain function pointer, so the lambda captures nothing and reaches its state
  // through `context`. Returning 0 at the wanted selector ends the walk with the first glyph
  // reported for it.
  enumerate(
      status, unicode, code,
      [](uint32_t sel, uint32_t glyph, int32_t, void* context) -> int32_t {
        auto* w = static_cast<Wanted*>(context);
        if (sel != w->selector) return 1;
        w->glyph = glyph;
        return 0;
      },
      &wanted);
  return wanted.glyph;
}

// ---- font-level queries ----

uint32_t glyphForChar(EngineStatus* status, EngineFont* font, uint32_t code) {
  if (font == nullptr) return 0;
  // These codes are answered without looking at the status, even when it is already set.
  if (code >= 32 && code <= 127) return font->asciiGlyphs[code - 32];
  if (font->unicodeSubtable == nullptr) return 0;
  // Shaping asks for every character of every run; the searches of the subtable are kept for the font.
  // Only answers found without a failure, asked for while there is none.
  if (*status != 0 || code >= 0x110000) return font->unicodeSubtable->glyphFor(status, code);
  // The memo has 256 slots chosen by the low byte, and a newer code replaces the older one: 0x4E00
  // and 0x4F00 share slot 0. Keys hold code + 1, so a key of 0 matches no code; the range check
  // above keeps that sum from wrapping.
  const uint32_t slot = code & 0xFF;
  if (font->glyphMemoKeys[slot] == code + 1) return font->glyphMemoGlyphs[slot];
  const uint32_t glyph = font->unicodeSubtable->glyphFor(status, code);
  // A glyph of 0 is kept too, which spares repeated searches for characters the font lacks. After
  // a failed read the 0 says nothing about the font and must not be kept.
  if (*status == 0 && glyph <= 0xFFFF) {
    font->glyphMemoKeys[slot] = code + 1;
    font->glyphMemoGlyphs[slot] = static_cast<uint16_t>(glyph);
  }
  return glyph;
}

// The plain code is tried first, then the three bases in order. Since the code is at most 255, the
// OR only fills the high byte: 0x41 is tried as 0xF041, 0xF141 and 0xF241. When none has a glyph,
// the code comes back unchanged.
uint32_t symbolCodePoint(EngineStatus* status, EngineFont* font, uint32_t code) {
  if (font == nullptr || font->unicodeSubtable == nullptr || code > 255) return code;
  CmapSubtable* sub = font->unicodeSubtable;
  if (sub->glyphFor(status, code) != 0) return code;
  // Symbol fonts put their glyphs in the private area at 0xF000 (some at 0xF100 or 0xF200).
  for (uint32_t base : {0xF000u, 0xF100u, 0xF200u})
    if (sub->glyphFor(status, code | base) != 0) return code | base;
  return code;
}

uint32_t variantGlyph(EngineStatus* status, EngineFont* font, uint32_t code, uint32_t selector) {
  if (font == nullptr || font->variationSubtable == nullptr) return 0;
  return font->variationSubtable->glyphFor(status, font->unicodeSubtable, code, selector);
}

}  // namespace qz
