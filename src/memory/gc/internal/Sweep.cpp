// The sweep phase, the lazy sweep's entry points and weak references.
#include <cstring>

#include "memory/gc/internal/GCImpl.h"
#include "memory/gc/internal/ZeroCountTable.h"

namespace qz {

void GCImpl::flushAll(GC* gc) {
  forEachAllocator(gc, [](SizeClassAllocator* a) { a->flushQuickList(); });
}

void GC::sweepAllQueued() {
  GCImpl::forEachAllocator(this, [](SizeClassAllocator* a) {
    while (a->sweepQueue_) a->lazySweep(a->sweepQueue_);
  });
}

void GCImpl::clearAllMarks(GC* gc) {
  flushAll(gc);
  forEachAllocator(gc, [](SizeClassAllocator* a) { a->clearMarks(); });
  gc->internals().large->clearMarks();
  gc->internals().rescan = false;
}

void gcFreeDuringCollection(GC* gc, void* obj, size_t size) {
  uint8_t* bits = objectBitsOf(obj);
  size_t keep = (*bits & (objbits::kFinalizable | objbits::kExact)) ? 8 : 1;
  std::memset(static_cast<char*>(obj) + keep, 0, size - keep);
  *bits = static_cast<uint8_t>((*bits & ~objbits::kFinalizable) | objbits::kFreed);
  if (*bits & objbits::kHasWeakRef) gcClearWeakRefOnFree(gc, obj);
}

void gcClearWeakRefOnFree(GC* gc, const void* obj) {
  GCInternals& in = gc->internals();
  auto* cell = reinterpret_cast<GCWeakRef*>(in.weakRefs.remove(reinterpret_cast<uint64_t>(obj), true));
  if (cell) {
    cell->referent_ = nullptr;
    uint8_t* bits = objectBitsOf(obj);
    *bits = static_cast<uint8_t>(*bits & ~objbits::kHasWeakRef);
  }
}

GCWeakRef* GC::weakRefFor(const void* obj) {
  GC* gc = GC::of(obj);
  GCInternals& in = gc->internals();
  // 1. The existing cell.
  if (auto* cell = reinterpret_cast<GCWeakRef*>(in.weakRefs.get(reinterpret_cast<uint64_t>(obj)))) return cell;
  // 2. Dying objects get the shared empty cell.
  if (gc->sweeping_ && markOf(obj) != objbits::kBlack) return in.emptyWeakRef;
  // 3. A new one-word leaf cell.
  auto* cell = static_cast<GCWeakRef*>(gc->alloc(sizeof(GCWeakRef), 0));
  cell->referent_ = const_cast<void*>(obj);
  in.weakRefs.put(reinterpret_cast<uint64_t>(obj), reinterpret_cast<uint64_t>(cell));
  uint8_t* bits = objectBitsOf(obj);
  *bits = static_cast<uint8_t>(*bits | objbits::kHasWeakRef);
  if (!isLargeObject(obj)) reinterpret_cast<SmallBlock*>(pageHeaderOf(obj))->flags |= SmallBlock::kHadWeakRef;
  return cell;
}

void* GCWeakRef::get() {
  void* r = referent_;
  if (r) {
    GC* gc = GC::of(r);
    GCInternals& in = gc->internals();
    // A presweep hook reading a weak reference keeps the referent alive.
    if (gc->sweeping_ && in.inPresweep && markOf(r) != objbits::kBlack) GCImpl::pushGrey(gc, r);
  }
  return r;
}

void GCImpl::sweep(GC* gc) {
  GCInternals& in = gc->internals();
  // 1. Log.
  if (in.tuning.memStats) gcLog("[mem] sweep-start\n");
  // 2. Quick lists back to the blocks.
  flushAll(gc);
  // 3. Sweep phase begins.
  gc->sweeping_ = true;
  gc->zct_->beginSweepMode();
  ++in.sweeps;
  uint64_t pagesBefore = in.policy.pagesHeld_;
  // 4. Hooks; what they resurrect is marked before anything dies.
  in.inPresweep = true;
  for (GCEventListener* l = in.listeners; l; l = l->next_) l->presweep();
  in.inPresweep = false;
  do {
    if (in.rescan) {
      in.rescan = false;
      rescanAfterOverflow(gc);
    }
    drain(gc);
  } while (in.rescan);
  // 5. Weak references of dying referents read null.
  AtomMap::Entry* t = in.weakRefs.table();
  for (uint32_t i = 0; i < in.weakRefs.capacity(); ++i) {
    if (t[i].key <= AtomMap::kDeletedKey) continue;
    auto* cell = reinterpret_cast<GCWeakRef*>(t[i].value);
    void* r = cell->referent_;
    if (!r || markOf(r) == objbits::kBlack) {
      setMark(cell, objbits::kBlack);
    } else {
      cell->referent_ = nullptr;
      in.weakRefs.markDeleted(i);
      uint8_t* bits = objectBitsOf(r);
      *bits = static_cast<uint8_t>(*bits & ~objbits::kHasWeakRef);
    }
  }
  if (5ull * in.weakRefs.live() < in.weakRefs.capacity()) in.weakRefs.rehash(true);
  // 6. Allocators by class, then boxes, then large objects.
  const int order[5] = {kFamilyCounted, kFamilyPointer, kFamilyFinalizablePointer, kFamilyLeaf, kFamilyFinalizableLeaf};
  for (int c = 0; c < GC::kNumSizeClasses; ++c)
    for (int f : order) in.allocators[f][c]->sweep();
  gc->box8_->sweep();
  gc->box16_->sweep();
  in.large->sweep();
  // 7. Epoch flips.
  gc->epoch_ ^= 1;
  forEachAllocator(gc, [](SizeClassAllocator* a) { a->beingSwept_ = false; });
  // 8. Emptied blocks.
  uint32_t pages = 0;
  while (SmallBlock* b = in.emptied) {
    in.emptied = b->nextFree;
    SizeClassAllocator* a = b->alloc;
    uint32_t dead = a->itemsPerBlock_ - b->freeCount;
    a->bytesInUse_ -= uint64_t{dead} * a->itemSize_;
    gc->stats_.swept += dead;
    b->nextFree = b->prevFree = nullptr;
    if (!a->bitsInline_) in.bitPool.give(b->bits, a->bitArrayLen_);
    gcReleaseBlockPages(gc, b, 1);
    ++pages;
  }
  // 9. Dead large objects.
  while (LargeObjectHeader* h = in.deadLarge) {
    in.deadLarge = h->next;
    size_t n = (h->itemSize + 48) / 4096;
    gcReleaseBlockPages(gc, h, n);
    pages += static_cast<uint32_t>(n);
  }
  // 10. Eager sweep on request; the heap may give pages back.
  if (in.tuning.eagerSweep) gc->sweepAllQueued();
  gcHeapReleaseFreePages(gc->heap());
  // 11. Sweep phase ends.
  gc->marking_ = false;
  gc->sweeping_ = false;
  gc->zct_->endSweepMode();
  for (GCEventListener* l = in.listeners; l; l = l->next_) l->postsweep();
  ++gc->stats_.cycles;
  // 12. Log.
  if (in.tuning.memStats) {
    (void)pagesBefore;
    gcLog("[mem] sweep(%d) reclaimed %d whole pages (%d kb) in %.2f millis (%.4f s)\n", static_cast<int>(in.sweeps),
          static_cast<int>(pages), static_cast<int>((pages * 4) % (1u << 20)),
          (gcNowNanos() - in.finalScanStart) / 1e6, (gcNowNanos() - in.createdNanos) / 1e9);
  }
}

}  // namespace qz
