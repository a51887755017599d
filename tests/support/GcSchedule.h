#pragma once
// For tests that check what one collection does (the entries it drops, the
// caches it empties, the barriers it queues, the weak references it clears):
// the test programs' stepping option would collect between the steps they
// count, so such a test keeps its collector on the budgeted schedule, from a
// finished cycle (objects made while the stepping's cycle marked would
// survive its end).
#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"

namespace qz::test {
inline void keepBudgetedCollections(GC* gc) {
  gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
  gc->collect();
}
}  // namespace qz::test
