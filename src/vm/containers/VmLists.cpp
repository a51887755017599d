/*
 * Implements growable lists of raw, counted and weak pointers and of tagged values, whose elements
 * sit in a separate collector-allocated block. The length is kept twice, plain in the record and
 * XORed with a cookie as the block's guard, and length() aborts when the two disagree. Insertions
 * mostly open a gap, which may replace the block, then fill the words and only then publish the
 * new length. Removals take the word out, close the hole and lower the length. The list kinds
 * differ in how a word is stored and released, while growth moves words untouched. Element
 * addresses taken before a growth must not be used after it.
 */
#include "vm/containers/VmLists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "memory/platform/VmPlatform.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/core/ValueSlots.h"

namespace qz {

namespace {

// ZeroFill matters beyond tidiness: initCounted skips null pointers without writing, so it relies
// on unused words already being zero.
constexpr uint32_t kBlockFlags = ZeroFill | HoldsPointers | ExactTrace;
constexpr uint32_t kMinCapacity = 4;

// Blocks of the three pointer kinds: elements are object or cell pointers.
class PointerListData final : public ListData {
 public:
  // Marks one step of the block. A true result means elements remain past this step, for a call
  // with the next cursor. Weak lists use this block kind too: what gets shaded there is the
  // GCWeakRef cell, not the object behind it.
  bool trace(GC* gc, size_t cursor) override {
    uint32_t first, end;
    if (!stepRange(cursor, &first, &end)) return false;
    const uint64_t* e = elements();
    for (uint32_t i = first; i < end; ++i) {
      if (e[i]) gc->shadeObject(reinterpret_cast<const void*>(e[i]));
    }
    return end < (guard ^ containerGuardCookie());
  }
};

// Blocks of ValueList: elements are tagged values.
class ValueListData final : public ListData {
 public:
  bool trace(GC* gc, size_t cursor) override {
    uint32_t first, end;
    if (!stepRange(cursor, &first, &end)) return false;
    const uint64_t* e = elements();
    for (uint32_t i = first; i < end; ++i) {
      // Tags 1, 2, 3, 4 and 7 carry an object; holes, null, integers and
      // Booleans are passed without a call.
      uint64_t v = e[i];
      // 0x9E is binary 10011110, so bits 1, 2, 3, 4 and 7 are set. A word with tag 6 shifts to 2,
      // whose low bit is 0, and is passed; tag 7 shifts to 1 and is shaded once its tag bits are
      // masked off. The test against 8 drops words that are a bare tag with no address.
      if (v >= 8 && ((0x9Eu >> (v & 7)) & 1)) gc->shadeObject(reinterpret_cast<const void*>(v & ~uint64_t{7}));
    }
    return end < (guard ^ containerGuardCookie());
  }
};

// The address holds only until the block is replaced, so callers compute it after openGap or grow.
inline uint64_t* wordAt(ListData* block, uint32_t i) { return block->elements() + i; }

}  // namespace

// ---------------------------------------------------------------------------
// Block

uint32_t ListData::capacity() const {
  // Capacity is not stored anywhere; it follows from the allocated size of the block, less the
  // header words.
  return static_cast<uint32_t>(GC::sizeOf(this) / 8 - kHeaderWords);
}

// Turns a step number into the element range it covers: cursor 2 gives 2 * kTraceStep up to 3 *
// kTraceStep, cut off at the length. On false neither output is written.
bool ListData::stepRange(size_t cursor, uint32_t* first, uint32_t* end) const {
  // The trace runs inside marking: no check here, the guard is the length.
  uint64_t length = guard ^ containerGuardCookie();
  uint64_t begin = uint64_t{cursor} * kTraceStep;
  // Covers the empty list, where even cursor 0 starts at the length, and a list that became
  // shorter between two steps.
  if (begin >= length) return false;
  *first = static_cast<uint32_t>(begin);
  *end = static_cast<uint32_t>(std::min<uint64_t>(begin + kTraceStep, length));
  return true;
}

// ---------------------------------------------------------------------------
// Shared record operations

VmListBase::VmListBase(GC* gc, uint32_t count, Kind kind) : kind_(kind) {
  // 1. Capacity max(n, 4); 8 * c - 8 must fit in 32 bits.
  uint32_t c = std::max(count, kMinCapacity);
  // Tested before the allocation, so the size computed below stays in range.
  if (c > kMaxCapacity) abortContainerTooLarge(gc);
  // 2. The block, guard for length 0. The kinds store initial elements.
  data_ = nullptr;
  ListData* block = nullptr;
  void* mem = gc->allocWithTrailer(sizeof(ListData), size_t{c} * 8, kBlockFlags);
  // The block's class decides how trace() reads its words, so it has to match the kind of the
  // list.
  if (kind == Kind::Value) {
    block = ::new (mem) ValueListData();
  } else {
    block = ::new (mem) PointerListData();
  }
  // A guard equal to the cookie encodes length 0, since 0 ^ cookie is the cookie. A trace
  // therefore visits nothing until a length is published.
  block->guard = containerGuardCookie();
  installBlock(block);
  length_ = 0;
}

// Returns a block guarded as empty and not yet attached. The caller copies the elements, installs
// the block and sets the guard to the real length.
ListData* VmListBase::newBlock(uint32_t c) const {
  GC* g = gc();
  void* mem = g->allocWithTrailer(sizeof(ListData), size_t{c} * 8, kBlockFlags);
  ListData* block = kind_ == Kind::Value ? static_cast<ListData*>(::new (mem) ValueListData())
                                         : static_cast<ListData*>(::new (mem) PointerListData());
  block->guard = containerGuardCookie();
  return block;
}

void VmListBase::installBlock(ListData* block) {
  // The record may sit in a collected object (barrier) or on the stack
  // (plain write); storePointerAt tells the two apart by address.
  GC::storePointerAt(&data_, block);
}

// Needs a block: after abandonBlock() data_ is null and this must not be called. In between two
// writes that change the length or the block, the copies differ and a call would abort.
uint32_t VmListBase::length() const {
  if ((length_ ^ containerGuardCookie()) != data_->guard) abortOnCorruption();
  return length_;
}

// Takes 64 bits so that a sum such as length + count arrives unwrapped and is rejected here
// instead of passing as a small number. It writes both copies of the length, keeping them in step.
void VmListBase::setLengthChecked(uint64_t n) {
  if (n > kMaxLength) abortContainerTooLarge(gc());
  length_ = static_cast<uint32_t>(n);
  data_->guard = length_ ^ containerGuardCookie();
}

// Replaces the block with a larger one, keeping the length. A required size of 5 gives 5 + 1 = 6
// words, and 100 gives 125.
void VmListBase::grow(uint32_t required) {
  GC* g = gc();
  // 1. A quarter more than required; the block's size must fit in 32 bits.
  uint64_t c = uint64_t{required} + required / 4;
  // The largest capacity that passes is 536870912, since 536870911 * 8 is 4294967288; one more
  // gives 4294967296, which no longer fits in 32 bits.
  if (c > 0xFFFFFFFFu || (c - 1) * 8 > 0xFFFFFFFFu) abortContainerTooLarge(g);
  // 2. and 3. The new block gets the element words as they are.
  ListData* block = newBlock(static_cast<uint32_t>(c));
  // Read before the old guard is reset below, because afterwards the check in length() would fail.
  uint32_t length = this->length();
  // A plain copy touches no reference counts: the references move to the new block, and the old
  // one is emptied by its guard without releasing anything.
  std::memcpy(block->elements(), data_->elements(), size_t{length} * 8);
  // 4. The old block is left to the collector, guarded as empty.
  data_->guard = containerGuardCookie();
  data_ = nullptr;
  installBlock(block);
  // 5. The length does not change.
  block->guard = length ^ containerGuardCookie();
  // 6.
  reportContainerStorageChanged(g, this);
}

// Makes room for k words at i and returns the position actually used; an index at or past the end,
// such as 0xFFFFFFFF, becomes the length and means append. With length 5, i 2 and k 3, words 2 to
// 4 move to 5 to 7. The length is left unchanged, so the caller fills the gap and then publishes
// oldLength + k.
uint32_t VmListBase::openGap(uint32_t i, uint32_t k, uint32_t* oldLength) {
  uint32_t length = this->length();
  *oldLength = length;
  uint64_t required = uint64_t{length} + k;
  // The clamp keeps the cast below from wrapping to a small request; a clamped value makes grow()
  // abort as too large.
  if (required > 0xFFFFFFFFu) required = 0xFFFFFFFFu;
  if (required > capacity()) grow(static_cast<uint32_t>(required));
  if (i < length) {
    GC::moveWithBarrier(gc(), data_, ListData::kHeaderWords + i + k, ListData::kHeaderWords + i, length - i, true);
  } else {
    i = length;
  }
  return i;
}

// Closes the hole at i and lowers the length by one. With length 5 and i 1, words 2 to 4 move down
// to 1 to 3. The caller has already released or cleared the word at i, as it is simply overwritten
// here.
void VmListBase::closeAt(uint32_t i, uint32_t length) {
  if (i + 1 < length) {
    GC::moveWithBarrier(gc(), data_, ListData::kHeaderWords + i, ListData::kHeaderWords + i + 1, length - 1 - i,
                        true);
  }
  setLengthChecked(length - 1);
}

// Swaps a large block for a minimal one. The length must already be 0, since nothing is copied and
// the new block is guarded as empty.
void VmListBase::shrinkAfterClear() {
  GC* g = gc();
  // Shrinking allocates, so a list whose GC is not the current one keeps its larger block.
  if (capacity() <= kMinCapacity || g != GC::current()) return;
  ListData* block = newBlock(kMinCapacity);
  data_->guard = containerGuardCookie();
  data_ = nullptr;
  installBlock(block);
  reportContainerStorageChanged(g, this);
}

// Detaches the block without releasing its elements, which destructors do beforehand. The guard is
// reset so that a trace of the leftover block finds no elements.
void VmListBase::abandonBlock() {
  data_->guard = containerGuardCookie();
  // Volatile: these run in destructors, where plain stores to the dying
  // record may be dropped, and owners still ask isDestroyed() afterwards.
  *static_cast<ListData* volatile*>(&data_) = nullptr;
  *static_cast<volatile uint32_t*>(&length_) = 0;
}

// ---------------------------------------------------------------------------
// GcPointerList

GcPointerList::GcPointerList(GC* gc, uint32_t count, void* const* initial) : VmListBase(gc, count, Kind::Pointer) {
  // Without initial values the count only reserves capacity, and the list starts empty.
  if (!initial) return;
  for (uint32_t i = 0; i < count; ++i) GC::storePointer(gc, data_, wordAt(data_, i), initial[i]);
  setLengthChecked(count);
}

GcPointerList::~GcPointerList() {
  // A null block means the list was already torn down, so there is nothing left to report or
  // clear.
  if (!data_) return;
  reportContainerFreed(gc(), this);
  uint32_t length = this->length();
  std::memset(elements(), 0, size_t{length} * 8);
  abandonBlock();
}

void GcPointerList::add(void* p) { insertMany(0xFFFFFFFFu, p, 1); }

// Stores the same pointer in all count slots. The length goes up only after the slots are filled.
void GcPointerList::insertMany(uint32_t index, void* p, uint32_t count) {
  uint32_t length;
  uint32_t at = openGap(index, count, &length);
  GC* g = gc();
  for (uint32_t j = 0; j < count; ++j) GC::storePointer(g, data_, wordAt(data_, at + j), p);
  setLengthChecked(uint64_t{length} + count);
}

// Compares raw words, so a null argument finds the first null entry. 0xFFFFFFFF means not found.
uint32_t GcPointerList::indexOf(const void* p) const {
  uint32_t length = this->length();
  const uint64_t* e = elements();
  for (uint32_t i = 0; i < length; ++i) {
    if (e[i] == reinterpret_cast<uint64_t>(p)) return i;
  }
  return 0xFFFFFFFFu;
}

uint32_t GcPointerList::lastIndexOf(const void* p) const {
  uint32_t length = this->length();
  const uint64_t* e = elements();
  // i runs one above the index being tested, so the unsigned counter can stop at 0 without
  // wrapping.
  for (uint32_t i = length; i > 0; --i) {
    if (e[i - 1] == reinterpret_cast<uint64_t>(p)) return i - 1;
  }
  return 0xFFFFFFFFu;
}

// The index must be below the length. The slot is cleared first because closeAt moves nothing when
// the last element is removed.
void* GcPointerList::removeAt(uint32_t index) {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, index);
  void* p = reinterpret_cast<void*>(*slot);
  *slot = 0;
  closeAt(index, length);
  return p;
}

// Needs a non-empty list, as the slot is found at length - 1.
void* GcPointerList::removeLast() {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, length - 1);
  void* p = reinterpret_cast<void*>(*slot);
  *slot = 0;
  setLengthChecked(length - 1);
  return p;
}

void GcPointerList::clear() {
  uint32_t length = this->length();
  if (length) {
    std::memset(elements(), 0, size_t{length} * 8);
    setLengthChecked(0);
  }
  shrinkAfterClear();
}

// ---------------------------------------------------------------------------
// RcPointerList

namespace {
// The initialising store of counted pointers: barrier, plain write, count.
void initCounted(GC* gc, ListData* block, uint64_t* slot, void* p) {
  // Null leaves the slot as it is, so the slot must already be zero. No previous content is
  // released either, which limits this helper to unused slots.
  if (!p) return;
  if (gc->isMarking()) gc->barrierSlow(block);
  *slot = reinterpret_cast<uint64_t>(p);
  // The count is taken through the slot's address, so the pointer has to be written first.
  retainCountedRef(slot);
}
}  // namespace

RcPointerList::RcPointerList(GC* gc, uint32_t count, void* const* initial) : VmListBase(gc, count, Kind::Pointer) {
  if (!initial) return;
  for (uint32_t i = 0; i < count; ++i) initCounted(gc, data_, wordAt(data_, i), initial[i]);
  setLengthChecked(count);
}

RcPointerList::~RcPointerList() {
  if (!data_) return;
  reportContainerFreed(gc(), this);
  // Must run before abandonBlock(), which drops the only path to the elements.
  releaseAll();
  abandonBlock();
}

// Gives up the list's reference on each element and leaves length 0, the state shrinkAfterClear()
// and abandonBlock() expect.
void RcPointerList::releaseAll() {
  uint32_t length = this->length();
  uint64_t* e = elements();
  for (uint32_t i = 0; i < length; ++i) releaseCountedRef(e + i);
  if (length) setLengthChecked(0);
}

void RcPointerList::add(void* p) {
  uint32_t length;
  uint32_t at = openGap(0xFFFFFFFFu, 1, &length);
  initCounted(gc(), data_, wordAt(data_, at), p);
  setLengthChecked(uint64_t{length} + 1);
}

void RcPointerList::insertMany(uint32_t index, void* p, uint32_t count) {
  uint32_t length;
  uint32_t at = openGap(index, count, &length);
  GC* g = gc();
  for (uint32_t j = 0; j < count; ++j) GC::storeCountedPointer(g, data_, wordAt(data_, at + j), p);
  setLengthChecked(uint64_t{length} + count);
}

uint32_t RcPointerList::indexOf(const void* p) const {
  uint32_t length = this->length();
  const uint64_t* e = elements();
  for (uint32_t i = 0; i < length; ++i) {
    if (e[i] == reinterpret_cast<uint64_t>(p)) return i;
  }
  return 0xFFFFFFFFu;
}

// The pointer is read before the release, and the list's own reference is gone when it is
// returned: the caller receives no count with it.
void* RcPointerList::removeAt(uint32_t index) {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, index);
  void* p = reinterpret_cast<void*>(*slot);
  releaseCountedRef(slot);
  closeAt(index, length);
  return p;
}

void* RcPointerList::removeLast() {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, length - 1);
  void* p = reinterpret_cast<void*>(*slot);
  releaseCountedRef(slot);
  setLengthChecked(length - 1);
  return p;
}

void RcPointerList::clear() {
  releaseAll();
  shrinkAfterClear();
}

// ---------------------------------------------------------------------------
// WeakPointerList

namespace {
// Null has two meanings here: a null was stored, or the object behind the cell has been collected.
inline void* referentOf(uint64_t word) {
  return word ? reinterpret_cast<GCWeakRef*>(word)->get() : nullptr;
}
// The block keeps a pointer to the weak cell, never to the object, so marking the list keeps the
// cell but not its object alive.
inline void storeWeak(GC* gc, ListData* block, uint64_t* slot, void* p) {
  GC::storePointer(gc, block, slot, p ? gc->weakRefFor(p) : nullptr);
}
}  // namespace

WeakPointerList::WeakPointerList(GC* gc, uint32_t count, void* const* initial)
    : VmListBase(gc, count, Kind::Pointer) {
  if (!initial) return;
  for (uint32_t i = 0; i < count; ++i) storeWeak(gc, data_, wordAt(data_, i), initial[i]);
  setLengthChecked(count);
}

WeakPointerList::~WeakPointerList() {
  if (!data_) return;
  reportContainerFreed(gc(), this);
  uint32_t length = this->length();
  std::memset(elements(), 0, size_t{length} * 8);
  abandonBlock();
}

// The answer can change from an object to null between two calls, once the object is collected.
void* WeakPointerList::at(uint32_t i) const { return referentOf(elements()[i]); }

void WeakPointerList::add(void* p) {
  uint32_t length;
  uint32_t at = openGap(0xFFFFFFFFu, 1, &length);
  storeWeak(gc(), data_, wordAt(data_, at), p);
  setLengthChecked(uint64_t{length} + 1);
}

// Copies referents rather than cells; an entry whose object is gone arrives as null, so the length
// still rises by the full count. The count is taken before the gap is opened, so appending a list
// of 3 to itself reads words 0 to 2 into slots 3 to 5.
void WeakPointerList::addAll(const WeakPointerList& other) {
  uint32_t count = other.length();
  uint32_t length;
  uint32_t at = openGap(0xFFFFFFFFu, count, &length);
  GC* g = gc();
  // Read the source after the growth: it may be this list.
  for (uint32_t j = 0; j < count; ++j) storeWeak(g, data_, wordAt(data_, at + j), referentOf(other.elements()[j]));
  setLengthChecked(uint64_t{length} + count);
}

// Searching for null matches stored nulls and collected entries alike.
uint32_t WeakPointerList::indexOf(const void* p) const {
  uint32_t length = this->length();
  const uint64_t* e = elements();
  for (uint32_t i = 0; i < length; ++i) {
    if (referentOf(e[i]) == p) return i;
  }
  return 0xFFFFFFFFu;
}

// Returns null when the object was already collected; the entry is removed either way.
void* WeakPointerList::removeAt(uint32_t index) {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, index);
  void* p = referentOf(*slot);
  *slot = 0;
  closeAt(index, length);
  return p;
}

void* WeakPointerList::removeLast() {
  uint32_t length = this->length();
  uint64_t* slot = wordAt(data_, length - 1);
  void* p = referentOf(*slot);
  *slot = 0;
  setLengthChecked(length - 1);
  return p;
}

// Compacts in place, keeping order: j reads and w marks the next slot to keep. For A, collected,
// B, null, B moves to slot 1, slots 2 and 3 are cleared, the length becomes 2 and the result is 2.
// Stored nulls are dropped as well as collected entries, and the capacity stays.
uint32_t WeakPointerList::removeCollected() {
  uint32_t length = this->length();
  uint64_t* e = elements();
  GC* g = gc();
  uint32_t w = 0;
  for (uint32_t j = 0; j < length; ++j) {
    if (e[j] && referentOf(e[j])) {
      // Survivors that have not shifted are left alone; only a word with a gap before it is stored
      // again.
      if (j > w) GC::storePointer(g, data_, e + w, reinterpret_cast<void*>(e[j]));
      ++w;
    }
  }
  if (w < length) {
    std::memset(e + w, 0, size_t{length - w} * 8);
    setLengthChecked(w);
  }
  return length - w;
}

void WeakPointerList::clear() {
  uint32_t length = this->length();
  if (length) {
    std::memset(elements(), 0, size_t{length} * 8);
    setLengthChecked(0);
  }
  shrinkAfterClear();
}

// ---------------------------------------------------------------------------
// ValueList

ValueList::ValueList(GC* gc, uint32_t count, const ScriptValue* initial) : VmListBase(gc, count, Kind::Value) {
  if (!initial) return;
  for (uint32_t i = 0; i < count; ++i) storeValueInit(gc, data_, wordAt(data_, i), initial[i]);
  setLengthChecked(count);
}

// Takes over the caller's references by copying the words without counting, so the caller must not
// release those values afterwards.
ValueList::ValueList(GC* gc, uint32_t count, const ScriptValue* initial, AdoptValues)
    : VmListBase(gc, count, Kind::Value) {
  if (count == 0) return;
  std::memcpy(elements(), initial, size_t{count} * 8);
  setLengthChecked(count);
  // The copy ran no barrier for its values, so while marking is active one barrier on the whole
  // block stands in for them.
  if (gc->isMarking()) gc->barrierSlow(data_);
}

ValueList::~ValueList() {
  if (!data_) return;
  reportContainerFreed(gc(), this);
  uint32_t length = this->length();
  releaseValueRangeToNull(elements(), length);
  abandonBlock();
}

void ValueList::add(ScriptValue v) {
  uint32_t length;
  uint32_t at = openGap(0xFFFFFFFFu, 1, &length);
  storeValueInit(gc(), data_, wordAt(data_, at), v);
  setLengthChecked(uint64_t{length} + 1);
}

// Appends words whose references pass to the list, uncounted. The reserve matters only when a
// growth is needed: with length 10, capacity 12, count 5 and reserve 40, grow(40) makes room for
// 50.
void ValueList::addAdopted(const ScriptValue* values, uint32_t count, uint32_t reserve) {
  if (count == 0) return;
  const uint32_t length = this->length();
  const uint64_t required = uint64_t{length} + count;
  // Checked here because the cast in the next line would otherwise wrap.
  if (required > 0xFFFFFFFFu) abortContainerTooLarge(gc());
  if (required > capacity()) grow(std::max(reserve, static_cast<uint32_t>(required)));
  ScriptValue* out = elements() + length;
  std::memcpy(out, values, size_t{count} * 8);
  GC* g = gc();
  // The copy bypassed the barrier, so during marking the pointer-carrying values are reported one
  // by one. Undefined is excluded by value, since the tag test alone does not rule it out.
  if (g->isMarking()) {
    for (uint32_t j = 0; j < count; ++j) {
      const ScriptValue v = values[j];
      const uint32_t tag = valueTag(v);
      if (v != kUndefinedValue && ((tag >= TAG_OBJECT && tag <= TAG_SPECIAL) || tag == TAG_DOUBLE)) {
        g->barrierStore(data_, reinterpret_cast<const void*>(v));
      }
    }
  }
  setLengthChecked(required);
}

void ValueList::addAll(const ValueList& other) {
  uint32_t count = other.length();
  uint32_t length;
  uint32_t at = openGap(0xFFFFFFFFu, count, &length);
  GC* g = gc();
  // other.elements() is fetched again here, after the gap was opened, so a list appended to itself
  // reads from its current block.
  for (uint32_t j = 0; j < count; ++j) storeValueInit(g, data_, wordAt(data_, at + j), other.elements()[j]);
  setLengthChecked(uint64_t{length} + count);
}

void ValueList::insertMany(uint32_t index, ScriptValue v, uint32_t count) {
  uint32_t length;
  uint32_t at = openGap(index, count, &length);
  GC* g = gc();
  for (uint32_t j = 0; j < count; ++j) storeValueWithBarrier(g, data_, wordAt(data_, at + j), v);
  setLengthChecked(uint64_t{length} + count);
}

// The values must not lie in this list's own block, because openGap may shift the words or replace
// the block before they are read. With null values the length still rises by count, but this
// method writes no words.
void ValueList::insertValues(uint32_t index, const ScriptValue* values, uint32_t count) {
  uint32_t length;
  uint32_t at = openGap(index, count, &length);
  if (values) {
    GC* g = gc();
    for (uint32_t j = 0; j < count; ++j) storeValueInit(g, data_, wordAt(data_, at + j), values[j]);
  }
  setLengthChecked(uint64_t{length} + count);
}

void ValueList::splice(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const ScriptValue* values) {
  spliceImpl(start, insertCount, deleteCount, nullptr, 0, values);
}

void ValueList::spliceFrom(uint32_t start, uint32_t insertCount, uint32_t deleteCount, const ValueList& source,
                           uint32_t sourceStart) {
  spliceImpl(start, insertCount, deleteCount, &source, sourceStart, nullptr);
}

// Replaces d words at s with k new ones; s + d must not exceed the length. With length 6, s 1, k 3
// and d 1, words 1 to 5 move up by 2, slots 1 to 3 are written and the length becomes 8. When k
// equals d nothing moves and the stores alone replace the old values.
void ValueList::spliceImpl(uint32_t s, uint32_t k, uint32_t d, const ValueList* source, uint32_t sourceStart,
                           const ScriptValue* values) {
  uint32_t length = this->length();
  uint64_t newLength = uint64_t{length} + k - d;
  constexpr size_t h = ListData::kHeaderWords;
  if (d < k) {
    // Open k - d words at s; the deleted values move up with the rest and are
    // released below when the new values overwrite them.
    uint64_t required = std::min<uint64_t>(newLength, 0xFFFFFFFFu);
    if (required > capacity()) grow(static_cast<uint32_t>(required));
    GC::moveWithBarrier(gc(), data_, h + s + (k - d), h + s, length - s, true);
  } else if (k < d) {
    // Only the surplus deleted values are released here; the first k are replaced by the stores
    // below. With length 6, s 1, k 1 and d 3, slots 2 and 3 are released and words 4 and 5 move
    // down into them.
    releaseValueRangeToNull(elements() + s + k, d - k);
    GC::moveWithBarrier(gc(), data_, h + s + k, h + s + d, length - s - d, true);
  }
  // Source words are read after any growth, directly and without a guard.
  if (source) values = source->elements() + sourceStart;
  GC* g = gc();
  // With neither a source list nor a values array, the k slots receive zero words.
  for (uint32_t j = 0; j < k; ++j) storeValueWithBarrier(g, data_, wordAt(data_, s + j), values ? values[j] : 0);
  setLengthChecked(newLength);
}

void ValueList::resize(uint32_t n) {
  uint32_t length = this->length();
  if (n == length) return;
  // Checked before the growth so a huge request never allocates first.
  if (n > kMaxLength) abortContainerTooLarge(gc());
  if (n > capacity()) grow(n);
  uint32_t lo = std::min(length, n), hi = std::max(length, n);
  // One call serves both directions: going from 5 to 3 releases slots 3 and 4, and going from 3 to
  // 5 makes the same two slots null. The block itself is not reduced.
  releaseValueRangeToNull(elements() + lo, hi - lo);
  setLengthChecked(n);
}

// Sets the capacity exactly, without the extra quarter that grow() adds, but not below 4.
void ValueList::setCapacity(uint32_t n) {
  uint32_t c = std::max(n, kMinCapacity);
  if (GC::sizeOf(data_) / 8 == uint64_t{c} + ListData::kHeaderWords) return;
  uint32_t length = this->length();
  GC* g = gc();
  if (c > kMaxCapacity) abortContainerTooLarge(g);
  ListData* block = newBlock(c);
  uint32_t kept = std::min(length, c);
  std::memcpy(block->elements(), data_->elements(), size_t{kept} * 8);
  data_->guard = containerGuardCookie();
  data_ = nullptr;
  installBlock(block);
  // Until this line the new block is guarded as empty while length_ may not be 0, so length() must
  // not be called in between.
  setLengthChecked(kept);
  reportContainerStorageChanged(g, this);
}

void ValueList::reverse() {
  uint32_t length = this->length();
  if (length < 2) return;
  GC::reverseWithBarrier(gc(), data_, ListData::kHeaderWords, length);
}

// The word is copied out before its slot is released, so the returned value carries no reference
// of the list's.
ScriptValue ValueList::removeAt(uint32_t index) {
  uint32_t length = this->length();
  ScriptValue v = elements()[index];
  releaseValueRangeToNull(elements() + index, 1);
  closeAt(index, length);
  return v;
}

// Needs a non-empty list. As in removeAt, the list's reference is released before the value is
// returned.
ScriptValue ValueList::removeLast() {
  uint32_t length = this->length();
  ScriptValue v = elements()[length - 1];
  releaseValueRangeToNull(elements() + length - 1, 1);
  setLengthChecked(length - 1);
  return v;
}

// Values are released while the length still covers them, and the length must be 0 before the
// block is swapped for a smaller one.
void ValueList::clear() {
  uint32_t length = this->length();
  if (length) {
    releaseValueRangeToNull(elements(), length);
    setLengthChecked(0);
  }
  shrinkAfterClear();
}

}  // namespace qz
