/*
 * Builds and copies the scopes a method environment captures: a chain of types, and a chain of
 * values whose length comes from it. Both keep their entries directly behind the C++ object in one
 * allocation, so the byte count given to the allocation must match the count stored in the object,
 * which tracing relies on. Factories work out the length first, allocate once, then fill from the
 * outermost scope inwards. The value chain follows size(), not fullSize(), so a trailing extra
 * type has no value slot.
 */
#include "vm/object/ScopeChain.h"

#include <cassert>
#include <cstring>

#include "memory/gc/AllocFlags.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"

namespace qz {

// ---- ScopeTypeChain ----------------------------------------------------------

ScopeTypeChain::ScopeTypeChain(uint32_t size, uint32_t fullSize, Traits* traits) : size_(size), fullSize_(fullSize) {
  traits_.setAt(traits);  // fresh object: white, no barrier needed
}

ScopeTypeChain::~ScopeTypeChain() = default;

ScopeTypeChain* ScopeTypeChain::allocate(GC* gc, uint32_t size, uint32_t fullSize, Traits* traits) {
  return new (gc, ExactTrace | HoldsPointers, sizeof(uintptr_t) * fullSize) ScopeTypeChain(size, fullSize, traits);
}

bool ScopeTypeChain::trace(GC* gc, size_t /*cursor*/) {
  if (traits_.get()) gc->shadeObject(traits_.get());
  // Runs to fullSize_ so that the trailing extra type stays alive too. scopeTraitsAt strips the
  // with bit before the pointer is shaded, and null entries (the any type) are skipped.
  for (uint32_t i = 0; i < fullSize_; ++i) {
    if (Traits* t = scopeTraitsAt(i)) gc->shadeObject(t);
  }
  return false;
}

ScopeTypeChain* ScopeTypeChain::createFromList(GC* gc, Traits* traits, Traits* const* list) {
  uint32_t length = 0;
  while (list[length]) ++length;
  assert(length >= 1 && "scope list needs its extra entry");
  // With asserts off, an empty list must stop here, as length - 1 would wrap around. A list of A,
  // B, null gives size 1 and fullSize 2.
  if (length == 0) return allocate(gc, 0, 0, traits);
  ScopeTypeChain* chain = allocate(gc, length - 1, length, traits);
  for (uint32_t i = 0; i < length; ++i) chain->entries()[i] = reinterpret_cast<uintptr_t>(list[i]);
  return chain;
}

ScopeTypeChain* ScopeTypeChain::create(GC* gc, Traits* traits, const ScopeTypeChain* outer, uint32_t n,
                                       const ScopeTypeEntry* scopes, Traits* extra1, Traits* extra2) {
  // Takes size_ and not fullSize_, so the outer chain's own trailing extra is not inherited. With
  // outer size 2 and fullSize 3, n = 1 and both extras given, the result has size 4 and fullSize
  // 5.
  uint32_t outerSize = outer ? outer->size_ : 0;
  uint32_t size = outerSize + n + (extra1 ? 1 : 0);
  uint32_t fullSize = size + (extra2 ? 1 : 0);
  ScopeTypeChain* chain = allocate(gc, size, fullSize, traits);
  uintptr_t* out = chain->entries();
  uint32_t j = 0;
  for (uint32_t i = 0; i < outerSize; ++i) out[j++] = outer->entries()[i];
  for (uint32_t i = 0; i < n; ++i) {
    // Bit 0 of a Traits pointer is free because of alignment, so it carries the with flag. A
    // with-scope of the any type becomes the word 1.
    out[j++] = reinterpret_cast<uintptr_t>(scopes[i].traits) | (scopes[i].isWith ? 1 : 0);
  }
  if (extra1) out[j++] = reinterpret_cast<uintptr_t>(extra1);
  if (extra2) out[j++] = reinterpret_cast<uintptr_t>(extra2);
  return chain;
}

ScopeTypeChain* ScopeTypeChain::createForFrame(GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                               const ScopeFrameState& frame, Traits* extra1, Traits* extra2) {
  const ScopeTypeEntry* scopes = frame.scopeDepth ? frame.entries + frame.firstScope : nullptr;
  return create(gc, traits, outer, frame.scopeDepth, scopes, extra1, extra2);
}

ScopeTypeChain* ScopeTypeChain::createFromTypes(GC* gc, Traits* traits, const ScopeTypeChain* outer, uint32_t n,
                                                Traits* const* types, uint32_t withCount, Traits* extra1,
                                                Traits* extra2) {
  // NOTE: the temporary entries live on the stack for ordinary depths; deep
  // chains borrow the collector's scratch stack rather than the heap.
  ScopeTypeEntry local[kStackEntries];
  ScopeTypeEntry* scopes = local;
  ScratchMark mark;
  bool scratch = n > kStackEntries;
  if (scratch) scopes = static_cast<ScopeTypeEntry*>(gc->scratchAlloc(sizeof(ScopeTypeEntry) * n, &mark));
  // The with-scopes are the innermost ones: n = 5 and withCount = 2 give firstWith = 3, marking
  // entries 3 and 4. A withCount above n marks them all instead of wrapping below zero.
  uint32_t firstWith = withCount > n ? 0 : n - withCount;
  for (uint32_t i = 0; i < n; ++i) scopes[i] = ScopeTypeEntry{types[i], i >= firstWith};
  ScopeTypeChain* chain = create(gc, traits, outer, n, scopes, extra1, extra2);
  // Released only now, because create() reads the scratch entries while copying them into the
  // chain.
  if (scratch) gc->scratchRelease(mark.top);
  return chain;
}

ScopeTypeChain* ScopeTypeChain::cloneWithTraits(ScopeTypeChain* chain, Traits* traits) {
  if (chain->traits() == traits) return chain;
  ScopeTypeChain* copy = allocate(chain->gc(), chain->size_, chain->fullSize_, traits);
  std::memcpy(copy->entries(), chain->entries(), sizeof(uintptr_t) * chain->fullSize_);
  return copy;
}

bool ScopeTypeChain::equals(const ScopeTypeChain* a, const ScopeTypeChain* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->size_ != b->size_ || a->fullSize_ != b->fullSize_ || a->traits() != b->traits()) return false;
  for (uint32_t i = 0; i < a->fullSize_; ++i) {
    // Compares whole words, so the same type with a different with flag counts as different.
    if (a->entries()[i] != b->entries()[i]) return false;
  }
  return true;
}

// ---- ScopeChain ----------------------------------------------------------------

ScopeChain::ScopeChain(DispatchTable* table, LoadedAbc* abc, ScopeTypeChain* types, Namespace* dxns)
    : size_(types ? types->size() : 0) {
  table_.setAt(table);
  abc_.setAt(abc);
  types_.setAt(types);
  if (dxns) dxns_.setAt(dxns);
}

ScopeChain::~ScopeChain() {
  // Uses this object's own size_ and does not read types_, another collected object that may be
  // dying as well.
  releaseValueRange(values(), size_);
  dxns_.clear();
}

ScopeChain* ScopeChain::allocate(GC* gc, DispatchTable* table, LoadedAbc* abc, ScopeTypeChain* types,
                                 const ScopeChain* outer, Namespace* defaultXmlNamespace) {
  uint32_t size = types ? types->size() : 0;
  auto* chain = new (gc, ExactTrace | HoldsPointers, sizeof(ScriptValue) * size)
      ScopeChain(table, abc, types, defaultXmlNamespace);
  if (outer && outer->scopeTypes()) {
    // The copy is limited by three lengths: the outer types, the new chain and the values the
    // outer chain really holds. An outer chain of 3 and a new one of 5 fill slots 0 to 2 and leave
    // 3 and 4 for setScope.
    uint32_t n = outer->scopeTypes()->size();
    if (n > size) n = size;
    if (n > outer->size_) n = outer->size_;
    for (uint32_t i = 0; i < n; ++i) storeValueInit(gc, chain, &chain->values()[i], outer->values()[i]);
  }
  return chain;
}

ScopeChain* ScopeChain::createForDispatchTable(VmCore* core, const ScopeChain* outer, DispatchTable* table,
                                               ScopeTypeChain* types) {
  LoadedAbc* abc = outer ? outer->abc() : nullptr;
  return allocate(core->gc(), table, abc, types, outer, core->publicNamespaceForCurrentApi());
}

ScopeChain* ScopeChain::cloneWithNewTable(ScopeChain* chain, DispatchTable* table, LoadedAbc* abc,
                                          ScopeTypeChain* types) {
  // On this path a given `types` is ignored, and the caller shares the chain, so a later setScope
  // shows through both.
  if (chain->dispatchTable() == table && chain->abc() == abc) return chain;
  if (!types) types = ScopeTypeChain::cloneWithTraits(chain->scopeTypes(), table ? table->traits() : nullptr);
  GC* gc = chain->gc();
  auto* copy = new (gc, ExactTrace | HoldsPointers, sizeof(ScriptValue) * types->size())
      ScopeChain(table, abc, types, chain->defaultXmlNamespace());
  // The new types may be shorter or longer than the old chain; the smaller length keeps both the
  // read and the write in bounds.
  uint32_t n = types->size() < chain->size_ ? types->size() : chain->size_;
  for (uint32_t i = 0; i < n; ++i) storeValueInit(gc, copy, &copy->values()[i], chain->values()[i]);
  return copy;
}

bool ScopeChain::trace(GC* gc, size_t /*cursor*/) {
  if (table_.get()) gc->shadeObject(table_.get());
  if (abc_.get()) gc->shadeObject(abc_.get());
  if (types_.get()) gc->shadeObject(types_.get());
  if (dxns_) gc->shadeObject(dxns_.get());
  for (uint32_t i = 0; i < size_; ++i) gc->shadeValue(values()[i]);
  return false;
}

Toplevel* ScopeChain::toplevel() const { return table_.get() ? table_.get()->toplevel() : nullptr; }

// Unlike the constructor's setAt, this can run on a chain already marked, so it needs the owner
// for the barrier.
void ScopeChain::setDefaultXmlNamespace(Namespace* ns) { dxns_.set(gc(), this, ns); }

void ScopeChain::setScope(uint32_t i, ScriptValue value) {
  assert(i < size_ && "scope index out of range");
  // With asserts off, a store out of range is dropped, just as scope() answers undefined there.
  if (i >= size_) return;
  storeValueWithBarrier(gc(), this, &values()[i], value);
}

}  // namespace qz
