#include "memory/base/internal/EncodingAlloc.h"

#include <cstdio>
#include <cstdlib>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz::strmem {

void* allocZeroed(size_t bytes) { return runtimeAlloc(bytes ? bytes : 1, kAllocZero); }

void release(void* block) {
  if (block) runtimeFree(block);
}

void abortTooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  // Without a page heap there is no frame to unwind to: end the process.
  std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
  std::abort();
}

void abortOutOfMemory() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortOutOfMemory();
  std::fputs("error: out of memory\n", stderr);
  std::abort();
}

}  // namespace qz::strmem
