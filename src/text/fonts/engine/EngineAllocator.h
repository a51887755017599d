#pragma once
// The memory interface every engine object keeps a pointer to. The engine
// never allocates by itself: it goes through the allocator its caller handed in.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "text/fonts/engine/EngineStatus.h"

namespace qz {

/// Four operations in a fixed order, plus the implementation's own word.
/// A null `switchValue` means the allocator has no behaviour switches.
struct EngineAllocator {
  /// A block of `size` bytes, or null.
  void* (*allocate)(EngineAllocator* self, size_t size);
  /// A block of `size` bytes holding the old contents up to the smaller size; the old block is freed.
  /// A null `block` behaves as allocate. Null on failure (the old block then stays).
  void* (*reallocate)(EngineAllocator* self, void* block, size_t size);
  /// Frees a block; null is ignored.
  void (*release)(EngineAllocator* self, void* block);
  /// Behaviour switch 0 to 3; other indices answer 0.
  int32_t (*switchValue)(EngineAllocator* self, int32_t index);
  void* owner;  ///< The implementation's state; not read by the engine.
};

inline void* engineAllocate(EngineAllocator* allocator, size_t size) {
  return allocator != nullptr ? allocator->allocate(allocator, size) : nullptr;
}

inline void engineRelease(EngineAllocator* allocator, void* block) {
  if (allocator != nullptr && block != nullptr) allocator->release(allocator, block);
}

/// `count` items of `itemSize` bytes; null when the size overflows or the allocator fails.
inline void* engineAllocateArray(EngineAllocator* allocator, size_t count, size_t itemSize) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, itemSize, &bytes)) return nullptr;
  return engineAllocate(allocator, bytes == 0 ? 1 : bytes);
}

/// Constructs a T in a block of the allocator; null when the block could not be had.
template <typename T, typename... Args>
T* engineNew(EngineAllocator* allocator, Args&&... args) {
  void* block = engineAllocate(allocator, sizeof(T));
  if (block == nullptr) return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}

/// Destroys a T made by engineNew with the same allocator; null is ignored.
template <typename T>
void engineDelete(EngineAllocator* allocator, T* object) {
  if (object == nullptr) return;
  object->~T();
  engineRelease(allocator, object);
}

}  // namespace qz
