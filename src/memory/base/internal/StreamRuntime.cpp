#include "memory/base/internal/StreamRuntime.h"

#include <cstdio>
#include <cstdlib>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz::base_internal {

static_assert(kAllocZero == qz::kAllocZero && kAllocMayFail == qz::kAllocMayFail);

void* rtAlloc(size_t size, uint32_t flags) { return runtimeAlloc(size ? size : 1, flags); }

void rtFree(void* p) {
  if (p) runtimeFree(p);
}

void rtAbortTooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  // Without a page heap there is no frame to unwind to: end the process.
  std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
  std::abort();
}

}  // namespace qz::base_internal
