#include "vm/object/ScriptObject.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "memory/gc/AllocFlags.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/gc/ReapKinds.h"
#include "memory/gc/SweepQueries.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/LaidOutMaker.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/object/OwnDynamicWords.h"
#include "vm/text/TextWriter.h"

namespace qz {


static_assert(sizeof(ScriptObject) == kScriptObjectNativeSize, "compiled code relies on the native part's size");

namespace {

std::atomic<const ObjectRuntimeServices*> gServices{nullptr};

const ObjectRuntimeServices& services() {
  const ObjectRuntimeServices* s = gServices.load(std::memory_order_acquire);
  if (!s) {
    // A programmer error: the toplevel code installs the services before any
    // script object operation runs.
    std::fputs("script object operation before the object services were installed\n", stderr);
    std::abort();
  }
  return *s;
}

// ---- dynamic table access ----------------------------------------------------
// The only code here that knows the table's interface.

void tableInit(ValueHashTable* t, GC* gc, int32_t capacity, bool marks) {
  if (marks) t->enableEnumerabilityMarks();
  t->init(gc, static_cast<uint32_t>(capacity > 0 ? capacity : 0));
}
void tableInitEmbedded(ValueHashTable* t, void* area, int32_t capacity, size_t ownerOffset) {
  t->enableEnumerabilityMarks();
  t->initEmbedded(area, static_cast<uint32_t>(capacity), static_cast<uint32_t>(ownerOffset));
}
size_t tableEmbeddedBytes(int32_t capacity) { return ValueHashTable::embeddedBytes(static_cast<uint32_t>(capacity)); }
bool tableHasStorage(const ValueHashTable* t) { return t->capacity() != 0; }
/// Own lookup ignoring the not-enumerable mark; true with the value word. Out of line: taken in line into the
/// by-value reads (its callers since the by-name read probes for itself), it made each of them longer.
[[gnu::noinline]] bool tableLookup(ValueHashTable* t, ScriptValue key, ScriptValue* value) {
  uint32_t i = t->find(key);
  ScriptValue stored = t->words()[i];
  if (t->flags() & ValueHashTable::kEnumerabilityMarks) stored &= ~ScriptValue{1};
  if (stored != key) return false;
  *value = t->words()[i + 1];
  return true;
}
void tableAdd(ValueHashTable* t, ScriptValue key, ScriptValue value, Toplevel* toplevel) { t->add(key, value, toplevel); }
void tableTakeLayout(ValueHashTable* t, const ScriptValue* words, uint32_t live) { t->takeLayout(words, live); }
void tableTakeCountedLayout(ValueHashTable* t, const ScriptValue* words, uint32_t live) {
  t->takeCountedLayout(words, live);
}
void tableRemove(ValueHashTable* t, ScriptValue key) { t->remove(key); }
bool tableContains(ValueHashTable* t, ScriptValue key) { return t->contains(key); }
size_t tableStorageWords(const ValueHashTable* t) {
  return t->capacity() + ((t->flags() & ValueHashTable::kHasCursor) ? 2 : 0);
}
void tableShade(GC* gc, const ValueHashTable* t) { t->trace(gc); }

// ------------------------------------------------------------------------------

inline char* objectBytes(ScriptObject* o) { return reinterpret_cast<char*>(o); }

// dynamicTable of `o`, whose type `t` is: in line for the property paths of this file, which have read the type.
inline ValueHashTable* dynamicTableOf(ScriptObject* o, Traits* t) {
  if (t->dynamicTablePosition() == 0) return nullptr;
  char* at = objectBytes(o) + t->dynamicTablePosition();
  if (t->hasFlag(kTraitsTableByPointer)) {
    auto** slot = reinterpret_cast<ValueHashTableObject**>(at);
    if (!*slot) {
      ValueHashTableObject* holder = ValueHashTableObject::create(o->gc(), ScriptObject::kInitialTableCapacity);
      GC::storePointer(o->gc(), o, slot, holder);
    }
    return &(*slot)->table();
  }
  auto* table = reinterpret_cast<ValueHashTable*>(at);
  if (!tableHasStorage(table)) o->initDynamicTable(ScriptObject::kInitialTableCapacity);
  return table;
}

Namespace* publicNamespace(VmCore* core) { return ScriptObject::errorNameNamespace(core); }

}  // namespace

void setObjectRuntimeServices(const ObjectRuntimeServices* s) { gServices.store(s, std::memory_order_release); }
const ObjectRuntimeServices* objectRuntimeServices() { return gServices.load(std::memory_order_acquire); }

// ---- construction --------------------------------------------------------------

// NOTE: an object made with room for a known number of properties (an
// object literal, a parsed JSON object) carries its table's block after the
// laid-out part: one allocation instead of two, no block of its own to
// mark, sweep and finalize, and the pairs beside the object. Past
// kMaxEmbeddedPairs, or once the table grows, the block is one of its own.
namespace {
// create, made with the maker's count or entering the zero-count table.
// Apart: createHeld's object without a table needs none of its registers.
template <bool held>
[[gnu::noinline]] ScriptObject* makePlain(DispatchTable* table, ScriptObject* delegate, int32_t capacity) {
  Traits* t = table->traits();
  size_t size = t->instanceSize();
  size_t extra = size > sizeof(ScriptObject) ? size - sizeof(ScriptObject) : 0;
  bool embed = capacity > 0 && capacity <= ScriptObject::kMaxEmbeddedPairs && t->isDynamic() &&
               t->dynamicTablePosition() != 0 && !t->hasFlag(kTraitsTableByPointer);
  // In line: the constructor's stores are few, and made apart they cost a call an object.
  auto construct = [&](size_t bytes) __attribute__((always_inline)) {
    if constexpr (held)
      return new (table->gc(), ScriptObject::kAllocFlags, bytes)
          ScriptObject(table, delegate, RefCountedObject::HeldByMaker{});
    else
      return new (table->gc(), ScriptObject::kAllocFlags, bytes) ScriptObject(table, delegate);
  };
  if (!embed) {
    ScriptObject* o = construct(extra);
    if (capacity != 0 && o->isDynamic()) o->initDynamicTable(capacity);
    return o;
  }
  size_t at = (sizeof(ScriptObject) + extra + 7) & ~size_t{7};
  ScriptObject* o = construct(at + tableEmbeddedBytes(capacity) - sizeof(ScriptObject));
  auto* record = reinterpret_cast<ValueHashTable*>(objectBytes(o) + t->dynamicTablePosition());
  tableInitEmbedded(record, objectBytes(o) + at, capacity, at);
  return o;
}
}  // namespace

ScriptObject* ScriptObject::create(DispatchTable* table, ScriptObject* delegate, int32_t capacity) {
  return makePlain<false>(table, delegate, capacity);
}

ScriptObject* ScriptObject::createHeld(DispatchTable* table, ScriptObject* delegate, int32_t capacity) {
  // No table to make (a result, a sealed class's instance): the object alone, without makePlain's sizing of one.
  if (capacity == 0) {
    const size_t size = std::max(size_t{table->traits()->instanceSize()}, sizeof(ScriptObject));
    void* memory = allocCountedInLine<false>(table->gc(), size, kAllocFlags);
    // The memory may hold a dead object's bytes: the slots past the object's fields start zero, by word stores.
    for (size_t at = sizeof(ScriptObject); at < size; at += sizeof(uint64_t))
      *reinterpret_cast<uint64_t*>(static_cast<char*>(memory) + at) = 0;
    return ::new (memory) ScriptObject(table, delegate, HeldByMaker{});
  }
  return makePlain<true>(table, delegate, capacity);
}

ScriptObject* ScriptObject::createHolding(DispatchTable* table, ScriptObject* delegate, int32_t capacity,
                                          const ScriptValue* pairs, int32_t count) {
  ScriptValue words[kHeldLayoutWords];
  uint32_t live = 0;
  const uint32_t n = layOutHeld(table, capacity, pairs, count, words, &live);
  return n ? createLaidOut(table, delegate, words, n, live) : nullptr;
}

uint32_t ScriptObject::layOutHeld(DispatchTable* table, int32_t capacity, const ScriptValue* pairs, int32_t count,
                                  ScriptValue* words, uint32_t* live) {
  Traits* t = table->traits();
  if (count <= 0 || count > kMaxHeldPairs || capacity < 0 || !t->isDynamic() || t->dynamicTablePosition() == 0 ||
      t->hasFlag(kTraitsTableByPointer))
    return 0;
  // Room for the largest layout kMaxHeldPairs made at their own count may
  // need (16 pairs grow once, to 32, from a layout of 16).
  static_assert(kHeldLayoutWords >= 96);
  *live = 0;
  return ValueHashTable::layOutAdds(pairs, static_cast<uint32_t>(count), static_cast<uint32_t>(capacity), true, words,
                                    kHeldLayoutWords, live);
}

ScriptObject* ScriptObject::createLaidOut(DispatchTable* table, ScriptObject* delegate, const ScriptValue* words,
                                          uint32_t wordCount, uint32_t live, bool heldByMaker) {
  Traits* t = table->traits();
  if (wordCount == 0 || !t->isDynamic() || t->dynamicTablePosition() == 0 || t->hasFlag(kTraitsTableByPointer))
    return nullptr;
  const auto capacity = static_cast<int32_t>(wordCount / 2);
  ScriptObject* o = heldByMaker ? createHeld(table, delegate, capacity) : create(table, delegate, capacity);
  tableTakeLayout(dynamicTableOf(o, t), words, live);
  return o;
}

ScriptObject* ScriptObject::createLaidOutCounted(DispatchTable* table, ScriptObject* delegate,
                                                 const ScriptValue* words, uint32_t wordCount, uint32_t live) {
  Traits* t = table->traits();
  if (wordCount == 0 || !t->isDynamic() || t->dynamicTablePosition() == 0 || t->hasFlag(kTraitsTableByPointer))
    return nullptr;
  // The common row: its table in the object, made in one allocation with its words in one copy, without
  // makePlain's general sizing and the table's separate set-up and fill.
  const uint32_t pairs = wordCount / 2;
  if ((wordCount & (wordCount - 1)) == 0 && pairs >= 2 && pairs <= uint32_t(kMaxEmbeddedPairs)) {
    const size_t size = t->instanceSize();
    const size_t at = (std::max(size, sizeof(ScriptObject)) + 7) & ~size_t{7};
    const size_t bytes = at + sizeof(ValueHashTableEntries) + (size_t{wordCount} + 2) * sizeof(ScriptValue);
    auto* o = new (table->gc(), kAllocFlags, bytes - sizeof(ScriptObject))
        ScriptObject(table, delegate, RefCountedObject::HeldByMaker{});
    auto* record = reinterpret_cast<ValueHashTable*>(objectBytes(o) + t->dynamicTablePosition());
    record->initEmbeddedCounted(objectBytes(o) + at, wordCount, static_cast<uint32_t>(at), words, live);
    // A marker must still see what only this table now holds.
    GC* gc = GC::of(o);
    if (gc->isMarking()) gc->barrierSlow(o);
    return o;
  }
  ScriptObject* o = createHeld(table, delegate, static_cast<int32_t>(pairs));
  tableTakeCountedLayout(dynamicTableOf(o, t), words, live);
  return o;
}

bool LaidOutMaker::take(DispatchTable* table, uint32_t wordCount, const ScriptValue* words,
                        const uint32_t* valueAt, size_t n) {
  table_ = nullptr;
  Traits* t = table->traits();
  const uint32_t pairs = wordCount / 2;
  // createLaidOutCounted's one allocation, for the same layouts.
  if (wordCount == 0 || !t->isDynamic() || t->dynamicTablePosition() == 0 || t->hasFlag(kTraitsTableByPointer) ||
      (wordCount & (wordCount - 1)) != 0 || pairs < 2 || pairs > uint32_t(ScriptObject::kMaxEmbeddedPairs))
    return false;
  const size_t at = (std::max(size_t{t->instanceSize()}, sizeof(ScriptObject)) + 7) & ~size_t{7};
  const size_t bytes = at + sizeof(ValueHashTableEntries) + (size_t{wordCount} + 2) * sizeof(ScriptValue);
  // A layout of the embedded sizes is small: its objects come from one size class.
  allocator_ = table->gc()->smallAllocatorFor(bytes, kFlags);
  if (!allocator_) return false;
  blockOffset_ = static_cast<uint32_t>(at);
  tablePosition_ = t->dynamicTablePosition();
  wordCount_ = wordCount;
  // initEmbeddedCounted writes the whole record; the rest of the instance (its slots, padding) is zeroed.
  static_assert(sizeof(ValueHashTable) == 16);
  const bool recordFills = tablePosition_ == sizeof(ScriptObject) && at == sizeof(ScriptObject) + sizeof(ValueHashTable);
  zeroedBeforeBlock_ = recordFills ? 0 : static_cast<uint32_t>(at - sizeof(ScriptObject));
  keysFixed_ = true;
  for (size_t k = 0; k < n; ++k) {
    const ScriptValue key = words[valueAt[k] - 1];
    if (isCountedValue(key) && !reinterpret_cast<const RefCountedObject*>(key & ~kTagMask)->isSticky())
      keysFixed_ = false;
  }
  table_ = table;
  return true;
}

ScriptObject::ScriptObject(DispatchTable* table, ScriptObject* delegate) : table_(table) {
  // The memory is fresh (white): the counted store needs no marking
  // barrier, and the container it would look up is this object.
  if (delegate) delegate_.set(GC::of(this), this, delegate);
}

ScriptObject::ScriptObject(DispatchTable* table, ScriptObject* delegate, int32_t capacity)
    : ScriptObject(table, delegate) {
  if (capacity != 0 && isDynamic()) initDynamicTable(capacity);
}

void ScriptObject::reapPlainObject(GC* gc, RefCountedObject* obj) {
  if (!static_cast<ScriptObject*>(obj)->releaseForReap(gc)) gcDestroyReaped(gc, obj);
}

void ScriptObject::releaseTableForReap(uint32_t at) {
  reinterpret_cast<ValueHashTable*>(objectBytes(this) + at)->destroyForReap();
}

void ScriptObject::destroyGeneral(GC* gc) {
  if (gc->isFreedRightAfterDestruction(this)) {
    // Reaped (a reap never runs during a sweep, nor on another thread than its collector's): the memory is
    // zeroed before it is used again, so only the references are let go of.
    Traits* t = gc->client() && table_ ? table_->traits() : nullptr;
    if (const uintptr_t w = delegate_.word(); w >= 8) gc->countDownReaped(w);
    if (!t) return;
    // A one-word bitmap (most types): its set bits name the reference slots, each let go of here.
    if (const uint64_t bitmap = t->slotBitmapWord(); (bitmap & 3) == 3) {
      releaseSlotsForReap(gc, t, bitmap);
    } else if (!(bitmap & 1) && t->hasReferenceSlots()) {
      t->destroyInstance(this, false);
    }
    if (const uint32_t at = t->dynamicTablePosition(); at != 0 && !t->hasFlag(kTraitsTableByPointer))
      reinterpret_cast<ValueHashTable*>(objectBytes(this) + at)->destroyForReap();
    return;
  }
  GC* current = GC::current();
  // Without a core (collector teardown), or when the dispatch table dies in
  // the same sweep, the table may already be finalized: nothing of it is
  // read then.
  bool attached = current && current->client() && table_ && !(gc->isSweeping() && gcIsDyingInSweep(gc, table_));
  Traits* t = attached && table_ ? table_->traits() : nullptr;
  // The delegate first: the slot clean-up below zeroes its word.
  delegate_.clear();
  if (t) {
    t->destroyInstance(this, true);
    if (t->dynamicTablePosition() != 0) {
      char* at = objectBytes(this) + t->dynamicTablePosition();
      if (t->hasFlag(kTraitsTableByPointer)) {
        // The table object is collected on its own; drop the reference.
        *reinterpret_cast<void**>(at) = nullptr;
      } else {
        reinterpret_cast<ValueHashTable*>(at)->destroy();
      }
    }
  } else {
    // No core to release through: zero everything after the count word.
    size_t size = GC::sizeOf(this);
    size_t start = sizeof(RefCountedObject);
    if (size > start) std::memset(objectBytes(this) + start, 0, size - start);
  }
  table_ = nullptr;
}

// ---- fields ---------------------------------------------------------------------

VmCore* ScriptObject::core() const { return table_->traits()->core(); }
bool ScriptObject::isDynamic() const {
  // An unresolved type has no table yet: treat it as sealed rather than
  // write through a missing table.
  Traits* t = traits();
  return t->isDynamic() && t->dynamicTablePosition() != 0;
}

void ScriptObject::initDynamicTable(int32_t capacity) {
  Traits* t = traits();
  auto* table = reinterpret_cast<ValueHashTable*>(objectBytes(this) + t->dynamicTablePosition());
  tableInit(table, gc(), capacity, true);
  // FIXME(sampler): report the new table to the memory sampler's
  // dynamic-table hook once the sampler interface has one.
}

ValueHashTable* ScriptObject::tableIfPresent() const {
  Traits* t = traits();
  if (t->dynamicTablePosition() == 0) return nullptr;
  char* at = reinterpret_cast<char*>(const_cast<ScriptObject*>(this)) + t->dynamicTablePosition();
  if (t->hasFlag(kTraitsTableByPointer)) {
    auto* holder = *reinterpret_cast<ValueHashTableObject**>(at);
    return holder ? &holder->table() : nullptr;
  }
  auto* table = reinterpret_cast<ValueHashTable*>(at);
  return tableHasStorage(table) ? table : nullptr;
}

bool ScriptObject::enumeratesOwnTable() const { return typeid(*this) == typeid(ScriptObject); }

ValueHashTable* ScriptObject::dynamicTable() { return dynamicTableOf(this, traits()); }

// ---- collector -------------------------------------------------------------------

bool ScriptObject::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(table_);
  gc->shadeObject(delegate_.get());
  if (!table_) return false;
  Traits* t = table_->traits();
  if (!t) return false;
  t->traceInstanceSlots(gc, this);
  if (t->dynamicTablePosition() != 0) {
    char* at = objectBytes(this) + t->dynamicTablePosition();
    if (t->hasFlag(kTraitsTableByPointer)) {
      gc->shadeObject(*reinterpret_cast<void**>(at));
    } else {
      tableShade(gc, reinterpret_cast<ValueHashTable*>(at));
    }
  }
  return false;
}

size_t ScriptObject::memorySize() {
  Traits* t = traits();
  size_t size = t->instanceSize();
  if (t->dynamicTablePosition() != 0) {
    char* at = objectBytes(this) + t->dynamicTablePosition();
    if (t->hasFlag(kTraitsTableByPointer)) {
      auto* holder = *reinterpret_cast<ValueHashTableObject**>(at);
      if (holder) size += holder->memorySize();
    } else {
      size += 8 * tableStorageWords(reinterpret_cast<ValueHashTable*>(at));
    }
  }
  return size;
}

void ScriptObject::visitDynamicProperties(DynamicPropertyVisitor* visitor) {
  if (ValueHashTable* t = tableIfPresent()) visitor->visitTable(this, t);
}

// ---- errors ----------------------------------------------------------------------

Namespace* ScriptObject::errorNameNamespace(VmCore* core) {
  NamespaceSet* set = core->publicNamespaces();
  if (set && set->count() > 0) return set->namespaceAt(set->count() - 1);
  return core->publicNamespace();
}

void ScriptObject::throwCannotCreateProperty(ScriptValue name) {
  throwError(this, ErrorId::CannotCreateProperty, core()->internValueString(name), traits());
}

void ScriptObject::throwCannotInstantiate() { throwError(this, ErrorId::CannotInstantiateClass, traits()); }

ScriptValue ScriptObject::getDescendants(const Multiname* /*name*/) {
  throwError(this, ErrorId::DescendantsNotSupported, traits());
}

ScriptValue ScriptObject::call(int32_t /*argc*/, ScriptValue* /*argv*/) {
  Multiname value(publicNamespace(core()), core()->valueStr);
  throwError(this, ErrorId::NotAFunction, &value, traits());
}

ScriptValue ScriptObject::construct(int32_t /*argc*/, ScriptValue* /*argv*/) {
  throwError(this, ErrorId::InstantiateNonConstructor);
}

ScriptValue ScriptObject::applyTypeArgs(int32_t /*argc*/, ScriptValue* /*argv*/) {
  throwError(this, ErrorId::TypeApplicationOnNonGeneric);
}

// ---- names -----------------------------------------------------------------------

namespace {
// isPublicPlainName and dynamicKeyOf in line for the plain object's by-name paths below.
inline bool publicPlainName(const Multiname* mn) {
  if (mn->isAttribute() || mn->isRuntimeName() || !mn->name()) return false;
  if (mn->isNamespaceSet()) {
    const NamespaceSet* set = mn->namespaceSet();
    return set && set->containsPublic();
  }
  const Namespace* ns = mn->singleNamespace();
  return ns && ns->isPublic();
}
inline ScriptValue keyOfName(String* name) {
  ScriptValue index = name->toSmallIndexValue();
  return index != 0 ? index : stringToValue(name);
}
}  // namespace

bool ScriptObject::isPublicPlainName(const Multiname* mn) { return publicPlainName(mn); }

ScriptValue ScriptObject::dynamicKeyOf(ScriptValue name) {
  return isStringValue(name) ? keyOfName(valueString(name)) : name;
}

// ---- by value ----------------------------------------------------------------------

ScriptValue ScriptObject::lookupDynamic(ScriptValue key) {
  for (ScriptObject* o = this; o; o = o->delegate()) {
    if (o->traits()->dynamicTablePosition() == 0) continue;
    ScriptValue value;
    if (o->getDynamicOwnProperty(key, &value)) return value;
  }
  return kUndefinedValue;
}

ScriptValue ScriptObject::getFromDelegatesOrThrow(ScriptValue name, ScriptObject* first) {
  ScriptValue key = dynamicKeyOf(name);
  for (ScriptObject* o = first; o; o = o->delegate()) {
    if (o->traits()->dynamicTablePosition() == 0) continue;
    ScriptValue value;
    if (o->getDynamicOwnProperty(key, &value)) return value;
  }
  Multiname mn(publicNamespace(core()), core()->internValueString(name));
  throwError(this, ErrorId::PropertyNotFound, &mn, traits());
}

ScriptValue ScriptObject::getByValue(ScriptValue name) {
  if (!isDynamic()) return getFromDelegatesOrThrow(name, delegate());
  return lookupDynamic(dynamicKeyOf(name));
}

void ScriptObject::setByValue(ScriptValue name, ScriptValue value) {
  Traits* t = traits();
  if (!t->isDynamic() || t->dynamicTablePosition() == 0) throwCannotCreateProperty(name);
  ScriptValue key = dynamicKeyOf(name);
  // A stored key must be findable: the lookups compare interned pointers.
  if (isStringValue(key) && !valueString(key)->isInterned()) key = stringToValue(core()->uniqueString(valueString(key)));
  tableAdd(dynamicTableOf(this, t), key, value, toplevel());
}

bool ScriptObject::deleteByValue(ScriptValue name) {
  if (!isDynamic()) return false;
  tableRemove(dynamicTable(), dynamicKeyOf(name));
  return true;
}

bool ScriptObject::hasByValue(ScriptValue name) {
  if (!isDynamic() || name < 8) return false;
  if (isStringValue(name) && !valueString(name)->isInterned()) return false;
  return tableContains(dynamicTable(), dynamicKeyOf(name));
}

bool ScriptObject::isEnumerableByValue(ScriptValue name) {
  if (!isDynamic()) return false;
  return dynamicTable()->isEnumerable(dynamicKeyOf(name));
}

void ScriptObject::setEnumerableByValue(ScriptValue name, bool enumerable) {
  if (!isDynamic()) throwCannotCreateProperty(name);
  ValueHashTable* t = dynamicTable();
  ScriptValue key = dynamicKeyOf(name);
  if (tableContains(t, key)) t->setEnumerable(key, enumerable);
}

bool ScriptObject::getDynamicOwnProperty(ScriptValue key, ScriptValue* out) {
  ValueHashTable* t = dynamicTableOf(this, traits());
  if (!t) return false;
  ScriptValue value;
  if (!tableLookup(t, key, &value) || value == 0) return false;
  *out = value;
  return true;
}

// ---- by multiname ------------------------------------------------------------------

ScriptValue ScriptObject::getByMultiname(const Multiname* mn) {
  if (isPublicPlainName(mn)) return getByValue(stringToValue(mn->name()));
  throwError(this, mn->isNamespaceSet() ? ErrorId::PropertyNotFoundInNamespaces : ErrorId::PropertyNotFound, mn,
             traits());
}

void ScriptObject::setByMultiname(const Multiname* mn, ScriptValue value) {
  if (isDynamic() && isPublicPlainName(mn)) {
    setByValue(stringToValue(mn->name()), value);
    return;
  }
  throwError(this, ErrorId::CannotCreateProperty, mn, traits());
}

namespace {
// A dynamic object's store of `key` (a table key) into its own table: an int or a flag over a name already
// there replaces the word where it is (vm/object/OwnDynamicWords.h), anything else takes the table's store.
inline void storeOwnDynamic(ScriptObject* o, Traits* t, ScriptValue key, ScriptValue value) {
  if (replaceOwnDynamicWord(o, t, key, value)) return;
  tableAdd(dynamicTableOf(o, t), key, value, o->toplevel());
}
}  // namespace

void ScriptObject::setDynamicByName(const Multiname* mn, ScriptValue value) {
  Traits* t = traits();
  if (!t->isDynamic() || t->dynamicTablePosition() == 0 || !publicPlainName(mn)) {
    setByMultiname(mn, value);
    return;
  }
  ScriptValue key = keyOfName(mn->name());
  if (isStringValue(key) && !valueString(key)->isInterned()) key = stringToValue(core()->uniqueString(valueString(key)));
  storeOwnDynamic(this, t, key, value);
}

void ScriptObject::setDynamicByKey(ScriptValue key, ScriptValue value) { storeOwnDynamic(this, traits(), key, value); }

ScriptValue ScriptObject::ownDynamicByName(const Multiname* mn) {
  // A sealed type under a dynamic base has the base's table laid out, but its reads skip it (getByValue).
  Traits* t = traits();
  if (!t->isDynamic() || !publicPlainName(mn)) return 0;
  return ownDynamicWord(this, t, keyOfName(mn->name()));
}

ScriptValue ScriptObject::ownDynamicByKey(ScriptValue key) { return ownDynamicWord(this, traits(), key); }

bool ScriptObject::deleteByMultiname(const Multiname* mn) {
  return isDynamic() && isPublicPlainName(mn) && deleteByValue(stringToValue(mn->name()));
}

bool ScriptObject::hasByMultiname(const Multiname* mn) {
  return isDynamic() && isPublicPlainName(mn) && hasByValue(stringToValue(mn->name()));
}

ScriptValue ScriptObject::callProperty(const Multiname* mn, int32_t argc, ScriptValue* argv) {
  ScriptValue f = getByMultiname(mn);
  if (isObjectValue(f)) {
    argv[0] = toValue();
    return valueObject(f)->call(argc, argv);
  }
  throwError(this, ErrorId::NotAFunction, mn, traits());
}

// ---- by index ----------------------------------------------------------------------

namespace {

// The interned decimal string of `index`, or null; never creates one.
String* lookupIndexString(VmCore* core, uint32_t index) {
  String* s = nullptr;
  if (index <= static_cast<uint32_t>(INT32_MAX)) {
    return core->lookupIntString(static_cast<int32_t>(index), &s) ? s : nullptr;
  }
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%u", index);
  return core->lookupUtf8Text(reinterpret_cast<const uint8_t*>(digits), n);
}

}  // namespace

ScriptValue ScriptObject::getByIndex(uint32_t index) {
  if (index >= kSmallIndexLimit) {
    String* s = lookupIndexString(core(), index);
    return s ? getByValue(stringToValue(s)) : kUndefinedValue;
  }
  if (!isDynamic()) {
    String* s = lookupIndexString(core(), index);
    return s ? getFromDelegatesOrThrow(stringToValue(s), delegate()) : kUndefinedValue;
  }
  return lookupDynamic(uintToValue(index));
}

void ScriptObject::setByIndex(uint32_t index, ScriptValue value) {
  if (index >= kSmallIndexLimit) {
    setByValue(stringToValue(core()->internUintString(index)), value);
    return;
  }
  if (!isDynamic()) throwCannotCreateProperty(stringToValue(core()->internUintString(index)));
  tableAdd(dynamicTable(), uintToValue(index), value, toplevel());
}

bool ScriptObject::deleteByIndex(uint32_t index) {
  if (index >= kSmallIndexLimit) return deleteByValue(stringToValue(core()->internUintString(index)));
  if (!isDynamic()) return false;
  tableRemove(dynamicTable(), uintToValue(index));
  return true;
}

bool ScriptObject::hasByIndex(uint32_t index) {
  if (index >= kSmallIndexLimit) return hasByValue(stringToValue(core()->internUintString(index)));
  if (!isDynamic()) return false;
  return tableContains(dynamicTable(), uintToValue(index));
}

// ---- conversions -------------------------------------------------------------------

ScriptValue ScriptObject::toPrimitive(String* first, String* second) {
  const ObjectRuntimeServices& s = services();
  ScriptValue r = s.callPublicMethod(this, first);
  if (valueTag(r) != TAG_OBJECT) return r;
  r = s.callPublicMethod(this, second);
  if (valueTag(r) != TAG_OBJECT) return r;
  throwError(this, ErrorId::CannotConvertToPrimitive, traits());
}

ScriptValue ScriptObject::defaultValue() { return toPrimitive(core()->valueOfStr, core()->toStringStr); }

String* ScriptObject::toStringPrimitive() {
  VmCore* c = core();
  return valueToString(c, toPrimitive(c->toStringStr, c->valueOfStr));
}

String* ScriptObject::toString() {
  VmCore* c = core();
  String* open = c->internLatin1Chars("[object ", 8);
  String* close = c->charString(']');
  return c->joinStrings(c->joinStrings(open, traits()->name()), close);
}

uint32_t ScriptObject::readLength() {
  ScriptValue v = services().getPublicProperty(this, core()->lengthStr);
  return static_cast<uint32_t>(valueToInt32(v));
}

void ScriptObject::writeLength(uint32_t length) {
  services().setPublicProperty(this, core()->lengthStr, uintToValue(length));
}

void ScriptObject::debugPrint(TextWriter& writer) {
  Traits* t = traits();
  if (t && t->name()) {
    writer.write(t);
  } else {
    writer.write("{}");
  }
  writer.write("@");
  writer.writeHexLower(toValue());
}

// ---- enumeration ---------------------------------------------------------------------

// A table not made yet holds nothing to enumerate: these only read it.
ScriptValue ScriptObject::nextName(int32_t index) {
  if (!isDynamic()) return kNullStringValue;
  ValueHashTable* t = index > 0 ? tableIfPresent() : nullptr;
  if (!t) return kNullStringValue;
  ScriptValue key = t->keyAt(static_cast<uint32_t>(index));
  return key <= kUndefinedValue ? kNullStringValue : key;
}

ScriptValue ScriptObject::nextValue(int32_t index) {
  if (!isDynamic()) return kUndefinedValue;
  ValueHashTable* t = index > 0 ? tableIfPresent() : nullptr;
  if (!t || t->keyAt(static_cast<uint32_t>(index)) <= kUndefinedValue) return kNullStringValue;
  return t->valueAt(static_cast<uint32_t>(index));
}

int32_t ScriptObject::nextNameIndex(int32_t index) {
  if (!isDynamic()) return 0;
  ValueHashTable* t = index >= 0 ? tableIfPresent() : nullptr;
  return t ? static_cast<int32_t>(t->nextIndex(static_cast<uint32_t>(index))) : 0;
}

// ---- declared slots ------------------------------------------------------------------

void ScriptObject::cacheSlotEntries() {
  Traits* t = traits();
  if (const SlotEntry* copy = t->copiedSlotEntries()) table_->cacheSlotEntries(copy, t->copiedSlotEntryCount());
}

ScriptValue ScriptObject::getSlotValueSlow(uint32_t index) {
  uint32_t word = traits()->slotEntries(toplevel())[index].binding;
  cacheSlotEntries();
  char* at = objectBytes(this) + slotByteOffset(word);
  uint32_t kind = word & 15;
  switch (kind) {
    case 0: return *reinterpret_cast<ScriptValue*>(at);
    case 1: return *reinterpret_cast<ScriptValue*>(at) | TAG_STRING;
    case 2: return *reinterpret_cast<ScriptValue*>(at) | TAG_NAMESPACE;
    case 4: return intToValue(*reinterpret_cast<int32_t*>(at));
    case 5: return uintToValue(*reinterpret_cast<uint32_t*>(at));
    case 6: return *reinterpret_cast<uint32_t*>(at) ? kTrueValue : kFalseValue;
    case 7: return doubleToValue(core(), *reinterpret_cast<double*>(at));
    case 8: return newFloatValue(gc(), *reinterpret_cast<float*>(at));
    default: return *reinterpret_cast<ScriptValue*>(at) | TAG_OBJECT;  // 3 and 9-15
  }
}

ScriptObject* ScriptObject::getSlotObject(uint32_t index) {
  uint32_t word = traits()->slotEntries(toplevel())[index].binding;
  char* at = objectBytes(this) + slotByteOffset(word);
  uint32_t kind = word & 15;
  if (kind == 0) {
    ScriptValue v = *reinterpret_cast<ScriptValue*>(at);
    return isObjectValue(v) ? valueObject(v) : nullptr;
  }
  if (kind == 3 || kind >= 9) return *reinterpret_cast<ScriptObject**>(at);
  return nullptr;
}

void ScriptObject::setSlotValueSlow(uint32_t index, ScriptValue value) {
  const SlotEntry& slot = traits()->slotEntries(toplevel())[index];
  cacheSlotEntries();
  uint32_t word = slot.binding;
  Traits* type = slot.type;
  char* at = objectBytes(this) + slotByteOffset(word);
  uint32_t kind = word & 15;
  auto coercionError = [&]() {
    throwError(this, ErrorId::TypeCoercionFailed, ErrorArg::valueOf(value), type ? type : traits());
  };
  switch (kind) {
    case 0:
      if (value == kUndefinedValue && type) value = kNullObjectValue;
      storeValueWithBarrier(gc(), this, reinterpret_cast<ScriptValue*>(at), value);
      return;
    case 1: {
      String* s = isNullOrUndefined(value) ? nullptr : valueToString(core(), value);
      GC::storeCountedPointer(gc(), this, at, s);
      return;
    }
    case 2: {
      Namespace* ns = nullptr;
      if (!isNullOrUndefined(value)) {
        if (!isNamespaceValue(value)) coercionError();
        ns = valueNamespace(value);
      }
      GC::storeCountedPointer(gc(), this, at, ns);
      return;
    }
    case 4:
      *reinterpret_cast<int32_t*>(at) = valueToInt32(value);
      return;
    case 5:
      *reinterpret_cast<uint32_t*>(at) = static_cast<uint32_t>(valueToInt32(value));
      return;
    case 6:
      *reinterpret_cast<uint32_t*>(at) = valueToBoolean(value) ? 1 : 0;
      return;
    case 7:
      *reinterpret_cast<double*>(at) = valueToNumber(value);
      return;
    case 8:
      *reinterpret_cast<float*>(at) = valueToFloat(value);
      return;
    default: {  // 3 and 9-15: objects of the declared type
      ScriptObject* o = nullptr;
      if (!isNullOrUndefined(value)) {
        if (!isObjectValue(value)) coercionError();
        o = valueObject(value);
        if (type && !(o->traits() && o->traits()->isSubtypeOf(type))) coercionError();
      }
      GC::storeCountedPointer(gc(), this, at, o);
      return;
    }
  }
}

}  // namespace qz
