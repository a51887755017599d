/*
 * Routes heap creation and deletion of stream objects through the paired runtime allocator calls.
 */
#include "memory/base/ByteStream.h"

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

void* ByteStream::operator new(size_t size) { return base_internal::rtAlloc(size, 0); }
void ByteStream::operator delete(void* p) { base_internal::rtFree(p); }

}  // namespace qz
