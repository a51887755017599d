/*
 * Allocates a fixed-length set of namespaces with room for its entries in the same allocation,
 * then fills and reads it by index.
 */
#include "vm/names/NamespaceSet.h"

#include <cassert>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "vm/names/Namespace.h"

namespace qz {

NamespaceSet* NamespaceSet::create(GC* gc, uint32_t count) {
  assert(count <= kMaxNamespaceSetCount && "namespace set too large");
  // With asserts compiled out, an oversized request is cut to the limit, and later writes at
  // indexes past it are ignored.
  if (count > kMaxNamespaceSetCount) count = kMaxNamespaceSetCount;
  return new (gc, ExactTrace | HoldsPointers, size_t{count} * sizeof(uintptr_t)) NamespaceSet(count);
}

NamespaceSet* NamespaceSet::create(GC* gc, Namespace* ns) {
  NamespaceSet* set = create(gc, 1);
  set->setNamespaceAt(0, ns);
  return set;
}

bool NamespaceSet::trace(GC* gc, size_t /*cursor*/) {
  const uintptr_t* e = entries();
  for (uint32_t i = 0, n = count(); i < n; ++i) gc->shadeObject(reinterpret_cast<void*>(e[i] & ~uintptr_t{7}));
  return false;
}

Namespace* NamespaceSet::namespaceAt(uint32_t index) const {
  assert(index < count() && "namespace set index out of range");
  if (index >= count()) return nullptr;
  return reinterpret_cast<Namespace*>(entries()[index]);
}

void NamespaceSet::setNamespaceAt(uint32_t index, Namespace* ns) {
  assert(index < count() && "namespace set index out of range");
  if (index >= count()) return;
  GC::storeCountedPointer(gc(), this, &entries()[index], ns);
  // Bit 0 notes that a stored namespace has kind public and an empty URI, whatever its API
  // version.
  if (ns && ns->isPublic()) countAndFlags_ |= 1;
}

}  // namespace qz
