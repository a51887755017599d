#pragma once
// Cold state of a GC: everything the allocation and barrier fast paths do
// not read. Owned by the GC; only files of the collector include this.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory/gc/AtomMap.h"
#include "memory/gc/GC.h"
#include "memory/gc/internal/Allocators.h"
#include "memory/gc/internal/GCPolicy.h"
#include "memory/gc/internal/MarkStack.h"
#include "memory/gc/internal/PageKindMap.h"
#include "memory/gc/internal/PageSource.h"

namespace qz {

// The allocator families: name, holds pointers, counted, finalizable.
// The order is the construction order and the release-budget cursor order.
#define QZ_GC_FAMILIES(X)                   \
  X(Pointer, true, false, false)            \
  X(FinalizablePointer, true, false, true)  \
  X(Counted, true, true, true)              \
  X(Leaf, false, false, false)              \
  X(FinalizableLeaf, false, false, true)

enum Family : int {
#define QZ_X(name, p, c, f) kFamily##name,
  QZ_GC_FAMILIES(QZ_X)
#undef QZ_X
};

/// Simple test-and-set spin lock (root list, entry lock).
struct GCSpinLock {
  std::atomic<bool> held{false};
  bool tryLock() { return !held.exchange(true, std::memory_order_acquire); }
  void lock();
  void unlock() { held.store(false, std::memory_order_release); }
};

/// Scratch-stack segment descriptor.
struct ScratchSegment {
  char* start;
  char* end;
  char* savedTop;          ///< top when a newer segment was pushed
  ScratchSegment* prev;
  CollectorRoot* root;     ///< stack-like root over the data
};

struct GCInternals {
  GCInternals(GC* gc, PageHeap* heap, const GCConfig& config, const GCTuning& tuning);

  GCConfig config;
  GCTuning tuning;
  GCPolicy policy;
  uint64_t createdNanos;
  // Allocators: [family][class]
  SizeClassAllocator* allocators[5][40] = {};
  LargeObjectAllocator* large = nullptr;
  BitArrayPool bitPool;
  uint64_t releaseBudget = 1966080;
  uint32_t releaseCursor = 0;
  PageKindMap pageMap;
  // Lookup cache for objectStartOf.
  uintptr_t cacheBase = ~uintptr_t{0};
  uint8_t* cacheLeaf = nullptr;
  // Marking.
  MarkStack markStack;
  MarkStack barrierStack;
  uint32_t collectingDepth = 0;
  uint32_t markingHolds = 0;  ///< GC::MarkingHold scopes standing
  bool rescan = false;
  // A push of a stored value failed in this cycle: the value went back to
  // white, so containers a store turned grey are scanned when taken off the
  // stack instead of blackened on the strength of that push.
  bool storedPushFailed = false;
  uint64_t rescanSteps = 0;        ///< steps of the rescan after a failed push, all cycles
  uint64_t collections = 0;        ///< full collections that ran, any cause
  uint64_t reapsCut = 0;           ///< reaps that ran out of time and left entries for the next
  // The look at every black object after a failed push, paid in steps: the
  // allocators that hold pointers in a fixed order, then the large objects.
  // Blocks and large objects that go away move the cursor on.
  bool rescanning = false;
  bool rescanStarted = false;      ///< the cursor has taken the current list's first
  uint32_t rescanPos = 0;
  SmallBlock* rescanBlock = nullptr;
  LargeObjectHeader* rescanLarge = nullptr;
  int32_t inlineScanBudget = 20;
  uintptr_t lowestStackSeen = 0;
  // Where the owner thread's stack scans start while a collector entry
  // (`GCImpl::runAsEntry`) runs: the registers it spilled, above the frames
  // of the collector's own work, whose unused slots keep words of earlier
  // work (0: from the scan's own spill).
  uintptr_t scanFrom = 0;
  uint64_t markedObjects = 0;
  uint64_t markedBytes = 0;
  // Incremental slice clock: while a slice runs, `sliceDeadline` is its end
  // (0 otherwise). Scans charge their words to `clockCountdown` and read the
  // clock when it runs out; once the deadline has passed `sliceExpired` stops
  // inline scanning and the slice ends after the item in hand.
  uint64_t sliceDeadline = 0;
  int64_t clockCountdown = 0;
  bool sliceExpired = false;
  // Nesting of pause-timed work: only the outermost stretch is a pause.
  uint32_t pauseDepth = 0;
  // Roots and listeners.
  GCSpinLock rootLock;
  CollectorRoot* roots = nullptr;
  GCEventListener* listeners = nullptr;
  GCEventListener* reapHearers = nullptr;  ///< the listeners made to hear reaped objects, newest first
  // Sweep.
  bool inPresweep = false;
  /// From the sweep phase's start to the end of the marking of what its
  /// hooks resurrect: the only marking the sweep phase does.
  bool sweepStartMarking = false;
  uint32_t sweeps = 0;
  SmallBlock* emptied = nullptr;          ///< blocks emptied by the sweep (next link)
  LargeObjectHeader* deadLarge = nullptr;
  uint64_t finalScanStart = 0;
  uint32_t finishAttempts = 0;     ///< bounded tries at the finish in this cycle
  bool preSweeping = false;        ///< queued blocks are swept in steps before marking
  int64_t deferredBudget = 0;      ///< the first chunk's part not handed out yet
  // Sweep phase progress: allocators in sweep order, then the large objects,
  // then the release of dead pages (see Sweep.cpp).
  uint32_t sweepPos = 0;
  bool sweepStepRunning = false;   ///< a sweep step is on the stack (finalizers running)
  bool largeSwept = false;
  bool sweepMayShrink = true;      ///< the plan after the sweep may lower the live estimate
  uint32_t sweepPagesReleased = 0;
  /// Blocks (and large objects) the steps of sweeping, before marking and
  /// in the sweep phase, have passed: a running count over every cycle.
  uint64_t blocksSwept = 0;
  size_t heapPagesBeforeSweep = 0;
  // Weak references. From the start of the sweep phase until `weakWalk`
  // ends, the table is walked in steps from `weakPos` (again from the start
  // when the table moves: `weakGeneration`) to clear the references of what
  // dies; meanwhile a reference to a dying object reads null.
  AtomMap weakRefs{16};
  bool weakWalk = false;
  uint32_t weakPos = 0;
  uint32_t weakGeneration = 0;
  GCWeakRef* emptyWeakRef = nullptr;
  // Entry.
  GCSpinLock entryLock;
  std::atomic<uint64_t> ownerThread{0};
  uint32_t entryDepth = 0;
  uintptr_t savedStackBase = 0;
  GCEnterScope* scope = nullptr;
  bool destroying = false;
  bool stackCleaned = true;
  // Scratch stack.
  ScratchSegment* scratch = nullptr;
  char* scratchTop = nullptr;
  // Test seam: when non-zero a marking slice also ends after this many items.
  size_t sliceItemLimit = 0;
  // Test seam: with the limit above, the allocation between steps is the
  // pacing's own, not 4 KB.
  bool sliceItemsPaced = false;
  // Test seam: what every allocation runs (0: what the budget says, 1: a
  // step of the incremental cycle, 2: a full collection, 3: a step that
  // marks only by tries to finish and sweeps in one go).
  uint8_t workEveryAllocation = 0;
  // Test seam: with full collections as that work, the bytes allocations
  // take after one before the next (0: none, each allocation collects); the
  // bytes the next waits for (the interval, or more on a large heap) and
  // those taken since the last.
  uint64_t workIntervalBytes = 0;
  uint64_t workIntervalTarget = 0;
  uint64_t workIntervalTaken = 0;
  // External memory totals by kind 0 and 1.
  uint64_t external[2] = {};
};

void* gcAllocBlockPages(GC* gc, size_t pages, PageKind kind, bool zero, bool mayFail);
void gcReleaseBlockPages(GC* gc, void* p, size_t pages);
void gcChargeQuickListBytes(GC* gc, SizeClassAllocator* self, uint64_t n);
/// Explicit free of an object the running collection may still reach.
void gcFreeDuringCollection(GC* gc, void* obj, size_t size);
/// Drops an object's weak reference (cell reads null).
void gcClearWeakRefOnFree(GC* gc, const void* obj);

/// Sets the pinned bit of counted objects the thread's stack (when
/// `scanStack`) and the stack-like roots point into.
void gcPinFromStacks(GC* gc, bool scanStack);

/// Current thread's stack top (highest address) and its id.
uintptr_t gcThreadStackTop();
uint64_t gcThreadId();

}  // namespace qz
