#pragma once
// The collector's algorithms that need the GC's private state, gathered in
// one friend so the public header stays small.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCInternals.h"

namespace qz {

enum class ScanType : int { Object = 0, Stack = 2, LargeRest = 3, RootRest = 4, Root = 5 };

struct GCImpl {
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
  static void rescanAfterOverflow(GC* gc);
  static void moveBarrierStack(GC* gc, bool incremental);
  static void pushGrey(GC* gc, const void* obj);
  static void cancelRootItems(GC* gc, CollectorRoot* root);
  static void clearRootPending(GC* gc);
  static uint8_t* leafOf(GC* gc, uintptr_t a);
  static CollectorRoot* nextRoot(CollectorRoot* r) { return r->next_; }

  // Sweep and weak references (Sweep.cpp).
  static void sweep(GC* gc);
  static void clearAllMarks(GC* gc);
  static void flushAll(GC* gc);

  // Cycle (Collect.cpp).
  static void startIncrementalMark(GC* gc);
  static void incrementalMark(GC* gc);
  static void finishIncrementalMark(GC* gc, bool scanStack, bool mayShrink);

  template <class F> static void forEachAllocator(GC* gc, F&& f) {
    GCInternals& in = gc->internals();
    for (int c = 0; c < GC::kNumSizeClasses; ++c)
      for (int fam = 0; fam < GC::kNumFamilies; ++fam) f(in.allocators[fam][c]);
    f(gc->box8_);
    f(gc->box16_);
  }
};

}  // namespace qz
