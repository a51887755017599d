#include "image/jpegxr/internal/JxrAlloc.h"

#include <cstdlib>

namespace qz {

// FIXME: forward to runtimeAlloc(bytes, zero-fill | may-fail) and runtimeFree
// once the memory library exports them; calloc keeps the same contract.
void* jxrAlloc(size_t bytes) {
  if (bytes > (size_t{1} << 31)) return nullptr;
  return std::calloc(1, bytes ? bytes : 1);
}

void jxrFree(void* block) { std::free(block); }

}  // namespace qz
