#include "memory/heap/MemProtect.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/internal/FixedBlock.h"
#include "memory/platform/Telemetry.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

// The thread's list. A C++ thread-local rather than a pthread key: it needs
// no creation that could fail and outlives any one page heap.
thread_local MemProtectList* tList = nullptr;

[[noreturn]] void outOfMemory() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortOutOfMemory();
  logOutput("error: out of memory\n");
  std::abort();
}

}  // namespace

MemProtectList* MemProtectList::current() noexcept { return tList; }

MemProtectList::MemProtectList(void* stackBase, Entry* entries)
    : stackBase_(stackBase), generation_(FixedMalloc::generation()), entries_(entries) {}

// Entries recorded before a heap teardown point into memory that went with
// that heap; releasing them would free into whatever the next heap put there.
void MemProtectList::dropEntriesOfAGoneHeap() {
  uint32_t now = FixedMalloc::generation();
  if (now == generation_) return;
  count_ = 0;
  pendingBytes_ = 0;
  generation_ = now;
}

// Carries out entry `index` now, as an undeferred FixedMalloc::free would.
// Nothing while the host is in its final teardown.
void MemProtectList::release(uint32_t index) {
  const Entry& e = entries_[index];
  auto* owner = reinterpret_cast<FixedMalloc*>(e.owner & ~uintptr_t(1));
  if (FixedMalloc::freesIgnored() || generation_ != FixedMalloc::generation() || owner != FixedMalloc::instance())
    return;
  owner->releaseNow(reinterpret_cast<void*>(e.address));
}

void MemProtectList::deferFree(void* address, FixedMalloc* owner) {
  if (!address) return;
  dropEntriesOfAGoneHeap();
  // 1. Make room first.
  if (count_ >= capacity_ || pendingBytes_ >= kSweepBytes) {
    TelemetrySpan span(".memprotect.Sweep", currentCollectorTelemetrySession());
    sweepNow();
  }
  // 2. The size the stack scan must cover.
  size_t size = FixedBlock::isPageAligned(address) ? owner->pagedSize(address)
                                                   : FixedBlock::of(address)->itemSize;
  // 3. Still full: every entry is referenced.
  if (count_ >= capacity_) grow();
  // 4. Record.
  entries_[count_++] = Entry{reinterpret_cast<uintptr_t>(address), size, reinterpret_cast<uintptr_t>(owner)};
  uint64_t bytes = uint64_t(pendingBytes_) + size;
  pendingBytes_ = bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

void MemProtectList::grow() {
  uint32_t newCapacity = capacity_ * 2;
  auto* bigger = static_cast<Entry*>(systemMalloc(sizeof(Entry) * newCapacity));
  if (!bigger) outOfMemory();
  std::copy(entries_, entries_ + count_, bigger);
  systemFree(entries_);
  entries_ = bigger;
  capacity_ = newCapacity;
}

void MemProtectList::sweep() { sweepNow(); }

// Kept apart from the scan so that no address it handles lingers in the
// registers the scan spills.
__attribute__((noinline)) uint32_t MemProtectList::sortAndDropRepeats(Entry* e, uint32_t count) {
  std::sort(e, e + count, [](const Entry& a, const Entry& b) { return a.address < b.address; });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (kept == 0 || e[kept - 1].address != e[i].address) e[kept++] = e[i];
  return kept;
}

__attribute__((noinline)) void MemProtectList::sweepNow() {
  // 1. Sort by address; one free of an address is recorded once.
  count_ = sortAndDropRepeats(entries_, count_);
  // 2. Mark what the stack (and the spilled registers) still points into.
  callWithRegistersOnStack(&MemProtectList::scanStack, this);
  // 3. Release the unmarked, keep the marked at the front.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    Entry e = entries_[i];
    if (e.owner & 1) {
      e.owner &= ~uintptr_t(1);
      entries_[kept++] = e;
    } else {
      release(i);
    }
  }
  // 4. Kept entries no longer count towards the byte trigger.
  count_ = kept;
  pendingBytes_ = 0;
}

QZ_NO_SANITIZE_ADDRESS void MemProtectList::scanStack(void* stackTop, void* listPtr) {
  auto* list = static_cast<MemProtectList*>(listPtr);
  auto low = (reinterpret_cast<uintptr_t>(stackTop) + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
  auto high = reinterpret_cast<uintptr_t>(list->stackBase_) & ~(sizeof(uintptr_t) - 1);
  if (high <= low || list->count_ == 0) return;
  list->markFrom(reinterpret_cast<const uintptr_t*>(low), reinterpret_cast<const uintptr_t*>(high));
}

QZ_NO_SANITIZE_ADDRESS void MemProtectList::markFrom(const uintptr_t* low, const uintptr_t* high) {
  Entry* first = entries_;
  uint32_t n = count_;
  uintptr_t lowest = first[0].address;
  uintptr_t highest = first[n - 1].address + first[n - 1].size;
  for (const uintptr_t* p = low; p < high; ++p) {
    uintptr_t w = *p;
    if (w < lowest || w >= highest) continue;
    // The last entry starting at or below w.
    uint32_t lo = 0;
    uint32_t hi = n;
    while (hi - lo > 1) {
      uint32_t mid = (lo + hi) / 2;
      if (first[mid].address <= w)
        lo = mid;
      else
        hi = mid;
    }
    Entry& e = first[lo];
    if (w >= e.address && w < e.address + e.size) e.owner |= 1;
  }
}

void MemProtectList::flush() {
  // Repeated addresses are released once.
  count_ = sortAndDropRepeats(entries_, count_);
  for (uint32_t i = 0; i < count_; ++i) release(i);
  count_ = 0;
  pendingBytes_ = 0;
}

void MemProtectScope::enter(void* stackBase) {
  if (!tList) {
    void* listMemory = systemMalloc(sizeof(MemProtectList));
    auto* entries =
        static_cast<MemProtectList::Entry*>(systemMalloc(sizeof(MemProtectList::Entry) * MemProtectList::kInitialCapacity));
    if (!listMemory || !entries) {
      systemFree(listMemory);
      systemFree(entries);
      outOfMemory();
    }
    tList = new (listMemory) MemProtectList(stackBase ? stackBase : threadStackBase(), entries);
  }
  tList->nesting_++;
}

void MemProtectScope::leave() {
  MemProtectList* list = tList;
  if (!list) return;
  if (list->nesting_ > 1) {
    list->nesting_--;
    return;
  }
  // Frees made while flushing are immediate.
  tList = nullptr;
  list->flush();
  systemFree(list->entries_);
  list->~MemProtectList();
  systemFree(list);
}

void suspendDeferredFrees(MemProtectList** saved) {
  if (saved) *saved = tList;
  tList = nullptr;
}

void resumeDeferredFrees(MemProtectList* saved) {
  assert(!tList && "resumeDeferredFrees while another list is in place");
  if (!tList) tList = saved;
}

void* threadStackBase() {
  thread_local void* base = nullptr;
  if (base) return base;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) base = static_cast<char*>(low) + size;
  pthread_attr_destroy(&attr);
  return base;
}

}  // namespace qz
