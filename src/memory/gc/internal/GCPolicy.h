#pragma once
// Pacing of collection work by allocation: budgets sized from the live heap,
// a load factor by heap size and the measured marking rate.

#include <cstdint>

#include "memory/gc/internal/PageSource.h"

namespace qz {

// One line per policy event: number, name.
#define QZ_GC_POLICY_EVENTS(X)           \
  X(0, NO_EVENT)                         \
  X(1, START_StartIncrementalMark)       \
  X(2, END_StartIncrementalMark)         \
  X(3, START_IncrementalMark)            \
  X(4, END_IncrementalMark)              \
  X(5, START_FinalRootAndStackScan)      \
  X(6, END_FinalRootAndStackScan)        \
  X(7, START_FinalizeAndSweep)           \
  X(8, END_FinalizeAndSweep)             \
  X(9, END_FinalizeAndSweepNoShrink)     \
  X(10, START_ReapZCT)                   \
  X(11, END_ReapZCT)

enum class PolicyEvent : int {
#define QZ_X(n, name) name = n,
  QZ_GC_POLICY_EVENTS(QZ_X)
#undef QZ_X
};
const char* policyEventName(PolicyEvent e);

class GC;

/// Monotonic nanoseconds.
uint64_t gcNowNanos();
/// Nanoseconds of CPU time the calling thread has used (a system call: dearer than gcNowNanos).
uint64_t gcThreadCpuNanos();

struct GCPolicy {
  static constexpr int32_t kGreedyBudget = -1073741823;

  GCPolicy(GC* gc, uint32_t initialPages, const GCTuning& tuning);
  /// Phase bookkeeping and budget planning.
  void signal(PolicyEvent e) { signal(e, gcNowNanos()); }
  /// The same at `now`, a reading of gcNowNanos the caller already made.
  void signal(PolicyEvent e, uint64_t now);
  /// Fraction of the cycle's allowance already used (0..1).
  double usedFraction() const;
  void abandonPhase() { phaseStart_ = 0; }
  /// A sweep paid in steps: its clock runs only while a step does.
  void pauseSweepClock();
  void resumeSweepClock();
  void planCycle(bool noShrink);
  void planSlice();
  void updateMarkRate(uint64_t now);
  /// Bytes the page heap can still hand out below its hard limit (infinite
  /// without one); the limit in pages goes to `hardLimit` when given.
  double roomBelowHardLimit(uint64_t* hardLimit = nullptr) const;
  /// After the collector took pages: while less than an eighth of the hard
  /// limit is left below it, every page taken has the next allocation run a
  /// step of collection work.
  void pagesTaken();
  /// Bytes this cycle's marking is expected to mark.
  double markWork() const;
  /// Near the hard limit, the allocation a step of sweeping (past the
  /// cycle's allowance) that swept `blocksSwept` blocks lets through before
  /// the next (infinite elsewhere).
  double sweepStepGrant(uint64_t blocksSwept) const;

  GC* gc_;
  GCTuning tuning_;
  int32_t chunk_ = 0;
  double remaining_ = 0;  ///< T'
  double allowance_ = 0;  ///< T
  /// What a cycle whose marking ran out of work left of its allowance: the
  /// next cycle's first chunk gets it (see GCImpl::finishEarly).
  double carried_ = 0;
  /// Allocation the steps of the sweep phase let through (their grants):
  /// growth before the next plan, taken from its first chunk.
  double sweepGrants_ = 0;
  double load_;           ///< L
  double fixedFraction_;  ///< F
  /// Seconds of marking a slice is planned for (and the share of the marking
  /// rate each chunk of allocation pays for): under a millisecond, so that a
  /// slice fits a frame with room to spare.
  double sliceProportion_ = 0.00075;
  double markRate_ = 104857600.0;
  double liveHeap_ = 0;
  uint32_t initialPages_;
  uint64_t externalMemory_ = 0;
  uint64_t pagesHeld_ = 0;
  uint64_t maxPagesHeld_ = 0;
  uint64_t phaseStart_ = 0;
  PolicyEvent phase_ = PolicyEvent::NO_EVENT;
  uint64_t cycleStart_ = 0;
  uint64_t cycleGCTime_ = 0;
  uint64_t cycleWall_ = 0;
  uint64_t markTimeTotal_ = 0;
  uint64_t markPhaseStart_ = 0;
  uint64_t bytesMarkedBefore_ = 0;  ///< running total of earlier cycles
  uint64_t bytesMarkedCycle_ = 0;
  uint64_t objectsMarkedCycle_ = 0;
  /// Bytes the slice that just ended marked; below 0 when it found nothing
  /// queued.
  double sliceMarked_ = -1;
  bool fullCollectionRequested_ = false;
  uint32_t slicesThisCycle_ = 0;
};

}  // namespace qz
