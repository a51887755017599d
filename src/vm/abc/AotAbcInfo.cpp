// The stub list and the run-time lists of the compiled-block records.
#include "vm/abc/AotAbcInfo.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vm/abc/Domain.h"

namespace qz {

namespace {

// One mutex for the stub list and every record's run-time list: records are
// process-wide and cores on different threads load them at once.
std::mutex& recordMutex() {
  // Built on the first call, with initialisation the language makes thread-safe, so it works even
  // when called from another unit's static constructors.
  static std::mutex m;
  return m;
}

// The list holds borrowed pointers, so a record must outlive its entry here. Callers hold
// recordMutex() while they use the reference.
std::vector<AotAbcInfo*>& stubList() {
  static std::vector<AotAbcInfo*> list;
  return list;
}

// Doubles the run-time list, starting at 4 entries: 0, 4, 8, 16. The caller holds the mutex.
void growList(AotAbcInfo* record) {
  // Both sizes are taken before realloc, which may move the block and leave the three old pointers
  // dangling.
  size_t count = static_cast<size_t>(record->runtimeEnd - record->runtimeBegin);
  size_t capacity = static_cast<size_t>(record->runtimeCapacity - record->runtimeBegin);
  size_t next = capacity ? capacity * 2 : 4;
  auto* grown = static_cast<AotPoolEntry*>(std::realloc(record->runtimeBegin, next * sizeof(AotPoolEntry)));
  if (!grown) std::abort();
  record->runtimeBegin = grown;
  record->runtimeEnd = grown + count;
  record->runtimeCapacity = grown + next;
}

// Resetting all three pointers to null makes the next append see end equal to capacity and
// allocate afresh.
void freeListIfEmpty(AotAbcInfo* record) {
  if (record->runtimeBegin != record->runtimeEnd) return;
  std::free(record->runtimeBegin);
  record->runtimeBegin = record->runtimeEnd = record->runtimeCapacity = nullptr;
}

}  // namespace

bool isAotStub(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != kAotStubLength) return false;
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// Registering the same record again changes nothing, so one unregister call is enough to remove
// it.
void registerAotStubRecord(AotAbcInfo* record) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(recordMutex());
  for (AotAbcInfo* r : stubList()) {
    if (r == record) return;
  }
  stubList().push_back(record);
}

AotAbcInfo* findAotStubRecord(const uint8_t digest[20]) {
  std::lock_guard<std::mutex> lock(recordMutex());
  for (AotAbcInfo* r : stubList()) {
    if (std::memcmp(r->digest, digest, kAotDigestLength) == 0) return r;
  }
  return nullptr;
}

void unregisterAotStubRecord(AotAbcInfo* record) {
  std::lock_guard<std::mutex> lock(recordMutex());
  auto& list = stubList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == record) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// A null `domain` matches an entry of any domain; the earliest appended match wins.
AbcPool* aotFindLoadedPool(AotAbcInfo* record, VmCore* core, DomainManager* domain) {
  if (!record) return nullptr;
  std::lock_guard<std::mutex> lock(recordMutex());
  for (AotPoolEntry* e = record->runtimeBegin; e != record->runtimeEnd; ++e) {
    if (e->core == core && e->pool && (!domain || e->domain == domain)) return e->pool;
  }
  return nullptr;
}

AbcPool* aotFindVisiblePool(AotAbcInfo* record, VmCore* core, DomainManager* domain) {
  if (!record || !domain) return nullptr;
  std::lock_guard<std::mutex> lock(recordMutex());
  // The chain belongs to `core`, whose thread is the caller: read under the
  // lock only for the list's sake.
  AbcPool* found = nullptr;
  uint32_t foundDepth = 0;
  for (AotPoolEntry* e = record->runtimeBegin; e != record->runtimeEnd; ++e) {
    if (e->core != core || !e->pool) continue;
    // Walks from the highest chain index down, so the first hit is this entry's deepest position.
    // With a chain of 3 and entries whose domains sit at 0 and 2, the pool at 2 is returned,
    // whatever the list order.
    for (uint32_t i = domain->chainLength(); i-- > 0;) {
      if (domain->chainAt(i) != e->domain) continue;
      // Index 0 is a valid depth, so `found` has to tell "nothing yet" apart from it. The strict
      // comparison keeps the earlier entry when two share a domain.
      if (!found || i > foundDepth) {
        found = e->pool;
        foundDepth = i;
      }
      break;
    }
  }
  return found;
}

void aotAppendLoadedPool(AotAbcInfo* record, AbcPool* pool, VmCore* core, DomainManager* domain) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(recordMutex());
  // Also true for an empty list, where both pointers are null.
  if (record->runtimeEnd == record->runtimeCapacity) growList(record);
  *record->runtimeEnd++ = AotPoolEntry{pool, core, domain};
}

void aotRemoveLoadedPool(AotAbcInfo* record, AbcPool* pool) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(recordMutex());
  // Compacts in place: `out` never passes `e`, and the kept entries stay in order.
  AotPoolEntry* out = record->runtimeBegin;
  for (AotPoolEntry* e = record->runtimeBegin; e != record->runtimeEnd; ++e) {
    if (e->pool != pool) *out++ = *e;
  }
  record->runtimeEnd = out;
  freeListIfEmpty(record);
}

// Counts the entries of all cores together.
size_t aotLoadedPoolCount(AotAbcInfo* record) {
  if (!record) return 0;
  std::lock_guard<std::mutex> lock(recordMutex());
  return static_cast<size_t>(record->runtimeEnd - record->runtimeBegin);
}

// Drops the entries by core without dereferencing their pools; other cores' entries stay.
void aotForgetCore(AotAbcInfo* record, VmCore* core) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(recordMutex());
  AotPoolEntry* out = record->runtimeBegin;
  for (AotPoolEntry* e = record->runtimeBegin; e != record->runtimeEnd; ++e) {
    if (e->core != core) *out++ = *e;
  }
  record->runtimeEnd = out;
  freeListIfEmpty(record);
}

}  // namespace qz
