// Array storage: the dense store, the move to sparse mode, indexed access
// and the length.
#include "vm/builtins/array/ArrayObject.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/gc/ReapKinds.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "vm/text/TextWriter.h"

namespace qz {

// Keeps an array's elements as one run of value words that starts at index denseBase_, where a
// word of 0 is a hole, and moves them to the base class's dynamic table when the run would be too
// empty. A short run sits in the object's own words, a longer one in a ValueList. Stores by index
// meet in storeAt, which extends the run or gives it up; lookups try the run first and then the
// base class. Bulk operations work on the run and return false or null when they cannot. A change
// to the run must keep denseFilled_, length_, packed_ and packedLength_ in step.
ArrayObject* ArrayObject::create(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed) {
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(ArrayObject) ? size - sizeof(ArrayObject) : 0;
  return new (table->gc(), kAllocFlags, extra) ArrayObject(table, prototype, capacity, packed);
}

ArrayObject::ArrayObject(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed)
    : ScriptObject(table, prototype), packed_(packed ? 1 : 0) {
  // Only a capacity past the inline words builds a list now. A smaller array stays in the object
  // until growDense or denseList moves it out.
  if (capacity > kInlineSlots) {
    ::new (&dense_) ValueList(table->gc(), std::min(capacity, ValueList::kMaxLength));
    inline_ = 0;
  }
  // Instances of a sealed class take no elements by index.
  if (Traits* t = traits(); t && !t->isDynamic()) makeSealed();
  // Set once the store exists: until then memorySize answers 0 instead of asking a list that has
  // not been built for its capacity.
  constructed_ = 1;
  if (sizeQueryPending_) sizeQueryPending_ = 0;
}

// Copies the values, so the caller keeps its own references. Holes (0 words) are allowed in the
// input, unlike in createAdopting, which counts each word as filled.
ArrayObject* ArrayObject::createFilled(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values,
                                       uint32_t count) {
  Traits* t = table->traits();
  // A subclass instance can be larger than the C++ object, and the surplus is allocated behind it.
  // The comparison keeps a smaller or absent instance size from wrapping the unsigned subtraction.
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(ArrayObject) ? size - sizeof(ArrayObject) : 0;
  return new (table->gc(), kAllocFlags, extra) ArrayObject(table, prototype, values, count, kCopy);
}

ArrayObject::ArrayObject(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values, uint32_t count,
                         CopyValues)
    : ScriptObject(table, prototype), length_(count), packedLength_(count), packed_(1) {
  GC* gc = table->gc();
  if (count <= kInlineSlots) {
    // Fresh words: retained as a list's constructor retains them.
    for (uint32_t i = 0; i < count; ++i) storeValueInit(gc, this, &inlineSlots_[i], values[i]);
    inlineCount_ = static_cast<uint8_t>(count);
  } else {
    ::new (&dense_) ValueList(gc, count, values);
    inline_ = 0;
  }
  // length_ counts holes and denseFilled_ does not: for the words a, 0, b the length is 3 and the
  // filled count 2. The density rule depends on the second number.
  for (uint32_t i = 0; i < count; ++i) denseFilled_ += values[i] != 0;
  constructed_ = 1;
  if (sizeQueryPending_) sizeQueryPending_ = 0;
}

// In line in both adopting constructors: a result's list of one row is made for every select.
[[gnu::always_inline]] inline void ArrayObject::adopt(const ScriptValue* values, uint32_t count) {
  GC* gc = dispatchTable()->gc();
  if (count <= kInlineSlots) {
    // Moved in with their counts; a marker must still see what only this array now holds.
    // One value (a one-row result's list) by a store: the copy's call costs more than the word.
    if (count == 1) inlineSlots_[0] = values[0];
    else if (count) std::memcpy(inlineSlots_, values, size_t{count} * sizeof(ScriptValue));
    // The memcpy above raises no counts, so the references now belong to this array and the caller
    // must not release them.
    inlineCount_ = static_cast<uint8_t>(count);
    if (count && gc->isMarking()) gc->barrierSlow(this);
  } else {
    ::new (&dense_) ValueList(gc, count, values, ValueList::kAdopt);
    inline_ = 0;
  }
  constructed_ = 1;
  if (sizeQueryPending_) sizeQueryPending_ = 0;
}

// Both made only by createAdopting, in line there.
[[gnu::always_inline]] inline ArrayObject::ArrayObject(DispatchTable* table, ScriptObject* prototype,
                                                      const ScriptValue* values, uint32_t count, HeldByMaker)
    : ScriptObject(table, prototype, HeldByMaker{}),
      // The memory may hold a dead object's bytes (createAdopting's allocation): the inline slots the values
      // leave read as holes, as in zeroed memory. Every other field is written by the constructors.
      inlineSlots_{},
      denseFilled_(count),
      length_(count),
      packedLength_(count),
      packed_(1) {
  adopt(values, count);
}

[[gnu::always_inline]] inline ArrayObject::ArrayObject(DispatchTable* table, ScriptObject* prototype,
                                                      const ScriptValue* values, uint32_t count)
    : ScriptObject(table, prototype), denseFilled_(count), length_(count), packedLength_(count), packed_(1) {
  adopt(values, count);
}

// Takes over the references in values without counting them. The constructors set denseFilled_ to
// count unseen, so values must contain no holes; a 0 word would make the store look fuller than it
// is to the density rule.
ArrayObject* ArrayObject::createAdopting(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values,
                                         uint32_t count, bool heldByMaker) {
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(ArrayObject) ? size - sizeof(ArrayObject) : 0;
  // This way the object's memory is not cleared by the allocator, so what the constructor does not
  // write has to be zeroed by hand. The plain way below relies on the allocation for that.
  if (heldByMaker) {
    void* memory = allocCountedInLine<false>(table->gc(), sizeof(ArrayObject) + extra, kAllocFlags);
    // The slots past the array's fields start zero, by word stores (a call to clear a word or two costs more).
    for (size_t at = sizeof(ArrayObject); at < sizeof(ArrayObject) + extra; at += sizeof(uint64_t))
      *reinterpret_cast<uint64_t*>(static_cast<char*>(memory) + at) = 0;
    return ::new (memory) ArrayObject(table, prototype, values, count, HeldByMaker{});
  }
  return new (table->gc(), kAllocFlags, extra) ArrayObject(table, prototype, values, count);
}

// Reaped: the memory is zeroed before it is used again, so the values are let go of and nothing is cleared. One
// value (a one-row result's list, whose row is most often handed to the reap's next turn) without the range's call.
[[gnu::always_inline]] inline void ArrayObject::releaseValuesForReap(GC* gc) {
  if (!inline_) {
    dense_.~ValueList();
  } else if (const uint32_t n = inlineLength(); n == 1) {
    if (const ScriptValue v = inlineSlots_[0]; isCountedValue(v)) gc->countDownReaped(uintptr_t(v));
  } else {
    releaseValueRange(inlineSlots_, n);
  }
}

// Fast teardown of an array that is being reaped: the element references go first, then those the
// base class holds. No fields are reset, unlike in the destructor.
void ArrayObject::reapArray(GC* gc, RefCountedObject* obj) {
  auto* a = static_cast<ArrayObject*>(obj);
  // The base's test first: where it fails, the destructor has the whole object.
  if (!a->releasesForReap(gc)) {
    gcDestroyReaped(gc, obj);
    return;
  }
  a->releaseValuesForReap(gc);
  a->releaseReferencesForReap(gc);
}

ArrayObject::~ArrayObject() {
  // When the memory is freed straight after this, nobody reads the fields again, so the references
  // are dropped and the resetting below is skipped.
  if (GC* gc = GC::of(this); gc->isFreedRightAfterDestruction(this)) {
    releaseValuesForReap(gc);
    return;
  }
  if (inline_) {
    // One value is let go of in place, without the range's call.
    if (const uint32_t n = inlineLength(); n == 1) {
      const ScriptValue v = inlineSlots_[0];
      // The slot is emptied before its reference is dropped, so whatever the release sets off
      // finds no stale value here.
      inlineSlots_[0] = 0;
      if (isCountedValue(v)) {
        uintptr_t word = uintptr_t(v & ~kTagMask);
        releaseCountedRef(&word);
      }
    } else {
      releaseValueRange(inlineSlots_, n);
    }
    inlineCount_ = 0;
  } else {
    dense_.~ValueList();
  }
  // The remaining fields are set to those of an empty dense array, in case the object is still
  // looked at before its memory goes.
  denseBase_ = 0;
  denseFilled_ = 0;
  length_ = 0;
  packedLength_ = 0;
}

// The elements are all shaded in the first step, at cursor 0. Later cursors belong to the base
// class's own tracing, which also decides the return value.
bool ArrayObject::trace(GC* gc, size_t cursor) {
  if (cursor == 0) {
    if (inline_) {
      // As a list block traces its words: tags 1, 2, 3, 4 and 7 carry an object.
      for (uint32_t i = 0, n = inlineLength(); i < n; ++i) {
        const uint64_t v = inlineSlots_[i];
        if (v >= 8 && ((0x9Eu >> (v & 7)) & 1)) gc->shadeObject(reinterpret_cast<const void*>(v & ~uint64_t{7}));
      }
    } else {
      dense_.trace(gc);
    }
  }
  return ScriptObject::trace(gc, cursor);
}

size_t ArrayObject::memorySize() {
  // A size asked for during construction cannot be computed, since inline_ and the list may not be
  // settled. The query gets 0 and leaves a flag that the constructor clears.
  if (!constructed_) {
    sizeQueryPending_ = 1;
    return 0;
  }
  // Inline elements are part of the object and add nothing. A list adds its capacity plus the
  // header words, at 8 bytes each.
  if (inline_) return ScriptObject::memorySize();
  return ScriptObject::memorySize() + (static_cast<size_t>(dense_.capacity()) + ListData::kHeaderWords) * 8;
}

// ---- the inline store -----------------------------------------------------------------------

uint32_t ArrayObject::inlineLength() const {
  // The count bounds raw reads of inlineSlots_, so a value past the array ends the process here
  // before it is used.
  if (inlineCount_ > kInlineSlots) abortOnCorruption();
  return inlineCount_;
}

void ArrayObject::moveOutOfObject(uint32_t capacity) {
  const uint32_t n = inlineLength();
  // 1. The block first: its allocation may mark or reap, and the words are still inline meanwhile.
  ValueList* list = ::new (&dense_) ValueList(gc(), std::max({capacity, n, kInlineSlots}));
  // 2. The values move in with their counts (barriered as adds are while marking).
  list->addAdopted(inlineSlots_, n, n);
  // The list already owns the references, so the inline words are wiped without releasing them.
  // Wiping also restores the rule that inline words past the count are 0, which appendHoles relies
  // on.
  inline_ = 0;
  inlineCount_ = 0;
  std::memset(static_cast<void*>(inlineSlots_), 0, sizeof(inlineSlots_));
}

void ArrayObject::growDense(uint32_t required) {
  if (inline_) moveOutOfObject(required);
  else dense_.grow(required);
}

// Adds one word to the end of the store and nothing more: the caller updates denseFilled_, length_
// and packedLength_. When the inline words are full, denseList supplies the list to add to.
void ArrayObject::appendDense(ScriptValue value) {
  if (inline_ && inlineLength() < kInlineSlots) {
    storeValueInit(gc(), this, &inlineSlots_[inlineCount_], value);
    ++inlineCount_;
    return;
  }
  denseList().add(value);
}

// Empties the store but leaves denseBase_ and denseFilled_ alone, so callers reset those
// themselves.
void ArrayObject::clearDense() {
  if (!inline_) {
    dense_.clear();
    return;
  }
  const uint32_t n = inlineLength();
  // The count drops before the references do, so the array already reads as empty while they are
  // released.
  inlineCount_ = 0;
  releaseValueRange(inlineSlots_, n);
}

// ---- helpers ------------------------------------------------------------------------------

bool ArrayObject::isArrayIndexName(ScriptValue name, uint32_t* index) {
  if (isIntValue(name)) {
    int64_t i = valueIntPayload(name);
    if (i < 0 || i > int64_t{0xFFFFFFFF}) return false;
    *index = static_cast<uint32_t>(i);
    return true;
  }
  if (isStringValue(name)) return valueString(name)->toArrayIndex(index);
  return false;
}

bool ArrayObject::inDense(uint32_t index, uint32_t* slot) const {
  if (denseBase_ < 0) return false;
  // An index below the base wraps to a huge number and fails the length test, so one comparison
  // covers both ends. With base 4, index 2 gives 4294967294, while index 6 gives slot 2.
  uint32_t k = index - static_cast<uint32_t>(denseBase_);
  if (k >= denseLength()) return false;
  *slot = k;
  return true;
}

// Replaces a word inside the run. denseFilled_ is the caller's to adjust, since only the caller
// knows whether a hole was filled or made.
void ArrayObject::setSlot(uint32_t slot, ScriptValue value) {
  storeValueWithBarrier(gc(), denseContainer(), &slots()[slot], value);
}

void ArrayObject::appendHoles(uint32_t count) {
  if (count == 0) return;
  // The inline words past the length are 0 already: holes.
  if (inline_ && count <= kInlineSlots - inlineLength()) {
    inlineCount_ = static_cast<uint8_t>(inlineCount_ + count);
    return;
  }
  // A null source inserts holes. denseFilled_ stays as it is, since holes are not counted.
  denseList(denseLength() + count).insertValues(denseLength(), nullptr, count);
}

// The density rule: a store of `size` slots stays dense when it is small or
// at most `budget` (four times the filled slots plus a margin).
bool ArrayObject::denseAllowed(uint64_t size, uint64_t budget) {
  // Up to 32 slots are dense however empty they are. With 10 filled slots and a margin of 8 the
  // budget is 48, so 48 slots stay dense and 49 do not. The 2^31 limit matches denseBase_, which
  // is signed.
  return size < 33 || (size < (uint64_t{1} << 31) && budget >= size);
}

void ArrayObject::raiseCannotCreate(uint32_t index, ErrorId id) {
  // storeAt and unshift simply run on after calling this, so they depend on the throw to leave the
  // method.
  throwError(this, id, index < kSmallIndexLimit ? core()->decimalStringOfUint(index) : core()->internUintString(index),
             traits());
}

// Into the dynamic table under the index key (the base class's rules, without
// coming back through this class's overrides).
void ArrayObject::putDynamic(uint32_t index, ScriptValue value) {
  if (index < kSmallIndexLimit) {
    ScriptObject::setByIndex(index, value);
  } else {
    ScriptObject::setByValue(stringToValue(core()->internUintString(index)), value);
  }
}

void ArrayObject::storeSparse(uint32_t index, ScriptValue value) {
  // Index 4294967295 is stored as a plain key without raising the length, because index + 1 would
  // wrap to 0.
  if (index != 0xFFFFFFFFu && length_ <= index) length_ = index + 1;
  putDynamic(index, value);
}

// Moves the filled slots into the dynamic table under their full indexes and leaves length_
// unchanged. packed_ and packedLength_ are not touched here, so callers clear them first.
void ArrayObject::convertToSparse() {
  if (denseBase_ < 0) return;
  uint32_t n = denseLength();
  uint32_t base = static_cast<uint32_t>(denseBase_);
  for (uint32_t k = 0; k < n; ++k) {
    ScriptValue v = slots()[k];
    // Holes are skipped, so they remain absent in sparse mode. The table takes its reference
    // before clearDense drops the one in the run.
    if (v != 0) putDynamic(base + k, v);
  }
  clearDense();
  denseBase_ = kSparse;
  denseFilled_ = 0;
}

// Empties the store and marks the array as one that refuses elements by index: storeAt throws in
// this state and setLength does nothing.
void ArrayObject::makeSealed() {
  clearDense();
  denseBase_ = kSealed;
  denseFilled_ = 0;
  packed_ = 0;
  packedLength_ = 0;
}

// ---- storing ------------------------------------------------------------------------------

void ArrayObject::storeAt(uint32_t index, ScriptValue value) {
  uint32_t L = denseLength();
  uint32_t k;
  if (inDense(index, &k)) {
    // Storing over a hole raises the filled count and overwriting a value does not. The first test
    // spares reading the slot when the run has no holes.
    if (denseFilled_ < L && slots()[k] == 0) ++denseFilled_;
    setSlot(k, value);
    return;
  }
  // denseBase_ is a signed 32-bit field whose negative values are modes, so no dense run may start
  // at 2^31 or above.
  if (index >= (1u << 31) || denseBase_ < 0) {
    if (denseBase_ == kSealed) raiseCannotCreate(index);
    if (denseBase_ >= 0) {
      packed_ = 0;
      packedLength_ = 0;
      convertToSparse();
    }
    storeSparse(index, value);
    return;
  }
  if (length_ <= index) length_ = index + 1;
  uint32_t base = static_cast<uint32_t>(denseBase_);
  k = index - base;
  if (index >= base && k == L) {
    if (packed_) packedLength_ = k + 1;
    ++denseFilled_;
    appendDense(value);
    return;
  }
  if (L == 0) {
    // An empty store may start anywhere: storing at 1000 in an empty array sets the base to 1000
    // and uses one slot, with length 1001. The holes below the base take no memory but do end
    // packed mode.
    denseBase_ = static_cast<int32_t>(index);
    if (index == 0 && packed_) packedLength_ = 1;
    if (index != 0) packed_ = 0;
    ++denseFilled_;
    appendDense(value);
    return;
  }
  if (index > base + L) {
    packed_ = 0;
    packedLength_ = 0;
    // With three values at 0 to 2, a store at 20 needs 21 slots, is under 33 and stays dense. A
    // store at 100 needs 101 against a budget of 3 * 4 + 8 = 20, so the array goes sparse.
    if (denseAllowed(uint64_t{k} + 1, uint64_t{denseFilled_} * 4 + 8)) {
      ++denseFilled_;
      // The holes reach up to and include slot k, which is then overwritten. For k = 20 and L = 3
      // that is 18 holes.
      appendHoles(k + 1 - L);
      setSlot(k, value);
      return;
    }
  } else {  // below the dense base
    uint64_t size = uint64_t{base - index} + L;
    if (denseAllowed(size, uint64_t{denseFilled_} * 4 + 8)) {
      if (denseCapacity() < size) growDense(static_cast<uint32_t>(size));
      // All spare capacity in front is taken, not just what this index needs, so further stores at
      // falling indexes find a slot ready. With base 10, two values and capacity 8, a store at 7
      // prepends min(10, 6) = 6 holes, the base becomes 4 and the value lands in slot 3.
      uint32_t prepend = std::min(base, denseCapacity() - L);
      denseList().insertValues(0, nullptr, prepend);
      denseBase_ -= static_cast<int32_t>(prepend);
      ++denseFilled_;
      setSlot(index - static_cast<uint32_t>(denseBase_), value);
      return;
    }
  }
  packed_ = 0;
  packedLength_ = 0;
  convertToSparse();
  storeSparse(index, value);
}

// Turns a filled slot into a hole; length_ does not change. Deleting a hole also returns true.
bool ArrayObject::deleteDenseSlot(uint32_t index) {
  uint32_t k;
  if (inDense(index, &k) && slots()[k] != 0) {
    setSlot(k, 0);
    packed_ = 0;
    packedLength_ = 0;
    // When the last value goes, the run is dropped and the base returns to 0, leaving an empty
    // store that may still have a length.
    if (--denseFilled_ == 0) {
      clearDense();
      denseBase_ = 0;
    }
  }
  uint32_t L = denseLength();
  // A run over 32 slots that has become too empty goes sparse. With 40 slots, 9 filled ones still
  // pass (40 < 40 is false) and 8 do not (36 < 40).
  if (L > 32 && (L >= (1u << 31) || uint64_t{denseFilled_} * 4 + 4 < L)) convertToSparse();
  return true;
}

// ---- length -------------------------------------------------------------------------------

void ArrayObject::setLength(uint32_t newLength) {
  if (denseBase_ == kSealed) return;
  uint32_t old = length_;
  length_ = newLength;
  if (denseBase_ == kSparse) {
    ValueHashTable* table = dynamicTable();
    if (!table) return;
    // Entries are removed during the walk, so this relies on removeAt leaving the positions still
    // to be visited in place. Keys that are not indexes are kept.
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
      ScriptValue key = table->keyAt(i);
      uint32_t index;
      bool isIndex = false;
      if (isIntValue(key)) {
        int64_t v = valueIntPayload(key);
        isIndex = v >= 0 && v <= int64_t{kMaxIndex};
        index = static_cast<uint32_t>(v);
      } else if (isStringValue(key)) {
        isIndex = valueString(key)->toArrayIndex(&index);
      }
      if (isIndex && index >= newLength) table->removeAt(i);
    }
    return;
  }
  uint32_t L = denseLength();
  if (old == 0 && L == 0) {
    // The store stays empty, but the array now has holes: no longer packed.
    if (newLength != 0) {
      packed_ = 0;
      packedLength_ = 0;
    }
    return;
  }
  uint32_t base = static_cast<uint32_t>(denseBase_);
  if (newLength < old) {
    // The new end lies at or before the first slot, so no element survives.
    if (newLength <= base) {
      clearDense();
      denseBase_ = 0;
      denseFilled_ = 0;
      packedLength_ = 0;
    } else if (newLength - base < L) {
      // The cut falls inside the run. With base 4 and 3 slots, a new length of 6 keeps 2 slots.
      const uint32_t kept = newLength - base;
      if (inline_) {
        const uint32_t n = inlineLength();
        // The count is lowered first, so the dropped words are outside the array while their
        // references are released.
        inlineCount_ = static_cast<uint8_t>(kept);
        releaseValueRange(inlineSlots_ + kept, n - kept);
      } else {
        dense_.resize(kept);
      }
      uint32_t filled = 0;
      // The cut part may have held holes, so the filled count is taken afresh from what remains.
      for (uint32_t k = 0; k < newLength - base; ++k) filled += slots()[k] != 0;
      denseFilled_ = filled;
    }
    if (packed_) packedLength_ = newLength;
  } else if (newLength > old) {
    packed_ = 0;
    packedLength_ = 0;
    uint64_t size = uint64_t{newLength} - base;
    // Growing three values to length 10 adds 7 holes. Growing them to 100 exceeds the budget of 3
    // * 4 + 4 = 16 and goes sparse.
    if (!denseAllowed(size, uint64_t{denseFilled_} * 4 + 4)) {
      convertToSparse();
    } else if (size > L) {
      appendHoles(static_cast<uint32_t>(size) - L);
    }
  }
}

// Appends values together with their references. On false nothing was taken and the caller still
// owns them: that is the answer for a store that is not dense, for holes behind the run and for a
// length that would pass 4294967295.
bool ArrayObject::pushAdopted(const ScriptValue* values, uint32_t count) {
  if (denseBase_ < 0) return false;
  const uint32_t L = denseLength();
  if (uint64_t{static_cast<uint32_t>(denseBase_)} + L != length_ || uint64_t{length_} + count > 0xFFFFFFFFu) {
    return false;
  }
  uint32_t filled = 0;
  for (uint32_t i = 0; i < count; ++i) filled += values[i] != 0;
  // Asks for half as much room again as the present run, so repeated pushes do not each
  // reallocate. A run of 100 reserves 150.
  const uint64_t reserve = std::min<uint64_t>(uint64_t{L} + L / 2, 0x0FFFFFFFu);
  denseList().addAdopted(values, count, static_cast<uint32_t>(reserve));
  denseFilled_ += filled;
  length_ += count;
  if (packed_) packedLength_ += count;
  return true;
}

// Rearranges a full store in place, so that slot i receives the value that was at order[i]. Order
// must name each slot from 0 to n - 1 exactly once: reference counts are not touched, and a
// repeated or left-out slot would make them wrong.
bool ArrayObject::permuteDense(const uint32_t* order, uint32_t n) {
  if (denseBase_ != 0 || denseLength() != n || length_ != n || denseFilled_ != n) return false;
  ScriptValue* words = slots();
  std::vector<ScriptValue> before(words, words + n);
  for (uint32_t i = 0; i < n; ++i) words[i] = before[order[i]];
  GC* gc = GC::of(this);
  // A value may have moved into a part the marker has already passed, so during marking the moved
  // references are reported again.
  if (gc->isMarking()) {
    for (uint32_t i = 0; i < n; ++i) {
      const ScriptValue v = words[i];
      const uint32_t tag = valueTag(v);
      if (v != kUndefinedValue && ((tag >= TAG_OBJECT && tag <= TAG_SPECIAL) || tag == TAG_DOUBLE)) {
        gc->barrierStore(denseContainer(), reinterpret_cast<const void*>(v));
      }
    }
  }
  return true;
}

// Only a hint: a sparse or sealed array, a capacity that is already enough or a request above the
// limit leaves the store as it is.
void ArrayObject::reserveDense(uint32_t n) {
  if (denseBase_ < 0 || n <= denseCapacity() || n > 0x0FFFFFFFu) return;
  growDense(n);
}

uint32_t ArrayObject::push(const ScriptValue* values, int32_t count) {
  if (count <= 0) return getLength();
  uint32_t n = static_cast<uint32_t>(count);
  if (denseBase_ < 0) {
    for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
    return getLength();
  }
  uint32_t L = denseLength();
  uint64_t end = uint64_t{static_cast<uint32_t>(denseBase_)} + L;
  // There are holes between the run and the length. They must become real slots first, or the new
  // values would land too low: with 3 slots and length 5, two holes are added so that the value
  // takes index 5.
  if (end != length_) {
    packed_ = 0;
    packedLength_ = 0;
    uint64_t size = uint64_t{length_} - static_cast<uint32_t>(denseBase_) + n;
    if (!denseAllowed(size, (uint64_t{denseFilled_} + n) * 4 + 4)) {
      convertToSparse();
      for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
      return getLength();
    }
    if (denseCapacity() < size) growDense(static_cast<uint32_t>(size));
    appendHoles(static_cast<uint32_t>(length_ - end));
  }
  if (uint64_t{length_} + n > 0xFFFFFFFFu) {
    // Past the largest length: the rest goes through the general store.
    for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
    return getLength();
  }
  for (uint32_t i = 0; i < n; ++i) {
    appendDense(values[i]);
    if (values[i] != 0) ++denseFilled_;
  }
  length_ += n;
  if (packed_) packedLength_ += n;
  return getLength();
}

ScriptValue ArrayObject::pop() {
  if (length_ == 0) return kUndefinedValue;
  if (denseBase_ < 0) {
    // The value is read before setLength removes its key from the table.
    ScriptValue v = getByIndex(length_ - 1);
    setLength(length_ - 1);
    return v;
  }
  ScriptValue result = kUndefinedValue;
  uint32_t L = denseLength();
  // Only a dense store that reaches the length holds the last element.
  if (L != 0 && uint64_t{static_cast<uint32_t>(denseBase_)} + L == length_) {
    ScriptValue v = slots()[L - 1];
    if (v != 0) {
      result = v;
      --denseFilled_;
    }
    if (inline_) {
      --inlineCount_;
      clearValueField(&inlineSlots_[inlineCount_]);
    } else {
      dense_.removeLast();
    }
    // An emptied run gives up its base, so that the next elements do not continue from an old
    // offset.
    if (denseLength() == 0) denseBase_ = 0;
  }
  --length_;
  if (packedLength_ != 0) --packedLength_;
  return result;
}

// ---- the ScriptObject operations -----------------------------------------------------------

bool ArrayObject::ownIndexedLookup(ScriptValue name, ScriptValue* out) {
  uint32_t index, k;
  // A hole does not count as found, so the caller goes on to the base class's lookup.
  if (isArrayIndexName(name, &index) && inDense(index, &k) && slots()[k] != 0) {
    *out = slots()[k];
    return true;
  }
  // The name is compared by address with the core's own length string, not by its text. A sealed
  // array is excluded by the mode test.
  if (isStringValue(name) && valueString(name) == core()->lengthStr && denseBase_ >= kSparse) {
    *out = uintToValue(length_);
    return true;
  }
  return false;
}

ScriptValue ArrayObject::getByValue(ScriptValue name) {
  ScriptValue v;
  if (ownIndexedLookup(name, &v)) return v;
  return ScriptObject::getByValue(name);
}

void ArrayObject::setByValue(ScriptValue name, ScriptValue value) {
  if (denseBase_ >= kSparse) {
    uint32_t index;
    if (isArrayIndexName(name, &index)) {
      storeAt(index, value);
      return;
    }
    if (isStringValue(name) && valueString(name) == core()->lengthStr) {
      setLength(static_cast<uint32_t>(valueToInt32(value)));
      return;
    }
  }
  ScriptObject::setByValue(name, value);
}

bool ArrayObject::deleteByValue(ScriptValue name) {
  uint32_t index, k;
  if (isArrayIndexName(name, &index) && inDense(index, &k)) return deleteDenseSlot(index);
  return ScriptObject::deleteByValue(name);
}

// Inside the run the slot alone decides, so a hole answers false without asking the base class.
bool ArrayObject::hasByValue(ScriptValue name) {
  uint32_t index, k;
  if (isArrayIndexName(name, &index) && inDense(index, &k)) return slots()[k] != 0;
  return ScriptObject::hasByValue(name);
}

ScriptValue ArrayObject::getByIndex(uint32_t index) {
  // A small array's element, in its inline words (a count past them is read apart, where it ends the process).
  if (inline_ && denseBase_ >= 0) {
    const uint32_t k = index - static_cast<uint32_t>(denseBase_);
    if (k < inlineCount_ && inlineCount_ <= kInlineSlots && inlineSlots_[k] != 0) return inlineSlots_[k];
  }
  return getByIndexApart(index);
}

ScriptValue ArrayObject::getByIndexApart(uint32_t index) {
  uint32_t k;
  if (inDense(index, &k) && slots()[k] != 0) return slots()[k];
  return ScriptObject::getByIndex(index);
}

void ArrayObject::setByIndex(uint32_t index, ScriptValue value) { storeAt(index, value); }

bool ArrayObject::deleteByIndex(uint32_t index) {
  uint32_t k;
  if (inDense(index, &k)) return deleteDenseSlot(index);
  return ScriptObject::deleteByIndex(index);
}

bool ArrayObject::hasByIndex(uint32_t index) {
  uint32_t k;
  if (inDense(index, &k)) return slots()[k] != 0;
  return ScriptObject::hasByIndex(index);
}

uint32_t ArrayObject::readLength() {
  // Only a plain Array answers from length_. Other classes go through the base class, so their
  // reported length can differ; the dense bulk methods compare the two before they start.
  if (builtinTypeOf(traits()) == BuiltinType::Array) return getLength();
  return ScriptObject::readLength();
}

void ArrayObject::writeLength(uint32_t length) {
  if (builtinTypeOf(traits()) == BuiltinType::Array) {
    setLength(length);
    return;
  }
  ScriptObject::writeLength(length);
}

void ArrayObject::debugPrint(TextWriter& writer) {
  writer.write("[]@").writeHexLower(reinterpret_cast<uintptr_t>(this));
}

bool ArrayObject::getDynamicOwnProperty(ScriptValue key, ScriptValue* out) {
  if (ownIndexedLookup(key, out)) return true;
  return ScriptObject::getDynamicOwnProperty(key, out);
}

}  // namespace qz

// ---- more of the storage ---------------------------------------------------------------------

namespace qz {

// Recomputes the filled count after a change that does not track how many holes came or went, as
// in spliceDense.
void ArrayObject::recountFilled() {
  uint32_t filled = 0;
  uint32_t n = denseLength();
  for (uint32_t k = 0; k < n; ++k) filled += slots()[k] != 0;
  denseFilled_ = filled;
}

// Makes a packed, empty array of the builtin Array class for a result, whatever the class of this
// array.
ArrayObject* ArrayObject::newResultArray(uint32_t capacity) {
  ClassClosure* cls = nullptr;
  if (const ClassRuntimeServices* s = core()->classRuntimeServices(); s && s->builtinClass && toplevel())
    cls = s->builtinClass(toplevel(), builtinClassIndex(BuiltinClass::Array));
  if (cls && cls->instanceTable()) return create(cls->instanceTable(), cls->prototype(), capacity, true);
  // Without the builtin classes (storage tests) results share this object's type.
  return create(dispatchTable(), delegate(), capacity, true);
}

uint32_t ArrayObject::unshift(const ScriptValue* values, int32_t count) {
  if (count <= 0) return getLength();
  uint32_t n = static_cast<uint32_t>(count);
  if (denseBase_ > 0) {
    uint32_t L = denseLength();
    uint64_t size = uint64_t{L} + n + static_cast<uint32_t>(denseBase_);
    if (denseAllowed(size, (uint64_t{denseFilled_} + n) * 4 + 4)) {
      // The holes in front of the base become real slots so that the run starts at 0: with base 3,
      // three are inserted. The new values then go in front of them.
      denseList().insertValues(0, nullptr, static_cast<uint32_t>(denseBase_));
      denseBase_ = 0;
      packed_ = 0;
      packedLength_ = 0;
    } else {
      packed_ = 0;
      packedLength_ = 0;
      convertToSparse();
    }
  }
  if (denseBase_ == 0 && uint64_t{length_} + n <= 0xFFFFFFFFu) {
    denseList().insertValues(0, values, n);
    for (uint32_t i = 0; i < n; ++i) denseFilled_ += values[i] != 0;
    length_ += n;
    if (packed_) packedLength_ += n;
    return getLength();
  }
  if (denseBase_ == kSealed) {
    raiseCannotCreate(0);
  }
  // Sparse: move every element up by n (holes become undefined values).
  if (denseBase_ >= 0) {
    packed_ = 0;
    packedLength_ = 0;
    convertToSparse();
  }
  uint32_t m = getLength();
  // Works from the top down, since going upwards would overwrite elements not yet moved. With
  // length 3 and two new values, 2 goes to 4, 1 to 3 and 0 to 2.
  for (uint32_t i = m; i > 0; --i) storeAt(i - 1 + n, getByIndex(i - 1));
  for (uint32_t i = 0; i < n; ++i) storeAt(i, values[i]);
  setLength(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m} + n, 0xFFFFFFFFu)));
  return getLength();
}

// Appends src in one block. On false no element was added, though this array may have been turned
// sparse, and the caller has to append in another way.
bool ArrayObject::appendArrayDense(ArrayObject* src) {
  if (denseBase_ < 0 || src->denseBase_ < 0) return false;
  if (length_ != readLength() || src->length_ != src->readLength()) return false;
  uint64_t total = uint64_t{length_} + src->length_;
  if (total > 0xFFFFFFFFu) return false;
  if (!denseAllowed(total, (uint64_t{denseFilled_} + src->denseFilled_) * 4 + 4)) {
    packed_ = 0;
    packedLength_ = 0;
    convertToSparse();
    return false;
  }
  if (!src->packed_) {
    packed_ = 0;
    packedLength_ = 0;
  }
  // An empty destination store starts at index 0.
  if (denseLength() == 0) denseBase_ = 0;
  uint32_t L = denseLength();
  // Counts the holes between the two runs: those behind this run plus those in front of the
  // source's. With 2 slots, length 4 and a source base of 1 the gap is 3, so the first source
  // value lands at index 5.
  uint32_t gap = static_cast<uint32_t>(src->denseBase_) + (length_ - (static_cast<uint32_t>(denseBase_) + L));
  uint32_t srcL = src->denseLength();
  if (src == this) {
    // Appending an array to itself: copy first, the store moves as it grows.
    ValueList copy(gc(), srcL, srcL ? slots() : nullptr);
    uint32_t filled = denseFilled_;
    uint32_t len = length_;
    if (gap) {
      appendHoles(gap);
      packed_ = 0;
      packedLength_ = 0;
    }
    denseList().insertValues(denseLength(), srcL ? reinterpret_cast<ScriptValue*>(copy.elements()) : nullptr, srcL);
    denseFilled_ += filled;
    length_ += len;
    if (packed_) packedLength_ += srcL;
    return true;
  }
  if (gap) {
    appendHoles(gap);
    packed_ = 0;
    packedLength_ = 0;
  }
  if (srcL) denseList().insertValues(denseLength(), src->slots(), srcL);
  denseFilled_ += src->denseFilled_;
  length_ += src->length_;
  if (packed_) packedLength_ += srcL;
  return true;
}

// Reverses the run and swaps the holes around it. With base 2, 3 slots and length 9, the 4 holes
// behind become the new base and 2 holes are left behind.
bool ArrayObject::reverseDense() {
  if (denseBase_ < 0) return false;
  uint32_t L = denseLength();
  if (L == 0) return true;
  // Reversed, the holes behind the run come in front of it and those in
  // front go behind it.
  uint32_t trailing = length_ - (static_cast<uint32_t>(denseBase_) + L);
  // The count of holes behind becomes denseBase_, which cannot hold more than 2^31 - 1.
  if (trailing > 0x7FFFFFFFu) return false;
  denseList().reverse();
  denseBase_ = static_cast<int32_t>(trailing);
  if (trailing) {
    packed_ = 0;
    packedLength_ = 0;
  }
  return true;
}

// Removes the first element into out. On false nothing has changed, and out is not written.
bool ArrayObject::shiftDense(ScriptValue* out) {
  if (denseBase_ < 0 || length_ == 0 || length_ != readLength()) return false;
  if (denseLength() == 0) {
    // Only holes: everything moves down one.
    *out = kUndefinedValue;
  } else if (denseBase_ > 0) {
    // Index 0 is a hole in front of the run, so lowering the base moves the elements down without
    // touching them.
    denseBase_ -= 1;
    *out = kUndefinedValue;
  } else {
    ScriptValue v = slots()[0];
    if (v != 0) {
      *out = v;
      --denseFilled_;
    } else {
      *out = kUndefinedValue;
    }
    denseList().removeAt(0);
    if (denseLength() == 0) denseBase_ = 0;
    if (packedLength_ != 0) --packedLength_;
  }
  --length_;
  return true;
}

// Puts the elements of src in front of this array's own. On false no element was inserted, though
// this array may have been turned sparse. An array cannot be put in front of itself this way.
bool ArrayObject::unshiftArrayDense(ArrayObject* src) {
  if (denseBase_ < 0 || src->denseBase_ < 0 || src == this) return false;
  if (length_ != readLength() || src->length_ != src->readLength()) return false;
  uint32_t c = src->length_;
  if (uint64_t{length_} + c > 0xFFFFFFFFu) return false;
  uint32_t L = denseLength();
  // An empty store with a length stands for holes the moved run cannot
  // describe; the generic path handles it.
  if (L == 0 && length_ != 0) return false;
  uint32_t srcL = src->denseLength();
  uint32_t srcBase = static_cast<uint32_t>(src->denseBase_);
  // Counts the holes between the end of the source's run and the start of this one after it moves
  // up by c. A source with 2 slots and length 4 before a run at base 1 gives 1 + 4 - 2 = 3.
  uint64_t gap = uint64_t{static_cast<uint32_t>(denseBase_)} + c - (uint64_t{srcBase} + srcL);
  if (srcL == 0) {
    // The source holds only holes: the run just moves up.
    if (L != 0 && uint64_t{static_cast<uint32_t>(denseBase_)} + c > 0x7FFFFFFFu) return false;
    if (L != 0) denseBase_ += static_cast<int32_t>(c);
    length_ += c;
    if (c) {
      packed_ = 0;
      packedLength_ = 0;
    }
    return true;
  }
  if (gap != 0 && L != 0) {
    uint64_t size = uint64_t{L} + gap + srcL;
    if (!denseAllowed(size, (uint64_t{denseFilled_} + src->denseFilled_) * 4 + 4)) {
      packed_ = 0;
      packedLength_ = 0;
      convertToSparse();
      return false;
    }
  }
  if (!src->packed_ || gap != 0) {
    packed_ = 0;
    packedLength_ = 0;
  }
  if (L != 0) {
    // The holes go in first and the source's run in front of them, which leaves the order source,
    // gap, old run. The combined run then starts at the source's base.
    denseList().insertValues(0, nullptr, static_cast<uint32_t>(gap));
    if (srcL) denseList().insertValues(0, src->slots(), srcL);
    denseBase_ = static_cast<int32_t>(srcBase);
  } else {
    denseList().insertValues(0, src->slots(), srcL);
    denseBase_ = static_cast<int32_t>(srcBase);
  }
  denseFilled_ += src->denseFilled_;
  length_ += c;
  if (packed_) packedLength_ += c;
  return true;
}

// Replaces deleteCount elements at start with values from args, beginning at argsOffset, and
// returns the removed ones as a new array. Null means nothing was changed and the range has to be
// handled another way.
ArrayObject* ArrayObject::spliceDense(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                                      uint32_t argsOffset) {
  if (!args || denseBase_ < 0 || args->denseBase_ != 0) return nullptr;
  uint32_t L = denseLength();
  uint32_t base = static_cast<uint32_t>(denseBase_);
  if (L == 0 && length_ != 0) return nullptr;  // holes the dense run cannot hold
  if (start < base || uint64_t{start} + deleteCount > uint64_t{base} + L) return nullptr;
  uint32_t argsL = args->denseLength();
  // The insert count is cut to what args has: with 5 slots, offset 2 and a request for 4, only 3
  // are inserted.
  uint32_t m = argsOffset < argsL ? std::min(argsL - argsOffset, insertCount) : 0;
  if (uint64_t{length_} + m - deleteCount > 0xFFFFFFFFu) return nullptr;
  // 1. The removed run becomes the result.
  ArrayObject* removed = newResultArray(deleteCount);
  uint32_t k = start - base;
  // The removed values are copied out before the splice below overwrites or shifts them. A hole is
  // copied as a hole.
  if (deleteCount) removed->denseList(deleteCount).insertValues(0, slots() + k, deleteCount);
  removed->recountFilled();
  removed->length_ = deleteCount;
  removed->packed_ = packed_;
  removed->packedLength_ = packed_ ? deleteCount : 0;
  if (!args->packed_) {
    packed_ = 0;
    packedLength_ = 0;
  }
  // 2. The argument values replace it.
  if (args == this) {
    // The values come from the run being spliced, which moves while it is changed, so they are
    // copied first.
    ValueList copy(gc(), m, m ? slots() + argsOffset : nullptr);
    denseList().splice(k, m, deleteCount, m ? reinterpret_cast<ScriptValue*>(copy.elements()) : nullptr);
  } else {
    denseList().splice(k, m, deleteCount, m ? args->slots() + argsOffset : nullptr);
  }
  recountFilled();
  length_ = length_ + m - deleteCount;
  if (packed_) packedLength_ = packedLength_ + m - deleteCount;
  if (denseLength() == 0) denseBase_ = 0;
  return removed;
}

// Inserts one value and moves the rest up. The index may lie just past the run's end but not
// beyond it, as no gap is filled here.
bool ArrayObject::insertDense(uint32_t index, ScriptValue value) {
  if (denseBase_ < 0 || length_ == 0xFFFFFFFFu) return false;
  uint32_t L = denseLength();
  uint32_t base = static_cast<uint32_t>(denseBase_);
  if (L == 0 && length_ != 0) return false;
  if (index < base || uint64_t{index} > uint64_t{base} + L) return false;
  denseList().insertValues(index - base, &value, 1);
  if (value != 0) ++denseFilled_;
  ++length_;
  if (packed_) ++packedLength_;
  return true;
}

// Takes out the slot itself and closes the gap, so the length falls by one, unlike
// deleteDenseSlot, which leaves a hole. A hole is reported as undefined.
bool ArrayObject::removeDense(uint32_t index, ScriptValue* out) {
  uint32_t k;
  if (!inDense(index, &k)) return false;
  ScriptValue v = slots()[k];
  *out = v != 0 ? v : kUndefinedValue;
  if (v != 0) --denseFilled_;
  denseList().removeAt(k);
  --length_;
  if (packed_ && packedLength_) --packedLength_;
  if (denseLength() == 0) denseBase_ = 0;
  return true;
}

// Copies the run's raw words into collector memory, holes as 0 and without raising counts. An
// empty run gives null, and slot 0 of the buffer stands for index denseBase_.
ScriptValue* ArrayObject::copyDenseToBuffer() {
  uint32_t L = denseLength();
  if (L == 0) return nullptr;
  // Keeps the byte size within 32 bits: 0x1FFFFFFF * 8 is 0xFFFFFFF8.
  if (L > 0x1FFFFFFFu) abortContainerTooLarge(gc());
  auto* out = static_cast<ScriptValue*>(gc()->alloc(size_t{L} * 8, HoldsPointers | ZeroFill));
  for (uint32_t k = 0; k < L; ++k) out[k] = slots()[k];
  return out;
}

// ---- enumeration -------------------------------------------------------------------------

int32_t ArrayObject::nextNameIndex(int32_t index) {
  if (index < 0) return 0;
  uint32_t L = denseBase_ >= 0 ? denseLength() : 0;
  uint32_t i = static_cast<uint32_t>(index);
  for (uint32_t k = i; k < L; ++k) {
    if (slots()[k] != 0) return static_cast<int32_t>(k + 1);
  }
  int32_t next = ScriptObject::nextNameIndex(static_cast<int32_t>(i > L ? i - L : 0));
  return next ? next + static_cast<int32_t>(L) : 0;
}

ScriptValue ArrayObject::nextName(int32_t index) {
  uint32_t L = denseBase_ >= 0 ? denseLength() : 0;
  // Position 1 is the first slot, so with base 5 it names index 5.
  if (index >= 1 && static_cast<uint32_t>(index) <= L)
    return uintToValue(static_cast<uint32_t>(denseBase_) + static_cast<uint32_t>(index) - 1);
  return ScriptObject::nextName(index - static_cast<int32_t>(L));
}

ScriptValue ArrayObject::nextValue(int32_t index) {
  uint32_t L = denseBase_ >= 0 ? denseLength() : 0;
  if (index >= 1 && static_cast<uint32_t>(index) <= L) {
    ScriptValue v = slots()[index - 1];
    return v != 0 ? v : kUndefinedValue;
  }
  return ScriptObject::nextValue(index - static_cast<int32_t>(L));
}

bool ArrayObject::isEnumerableByValue(ScriptValue name) {
  uint32_t index;
  // An index is enumerable when it has an element. 4294967295 is treated as an ordinary name and
  // left to the base class.
  if (isArrayIndexName(name, &index) && index != 0xFFFFFFFFu) return hasByIndex(index);
  return ScriptObject::isEnumerableByValue(name);
}

// ---- the sealed variant ------------------------------------------------------------------

SealedArrayObject* SealedArrayObject::create(DispatchTable* table, ScriptObject* prototype) {
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(SealedArrayObject) ? size - sizeof(SealedArrayObject) : 0;
  return new (table->gc(), kAllocFlags, extra) SealedArrayObject(table, prototype);
}

// The base constructor may have put the store in the sealed mode, in which dense operations refuse
// to run. Returning the base to 0 lets calls such as an empty splice work on an empty run.
SealedArrayObject::SealedArrayObject(DispatchTable* table, ScriptObject* prototype)
    : ArrayObject(table, prototype, 0, false) {
  // The overrides keep elements out; the store itself stays in dense form.
  denseBase_ = 0;
}

ScriptValue SealedArrayObject::getByValue(ScriptValue name) { return ScriptObject::getByValue(name); }

void SealedArrayObject::setByValue(ScriptValue name, ScriptValue) { throwCannotCreateProperty(name); }

bool SealedArrayObject::deleteByValue(ScriptValue) { return false; }

bool SealedArrayObject::hasByValue(ScriptValue) { return false; }

bool SealedArrayObject::isEnumerableByValue(ScriptValue) { return false; }

void SealedArrayObject::setEnumerableByValue(ScriptValue name, bool) { throwCannotCreateProperty(name); }

ScriptValue SealedArrayObject::getByIndex(uint32_t index) {
  String* name = nullptr;
  // Asks whether a string for this number already exists instead of creating one. If there is
  // none, the answer is undefined without a property lookup. The range test comes first because
  // the lookup takes a signed number.
  if (index > 0x7FFFFFFFu || !core()->lookupIntString(static_cast<int32_t>(index), &name)) return kUndefinedValue;
  return getByValue(stringToValue(name));
}

void SealedArrayObject::setByIndex(uint32_t index, ScriptValue) { raiseCannotCreate(index); }

bool SealedArrayObject::deleteByIndex(uint32_t) { return false; }

bool SealedArrayObject::hasByIndex(uint32_t) { return false; }

// A new length is ignored without an error, whereas a store by index throws.
void SealedArrayObject::setLength(uint32_t) {}

ArrayObject* SealedArrayObject::spliceDense(uint32_t start, uint32_t insertCount, uint32_t deleteCount,
                                            ArrayObject* args, uint32_t argsOffset) {
  // Removing elements is refused with an error. A splice that removes nothing goes to the base
  // class's method.
  if (deleteCount != 0) raiseCannotCreate(start, ErrorId::PropertyNotFound);
  return ArrayObject::spliceDense(start, insertCount, deleteCount, args, argsOffset);
}

}  // namespace qz
