#include "vm/containers/ValueHashTableObject.h"

#include "memory/gc/AllocFlags.h"

namespace qz {

namespace {

constexpr uint32_t kObjectFlags = ZeroFill | HoldsPointers | ExactTrace;  // Finalize added by the allocation

CountedReferentValueHook gCountedReferentValueHook = nullptr;

// NOTE: the first bytes of every collector page are its header: byte 0 the
// page tag (1 on float-box pages), byte 3 set on pages of counted objects.
// The value word's float test reads the same header.
inline const uint8_t* pageHeaderBytes(const void* p) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095});
}
inline bool onFloatBoxPage(const void* p) { return pageHeaderBytes(p)[0] == 1; }
inline bool onCountedPage(const void* p) { return pageHeaderBytes(p)[3] != 0; }

inline GCWeakRef* cellOf(ScriptValue weakForm) { return reinterpret_cast<GCWeakRef*>(weakForm & ~kTagMask); }
// A stored weak form: tag 7 over a cell.
inline bool isWeakForm(ScriptValue w) { return valueTag(w) == TAG_DOUBLE && w > 7; }

}  // namespace

// Every core sets the same hook; it is written only when it differs, since
// workers make their cores while other isolates' threads read it.
void setCountedReferentValueHook(CountedReferentValueHook hook) {
  if (gCountedReferentValueHook != hook) gCountedReferentValueHook = hook;
}

ScriptValue weakFormOf(GC* gc, ScriptValue v) {
  uint32_t tag = valueTag(v);
  if (v == kUndefinedValue || tag == TAG_BOOLEAN || tag == TAG_INT || v <= 7) return v;
  return reinterpret_cast<ScriptValue>(gc->weakRefFor(valuePointer(v))) | TAG_DOUBLE;
}

// ---------------------------------------------------------------------------
// ValueHashTableHolder

ValueHashTableHolder* ValueHashTableHolder::create(GC* gc, uint32_t capacity) {
  auto* holder = new (gc, kObjectFlags) ValueHashTableHolder();
  holder->table_.init(gc, capacity);
  return holder;
}

ValueHashTableHolder::~ValueHashTableHolder() { table_.destroy(); }

bool ValueHashTableHolder::trace(GC* gc, size_t) {
  table_.trace(gc);
  return false;
}

// ---------------------------------------------------------------------------
// ValueHashTableObject

template <class T>
T* ValueHashTableObject::make(GC* gc, uint32_t capacity) {
  T* object = new (gc, kObjectFlags) T();
  object->table_.init(gc, capacity);
  return object;
}

ValueHashTableObject* ValueHashTableObject::create(GC* gc, uint32_t capacity) {
  return make<ValueHashTableObject>(gc, capacity);
}

ValueHashTableObject::~ValueHashTableObject() { table_.destroy(); }

bool ValueHashTableObject::trace(GC* gc, size_t) {
  table_.trace(gc);
  return false;
}

uint32_t ValueHashTableObject::nextIndex(uint32_t index) { return table_.nextIndex(index); }

void ValueHashTableObject::add(ScriptValue key, ScriptValue value, Toplevel* toplevel) {
  table_.add(key, value, toplevel);
}

ScriptValue ValueHashTableObject::get(ScriptValue key) { return table_.get(key); }

ScriptValue ValueHashTableObject::remove(ScriptValue key) { return table_.remove(key); }

bool ValueHashTableObject::contains(ScriptValue key) { return table_.contains(key); }

size_t ValueHashTableObject::memorySize() const {
  size_t words = table_.capacity() + ((table_.flags() & ValueHashTable::kHasCursor) ? 2 : 0);
  return GC::sizeOf(this) + 8 * words;
}

// ---------------------------------------------------------------------------
// WeakKeyTable

WeakKeyTable* WeakKeyTable::create(GC* gc, uint32_t capacity) { return make<WeakKeyTable>(gc, capacity); }

uint32_t WeakKeyTable::nextIndex(uint32_t index) {
  for (;;) {
    // 1.
    uint32_t i = table_.nextIndex(index);
    if (i == 0) return 0;
    // 2.
    ScriptValue key = table_.keyAt(i);
    if (!isWeakForm(key) || cellOf(key)->get() != nullptr) return i;
    // 3. The cursor stays on the removed pair, so the walk goes on after it.
    table_.removeAt(i);
    index = i;
  }
}

void WeakKeyTable::pruneDeadKeys() {
  ScriptValue* w = table_.words();
  for (uint32_t i = 0; i < table_.capacity(); i += 2) {
    if (isWeakForm(w[i]) && cellOf(w[i])->get() == nullptr) table_.deletePairAt(i);
  }
}

void WeakKeyTable::add(ScriptValue key, ScriptValue value, Toplevel* toplevel) {
  if (table_.put(weakFormOf(gc(), key), value) && table_.atLoadLimit()) {
    pruneDeadKeys();
    table_.grow(toplevel);
  }
}

ScriptValue WeakKeyTable::get(ScriptValue key) { return table_.get(weakFormOf(gc(), key)); }

ScriptValue WeakKeyTable::remove(ScriptValue key) { return table_.remove(weakFormOf(gc(), key)); }

bool WeakKeyTable::contains(ScriptValue key) { return table_.contains(weakFormOf(gc(), key)); }

// ---------------------------------------------------------------------------
// WeakValueTable

WeakValueTable* WeakValueTable::create(GC* gc, uint32_t capacity) { return make<WeakValueTable>(gc, capacity); }

void WeakValueTable::pruneDeadValues() {
  ScriptValue* w = table_.words();
  for (uint32_t i = 0; i < table_.capacity(); i += 2) {
    if (isWeakForm(w[i + 1]) && cellOf(w[i + 1])->get() == nullptr) table_.deletePairAt(i);
  }
}

void WeakValueTable::add(ScriptValue key, ScriptValue value, Toplevel* toplevel) {
  if (table_.put(key, weakFormOf(gc(), value)) && table_.atLoadLimit()) {
    pruneDeadValues();
    table_.grow(toplevel);
  }
}

ScriptValue WeakValueTable::readBack(ScriptValue key, ScriptValue stored) {
  // 1. Words kept as they are.
  if (!isWeakForm(stored)) return stored;
  // 2. A collected object: the entry goes, the answer is undefined.
  void* referent = cellOf(stored)->get();
  if (!referent) {
    remove(key);
    return kUndefinedValue;
  }
  // 3. A counted object answers with its own value.
  if (onCountedPage(referent)) {
    if (gCountedReferentValueHook) return gCountedReferentValueHook(referent);
    // The core installs the hook; without a core every counted referent
    // reads as an object.
    return objectToValue(static_cast<ScriptObject*>(referent));
  }
  // 4. A boxed number comes back as the box with its own tag, never as the
  //    weak form, which no other operation would understand.
  auto word = reinterpret_cast<ScriptValue>(referent);
  return word | (onFloatBoxPage(referent) ? TAG_SPECIAL : TAG_DOUBLE);
}

ScriptValue WeakValueTable::get(ScriptValue key) { return readBack(key, table_.get(key)); }

ScriptValue WeakValueTable::remove(ScriptValue key) { return readBack(key, table_.remove(key)); }

}  // namespace qz
