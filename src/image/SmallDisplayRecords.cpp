/*
 * Sets up and tears down small display records, pairing runtimeAlloc with runtimeFree for raw
 * blocks, while the index cache is allocated through the collector.
 */
#include "image/SmallDisplayRecords.h"

#include <cstring>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz {

void TextFocusSnapshot::reset() {
  // Must come before the assignment, which overwrites the pointer.
  runtimeFree(variableName);
  *this = TextFocusSnapshot();
}

StaticTextSelection::StaticTextSelection(uint32_t selectColor, uint32_t count)
    : selectColor(selectColor), count(count) {
  if (count == 0xFFFFFFFFu) PageHeap::instance()->abortTooLargeAllocation();
  states = static_cast<uint8_t*>(runtimeAlloc(count));
  // Each of the count bytes starts at 0.
  if (count) std::memset(states, 0, count);
}

StaticTextSelection::~StaticTextSelection() {
  runtimeFree(states);
  states = nullptr;
}

void vectors::GrowableArray::reset() {
  // Freed while the pointer is still held; the assignment then restores defaults.
  runtimeFree(elements);
  *this = GrowableArray();
}

ChildIndexCache* ChildIndexCache::make(GC* gc) { return new (gc) ChildIndexCache(gc); }

// The list gives its block back (and its charge to the collector).
ChildIndexCache::~ChildIndexCache() = default;

}  // namespace qz
