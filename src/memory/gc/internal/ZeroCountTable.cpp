#include "memory/gc/internal/ZeroCountTable.h"

#include <cstring>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCImpl.h"
#include "memory/platform/Sampler.h"
#include "memory/platform/VmPlatform.h"

namespace qz {


namespace {
// The count word, read as raw memory (the object may already be destroyed).
inline uint32_t& countWord(RefCountedObject* o) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(o) + 8); }
constexpr uint32_t kInTableBit = RefCountedObject::kInTable;
constexpr uint32_t kPinnedBit = RefCountedObject::kPinned;
// The count word of an object a reap has seen, which may have been freed since (its word then reads 0).
QZ_NO_SANITIZE_ADDRESS uint32_t seenWord(const void* o) { return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(o) + 8); }
QZ_NO_SANITIZE_ADDRESS void setSeenWord(void* o, uint32_t w) { *reinterpret_cast<uint32_t*>(static_cast<char*>(o) + 8) = w; }
}  // namespace

ZeroCountTable::ZeroCountTable(GC* gc, bool enabled) : gc_(gc), enabled_(enabled) {
  segments_ = static_cast<RefCountedObject***>(gcAllocPages(gc->heap(), 4, true, false));
  auto* first = static_cast<RefCountedObject**>(gcAllocPages(gc->heap(), 1, true, false));
  segments_[0] = first;
  cursor_ = 1;
  bottom_ = top_ = first;
  limit_ = enabled ? first + kSegmentEntries : first;
}

ZeroCountTable::~ZeroCountTable() {
  if (sweepMode_) endSweepMode();
  drop(pinList_);
  drop(pinnedByScan_);
  for (uint32_t i = 0; i < cursor_; ++i)
    if (segments_[i]) gcFreePages(gc_->heap(), segments_[i], 1);
  releaseSpareSegments();
  gcFreePages(gc_->heap(), segments_, 4);
}

RefCountedObject** ZeroCountTable::takeSegment() {
  if (spare_) {
    void** s = spare_;
    spare_ = static_cast<void**>(*s);
    std::memset(s, 0, 4096);
    return reinterpret_cast<RefCountedObject**>(s);
  }
  return static_cast<RefCountedObject**>(gcAllocPages(gc_->heap(), 1, true, true));
}

bool ZeroCountTable::push(PageList& list, void* obj) {
  if (!list.tail || list.used == kPageListWords) {
    auto** page = reinterpret_cast<void**>(takeSegment());
    if (!page) return false;
    page[0] = nullptr;
    if (list.tail) list.tail[0] = page;
    else list.head = page;
    list.tail = page;
    list.used = 1;
  }
  list.tail[list.used++] = obj;
  return true;
}

void ZeroCountTable::drop(PageList& list) {
  while (void** page = list.head) {
    list.head = static_cast<void**>(page[0]);
    page[0] = spare_;
    spare_ = page;
  }
  list.tail = nullptr;
  list.used = 0;
}

void ZeroCountTable::releaseSpareSegments() {
  while (spare_) {
    void** s = spare_;
    spare_ = static_cast<void**>(*s);
    gcFreePages(gc_->heap(), s, 1);
  }
}

void ZeroCountTable::remove(RefCountedObject* obj) {
  uint32_t w = countWord(obj);
  if (!(w & kInTableBit)) return;
  clearSlot(w);
  countWord(obj) = w & 0x700000FFu;
}

void ZeroCountTable::addSlow(RefCountedObject* obj) {
  // 1. Disabled: only the tracing collector frees it.
  if (!enabled_) return;
  // 2. The running sweep frees unmarked objects itself.
  if (gc_->isSweeping() && GCImpl::isDyingInSweep(gc_, obj)) return;
  uint32_t w = countWord(obj);
  // 3. Sweep mode stores into the saved region.
  if (sweepMode_ && savedTop_ < savedLimit_) {
    *savedTop_++ = obj;
    countWord(obj) = (w & ((uint32_t(reaping_) << 29) | 0x500000FFu)) | (savedCount_ << 8) | 0x80000000u;
    ++savedCount_;
    return;
  }
  uint32_t& count = sweepMode_ ? savedCount_ : count_;
  // 4. Out of growth budget: reap first.
  if (!reaping_ && !sweepMode_ && (growthBudget_ == 0 || count + kSegmentEntries > kMaxEntries)) {
    reap(true, kBoundedReapNanos);
    growthBudget_ = 1;
    if (top_ < limit_) {
      add(obj);
      return;
    }
  }
  // 5. Full.
  if (count + kSegmentEntries > kMaxEntries) return;
  // 6. New segment.
  RefCountedObject** seg = takeSegment();
  if (!seg) return;
  if (growthBudget_ > 0) --growthBudget_;
  // Segment index follows the entry count so that index = count.
  // A new segment starts only when the current one is full, so entries stay
  // dense and an entry's index is the count when it was added.
  uint32_t segIndex = count / kSegmentEntries;
  segments_[segIndex] = seg;
  if (segIndex + 1 > cursor_) cursor_ = segIndex + 1;
  if (sweepMode_) {
    savedBottom_ = savedTop_ = seg;
    savedLimit_ = seg + kSegmentEntries;
    *savedTop_++ = obj;
  } else {
    bottom_ = top_ = seg;
    limit_ = seg + kSegmentEntries;
    *top_++ = obj;
  }
  countWord(obj) = (w & ((uint32_t(reaping_) << 29) | 0x500000FFu)) | (count << 8) | 0x80000000u;
  ++count;
}

void ZeroCountTable::beginSweepMode() {
  savedBottom_ = bottom_;
  savedTop_ = top_;
  savedLimit_ = limit_;
  savedCount_ = count_;
  sweepMode_ = true;
  top_ = limit_;
}

void ZeroCountTable::endSweepMode() {
  bottom_ = savedBottom_;
  top_ = savedTop_;
  limit_ = savedLimit_;
  count_ = savedCount_;
  sweepMode_ = false;
}

void ZeroCountTable::abandon() {
  // An object handed to the next turn is left to the sweep.
  gc_->handed_ = nullptr;
  if (sweepMode_) endSweepMode();
  drop(pinList_);
  drop(pinnedByScan_);
  reaping_ = false;
}

bool ZeroCountTable::addKind(const void* vtable, ReapRelease release) {
  for (Kind& k : kinds_) {
    if (k.vtable == vtable) return true;
    if (!k.vtable) {
      k.release = release;
      k.vtable = vtable;
      return true;
    }
  }
  return false;
}

[[gnu::always_inline]] inline void ZeroCountTable::destroyReaped(GC* gc, RefCountedObject* obj) {
  gc->reapedNow_ = obj;
  obj->~RefCountedObject();
  gc->reapedNow_ = nullptr;
}

void gcDestroyReaped(GC* gc, RefCountedObject* obj) { ZeroCountTable::destroyReaped(gc, obj); }

bool gcAddReapKind(GC* gc, const RefCountedObject* exemplar, ReapRelease release) {
  return exemplar && gc->zct() && gc->zct()->addKind(*reinterpret_cast<const void* const*>(exemplar), release);
}

namespace {
struct ReapArgs {
  ZeroCountTable* zct;
  uint64_t budgetNanos;
};
}  // namespace

// Not instrumented: its frame lies above the scan's start (Collect.cpp).
QZ_NO_SANITIZE_ADDRESS void ZeroCountTable::reap(bool scanStack, uint64_t budgetNanos) {
  // 1. Not during the sweep, not nested, not when empty.
  if (gc_->isSweeping() || reaping_ || count_ == 0 || !enabled_) return;
  if (!scanStack) {
    reapPinned(false, budgetNanos);
    return;
  }
  ReapArgs args{this, budgetNanos};
  GCImpl::runAsEntry(
      gc_,
      [](GC*, void* data) {
        auto* a = static_cast<ReapArgs*>(data);
        a->zct->reapPinned(true, a->budgetNanos);
      },
      &args);
}

// The destructor's call is not guessed to be the base's, whose body is in view here: no reaped object is a plain
// counted object, and the guess cost every object a compare.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-devirtualize-speculatively")))
#endif
void ZeroCountTable::reapPinned(bool scanStack, uint64_t budgetNanos) {
  reaping_ = true;
  // NOTE: a bounded reap is short and comes every few hundred counted objects: the thread's CPU clock (a
  // system call at each end) would cost a good part of it, so its pause is timed on the monotonic clock
  // alone, and one reading at each end serves the pause, the policy and the reap's own deadline.
  GCImpl::PauseScope pause(gc_, budgetNanos ? GCImpl::PauseCpu::Untimed : GCImpl::PauseCpu::Timed);
  // Read once: a destructor may change the table's fields, never its collector.
  GC* const gc = gc_;
  GCInternals& in = gc->internals();
  // 2. Bookkeeping.
  const uint64_t start = pause.startNanos() ? pause.startNanos() : gcNowNanos();
  in.policy.signal(PolicyEvent::START_ReapZCT, start);
  const uint64_t deadline = budgetNanos ? start + budgetNanos : 0;
  // A bounded reap stops after `limit` objects (the test seam) or reads the clock every 32 turns. One count
  // of turns serves both: `freed` grows by one a turn at most, so it cannot reach the limit before the count
  // runs out, and the test where it does is exact.
  const uint32_t left = budgetNanos ? reapLimit_ : 0;
  const uint32_t limit = left ? left : UINT32_MAX;
  const bool clocked = deadline && !left;
  uint32_t untilCheck = clocked ? 32 : limit;
  // Only the statistics line reads the bytes freed.
  const bool counting = in.tuning.memStats;
  uint64_t pagesBefore = in.policy.pagesHeld_;
  // 3. Pin what the stack and stack-like roots point into.
  gcPinFromStacks(gc_, scanStack);
  // 4. Listeners.
  for (GCEventListener* l = in.listeners; l; l = l->next_) l->prereap();
  drop(pinList_);
  uint32_t freed = 0;
  uint64_t reclaimed = 0;
  // 5. Pop until empty; objects released by destructors join the same pass.
  // A bounded reap that runs out of time stops here as if the entries below
  // had been recorded after it: they wait for the next reap and its scan.
  // An object the last destructor handed over (the collector's handed_) comes before the table's entries, as its entry
  // would have: it is at count zero, out of the table and unpinned unless something since retained it, added
  // it again, made it sticky or destroyed it, in which case it is not this turn's.
  constexpr uint32_t kHandedMask = kInTableBit | RefCountedObject::kSticky | kPinnedBit | 0xFFu;
  RefCountedObject*& handed = gc->handed_;
  handed = nullptr;
  // The loop is made twice, with the statistics' byte count and without, so that a reap tests nothing for it.
  auto popAndFree = [&]<bool kCounting>() __attribute__((always_inline)) {
    for (;;) {
      RefCountedObject* o = handed;
      if (!o && count_ == 0) break;
      if (--untilCheck == 0) {
        if (freed >= limit || (clocked && gcNowNanos() >= deadline)) {
          ++in.reapsCut;
          // The handed object is recorded as its release would have recorded it outside a reap.
          handed = nullptr;
          if (o && (countWord(o) & kHandedMask) == 1) add(o);
          break;
        }
        untilCheck = clocked ? 32 : limit - freed;
      }
      uint32_t w;
      if (o) {
        handed = nullptr;
        w = countWord(o);
        if ((w & kHandedMask) != 1) continue;
      } else {
        if (top_ == bottom_) {
          // The current segment is exhausted: it becomes a spare.
          uint32_t segIndex = count_ / kSegmentEntries;
          void** cur = reinterpret_cast<void**>(bottom_);
          *cur = spare_;
          spare_ = cur;
          segments_[segIndex] = nullptr;
          cursor_ = segIndex;
          bottom_ = segments_[segIndex - 1];
          top_ = limit_ = bottom_ + kSegmentEntries;
        }
        o = *--top_;
        --count_;
        if (!o) continue;
        w = countWord(o);
        if (w & RefCountedObject::kSticky) {
          // Made sticky while its count was zero: it leaves the table for good,
          // freed only by the sweep.
          countWord(o) = w & 0x400000FFu;
          continue;
        }
        if (w & kPinnedBit) {
          // Without room in the pin list the object simply leaves the table.
          countWord(o) = push(pinList_, o) ? (w & 0x500000FFu) : (w & 0x700000FFu);
          continue;
        }
        countWord(o) = w & 0x700000FFu;
      }
      for (GCEventListener* l = in.reapHearers; l; l = l->nextHearer_) l->reapingObject(o);
      PageHeader* page = pageHeaderOf(o);
      if constexpr (kCounting) reclaimed += page->itemSize;
      // An object of exactly a kind's C++ type (its virtual table) is let go of by the kind's call, without the
      // destructor's virtual chain. Not while marking runs: a free then keeps the object's first word for a later
      // trace, which must find the base's table that the destructor leaves there.
      const void* const vtable = *reinterpret_cast<const void* const*>(o);
      const Kind* kind = nullptr;
      for (const Kind& k : kinds_)
        if (k.vtable == vtable) {
          kind = &k;
          break;
        }
      if (kind && !gc->marking_) {
        kind->release(gc, o);
        // As the destructor leaves it: counting reads the word of a dead object.
        countWord(o) = 0;
      } else {
        destroyReaped(gc, o);
      }
      if (Sampler::anyInstalled()) Sampler::notifyFree(o, GC::sizeOf(o));
      // A small object's allocator is called directly, its common case in line.
      if (page->bitShift != 12) reinterpret_cast<SmallBlock*>(page)->alloc->freeReaped(o);
      else static_cast<GCAllocatorBase*>(page->allocator)->free(o);
      ++freed;
    }
  };
  if (counting) popAndFree.template operator()<true>();
  else popAndFree.template operator()<false>();
  // 6. The pinned become the table.
  forEach(pinList_, [&](void* p) {
    auto* o = static_cast<RefCountedObject*>(p);
    uint32_t w = seenWord(o);
    if (w == 0 || (w & 0xFF) != 1 || (w & kInTableBit)) return;  // retained or re-added meanwhile
    if (top_ >= limit_) {
      // A full table takes no more: the object is left to the sweep, as
      // an add to a full table leaves it (its index would not fit).
      if (count_ + kSegmentEntries > kMaxEntries) return;
      RefCountedObject** seg = takeSegment();
      if (!seg) return;
      uint32_t segIndex = count_ / kSegmentEntries;
      segments_[segIndex] = seg;
      cursor_ = segIndex + 1;
      bottom_ = top_ = seg;
      limit_ = seg + kSegmentEntries;
    }
    *top_++ = o;
    countWord(o) = (w & 0x500000FFu) | (count_ << 8) | 0x80000000u;
    ++count_;
  });
  drop(pinList_);
  // NOTE: a pinned bit left on an object outside the table would survive into
  // later reaps (the add path keeps bit 29 while a reap runs) and pin the
  // object for good; take it off everything this reap pinned.
  forEach(pinnedByScan_, [&](void* p) {
    if (gc_->objectStartOf(p) != p || !pageHeaderOf(p)->counted) return;
    if (uint32_t w = seenWord(p)) setSeenWord(p, w & ~kPinnedBit);
  });
  drop(pinnedByScan_);
  // 7. Listeners and the statistics line.
  for (GCEventListener* l = in.listeners; l; l = l->next_) l->postreap();
  gc_->stats_.reaps++;
  gc_->stats_.reaped += freed;
  if (in.tuning.memStats && freed > 0) {
    uint64_t pagesAfter = in.policy.pagesHeld_;
    uint32_t pages = pagesBefore > pagesAfter ? static_cast<uint32_t>(pagesBefore - pagesAfter) : 0;
    gcLog("[mem] DRC reaped %u objects (%u kb) freeing %u pages (%u kb) in %.2f millis (%.4f s)\n", freed,
          static_cast<uint32_t>(reclaimed / 1024), pages, pages * 4, (gcNowNanos() - start) / 1e6,
          (gcNowNanos() - in.createdNanos) / 1e9);
  }
  // 8. Done.
  reaping_ = false;
  const uint64_t end = gcNowNanos();
  in.policy.signal(PolicyEvent::END_ReapZCT, end);
  pause.endAt(end);
}

}  // namespace qz
