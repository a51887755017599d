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

TestHeap::TestHeap(const PageHeapConfig& config) {
  if (PageHeap::instance()) PageHeap::destroyGlobal();
  initMemorySystemGlobals();
  {
    SpinLockGuard guard(memorySystemSpinLock());
    PageHeap::create(config);
  }
  entry_ = std::make_unique<HeapEntry>();
}

TestHeap::~TestHeap() {
  entry_.reset();
  if (PageHeap::instance()) PageHeap::destroyGlobal();
  resetMemorySystemGlobals();
}

}  // namespace qz::test
