#pragma once
// The engine's growable array of fixed-size items. Failures go to the status
// word the array was made with; the items stay as they were.

#include <cstddef>
#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz {

struct ElementArray {
  EngineAllocator* allocator;  ///< Not owned.
  EngineStatus* status;        ///< Where failures go; owned by the array's user.
  uint32_t itemSize;
  uint32_t allocatedCount;
  uint32_t chunk;  ///< Growth step in items (10).
  uint32_t count;
  size_t allocatedBytes;
  uint8_t* items;  ///< Owned; allocated through `allocator`.
};

void initArray(ElementArray* array, EngineAllocator* allocator, EngineStatus* status, uint32_t itemSize);
/// Releases the items; the array is empty afterwards and may be used again.
void freeArray(ElementArray* array);
/// Grows the allocation to n items when needed, then sets the count to n (unchanged on failure).
void setItemCount(ElementArray* array, uint32_t n);
/// Reallocates to n items; false (kind 1, old items kept) on failure.
bool growArray(ElementArray* array, uint32_t n);
inline void clearArray(ElementArray* array) { array->count = 0; }
inline uint32_t itemCount(const ElementArray* array) { return array->count; }
inline void* itemsOf(const ElementArray* array) { return array->items; }
/// Item i; i >= count sets kind 2 and yields the first slot's address (null when nothing is allocated).
void* itemAt(ElementArray* array, uint32_t i);
/// Appends a copy of `item` (itemSize bytes).
void pushItem(ElementArray* array, const void* item);
/// Inserts a copy of `item` before index i (i == count appends); i > count sets kind 2.
void insertItemAt(ElementArray* array, uint32_t i, const void* item);
/// Removes item i; i >= count sets kind 2.
void removeItemAt(ElementArray* array, uint32_t i);

}  // namespace qz
