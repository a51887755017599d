/*
 * Reads pair kerning from a font's kern table. The subtable headers are parsed once, when the
 * table is created, into an array that records where each usable subtable's data lies; lookups
 * then read the pairs through the same reader and add up what the subtables give. Errors travel in
 * the shared status: creation and lookup do no work once it is set.
 */
#include "text/fonts/engine/Kerning.h"

#include <cstring>

#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleKern, kind);
}

}  // namespace

// A null result is not always an error: a count of zero, or no subtable in a supported form,
// returns null and leaves the status clear. The table keeps the reader pointer, so the reader must
// outlive it.
KernTable* KernTable::create(EngineAllocator* allocator, EngineStatus* status, TableReader* reader) {
  if (*status != 0) return nullptr;
  if (allocator == nullptr || reader == nullptr) {
    fail(status, 1, kEngineBadArgument);
    return nullptr;
  }
  uint32_t version = reader->readU32(status, 0);
  if (*status != 0) return nullptr;
  // Version 1.0 headers carry a 32-bit subtable count and 8-byte subtable headers.
  bool wideHeader = version == 0x00010000;
  if (!wideHeader && version > 0xFFFF) {
    fail(status, 2, kEngineBadFontData);
    return nullptr;
  }
  // The version-0 layout keeps its 16-bit version in the high half: the low half is the count.
  uint32_t count = wideHeader ? reader->readU32(status, 4) : version;
  uint32_t offset = wideHeader ? 8 : 4;
  if (*status != 0 || count == 0) return nullptr;
  // Every subtable header needs at least 6 bytes: no array for subtables that cannot exist.
  uint32_t length = reader->length();
  if (count > length / 6) {
    fail(status, 3, kEngineReadOutside);
    return nullptr;
  }
  auto* table = static_cast<KernTable*>(engineAllocate(allocator, sizeof(KernTable)));
  auto* subtables = static_cast<KernSubtable*>(engineAllocateArray(allocator, count, sizeof(KernSubtable)));
  if (table == nullptr || subtables == nullptr) {
    engineRelease(allocator, table);
    engineRelease(allocator, subtables);
    fail(status, 4, kEngineOutOfMemory);
    return nullptr;
  }
  *table = KernTable{allocator, reader, count, subtables};
  std::memset(static_cast<void*>(subtables), 0, sizeof(KernSubtable) * count);
  bool usable = false;
  // Kept in 64 bits so that adding 32-bit lengths cannot wrap back to an earlier offset. If the
  // loop stops early, the remaining entries stay zeroed and lookups skip them.
  uint64_t d = offset;
  for (uint32_t i = 0; i < count; ++i) {
    KernSubtable& sub = subtables[i];
    sub = KernSubtable{0, 0, 0, -1};
    if (d > 0xFFFFFFFFu) break;
    uint32_t at = static_cast<uint32_t>(d);
    uint32_t coverage = reader->readU16(status, at + 4);
    uint32_t subLength;
    sub.start = static_cast<int32_t>(at);
    if (wideHeader) {
      subLength = reader->readU32(status, at);
      sub.format = static_cast<int32_t>(coverage & 0xFF);
      bool skip = (coverage & 0xC000) != 0 || reader->readU16(status, at + 6) != 0;
      sub.data = skip ? 0 : static_cast<int32_t>(at + 8);
    } else {
      subLength = reader->readU16(status, at + 2);
      sub.format = static_cast<int32_t>(coverage >> 8);
      // The low three bits must be exactly 1, meaning horizontal kerning values: 3 (minimum
      // values) and 5 (cross-stream) are left out. Zero data marks a skipped subtable, since real
      // data starts after the headers.
      sub.data = (coverage & 7) == 1 ? static_cast<int32_t>(at + 6) : 0;
    }
    if (*status != 0) break;
    if (sub.format == 0 && sub.data != 0) {
      uint32_t pairs = reader->readU16(status, static_cast<uint32_t>(sub.data));
      // Steps over the pair count and the three search fields to the first pair. Zero pairs give a
      // last index of -1, which makes the search loop end at once.
      sub.data += 8;
      sub.lastPair = static_cast<int32_t>(pairs) - 1;
    } else if (sub.format != 2) {
      sub.data = 0;
    }
    if (sub.data != 0) usable = true;
    d += subLength;
  }
  // One failed header read discards the whole table, including subtables already accepted.
  if (*status != 0 || !usable) {
    destroy(table);
    return nullptr;
  }
  return table;
}

void KernTable::destroy(KernTable* table) {
  if (table == nullptr) return;
  engineRelease(table->allocator, table->subtables);
  engineRelease(table->allocator, table);
}

int32_t KernTable::pairValue(EngineStatus* status, uint32_t left, uint32_t right) {
  int32_t sum = 0;
  // Left and right glyph form one number in the order the pairs are sorted by: left 5, right 9
  // gives 0x00050009.
  uint32_t key = (left << 16) | (right & 0xFFFF);
  for (uint32_t i = 0; i < subtableCount && *status == 0; ++i) {
    const KernSubtable& sub = subtables[i];
    if (sub.data == 0) continue;
    uint32_t data = static_cast<uint32_t>(sub.data);
    if (sub.format == 0) {
      int64_t low = 0, high = sub.lastPair;
      while (low <= high && *status == 0) {
        int64_t mid = (low + high) / 2;
        // A pair takes 6 bytes, the 4-byte key and then the value: pair 3 has its key at data + 18
        // and its value at data + 22.
        uint32_t at = data + 6 * static_cast<uint32_t>(mid);
        uint32_t pair = reader->readU32(status, at);
        if (pair < key) {
          low = mid + 1;
        } else if (pair > key) {
          high = mid - 1;
        } else {
          sum += reader->readS16(status, at + 4);
          break;
        }
      }
    } else {
      uint32_t start = static_cast<uint32_t>(sub.start);
      uint32_t leftTable = start + reader->readU16(status, data + 2);
      uint32_t rightTable = start + reader->readU16(status, data + 4);
      uint32_t leftFirst = reader->readU16(status, leftTable);
      uint32_t leftCount = reader->readU16(status, leftTable + 2);
      uint32_t rightFirst = reader->readU16(status, rightTable);
      uint32_t rightCount = reader->readU16(status, rightTable + 2);
      if (*status != 0) break;
      if (left < leftFirst || left >= leftFirst + leftCount || right < rightFirst || right >= rightFirst + rightCount)
        continue;
      uint32_t leftClass = reader->readU16(status, leftTable + 4 + 2 * (left - leftFirst));
      uint32_t rightClass = reader->readU16(status, rightTable + 4 + 2 * (right - rightFirst));
      // The class values are byte offsets already, not indexes: 16 and 4 address the value at
      // start + 20.
      sum += reader->readS16(status, start + leftClass + rightClass);
    }
  }
  // A failed read drops the partial sum.
  return *status != 0 ? 0 : sum;
}

void kerningPair(EngineStatus* status, EngineFont* font, uint32_t left, uint32_t right, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  if (font == nullptr || font->kerning == nullptr) return;
  *x = font->kerning->pairValue(status, left, right);
}

}  // namespace qz
