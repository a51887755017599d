// The sweep phase, the lazy sweep's entry points and weak references.
#include <cstring>

#include "memory/gc/SweepQueries.h"
#include "memory/gc/internal/GCImpl.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "memory/heap/HeapConfig.h"
#include "memory/platform/Sampler.h"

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
  gc->internals().rescanning = false;
  gc->internals().rescanBlock = nullptr;
  gc->internals().rescanLarge = nullptr;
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
  // 1. Dying objects get the shared empty cell (their own may not be
  // cleared yet).
  if (gc->sweeping_ && GCImpl::isDyingInSweep(gc, obj)) return in.emptyWeakRef;
  // 2. The existing cell. While the walk of the table is unfinished the cell
  // may not be marked yet: handed out, it must outlive this sweep.
  if (auto* cell = reinterpret_cast<GCWeakRef*>(in.weakRefs.get(reinterpret_cast<uint64_t>(obj)))) {
    if (in.weakWalk) setMark(cell, objbits::kBlack);
    return cell;
  }
  // 3. A new one-word leaf cell.
  auto* cell = static_cast<GCWeakRef*>(gc->alloc(sizeof(GCWeakRef), 0));
  cell->referent_ = const_cast<void*>(obj);
  in.weakRefs.put(reinterpret_cast<uint64_t>(obj), reinterpret_cast<uint64_t>(cell));
  uint8_t* bits = objectBitsOf(obj);
  *bits = static_cast<uint8_t>(*bits | objbits::kHasWeakRef);
  if (!isLargeObject(obj)) reinterpret_cast<SmallBlock*>(pageHeaderOf(obj))->flags |= SmallBlock::kHadWeakRef;
  return cell;
}

std::atomic<int> gWeakReadsNeedingCare{0};

void* GCWeakRef::getDuringSweep(void* r) {
  GC* gc = GC::of(r);
  GCInternals& in = gc->internals();
  // A presweep hook reading a weak reference keeps the referent alive.
  if (gc->sweeping_ && in.inPresweep && markOf(r) != objbits::kBlack) GCImpl::pushGrey(gc, r);
  // Before the walk of the table reaches this cell, its referent may be
  // dying: it reads null as if cleared.
  if (in.weakWalk && GCImpl::isDyingInSweep(gc, r)) return nullptr;
  return r;
}

void GCImpl::setInPresweep(GCInternals& in, bool on) {
  if (in.inPresweep == on) return;
  in.inPresweep = on;
  gWeakReadsNeedingCare.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
}

void GCImpl::setWeakWalk(GCInternals& in, bool on) {
  if (in.weakWalk == on) return;
  in.weakWalk = on;
  gWeakReadsNeedingCare.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
}

// The sweep phase runs from its start (hooks, weak references) through every
// allocator in a fixed order, the large objects, and the release of what
// died, to its end (epoch flip, postsweep hooks). Incremental collection runs
// the part after the start in time-limited steps paid by allocation; the
// sweep-phase rules (black allocation into blocks not reached yet, deferred
// frees, no reaps, barriers keeping containers black) hold throughout, and no
// page of a dead object goes back before every finalizer has run.
namespace {
constexpr uint32_t kSweepAllocators = GC::kNumSizeClasses * GC::kNumFamilies + 2;
constexpr uint32_t kStageLarge = kSweepAllocators;
constexpr uint32_t kStageRelease = kSweepAllocators + 1;
constexpr uint32_t kStageDone = kSweepAllocators + 2;

SizeClassAllocator* sweepAllocatorAt(GC* gc, uint32_t pos) {
  static constexpr int kOrder[GC::kNumFamilies] = {kFamilyCounted, kFamilyPointer, kFamilyFinalizablePointer,
                                                   kFamilyLeaf, kFamilyFinalizableLeaf};
  if (pos == kSweepAllocators - 2) return gc->boxAllocator8();
  if (pos == kSweepAllocators - 1) return gc->boxAllocator16();
  return gc->internals().allocators[kOrder[pos % GC::kNumFamilies]][pos / GC::kNumFamilies];
}
}  // namespace

void GCImpl::beginSweep(GC* gc) {
  GCInternals& in = gc->internals();
  // 1. Log.
  if (in.tuning.memStats) gcLog("[mem] sweep-start\n");
  // 2. Quick lists back to the blocks; the spares the last sweep kept and no bump block took go back.
  flushAll(gc);
  forEachAllocator(gc, [](SizeClassAllocator* a) { a->releaseSpares(); });
  // 3. Sweep phase begins.
  gc->sweeping_ = true;
  gc->zct_->beginSweepMode();
  ++in.sweeps;
  in.heapPagesBeforeSweep = gcHeapPagesInUse(gc->heap());
  in.sweepPos = 0;
  in.sweepPagesReleased = 0;
  in.largeSwept = false;
  // 4. Hooks; what they resurrect is marked before anything dies.
  in.sweepStartMarking = true;
  setInPresweep(in, true);
  for (GCEventListener* l = in.listeners; l; l = l->next_) l->presweep();
  setInPresweep(in, false);
  do {
    if (in.rescan) {
      in.rescan = false;
      rescanAfterOverflow(gc);
    }
    drain(gc);
  } while (in.rescan);
  in.sweepStartMarking = false;
  // 5. Weak references of dying referents read null from here on; the
  // table is walked in the sweep's first steps, before any block is swept.
  setWeakWalk(in, true);
  in.weakPos = 0;
  in.weakGeneration = in.weakRefs.generation();
}

bool GCImpl::clearDyingWeakRefs(GC* gc, uint64_t deadline) {
  GCInternals& in = gc->internals();
  AtomMap& refs = in.weakRefs;
  // The table moved (a reference made or an object freed since the last
  // step): every entry is looked at again, which changes nothing for those
  // already seen.
  if (refs.generation() != in.weakGeneration) {
    in.weakGeneration = refs.generation();
    in.weakPos = 0;
  }
  size_t perStep = deadline ? in.sliceItemLimit : 0;  // test seam: a few entries per step
  size_t seen = 0;
  uint32_t sinceClock = 0;
  AtomMap::Entry* t = refs.table();
  while (in.weakPos < refs.capacity()) {
    if (perStep && seen++ == perStep) return false;
    if (deadline && ++sinceClock == 64) {
      sinceClock = 0;
      if (gcNowNanos() >= deadline) return false;
    }
    uint32_t i = in.weakPos++;
    if (t[i].key <= AtomMap::kDeletedKey) continue;
    auto* cell = reinterpret_cast<GCWeakRef*>(t[i].value);
    void* r = cell->referent_;
    if (!r || markOf(r) == objbits::kBlack) {
      setMark(cell, objbits::kBlack);
    } else {
      cell->referent_ = nullptr;
      refs.markDeleted(i);
      uint8_t* bits = objectBitsOf(r);
      *bits = static_cast<uint8_t>(*bits & ~objbits::kHasWeakRef);
    }
  }
  setWeakWalk(in, false);
  if (5ull * refs.live() < refs.capacity()) refs.rehash(true);
  return true;
}

bool GCImpl::sweepStep(GC* gc, uint64_t deadline) {
  GCInternals& in = gc->internals();
  in.sweepStepRunning = true;
  // Test seam: a few blocks per step.
  size_t blocksLeft = in.sliceItemLimit;
  size_t* limit = deadline && blocksLeft ? &blocksLeft : nullptr;
  // 5. Weak references, before any block is swept: until then nothing has
  // lost its mark, so what is not black is dying.
  if (in.weakWalk && !clearDyingWeakRefs(gc, deadline)) {
    in.sweepStepRunning = false;
    return false;
  }
  // 6. Allocators by class, then boxes, then large objects. Each allocator
  // takes the blocks it has when its turn comes.
  while (in.sweepPos < kSweepAllocators) {
    SizeClassAllocator* a = sweepAllocatorAt(gc, in.sweepPos);
    if (!a->beingSwept_) a->beginSweep();
    if (!a->sweepSome(deadline, limit)) {
      in.sweepStepRunning = false;
      return false;
    }
    ++in.sweepPos;
    if (deadline && a->first_ && gcNowNanos() >= deadline) {
      in.sweepStepRunning = false;
      return false;
    }
  }
  if (in.sweepPos == kStageLarge) {
    if (!in.large->sweepSome(deadline, limit)) {
      in.sweepStepRunning = false;
      return false;
    }
    in.largeSwept = true;
    ++in.sweepPos;
  }
  // 8-9. Every finalizer has run: the pages of what died go back.
  if (in.sweepPos == kStageRelease) {
    if (!releaseDead(gc, deadline)) {
      in.sweepStepRunning = false;
      return false;
    }
    ++in.sweepPos;
  }
  in.sweepStepRunning = false;
  return true;
}

bool GCImpl::releaseDead(GC* gc, uint64_t deadline) {
  GCInternals& in = gc->internals();
  uint32_t sinceClock = 0;
  size_t pagesLeft = deadline ? in.sliceItemLimit : 0;  // test seam: a few pages per step
  auto timeUp = [&] {
    if (pagesLeft && --pagesLeft == 0) return true;
    if (!deadline || ++sinceClock < 32) return false;
    sinceClock = 0;
    return gcNowNanos() >= deadline;
  };
  // 8. Emptied blocks. A bumping class keeps its own for the next cycle's bump blocks, while the heap is far
  // from its hard limit: a block of boxes lives about one cycle, and a page back and a page again cost the page
  // heap's lock, the page map and a bit array twice.
  uint64_t hard = 0;
  const double room = in.policy.roomBelowHardLimit(&hard);
  const bool keep = hard == PageHeapConfig::kNoHardLimit || room >= double(hard) * 4096.0 / 4.0;
  while (SmallBlock* b = in.emptied) {
    in.emptied = b->nextFree;
    SizeClassAllocator* a = b->alloc;
    uint32_t dead = a->itemsPerBlock_ - b->freeCount;
    if (Sampler::anyInstalled()) {
      for (uint32_t i = 0; i < a->itemsPerBlock_; ++i) {
        char* o = b->firstItem + size_t{i} * a->itemSize_;
        if ((*objectBitsOf(o) & objbits::kMarkMask) != objbits::kFree) Sampler::notifyFree(o, a->itemSize_);
      }
    }
    a->bytesInUse_ -= uint64_t{dead} * a->itemSize_;
    gc->stats_.swept += dead;
    b->nextFree = b->prevFree = nullptr;
    if (a->bumps_ && keep) {
      a->keepSpare(b);
    } else {
      if (!a->bitsInline_) in.bitPool.give(b->bits, a->bitArrayLen_);
      gcReleaseBlockPages(gc, b, 1);
      ++in.sweepPagesReleased;
    }
    if (timeUp()) return false;
  }
  // 9. Dead large objects.
  while (LargeObjectHeader* h = in.deadLarge) {
    in.deadLarge = h->next;
    size_t n = (h->itemSize + 48) / 4096;
    gcReleaseBlockPages(gc, h, n);
    in.sweepPagesReleased += static_cast<uint32_t>(n);
    if (timeUp()) return false;
  }
  return true;
}

void GCImpl::endSweep(GC* gc) {
  GCInternals& in = gc->internals();
  // 7. Epoch flips.
  gc->epoch_ ^= 1;
  in.large->endSweep();  // made from now on, an object is one the next sweep has not passed
  forEachAllocator(gc, [](SizeClassAllocator* a) { a->beingSwept_ = false; });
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
    // The released pages are counted, and so is the page heap's fall in pages
    // in use over the whole sweep (which includes them again).
    size_t heapPagesAfter = gcHeapPagesInUse(gc->heap());
    uint32_t pages = in.sweepPagesReleased;
    pages += static_cast<uint32_t>(in.heapPagesBeforeSweep > heapPagesAfter ? in.heapPagesBeforeSweep - heapPagesAfter
                                                                             : 0);
    gcLog("[mem] sweep(%d) reclaimed %d whole pages (%d kb) in %.2f millis (%.4f s)\n", static_cast<int>(in.sweeps),
          static_cast<int>(pages), static_cast<int>((pages * 4) % (1u << 20)),
          (gcNowNanos() - in.finalScanStart) / 1e6, (gcNowNanos() - in.createdNanos) / 1e9);
  }
}

void GCImpl::sweep(GC* gc) {
  beginSweep(gc);
  sweepStep(gc, 0);
  endSweep(gc);
}

void GCImpl::abandonSweep(GC* gc) {
  GCInternals& in = gc->internals();
  // The finalizers that ran stay run; the blocks not reached keep their
  // objects, and the dying among them die in the next cycle, whose
  // finalizers may still read objects finalized here. So nothing that died
  // goes back yet: emptied blocks, dead large objects and the dead of queued
  // blocks stay in place, unmarked and with no finalizer left to run, and
  // the next sweep frees them. Every block then counts as not swept.
  in.sweepStepRunning = false;
  in.sweepStartMarking = false;
  // Nothing is swept before the walk of the weak references ends; it ends
  // now, so that none of them reads an object that dies in the next cycle.
  if (in.weakWalk) clearDyingWeakRefs(gc, 0);
  while (SmallBlock* b = in.emptied) {
    in.emptied = b->nextFree;
    SizeClassAllocator* a = b->alloc;
    b->flags &= static_cast<uint8_t>(~SmallBlock::kEmptied);
    b->nextFree = b->prevFree = nullptr;
    b->next = nullptr;
    b->prev = a->last_;
    if (a->last_) a->last_->next = b;
    else a->first_ = b;
    a->last_ = b;
    a->allocatedSlots_ += a->itemsPerBlock_ - b->freeCount;
    if (b->freeCount > 0) a->pushFree(b);
  }
  while (LargeObjectHeader* h = in.deadLarge) {
    in.deadLarge = h->next;
    in.large->pushFront(h);
    in.large->total_ += h->itemSize;
  }
  gc->epoch_ ^= 1;
  uint8_t notSwept = gc->epoch_ ^ 1;
  in.large->endSweep();
  for (LargeObjectHeader* h = in.large->head_; h; h = h->next) h->sweepEpoch = notSwept;
  forEachAllocator(gc, [&](SizeClassAllocator* a) {
    while (SmallBlock* b = a->sweepQueue_) {
      a->dequeue(b);
      if (b->freeCount > 0) a->pushFree(b);
    }
    a->queuedDead_ = 0;
    a->queueFreeEnd_ = nullptr;
    a->beingSwept_ = false;
    a->sweepNext_ = a->sweepLast_ = nullptr;
    for (SmallBlock* b = a->first_; b; b = b->next) b->sweepEpoch = notSwept;
  });
  in.sweepPos = 0;
  gc->sweeping_ = false;
  gc->zct_->endSweepMode();
}

bool GCImpl::isDyingInSweep(GC* gc, const void* obj) {
  if (markOf(obj) == objbits::kBlack) return false;
  // A large object the sweep has passed was live (or made since); one it
  // has not is dying.
  if (isLargeObject(obj)) return reinterpret_cast<const LargeObjectHeader*>(pageHeaderOf(obj))->sweepEpoch != gc->epoch_;
  auto* b = reinterpret_cast<const SmallBlock*>(pageHeaderOf(obj));
  // Not reached yet: white is dying. Reached: white is dying only in a block
  // queued for its lazy sweep or found with nothing live (a block found all
  // live is white again, and so is what was allocated since). A dead
  // object's release of its counted fields must not put an object of an
  // emptied block back in the zero-count table.
  return b->sweepEpoch != gc->epoch_ || (b->flags & (SmallBlock::kQueued | SmallBlock::kEmptied));
}

bool gcIsDyingInSweep(GC* gc, const void* obj) { return gc->isSweeping() && GCImpl::isDyingInSweep(gc, obj); }

bool gcInPresweep(GC* gc) { return gc->internals().inPresweep; }

}  // namespace qz
