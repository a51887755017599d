#include "net/rtmfp/base/RefObject.h"

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {

RefObject* RefObject::release() {
  // A count that was already 0 or below belongs to an object freed before or
  // built in place: only count down.
  if (--refCount_ != 0) return this;
  delete this;
  return nullptr;
}

RefObject* retainRef(RefObject* object) {
  if (object) object->retain();
  return object;
}

RefObject* releaseRefObject(RefObject* object) { return object ? object->release() : nullptr; }

void releaseRef(RefObject* object) {
  if (object) object->release();
}

namespace {
thread_local int baseFailureCountdown = -1;

bool baseAllocFails() {
  if (baseFailureCountdown < 0) return false;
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
