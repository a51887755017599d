#include "memory/base/internal/ShaderAlloc.h"

#include <cstdio>
#include <cstdlib>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz::shader_alloc {

void* alloc(size_t bytes) { return runtimeAlloc(bytes ? bytes : 1); }

void free(void* block) { runtimeFree(block); }

void abortTooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  // No heap to abort through: nothing can unwind either.
  std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
  std::fflush(nullptr);
  std::abort();
}

}  // namespace qz::shader_alloc
