#pragma once
// The collector's only path to page memory and to the page heap's aborts.
#include <cstddef>
#include <cstdint>

namespace qz {

class PageHeap;
class MemoryStatusListener;

/// Page-aligned run of `pages` 4 KB pages (zeroed when `zero`), or null when
/// `mayFail` and none can be had (else the out-of-memory abort).
void* gcAllocPages(PageHeap* heap, size_t pages, bool zero, bool mayFail);
/// One page for the collector's own stacks, or null: the page heap neither
/// asks its listeners to free memory for it nor checks its limits with them,
/// and refuses it past a limit. A free request would run a collection in the
/// middle of the push that asked (a write barrier's, its object already grey
/// and on no stack), which then swept that object as dead.
void* gcAllocQuietPage(PageHeap* heap);
/// Returns a run obtained from gcAllocPages (the page heap zeroes it).
void gcFreePages(PageHeap* heap, void* p, size_t pages);
/// "Implementation limit exceeded: ..." and the out-of-memory abort.
[[noreturn]] void gcAbortTooLarge(PageHeap* heap);
/// Memory status of the page heap is Aborted.
bool gcHeapAborted(PageHeap* heap);
/// The process page heap, or null.
PageHeap* gcDefaultHeap();

/// Collector options that live in the page heap's configuration.
struct GCTuning {
  double loads[7] = {2.5, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125};
  double cutoffsMB[7] = {10, 25, 50, 75, 150, 300, 1.7976931348623157e308};
  double ceiling = 1.15;
  double gcWork = 0.25;
  bool memStats = false;
  bool eagerSweep = false;
};
GCTuning gcTuningOf(PageHeap* heap);
void gcRegisterWithHeap(PageHeap* heap, class GC* gc, MemoryStatusListener* listener);
void gcUnregisterFromHeap(PageHeap* heap, class GC* gc, MemoryStatusListener* listener);
/// Lets the page heap give back its free pages after a sweep.
void gcHeapReleaseFreePages(PageHeap* heap);
/// The page heap's count of pages in use.
size_t gcHeapPagesInUse(PageHeap* heap);

/// Writes a collector log line (formatted into a 1024-byte buffer).
void gcLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qz
