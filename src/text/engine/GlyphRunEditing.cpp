// The editing operations of glyph runs: how entries, character-map entries,
// extras and ligature components move when glyphs are substituted, ligated,
// removed, reordered, spliced and nested, so that every glyph keeps track of
// the characters it stands for.

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/engine/GlyphRun.h"

namespace qz::textengine {
namespace {

constexpr uint32_t kEditModule = 29;
constexpr uint64_t kMaxComponents = 1u << 16;

uint32_t editError(uint32_t site) { return (site << 16) | (kEditModule << 8) | 1u; }

GlyphExtras* editShared() { return const_cast<GlyphExtras*>(&GlyphRun::defaultExtras()); }

bool editHasExtras(const GlyphEntry& entry) { return entry.extras != nullptr && entry.extras != editShared(); }

// Frees what a disappearing entry owns: its extras (with a saved splice),
// its graphic box or its nested run.
void editDestroyEntry(GlyphRun* run, GlyphEntry& entry) {
  EngineAllocator* allocator = run->allocator;
  if (editHasExtras(entry)) {
    GlyphRun::destroy(entry.extras->savedSplice);
    engineRelease(allocator, entry.extras->components);
    engineDelete(allocator, entry.extras);
  }
  entry.extras = nullptr;
  uint32_t kind = entry.flags & GlyphBits::kKindMask;
  if (kind == GlyphBits::kKindGraphic) {
    engineRelease(allocator, entry.attachment);
  } else if (kind == GlyphBits::kKindNested) {
    GlyphRun::destroy(static_cast<GlyphRun*>(entry.attachment));
    engineRelease(allocator, entry.attachment2);
  }
  entry.attachment = entry.attachment2 = nullptr;
}

// A copy of an entry's extras without the components and the saved splice; null on failure.
GlyphExtras* editCopyExtras(GlyphRun* run, const GlyphExtras& from) {
  auto* copy = engineNew<GlyphExtras>(run->allocator, from);
  if (copy == nullptr) {
    GlyphRun::setError(run, editError(20));
    return nullptr;
  }
  copy->components = nullptr;
  copy->savedSplice = nullptr;
  return copy;
}

bool editBoundary(uint32_t position) {
  return (position & (GlyphBits::kAtomBoundary | GlyphBits::kWordBoundary)) != 0;
}

const uint32_t* editComponents(const GlyphEntry& entry) {
  return entry.extras != nullptr ? entry.extras->components : nullptr;
}

// Records the components of the entries `members` (ascending; the span's
// boundaries are counted over [members[0], last]) on members[0]. False on
// allocation failure.
bool editRecordComponents(GlyphRun* run, int32_t spanFirst, int32_t spanLast) {
  // d: boundaries after the first entry plus the components already there.
  // Sparse ligatures count the glyphs between them again each time, so d
  // can grow fast: past kMaxComponents the record is refused as too large.
  uint64_t d = 0;
  for (int32_t i = spanFirst; i <= spanLast; ++i) {
    if (i > spanFirst && editBoundary(run->charMap[i].position)) ++d;
    if (const uint32_t* components = editComponents(run->entries[i])) d += components[0];
  }
  if (d == 0) return true;
  if (d > kMaxComponents) {
    GlyphRun::setError(run, editError(27));
    return false;
  }
  auto* values = static_cast<uint32_t*>(engineAllocateArray(run->allocator, 2 * d + 2, sizeof(uint32_t)));
  if (values == nullptr) {
    GlyphRun::setError(run, editError(21));
    return false;
  }
  size_t k = 1;
  uint32_t pending = 0;
  for (int32_t i = spanFirst; i <= spanLast; ++i) {
    const GlyphEntry& entry = run->entries[i];
    uint32_t position = run->charMap[i].position;
    if (i > spanFirst && editBoundary(position)) {
      values[k++] = pending;
      values[k++] = position;
      pending = 0;
    }
    if (const uint32_t* components = editComponents(entry)) {
      for (uint32_t c = 0; c < components[0]; ++c) {
        values[k++] = components[1 + 2 * c] | (c == 0 ? pending : 0);
        values[k++] = components[2 + 2 * c];
        if (c == 0) pending = 0;
      }
      pending |= components[1 + 2 * components[0]];
    } else {
      pending |= (entry.flags & GlyphBits::kReplacedControl) != 0 ? 0u : 1u;
    }
  }
  values[k] = pending;
  values[0] = static_cast<uint32_t>(d);
  if (!GlyphRun::materializeExtras(run, spanFirst)) {
    engineRelease(run->allocator, values);
    return false;
  }
  GlyphExtras* extras = run->entries[spanFirst].extras;
  engineRelease(run->allocator, extras->components);
  extras->components = values;
  return true;
}

// Moves entries [from, count) and map entries [from, count] by `delta` (capacity reserved).
void editShiftTail(GlyphRun* run, int32_t from, int32_t delta) {
  if (delta == 0) return;
  std::memmove(static_cast<void*>(run->entries + from + delta), run->entries + from,
               static_cast<size_t>(run->count - from) * sizeof(GlyphEntry));
  std::memmove(static_cast<void*>(run->charMap + from + delta), run->charMap + from,
               static_cast<size_t>(run->count - from + 1) * sizeof(CharMapEntry));
}

bool editCarriesSplice(const GlyphRun* run, int32_t i) {
  const GlyphEntry& entry = run->entries[i];
  return editHasExtras(entry) && entry.extras->savedSplice != nullptr;
}

int32_t editLastSplice(const GlyphRun* run, int32_t below) {
  for (int32_t i = below - 1; i >= 0; --i)
    if (editCarriesSplice(run, i)) return i;
  return -1;
}

}  // namespace

void GlyphRun::substituteMany(GlyphRun* run, int32_t index, const uint32_t* glyphs, int32_t n) {
  if (run->error != 0 || n <= 0) return;
  // 1. One for one.
  if (n == 1) {
    run->entries[index].glyph = glyphs[0];
    return;
  }
  // 2. Room, then the tail up by n - 1.
  int32_t newCount = 0;
  if (__builtin_add_overflow(run->count, n - 1, &newCount)) {
    setError(run, editError(22));
    return;
  }
  // Room for more than this one: a run that grows by a glyph at a time was copied whole at every growth.
  if (newCount > run->capacity) {
    const int64_t ahead = std::min<int64_t>(INT32_MAX - 1, int64_t{run->capacity} + run->capacity / 8 + 16);
    reserve(run, static_cast<int32_t>(std::max<int64_t>(newCount, ahead)));
  }
  if (run->error != 0) return;
  editShiftTail(run, index + 1, n - 1);
  run->count = newCount;
  // 3. The new entries: copies without their own extras first, so the run
  //    stays whole if a copy of the extras cannot be made.
  const GlyphEntry source = run->entries[index];
  for (int32_t k = n - 1; k >= 1; --k) {
    GlyphEntry& entry = run->entries[index + k];
    entry = source;
    entry.glyph = glyphs[k];
    entry.extras = editShared();
    // No character, no break, every ligature, kerning on.
    run->charMap[index + k] = CharMapEntry{0, static_cast<uint16_t>(0xF | (1 << 4) | (1 << 7))};
  }
  run->entries[index].glyph = glyphs[0];
  if (!editHasExtras(source)) return;
  for (int32_t k = n - 1; k >= 1; --k) {
    GlyphExtras* copy = editCopyExtras(run, *source.extras);
    if (copy == nullptr) return;
    run->entries[index + k].extras = copy;
  }
}

int32_t GlyphRun::substituteSeveral(GlyphRun* run, const int32_t* indexes, int32_t count, const uint32_t* parts,
                                    const int32_t* partCounts) {
  if (run->error != 0 || count <= 0) return 0;
  int64_t added = 0;
  for (int32_t k = 0; k < count; ++k) added += partCounts[k] > 1 ? partCounts[k] - 1 : 0;
  if (added == 0) {
    for (int32_t k = 0; k < count; ++k) run->entries[indexes[k]].glyph = parts[3 * k];
    return 0;
  }
  if (added > INT32_MAX - run->count) {
    setError(run, editError(22));
    return 0;
  }
  const auto extra = static_cast<int32_t>(added);
  const int32_t last = indexes[count - 1];
  reserve(run, run->count + extra);
  if (run->error != 0) return 0;
  // 1. The entries after the last index make room for all the new ones.
  editShiftTail(run, last + 1, extra);
  run->count += extra;
  // 2. From the back: each index's entries at their places, the entries between two indexes moved once.
  int32_t shift = extra;  // how far the entries before the index being placed move
  for (int32_t k = count - 1; k >= 0; --k) {
    const int32_t at = indexes[k], n = partCounts[k] > 1 ? partCounts[k] : 1;
    const int32_t next = k + 1 < count ? indexes[k + 1] : last + 1;
    // The entries between this index and the next, by the shift the later indexes left.
    if (next > at + 1 && shift != 0) {
      std::memmove(static_cast<void*>(run->entries + at + 1 + shift), run->entries + at + 1,
                   static_cast<size_t>(next - at - 1) * sizeof(GlyphEntry));
      std::memmove(static_cast<void*>(run->charMap + at + 1 + shift), run->charMap + at + 1,
                   static_cast<size_t>(next - at - 1) * sizeof(CharMapEntry));
    }
    shift -= n - 1;
    // As substituteMany: the entry keeps its map entry with its first glyph; copies without their own extras
    // stand for no character.
    const GlyphEntry source = run->entries[at];
    const CharMapEntry map = run->charMap[at];
    GlyphEntry* placed = run->entries + at + shift;
    placed[0] = source;
    placed[0].glyph = parts[3 * k];
    run->charMap[at + shift] = map;
    for (int32_t j = 1; j < n; ++j) {
      placed[j] = source;
      placed[j].glyph = parts[3 * k + j];
      placed[j].extras = editShared();
      run->charMap[at + shift + j] = CharMapEntry{0, static_cast<uint16_t>(0xF | (1 << 4) | (1 << 7))};
    }
  }
  // 3. Own extras for the copies of entries that have them; a copy that cannot be made keeps the default.
  int32_t moved = 0;
  for (int32_t k = 0; k < count && run->error == 0; ++k) {
    const int32_t at = indexes[k] + moved, n = partCounts[k] > 1 ? partCounts[k] : 1;
    moved += n - 1;
    if (!editHasExtras(run->entries[at])) continue;
    for (int32_t j = n - 1; j >= 1; --j) {
      GlyphExtras* copy = editCopyExtras(run, *run->entries[at].extras);
      if (copy == nullptr) break;
      run->entries[at + j].extras = copy;
    }
  }
  return extra;
}

bool GlyphRun::ligateInPlace(GlyphRun* run, int32_t first, int32_t end, uint32_t glyph) {
  if (run->error != 0 || end <= first) return false;
  // 1. The ligature glyph.
  run->entries[first].glyph = glyph;
  if (end == first + 1) return false;
  // 2. Zero width only when every component was.
  bool zeroWidth = true;
  for (int32_t i = first; i < end; ++i) zeroWidth = zeroWidth && (run->entries[i].flags & GlyphBits::kZeroWidth) != 0;
  if (zeroWidth) run->entries[first].flags |= GlyphBits::kZeroWidth;
  else run->entries[first].flags &= ~GlyphBits::kZeroWidth;
  // 3. Components; the others go (first keeps its own map entry).
  if (!editRecordComponents(run, first, end - 1)) return false;
  for (int32_t i = first + 1; i < end; ++i) releaseExtras(run, i, true);
  return true;
}

void GlyphRun::ligate(GlyphRun* run, int32_t first, int32_t end, uint32_t glyph) {
  if (!ligateInPlace(run, first, end, glyph)) return;
  std::memmove(static_cast<void*>(run->entries + first + 1), run->entries + end,
               static_cast<size_t>(run->count - end) * sizeof(GlyphEntry));
  std::memmove(static_cast<void*>(run->charMap + first + 1), run->charMap + end,
               static_cast<size_t>(run->count - end + 1) * sizeof(CharMapEntry));
  run->count -= end - first - 1;
}

bool GlyphRun::ligateSparseInPlace(GlyphRun* run, const int32_t* indexes, int32_t n, uint32_t glyph) {
  if (run->error != 0 || n <= 0) return false;
  int32_t first = indexes[0];
  run->entries[first].glyph = glyph;
  if (n == 1) return false;
  bool zeroWidth = true;
  for (int32_t k = 0; k < n; ++k) zeroWidth = zeroWidth && (run->entries[indexes[k]].flags & GlyphBits::kZeroWidth) != 0;
  if (zeroWidth) run->entries[first].flags |= GlyphBits::kZeroWidth;
  else run->entries[first].flags &= ~GlyphBits::kZeroWidth;
  if (!editRecordComponents(run, first, indexes[n - 1])) return false;
  for (int32_t k = 1; k < n; ++k) releaseExtras(run, indexes[k], true);
  return true;
}

void GlyphRun::ligateSparse(GlyphRun* run, const int32_t* indexes, int32_t n, uint32_t glyph) {
  if (!ligateSparseInPlace(run, indexes, n, glyph)) return;
  // Only the listed entries go; the ones between them close up in order.
  int32_t write = indexes[1], next = 1;
  for (int32_t read = indexes[1]; read < run->count; ++read) {
    if (next < n && read == indexes[next]) {
      ++next;
      continue;
    }
    run->entries[write] = run->entries[read];
    run->charMap[write] = run->charMap[read];
    ++write;
  }
  run->charMap[write] = run->charMap[run->count];
  run->count -= n - 1;
}

void GlyphRun::removeGlyph(GlyphRun* run, int32_t index) {
  if (run->error != 0 || index < 0 || index >= run->count) return;
  releaseExtras(run, index, true);
  std::memmove(static_cast<void*>(run->entries + index), run->entries + index + 1,
               static_cast<size_t>(run->count - index - 1) * sizeof(GlyphEntry));
  // The first glyph's characters join the next one, any other's the previous one.
  int32_t gone = index > 0 ? index : 1;
  std::memmove(static_cast<void*>(run->charMap + gone), run->charMap + gone + 1,
               static_cast<size_t>(run->count - gone) * sizeof(CharMapEntry));
  run->count -= 1;
}

void GlyphRun::moveGlyphs(GlyphRun* run, int32_t first, int32_t end, int32_t to) {
  if (run->error != 0 || (first <= to && to <= end)) return;
  const int32_t c = end - first >= 2 ? 2 : 1;
  GlyphEntry saved[2] = {run->entries[first], c == 2 ? run->entries[first + 1] : GlyphEntry{}};
  const CharMapEntry secondMap = c == 2 ? run->charMap[first + 1] : CharMapEntry{};
  if (to < first) {
    std::memmove(static_cast<void*>(run->entries + to + c), run->entries + to,
                 static_cast<size_t>(first - to) * sizeof(GlyphEntry));
    for (int32_t k = 0; k < c; ++k) run->entries[to + k] = saved[k];
    for (int32_t m = end - 1; m >= to + c + 1; --m) run->charMap[m] = run->charMap[m - c];
    if (c == 2) run->charMap[to + 1] = secondMap;
  } else {
    std::memmove(static_cast<void*>(run->entries + first), run->entries + first + c,
                 static_cast<size_t>(to - first - c) * sizeof(GlyphEntry));
    for (int32_t k = 0; k < c; ++k) run->entries[to - c + k] = saved[k];
    for (int32_t m = first + 1; m <= to - c - 1; ++m) run->charMap[m] = run->charMap[m + c];
    if (c == 2) run->charMap[to - c + 1] = secondMap;
  }
}

int32_t GlyphRun::spliceRange(GlyphRun* run, int32_t at, int32_t end, GlyphRun* source, int32_t sourceFirst,
                              int32_t sourceEnd) {
  if (run->error != 0 || source == nullptr || end < at || sourceEnd < sourceFirst) return 0;
  const int32_t replaced = end - at, inserted = sourceEnd - sourceFirst;
  const int32_t delta = inserted - replaced;
  // Everything that can fail first: the saved run, the room, the extras of `at`.
  uint32_t error = 0;
  GlyphRun* saved = create(run->allocator, &error, 0);
  if (saved == nullptr) {
    setError(run, editError(23));
    return 0;
  }
  reserve(saved, replaced);
  if (delta > 0) reserve(run, run->count + delta);
  GlyphExtras* atExtras = nullptr;
  if (inserted > 0 && !editHasExtras(source->entries[sourceFirst])) {
    atExtras = engineNew<GlyphExtras>(run->allocator);
    if (atExtras == nullptr) setError(run, editError(24));
  }
  if (saved->error != 0 || run->error != 0) {
    if (saved->error != 0) setError(run, editError(25));
    destroy(saved);
    engineDelete(run->allocator, atExtras);
    return 0;
  }
  // 1. The replaced entries, with map[end] as the saved run's end.
  for (int32_t i = 0; i < replaced; ++i) {
    saved->entries[i] = run->entries[at + i];
    saved->charMap[i] = run->charMap[at + i];
  }
  saved->charMap[replaced] = run->charMap[end];
  saved->count = replaced;
  saved->lastSpliceIndex = editLastSplice(saved, replaced);
  const CharMapEntry atMap = run->charMap[at];
  // 2. The tail makes room.
  editShiftTail(run, end, delta);
  run->count += delta;
  // 3. The source entries move in with what they own.
  for (int32_t k = 0; k < inserted; ++k) {
    GlyphEntry& from = source->entries[sourceFirst + k];
    run->entries[at + k] = from;
    from.extras = editShared();
    from.attachment = nullptr;
    from.attachment2 = nullptr;
    if (k > 0) run->charMap[at + k] = source->charMap[sourceFirst + k];
  }
  if (inserted > 0) run->charMap[at] = atMap;
  // 4. Entry `at` keeps the saved entries.
  if (inserted > 0) {
    GlyphEntry& entry = run->entries[at];
    if (atExtras != nullptr) entry.extras = atExtras;
    entry.extras->savedSplice = saved;
    entry.extras->spliceLength = inserted;
  } else {
    // NOTE: an empty insertion has no entry to keep the saved run on; it is dropped.
    destroy(saved);
  }
  // 5. The last splice.
  run->lastSpliceIndex = run->lastSpliceIndex < end ? at : run->lastSpliceIndex + delta;
  return delta;
}

int32_t GlyphRun::restoreSplice(GlyphRun* run, int32_t at, bool repeat) {
  int32_t total = 0;
  while (run->error == 0 && at >= 0 && at < run->count && editCarriesSplice(run, at)) {
    GlyphRun* saved = run->entries[at].extras->savedSplice;
    // Edits after the splice may have shortened it; never reach past the run.
    int32_t length = run->entries[at].extras->spliceLength;
    if (length > run->count - at) length = run->count - at;
    if (length < 0) length = 0;
    const int32_t delta = saved->count - length;
    if (delta > 0) {
      reserve(run, run->count + delta);
      if (run->error != 0) return total;
    }
    // The inserted entries go (the saved run stays out of their extras).
    run->entries[at].extras->savedSplice = nullptr;
    for (int32_t k = 0; k < length; ++k) editDestroyEntry(run, run->entries[at + k]);
    editShiftTail(run, at + length, delta);
    run->count += delta;
    for (int32_t k = 0; k < saved->count; ++k) {
      run->entries[at + k] = saved->entries[k];
      run->charMap[at + k] = saved->charMap[k];
    }
    run->lastSpliceIndex = saved->lastSpliceIndex >= 0 ? saved->lastSpliceIndex + at : editLastSplice(run, at);
    saved->count = 0;
    destroy(saved);
    total += delta;
    if (!repeat) break;
  }
  return total;
}

int32_t GlyphRun::restoreSplicesFrom(GlyphRun* run, int32_t from) {
  int32_t total = 0;
  int32_t last = run->lastSpliceIndex < run->count - 1 ? run->lastSpliceIndex : run->count - 1;
  for (int32_t i = last; i >= from && i >= 0; --i) total += restoreSplice(run, i, true);
  return total;
}

void GlyphRun::nestRange(GlyphRun* run, int32_t first, int32_t end) {
  if (run->error != 0 || end <= first) return;
  const int32_t n = end - first;
  uint32_t error = 0;
  GlyphRun* nested = create(run->allocator, &error, run->baseLevel);
  if (nested != nullptr) reserve(nested, n);
  if (nested == nullptr || nested->error != 0) {
    destroy(nested);
    setError(run, editError(26));
    return;
  }
  GlyphExtras* firstCopy = nullptr;
  if (editHasExtras(run->entries[first])) {
    firstCopy = editCopyExtras(run, *run->entries[first].extras);
    if (firstCopy == nullptr) {
      destroy(nested);
      return;
    }
  }
  // The copies take over what the entries owned.
  for (int32_t k = 0; k < n; ++k) {
    nested->entries[k] = run->entries[first + k];
    nested->charMap[k] = run->charMap[first + k];
  }
  nested->charMap[n] = run->charMap[end];
  nested->count = n;
  nested->trackingSet = run->trackingSet;
  nested->lastSpliceIndex = editLastSplice(nested, n);
  // The inner entries go as in a ligature; `first` holds the nested run.
  std::memmove(static_cast<void*>(run->entries + first + 1), run->entries + end,
               static_cast<size_t>(run->count - end) * sizeof(GlyphEntry));
  std::memmove(static_cast<void*>(run->charMap + first + 1), run->charMap + end,
               static_cast<size_t>(run->count - end + 1) * sizeof(CharMapEntry));
  run->count -= n - 1;
  GlyphEntry& entry = run->entries[first];
  entry.flags = (entry.flags & ~GlyphBits::kKindMask) | GlyphBits::kKindNested;
  entry.attachment = nested;
  entry.attachment2 = nullptr;
  entry.extras = firstCopy != nullptr ? firstCopy : editShared();
  if (run->lastSpliceIndex >= end) run->lastSpliceIndex -= n - 1;
  else if (run->lastSpliceIndex >= first) run->lastSpliceIndex = editLastSplice(run, first);
}

}  // namespace qz::textengine
