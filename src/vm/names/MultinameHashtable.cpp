#include "vm/names/MultinameHashtable.h"

#include <cassert>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/PageHeap.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"

namespace qz {

/// The slot array: {virtual table, capacity, value kind} and the slots.
class MultinameHashtable::Storage : public FinalizableObject {
 public:
  static Storage* create(GC* gc, int32_t capacity, ValueKind kind) {
    return new (gc, ExactTrace | HoldsPointers, size_t(capacity) * sizeof(Slot)) Storage(capacity, kind);
  }
  // Slots hold counted references that move to the next storage on growth,
  // so the destructor releases nothing.
  ~Storage() override = default;
  // Values that are binding words are not pointers and are not marked.
  bool trace(GC* gc, size_t /*cursor*/) override {
    Slot* s = slots();
    bool values = kind_ == ValueKind::ObjectPointer;
    for (int32_t i = 0; i < capacity_; ++i) {
      if (!s[i].name) continue;
      gc->shadeObject(reinterpret_cast<void*>(s[i].name));
      gc->shadeObject(reinterpret_cast<void*>(s[i].ns));
      if (values) gc->shadeObject(reinterpret_cast<void*>(s[i].value));
    }
    return false;
  }
  Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
  int32_t capacity() const { return capacity_; }

 private:
  Storage(int32_t capacity, ValueKind kind) : capacity_(capacity), kind_(kind) {}
  int32_t capacity_;
  ValueKind kind_;
};

namespace {

constexpr int32_t kMaxCapacity = int32_t{1} << 29;
static_assert(MultinameHashtable::kInitialVersionWord == 0xA6, "new slots start above version 82");

const MultinameHashtable::Slot kNotFound{0, 0, 0, 0};
const MultinameHashtable::Slot kAmbiguous{0, 0, MultinameHashtable::kAmbiguousValue, 0};

inline uint32_t homeIndex(const String* name, uint32_t mask) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(name) >> 3) & 0x0FFFFFFF) & mask;
}

inline Namespace* nsOf(const MultinameHashtable::Slot& s) { return reinterpret_cast<Namespace*>(s.ns); }

// The key's namespace matches the slot's: the same object, or the same
// public URI under an API version no lower than the slot's lowest.
inline bool namespaceMatches(const MultinameHashtable::Slot& s, const Namespace* ns) {
  if (s.ns == reinterpret_cast<uintptr_t>(ns)) return true;
  uintptr_t word = ns->uriAndKind();
  return nsOf(s)->uriAndKind() == word && (word & 7) == 0 &&
         static_cast<uintptr_t>(ns->apiVersion()) >= (s.versionWord >> 1);
}

inline bool setMatches(const MultinameHashtable::Slot& s, const NamespaceSet* set) {
  for (uint32_t j = 0, n = set->count(); j < n; ++j) {
    const Namespace* ns = set->namespaceAt(j);
    if (ns && namespaceMatches(s, ns)) return true;
  }
  return false;
}

// Probe for (name, ns): the matching slot or the first empty one.
uint32_t findSlot(const MultinameHashtable::Slot* slots, uint32_t capacity, const String* name, const Namespace* ns) {
  uint32_t mask = capacity - 1;
  uint32_t i = homeIndex(name, mask);
  uint32_t step = 7;
  uintptr_t n = reinterpret_cast<uintptr_t>(name);
  while (slots[i].name && !(slots[i].name == n && namespaceMatches(slots[i], ns))) {
    i = (i + step) & mask;
    ++step;
  }
  return i;
}

}  // namespace

const MultinameHashtable::Slot* MultinameHashtable::notFoundSlot() { return &kNotFound; }
const MultinameHashtable::Slot* MultinameHashtable::ambiguousSlot() { return &kAmbiguous; }

MultinameHashtable* MultinameHashtable::create(GC* gc, int32_t capacity, ValueKind kind) {
  if (capacity > kMaxCapacity) gc->heap()->abortTooLargeAllocation();
  int32_t cap = 2;
  while (cap < capacity) cap <<= 1;
  auto* table = new (gc, ExactTrace | HoldsPointers) MultinameHashtable(cap, kind);
  table->storage_.set(gc, table, Storage::create(gc, cap, kind));
  return table;
}

bool MultinameHashtable::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(storage_.get());
  return false;
}

const MultinameHashtable::Slot* MultinameHashtable::slots() const { return storage_.get()->slots(); }
MultinameHashtable::Slot* MultinameHashtable::slots() { return storage_.get()->slots(); }

void MultinameHashtable::grow() {
  if (capacity_ >= kMaxCapacity) gc()->heap()->abortTooLargeAllocation();
  int32_t newCapacity = capacity_ * 2;
  Storage* old = storage_.get();
  Storage* fresh = Storage::create(gc(), newCapacity, kind_);
  Slot* src = old->slots();
  Slot* dst = fresh->slots();
  uint32_t mask = static_cast<uint32_t>(newCapacity) - 1;
  // NOTE: each old slot goes to the first empty slot of its probe path rather
  // than to a "matching" one: two slots of one name and public URI under
  // different versions both match a key search, and merging them would lose
  // a binding. The counted references move with the words.
  for (int32_t k = 0; k < capacity_; ++k) {
    if (!src[k].name) continue;
    uint32_t i = homeIndex(reinterpret_cast<String*>(src[k].name), mask);
    uint32_t step = 7;
    while (dst[i].name) {
      i = (i + step) & mask;
      ++step;
    }
    dst[i] = src[k];
  }
  // The new storage is white while marking runs; the barrier on the table
  // makes the marker trace it again.
  storage_.set(gc(), this, fresh);
  capacity_ = newCapacity;
  GC::free(old);
}

void MultinameHashtable::put(String* name, Namespace* ns, uintptr_t value) {
  assert(name && ns && "bindings need a name and a namespace");
  if (!name || !ns) return;
  // 1. Grow at a load of 0.8, whether or not the key is present.
  if (5 * int64_t{size_} + 5 >= 4 * int64_t{capacity_}) grow();
  // 2. Probe; mark other slots of this name bound under another URI.
  Slot* s = slots();
  uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
  uint32_t i = homeIndex(name, mask);
  uint32_t step = 7;
  uintptr_t n = reinterpret_cast<uintptr_t>(name);
  bool severalUris = false;
  while (s[i].name) {
    if (s[i].name == n) {
      if (namespaceMatches(s[i], ns)) break;
      if (nsOf(s[i])->uriAndKind() != ns->uriAndKind()) {
        s[i].versionWord |= 1;
        severalUris = true;
      }
    }
    i = (i + step) & mask;
    ++step;
  }
  Slot& slot = s[i];
  Storage* storage = storage_.get();
  // 3. A new slot starts above every version in use.
  if (!slot.name) {
    ++size_;
    GC::storeCountedPointer(gc(), storage, &slot.name, name);
    GC::storeCountedPointer(gc(), storage, &slot.ns, ns);
    slot.versionWord = kInitialVersionWord | (severalUris ? 1 : 0);
  }
  // 4. The value.
  if (kind_ == ValueKind::ObjectPointer) {
    GC::storePointer(gc(), storage, &slot.value, reinterpret_cast<void*>(value));
  } else {
    slot.value = value;
  }
  // 5. Remember the lowest API version the key was bound under.
  uintptr_t version = static_cast<uintptr_t>(static_cast<uint32_t>(ns->apiVersion())) << 1;
  if (version < (slot.versionWord & ~uintptr_t{1})) slot.versionWord = version | (slot.versionWord & 1);
}

uintptr_t MultinameHashtable::get(String* name, Namespace* ns) const {
  if (!name || !ns) return 0;
  const Slot* s = slots();
  uint32_t i = findSlot(s, static_cast<uint32_t>(capacity_), name, ns);
  return s[i].name ? s[i].value : 0;
}

const MultinameHashtable::Slot* MultinameHashtable::get(String* name, const NamespaceSet* set) const {
  if (!name || !set || set->count() == 0) return &kNotFound;
  const Slot* s = slots();
  uint32_t mask = static_cast<uint32_t>(capacity_) - 1;
  uint32_t i = homeIndex(name, mask);
  uint32_t step = 7;
  uintptr_t n = reinterpret_cast<uintptr_t>(name);
  // 1-2. The first slot on the probe path that a member matches.
  const Slot* candidate = nullptr;
  while (s[i].name) {
    bool hit = s[i].name == n && setMatches(s[i], set);
    uint32_t here = i;
    i = (i + step) & mask;
    ++step;
    if (hit) {
      candidate = &s[here];
      break;
    }
  }
  if (!candidate) return &kNotFound;
  // 3. A name bound under one URI only cannot be ambiguous.
  if ((candidate->versionWord & 1) == 0) return candidate;
  // 4. Otherwise a later match with another value is ambiguous.
  while (s[i].name) {
    if (s[i].name == n && setMatches(s[i], set) && s[i].value != candidate->value) return &kAmbiguous;
    i = (i + step) & mask;
    ++step;
  }
  return candidate;
}

uintptr_t MultinameHashtable::get(const Multiname& name, Namespace** outNs) const {
  if (name.isNamespaceSet()) {
    const Slot* slot = get(name.name(), name.namespaceSet());
    if (outNs) *outNs = reinterpret_cast<Namespace*>(slot->ns);
    return slot->value;
  }
  Namespace* ns = name.singleNamespace();
  uintptr_t value = get(name.name(), ns);
  if (outNs) *outNs = value ? ns : nullptr;
  return value;
}

uintptr_t MultinameHashtable::getName(String* name, Namespace** outNs) const {
  const Slot* s = slots();
  uintptr_t n = reinterpret_cast<uintptr_t>(name);
  for (int32_t i = 0; name && i < capacity_; ++i) {
    if (s[i].name == n) {
      if (outNs) *outNs = nsOf(s[i]);
      return s[i].value;
    }
  }
  if (outNs) *outNs = nullptr;
  return 0;
}

int32_t MultinameHashtable::nextIndex(int32_t index) const {
  const Slot* s = slots();
  for (int32_t i = index < 0 ? 0 : index; i < capacity_; ++i) {
    if (s[i].name) return i + 1;
  }
  return 0;
}

String* MultinameHashtable::nameAt(int32_t slot) const {
  assert(slot >= 0 && slot < capacity_ && "slot out of range");
  if (slot < 0 || slot >= capacity_) return nullptr;
  return reinterpret_cast<String*>(slots()[slot].name);
}

Namespace* MultinameHashtable::namespaceAt(int32_t slot) const {
  assert(slot >= 0 && slot < capacity_ && "slot out of range");
  if (slot < 0 || slot >= capacity_) return nullptr;
  return nsOf(slots()[slot]);
}

uintptr_t MultinameHashtable::valueAt(int32_t slot) const {
  assert(slot >= 0 && slot < capacity_ && "slot out of range");
  if (slot < 0 || slot >= capacity_) return 0;
  return slots()[slot].value;
}

}  // namespace qz
