// The collection cycle and its pacing by allocation.
#include <time.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "memory/gc/GCExternalBytes.h"
#include "memory/gc/internal/GCImpl.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {
// A heap past which the collecting hunt's interval grows with it.
constexpr size_t kLargeHeapBytes = size_t{32} << 20;
// Allocation under a MarkingHold between two asks for collection work.
constexpr int64_t kHeldChunkBytes = 1 << 20;
// Of the room left below the page heap's hard limit, the share a cycle plans
// to allocate before its sweep: the rest covers part-filled blocks and the
// dead that wait for their lazy sweep.
constexpr double kHardLimitRoomShare = 0.5;
}  // namespace


uint64_t gcThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t gcNowNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

const char* policyEventName(PolicyEvent e) {
  switch (e) {
#define QZ_X(n, name) \
  case PolicyEvent::name: \
    return #name;
    QZ_GC_POLICY_EVENTS(QZ_X)
#undef QZ_X
  }
  return "NO_EVENT";
}

// ---------------------------------------------------------------------------
// GCPolicy

GCPolicy::GCPolicy(GC* gc, uint32_t initialPages, const GCTuning& tuning)
    : gc_(gc), tuning_(tuning), load_(tuning.loads[0]), fixedFraction_(1.0 - 1.0 / tuning.loads[0]),
      initialPages_(initialPages) {
  allowance_ = double(initialPages) * 4096.0;
  cycleStart_ = gcNowNanos();
}

double GCPolicy::usedFraction() const {
  if (allowance_ <= 0) return 1.0;
  double q = (remaining_ + double(gc_->budgetForPolicy()) + double(gc_->internals().deferredBudget)) / allowance_;
  q = std::clamp(q, 0.0, 1.0);
  return 1.0 - q;
}

void GCPolicy::updateMarkRate(uint64_t now) {
  if (markPhaseStart_) markTimeTotal_ += now - markPhaseStart_;
  markPhaseStart_ = now;
  double secs = markTimeTotal_ / 1e9;
  if (secs > 0) markRate_ = std::max(double(bytesMarkedBefore_ + bytesMarkedCycle_) / secs, 10485760.0);
}

double GCPolicy::roomBelowHardLimit(uint64_t* hardLimit) const {
  PageHeap* heap = gc_->heap();
  // A collector made before any page heap takes its pages straight from the system: no limit.
  const uint64_t hard = heap ? heap->config().hardLimit : PageHeapConfig::kNoHardLimit;
  if (hardLimit) *hardLimit = hard;
  if (hard == PageHeapConfig::kNoHardLimit) return std::numeric_limits<double>::infinity();
  const uint64_t used = heap->pagesInUse() + heap->externalBytes() / 4096;
  return used >= hard ? 0.0 : double(hard - used) * 4096.0;
}

void GCPolicy::pagesTaken() {
  if (!gc_->isIncremental() || gc_->isGreedy()) return;
  uint64_t hard = 0;
  const double room = roomBelowHardLimit(&hard);
  if (hard == PageHeapConfig::kNoHardLimit || room >= double(hard) * 4096.0 / 8.0) return;
  // The cycle's pacing fell behind: what is left of its allowance goes, and
  // the next allocation runs the next step.
  gc_->internals().deferredBudget = 0;
  remaining_ = std::min(remaining_, 0.0);
  if (gc_->budgetForPolicy() > 0) gc_->setBudgetForPolicy(0);
}

void GCPolicy::planCycle(bool noShrink) {
  // 1. Live heap. The dead that wait in blocks queued for their lazy sweep
  // are held but not live: counted, they would let each cycle's allowance
  // grow from the last cycle's garbage.
  double h = double(gc_->bytesHeld()) - double(GCImpl::queuedDeadBytes(gc_)) + double(externalMemory_);
  h = std::max(h, 0.0);
  if (noShrink) h = std::max(h, liveHeap_);
  liveHeap_ = h;
  // 2. Load factor by heap size and by the time collection took.
  double mb = h / (1024.0 * 1024.0);
  double b = tuning_.loads[6];
  for (int i = 0; i < 7; ++i)
    if (mb < tuning_.cutoffsMB[i]) {
      b = tuning_.loads[i];
      break;
    }
  if (cycleWall_ > 0 && double(cycleGCTime_) > tuning_.gcWork * double(cycleWall_)) {
    double raise = std::min((load_ - 1.0) * double(cycleGCTime_ / cycleWall_ + 1), 1.0);
    load_ += raise;
    if (load_ > b * tuning_.ceiling) load_ = b * tuning_.ceiling;
  } else {
    load_ = (b + load_) / 2.0;
  }
  // 3. Allowance.
  allowance_ = h * (load_ - 1.0);
  double t2 = std::max(allowance_, double(initialPages_) * 4096.0 - h);
  // Near the hard limit the cycle ends before the heap reaches it: there a
  // page the heap cannot give runs a whole collection in one pause.
  const double room = roomBelowHardLimit() * kHardLimitRoomShare;
  if (t2 > room) {
    t2 = std::max(room, 1.0);
    allowance_ = std::min(allowance_, t2);
  }
  // 4. First chunk. The growth between two plans is the allowance: what the
  // last cycle's marking left unspent comes first, and what the steps of its
  // sweep let through since the finish is taken off, both before marking
  // starts, so that marking keeps its planned share.
  double a;
  if (gc_->isIncremental()) a = std::max(1.0, std::floor(t2 * fixedFraction_));
  else a = std::floor(t2);
  remaining_ = t2 - a;
  if (gc_->isIncremental() && !gc_->isGreedy()) {
    const double swept = sweepGrants_ + double(std::max<int64_t>(0, -int64_t(gc_->budgetForPolicy())));
    const double carry = std::min(carried_, std::max(0.0, room - t2)) - swept;
    a = std::max(1.0, std::floor(a + carry));
  }
  carried_ = 0;
  sweepGrants_ = 0;
  a = std::min(a, 2147483647.0);
  chunk_ = static_cast<int32_t>(a);
  gc_->setBudgetForPolicy(static_cast<int32_t>(a));
}

void GCPolicy::planSlice() {
  int64_t a = gc_->budgetForPolicy();
  if (a < 0) remaining_ += double(a);
  double c = sliceProportion_ * markRate_ * (load_ - 1.0) * (1.0 - fixedFraction_) / load_;
  // Near the hard limit what is left of the allowance fits the room below
  // it. Past the allowance each slice lets through allocation in proportion
  // to what it marked of what the cycle marks: marking ends before the
  // allocation takes the room, however little a slice gets done in its time
  // (a slower or a loaded processor).
  const double room = roomBelowHardLimit() * kHardLimitRoomShare;
  if (room < remaining_ + c) remaining_ = std::min(remaining_, room);
  if (sliceMarked_ >= 0 && std::isfinite(room))
    c = std::min(c, std::max(remaining_, room * sliceMarked_ / markWork()));
  c = std::clamp(c, 1.0, 2147483647.0);
  // Test seam: short slices, often.
  if (gc_->internals().sliceItemLimit && !gc_->internals().sliceItemsPaced) c = std::min(c, 4096.0);
  chunk_ = static_cast<int32_t>(c);
  gc_->setBudgetForPolicy(GCImpl::markingChunk(gc_, chunk_));
  remaining_ -= c;
}

void GCPolicy::pauseSweepClock() {
  if (phase_ != PolicyEvent::START_FinalizeAndSweep || !phaseStart_) return;
  cycleGCTime_ += gcNowNanos() - phaseStart_;
  phaseStart_ = 0;
}

void GCPolicy::resumeSweepClock() {
  if (phase_ == PolicyEvent::START_FinalizeAndSweep && !phaseStart_) phaseStart_ = gcNowNanos();
}

double GCPolicy::markWork() const {
  // The live estimate of the last sweep; while the heap grows past it (the
  // first cycles), half of what the collector holds.
  return std::max({liveHeap_, double(bytesMarkedCycle_), double(pagesHeld_) * 2048.0, 1.0});
}

double GCPolicy::sweepStepGrant(uint64_t blocksSwept) const {
  // As a slice's: the blocks a step swept of all the collector holds.
  const double room = roomBelowHardLimit() * kHardLimitRoomShare;
  if (blocksSwept == 0 || !std::isfinite(room)) return std::numeric_limits<double>::infinity();
  return room * double(blocksSwept) / double(std::max<uint64_t>(pagesHeld_, blocksSwept));
}

void GCPolicy::signal(PolicyEvent e, uint64_t now) {
  switch (e) {
    case PolicyEvent::START_StartIncrementalMark:
      cycleStart_ = now;
      cycleGCTime_ = 0;
      bytesMarkedBefore_ += bytesMarkedCycle_;
      bytesMarkedCycle_ = 0;
      objectsMarkedCycle_ = 0;
      slicesThisCycle_ = 0;
      markPhaseStart_ = now;
      [[fallthrough]];
    case PolicyEvent::START_IncrementalMark:
    case PolicyEvent::START_FinalRootAndStackScan:
    case PolicyEvent::START_FinalizeAndSweep:
    case PolicyEvent::START_ReapZCT:
      phase_ = e;
      phaseStart_ = now;
      break;
    case PolicyEvent::END_StartIncrementalMark:
    case PolicyEvent::END_IncrementalMark:
    case PolicyEvent::END_FinalRootAndStackScan:
      if (phaseStart_) cycleGCTime_ += now - phaseStart_;
      phaseStart_ = 0;
      updateMarkRate(now);
      if (e == PolicyEvent::END_IncrementalMark) planSlice();
      break;
    case PolicyEvent::END_FinalizeAndSweep:
    case PolicyEvent::END_FinalizeAndSweepNoShrink:
      if (phaseStart_) cycleGCTime_ += now - phaseStart_;
      phaseStart_ = 0;
      markPhaseStart_ = 0;
      cycleWall_ = now - cycleStart_;
      planCycle(e == PolicyEvent::END_FinalizeAndSweepNoShrink);
      break;
    case PolicyEvent::END_ReapZCT:
      if (phaseStart_) cycleGCTime_ += now - phaseStart_;
      phaseStart_ = 0;
      break;
    case PolicyEvent::NO_EVENT:
      break;
  }
  if (gc_->isGreedy()) gc_->setBudgetForPolicy(kGreedyBudget);
}

// ---------------------------------------------------------------------------
// The cycle

GCImpl::PauseScope::PauseScope(GC* gc, PauseCpu cpu) : gc_(gc) {
  if (gc->internals().pauseDepth++ == 0) {
    start_ = gcNowNanos();
    if (cpu == PauseCpu::Timed) startCpu_ = gcThreadCpuNanos();
    timesCpu_ = cpu == PauseCpu::Timed;
  }
}

GCImpl::PauseScope::~PauseScope() {
  if (--gc_->internals().pauseDepth != 0) return;
  uint64_t took = (end_ ? end_ : gcNowNanos()) - start_;
  GCStats& s = gc_->stats_;
  uint64_t cpu = timesCpu_ ? gcThreadCpuNanos() - startCpu_ : took;
  ++s.pauses;
  s.lastPauseNanos = took;
  s.lastPauseCpuNanos = cpu;
  if (took > s.maxPauseNanos) s.maxPauseNanos = took;
  if (cpu > s.maxPauseCpuNanos) s.maxPauseCpuNanos = cpu;
}

void GCImpl::startIncrementalMark(GC* gc) {
  GCInternals& in = gc->internals();
  stopPreSweeping(gc);
  // 1-2. New cycle; marking on.
  in.policy.signal(PolicyEvent::START_StartIncrementalMark);
  in.stackCleaned = false;
  in.lowestStackSeen = 0;
  in.storedPushFailed = false;
  in.markedBytes = 0;
  in.markedObjects = 0;
  // 3. Fresh marks everywhere.
  gc->sweepAllQueued();
  flushAll(gc);
  gc->marking_ = true;
  // 4. Non-stack roots, not drained.
  if (gc->isIncremental()) markRoots(gc, false, false);
  // 5. First slice.
  in.policy.bytesMarkedCycle_ = in.markedBytes;
  in.policy.signal(PolicyEvent::END_StartIncrementalMark);
  if (gc->isIncremental()) incrementalMark(gc);
}

uint64_t GCImpl::sliceLength(GC* gc) {
  GCInternals& in = gc->internals();
  if (in.config.fixedSlices) return kFixedSliceNanos;
  // The slice's share of the budget just spent, in microseconds, so that the
  // default proportion gives slices below a millisecond; a budget overrun by
  // a large allocation does not stretch the slice past the cap.
  GCPolicy& pol = in.policy;
  double chunk = pol.chunk_ > 0 ? pol.chunk_ : 1;
  double us = pol.sliceProportion_ * 1e6 * (chunk - double(gc->budgetForPolicy())) / chunk;
  return static_cast<uint64_t>(std::clamp(us, 100.0, double(kMaxSliceNanos / 1000))) * 1000;
}

void GCImpl::incrementalMark(GC* gc, bool finishing) {
  GCInternals& in = gc->internals();
  GCPolicy& pol = in.policy;
  // 1. Slice length.
  uint64_t sliceNanos = sliceLength(gc);
  ++pol.slicesThisCycle_;
  // 3. Nothing to do: end at once. Once the allowance is spent, the whole
  // barrier stack is marked in slices too, so that little is left for the
  // finish.
  if (in.markStack.empty()) moveBarrierStack(gc, !finishing);
  if (in.markStack.empty()) {
    pol.sliceMarked_ = -1;
    pol.signal(PolicyEvent::START_IncrementalMark);
    pol.signal(PolicyEvent::END_IncrementalMark);
    return;
  }
  // 4-5. Work until the slice length has passed.
  ++in.collectingDepth;
  pol.signal(PolicyEvent::START_IncrementalMark);
  uint64_t start = gcNowNanos();
  uint64_t objs0 = in.markedObjects, bytes0 = in.markedBytes;
  // The scans read the clock every few hundred words, so one item (which may
  // scan a whole chunk and more inline) cannot carry the slice far past its end.
  in.sliceDeadline = start + sliceNanos;
  in.clockCountdown = 0;
  in.sliceExpired = false;
  size_t items = 0;
  for (;;) {
    size_t n = in.markStack.count();
    if (n == 0) {
      moveBarrierStack(gc, !finishing);
      n = in.markStack.count();
      if (n == 0) break;
    }
    size_t batch = std::min<size_t>(n, 100);
    if (in.sliceItemLimit) batch = std::min(batch, in.sliceItemLimit - items);
    items += drainSome(gc, batch);
    if (in.sliceExpired || gcNowNanos() - start >= sliceNanos) break;
    if (in.sliceItemLimit && items >= in.sliceItemLimit) break;
  }
  in.sliceDeadline = 0;
  in.sliceExpired = false;
  uint64_t took = gcNowNanos() - start;
  pol.bytesMarkedCycle_ += in.markedBytes - bytes0;
  pol.objectsMarkedCycle_ += in.markedObjects - objs0;
  pol.sliceMarked_ = double(in.markedBytes - bytes0);
  // 6. Plan the next slice.
  pol.signal(PolicyEvent::END_IncrementalMark);
  --in.collectingDepth;
  ++gc->stats_.slices;
  gc->stats_.lastSliceNanos = took;
  if (took > gc->stats_.maxSliceNanos) gc->stats_.maxSliceNanos = took;
  // 7. Log.
  if (in.tuning.memStats) {
    double ms = took / 1e6;
    uint64_t kb = (in.markedBytes - bytes0) / 1024;
    gcLog("[mem] mark(%d) %d objects (%d kb %d mb/s) in %.2f millis (%.4f s)\n", static_cast<int>(pol.slicesThisCycle_),
          static_cast<int>(in.markedObjects - objs0), static_cast<int>(kb),
          static_cast<int>(ms > 0 ? kb / ms : 0), ms, (gcNowNanos() - in.createdNanos) / 1e9);
  }
}

void GCImpl::markToCompletion(GC* gc, bool scanStack) {
  GCInternals& in = gc->internals();
  // A rescan paid in steps starts over whole.
  if (in.rescanning) {
    in.rescanning = false;
    in.rescan = true;
  }
  // 1. Drain what is queued.
  drain(gc);
  while (in.rescan) {
    in.rescan = false;
    rescanAfterOverflow(gc);
    moveBarrierStack(gc, false);
    drain(gc);
  }
  // 2. Final scan begins.
  in.finalScanStart = gcNowNanos();
  in.policy.signal(PolicyEvent::START_FinalRootAndStackScan);
  // 3. Barrier stack and non-stack roots.
  moveBarrierStack(gc, false);
  markRoots(gc, false, false);
  // 4. Stack phase, repeated while pushes failed.
  markStackPhase(gc, scanStack);
  while (in.rescan) {
    in.rescan = false;
    rescanAfterOverflow(gc);
    moveBarrierStack(gc, false);
    markStackPhase(gc, scanStack);
  }
}

bool GCImpl::tryFinishMarking(GC* gc) {
  GCInternals& in = gc->internals();
  uint64_t t0 = gcNowNanos();
  // 2. Final scan begins: every root and the stack in full, as at the end of
  // any cycle; only the marking of what they lead to is bounded.
  if (!in.finishAttempts) in.finalScanStart = t0;
  ++in.finishAttempts;
  in.policy.signal(PolicyEvent::START_FinalRootAndStackScan);
  ++in.collectingDepth;
  in.sliceDeadline = t0 + kFinishNanos;
  in.clockCountdown = 0;
  in.sliceExpired = false;
  // 3-4. Barrier stack, non-stack roots, stack-like roots and the stack.
  moveBarrierStack(gc, false);
  scanRootsWhole(gc, false);
  scanRootsWhole(gc, true);
  scanThreadStackWhole(gc);
  if (in.sliceItemLimit)  // test seam: tries that fall short, a few times
    drainSome(gc, in.sliceItemLimit << in.finishAttempts);
  else
    while (!in.markStack.empty() && !in.sliceExpired && gcNowNanos() < in.sliceDeadline) drainSome(gc, 100);
  in.sliceDeadline = 0;
  in.sliceExpired = false;
  --in.collectingDepth;
  bool done = in.markStack.empty() && in.barrierStack.empty() && !in.rescan && !in.rescanning;
  if (!done) {
    // What the roots and the stack led to is queued: back to slices, and the
    // next try scans them again.
    ++gc->stats_.finishRetries;
    in.policy.signal(PolicyEvent::END_FinalRootAndStackScan);
    gc->setBudgetForPolicy(markingChunk(gc, std::max(in.policy.chunk_, 4096)));
  }
  return done;
}

int32_t GCImpl::markingChunk(GC* gc, int32_t planned) {
  uint32_t tries = gc->internals().finishAttempts;
  if (tries <= kPatientFinishAttempts || gc->isGreedy()) return planned;
  uint32_t shift = std::min<uint32_t>(tries - kPatientFinishAttempts, 30);
  return std::max(planned >> shift, std::min(planned, kMinSlowedChunk));
}

void GCImpl::endMarking(GC* gc) {
  GCInternals& in = gc->internals();
  // 5. Clean state.
  clearRootPending(gc);
  in.rescanning = false;
  in.rescanBlock = nullptr;
  in.rescanLarge = nullptr;
  in.markStack.clear();
  in.barrierStack.clear();
  gc->zct_->releaseSpareSegments();
  in.policy.bytesMarkedCycle_ = in.markedBytes;
  in.finishAttempts = 0;
  // 6. Sweep begins.
  in.policy.signal(PolicyEvent::END_FinalRootAndStackScan);
  in.policy.signal(PolicyEvent::START_FinalizeAndSweep);
  beginSweep(gc);
}

void GCImpl::endSweepPhase(GC* gc) {
  GCInternals& in = gc->internals();
  endSweep(gc);
  in.policy.signal(in.sweepMayShrink ? PolicyEvent::END_FinalizeAndSweep : PolicyEvent::END_FinalizeAndSweepNoShrink);
  // The next cycle's marking needs fresh marks in every block: the blocks
  // queued by this sweep are swept in steps paid out of the first chunk,
  // handed out a little at a time (the rest waits in `deferredBudget`).
  in.deferredBudget = 0;
  in.preSweeping = gc->isIncremental() && !gc->isGreedy() && anyQueued(gc);
  if (in.preSweeping) {
    in.deferredBudget = gc->budgetForPolicy();
    grantPreSweepBudget(gc);
  }
}

void GCImpl::grantPreSweepBudget(GC* gc, double limit) {
  GCInternals& in = gc->internals();
  int64_t grant = std::min<int64_t>(kWorkChunkBytes, in.deferredBudget);
  if (limit < double(grant)) grant = std::max<int64_t>(static_cast<int64_t>(limit), 1);
  in.deferredBudget -= grant;
  int64_t budget = (gc->budgetForPolicy() < 0 ? gc->budgetForPolicy() : 0) + grant;
  gc->setBudgetForPolicy(std::max<int64_t>(budget, 1));
}

void GCImpl::stopPreSweeping(GC* gc) {
  GCInternals& in = gc->internals();
  if (!in.preSweeping) return;
  in.preSweeping = false;
  int64_t budget = gc->budgetForPolicy() + in.deferredBudget;
  in.deferredBudget = 0;
  gc->setBudgetForPolicy(std::clamp<int64_t>(budget, -0x3FFFFFFF, 0x7FFFFFFF));
}

void GCImpl::sweepSlice(GC* gc, uint64_t deadline) {
  GCInternals& in = gc->internals();
  GCPolicy& pol = in.policy;
  pol.resumeSweepClock();
  const uint64_t swept = in.blocksSwept;
  if (sweepStep(gc, deadline)) {
    endSweepPhase(gc);
  } else {
    ++gc->stats_.sweepSteps;
    // What the program does until the next step is not collection time.
    pol.pauseSweepClock();
    const double grant = std::min(double(std::max(pol.chunk_, kWorkChunkBytes)), pol.sweepStepGrant(in.blocksSwept - swept));
    gc->setBudgetForPolicy(static_cast<int64_t>(std::max(grant, 1.0)));
    pol.sweepGrants_ += std::max(grant, 1.0);
  }
}

void GCImpl::completeSweep(GC* gc) {
  gc->internals().policy.resumeSweepClock();
  sweepStep(gc, 0);
  endSweepPhase(gc);
}

void GCImpl::finishIncrementalMark(GC* gc, bool scanStack, bool mayShrink) {
  GCInternals& in = gc->internals();
  if (gc->zct_->reaping()) return;
  uint64_t t0 = gcNowNanos();
  markToCompletion(gc, scanStack);
  in.sweepMayShrink = mayShrink;
  endMarking(gc);
  completeSweep(gc);
  gc->stats_.finalMarkNanos = gcNowNanos() - t0;
}

void GCImpl::finishEarly(GC* gc, uint64_t t0) {
  GCInternals& in = gc->internals();
  GCPolicy& pol = in.policy;
  // Marking found nothing queued with allowance left: waiting for it to be
  // spent would only let what dies meanwhile outlive the cycle (it is marked
  // already). The cycle ends now; what it did not spend goes to the next
  // cycle before its marking, so the growth per cycle stays as planned.
  if (in.markingHolds > 0 || in.rescan || in.rescanning) return;
  if (!tryFinishMarking(gc)) {
    // Not a try the mutator is slowed for: the allowance is not spent.
    --in.finishAttempts;
    return;
  }
  pol.carried_ = std::max(0.0, pol.remaining_) + double(std::max<int64_t>(0, gc->budgetForPolicy()));
  pol.remaining_ = 0;
  in.sweepMayShrink = true;
  endMarking(gc);
  uint64_t now = gcNowNanos();
  sweepSlice(gc, std::max(now + kMinSweepNanos, t0 + kFinishNanos));
  gc->stats_.finalMarkNanos = gcNowNanos() - t0;
}

bool GCImpl::preMarkSweep(GC* gc, uint64_t deadline) {
  // Marking needs fresh marks in every block: the blocks still queued from
  // the last sweep are swept first, a slice at a time.
  bool done = true;
  int sinceClock = 0;
  size_t blocks = 0;
  size_t limit = gc->internals().sliceItemLimit;  // test seam: a few blocks per step
  forEachAllocator(gc, [&](SizeClassAllocator* a) {
    while (done && a->sweepQueue_) {
      if (limit && blocks++ == limit) {
        done = false;
        break;
      }
      a->lazySweep(a->sweepQueue_);
      ++gc->internals().blocksSwept;
      if (++sinceClock == 8) {
        sinceClock = 0;
        if (gcNowNanos() >= deadline) done = false;
      }
    }
  });
  return done && !anyQueued(gc);
}

uint64_t GCImpl::queuedDeadBytes(GC* gc) {
  uint64_t n = 0;
  forEachAllocator(gc, [&](SizeClassAllocator* a) { n += a->queuedDead_ * a->itemSize_; });
  return n;
}

bool GCImpl::anyQueued(GC* gc) {
  bool any = false;
  forEachAllocator(gc, [&](SizeClassAllocator* a) { any = any || a->sweepQueue_ != nullptr; });
  return any;
}

void GCImpl::incrementalStep(GC* gc) {
  GCInternals& in = gc->internals();
  if (in.markingHolds > 0 && in.workEveryAllocation == 0 && !gc->sweeping_ && (gc->marking_ || !in.preSweeping)) {
    // What a marking step would look at now is what the hold's maker is
    // building: it waits, and allocation asks again a chunk later.
    if (gc->budgetForPolicy() < 0) gc->setBudgetForPolicy(kHeldChunkBytes);
    return;
  }
  uint64_t t0 = gcNowNanos();
  uint64_t deadline = t0 + sliceLength(gc);
  if (gc->sweeping_) {
    if (in.workEveryAllocation == 3) completeSweep(gc);  // test seam: the cycles follow each other closely
    else sweepSlice(gc, deadline);
  } else if (!gc->marking_) {
    // Allocation pays for the sweeping of queued blocks while the first
    // chunk lasts; marking starts when it is spent, or when called for.
    if (in.preSweeping && gc->budgetForPolicy() < 0 && in.workEveryAllocation != 3) {
      // Sweeping that outlasts the first chunk takes its next steps' budget
      // from the rest of the cycle's allowance: marking starts a little
      // later instead of after one long sweep of what is left.
      const uint64_t swept = in.blocksSwept;
      if (preMarkSweep(gc, deadline)) {
        stopPreSweeping(gc);
      } else {
        if (in.deferredBudget <= 0) {
          in.deferredBudget = kWorkChunkBytes;
          in.policy.remaining_ -= kWorkChunkBytes;
        }
        // Past the allowance, near the hard limit, as the sweep phase's steps.
        grantPreSweepBudget(gc, in.policy.remaining_ < 0 ? in.policy.sweepStepGrant(in.blocksSwept - swept)
                                                          : std::numeric_limits<double>::infinity());
      }
    } else {
      startIncrementalMark(gc);
    }
  } else if (in.policy.remaining_ > 0 && in.workEveryAllocation != 3) {
    incrementalMark(gc, false);
    if (in.policy.sliceMarked_ < 0) finishEarly(gc, t0);
  } else if (!in.markStack.empty() && in.workEveryAllocation != 3) {
    incrementalMark(gc, true);
  } else if (in.rescan || in.rescanning) {
    // A push found no page: every black object is scanned again, in steps.
    ++in.rescanSteps;
    rescanStep(gc, deadline);
    gc->setBudgetForPolicy(markingChunk(gc, std::max(in.policy.chunk_, 4096)));
  } else if (in.finishAttempts >= kMaxFinishAttempts) {
    // The mutator keeps ahead of the bounded tries even slowed (or a push
    // failed): mark to the end in one go; the sweep is still paid in steps.
    ++gc->stats_.wholeFinishes;
    markToCompletion(gc, true);
    in.sweepMayShrink = true;
    endMarking(gc);
    sweepSlice(gc, gcNowNanos() + kMinSweepNanos);
    gc->stats_.finalMarkNanos = gcNowNanos() - t0;
  } else if (tryFinishMarking(gc)) {
    in.sweepMayShrink = true;
    endMarking(gc);
    // The rest of the sweep is paid in steps by the allocation that follows.
    uint64_t now = gcNowNanos();
    sweepSlice(gc, std::max(now + kMinSweepNanos, t0 + kFinishNanos));
    gc->stats_.finalMarkNanos = gcNowNanos() - t0;
  }
}

// The entries' frames lie above the scans' start: not instrumented, so that
// they hold no guard zones of stale words.
QZ_NO_SANITIZE_ADDRESS void GC::collectionWork() {
  if (mode_ == GCMode::Disabled) {
    budget_ = 0x3FFFFFFF;
    return;
  }
  if (in_->collectingDepth > 0) {
    // Allocation from inside marking work (an exact trace): no recursion.
    if (budget_ < 0) budget_ = 4096;
    return;
  }
  if (!isIncremental()) {
    collect(true, true);
    if (budget_ < 0 && !isGreedy()) budget_ = 4096;
    return;
  }
  if (in_->sweepStepRunning || in_->inPresweep || zct_->reaping()) {
    // A finalizer, a presweep hook or a reap allocating: no collection work
    // from inside (a hook's sweep step would free what the hook still reads).
    if (budget_ < 0) budget_ = 4096;
    return;
  }
  if (in_->workEveryAllocation == 2) {
    collect(true, true);
    budget_ = 0;
    return;
  }
  GCImpl::runAsEntry(
      this,
      [](GC* gc, void*) {
        GCImpl::PauseScope pause(gc);
        GCImpl::incrementalStep(gc);
      },
      nullptr);
  if (in_->workEveryAllocation && budget_ > 0) budget_ = 0;
}

MarkingHold::MarkingHold(GC* gc) : gc_(gc) { ++gc_->internals().markingHolds; }

MarkingHold::~MarkingHold() { --gc_->internals().markingHolds; }

namespace {
// Whole words: no stale bytes beside them in the entry's frame.
struct CollectArgs {
  uintptr_t scanStack;
  uintptr_t mayShrink;
};
}  // namespace

QZ_NO_SANITIZE_ADDRESS void GC::collect(bool scanStack, bool mayShrink) {
  if (mode_ == GCMode::Disabled || in_->collectingDepth > 0 || in_->sweepStepRunning || in_->inPresweep ||
      zct_->reaping())
    return;
  CollectArgs args{scanStack, mayShrink};
  GCImpl::runAsEntry(this, GCImpl::collectAsEntry, &args);
}

void GCImpl::collectAsEntry(GC* gc, void* data) {
  auto* args = static_cast<CollectArgs*>(data);
  bool scanStack = args->scanStack != 0, mayShrink = args->mayShrink != 0;
  GCInternals& in = gc->internals();
  if (waitsForWorkInterval(gc)) return;
  PauseScope pause(gc);
  ++in.collections;
  // A sweep phase paid for in steps completes first.
  if (gc->sweeping_) completeSweep(gc);
  gc->zct_->reap(scanStack);
  if (gc->marking_) {
    finishIncrementalMark(gc, scanStack, mayShrink);
  } else {
    startIncrementalMark(gc);
    if (gc->marking_) finishIncrementalMark(gc, scanStack, mayShrink);
  }
  gc->sweepAllQueued();
  stopPreSweeping(gc);
  in.policy.fullCollectionRequested_ = false;
  if (in.workEveryAllocation) gc->budget_ = 0;
  if (in.workIntervalBytes) {
    const size_t held = gc->bytesInUse();
    in.workIntervalTarget = std::max<uint64_t>(in.workIntervalBytes, held > kLargeHeapBytes ? held / 8 : 0);
  }
}

// Test seam: a full collection that an allocation asks for (its charge
// overdrew the budget, which the work at every allocation keeps at 0) waits
// until the allocations since the last one took the interval's bytes and, on
// a heap of more than kLargeHeapBytes, an eighth of what the heap held, so
// that a test of millions of live objects pays for the hunt in proportion to
// what it allocates, not to that times its heap. Decided here, inside the
// entry: the frames above it, which the stack scans see, stay as they are.
// A greedy collector collects at every allocation whatever the interval.
bool GCImpl::waitsForWorkInterval(GC* gc) {
  GCInternals& in = gc->internals();
  if (in.workEveryAllocation != 2 || in.workIntervalBytes == 0 || gc->budget_ >= 0 || gc->isGreedy()) return false;
  in.workIntervalTaken += static_cast<uint64_t>(-gc->budget_);
  if (in.workIntervalTaken < in.workIntervalTarget) {
    gc->budget_ = 0;
    return true;
  }
  in.workIntervalTaken = 0;
  return false;
}

void GC::collectIfImminent(double imminence) {
  imminence = std::clamp(imminence, 0.25, 1.0);
  if (in_->policy.usedFraction() > imminence) collect(true, false);
}

void GC::requestFullCollection() { in_->policy.fullCollectionRequested_ = true; }

void GC::reap(bool scanStack) { zct_->reap(scanStack); }

void GC::addExternalMemory(size_t bytes, int kind) {
  if (kind == 0 || kind == 1) in_->external[kind] += bytes;
  in_->policy.externalMemory_ += bytes;
  budget_ -= static_cast<int64_t>(std::min<size_t>(bytes, 0x3FFFFFFF));
  if (budget_ < 0) collectionWork();
}

void GC::removeExternalMemory(size_t bytes, int kind) {
  if (kind == 0 || kind == 1) in_->external[kind] -= std::min<uint64_t>(bytes, in_->external[kind]);
  in_->policy.externalMemory_ -= std::min<uint64_t>(bytes, in_->policy.externalMemory_);
  int64_t b = budget_ + static_cast<int64_t>(std::min<size_t>(bytes, 0x3FFFFFFF));
  budget_ = std::min<int64_t>(b, 0x7FFFFFFF);
}

size_t GC::bytesInUse() const {
  size_t n = in_->large->totalBytes();
  GCImpl::forEachAllocator(const_cast<GC*>(this), [&](SizeClassAllocator* a) { n += a->bytesInUse_; });
  return n;
}

size_t GC::bytesHeld() const {
  size_t n = in_->large->totalBytes();
  GCImpl::forEachAllocator(const_cast<GC*>(this), [&](SizeClassAllocator* a) {
    int64_t slots = static_cast<int64_t>(a->allocatedSlots()) + a->credit_ - a->charged_;
    if (slots > 0) n += static_cast<size_t>(slots) * a->itemSize_;
  });
  return n;
}

bool GC::isMarked(const void* obj) { return markOf(obj) == objbits::kBlack; }

}  // namespace qz

#include "memory/gc/internal/GCTestHooks.h"

namespace qz {
void gcSetSliceItemLimitForTesting(GC* gc, size_t items) {
  gc->internals().sliceItemLimit = items;
  gc->internals().sliceItemsPaced = false;
}
void gcSetStepItemLimitForTesting(GC* gc, size_t items) {
  gc->internals().sliceItemLimit = items;
  gc->internals().sliceItemsPaced = items != 0;
}
void gcSetWorkEveryAllocationForTesting(GC* gc, GCAllocationWork work, uint64_t intervalBytes) {
  // Back to the pacing between cycles: the other modes left no budget, and the next allocation would start a
  // cycle the test did not ask for. The first chunk the policy last planned comes back.
  if (work == GCAllocationWork::Budgeted && gc->internals().workEveryAllocation != 0 && !gc->isMarking() &&
      !gc->isSweeping() && gc->budgetForPolicy() <= 0 && !gc->isGreedy())
    gc->setBudgetForPolicy(std::max<int64_t>(gc->internals().policy.chunk_, 1));
  gc->internals().workEveryAllocation = static_cast<uint8_t>(work);
  gc->internals().workIntervalBytes = work == GCAllocationWork::Collection ? intervalBytes : 0;
  gc->internals().workIntervalTarget = 0;  // the next allocation collects
  gc->internals().workIntervalTaken = 0;
  if (work != GCAllocationWork::Budgeted && gc->budgetForPolicy() > 0) gc->setBudgetForPolicy(0);
}
void GCImpl::setGreedy(GC* gc) {
  assert(gc->mode_ == GCMode::NonIncremental || gc->mode_ == GCMode::Greedy);
  gc->mode_ = GCMode::Greedy;
  gc->budget_ = GCPolicy::kGreedyBudget;
}
void gcSetGreedyForTesting(GC* gc) { GCImpl::setGreedy(gc); }
bool gcIsMarkedForTesting(const void* obj) { return markOf(obj) == objbits::kBlack; }
bool gcIsGreyForTesting(const void* obj) { return markOf(obj) == objbits::kGrey; }
bool gcSweepReleasingForTesting(GC* gc) { return gc->isSweeping() && gc->internals().largeSwept; }
bool gcWeakWalkUnfinishedForTesting(GC* gc) { return gc->internals().weakWalk; }
size_t gcPagesHeldForTesting(GC* gc) { return gc->internals().policy.pagesHeld_; }
size_t gcPeakPagesHeldForTesting(GC* gc) { return gc->internals().policy.maxPagesHeld_; }
double gcLoadFactorForTesting(GC* gc) { return gc->internals().policy.load_; }
GCMemoryBreakdown gcMemoryBreakdownForTesting(GC* gc) {
  GCMemoryBreakdown r;
  GCInternals& in = gc->internals();
  r.pagesHeld = in.policy.pagesHeld_;
  GCImpl::forEachAllocator(gc, [&](SizeClassAllocator* a) {
    uint64_t blocks = 0;
    for (SmallBlock* b = a->first_; b; b = b->next) ++blocks;
    r.blockPages += blocks;
    for (SmallBlock* b = a->spares_; b; b = b->nextFree) ++r.sparePages;
    r.slotBytes += a->allocatedSlots() * a->itemSize_;
    r.queuedDeadBytes += a->queuedDead_ * a->itemSize_;
    r.freeSlotBytes += (blocks * a->itemsPerBlock_ - a->allocatedSlots()) * a->itemSize_;
    r.pageWasteBytes += blocks * (4096 - uint64_t{a->itemsPerBlock_} * a->itemSize_);
    if (!a->bitsInline_) r.bitArrayBytes += blocks * std::max<uint32_t>(a->bitArrayLen_, 8);
  });
  r.bitPoolPages = in.bitPool.pages();
  r.largeBytes = in.large->totalBytes();
  r.liveBytes = in.policy.liveHeap_;
  r.allowanceBytes = in.policy.allowance_;
  r.loadFactor = in.policy.load_;
  return r;
}
uint64_t gcReapsCutForTesting(GC* gc) { return gc->internals().reapsCut; }
uint64_t gcRescanStepsForTesting(GC* gc) { return gc->internals().rescanSteps; }
uint64_t gcCollectionsForTesting(GC* gc) { return gc->internals().collections; }
void gcFailMarkPushesForTesting(GC* gc, size_t n) { gc->internals().markStack.failPushesForTesting(n); }
size_t gcQueuedDeadBytesForTesting(GC* gc) { return GCImpl::queuedDeadBytes(gc); }
size_t gcQueuedBlocksForTesting(GC* gc) {
  size_t n = 0;
  GCImpl::forEachAllocator(gc, [&](SizeClassAllocator* a) {
    for (SmallBlock* b = a->sweepQueue_; b; b = b->nextFree) ++n;
  });
  return n;
}
long gcLargeObjectsForTesting(GC* gc) {
  long n = 0;
  const LargeObjectHeader* prev = nullptr;
  for (const LargeObjectHeader* h = gc->internals().large->head_; h; prev = h, h = h->next, ++n)
    if (h->prev() != prev) return -1;
  return n;
}
}  // namespace qz

namespace qz {

uint64_t collectorExternalBytes(const GC* gc, int kind) {
  return gc && (kind == 0 || kind == 1) ? const_cast<GC*>(gc)->internals().external[kind] : 0;
}

}  // namespace qz
