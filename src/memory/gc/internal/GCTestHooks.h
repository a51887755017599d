#pragma once
// Seams for the collector's own tests; nothing else calls these.
#include <cstddef>

namespace qz {
class GC;
/// Ends every marking slice after at most `items` mark-stack items and runs
/// the next one after 4 KB of allocation (0: off), so that tests see many
/// slices per cycle on a small heap. A try at the finish then marks at most
/// `items` items after the final scan (so that tries fall short), and a step
/// of sweeping takes at most `items` blocks.
void gcSetSliceItemLimitForTesting(GC* gc, size_t items);
/// True while `obj`'s mark state is black / grey.
bool gcIsMarkedForTesting(const void* obj);
bool gcIsGreyForTesting(const void* obj);
/// True while the sweep phase is releasing dead pages, past the large objects.
bool gcSweepReleasingForTesting(GC* gc);
/// True while the sweep phase has not yet walked all of the weak references.
bool gcWeakWalkUnfinishedForTesting(GC* gc);
/// Pages the GC holds.
size_t gcPagesHeldForTesting(GC* gc);
}  // namespace qz
