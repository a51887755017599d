// The collector's pages come from the process page heap. Without one (a
// benchmark or tool that made none) they come from large anonymous mappings.
#include "memory/gc/internal/PageSource.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {
constexpr size_t kPage = 4096;
constexpr size_t kChunk = size_t{64} << 20;

// lock guards all the fields. Freed pages are never unmapped; they wait in singles or runs for
// reuse.
struct PagePool {
  std::mutex lock;
  char* bump = nullptr;
  char* bumpEnd = nullptr;
  void* singles = nullptr;                  // free single pages, link in word 0
  std::multimap<size_t, char*> runs;        // free runs by page count
};
PagePool& pool() {
  // Never deleted, so static destructors that free pages at exit still find it.
  static PagePool* p = new PagePool;
  return *p;
}
}  // namespace

namespace {
// Resolved anew on each call, so a run must be freed under the same choice, heap or pool, that
// allocated it.
PageHeap* heapOr(PageHeap* heap) { return heap ? heap : PageHeap::instance(); }
}  // namespace

void* gcAllocQuietPage(PageHeap* heap) {
  if (PageHeap* h = heapOr(heap)) {
    return h->allocPages(1, PageHeap::kExpand | PageHeap::kCanFail | PageHeap::kNoSignals);
  }
  return gcAllocPages(nullptr, 1, false, true);
}

void* gcAllocPages(PageHeap* heap, size_t pages, bool zero, bool mayFail) {
  if (PageHeap* h = heapOr(heap)) {
    uint32_t flags = PageHeap::kExpand | (zero ? PageHeap::kZero : 0) | (mayFail ? PageHeap::kCanFail : 0);
    return h->allocPages(pages, flags);
  }
  PagePool& pp = pool();
  char* p = nullptr;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> g(pp.lock);
    if (pages == 1 && pp.singles) {
      p = static_cast<char*>(pp.singles);
      // gcFreePages wiped the page before linking it, so once this word is cleared the whole page
      // reads zero.
      pp.singles = *reinterpret_cast<void**>(p);
      *reinterpret_cast<void**>(p) = nullptr;
    } else if (pages > 1) {
      // Best fit: for 2 pages with runs of 5 and 8 free, the 5 is taken and its last 3 pages go
      // back as a run. Neighbouring runs are not merged.
      auto it = pp.runs.lower_bound(pages);
      if (it != pp.runs.end()) {
        p = it->second;
        size_t have = it->first;
        pp.runs.erase(it);
        if (have > pages) pp.runs.emplace(have - pages, p + pages * kPage);
        fresh = true;  // runs are given back decommitted, so they read zero
      }
    }
    if (!p) {
      size_t bytes = pages * kPage;
      // Above 16 MB a request gets its own mapping; exactly 16 MB (4096 pages) is still cut from a
      // chunk.
      if (bytes > kChunk / 4) {
        void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        p = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
        registerLeakRoot(p, bytes);
        fresh = true;
      } else {
        // Before the first chunk both pointers are null and the room is 0. A new chunk replaces
        // the old one, whose remaining tail is not handed out.
        if (bytes > size_t(pp.bumpEnd - pp.bump)) {  // no arithmetic on a null bump
          void* m = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
          if (m != MAP_FAILED) {
            registerLeakRoot(m, kChunk);
            pp.bump = static_cast<char*>(m);
            pp.bumpEnd = pp.bump + kChunk;
          }
        }
        // Tested again because the mmap may have failed; p then stays null and the failure is
        // handled below, after the lock is released.
        if (bytes <= size_t(pp.bumpEnd - pp.bump)) {
          p = pp.bump;
          pp.bump += bytes;
          fresh = true;
        }
      }
    }
  }
  if (!p) {
    if (mayFail) return nullptr;
    logOutput("error: out of memory\n");
    throw AbortUnwind{};
  }
  // Fresh memory already reads zero, and skipping the memset avoids touching its pages, which
  // would commit them.
  if (zero && !fresh) std::memset(p, 0, pages * kPage);
  return p;
}

// The page heap needs only the address. The pool relies on `pages` to choose between singles and
// runs and to size the run, so it must match the allocation.
void gcFreePages(PageHeap* heap, void* p, size_t pages) {
  if (PageHeap* h = heapOr(heap)) {
    h->freePages(p);
    return;
  }
  PagePool& pp = pool();
  if (pages == 1) {
    std::memset(p, 0, kPage);
    std::lock_guard<std::mutex> g(pp.lock);
    *reinterpret_cast<void**>(p) = pp.singles;
    pp.singles = p;
    return;
  }
  // Must come before the run is listed: another thread could take it at once, and gcAllocPages
  // does not wipe runs. On a private anonymous mapping the dropped pages read zero at the next
  // touch.
  madvise(p, pages * kPage, MADV_DONTNEED);
  std::lock_guard<std::mutex> g(pp.lock);
  pp.runs.emplace(pages, static_cast<char*>(p));
}

void gcAbortTooLarge(PageHeap* heap) {
  if (PageHeap* h = heapOr(heap)) h->abortTooLargeAllocation();
  // Reached without a page heap; the throw also keeps the [[noreturn]] promise should the heap's
  // own abort return.
  logOutput("Implementation limit exceeded: attempting to allocate too-large object\n");
  throw AbortUnwind{};
}

bool gcHeapAborted(PageHeap* heap) {
  PageHeap* h = heapOr(heap);
  return h && h->status() == MemoryStatus::Aborted;
}

PageHeap* gcDefaultHeap() { return PageHeap::instance(); }

// Returns a copy, so later configuration changes need another call. Without a page heap the
// defaults in GCTuning stand.
GCTuning gcTuningOf(PageHeap* heap) {
  GCTuning t;
  PageHeap* h = heapOr(heap);
  if (!h) return t;
  PageHeapConfig c = h->config();
  for (int i = 0; i < 7; ++i) {
    t.loads[i] = c.loadFactors[i];
    t.cutoffsMB[i] = c.loadCutoffsMb[i];
  }
  t.ceiling = c.loadCeiling;
  t.gcWork = c.workShare;
  t.memStats = c.collectorStats;
  t.eagerSweep = c.eagerSweep;
  return t;
}

// Without a page heap nothing is registered, so the listener is not attached to anything.
void gcRegisterWithHeap(PageHeap* heap, GC* gc, MemoryStatusListener* listener) {
  if (PageHeap* h = heapOr(heap)) {
    h->registerCollector(gc);
    h->addStatusListener(listener);
  }
}

void gcUnregisterFromHeap(PageHeap* heap, GC* gc, MemoryStatusListener* listener) {
  if (PageHeap* h = heapOr(heap)) {
    h->unregisterCollector(gc);
    h->removeStatusListener(listener);
  }
}

void gcHeapReleaseFreePages(PageHeap*) {}

size_t gcHeapPagesInUse(PageHeap* heap) {
  PageHeap* h = heapOr(heap);
  // Pages taken from the pool are not counted, hence 0 without a page heap.
  return h ? h->pagesInUse() : 0;
}

void gcLog(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  // Output is cut at 1023 characters plus the terminator, so an overlong line also loses its
  // newline.
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  logOutput(buf);
}

}  // namespace qz
