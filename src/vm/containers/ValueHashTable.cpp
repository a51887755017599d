#include "vm/containers/ValueHashTable.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/containers/internal/TableLimits.h"
#include "vm/core/ValueSlots.h"

namespace qz {

namespace {

constexpr uint32_t kBlockFlags = ZeroFill | HoldsPointers | ExactTrace;
constexpr uint32_t kTraceStep = 250;
constexpr uint32_t kIntPass = 0x80000000u;
constexpr ScriptValue kDeletedWord = kUndefinedValue;

TableErrorRaiser gTableErrorRaiser = nullptr;
uint32_t gWordLimit = ValueHashTable::kMaxWords;

uint32_t log2Of(uint32_t powerOfTwo) { return static_cast<uint32_t>(__builtin_ctz(powerOfTwo)); }

// Smallest power of two that is 2 or more and not below n.
uint32_t pairsFor(uint32_t n) {
  uint32_t p = 2;
  while (p < n) p <<= 1;
  return p;
}

inline bool isDeadOrEmpty(ScriptValue key) { return key == 0 || key == kDeletedWord; }

// Lets go of what the occupied pairs hold, leaving their words zero. An empty pair (key word 0) holds nothing,
// so the walk ends at the last occupied one: a dying object's small table mostly holds a pair or two.
void releasePairs(ScriptValue* w, uint32_t words, uint32_t occupied) {
  for (uint32_t i = 0; occupied != 0 && i < words; i += 2) {
    const ScriptValue key = w[i];
    if (key == 0) continue;
    --occupied;
    const ScriptValue value = w[i + 1];
    w[i] = 0;
    w[i + 1] = 0;
    if (isCountedValue(key)) {
      uintptr_t word = static_cast<uintptr_t>(key & ~kTagMask);
      releaseCountedRef(&word);
    }
    if (isCountedValue(value)) {
      uintptr_t word = static_cast<uintptr_t>(value & ~kTagMask);
      releaseCountedRef(&word);
    }
  }
}

}  // namespace

// The live pairs of `src` in slot order into `dst`; gives how many.
uint32_t ValueHashTable::rehashWords(const ScriptValue* src, uint32_t srcCapacity, ScriptValue* dst,
                                     uint32_t dstCapacity, bool marks) {
  uint32_t copied = 0;
  for (uint32_t i = 0; i < srcCapacity; i += 2) {
    if (isDeadOrEmpty(src[i])) continue;
    uint32_t j = find(src[i], dst, dstCapacity, marks);
    dst[j] = src[i];
    dst[j + 1] = src[i + 1];
    ++copied;
  }
  return copied;
}

void setTableErrorRaiser(TableErrorRaiser raiser) { gTableErrorRaiser = raiser; }

TableErrorRaiser tableErrorRaiser() { return gTableErrorRaiser; }

void setTableWordLimitForTesting(uint32_t words) { gWordLimit = words ? words : ValueHashTable::kMaxWords; }

// ---------------------------------------------------------------------------
// Block

bool ValueHashTableEntries::trace(GC* gc, size_t cursor) {
  uint64_t first = uint64_t{cursor} * kTraceStep;
  uint32_t n = entryWords;
  if (first >= n) return false;
  uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(first + kTraceStep, n));
  ScriptValue* w = words();
  // A marked integer key has its bit 0 set and reads as tag 7: keys are
  // shaded without their mark, never as a made-up double pointer.
  const ScriptValue keyMask = marked ? ~ScriptValue{1} : ~ScriptValue{0};
  for (uint32_t i = static_cast<uint32_t>(first); i < end; ++i) {
    ScriptValue v = (i & 1) ? w[i] : (w[i] & keyMask);
    // Empty and deleted pairs, integers and Booleans point nowhere: most
    // words of a table, skipped without the call. Tags 1, 2, 3, 4 and 7
    // carry an object.
    if (v < 8 || !((0x9Eu >> (v & 7)) & 1)) continue;
    gc->shadeObject(reinterpret_cast<const void*>(v & ~ScriptValue{7}));
  }
  return first + kTraceStep < n;
}

// ---------------------------------------------------------------------------
// Record

ValueHashTableEntries* ValueHashTable::newBlock(GC* gc, uint32_t words) const {
  bool cursor = (entries_ & kHasCursor) != 0;
  size_t total = size_t{words} + (cursor ? 2 : 0);
  void* mem = gc->allocWithTrailer(sizeof(ValueHashTableEntries), total * 8, kBlockFlags);
  auto* block = ::new (mem) ValueHashTableEntries();
  block->entryWords = words;
  block->marked = (entries_ & kEnumerabilityMarks) != 0;
  return block;
}

size_t ValueHashTable::embeddedBytes(uint32_t capacity) {
  return sizeof(ValueHashTableEntries) + (size_t{2} * pairsFor(capacity) + 2) * 8;
}

void ValueHashTable::initEmbedded(void* area, uint32_t capacity, uint32_t ownerOffset) {
  uint32_t words = 2 * pairsFor(capacity);
  auto* block = ::new (area) ValueHashTableEntries();
  block->entryWords = words;
  block->marked = (entries_ & kEnumerabilityMarks) != 0;
  block->ownerOffset = static_cast<uint16_t>(ownerOffset);
  // The cursor pair is there from the start (zero, as the object's memory).
  setEntries(block);
  logSize_ = log2Of(words) + 1;
}

void ValueHashTable::dropBlock(ValueHashTableEntries* block) {
  if (!block) return;
  if (!block->embedded()) {
    delete block;
    return;
  }
  std::memset(block->words(), 0, (size_t{block->entryWords} + 2) * 8);
}

void ValueHashTable::setEntries(ValueHashTableEntries* block) {
  // The holder is found from the record's address; a record outside the
  // collector's pages is written plainly.
  if (block) GC::barrierAt(GC::of(block), this);
  entries_ = reinterpret_cast<uintptr_t>(block) | (entries_ & 7);
}

void ValueHashTable::init(GC* gc, uint32_t capacity) {
  // 1. Pairs: a power of two, 2 at least.
  uint32_t words = 2 * pairsFor(capacity);
  // 2. and 3.
  ValueHashTableEntries* block = newBlock(gc, words);
  setEntries(block);
  logSize_ = log2Of(words) + 1;
}

void ValueHashTable::destroy() {
  ValueHashTableEntries* b = block();
  if (b) {
    GC* gc = GC::of(b);
    reportContainerFreed(gc, this);
    // An owner finalized by the sweep dies with its block, which the same
    // sweep may already have finalized and cleared (a null first word, as
    // the sweep tests): its values are then gone, and the block is the
    // collector's either way. An embedded block dies with its owner: its
    // references are left to the sweep as those of a finalized block are
    // (releasing them counts down objects the same sweep frees anyway).
    bool sweeping = gc->isSweeping();
    bool release = !sweeping || (!b->embedded() && *reinterpret_cast<void* const*>(b) != nullptr);
    if (release) releasePairs(b->words(), capacity(), count_);
    entries_ &= 7;
    if (!sweeping && !b->embedded()) delete b;
  }
  entries_ = 0;
  count_ = 0;
  logSize_ = 0;
}

namespace {
// As releasePairs, leaving the words to be zeroed before reuse; the holder is the object the reap is freeing.
[[gnu::noinline]] void releaseReapedPairs(GC* gc, const ScriptValue* w, uint32_t words, uint32_t occupied) {
  for (uint32_t i = 0; occupied != 0 && i < words; i += 2) {
    const ScriptValue key = w[i];
    if (key == 0) continue;
    --occupied;
    const ScriptValue value = w[i + 1];
    if (isCountedValue(key)) gc->countDownReaped(static_cast<uintptr_t>(key));
    if (isCountedValue(value)) gc->countDownReaped(static_cast<uintptr_t>(value));
  }
}
}  // namespace

void ValueHashTable::destroyBlockForReap() {
  // ScriptObject's in-line death reads this word at the record's start to tell a table never used.
  static_assert(offsetof(ValueHashTable, entries_) == 0);
  ValueHashTableEntries* b = block();
  // A reap never runs in a sweep: a block of its own goes as destroy() lets it go.
  if (!b->embedded()) {
    destroy();
    return;
  }
  GC* gc = GC::of(b);
  reportContainerFreed(gc, this);
  const ScriptValue* w = b->words();
  const uint32_t words = capacity();
  if (count_ != 1) {
    releaseReapedPairs(gc, w, words, count_);
    return;
  }
  // One pair (a one-column row, most small objects): found and let go of without the loop's state, the key
  // (most often an interned name, whose count never moves) last.
  uint32_t i = 0;
  while (i < words && w[i] == 0) i += 2;
  if (i == words) return;
  const ScriptValue key = w[i];
  if (const ScriptValue value = w[i + 1]; isCountedValue(value)) gc->countDownReaped(static_cast<uintptr_t>(value));
  if (isCountedValue(key)) gc->countDownReaped(static_cast<uintptr_t>(key));
}

ScriptValue ValueHashTable::get(ScriptValue key) const {
  uint32_t i = find(key);
  const ScriptValue* w = words();
  return w[i] == key ? w[i + 1] : kUndefinedValue;
}

bool ValueHashTable::put(ScriptValue key, ScriptValue value) {
  uint32_t i = find(key);
  ValueHashTableEntries* b = block();
  GC* gc = GC::of(b);
  ScriptValue* w = b->words();
  bool isNew = (w[i] & keyMask()) != (key & keyMask());
  const void* container = b->container();
  if (isNew) {
    storeValueWithBarrier(gc, container, w + i, key);
    ++count_;
  }
  storeValueWithBarrier(gc, container, w + i + 1, value);
  return isNew;
}

void ValueHashTable::adoptPairs(const ScriptValue* pairs, uint32_t count) {
  ValueHashTableEntries* b = block();
  ScriptValue* w = b->words();
  const uint32_t words = capacity();
  const bool marks = (entries_ & kEnumerabilityMarks) != 0;
  const ScriptValue mask = keyMask();
  for (uint32_t p = 0; p < count; ++p) {
    ScriptValue key = pairs[2 * p];
    ScriptValue value = pairs[2 * p + 1];
    uint32_t i = find(key, w, words, marks);
    if ((w[i] & mask) == key) {
      // A repeated key: the last value stands, the earlier pair's
      // references and the repeated key's own go.
      clearValueField(w + i + 1);
      ScriptValue repeated = key;
      clearValueField(&repeated);
    } else {
      w[i] = key;
      ++count_;
    }
    w[i + 1] = value;
  }
  // Plain writes: a container already marked is scanned again.
  GC* gc = GC::of(b);
  if (gc->isMarking()) gc->barrierSlow(b->container());
}

// NOTE: the steps of put(), add()'s growth test and grow() on plain words
// (the rehash is grow's own); a change to one of them changes this too (the
// tests compare the two layouts).
uint32_t ValueHashTable::layOutAdds(const ScriptValue* pairs, uint32_t count, uint32_t startPairs, bool marks,
                                    ScriptValue* words, uint32_t maxWords, uint32_t* live) {
  uint32_t capacity = 2 * pairsFor(startPairs);
  if (capacity > maxWords) return 0;
  ScriptValue* w = words;
  const ScriptValue m = marks ? ~ScriptValue{1} : ~ScriptValue{0};
  std::memset(w, 0, size_t{capacity} * 8);
  // A grown layout is built past the current one, then moved down.
  uint32_t held = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const ScriptValue key = pairs[2 * p];
    uint32_t i = find(key, w, capacity, marks);
    const bool isNew = (w[i] & m) != (key & m);
    if (isNew) {
      w[i] = key;
      ++held;
    }
    w[i + 1] = pairs[2 * p + 1];
    if (!isNew || 5u * held + 5u < 2u * capacity) continue;
    const uint32_t grown = 2 * capacity;
    if (capacity + grown > maxWords) return 0;
    ScriptValue* g = w + capacity;
    std::memset(g, 0, size_t{grown} * 8);
    held = rehashWords(w, capacity, g, grown, marks);
    std::memmove(w, g, size_t{grown} * 8);
    capacity = grown;
  }
  *live = held;
  return capacity;
}

void ValueHashTable::takeLayout(const ScriptValue* from, uint32_t live) {
  ValueHashTableEntries* b = block();
  GC* gc = GC::of(b);
  const void* container = b->container();
  // The words are fresh: an empty pair's zeros are stored as they are.
  storeValueRangeInit(gc, container, b->words(), from, capacity());
  count_ = live;
}

void ValueHashTable::takeCountedLayout(const ScriptValue* from, uint32_t live) {
  ValueHashTableEntries* b = block();
  std::memcpy(b->words(), from, size_t{capacity()} * sizeof(ScriptValue));
  count_ = live;
  // A marker must still see what only this table now holds.
  GC* gc = GC::of(b);
  if (gc->isMarking()) gc->barrierSlow(b->container());
}

bool ValueHashTable::atLoadLimit() const {
  if (!block()) return true;
  return 5u * count_ + 5u >= 2u * capacity();
}

void ValueHashTable::add(ScriptValue key, ScriptValue value, Toplevel* toplevel) {
  if (put(key, value) && atLoadLimit()) grow(toplevel);
}

void ValueHashTable::deletePairAt(uint32_t i) {
  ScriptValue* w = words();
  clearValueField(w + i);
  clearValueField(w + i + 1);
  w[i] = kDeletedWord;
  w[i + 1] = kDeletedWord;
  entries_ |= kHasDeleted;
}

ScriptValue ValueHashTable::remove(ScriptValue key) {
  uint32_t i = find(key);
  ScriptValue* w = words();
  if ((w[i] & keyMask()) != (key & keyMask())) return kUndefinedValue;
  ScriptValue value = w[i + 1];
  deletePairAt(i);
  return value;
}

void ValueHashTable::grow(Toplevel* toplevel) {
  // 1. The same size to squeeze out deleted pairs, else twice the size.
  uint32_t w = capacity();
  uint64_t n = (entries_ & kHasDeleted) && w ? w : (w ? uint64_t{w} * 2 : 2);
  // 2. Limit.
  ValueHashTableEntries* old = block();
  GC* gc = old ? GC::of(old) : GC::current();
  if (n > gWordLimit) {
    if (toplevel && gTableErrorRaiser) gTableErrorRaiser(toplevel, kTooLargeError);
    abortContainerTooLarge(gc);
  }
  // 3. The new block keeps the cursor pair.
  ValueHashTableEntries* block = newBlock(gc, static_cast<uint32_t>(n));
  ScriptValue* nw = block->words();
  if (old && (entries_ & kHasCursor)) {
    nw[n] = old->words()[w];
    nw[n + 1] = old->words()[w + 1];
  }
  // 4. Live pairs move as they are: their counts do not change.
  if (old) count_ = rehashInto(nw, static_cast<uint32_t>(n));
  // 5.
  entries_ &= 7;
  dropBlock(old);
  setEntries(block);
  logSize_ = log2Of(static_cast<uint32_t>(n)) + 1;
  entries_ &= ~kHasDeleted;
  // 6.
  reportContainerStorageChanged(gc, this);
}

uint32_t ValueHashTable::rehashInto(ScriptValue* dst, uint32_t dstCapacity) const {
  return rehashWords(words(), capacity(), dst, dstCapacity, (entries_ & kEnumerabilityMarks) != 0);
}

bool ValueHashTable::isEnumerable(ScriptValue key) const {
  uint32_t i = find(key);
  ScriptValue k = words()[i];
  if (entries_ & kEnumerabilityMarks) return (k & ~ScriptValue{1}) == key && (k & 1) == 0;
  return k == key;
}

void ValueHashTable::setEnumerable(ScriptValue key, bool enumerable) {
  if (!(entries_ & kEnumerabilityMarks)) return;
  uint32_t i = find(key);
  ScriptValue* w = words();
  // The mark lives in the tag bits of the same referent: counts are unchanged.
  if ((w[i] & ~ScriptValue{1}) == key) w[i] = enumerable ? key : (key | 1);
}

bool ValueHashTable::contains(ScriptValue key) const {
  uint32_t i = find(key);
  return (words()[i] & keyMask()) == (key & keyMask());
}

// ---------------------------------------------------------------------------
// Enumeration

void ValueHashTable::ensureCursor() {
  if (entries_ & kHasCursor) return;
  ValueHashTableEntries* old = block();
  // An embedded block has room for the pair.
  if (old->embedded()) {
    entries_ |= kHasCursor;
    return;
  }
  uint32_t w = capacity();
  entries_ |= kHasCursor;  // newBlock adds the cursor pair
  ValueHashTableEntries* block = newBlock(GC::of(old), w);
  std::memcpy(block->words(), old->words(), size_t{w} * 8);
  entries_ &= 7;
  delete old;
  setEntries(block);
}

uint32_t ValueHashTable::slotOfIndex(uint32_t index) const {
  uint32_t w = capacity();
  if (index == 0) return w + 1;
  const ScriptValue* k = words();
  bool marks = (entries_ & kEnumerabilityMarks) != 0;
  // 1. Integer keys.
  for (uint32_t i = 0; i < w; i += 2) {
    if (valueTag(k[i]) == TAG_INT && --index == 0) return i | kIntPass;
  }
  // 2. Every other live, enumerable key.
  for (uint32_t i = 0; i < w; i += 2) {
    ScriptValue key = k[i];
    if (isDeadOrEmpty(key) || valueTag(key) == TAG_INT || (marks && (key & 1))) continue;
    if (--index == 0) return i;
  }
  return w + 1;
}

uint32_t ValueHashTable::cursorSlotFor(uint32_t index) const {
  if ((entries_ & kHasCursor) && index != 0) {
    const ScriptValue* c = words() + capacity();
    if (c[0] == index) return static_cast<uint32_t>(c[1]);
  }
  return slotOfIndex(index);
}

uint32_t ValueHashTable::nextIndex(uint32_t index) {
  // 1.
  ensureCursor();
  uint32_t w = capacity();
  ScriptValue* k = words();
  ScriptValue* cursor = k + w;
  auto setCursor = [cursor](uint64_t i, uint64_t slot) {
    cursor[0] = i;
    cursor[1] = slot;
  };
  // 2. The first index.
  if (index == 0) {
    uint32_t s = slotOfIndex(1);
    if ((s & ~kIntPass) < w) {
      setCursor(1, s);
      return 1;
    }
    setCursor(0, 0);
    return 0;
  }
  // 3. and 4. The current slot.
  if (index > w) {
    setCursor(0, 0);
    return 0;
  }
  uint32_t c = cursorSlotFor(index);
  if ((c & ~kIntPass) >= w) {
    setCursor(0, 0);
    return 0;
  }
  // 5. The rest of the integer pass.
  uint32_t from = 0;
  if (c & kIntPass) {
    for (uint32_t j = (c & ~kIntPass) + 2; j < w; j += 2) {
      if (valueTag(k[j]) == TAG_INT) {
        setCursor(index + 1, j | kIntPass);
        return index + 1;
      }
    }
  } else {
    from = c + 2;
  }
  // 6. The second pass.
  bool marks = (entries_ & kEnumerabilityMarks) != 0;
  for (uint32_t j = from; j < w; j += 2) {
    ScriptValue key = k[j];
    if (isDeadOrEmpty(key) || valueTag(key) == TAG_INT || (marks && (key & 1))) continue;
    setCursor(index + 1, j);
    return index + 1;
  }
  setCursor(0, 0);
  return 0;
}

uint32_t ValueHashTable::nextPairStepping(uint32_t index, ScriptValue* key, ScriptValue* value) {
  if (index == 0 && capacity() != 0) {
    // The first step, as nextIndex(0) takes it; for a table without integer
    // keys (the usual one) the search for any is a pass without branches.
    ensureCursor();
    const uint32_t w = capacity();
    ScriptValue* k = words();
    bool integers = false;
    for (uint32_t i = 0; i < w; i += 2) integers |= valueTag(k[i]) == TAG_INT;
    if (!integers) {
      const ScriptValue mark = entries_ & kEnumerabilityMarks;
      ScriptValue* cursor = k + w;
      for (uint32_t j = 0; j < w; j += 2) {
        const ScriptValue word = k[j];
        if (isDeadOrEmpty(word) || (word & mark)) continue;
        cursor[0] = 1;
        cursor[1] = j;
        *key = word;
        *value = k[j + 1];
        return 1;
      }
      cursor[0] = 0;
      cursor[1] = 0;
      return 0;
    }
  }
  const uint32_t next = nextIndex(index);
  if (next == 0) return 0;
  // nextIndex left the cursor on the pair it answered.
  const ScriptValue* k = words();
  const uint32_t slot = static_cast<uint32_t>(k[capacity() + 1]) & ~kIntPass;
  *key = k[slot] & keyMask();
  *value = k[slot + 1];
  return next;
}

ValueHashTable::Cursor ValueHashTable::cursor() const {
  if (!(entries_ & kHasCursor)) return {};
  const ScriptValue* c = words() + capacity();
  return {true, c[0], c[1]};
}

void ValueHashTable::setCursorAt(uint32_t index, uint32_t slot, bool intPass) {
  ensureCursor();
  ScriptValue* c = words() + capacity();
  c[0] = index;
  c[1] = intPass ? (slot | kIntPass) : slot;
}

uint32_t ValueHashTable::enumerablePairs(ScriptValue* out, uint32_t maxPairs) const {
  const uint32_t w = capacity();
  if (w == 0) return 0;
  const ScriptValue* k = words();
  const bool marks = (entries_ & kEnumerabilityMarks) != 0;
  const ScriptValue mask = keyMask();
  uint32_t n = 0;
  // Most tables have no integer key: one walk takes the others in order and counts those it passed over
  // (to the end, past a full room: integer keys would come first).
  uint32_t integers = 0;
  bool over = false;
  for (uint32_t i = 0; i < w; i += 2) {
    const ScriptValue key = k[i];
    if (valueTag(key) == TAG_INT) {
      ++integers;
      continue;
    }
    if (isDeadOrEmpty(key) || (marks && (key & 1))) continue;
    if (n == maxPairs) {
      over = true;
      continue;
    }
    out[2 * n] = key & mask;
    out[2 * n + 1] = k[i + 1];
    ++n;
  }
  if (integers == 0) return over ? maxPairs + 1 : n;
  n = 0;
  // The two passes of slotOfIndex: integer keys, then every other live, enumerable key.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < w; i += 2) {
      const ScriptValue key = k[i];
      const bool integer = valueTag(key) == TAG_INT;
      if (pass == 0 ? !integer : (isDeadOrEmpty(key) || integer || (marks && (key & 1)))) continue;
      if (n == maxPairs) return maxPairs + 1;
      out[2 * n] = key & mask;
      out[2 * n + 1] = k[i + 1];
      ++n;
    }
  }
  return n;
}

ScriptValue ValueHashTable::keyAtSlot(uint32_t index) const {
  uint32_t s = cursorSlotFor(index) & ~kIntPass;
  if (s >= capacity()) return kNullStringValue;
  ScriptValue k = words()[s];
  return (entries_ & kEnumerabilityMarks) ? (k & ~ScriptValue{1}) : k;
}

ScriptValue ValueHashTable::valueAtSlot(uint32_t index) const {
  uint32_t s = cursorSlotFor(index) & ~kIntPass;
  if (s + 1 >= capacity()) return kUndefinedValue;
  return words()[s + 1];
}

void ValueHashTable::removeAt(uint32_t index) {
  uint32_t s = cursorSlotFor(index) & ~kIntPass;
  if (s >= capacity()) return;
  deletePairAt(s);
}

}  // namespace qz
