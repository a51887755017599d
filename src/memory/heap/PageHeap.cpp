#include "memory/heap/PageHeap.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/internal/BlockStore.h"
#include "memory/heap/internal/HeapClientList.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

// The heap and its parts live in static storage: the heap must exist
// before anything else of the runtime, and must not depend on malloc.
struct HeapStorage {
  alignas(PageHeap) unsigned char heap[sizeof(PageHeap)];
  alignas(BlockStore) unsigned char store[sizeof(BlockStore)];
  alignas(HeapClientList) unsigned char collectors[sizeof(HeapClientList)];
  alignas(HeapClientList) unsigned char listeners[sizeof(HeapClientList)];
  alignas(FixedMalloc) unsigned char fixedMalloc[sizeof(FixedMalloc)];
};
HeapStorage gStorage;
MemorySystemGlobals gGlobals;

uint64_t threadTag() noexcept { return static_cast<uint64_t>(pthread_self()) | 1; }

}  // namespace

MemorySystemGlobals& memoryGlobals() { return gGlobals; }

void initMemorySystemGlobals() {
  bool expected = false;
  if (gGlobals.initialised.compare_exchange_strong(expected, true)) memorySystemSpinLock().reset();
}

void resetMemorySystemGlobals() {
  gGlobals.initialised.store(false);
  memorySystemSpinLock().reset();
}

// ---- Construction and teardown ------------------------------------------------

PageHeap::PageHeap() = default;
PageHeap::~PageHeap() = default;

PageHeap* PageHeap::create(const PageHeapConfig& config) {
  // 1. Block store, configuration copy, empty lists, both thread keys.
  auto* heap = new (gStorage.heap) PageHeap();
  heap->config_ = config;
  heap->store_ = new (gStorage.store) BlockStore(heap, &heap->config_);
  heap->collectors_ = new (gStorage.collectors) HeapClientList();
  heap->listeners_ = new (gStorage.listeners) HeapClientList();
  heap->frameKeyCreated_ = pthread_key_create(&heap->frameKey_, nullptr) == 0;
  heap->memProtectKeyCreated_ = pthread_key_create(&heap->memProtectKey_, nullptr) == 0;
  heap->setCurrentEnterFrame(nullptr);
  heap->setCurrentMemProtectList(nullptr);
  // 2. Fresh state is set by the member initialisers (Normal, signals on).
  // 3. The initial expansion.
  heap->lockHeap();
  int error = heap->store_->expand(config.initialSize);
  heap->unlockHeap();
  if (error != 0) {
    memoryLog("error: failed to create initial heap: %u %u\n", static_cast<unsigned>(error), 0u);
    heap->abortOutOfMemory();
  }
  // 4. FixedMalloc (publishing itself), then the heap.
  heap->fixedMalloc_ = new (gStorage.fixedMalloc) FixedMalloc();
  heap->fixedMalloc_->init(heap);
  gGlobals.pageHeap.store(heap, std::memory_order_release);
  return heap;
}

size_t PageHeap::destroyGlobal() {
  SpinLockGuard guard(memorySystemSpinLock());
  PageHeap* heap = instance();
  if (!heap) return 0;
  heap->teardown();
  return static_cast<size_t>(gGlobals.leakedBytes.load());
}

void PageHeap::teardown() {
  // 1. The lists' storage.
  collectors_->freeStorage();
  listeners_->freeStorage();
  // 2. and 3. FixedMalloc's leftovers, then every region.
  uint64_t leaked = fixedMalloc_ ? fixedMalloc_->bytesInUse() : 0;
  gGlobals.leakedBytes.store(leaked);
  if (config_.verbose) memoryLog("Leaked %d bytes in FixedMalloc slice %d\n", static_cast<int>(leaked), 0);
  if (fixedMalloc_) {
    fixedMalloc_->teardown();
    fixedMalloc_->~FixedMalloc();
    fixedMalloc_ = nullptr;
  }
  store_->releaseAll(status() == MemoryStatus::Aborted);
  // 4. Unpublish; wait for any holder of the heap lock to let go.
  gGlobals.pageHeap.store(nullptr, std::memory_order_release);
  while (heapLock_.isLocked()) {
  }
  heapLock_.reset();
  // 5. The calling thread's frame no longer has a heap to leave.
  if (EnterFrame* frame = currentEnterFrame()) frame->heap_ = nullptr;
  if (frameKeyCreated_) pthread_key_delete(frameKey_);
  if (memProtectKeyCreated_) pthread_key_delete(memProtectKey_);
  frameKeyCreated_ = memProtectKeyCreated_ = false;
  listeners_->~HeapClientList();
  collectors_->~HeapClientList();
  store_->~BlockStore();
  this->~PageHeap();
}

// ---- Heap lock and keys -----------------------------------------------------------

void PageHeap::lockHeap() noexcept {
  heapLock_.lock();
  heapLockOwner_.store(threadTag(), std::memory_order_relaxed);
}

void PageHeap::unlockHeap() noexcept {
  heapLockOwner_.store(0, std::memory_order_relaxed);
  heapLock_.unlock();
}

bool PageHeap::heapLockHeldByThisThread() const noexcept {
  return heapLockOwner_.load(std::memory_order_relaxed) == threadTag();
}

EnterFrame* PageHeap::currentEnterFrame() const noexcept {
  return frameKeyCreated_ ? static_cast<EnterFrame*>(pthread_getspecific(frameKey_)) : nullptr;
}

void PageHeap::setCurrentEnterFrame(EnterFrame* frame) noexcept {
  if (frameKeyCreated_) pthread_setspecific(frameKey_, frame);
}

MemProtectList* PageHeap::currentMemProtectList() const noexcept {
  return memProtectKeyCreated_ ? static_cast<MemProtectList*>(pthread_getspecific(memProtectKey_)) : nullptr;
}

void PageHeap::setCurrentMemProtectList(MemProtectList* list) noexcept {
  if (memProtectKeyCreated_) pthread_setspecific(memProtectKey_, list);
}

// ---- Pages ---------------------------------------------------------------------------

void* PageHeap::allocPages(size_t pages, uint32_t flags, size_t alignment) {
  const bool canFail = (flags & kCanFail) != 0;
  if (pages == 0) return nullptr;
  if (alignment == 0) alignment = 1;
  if (pages > (SIZE_MAX / kPageSize) / 2 || alignment > (SIZE_MAX / kPageSize) / 2) {
    if (canFail) return nullptr;
    abortTooLargeAllocation();
  }
  // 1. Signals for this request only when on and not switched off by the flag.
  lockHeap();
  const bool savedSignals = memorySignals_;
  memorySignals_ = savedSignals && (flags & kNoSignals) == 0;
  // 2. and 3. The block store, with one free-memory request between tries.
  bool needsZeroing = (flags & kZero) != 0;
  void* block = store_->allocBlock(pages, (flags & kExpand) != 0, needsZeroing, alignment);
  if (!block) {
    freeMemory(pages);
    needsZeroing = (flags & kZero) != 0;
    block = store_->allocBlock(pages, (flags & kExpand) != 0, needsZeroing, alignment);
  }
  if (!block) {
    memorySignals_ = savedSignals;
    if (canFail) {
      unlockHeap();
      return nullptr;
    }
    abortOutOfMemory();
  }
  // 4. Count the pages and check the limits.
  store_->addInUse(pages);
  if (memorySignals_) checkLimits();
  memorySignals_ = savedSignals;
  // 6. (decided under the lock) A request that may fail is refused at or
  // beyond the limits even when pages were found.
  bool refuse = false;
  if (canFail) {
    size_t size = heapSizeLocked();
    refuse = status() == MemoryStatus::SoftLimit || (config_.softLimit != 0 && size > config_.softLimit) ||
             size > config_.hardLimit;
  }
  unlockHeap();
  // 5. Zero a block that was not clean.
  if (needsZeroing) std::memset(block, 0, pages * kPageSize);
  if (refuse) {
    freePages(block);
    return nullptr;
  }
  return block;
}

void PageHeap::freePages(void* address) {
  if (!address) return;
  lockHeap();
  size_t pages = store_->releaseBlock(address);
  store_->removeInUse(pages);
  unlockHeap();
}

void* PageHeap::allocBlock(size_t pages, bool expand, bool& needsZeroing, size_t alignment) {
  return store_->allocBlock(pages, expand, needsZeroing, alignment);
}

void PageHeap::releaseBlock(void* address) { store_->releaseBlock(address); }

void PageHeap::decommitPass() {
  store_->decommitPass();
  checkReturnToNormal();
}

size_t PageHeap::blockSize(const void* address) const { return store_->blockSize(address); }
const HeapBlock* PageHeap::blockContaining(const void* address) const { return store_->blockContaining(address); }
size_t PageHeap::dumpRegions() const { return store_->dumpRegions(); }

// ---- Limits, free-memory requests and status ----------------------------------------

size_t PageHeap::heapSizeLocked() const { return store_->heapSize() + externalBytes_ / kPageSize; }

void PageHeap::checkLimits() {
  if (status() == MemoryStatus::Aborted || statusChangeInProgress_) return;
  // 1. The shortfall: down to the soft limit, or to nine tenths of the hard one.
  size_t size = heapSizeLocked();
  const uint64_t soft = config_.softLimit;
  const uint64_t hard = config_.hardLimit;
  size_t shortfall = 0;
  if (soft != 0 && size > soft) {
    shortfall = size - soft;
  } else if (size > hard) {
    shortfall = size - hard + hard / 10;
  } else {
    return;
  }
  // 2. Ask for it.
  freeMemory(shortfall);
  // 3. Still beyond the hard limit: nothing more can be done.
  if (heapSizeLocked() > config_.hardLimit) abortOutOfMemory();
  // 4. Beyond the soft limit: tell the listeners.
  if (config_.softLimit != 0 && status() == MemoryStatus::Normal && heapSizeLocked() > config_.softLimit &&
      !statusChangeInProgress_) {
    setStatus(MemoryStatus::SoftLimit);
  }
}

size_t PageHeap::walkListeners(MemoryStatus oldStatus, MemoryStatus newStatus, size_t startSize, size_t pages,
                               bool freeRequest) {
  // Walk order: from the cursor to the end, then from 0 up to the cursor.
  // Returns the index after the listener that satisfied a free request (or
  // after the last one asked).
  HeapClientList& list = *listeners_;
  list.beginWalk();
  const uint32_t start = list.cursor();
  uint32_t stop = 0;
  bool satisfied = false;
  auto visit = [&](uint32_t index) {
    auto* listener = static_cast<MemoryStatusListener*>(list.item(index));
    if (!listener) return;
    unlockHeap();
    listener->memoryStatusChanged(oldStatus, newStatus);
    lockHeap();
    stop = index + 1;
    if (freeRequest) {
      store_->decommitPass();
      size_t size = heapSizeLocked();
      if (startSize > size && startSize - size > pages) satisfied = true;
    }
  };
  for (uint32_t i = start; i < list.walkEnd() && !satisfied; ++i) visit(i);
  if (start != 0) {
    for (uint32_t i = 0; i < start && i < list.walkEnd() && !satisfied; ++i) visit(i);
  }
  list.endWalk();
  return stop;
}

void PageHeap::freeMemory(size_t pages) {
  if (statusChangeInProgress_ || status() != MemoryStatus::Normal || !memorySignals_) return;
  // 1. Mark the request; remember where the heap stood.
  statusChangeInProgress_ = true;
  size_t startSize = heapSizeLocked();
  // 2. Ask listeners in turn until the heap has shrunk enough.
  size_t stop = walkListeners(MemoryStatus::None, MemoryStatus::None, startSize, pages, true);
  // 3. The next request starts with the next listener.
  HeapClientList& list = *listeners_;
  uint32_t cursor = 0;
  for (uint32_t i = static_cast<uint32_t>(stop); i < list.walkEnd(); ++i) {
    if (list.item(i)) {
      cursor = i;
      break;
    }
  }
  list.setCursor(cursor);
  statusChangeInProgress_ = false;
}

void PageHeap::freeMemoryBytes(size_t bytes) {
  lockHeap();
  freeMemory(bytes == 0xFFFFFFFFu ? SIZE_MAX : bytes / kPageSize);
  unlockHeap();
}

void PageHeap::setStatus(MemoryStatus newStatus) {
  if (!memorySignals_) return;
  if (statusChangeInProgress_ && status() == newStatus) return;
  const bool outerChange = statusChangeInProgress_;
  statusChangeInProgress_ = true;
  MemoryStatus oldStatus = status();
  status_.store(newStatus, std::memory_order_release);
  walkListeners(oldStatus, newStatus, 0, 0, false);
  statusChangeInProgress_ = outerChange;
  checkReturnToNormal();
}

void PageHeap::checkReturnToNormal() {
  MemoryStatus current = status();
  if (statusChangeInProgress_ || current == MemoryStatus::Normal || current == MemoryStatus::Aborted) return;
  size_t size = heapSizeLocked();
  if (config_.softLimit != 0) {
    if (current == MemoryStatus::SoftLimit && size <= config_.softLimit) setStatus(MemoryStatus::Normal);
    return;
  }
  size_t externalPages = externalBytes_ / kPageSize;
  size_t peakPages = store_->peakBytes() / kPageSize;
  if (10 * size < 9 * (externalPages + peakPages)) setStatus(MemoryStatus::Normal);
}

void PageHeap::addExternalMemory(size_t bytes) {
  lockHeap();
  externalBytes_ += bytes;
  checkLimits();
  unlockHeap();
}

void PageHeap::removeExternalMemory(size_t bytes) {
  lockHeap();
  externalBytes_ -= bytes < externalBytes_ ? bytes : externalBytes_;
  checkReturnToNormal();
  unlockHeap();
}

void PageHeap::releaseMemoryFor(size_t bytes, int attempt) {
  lockHeap();
  if (attempt != 0 || statusChangeInProgress_) abortOutOfMemory();
  freeMemory(bytes / kPageSize + 1);
  unlockHeap();
}

// ---- The out-of-memory abort ----------------------------------------------------------

void PageHeap::abortOutOfMemory() {
  // 1. Aborted, signals on, no change in progress (listeners learn of it
  // when the first frame is left).
  const bool held = heapLockHeldByThisThread();
  if (!held) lockHeap();
  status_.store(MemoryStatus::Aborted, std::memory_order_release);
  memorySignals_ = true;
  statusChangeInProgress_ = false;
  const uint32_t exitCode = config_.oomExitCode;
  // 2. and 3. Say so; give the heap lock back.
  memoryLog("error: out of memory\n");
  unlockHeap();
  // 4. A configured exit code ends the process.
  if (exitCode != 0) {
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
  }
  // 5. Without a frame there is nowhere to unwind to.
  EnterFrame* frame = currentEnterFrame();
  if (!frame) {
    std::fflush(nullptr);
    std::abort();
  }
  // 6. Release what the frame's objects hold, then unwind to the frame.
  frame->runUnwinds();
  throw AbortUnwind{};
}

void PageHeap::abortTooLargeAllocation() {
  memoryLog("Implementation limit exceeded: attempting to allocate too-large object\n");
  abortOutOfMemory();
}

void PageHeap::abortInconsistentHeap(const char* text) {
  memoryLog("Inconsistent heap state: %s\n", text ? text : "");
  abortOutOfMemory();
}

void integrityCheckFailed() { integrityTrap(); }

void integrityTrap() { std::abort(); }

// ---- Frames -----------------------------------------------------------------------------

void PageHeap::leaveFrame(PageHeap* heap, EnterFrame* frame) {
  if (!heap || !frame) return;
  // 1. The first frame left after an abort tells every listener (3, 3).
  heap->lockHeap();
  if (heap->status() == MemoryStatus::Aborted && !heap->abortNotified_) {
    heap->abortNotified_ = true;
    heap->setStatus(MemoryStatus::Aborted);
  }
  heap->unlockHeap();
  // 2. Unregister; the last frame out of an aborted heap tears it down.
  SpinLockGuard guard(memorySystemSpinLock());
  heap->setCurrentEnterFrame(frame->previous());
  --heap->enteredFrames_;
  heap->lockHeap();
  const bool notified = heap->abortNotified_;
  heap->unlockHeap();
  if (heap->status() == MemoryStatus::Aborted && heap->enteredFrames_ == 0 && notified &&
      heap->settingsHolders_.load() == 0) {
    heap->teardown();
  }
}

int32_t PageHeap::enteredFrameCount() const {
  SpinLockGuard guard(memorySystemSpinLock());
  return enteredFrames_;
}

// ---- Clients ---------------------------------------------------------------------------

void PageHeap::registerCollector(GC* gc) {
  lockHeap();
  HeapClientList::AddResult result = collectors_->add(gc);
  unlockHeap();
  if (result == HeapClientList::AddResult::TooLarge) abortTooLargeAllocation();
  if (result != HeapClientList::AddResult::Added) abortOutOfMemory();
}

void PageHeap::unregisterCollector(GC* gc) {
  lockHeap();
  collectors_->remove(gc);
  unlockHeap();
  EnterFrame* frame = currentEnterFrame();
  if (frame && frame->gc() == gc) frame->setGC(nullptr);
}

void PageHeap::addStatusListener(MemoryStatusListener* listener) {
  lockHeap();
  HeapClientList::AddResult result = listeners_->add(listener);
  unlockHeap();
  if (result == HeapClientList::AddResult::TooLarge) abortTooLargeAllocation();
  if (result != HeapClientList::AddResult::Added) abortOutOfMemory();
}

void PageHeap::removeStatusListener(MemoryStatusListener* listener) {
  lockHeap();
  listeners_->remove(listener);
  unlockHeap();
}

void PageHeap::forEachCollector(void (*fn)(GC* gc, void* context), void* context) {
  if (!fn) return;
  lockHeap();
  HeapClientList& list = *collectors_;
  list.beginWalk();
  for (uint32_t i = 0; i < list.walkEnd(); ++i) {
    auto* gc = static_cast<GC*>(list.item(i));
    if (!gc) continue;
    unlockHeap();
    fn(gc, context);
    lockHeap();
  }
  list.endWalk();
  unlockHeap();
}

// ---- Figures and configuration ----------------------------------------------------------

size_t PageHeap::heapSize() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  size_t size = heapSizeLocked();
  self->unlockHeap();
  return size;
}

size_t PageHeap::heapSizeWithoutExternal() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  size_t size = store_->heapSize();
  self->unlockHeap();
  return size;
}

size_t PageHeap::pagesInUse() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  size_t pages = store_->pagesInUse();
  self->unlockHeap();
  return pages;
}

size_t PageHeap::peakHeapBytes() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  size_t bytes = store_->peakBytes();
  self->unlockHeap();
  return bytes;
}

uint64_t PageHeap::externalBytes() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  uint64_t bytes = externalBytes_;
  self->unlockHeap();
  return bytes;
}

PageHeapConfig PageHeap::config() const {
  auto* self = const_cast<PageHeap*>(this);
  self->lockHeap();
  PageHeapConfig copy = config_;
  self->unlockHeap();
  return copy;
}

void PageHeap::setHardLimit(uint64_t pages) {
  lockHeap();
  config_.hardLimit = pages;
  unlockHeap();
}

void PageHeap::setSoftLimit(uint64_t pages) {
  lockHeap();
  config_.softLimit = pages;
  unlockHeap();
}

void PageHeap::setCollectorStats(bool on) {
  lockHeap();
  config_.collectorStats = on;
  unlockHeap();
}

void PageHeap::setVerbose(bool on) {
  lockHeap();
  config_.verbose = on;
  unlockHeap();
}

void PageHeap::setSweepReport(bool on) {
  lockHeap();
  config_.sweepReport = on;
  unlockHeap();
}

void PageHeap::setDecommit(bool on) {
  lockHeap();
  config_.decommit = on;
  unlockHeap();
}

bool PageHeap::parseOption(const char* option, bool& malformed, const char* nextArg) {
  lockHeap();
  bool recognised = config_.parseOption(option, malformed, nextArg);
  unlockHeap();
  return recognised;
}

void PageHeap::addSettingsHolder() { settingsHolders_.fetch_add(1); }
void PageHeap::removeSettingsHolder() { settingsHolders_.fetch_sub(1); }
int32_t PageHeap::settingsHolders() const { return settingsHolders_.load(); }

// ---- Log and process figures --------------------------------------------------------------

void memoryLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  logOutput(buffer);
}

size_t privateResidentPages() {
  // Sum of the private pages of every mapping; the rollup file has the
  // same sums precomputed where the kernel offers it.
  FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
  if (!file) file = std::fopen("/proc/self/smaps", "r");
  if (!file) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long value = 0;
    if (std::sscanf(line, "Private_Clean: %llu kB", &value) == 1 ||
        std::sscanf(line, "Private_Dirty: %llu kB", &value) == 1) {
      kb += value;
    }
  }
  std::fclose(file);
  return static_cast<size_t>(kb * 1024 / PageHeap::kPageSize);
}

}  // namespace qz
