/*
 * Keeps one process-wide page heap for however many TestHeaps are alive: a count lets the first
 * constructor build the heap and then the entry, and the last destructor undo both in reverse
 * order.
 */
#include "support/memory/TestHeap.h"

#include "memory/heap/Locks.h"

namespace qz::test {

PageHeapConfig TestHeap::config(uint64_t hardLimit, uint64_t softLimit) {
  PageHeapConfig config = PageHeapConfig::defaultsWithoutEnvironment();
  config.initialSize = 256;
  config.hardLimit = hardLimit;
  config.softLimit = softLimit;
  config.oomExitCode = 0;
  return config;
}

namespace {
// The TestHeaps alive, and the frame they share (the first one's).
int gLiveHeaps = 0;
std::unique_ptr<HeapEntry> gEntry;
}  // namespace

TestHeap::TestHeap(const PageHeapConfig& config) {
  if (gLiveHeaps++ > 0) return;
  if (PageHeap::instance()) PageHeap::destroyGlobal();
  initMemorySystemGlobals();
  {
    SpinLockGuard guard(memorySystemSpinLock());
    PageHeap::create(config);
  }
  gEntry = std::make_unique<HeapEntry>();
}

TestHeap::~TestHeap() {
  if (--gLiveHeaps > 0) return;
  gEntry.reset();
  if (PageHeap::instance()) PageHeap::destroyGlobal();
  resetMemorySystemGlobals();
}

// Not to be called after leave(), which empties gEntry for every TestHeap sharing it.
EnterFrame& TestHeap::frame() { return gEntry->frame(); }

void TestHeap::leave() { gEntry.reset(); }

}  // namespace qz::test
