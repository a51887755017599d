#pragma once
// Seams for the collector's own tests; nothing else calls these.
#include <cstddef>
#include <cstdint>

namespace qz {
class GC;
/// Ends every marking slice after at most `items` mark-stack items and runs
/// the next one after 4 KB of allocation (0: off), so that tests see many
/// slices per cycle on a small heap. A try at the finish then marks at most
/// `items` items after the final scan (so that tries fall short), and a step
/// of sweeping takes at most `items` blocks.
void gcSetSliceItemLimitForTesting(GC* gc, size_t items);
/// The same bounds on the work of each step (0: off), but the allocation
/// between steps is left to the pacing: a collector that gets less done in
/// a step than its clock would let it, as on a slower processor, whatever
/// the speed of the machine the test runs on.
void gcSetStepItemLimitForTesting(GC* gc, size_t items);
/// What every allocation of an incremental collector runs from here on: a
/// step of its cycle (a slice of marking, a try to finish with a scan of
/// the whole stack, a step of sweeping), so that a thread's work meets every
/// phase of many cycles; a full collection, so that what only memory the
/// collector does not see holds dies at the next allocation; or a step whose
/// marking is a try to finish each time (with the slice limit above the
/// tries fall short a few times), so that an object the stack shows is
/// blackened between any two allocations of its own making.
/// Full collections with `intervalBytes` above 0 run only at the allocation
/// that brings the bytes allocated since the last one to that many (on a
/// heap of more than 32 MB, to an eighth of the heap if that is more), the
/// first at the next allocation; a greedy collector collects at every one.
enum class GCAllocationWork : uint8_t { Budgeted = 0, Step = 1, Collection = 2, FinishTries = 3 };
void gcSetWorkEveryAllocationForTesting(GC* gc, GCAllocationWork work, uint64_t intervalBytes = 0);
/// Which collectors made from here on take the work below.
enum class GCSteppingThreads : uint8_t { All = 0, OtherThanCaller = 1 };
/// Every collector made from here on (all, or only those made on a thread
/// other than the caller's: the workers') runs `work` at every allocation,
/// full collections past `intervalBytes` as above, with `sliceItemLimit` as
/// above (0: none), from the end of its construction. The test programs'
/// main sets it from its stepping option, so that any test program can be
/// run with every collector stepping; an interval lets a whole suite
/// collect often at a cost a routine run can pay.
void gcSetNewCollectorWorkForTesting(GCAllocationWork work, size_t sliceItemLimit, GCSteppingThreads threads,
                                     uint64_t intervalBytes = 0);
/// The work set above (Budgeted when none), so that a test's bounds in
/// real time can grow with it.
GCAllocationWork gcNewCollectorWorkForTesting();
/// Turns a non-incremental collector into one that collects at every
/// allocation from here on: a test builds a large world under the cheaper
/// mode and puts only its own work to the test. The next allocation collects.
void gcSetGreedyForTesting(GC* gc);
/// True while `obj`'s mark state is black / grey.
bool gcIsMarkedForTesting(const void* obj);
bool gcIsGreyForTesting(const void* obj);
/// True while the sweep phase is releasing dead pages, past the large objects.
bool gcSweepReleasingForTesting(GC* gc);
/// True while the sweep phase has not yet walked all of the weak references.
bool gcWeakWalkUnfinishedForTesting(GC* gc);
/// Pages the GC holds.
size_t gcPagesHeldForTesting(GC* gc);
/// The most pages the GC held at once.
size_t gcPeakPagesHeldForTesting(GC* gc);
/// The pacing's load factor, as the last sweep planned it.
double gcLoadFactorForTesting(GC* gc);
/// Where the collector's memory goes, by a walk of every block (bytes).
struct GCMemoryBreakdown {
  uint64_t pagesHeld = 0;         ///< the collector's pages: blocks and large objects
  uint64_t blockPages = 0;        ///< of those, small-object blocks
  uint64_t sparePages = 0;        ///< of those, emptied blocks a bumping class keeps for its next bump blocks
  uint64_t slotBytes = 0;         ///< slots off the blocks' free lists: objects, quick lists, the dead not yet swept
  uint64_t queuedDeadBytes = 0;   ///< of those, the dead in blocks queued for their lazy sweep
  uint64_t freeSlotBytes = 0;     ///< slots on the blocks' free lists
  uint64_t pageWasteBytes = 0;    ///< block headers and the room at a page's start too small for a slot
  uint64_t bitArrayBytes = 0;     ///< mark-bit arrays kept outside their blocks
  uint64_t bitPoolPages = 0;      ///< the pages those arrays are carved from (not in pagesHeld)
  uint64_t largeBytes = 0;
  double liveBytes = 0;           ///< the live heap the last sweep planned from
  double allowanceBytes = 0;      ///< the growth it allowed until the next
  double loadFactor = 0;
};
GCMemoryBreakdown gcMemoryBreakdownForTesting(GC* gc);
/// Reaps cut short by their time budget; steps of the rescan after a
/// failed push.
uint64_t gcReapsCutForTesting(GC* gc);
uint64_t gcRescanStepsForTesting(GC* gc);
/// Full collections that ran (whoever asked: a caller, the page heap at a limit).
uint64_t gcCollectionsForTesting(GC* gc);
/// The next `n` pushes on the mark stack fail, as when no page can be had.
void gcFailMarkPushesForTesting(GC* gc, size_t n);
/// Bytes of the dead objects in blocks queued for their lazy sweep.
size_t gcQueuedDeadBytesForTesting(GC* gc);
/// Large objects on the collector's list, or -1 when a link back disagrees
/// with the link forward.
long gcLargeObjectsForTesting(GC* gc);
/// Blocks queued for their lazy sweep, over every allocator.
size_t gcQueuedBlocksForTesting(GC* gc);
}  // namespace qz
