#include "image/jpegxr/internal/JxrAlloc.h"

#include "memory/heap/FixedMalloc.h"

namespace qz {

// Zero-filled and allowed to fail: the codec turns a null into its
// out-of-memory code instead of taking the process-wide abort.
void* jxrAlloc(size_t bytes) {
  if (bytes > (size_t{1} << 31)) return nullptr;
  return runtimeAlloc(bytes, kAllocZero | kAllocMayFail);
}

void jxrFree(void* block) { runtimeFree(block); }

}  // namespace qz
