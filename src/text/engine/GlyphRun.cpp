/*
 * Holds a run of glyph entries and a parallel character map that has one element more, the last
 * one closing the text. Text is appended as one entry per code point, after which setters change
 * single entries and queries read clusters, boundaries, levels and property summaries. Rarely
 * changed values sit in an extras record that entries share until a write differs from it. The
 * boundary queries use an index collected on first use, nested runs included. Failed allocations
 * and malformed text are recorded in the run, and destroying a run also destroys the runs nested
 * in it.
 */
#include "text/engine/GlyphRun.h"

#include "text/engine/unicode/Utf16.h"

#include <cstring>
#include <vector>

namespace qz::textengine {
namespace {

constexpr uint32_t kModule = 29;

// Packs the site from bit 16 up, the module in bits 8 to 15 and the kind below. Site 4 gives
// 0x41D00 plus the kind, which tells which step failed.
uint32_t errorCode(uint32_t site, GlyphRunError kind) {
  return (site << 16) | (kModule << 8) | static_cast<uint32_t>(kind);
}

// NOTE: entries point at this record until a write changes a value; it is
// never written through, the setters materialise first.
const GlyphExtras kSharedExtras{};

// The cast exists because entries hold a non-const pointer. The record is a const object, so
// writing through the result would be undefined behaviour.
GlyphExtras* sharedExtras() { return const_cast<GlyphExtras*>(&kSharedExtras); }

// The setters read through extras before they write, so a new entry must point at the shared
// record rather than at null.
GlyphEntry templateEntry() {
  GlyphEntry entry;
  entry.extras = sharedExtras();
  return entry;
}

// Frees what an entry owns, which depends on its kind: a graphic owns its box, a nested entry owns
// its run and its metrics. The attachments of other kinds are left alone.
void destroyEntry(GlyphRun* run, GlyphEntry& entry) {
  EngineAllocator* allocator = run->allocator;
  // The shared record belongs to no entry and must not reach the allocator.
  if (entry.extras != nullptr && entry.extras != sharedExtras()) {
    GlyphRun::destroy(entry.extras->savedSplice);
    engineRelease(allocator, entry.extras->components);
    engineDelete(allocator, entry.extras);
  }
  entry.extras = nullptr;
  uint32_t kind = entry.flags & GlyphBits::kKindMask;
  if (kind == GlyphBits::kKindGraphic) {
    engineRelease(allocator, entry.attachment);
    entry.attachment = nullptr;
  } else if (kind == GlyphBits::kKindNested) {
    // Recurses through destroy, so runs nested at deeper levels go too. The metrics block is
    // separate memory and is released on its own.
    GlyphRun::destroy(static_cast<GlyphRun*>(entry.attachment));
    engineRelease(allocator, entry.attachment2);
    entry.attachment = entry.attachment2 = nullptr;
  }
}

// Materialises the extras for a changed value; null when it cannot (error recorded).
GlyphExtras* writableExtras(GlyphRun* run, int32_t index) {
  // The pointer must be read after materialising, since that step may replace the shared record
  // with a new one.
  if (!GlyphRun::materializeExtras(run, index)) return nullptr;
  return run->entries[index].extras;
}

template <typename T>
void setExtrasField(GlyphRun* run, int32_t index, T GlyphExtras::*field, T value) {
  // Writing the value an entry already shows returns before anything is allocated, which keeps
  // unchanged entries on the shared record. If the allocation fails, the old value stays.
  if (run->entries[index].extras->*field == value) return;
  if (GlyphExtras* extras = writableExtras(run, index)) extras->*field = value;
}

// Appends the position words that carry the atom bit, in run order and with their flags, so that
// the searches can later test the word bit as well.
void collectBoundaries(const GlyphRun* run, std::vector<uint32_t>& out) {
  // The loop includes i == count because the map's closing element can be a boundary too; it has
  // no entry, hence the break below.
  for (int32_t i = 0; i <= run->count; ++i) {
    uint32_t position = run->charMap[i].position;
    bool appended = false;
    if ((position & GlyphBits::kAtomBoundary) != 0) {
      out.push_back(position);
      appended = true;
    }
    if (i == run->count) break;
    const GlyphEntry& entry = run->entries[i];
    uint32_t kind = entry.flags & GlyphBits::kKindMask;
    if (kind == GlyphBits::kKindNested && entry.attachment != nullptr) {
      // The nested values stand in for the nested entry's own; its end
      // value gives way to the next outer one.
      std::vector<uint32_t> nested;
      collectBoundaries(static_cast<const GlyphRun*>(entry.attachment), nested);
      if (nested.empty()) continue;
      // For a nested entry at 5 whose run yields 5, 6 and 7, the 7 is dropped here, 5 replaces the
      // outer value and 6 follows. The next outer element then supplies 7 itself, so it is not
      // listed twice.
      nested.pop_back();
      if (nested.empty()) continue;
      // If the outer element was no boundary there is nothing to replace, and the first nested
      // value is added instead.
      if (appended) out.back() = nested[0];
      else out.push_back(nested[0]);
      out.insert(out.end(), nested.begin() + 1, nested.end());
    } else if ((kind & 4) == 0 && entry.extras != nullptr && entry.extras->components != nullptr) {
      // Word 0 is the component count and the position of component k is at index 2 + 2k, so two
      // components have theirs at 2 and 4.
      const uint32_t* components = entry.extras->components;
      for (uint32_t k = 0; k < components[0]; ++k) {
        uint32_t componentPosition = components[2 + 2 * k];
        if ((componentPosition & GlyphBits::kAtomBoundary) != 0) out.push_back(componentPosition);
      }
    }
  }
}

// Collects the boundaries once and keeps them for as long as boundaryIndex is set. After a failed
// allocation the pointer stays null, so the next query tries again.
bool buildBoundaryIndex(GlyphRun* run) {
  if (run->boundaryIndex != nullptr) return true;
  std::vector<uint32_t> values;
  collectBoundaries(run, values);
  auto* index = static_cast<uint32_t*>(engineAllocateArray(run->allocator, values.size(), sizeof(uint32_t)));
  if (index == nullptr) {
    GlyphRun::setError(run, errorCode(7, GlyphRunError::OutOfMemory));
    return false;
  }
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(index, values.data(), values.size() * sizeof(uint32_t));
  run->boundaryIndex = index;
  run->boundaryCount = static_cast<int32_t>(values.size());
  return true;
}

// Strips the flag bits and leaves the character index, signed so that it compares directly with a
// caller's index. The index i must be below boundaryCount.
int32_t key(const GlyphRun* run, int32_t i) {
  return static_cast<int32_t>(run->boundaryIndex[i] & GlyphBits::kCharIndexMask);
}

// Every collected value has the atom bit, so a search for atoms stops at the first candidate,
// while a search for words may pass over several.
uint32_t boundaryBit(bool words) { return words ? GlyphBits::kWordBoundary : GlyphBits::kAtomBoundary; }

}  // namespace

// While a hole is open, count includes it and shapingTail entries lie behind it. With count 10, a
// tail of 3 and a hole of 2, the hole starts at 5 and the tail at 7, so slot 7 is copied to slot
// 5. A reader that steps onto the hole's first slot then sees the next real entry. The copy is
// shallow, so both slots refer to the same extras and attachments.
void GlyphRun::refreshShapingHole(GlyphRun* run) {
  if (run->shapingTail < 0 || run->shapingHole == 0) return;
  const int32_t hole = run->count - run->shapingTail - run->shapingHole;
  const int32_t after = hole + run->shapingHole;
  run->charMap[hole] = run->charMap[after];
  // With an empty tail, after equals count: the map still has its closing element there, but no
  // entry exists to copy.
  if (after < run->count) run->entries[hole] = run->entries[after];
}

GlyphRun* GlyphRun::create(EngineAllocator* allocator, uint32_t* errorOut, int32_t baseLevel) {
  auto fail = [&]() -> GlyphRun* {
    // An error already stored by an earlier step is kept, so the caller sees the first failure.
    if (errorOut != nullptr && *errorOut == 0) *errorOut = errorCode(1, GlyphRunError::OutOfMemory);
    return nullptr;
  };
  auto* run = static_cast<GlyphRun*>(engineAllocate(allocator, sizeof(GlyphRun)));
  if (run == nullptr) return fail();
  auto* entries = static_cast<GlyphEntry*>(engineAllocateArray(allocator, 1, sizeof(GlyphEntry)));
  // The map needs capacity + 1 elements, which makes two for a capacity of one.
  auto* charMap = static_cast<CharMapEntry*>(engineAllocateArray(allocator, 2, sizeof(CharMapEntry)));
  if (entries == nullptr || charMap == nullptr) {
    // One of the two arrays may have been allocated, so both are given back before the run.
    engineRelease(allocator, entries);
    engineRelease(allocator, charMap);
    engineRelease(allocator, run);
    return fail();
  }
  *run = GlyphRun{0, allocator, 0, 1, entries, charMap, baseLevel, 0, nullptr, 0, -1};
  // Even an empty run has its closing element, so the map can be read at index count from the
  // start.
  charMap[0] = CharMapEntry{0, GlyphBits::kDefaultCharFlags};
  return run;
}

void GlyphRun::destroy(GlyphRun* run) {
  if (run == nullptr) return;
  // The allocator is read first because it is stored in the run, which is released last.
  EngineAllocator* allocator = run->allocator;
  for (int32_t i = 0; i < run->count; ++i) destroyEntry(run, run->entries[i]);
  engineRelease(allocator, run->entries);
  engineRelease(allocator, run->charMap);
  engineRelease(allocator, run->boundaryIndex);
  engineRelease(allocator, run);
}

// Grows to exactly n entries and never shrinks. Failure is reported through the run's error, so
// callers check that afterwards.
void GlyphRun::reserve(GlyphRun* run, int32_t n) {
  if (n <= run->capacity) return;
  size_t entryBytes = 0, mapBytes = 0;
  // Both byte sizes are checked before either array is touched, so an overflow leaves the run's
  // storage as it was.
  if (__builtin_mul_overflow(static_cast<size_t>(n), sizeof(GlyphEntry), &entryBytes) ||
      __builtin_mul_overflow(static_cast<size_t>(n) + 1, sizeof(CharMapEntry), &mapBytes)) {
    setError(run, errorCode(2, GlyphRunError::OutOfMemory));
    return;
  }
  auto* entries = static_cast<GlyphEntry*>(run->allocator->reallocate(run->allocator, run->entries, entryBytes));
  if (entries == nullptr) {
    setError(run, errorCode(2, GlyphRunError::OutOfMemory));
    return;
  }
  // Stored at once, because after a successful reallocation the old block is gone even if the next
  // one fails.
  run->entries = entries;
  auto* charMap = static_cast<CharMapEntry*>(run->allocator->reallocate(run->allocator, run->charMap, mapBytes));
  if (charMap == nullptr) {
    // The entry array is larger but the capacity stays, which keeps both arrays valid.
    setError(run, errorCode(3, GlyphRunError::OutOfMemory));
    return;
  }
  run->charMap = charMap;
  run->capacity = n;
}

// charIndex is the index of the first new character and advances by code units, not by entries.
// For A, a surrogate pair and B starting at 10, the three entries get 10, 11 and 13, and the
// closing element gets 14.
void GlyphRun::appendText(GlyphRun* run, const uint16_t* text, int32_t start, int32_t end, Utf16Decoder decode,
                          int32_t charIndex) {
  // 1. Nothing to do for an empty range or a failed run.
  if (start >= end || run->error != 0) return;
  // 2. Count the code points; malformed text leaves the run unchanged. Text
  // without surrogates (nearly all of it) is one code point a unit, which the
  // plain decoder needs no call to see.
  bool unitPerCodePoint = decode == decodeUtf16;
  if (unitPerCodePoint) {
    // The mask matches 0xD800 to 0xDFFF, both halves of surrogate pairs; a single hit sends the
    // whole range through the decoder.
    for (int32_t position = start; position < end; ++position)
      if ((text[position] & 0xF800) == 0xD800) {
        unitPerCodePoint = false;
        break;
      }
  }
  int32_t n = 0;
  if (unitPerCodePoint) {
    n = end - start;
  } else {
    for (int32_t position = start; position < end;) {
      // The decoder moves position itself, which is why the loop header has no step.
      if (decode(text, &position, end) < 0) {
        setError(run, errorCode(4, GlyphRunError::MalformedText));
        return;
      }
      ++n;
    }
  }
  // 3. One reservation for the whole range.
  if (__builtin_add_overflow(run->count, n, &n)) {
    setError(run, errorCode(5, GlyphRunError::OutOfMemory));
    return;
  }
  // By now n is the total, the old count plus the new code points, as reserve expects.
  reserve(run, n);
  if (run->error != 0) return;
  // 4. One template entry per code point.
  const GlyphEntry blank = templateEntry();
  const CharMapEntry following{0, GlyphBits::kDefaultCharFlags};
  int32_t i = run->count;
  if (unitPerCodePoint) {
    for (int32_t position = start; position < end; ++position, ++i, ++charIndex) {
      // Just the position is replaced here. For the first new entry this is the old closing
      // element, so the flags set on the junction between old and new text survive.
      run->charMap[i].position =
          GlyphBits::kStartsCharacter | (static_cast<uint32_t>(charIndex) & GlyphBits::kCharIndexMask);
      run->entries[i] = blank;
      run->entries[i].glyph = text[position];
      // Prepares the next map element with default flags, since the next turn of the loop writes
      // nothing but its position.
      run->charMap[i + 1] = following;
    }
  } else {
    for (int32_t position = start; position < end; ++i) {
      int32_t before = position;
      int32_t codePoint = decode(text, &position, end);
      run->charMap[i].position =
          GlyphBits::kStartsCharacter | (static_cast<uint32_t>(charIndex) & GlyphBits::kCharIndexMask);
      run->entries[i] = blank;
      // The counting pass has already rejected negative results for the same range, so the cast
      // receives real code points.
      run->entries[i].glyph = static_cast<uint32_t>(codePoint);
      run->charMap[i + 1] = following;
      // Adds the units the decoder consumed, two for a surrogate pair.
      charIndex += position - before;
    }
  }
  // The count is raised after the new entries are complete; every earlier return leaves the old
  // text in place.
  run->count = i;
  // 5. The end entry closes the text.
  run->charMap[run->count] =
      CharMapEntry{GlyphBits::kStartsCharacter | (static_cast<uint32_t>(charIndex) & GlyphBits::kCharIndexMask),
                   GlyphBits::kDefaultCharFlags};
}

const GlyphExtras& GlyphRun::defaultExtras() { return kSharedExtras; }

// Null counts as not owned, the same as the shared record, so materializeExtras also works on an
// entry whose extras were released.
bool GlyphRun::hasOwnExtras(const GlyphRun* run, int32_t index) {
  const GlyphExtras* extras = run->entries[index].extras;
  return extras != nullptr && extras != &kSharedExtras;
}

bool GlyphRun::materializeExtras(GlyphRun* run, int32_t index) {
  if (hasOwnExtras(run, index)) return true;
  auto* extras = engineNew<GlyphExtras>(run->allocator);
  if (extras == nullptr) {
    setError(run, errorCode(6, GlyphRunError::OutOfMemory));
    return false;
  }
  // Replaces the pointer without freeing the old one, which is either null or the shared record.
  run->entries[index].extras = extras;
  return true;
}

// Pass destroySplice as false when savedSplice has been taken over elsewhere; the run it points to
// then outlives the record. The entry is left with null extras, and the field setters must not be
// used on it until it has a record again.
void GlyphRun::releaseExtras(GlyphRun* run, int32_t index, bool destroySplice) {
  GlyphEntry& entry = run->entries[index];
  if (hasOwnExtras(run, index)) {
    if (destroySplice) destroy(entry.extras->savedSplice);
    engineRelease(run->allocator, entry.extras->components);
    engineDelete(run->allocator, entry.extras);
  }
  entry.extras = nullptr;
}

void GlyphRun::setBaselineShift(GlyphRun* run, int32_t index, int32_t value) {
  setExtrasField(run, index, &GlyphExtras::baselineShift, value);
}

void GlyphRun::setBaselineOffset(GlyphRun* run, int32_t index, int32_t value) {
  setExtrasField(run, index, &GlyphExtras::baselineOffset, value);
}

void GlyphRun::setSpaceBefore(GlyphRun* run, int32_t index, int32_t value) {
  setExtrasField(run, index, &GlyphExtras::spaceBefore, value);
}

void GlyphRun::setAttachIndex(GlyphRun* run, int32_t index, uint16_t value) {
  setExtrasField(run, index, &GlyphExtras::attachIndex, value);
}

void GlyphRun::setAttachCount(GlyphRun* run, int32_t index, uint16_t value) {
  setExtrasField(run, index, &GlyphExtras::attachCount, value);
}

void GlyphRun::setTrackingLeft(GlyphRun* run, int32_t index, int32_t value) {
  // The flag is raised but not lowered when a value returns to zero, since other entries may still
  // carry tracking.
  if (value != 0) run->trackingSet = 1;
  setExtrasField(run, index, &GlyphExtras::trackingLeft, value);
}

void GlyphRun::setTrackingRight(GlyphRun* run, int32_t index, int32_t value) {
  if (value != 0) run->trackingSet = 1;
  setExtrasField(run, index, &GlyphExtras::trackingRight, value);
}

void GlyphRun::setPlacement(GlyphRun* run, int32_t index, int32_t xOffset, int32_t yOffset, int32_t advance,
                            int32_t advanceY) {
  GlyphEntry& entry = run->entries[index];
  // The advance lives in the entry itself, so it changes without a record and also when the
  // allocation below fails.
  entry.advance = advance;
  const GlyphExtras* current = entry.extras;
  // Comparing the three values together means one early return or one record for the whole
  // placement.
  if (current->xOffset == xOffset && current->yOffset == yOffset && current->advanceY == advanceY) return;
  if (GlyphExtras* extras = writableExtras(run, index)) {
    extras->xOffset = xOffset;
    extras->yOffset = yOffset;
    extras->advanceY = advanceY;
  }
}

// Adds to the current placement, where setPlacement replaces it. A change of the advance alone
// needs no record.
void GlyphRun::addPlacement(GlyphRun* run, int32_t index, int32_t dx, int32_t dy, int32_t dAdvance,
                            int32_t dAdvanceY) {
  GlyphEntry& entry = run->entries[index];
  entry.advance += dAdvance;
  // A vertical move withdraws the chain anchor mark, even if the record cannot be allocated
  // afterwards.
  if (dy != 0) entry.flags2 &= ~GlyphBits::kChainAnchor;
  if (dx == 0 && dy == 0 && dAdvanceY == 0) return;
  if (GlyphExtras* extras = writableExtras(run, index)) {
    extras->xOffset += dx;
    extras->yOffset += dy;
    extras->advanceY += dAdvanceY;
  }
}

void GlyphRun::setNominalPlacement(GlyphRun* run, int32_t index, int32_t xOffset, int32_t advance) {
  run->entries[index].nominalAdvance = advance;
  setExtrasField(run, index, &GlyphExtras::nominalXOffset, xOffset);
}

// Bits 0 to 31 hold the signed shift, 32 to 39 the alignment baseline and 40 to 47 the dominant
// one. 0x0201FFFFFFF6 unpacks to shift -10, alignment 1 and dominant 2.
void GlyphRun::setBaselines(GlyphRun* run, int32_t index, uint64_t packed) {
  auto shift = static_cast<int32_t>(static_cast<uint32_t>(packed));
  auto alignment = static_cast<uint8_t>(packed >> 32);
  auto dominant = static_cast<uint8_t>(packed >> 40);
  const GlyphExtras* current = run->entries[index].extras;
  if (current->baselineShift == shift && current->alignmentBaseline == alignment &&
      current->dominantBaseline == dominant)
    return;
  if (GlyphExtras* extras = writableExtras(run, index)) {
    extras->baselineShift = shift;
    extras->alignmentBaseline = alignment;
    extras->dominantBaseline = dominant;
  }
}

// Meant for graphic entries: destroyEntry frees the box for that kind, and in a nested entry the
// same field points to a run, which this would overwrite. The block is allocated once and reused
// by later calls.
void GlyphRun::setGraphicBox(GlyphRun* run, int32_t index, int32_t a, int32_t b, int32_t c, int32_t d) {
  GlyphEntry& entry = run->entries[index];
  if (entry.attachment == nullptr) {
    entry.attachment = engineAllocateArray(run->allocator, 4, sizeof(int32_t));
    if (entry.attachment == nullptr) {
      setError(run, errorCode(8, GlyphRunError::OutOfMemory));
      return;
    }
  }
  auto* box = static_cast<int32_t*>(entry.attachment);
  box[0] = a;
  box[1] = b;
  box[2] = c;
  box[3] = d;
}

void GlyphRun::graphicBox(const GlyphRun* run, int32_t index, int32_t out[4]) {
  const GlyphEntry& entry = run->entries[index];
  if ((entry.flags & GlyphBits::kKindMask) != GlyphBits::kKindGraphic || entry.attachment == nullptr) {
    // The output is written on every path, so an entry without a box reads as four zeros.
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  std::memcpy(out, entry.attachment, 4 * sizeof(int32_t));
}

// Meant for nested entries, the kind whose attachment2 destroyEntry releases. The values are
// copied, so the caller's array need not outlive the call.
void GlyphRun::setGroupMetrics(GlyphRun* run, int32_t index, const uint32_t metrics[8]) {
  GlyphEntry& entry = run->entries[index];
  if (entry.attachment2 == nullptr) {
    entry.attachment2 = engineAllocateArray(run->allocator, 8, sizeof(uint32_t));
    if (entry.attachment2 == nullptr) {
      setError(run, errorCode(9, GlyphRunError::OutOfMemory));
      return;
    }
  }
  std::memcpy(entry.attachment2, metrics, 8 * sizeof(uint32_t));
}

bool GlyphRun::groupMetrics(const GlyphRun* run, int32_t index, uint32_t out[8]) {
  const GlyphEntry& entry = run->entries[index];
  // On false, out is left untouched; callers must check the result before they read it.
  if ((entry.flags & GlyphBits::kKindMask) != GlyphBits::kKindNested || entry.attachment2 == nullptr) return false;
  std::memcpy(out, entry.attachment2, 8 * sizeof(uint32_t));
  return true;
}

// Steps back to the nearest element with the atom bit, or to 0 if none has it. An index equal to
// count is allowed, since the map has that element.
int32_t GlyphRun::clusterStart(const GlyphRun* run, int32_t index) {
  while (index > 0 && (run->charMap[index].position & GlyphBits::kAtomBoundary) == 0) --index;
  return index;
}

// Compares attachment2 by pointer, so equal contents at different addresses end the run. The
// result is at least index + 1, so a loop that continues from it always moves forward.
int32_t GlyphRun::fontRunEnd(const GlyphRun* run, int32_t index, int32_t limit) {
  if (index + 1 >= limit) return index + 1;
  for (int32_t j = index + 1; j < limit; ++j)
    if (run->entries[j].attachment2 != run->entries[index].attachment2) return j;
  return limit;
}

int32_t GlyphRun::sizeRunEnd(const GlyphRun* run, int32_t index, int32_t limit) {
  if (index + 1 >= limit) return index + 1;
  for (int32_t j = index + 1; j < limit; ++j)
    if (run->entries[j].pointSize != run->entries[index].pointSize) return j;
  return limit;
}

// Finds the first boundary after charIndex, or -1. With boundaries at 0, 2, 5 and 9 both 2 and 3
// give 5, and 9 gives -1 because nothing follows it.
int32_t GlyphRun::nextBoundary(GlyphRun* run, int32_t charIndex, bool words) {
  if (!buildBoundaryIndex(run) || run->boundaryCount <= 1) return -1;
  // 1. Find i with key(i) <= charIndex < key(i + 1).
  int32_t lo = 0, hi = run->boundaryCount - 1;
  if (charIndex < key(run, 0) || charIndex >= key(run, hi)) return -1;
  // Throughout the loop key(lo) <= charIndex < key(hi) holds; the range check above establishes
  // it. This relies on the collected positions being in ascending order.
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    if (key(run, mid) <= charIndex) lo = mid;
    else hi = mid;
  }
  // 2. The first later value with the asked-for bit.
  for (int32_t j = lo + 1; j < run->boundaryCount; ++j)
    if ((run->boundaryIndex[j] & boundaryBit(words)) != 0) return key(run, j);
  return -1;
}

// Mirrors nextBoundary with the comparisons turned round, so that a boundary never returns itself:
// with 0, 2, 5 and 9 both 5 and 3 give 2, and 0 gives -1.
int32_t GlyphRun::previousBoundary(GlyphRun* run, int32_t charIndex, bool words) {
  if (!buildBoundaryIndex(run) || run->boundaryCount <= 1) return -1;
  // 1. Find i with key(i) < charIndex <= key(i + 1).
  int32_t lo = 0, hi = run->boundaryCount - 1;
  if (charIndex <= key(run, 0) || charIndex > key(run, hi)) return -1;
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    if (key(run, mid) < charIndex) lo = mid;
    else hi = mid;
  }
  // 2. The nearest value at or before i with the asked-for bit.
  for (int32_t j = lo; j >= 0; --j)
    if ((run->boundaryIndex[j] & boundaryBit(words)) != 0) return key(run, j);
  return -1;
}

// Collects which values occur in the range as bit sets: value v of a field sets the bit at the
// field's offset plus v. A 2 in bits 6 and 7 of flags2 sets bit 9 of the first word.
void GlyphRun::propertySummary(const GlyphRun* run, int32_t first, int32_t end, uint32_t out[2]) {
  out[0] = out[1] = 0;
  // Neighbours mostly share their values: an entry like the one before adds nothing.
  constexpr uint32_t kEntryFields = 0x3FCu, kJunctionFields = 0x18Fu;
  // No masked value can equal all ones, so the first entry is always counted.
  uint32_t previous = ~0u;
  for (int32_t i = first; i < end; ++i) {
    uint32_t flags2 = run->entries[i].flags2;
    if ((flags2 & kEntryFields) == previous) continue;
    previous = flags2 & kEntryFields;
    out[0] |= (1u << ((flags2 >> 2) & 7)) | (1u << 5) | (1u << (7 + ((flags2 >> 6) & 3))) |
              (1u << (10 + ((flags2 >> 8) & 3))) | (1u << 13);
    // The value 0 of six feature fields the extras reserve.
    out[1] |= (1u << 0) | (1u << 11) | (1u << 13) | (1u << 19) | (1u << 21) | (1u << 23);
  }
  previous = ~0u;
  // Starts at first + 1 because these flags describe the junction before an entry, and the one
  // before the first lies outside the range.
  for (int32_t i = first + 1; i < end; ++i) {
    uint32_t charFlags = run->charMap[i].charFlags;
    if ((charFlags & kJunctionFields) == previous) continue;
    previous = charFlags & kJunctionFields;
    // Each of the four low bits has its own pair of summary bits, one for off and one for on, so a
    // mixed range sets both.
    uint32_t ligatures = charFlags & 0xF;
    out[0] |= (1u << (15 + ((charFlags >> 7) & 3))) | (1u << (19 + (ligatures & 1))) |
              (1u << (21 + ((ligatures >> 1) & 1))) | (1u << (23 + ((ligatures >> 2) & 1))) |
              (1u << ((ligatures & 8) != 0 ? 26 : 25));
  }
}

// Reads back what propertySummary stored, so the two tables must match the shifts used there.
// Property 10 with value 1 tests bit 25 + 1 = 26, set when a junction has flag bit 8.
bool GlyphRun::summaryHas(const uint32_t summary[2], int32_t property, int32_t value) {
  static constexpr uint8_t kWord[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  static constexpr uint8_t kOffset[17] = {0, 0, 5, 7, 10, 13, 15, 19, 21, 23, 25, 0, 11, 13, 19, 21, 23};
  if (property < 0 || property > 16) return false;
  int32_t bit = kOffset[property] + value;
  // Keeps the shift within the word. It does not check the property's own width, so a value must
  // lie in that property's range or it lands on a neighbour's bits.
  if (bit < 0 || bit > 31) return false;
  return (summary[kWord[property]] >> bit & 1) != 0;
}

uint32_t GlyphRun::displayLevel(const GlyphRun* run, int32_t index) {
  uint32_t flags = run->entries[index].flags;
  // An entry marked trailing takes 0 or 1 from its direction bit, and its stored level is ignored.
  if ((flags & GlyphBits::kTrailing) != 0) return (flags & GlyphBits::kRightToLeft) != 0 ? 1 : 0;
  return (flags & GlyphBits::kLevelMask) >> GlyphBits::kLevelShift;
}

// The kind is tested first because a graphic keeps its box in the same field. A nested entry whose
// run is not set gives null as well.
GlyphRun* GlyphRun::nestedRun(const GlyphRun* run, int32_t index) {
  const GlyphEntry& entry = run->entries[index];
  if ((entry.flags & GlyphBits::kKindMask) != GlyphBits::kKindNested) return nullptr;
  return static_cast<GlyphRun*>(entry.attachment);
}

int32_t GlyphRun::nestedCount(const GlyphRun* run, int32_t index) {
  const GlyphRun* nested = nestedRun(run, index);
  return nested != nullptr ? nested->count : 0;
}

}  // namespace qz::textengine
