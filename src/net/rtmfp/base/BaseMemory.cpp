/*
 * Wraps the C allocator with a per-thread failure countdown, checked before memory is touched, and
 * adds a wipe the compiler must keep.
 */
#include "net/rtmfp/base/BaseMemory.h"

#include <cstdlib>
#include <cstring>

namespace qz::net::rtmfp {

namespace {
thread_local int baseFailureCountdown = -1;

bool baseAllocFails() {
  if (baseFailureCountdown < 0) return false;
  // Zero is sticky: after a count of 2, two calls succeed and later ones fail until it is set
  // again.
  if (baseFailureCountdown == 0) return true;
  --baseFailureCountdown;
  return false;
}
}  // namespace

void* baseAlloc(size_t size) {
  if (baseAllocFails()) return nullptr;
  return std::calloc(size ? size : 1, 1);
}

void* baseRealloc(void* block, size_t size) {
  if (baseAllocFails()) return nullptr;
  // realloc with size 0 may free the block, hence the 1.
  return std::realloc(block, size ? size : 1);
}

void baseFree(void* block) { std::free(block); }

void secureZero(void* block, size_t size) {
  if (!block || !size) return;
  std::memset(block, 0, size);
  // The barrier keeps the stores: the block may be freed right after.
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

void setBaseAllocFailureCountdown(int count) { baseFailureCountdown = count; }

}  // namespace qz::net::rtmfp
