/*
 * Keeps fixed-size items in one block that grows in steps of ten through the caller's allocator.
 * pushItem and insertItemAt make room first and change the count last, so a failed growth leaves
 * the array as it was. Growth may move the block, so pointers from itemAt or itemsOf do not
 * outlive it.
 */
#include "text/fonts/engine/ElementArray.h"

#include <cstring>

namespace qz {

namespace {
constexpr uint32_t kChunk = 10;
}

void initArray(ElementArray* array, EngineAllocator* allocator, EngineStatus* status, uint32_t itemSize) {
  *array = ElementArray{allocator, status, itemSize, 0, kChunk, 0, 0, nullptr};
}

void freeArray(ElementArray* array) {
  engineRelease(array->allocator, array->items);
  array->items = nullptr;
  array->allocatedCount = 0;
  array->allocatedBytes = 0;
  array->count = 0;
}

// Sets the capacity exactly, so a smaller n shrinks the block and cuts the count.
bool growArray(ElementArray* array, uint32_t n) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(n), static_cast<size_t>(array->itemSize), &bytes)) {
    setEngineStatus(array->status, 1, kModuleElementArray, kEngineOutOfMemory);
    return false;
  }
  // Zero bytes are requested as 1, because a null result would be taken for a failure.
  void* block = array->allocator == nullptr
                    ? nullptr
                    : array->allocator->reallocate(array->allocator, array->items, bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    setEngineStatus(array->status, 2, kModuleElementArray, kEngineOutOfMemory);
    return false;
  }
  array->items = static_cast<uint8_t*>(block);
  array->allocatedCount = n;
  array->allocatedBytes = bytes;
  if (array->count > n) array->count = n;
  return true;
}

// Items added this way are not initialised. A smaller n keeps the allocation.
void setItemCount(ElementArray* array, uint32_t n) {
  if (n > array->allocatedCount && !growArray(array, n)) return;
  array->count = n;
}

void* itemAt(ElementArray* array, uint32_t i) {
  if (i >= array->count) {
    setEngineStatus(array->status, 3, kModuleElementArray, kEngineBadElement);
    return array->items;
  }
  return array->items + static_cast<size_t>(i) * array->itemSize;
}

namespace {
bool makeRoomForOne(ElementArray* array) {
  if (array->count < array->allocatedCount) return true;
  uint32_t wanted = 0;
  // The capacity goes 10, 20, 30 and so on.
  if (__builtin_add_overflow(array->allocatedCount, array->chunk, &wanted)) {
    setEngineStatus(array->status, 4, kModuleElementArray, kEngineOutOfMemory);
    return false;
  }
  return growArray(array, wanted);
}
}  // namespace

// `item` must not point into this array, since growth may free the old block before the copy.
void pushItem(ElementArray* array, const void* item) {
  if (!makeRoomForOne(array)) return;
  std::memcpy(array->items + static_cast<size_t>(array->count) * array->itemSize, item, array->itemSize);
  array->count += 1;
}

void insertItemAt(ElementArray* array, uint32_t i, const void* item) {
  if (i > array->count) {
    setEngineStatus(array->status, 5, kModuleElementArray, kEngineBadElement);
    return;
  }
  if (!makeRoomForOne(array)) return;
  uint8_t* at = array->items + static_cast<size_t>(i) * array->itemSize;
  // The ranges overlap, so memmove is required: inserting at 2 of 5 items shifts 3.
  std::memmove(at + array->itemSize, at, static_cast<size_t>(array->count - i) * array->itemSize);
  std::memcpy(at, item, array->itemSize);
  array->count += 1;
}

void removeItemAt(ElementArray* array, uint32_t i) {
  if (i >= array->count) {
    setEngineStatus(array->status, 6, kModuleElementArray, kEngineBadElement);
    return;
  }
  uint8_t* at = array->items + static_cast<size_t>(i) * array->itemSize;
  // Removing the last item moves 0 bytes.
  std::memmove(at, at + array->itemSize, static_cast<size_t>(array->count - i - 1) * array->itemSize);
  array->count -= 1;
}

}  // namespace qz
