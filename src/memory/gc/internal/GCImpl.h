#pragma once
// The collector's algorithms that need the GC's private state, gathered in
// one friend so the public header stays small.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCInternals.h"

namespace qz {

enum class ScanType : int { Object = 0, Stack = 2, LargeRest = 3, RootRest = 4, Root = 5 };

struct GCImpl {
  // Test seams (Collect.cpp).
  static void setGreedy(GC* gc);
  static bool waitsForWorkInterval(GC* gc);
  // Marking (Marking.cpp).
  static void scanObject(GC* gc, void* obj);
  static void scanRange(GC* gc, uintptr_t start, size_t size, ScanType type, uintptr_t owner, bool interior);
  static void checkWord(GC* gc, uintptr_t w, bool interior);
  static void drain(GC* gc);
  /// Processes up to `n` items, fewer when the slice clock runs out; returns
  /// how many were processed.
  static size_t drainSome(GC* gc, size_t n);
  /// Charges `words` of scanning to the slice clock (no-op outside a slice).
  static void chargeSliceWork(GC* gc, size_t words);
  static void processTop(GC* gc);
  static void markRoots(GC* gc, bool drainAfterEach, bool stackPhase);
  static void markStackPhase(GC* gc, bool scanThreadStack);
  /// Scans every root of one phase to its end now (no pending rest items).
  static void scanRootsWhole(GC* gc, bool stackPhase);
  /// Scans the calling thread's stack to its top now, registers spilled.
  static void scanThreadStackWhole(GC* gc);
  static void rescanAfterOverflow(GC* gc);
  /// Runs `body(gc, data)` as a collector entry that may scan the stack:
  /// with the registers spilled here, the scans start from this frame, so
  /// that the collector's own frames below it are not taken for the caller's
  /// references; afterwards the dead stack its work left is cleared.
  static void runAsEntry(GC* gc, void (*body)(GC*, void*), void* data);
  /// Where a stack scan whose registers were spilled at `stackTop` starts.
  static uintptr_t stackScanStart(GC* gc, void* stackTop);
  /// The same paid in steps: (re)starts when a push failed, scans until
  /// `deadline`; true once every black object has been scanned again and
  /// what that queued is marked.
  static bool rescanStep(GC* gc, uint64_t deadline);
  static void moveBarrierStack(GC* gc, bool incremental);
  static void pushGrey(GC* gc, const void* obj);
  /// Marks the object a barrier stored (`value` may be tagged or interior).
  static void shadeStored(GC* gc, uintptr_t value);
  static void cancelRootItems(GC* gc, CollectorRoot* root);
  static void clearRootPending(GC* gc);
  static uint8_t* leafOf(GC* gc, uintptr_t a);
  static CollectorRoot* nextRoot(CollectorRoot* r) { return r->next_; }

  // Sweep and weak references (Sweep.cpp).
  /// The whole sweep phase at once.
  static void sweep(GC* gc);
  /// Start of the sweep phase: hooks, resurrection, weak references.
  static void beginSweep(GC* gc);
  /// Sweeps and releases until `deadline` (0: no limit); true when done.
  static bool sweepStep(GC* gc, uint64_t deadline);
  static bool releaseDead(GC* gc, uint64_t deadline);
  /// Clears the weak references of dying objects until `deadline` (0: no
  /// limit); true when the whole table has been walked.
  static bool clearDyingWeakRefs(GC* gc, uint64_t deadline);
  /// The two phases in which weak reads need the collector's state; they
  /// keep gWeakReadsNeedingCare.
  static void setInPresweep(GCInternals& in, bool on);
  static void setWeakWalk(GCInternals& in, bool on);
  /// End of the sweep phase: epoch flip, flags, postsweep hooks, log.
  static void endSweep(GC* gc);
  /// An out-of-memory abort in the middle of the sweep phase.
  static void abandonSweep(GC* gc);
  /// During the sweep phase: true when `obj` is one the sweep takes for dead.
  static bool isDyingInSweep(GC* gc, const void* obj);
  static void clearAllMarks(GC* gc);
  static void flushAll(GC* gc);

  // Cycle (Collect.cpp).
  /// Pauses stay short: slices last under a millisecond (kMaxSliceNanos at
  /// most), and the finish scans roots and stack whole but bounds the marking
  /// they lead to (kFinishNanos), going back to slices when more remains.
  static constexpr uint64_t kFixedSliceNanos = 1000000;
  static constexpr uint64_t kMaxSliceNanos = 1000000;
  static constexpr uint64_t kFinishNanos = 1000000;
  static constexpr uint64_t kMinSweepNanos = 250000;
  /// Tries at the finish before the mutator is slowed: each further try
  /// that falls short halves the allocation allowed between steps, until the
  /// marking overtakes it. Only a mutator that keeps ahead of that (or a
  /// failed push) has the rest marked in one go.
  static constexpr uint32_t kPatientFinishAttempts = 8;
  static constexpr uint32_t kMaxFinishAttempts = 24;
  /// Allocation between steps once the mutator is slowed, at least.
  static constexpr int32_t kMinSlowedChunk = 256;
  /// The allocation allowed between two steps of marking: the planned
  /// chunk, halved for each try at the finish beyond the patient ones.
  static int32_t markingChunk(GC* gc, int32_t planned);
  /// Allocation between two steps of sweeping.
  static constexpr int32_t kWorkChunkBytes = 131072;

  /// One step paid by allocation: sweeping, the start of marking, a marking
  /// slice or a try at the finish.
  static void incrementalStep(GC* gc);
  static uint64_t sliceLength(GC* gc);
  static void startIncrementalMark(GC* gc);
  /// A marking slice; `finishing` once the cycle's allowance is spent.
  static void incrementalMark(GC* gc, bool finishing = false);
  /// The whole finish at once (full collections, and tries that keep failing).
  static void finishIncrementalMark(GC* gc, bool scanStack, bool mayShrink);
  static void markToCompletion(GC* gc, bool scanStack);
  /// `GC::collect`'s work, run as a collector entry.
  static void collectAsEntry(GC* gc, void* args);
  /// Final root and stack scan with the marking after it bounded; true when
  /// marking is complete.
  static bool tryFinishMarking(GC* gc);
  static void endMarking(GC* gc);
  /// A try at the finish while the cycle's allowance lasts, once a slice
  /// found nothing to mark (`t0`: the step's start).
  static void finishEarly(GC* gc, uint64_t t0);
  static void sweepSlice(GC* gc, uint64_t deadline);
  static void completeSweep(GC* gc);
  static void endSweepPhase(GC* gc);
  static bool preMarkSweep(GC* gc, uint64_t deadline);
  /// Hands out the next part of the first chunk, at most `limit` bytes.
  static void grantPreSweepBudget(GC* gc, double limit = std::numeric_limits<double>::infinity());
  /// Ends the steps of sweeping before marking: the held-back budget returns.
  static void stopPreSweeping(GC* gc);
  static bool anyQueued(GC* gc);
  /// Bytes of the dead objects in blocks queued for their lazy sweep.
  static uint64_t queuedDeadBytes(GC* gc);


  /// Whether a pause reads the thread's CPU clock (two system calls) besides the monotonic one. An untimed
  /// pause's CPU figure in GCStats is its wall figure.
  enum class PauseCpu : uint8_t { Timed, Untimed };
  /// Times the outermost stretch of collector work as one pause (GCStats).
  class PauseScope {
   public:
    explicit PauseScope(GC* gc, PauseCpu cpu = PauseCpu::Timed);
    ~PauseScope();
    PauseScope(const PauseScope&) = delete;
    PauseScope& operator=(const PauseScope&) = delete;
    /// The outermost pause's start on gcNowNanos' clock; 0 inside another pause.
    uint64_t startNanos() const { return start_; }
    /// Ends the pause at `now`, a reading the caller made for its own use, instead of a reading of its own.
    void endAt(uint64_t now) { end_ = now; }

   private:
    GC* gc_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    uint64_t startCpu_ = 0;
    bool timesCpu_ = false;
  };

  template <class F> static void forEachAllocator(GC* gc, F&& f) {
    GCInternals& in = gc->internals();
    for (int c = 0; c < GC::kNumSizeClasses; ++c)
      for (int fam = 0; fam < GC::kNumFamilies; ++fam) f(in.allocators[fam][c]);
    f(gc->box8_);
    f(gc->box16_);
  }
};

}  // namespace qz
