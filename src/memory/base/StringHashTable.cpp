#include "memory/base/StringHashTable.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/internal/StreamRuntime.h"

namespace qz {

uint32_t hashCString(const char* text) {
  uint32_t h = 0;
  if (!text) return h;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    uint32_t c = *p;
    uint32_t fold = (c >= 'a' && c <= 'z') ? 0x20u : 0u;
    h = (c ^ fold) ^ ((h << 4) | (h >> 28));
  }
  return h;
}

StringHashTable::StringHashTable(int32_t bucketCount, uint8_t flags)
    : PointerHashTable(bucketCount), flags_(flags) {}

// Dispose with this class's operations while they are still reachable.
StringHashTable::~StringHashTable() { destroy(); }

uintptr_t StringHashTable::hash(const void* key) const { return hashCString(static_cast<const char*>(key)); }

bool StringHashTable::keysEqual(const void* storedKey, const void* key) const {
  return cStringEquals(static_cast<const char*>(storedKey), static_cast<const char*>(key), flags_ & kExactMatch);
}

void StringHashTable::disposeEntry(void* key, void*) {
  if (flags_ & kOwnsKeys) base_internal::rtFree(key);
}

}  // namespace qz
