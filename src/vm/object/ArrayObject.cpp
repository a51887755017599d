// Array storage: the dense store, the move to sparse mode, indexed access
// and the length.
#include "vm/object/ArrayObject.h"

#include <algorithm>
#include <new>

#include "vm/containers/ValueHashTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/object/Traits.h"
#include "vm/text/TextWriter.h"

namespace qz {

// Creates array objects and carries out reads, stores, deletes and length changes on them,
// switching between a dense run of slots and the base class's dynamic table. Reads, deletes and
// presence tests try the dense slots through inDense and otherwise go to ScriptObject; indexed
// stores end in storeAt, which picks append, overwrite, padding with holes or the move to sparse.
// That choice rests on denseBase_, denseFilled_ and length_, which have to change together with
// the slots. The packed pair is cleared as soon as a hole or an offset start appears, and callers
// of convertToSparse do this beforehand.
ArrayObject* ArrayObject::create(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed) {
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // A subclass may declare a larger instance than this C++ class, and the surplus is passed to the
  // allocator. With 200 bytes declared and a sizeof of 120, extra is 80; with a smaller or missing
  // size it is 0, since the unsigned subtraction would wrap.
  size_t extra = size > sizeof(ArrayObject) ? size - sizeof(ArrayObject) : 0;
  return new (table->gc(), kAllocFlags, extra) ArrayObject(table, prototype, capacity, packed);
}

ArrayObject::ArrayObject(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed)
    : ScriptObject(table, prototype), dense_(table->gc(), std::min(capacity, ValueList::kMaxLength)),
      packed_(packed ? 1 : 0) {
  constructed_ = 1;
  if (sizeQueryPending_) sizeQueryPending_ = 0;
}

ArrayObject::~ArrayObject() {
  denseBase_ = 0;
  denseFilled_ = 0;
  length_ = 0;
  packedLength_ = 0;
}

bool ArrayObject::trace(GC* gc, size_t cursor) {
  // The dense store is traced on the first step only; later cursor values continue the base
  // class's own work.
  if (cursor == 0) dense_.trace(gc);
  return ScriptObject::trace(gc, cursor);
}

size_t ArrayObject::memorySize() {
  // Until the constructor body has run, dense_ may not exist yet, so its capacity must not be read
  // and the answer is 0.
  if (!constructed_) {
    sizeQueryPending_ = 1;
    return 0;
  }
  // Counts capacity rather than length, because reserved slots occupy memory too.
  return ScriptObject::memorySize() + (static_cast<size_t>(dense_.capacity()) + ListData::kHeaderWords) * 8;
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
  // An index below the base wraps to a huge unsigned number, so the one comparison with the length
  // rejects both sides. With base 5 and index 3, k is 0xFFFFFFFE.
  uint32_t k = index - static_cast<uint32_t>(denseBase_);
  if (k >= dense_.length()) return false;
  *slot = k;
  return true;
}

void ArrayObject::setSlot(uint32_t slot, ScriptValue value) {
  // The write goes through the barrier so that a collection in progress learns of the new value; a
  // plain assignment to the slot would bypass it.
  storeValueWithBarrier(gc(), dense_.data(), &slots()[slot], value);
}

void ArrayObject::appendHoles(uint32_t count) {
  if (count) dense_.insertValues(dense_.length(), nullptr, count);
}

// The density rule: a store of `size` slots stays dense when it is small or
// at most `budget` (four times the filled slots plus a margin).
bool ArrayObject::denseAllowed(uint64_t size, uint64_t budget) {
  // With 10 filled slots and a margin of 8 the budget is 48: a store of 41 slots stays dense and
  // one of 61 does not. Up to 32 slots the fill does not matter. The cap at 2^31 matches
  // denseBase_, a signed 32-bit number.
  return size < 33 || (size < (uint64_t{1} << 31) && budget >= size);
}

void ArrayObject::raiseCannotCreate(uint32_t index) {
  ObjectErrorArgs args;
  args.text = index < kSmallIndexLimit ? core()->decimalStringOfUint(index) : core()->internUintString(index);
  args.traits = traits();
  raiseError(ObjectErrorClass::ReferenceError, 1056, args);
}

// Into the dynamic table under the index key (the base class's rules, without
// coming back through this class's overrides).
void ArrayObject::putDynamic(uint32_t index, ScriptValue value) {
  // Index keys therefore take two forms in the table, small ones stored by index and larger ones
  // as interned decimal strings. Code that walks the table, as setLength does, has to recognise
  // both.
  if (index < kSmallIndexLimit) {
    ScriptObject::setByIndex(index, value);
  } else {
    ScriptObject::setByValue(stringToValue(core()->internUintString(index)), value);
  }
}

void ArrayObject::storeSparse(uint32_t index, ScriptValue value) {
  // For 0xFFFFFFFF, index + 1 would wrap to 0, so that key is stored without touching the length.
  if (index != 0xFFFFFFFFu && length_ <= index) length_ = index + 1;
  putDynamic(index, value);
}

void ArrayObject::convertToSparse() {
  if (denseBase_ < 0) return;
  uint32_t n = dense_.length();
  uint32_t base = static_cast<uint32_t>(denseBase_);
  for (uint32_t k = 0; k < n; ++k) {
    ScriptValue v = slots()[k];
    // Holes are left out, so they stay absent in the table as well. The values remain in the dense
    // store until the whole loop is done.
    if (v != 0) putDynamic(base + k, v);
  }
  dense_.clear();
  denseBase_ = kSparse;
  denseFilled_ = 0;
}

void ArrayObject::makeSealed() {
  // The elements are dropped, not moved. From here on setLength returns at once and
  // ownIndexedLookup no longer answers "length", so that name goes to the base class.
  dense_.clear();
  denseBase_ = kSealed;
  denseFilled_ = 0;
  packed_ = 0;
  packedLength_ = 0;
}

// ---- storing ------------------------------------------------------------------------------

void ArrayObject::storeAt(uint32_t index, ScriptValue value) {
  uint32_t L = dense_.length();
  uint32_t k;
  if (inDense(index, &k)) {
    // When denseFilled_ equals L there is no hole, and the slot need not be read. Filling a hole
    // raises the count; overwriting an element leaves it alone.
    if (denseFilled_ < L && slots()[k] == 0) ++denseFilled_;
    setSlot(k, value);
    return;
  }
  if (index >= (1u << 31) || denseBase_ < 0) {
    // raiseCannotCreate does not return, so a sealed array cannot reach storeSparse below.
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
  // The common append. The test index >= base is needed because k has wrapped when the index lies
  // below the base.
  if (index >= base && k == L) {
    if (packed_) packedLength_ = k + 1;
    ++denseFilled_;
    dense_.add(value);
    return;
  }
  // An empty store takes its base from the first index: a first store at 1000 uses one slot with
  // base 1000 instead of 1000 holes. Packed requires a start at 0, so any other index ends it.
  if (L == 0) {
    denseBase_ = static_cast<int32_t>(index);
    if (index == 0 && packed_) packedLength_ = 1;
    if (index != 0) packed_ = 0;
    ++denseFilled_;
    dense_.add(value);
    return;
  }
  if (index > base + L) {
    packed_ = 0;
    packedLength_ = 0;
    // The gap is filled with holes if the result is dense enough. With base 0, L 10 and index 40,
    // 30 holes are counted up to k, 31 slots are added, and the last of them takes the value.
    if (denseAllowed(uint64_t{k} + 1, uint64_t{denseFilled_} * 4 + 8)) {
      ++denseFilled_;
      appendHoles(k + 1 - L);
      setSlot(k, value);
      return;
    }
  } else {  // below the dense base
    uint64_t size = uint64_t{base - index} + L;
    if (denseAllowed(size, uint64_t{denseFilled_} * 4 + 8)) {
      if (dense_.capacity() < size) dense_.grow(static_cast<uint32_t>(size));
      // All spare capacity, limited by the base, is opened in front, so further stores downwards
      // find slots ready. With base 100, L 10, capacity 16 and index 95, 6 holes go in, the base
      // becomes 94 and the value lands in slot 1.
      uint32_t prepend = std::min(base, dense_.capacity() - L);
      dense_.insertValues(0, nullptr, prepend);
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

bool ArrayObject::deleteDenseSlot(uint32_t index) {
  uint32_t k;
  if (inDense(index, &k) && slots()[k] != 0) {
    setSlot(k, 0);
    packed_ = 0;
    packedLength_ = 0;
    // When the last element goes, the store is emptied and the base reset, while length_ stays as
    // it is.
    if (--denseFilled_ == 0) {
      dense_.clear();
      denseBase_ = 0;
    }
  }
  uint32_t L = dense_.length();
  // L is read again because the store may just have been cleared. With 100 slots, 24 filled ones
  // keep the array dense (100 < 100 fails) and 23 make it sparse.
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
  uint32_t L = dense_.length();
  if (old == 0 && L == 0) return;
  uint32_t base = static_cast<uint32_t>(denseBase_);
  if (newLength < old) {
    // The cut lies at or before the first slot, so no dense element survives, though the new
    // length may still be above 0.
    if (newLength <= base) {
      dense_.clear();
      denseBase_ = 0;
      denseFilled_ = 0;
      packedLength_ = 0;
    } else if (newLength - base < L) {
      dense_.resize(newLength - base);
      uint32_t filled = 0;
      // The slots cut off may have been holes or elements, so the count is taken afresh. Cutting
      // a, hole, b, c to 3 gives 2.
      for (uint32_t k = 0; k < newLength - base; ++k) filled += slots()[k] != 0;
      denseFilled_ = filled;
    }
    if (packed_) packedLength_ = newLength;
  } else if (newLength > old) {
    packed_ = 0;
    packedLength_ = 0;
    uint64_t size = uint64_t{newLength} - base;
    // With base 0 and 10 filled slots the budget is 44: length 30 appends holes, length 1000 goes
    // sparse.
    if (!denseAllowed(size, uint64_t{denseFilled_} * 4 + 4)) {
      convertToSparse();
    } else if (size > L) {
      appendHoles(static_cast<uint32_t>(size) - L);
    }
  }
}

uint32_t ArrayObject::push(const ScriptValue* values, int32_t count) {
  if (count <= 0) return getLength();
  uint32_t n = static_cast<uint32_t>(count);
  if (denseBase_ < 0) {
    for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
    return getLength();
  }
  uint32_t L = dense_.length();
  uint64_t end = uint64_t{static_cast<uint32_t>(denseBase_)} + L;
  // The store ends short of the length, for instance after setLength(5) on an empty array. A push
  // of one value then adds 5 holes first, so the value gets index 5.
  if (end != length_) {
    packed_ = 0;
    packedLength_ = 0;
    uint64_t size = uint64_t{length_} - static_cast<uint32_t>(denseBase_) + n;
    // The pushed values count as filled. With length 100, an empty store and one value, size 101
    // exceeds the budget of 8 and the array goes sparse.
    if (!denseAllowed(size, (uint64_t{denseFilled_} + n) * 4 + 4)) {
      convertToSparse();
      for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
      return getLength();
    }
    if (dense_.capacity() < size) dense_.grow(static_cast<uint32_t>(size));
    appendHoles(static_cast<uint32_t>(length_ - end));
  }
  if (uint64_t{length_} + n > 0xFFFFFFFFu) {
    // Past the largest length: the rest goes through the general store.
    for (uint32_t i = 0; i < n; ++i) storeAt(getLength(), values[i]);
    return getLength();
  }
  for (uint32_t i = 0; i < n; ++i) {
    dense_.add(values[i]);
    if (values[i] != 0) ++denseFilled_;
  }
  length_ += n;
  if (packed_) packedLength_ += n;
  return getLength();
}

ScriptValue ArrayObject::pop() {
  if (length_ == 0) return kUndefinedValue;
  if (denseBase_ < 0) {
    ScriptValue v = getByIndex(length_ - 1);
    setLength(length_ - 1);
    return v;
  }
  ScriptValue result = kUndefinedValue;
  uint32_t L = dense_.length();
  // Only a dense store that reaches the length holds the last element.
  if (L != 0 && uint64_t{static_cast<uint32_t>(denseBase_)} + L == length_) {
    ScriptValue v = slots()[L - 1];
    // A hole at the end pops as undefined and was not in denseFilled_, so the count stays.
    if (v != 0) {
      result = v;
      --denseFilled_;
    }
    dense_.removeLast();
    if (dense_.length() == 0) denseBase_ = 0;
  }
  --length_;
  if (packedLength_ != 0) --packedLength_;
  return result;
}

// ---- the ScriptObject operations -----------------------------------------------------------

bool ArrayObject::ownIndexedLookup(ScriptValue name, ScriptValue* out) {
  uint32_t index, k;
  if (isArrayIndexName(name, &index) && inDense(index, &k) && slots()[k] != 0) {
    *out = slots()[k];
    return true;
  }
  // The name is compared by pointer with the core's own string, so another String object with the
  // same text goes on to the base class.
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

bool ArrayObject::hasByValue(ScriptValue name) {
  uint32_t index, k;
  // A hole inside the dense range answers false without asking the base class, whereas getByValue
  // and getByIndex pass holes on to it.
  if (isArrayIndexName(name, &index) && inDense(index, &k)) return slots()[k] != 0;
  return ScriptObject::hasByValue(name);
}

ScriptValue ArrayObject::getByIndex(uint32_t index) {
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
