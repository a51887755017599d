// Interim block store: one mapping per block. Replaced by the block table.
#include "memory/heap/internal/BlockStore.h"

#include <sys/mman.h>

#include <cstring>
#include <map>

#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"

namespace qz {

namespace {
std::map<char*, size_t>& blocks() {
  static std::map<char*, size_t> map;
  return map;
}
}  // namespace

void* reserveAddressSpace(void* hint, size_t length) {
  void* p = mmap(hint, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
bool commitPages(void* address, size_t length) {
  void* p = mmap(address, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return p == address;
}
bool releaseAddressSpace(void* address, size_t length) { return munmap(address, length) == 0; }
bool decommitPages(void* address, size_t length) {
  void* p = mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return p == address;
}
void* randomReservationHint() { return nullptr; }

BlockStore::BlockStore(PageHeap* owner, const PageHeapConfig* config) : owner_(owner), config_(config) {}
BlockStore::~BlockStore() = default;

void* BlockStore::allocBlock(size_t pages, bool expand, bool& needsZeroing, size_t alignment) {
  (void)expand;
  if (alignment == 0) alignment = 1;
  if (entries_ + largePages_ + pages > config_->hardLimit) return nullptr;
  size_t length = (pages + alignment - 1) * kPageSize;
  char* base = static_cast<char*>(reserveAddressSpace(nullptr, length));
  if (!base) return nullptr;
  size_t skip = 0;
  size_t a = alignment * kPageSize;
  if (reinterpret_cast<uintptr_t>(base) % a) skip = a - reinterpret_cast<uintptr_t>(base) % a;
  if (skip) releaseAddressSpace(base, skip);
  size_t tail = length - skip - pages * kPageSize;
  if (tail) releaseAddressSpace(base + skip + pages * kPageSize, tail);
  base += skip;
  if (!commitPages(base, pages * kPageSize)) {
    releaseAddressSpace(base, pages * kPageSize);
    return nullptr;
  }
  blocks()[base] = pages;
  largePages_ += pages;
  needsZeroing = false;
  updatePeak();
  return base;
}

size_t BlockStore::releaseBlock(void* address) {
  auto it = blocks().find(static_cast<char*>(address));
  if (it == blocks().end()) return 0;
  size_t pages = it->second;
  releaseAddressSpace(address, pages * kPageSize);
  largePages_ -= pages;
  blocks().erase(it);
  return pages;
}

size_t BlockStore::blockSize(const void* address) const {
  auto it = blocks().find(static_cast<char*>(const_cast<void*>(address)));
  return it == blocks().end() ? 0 : it->second;
}

const HeapBlock* BlockStore::blockContaining(const void*) const { return nullptr; }
int BlockStore::expand(size_t) { return 0; }
void BlockStore::decommitPass() {}
size_t BlockStore::dumpRegions(bool) const { return 0; }
void BlockStore::releaseAll(bool) {
  for (auto& [base, pages] : blocks()) releaseAddressSpace(base, pages * kPageSize);
  blocks().clear();
  largePages_ = 0;
}
size_t BlockStore::heapSize() const { return entries_ - decommitted_ + largePages_; }
int BlockStore::freeListIndex(size_t pages) noexcept {
  if (pages <= 16) return static_cast<int>(pages) - 1;
  if (pages < 128) return static_cast<int>(pages >> 3) + 13;
  return 29;
}
void BlockStore::updatePeak() {
  size_t bytes = (entries_ + largePages_ - decommitted_) * kPageSize;
  if (bytes > peakBytes_) peakBytes_ = bytes;
}

}  // namespace qz
