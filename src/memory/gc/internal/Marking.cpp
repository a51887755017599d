// Tri-colour marking: conservative and exact scans, the mark stack's work
// items, roots and the stack phase.
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "memory/gc/ObjectQueries.h"
#include "memory/gc/internal/GCImpl.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {
constexpr size_t kChunk = GC::kMaxSmallSize;
// Words scanned between two reads of the clock during a slice: a few
// microseconds of work even when every word misses the cache.
constexpr int64_t kWordsPerClockCheck = 256;

inline uintptr_t* itemAddr(MarkStack& s, size_t back) { return s.at(back); }

// An object freed explicitly while work items for it may be on the mark
// stack (grey, or traced in steps) is cleared and keeps its memory until
// the sweep, which comes after every item is gone: its bits stay readable.
inline bool isFreedInPlace(const void* obj) { return (*objectBitsOf(obj) & objbits::kFreed) != 0; }

// Prefetch distances in words for the range scan.
constexpr size_t kHeaderAhead = 16;
constexpr size_t kBitsAhead = 8;

inline void prefetchHeader(const GCInternals& in, uintptr_t w) {
  if (w >= in.pageMap.lowest_ && w < in.pageMap.highest_) __builtin_prefetch(reinterpret_cast<void*>(w & ~kGCPageMask));
}
}  // namespace

// Only a small block's header is read (the page is committed); the byte
// fetched is the one of the slot holding `w` or a neighbour on its line.
QZ_NO_SANITIZE_ADDRESS static inline void prefetchMarkByte(GC* gc, uintptr_t w) {
  GCInternals& in = gc->internals();
  if (w < in.pageMap.lowest_ || w >= in.pageMap.highest_) return;
  uint8_t* leaf = GCImpl::leafOf(gc, w);
  if (!leaf || PageKindMap::kindIn(leaf, w) != kPageSmall) return;
  auto* b = reinterpret_cast<const SmallBlock*>(w & ~kGCPageMask);
  __builtin_prefetch(b->bits + ((w & kGCPageMask) >> b->bitShift));
}

uintptr_t gcThreadStackTop() {
  uintptr_t low = 0, high = 0;
  threadStackRange(&low, &high);
  return high;
}

uint64_t gcThreadId() { return static_cast<uint64_t>(pthread_self()); }

uint8_t* GCImpl::leafOf(GC* gc, uintptr_t a) {
  GCInternals& in = gc->internals();
  uintptr_t base = a >> PageKindMap::kRegionShift;
  if (base == in.cacheBase) return in.cacheLeaf;
  uint8_t* leaf = in.pageMap.lookup(a);
  if (leaf) {
    in.cacheBase = base;
    in.cacheLeaf = leaf;
  }
  return leaf;
}

bool GC::isPointerToGCPage(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < in_->pageMap.lowest_ || a >= in_->pageMap.highest_) return false;
  uint8_t* leaf = GCImpl::leafOf(this, a);
  return leaf && PageKindMap::kindIn(leaf, a) != kPageNone;
}

bool gcIsLiveObject(GC* gc, const void* p) {
  return p && gc->objectStartOf(p) == p && markOf(p) != objbits::kFree && !(*objectBitsOf(p) & objbits::kFreed);
}

void* GC::objectStartOf(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // 1. Range test and leaf.
  if (a < in_->pageMap.lowest_ || a >= in_->pageMap.highest_) return nullptr;
  uint8_t* leaf = GCImpl::leafOf(this, a);
  if (!leaf) return nullptr;
  switch (PageKindMap::kindIn(leaf, a)) {
    case kPageSmall: {
      // 2. Slot by reciprocal division.
      auto* b = reinterpret_cast<SmallBlock*>(a & ~kGCPageMask);
      return reinterpret_cast<void*>(b->alloc->slotOf(a));
    }
    case kPageLargeFirst: {
      // 3. At or beyond the header.
      uintptr_t page = a & ~kGCPageMask;
      return a >= page + 48 ? reinterpret_cast<void*>(page + 48) : nullptr;
    }
    case kPageLargeCont: {
      // 4. Walk back to the first page. A leaf byte holds four pages' kinds,
      // so whole bytes of continuation pages (0xAA), and whole words of
      // them, are passed at once: a word inside a large text or array (a
      // stack word the reap pins) costs a few steps, not one per page.
      uintptr_t page = a & ~kGCPageMask;
      for (;;) {
        if (((page >> 12) & 3) == 0) {
          const uint8_t* l = GCImpl::leafOf(this, page);
          size_t byte = (page >> 14) & (PageKindMap::kLeafBytes - 1);
          while (byte > 0 && l[byte - 1] == 0xAA) {
            uint64_t word;
            if (byte >= 8 && (byte & 7) == 0 && (std::memcpy(&word, l + byte - 8, 8), word == 0xAAAAAAAAAAAAAAAAull)) {
              byte -= 8;
              page -= 32 * 4096;
              continue;
            }
            --byte;
            page -= 4 * 4096;
          }
        }
        page -= 4096;
        uint8_t* l = GCImpl::leafOf(this, page);
        if (!l) return nullptr;
        PageKind k = PageKindMap::kindIn(l, page);
        if (k == kPageLargeFirst) return reinterpret_cast<void*>(page + 48);
        if (k != kPageLargeCont) return nullptr;
      }
    }
    default:
      return nullptr;
  }
}

static_assert(offsetof(PageHeader, itemSize) == 4 && offsetof(PageHeader, gc) == 8,
              "GC::sizeOf and GC::of read the page header's words in line");

void GCImpl::pushGrey(GC* gc, const void* obj) {
  uint8_t* bits = objectBitsOf(obj);
  *bits = static_cast<uint8_t>((*bits & ~(objbits::kMarkMask | objbits::kRegreyedByStore)) | objbits::kGrey);
  if (!gc->internals().markStack.pushObject(obj)) {
    setMark(obj, objbits::kWhite);
    gc->internals().rescan = true;
    gc->internals().storedPushFailed = true;
  }
}

void GC::shadeObject(const void* p) {
  // The sweep phase marks nothing past its start: what a shade pushed then
  // would wait on the mark stack for the next cycle, whose first drain would
  // blacken whatever lies at the address by then, a freed item too, which a
  // later sweep would free a second time.
  if (!p || (sweeping_ && !in_->sweepStartMarking)) return;
  uint8_t* bits = objectBitsOf(p);
  if ((*bits & objbits::kMarkMask) != objbits::kWhite) return;
  if (pageHeaderOf(p)->holdsPointers) {
    // Nor between cycles: the push would wait for the next one (see above).
    if (!marking_) return;
    GCImpl::pushGrey(this, p);
  } else {
    *bits = static_cast<uint8_t>(*bits | objbits::kBlack);
    ++in_->markedObjects;
    in_->markedBytes += pageHeaderOf(p)->itemSize;
  }
}

void GC::shadeValue(uint64_t value) {
  switch (value & 7) {
    case 0:
    case 5:
    case 6:
      return;
    default: {
      uint64_t p = value & ~uint64_t{7};
      if (p) shadeObject(reinterpret_cast<void*>(p));
    }
  }
}

void GC::shadeConservativeWord(uintptr_t word) {
  if (sweeping_ && !in_->sweepStartMarking) return;  // as for shadeObject
  GCImpl::checkWord(this, word, false);
}

QZ_NO_SANITIZE_ADDRESS void GC::shadeRangeConservatively(const void* start, size_t size) {
  if (sweeping_ && !in_->sweepStartMarking) return;  // as for shadeObject
  auto* p = static_cast<const uintptr_t*>(start);
  for (size_t i = 0; i < size / 8; ++i) GCImpl::checkWord(this, p[i], false);
}

void GCImpl::checkWord(GC* gc, uintptr_t w, bool interior) {
  GCInternals& in = gc->internals();
  // 1. In a page of this GC?
  if (w < in.pageMap.lowest_ || w >= in.pageMap.highest_) return;
  uint8_t* leaf = leafOf(gc, w);
  if (!leaf) return;
  uintptr_t obj;
  switch (PageKindMap::kindIn(leaf, w)) {
    case kPageSmall: {
      // 2. Small block slot.
      auto* b = reinterpret_cast<SmallBlock*>(w & ~kGCPageMask);
      obj = b->alloc->slotOf(w);
      if (!obj) return;
      if (!interior) {
        uintptr_t c = w & ~uintptr_t{7};
        if (c != obj && c != obj + 8) return;
      }
      break;
    }
    case kPageLargeFirst: {
      // 3. Large object, first page.
      uintptr_t start = (w & ~kGCPageMask) + 48;
      if (interior ? w < start : (w & ~uintptr_t{7}) != start) return;
      obj = start;
      break;
    }
    case kPageLargeCont:
      if (!interior) return;
      obj = reinterpret_cast<uintptr_t>(gc->objectStartOf(reinterpret_cast<void*>(w)));
      if (!obj) return;
      break;
    default:
      return;
  }
  // 4. Only white objects matter.
  uint8_t* bits = objectBitsOf(reinterpret_cast<void*>(obj));
  if ((*bits & objbits::kMarkMask) != objbits::kWhite) return;
  PageHeader* h = pageHeaderOf(reinterpret_cast<void*>(obj));
  // Outside marking nothing drains a push before the next cycle (see shadeObject).
  if (h->holdsPointers && !gc->marking_) return;
  if (!h->holdsPointers) {
    *bits = static_cast<uint8_t>(*bits | objbits::kBlack);
    ++in.markedObjects;
    in.markedBytes += h->itemSize;
  } else if (isLargeObject(reinterpret_cast<void*>(obj)) || in.inlineScanBudget <= 0 || in.sliceExpired) {
    pushGrey(gc, reinterpret_cast<void*>(obj));
  } else {
    --in.inlineScanBudget;
    scanObject(gc, reinterpret_cast<void*>(obj));
    ++in.inlineScanBudget;
  }
}

QZ_NO_SANITIZE_ADDRESS void GCImpl::scanRange(GC* gc, uintptr_t start, size_t size, ScanType type, uintptr_t owner,
                                              bool interior) {
  GCInternals& in = gc->internals();
  // 1. Long ranges: the rest goes on the stack.
  if (size > kChunk) {
    if (type == ScanType::Object) {
      auto* h = reinterpret_cast<LargeObjectHeader*>(owner - 48);
      h->inProgress |= 1;
      uintptr_t end[2] = {owner | 1, markTag(kItemLargeEnd)};
      if (!in.markStack.push(end, 2)) in.rescan = true;
    }
    MarkItemKind k = type == ScanType::Stack ? kItemStackRange
                     : (type == ScanType::Root || type == ScanType::RootRest) ? kItemRootRest
                                                                               : kItemLargeRest;
    uintptr_t rest[4] = {owner | 1, (size - kChunk) | 3, (start + kChunk) | 3, markTag(k)};
    if (!in.markStack.push(rest, 4)) in.rescan = true;
    size = kChunk;
  }
  // 2. An object being scanned is black.
  if (type == ScanType::Object) setMark(reinterpret_cast<void*>(owner), objbits::kBlack);
  // 3. Every word. Each candidate costs two cache misses (its block header,
  // then its mark byte), so both are fetched a few words ahead: the header
  // first, the mark byte once that header has had time to arrive.
  in.markedBytes += size;
  chargeSliceWork(gc, size / 8);
  const uintptr_t* p = reinterpret_cast<const uintptr_t*>(start);
  const size_t n = size / 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + kHeaderAhead < n) prefetchHeader(in, p[i + kHeaderAhead]);
    if (i + kBitsAhead < n) prefetchMarkByte(gc, p[i + kBitsAhead]);
    uintptr_t w = p[i];
    if (w < in.pageMap.lowest_ || w >= in.pageMap.highest_) continue;
    checkWord(gc, w, interior);
  }
}

void GCImpl::shadeStored(GC* gc, uintptr_t value) {
  // The value may carry tag bits or point inside its object.
  void* obj = gc->objectStartOf(reinterpret_cast<void*>(value));
  if (!obj) return;
  uint8_t* bits = objectBitsOf(obj);
  if ((*bits & objbits::kMarkMask) != objbits::kWhite) return;
  GCInternals& in = gc->internals();
  if (pageHeaderOf(obj)->holdsPointers) {
    pushGrey(gc, obj);
  } else {
    *bits = static_cast<uint8_t>(*bits | objbits::kBlack);
    ++in.markedObjects;
    in.markedBytes += pageHeaderOf(obj)->itemSize;
  }
}

void GCImpl::scanObject(GC* gc, void* obj) {
  GCInternals& in = gc->internals();
  uint8_t* bits = objectBitsOf(obj);
  *bits = static_cast<uint8_t>(*bits & ~objbits::kRegreyedByStore);
  size_t size = pageHeaderOf(obj)->itemSize;
  ++in.markedObjects;
  if (!(*bits & objbits::kExact)) {
    scanRange(gc, reinterpret_cast<uintptr_t>(obj), size, ScanType::Object, reinterpret_cast<uintptr_t>(obj), false);
    return;
  }
  *bits = static_cast<uint8_t>((*bits & ~objbits::kMarkMask) | objbits::kBlack);
  in.markedBytes += size;
  // Freed in place (or finalized): nothing to trace.
  if (isFreedInPlace(obj) || *static_cast<void**>(obj) == nullptr) return;
  auto* f = static_cast<FinalizableObject*>(obj);
  if (!f->trace(gc, 0)) return;
  if (isLargeObject(obj)) {
    reinterpret_cast<LargeObjectHeader*>(static_cast<char*>(obj) - 48)->inProgress |= 1;
    uintptr_t end[2] = {reinterpret_cast<uintptr_t>(obj) | 1, markTag(kItemLargeEnd)};
    uintptr_t cont[3] = {1 * 4 + 1, reinterpret_cast<uintptr_t>(obj) | 3, markTag(kItemContinuation)};
    if (!in.markStack.push(end, 2) || !in.markStack.push(cont, 3)) in.rescan = true;
  } else {
    for (size_t c = 1; f->trace(gc, c); ++c) {
    }
  }
}

void GCImpl::chargeSliceWork(GC* gc, size_t words) {
  GCInternals& in = gc->internals();
  if (!in.sliceDeadline || in.sliceExpired) return;
  in.clockCountdown -= static_cast<int64_t>(words);
  if (in.clockCountdown > 0) return;
  in.clockCountdown = kWordsPerClockCheck;
  if (gcNowNanos() >= in.sliceDeadline) in.sliceExpired = true;
}

void GCImpl::processTop(GC* gc) {
  GCInternals& in = gc->internals();
  MarkStack& ms = in.markStack;
  // Every item costs at least a little, so exact traces also reach the clock.
  chargeSliceWork(gc, 4);
  uintptr_t w = ms.peek();
  if (!ms.isTag(w)) {
    ms.pop(1);
    if (w == 0 || w == ms.inactive()) return;
    uint8_t* bits = objectBitsOf(reinterpret_cast<void*>(w));
    if ((*bits & (objbits::kMarkMask | objbits::kRegreyedByStore)) == (objbits::kGrey | objbits::kRegreyedByStore) &&
        !in.storedPushFailed) {
      *bits = static_cast<uint8_t>((*bits & ~(objbits::kMarkMask | objbits::kRegreyedByStore)) | objbits::kBlack);
      return;
    }
    scanObject(gc, reinterpret_cast<void*>(w));
    return;
  }
  switch (static_cast<MarkItemKind>(w >> 2)) {
    case kItemContinuation: {
      uintptr_t cursor = *itemAddr(ms, 2) >> 2;
      uintptr_t obj = *itemAddr(ms, 1) & ~uintptr_t{3};
      ms.pop(3);
      // Freed while its trace was under way (its memory is kept, cleared,
      // for the sweep): the rest of the work went with it, and its virtual
      // table may be gone.
      if (isFreedInPlace(reinterpret_cast<void*>(obj))) break;
      uintptr_t next[3] = {(cursor + 1) * 4 + 1, obj | 3, markTag(kItemContinuation)};
      uintptr_t* slot = nullptr;
      if (ms.push(next, 3)) slot = itemAddr(ms, 0);
      else in.rescan = true;
      bool more = reinterpret_cast<FinalizableObject*>(obj)->trace(gc, cursor);
      if (!more && slot) slot[0] = slot[-1] = slot[-2] = ms.inactive();
      break;
    }
    case kItemStackRange:
    case kItemLargeRest:
    case kItemRootRest: {
      MarkItemKind k = static_cast<MarkItemKind>(w >> 2);
      uintptr_t start = *itemAddr(ms, 1) & ~uintptr_t{3};
      uintptr_t size = *itemAddr(ms, 2) & ~uintptr_t{3};
      uintptr_t owner = *itemAddr(ms, 3) & ~uintptr_t{1};
      ms.pop(4);
      if (k == kItemLargeRest && isFreedInPlace(reinterpret_cast<void*>(owner))) break;
      ScanType t = k == kItemStackRange ? ScanType::Stack : k == kItemLargeRest ? ScanType::LargeRest : ScanType::RootRest;
      scanRange(gc, start, size, t, owner, k == kItemStackRange);
      break;
    }
    case kItemRootEnd: {
      auto* root = reinterpret_cast<CollectorRoot*>(*itemAddr(ms, 1) & ~uintptr_t{1});
      ms.pop(2);
      root->pending_ = nullptr;
      break;
    }
    case kItemLargeEnd: {
      uintptr_t obj = *itemAddr(ms, 1) & ~uintptr_t{1};
      ms.pop(2);
      reinterpret_cast<LargeObjectHeader*>(obj - 48)->inProgress &= static_cast<uint8_t>(~1);
      break;
    }
    default:
      ms.pop(1);
      break;
  }
}

void GCImpl::drain(GC* gc) {
  GCInternals& in = gc->internals();
  ++in.collectingDepth;
  while (!in.markStack.empty()) processTop(gc);
  --in.collectingDepth;
}

size_t GCImpl::drainSome(GC* gc, size_t n) {
  GCInternals& in = gc->internals();
  ++in.collectingDepth;
  size_t done = 0;
  while (done < n && !in.markStack.empty() && !in.sliceExpired) {
    processTop(gc);
    ++done;
  }
  --in.collectingDepth;
  return done;
}

void GCImpl::cancelRootItems(GC* gc, CollectorRoot* root) {
  MarkStack& ms = gc->internals().markStack;
  uintptr_t r = reinterpret_cast<uintptr_t>(root);
  uintptr_t inactive = ms.inactive();
  ms.forEachWord([&](uintptr_t* p) {
    if (*p == markTag(kItemRootRest) && (p[-3] & ~uintptr_t{1}) == r) {
      p[0] = p[-1] = p[-2] = p[-3] = inactive;
    } else if (*p == markTag(kItemRootEnd) && (p[-1] & ~uintptr_t{1}) == r) {
      p[0] = p[-1] = inactive;
    }
  });
  root->pending_ = nullptr;
}

void GCImpl::clearRootPending(GC* gc) {
  GCInternals& in = gc->internals();
  in.rootLock.lock();
  for (CollectorRoot* r = in.roots; r; r = r->next_) r->pending_ = nullptr;
  in.rootLock.unlock();
}

void GCImpl::markRoots(GC* gc, bool drainAfterEach, bool stackPhase) {
  GCInternals& in = gc->internals();
  in.rootLock.lock();
  ++in.collectingDepth;
  // 1. The shared empty weak reference stays alive.
  if (!stackPhase && in.emptyWeakRef) gc->shadeObject(in.emptyWeakRef);
  // 2. Every root.
  for (CollectorRoot* r = in.roots; r; r = r->next_) {
    if (r->isExact()) {
      for (size_t c = 0; r->trace(gc, c); ++c) {
      }
    } else if (r->isStackLike() == stackPhase && r->start_) {
      size_t size = r->isStackLike() ? r->size() : (r->sizeField_ & ~uintptr_t{3});
      size &= ~size_t{7};
      if (size > kChunk) {
        if (r->pending_) cancelRootItems(gc, r);
        uintptr_t end[2] = {reinterpret_cast<uintptr_t>(r) | 1, markTag(kItemRootEnd)};
        if (in.markStack.push(end, 2)) r->pending_ = in.markStack.at(0);
        else in.rescan = true;
      }
      scanRange(gc, reinterpret_cast<uintptr_t>(r->start_), size, ScanType::Root, reinterpret_cast<uintptr_t>(r), false);
    }
    // 3. Drain after each root on request.
    if (drainAfterEach) drain(gc);
  }
  --in.collectingDepth;
  in.rootLock.unlock();
}

namespace {
struct StackPhaseArgs {
  GC* gc;
};
void stackPhaseCallback(void* stackTop, void* arg) {
  GC* gc = static_cast<StackPhaseArgs*>(arg)->gc;
  GCInternals& in = gc->internals();
  uintptr_t lo = GCImpl::stackScanStart(gc, stackTop);
  uintptr_t hi = gcThreadStackTop();
  if (hi > lo) {
    uintptr_t item[4] = {1, ((hi - lo) & ~uintptr_t{7}) | 3, lo | 3, markTag(kItemStackRange)};
    if (!in.markStack.push(item, 4)) in.rescan = true;
  }
  GCImpl::drain(gc);
}
}  // namespace

void GCImpl::markStackPhase(GC* gc, bool scanThreadStack) {
  markRoots(gc, false, true);
  if (scanThreadStack) {
    StackPhaseArgs args{gc};
    callWithRegistersOnStack(stackPhaseCallback, &args);
  } else {
    drain(gc);
  }
}

QZ_NO_SANITIZE_ADDRESS static void scanWhole(GC* gc, uintptr_t start, size_t size, ScanType type, uintptr_t owner,
                                             bool interior) {
  for (size_t off = 0; off < size; off += kChunk)
    GCImpl::scanRange(gc, start + off, std::min(kChunk, size - off), type, owner, interior);
}

void GCImpl::scanRootsWhole(GC* gc, bool stackPhase) {
  GCInternals& in = gc->internals();
  in.rootLock.lock();
  if (!stackPhase && in.emptyWeakRef) gc->shadeObject(in.emptyWeakRef);
  for (CollectorRoot* r = in.roots; r; r = r->next_) {
    if (r->isExact()) {
      if (stackPhase) continue;
      for (size_t c = 0; r->trace(gc, c); ++c) {
      }
    } else if (r->isStackLike() == stackPhase && r->start_) {
      size_t size = (r->isStackLike() ? r->size() : (r->sizeField_ & ~uintptr_t{3})) & ~size_t{7};
      scanWhole(gc, reinterpret_cast<uintptr_t>(r->start_), size, ScanType::RootRest, reinterpret_cast<uintptr_t>(r),
                false);
    }
  }
  in.rootLock.unlock();
}

namespace {
void wholeStackCallback(void* stackTop, void* arg) {
  GC* gc = static_cast<GC*>(arg);
  uintptr_t lo = GCImpl::stackScanStart(gc, stackTop);
  uintptr_t hi = gcThreadStackTop();
  if (hi > lo) scanWhole(gc, lo, (hi - lo) & ~uintptr_t{7}, ScanType::Stack, 1, true);
}
}  // namespace

void GCImpl::scanThreadStackWhole(GC* gc) { callWithRegistersOnStack(wholeStackCallback, gc); }

uintptr_t GCImpl::stackScanStart(GC* gc, void* stackTop) {
  GCInternals& in = gc->internals();
  uintptr_t lo = reinterpret_cast<uintptr_t>(stackTop) & ~uintptr_t{7};
  // The lowest the scans reached: the dead stack the cycle's work used.
  if (!in.lowestStackSeen || lo < in.lowestStackSeen) in.lowestStackSeen = lo;
  // An entry of this thread above the scan: only its caller's frames and the
  // registers spilled at the entry hold the mutator's references.
  uintptr_t from = in.scanFrom;
  if (from > lo && from < gcThreadStackTop()) lo = from;
  return lo;
}

namespace {
// Bytes below an outermost entry cleared when it returns: the collector's
// deepest work (the inline scans 20 objects deep, finalizers, the reap's
// destructors) reaches about 33 KB below its caller in the unoptimised,
// instrumented build.
constexpr size_t kEntryClearBytes = 48 * 1024;

struct EntryArgs {
  GC* gc;
  void (*body)(GC*, void*);
  void* data;
};
QZ_NO_SANITIZE_ADDRESS void entryCallback(void* stackTop, void* arg) {
  auto* a = static_cast<EntryArgs*>(arg);
  GCInternals& in = a->gc->internals();
  // Restored on the way out, an out-of-memory abort's unwinding included.
  struct Boundary {
    GCInternals& in;
    uintptr_t saved;
    ~Boundary() { in.scanFrom = saved; }
  } boundary{in, in.scanFrom};
  in.scanFrom = reinterpret_cast<uintptr_t>(stackTop) & ~uintptr_t{7};
  a->body(a->gc, a->data);
}
}  // namespace

QZ_NO_SANITIZE_ADDRESS void GCImpl::runAsEntry(GC* gc, void (*body)(GC*, void*), void* data) {
  GCInternals& in = gc->internals();
  bool outermost = in.scanFrom == 0;
  EntryArgs args{gc, body, data};
  callWithRegistersOnStack(entryCallback, &args);
  // What the work left below this frame is dead now; the next scan's frames
  // and the caller's later calls would be laid over it.
  if (outermost) clearStackBelow(kEntryClearBytes);
}

void GCImpl::rescanAfterOverflow(GC* gc) {
  GCInternals& in = gc->internals();
  markRoots(gc, true, false);
  ++in.collectingDepth;
  const int fams[3] = {kFamilyCounted, kFamilyPointer, kFamilyFinalizablePointer};
  for (int c = 0; c < GC::kNumSizeClasses; ++c) {
    for (int f : fams) {
      SizeClassAllocator* a = in.allocators[f][c];
      a->forEachObject([&](SmallBlock*, char* o) {
        if (markOf(o) == objbits::kBlack) {
          scanObject(gc, o);
          drain(gc);
        }
      });
    }
  }
  for (LargeObjectHeader* h = in.large->head_; h; h = h->next) {
    if (h->holdsPointers && (h->bitsByte & objbits::kMarkMask) == objbits::kBlack) {
      scanObject(gc, reinterpret_cast<char*>(h) + 48);
      drain(gc);
    }
  }
  --in.collectingDepth;
}

namespace {
const int kRescanFamilies[3] = {kFamilyCounted, kFamilyPointer, kFamilyFinalizablePointer};
constexpr uint32_t kRescanAllocators = GC::kNumSizeClasses * 3;
}  // namespace

bool GCImpl::rescanStep(GC* gc, uint64_t deadline) {
  GCInternals& in = gc->internals();
  if (in.rescan) {
    // A push failed (again): every black object is looked at from the start.
    in.rescan = false;
    in.rescanning = true;
    in.rescanStarted = false;
    in.rescanPos = 0;
    in.rescanBlock = nullptr;
    in.rescanLarge = nullptr;
    markRoots(gc, false, false);
  }
  ++in.collectingDepth;
  in.sliceDeadline = deadline;
  in.clockCountdown = 0;
  in.sliceExpired = false;
  size_t blocksLeft = in.sliceItemLimit;  // test seam: a few blocks per step
  auto timeUp = [&] {
    if (blocksLeft && --blocksLeft == 0) return true;
    return in.sliceExpired || gcNowNanos() >= deadline;
  };
  auto drainSlice = [&] {
    while (!in.markStack.empty() && !in.sliceExpired) drainSome(gc, 100);
  };
  drainSlice();
  bool stop = in.sliceExpired;
  while (!stop && in.rescanPos < kRescanAllocators) {
    SizeClassAllocator* a = in.allocators[kRescanFamilies[in.rescanPos % 3]][in.rescanPos / 3];
    if (!in.rescanStarted) {
      in.rescanBlock = a->first_;
      in.rescanStarted = true;
    }
    SmallBlock* b = in.rescanBlock;
    if (!b) {
      ++in.rescanPos;
      in.rescanStarted = false;
      continue;
    }
    in.rescanBlock = b->next;
    for (uint32_t i = 0; i < a->itemsPerBlock_; ++i) {
      char* o = b->firstItem + size_t{i} * a->itemSize_;
      if (markOf(o) == objbits::kBlack) scanObject(gc, o);
    }
    drainSlice();
    stop = timeUp();
  }
  if (!stop && in.rescanPos == kRescanAllocators) {
    if (!in.rescanStarted) {
      in.rescanLarge = in.large->head_;
      in.rescanStarted = true;
    }
    while (LargeObjectHeader* h = in.rescanLarge) {
      in.rescanLarge = h->next;
      if (h->holdsPointers && (h->bitsByte & objbits::kMarkMask) == objbits::kBlack) {
        scanObject(gc, reinterpret_cast<char*>(h) + 48);
        drainSlice();
      }
      if (timeUp()) break;
    }
    if (!in.rescanLarge) {
      ++in.rescanPos;
      in.rescanStarted = false;
    }
  }
  in.sliceDeadline = 0;
  in.sliceExpired = false;
  --in.collectingDepth;
  bool done = in.rescanPos > kRescanAllocators && in.markStack.empty() && !in.rescan;
  if (done) in.rescanning = false;
  return done;
}

void GCImpl::moveBarrierStack(GC* gc, bool incremental) {
  GCInternals& in = gc->internals();
  if (in.barrierStack.empty()) return;
  if (incremental) {
    in.markStack.takeOlderSegments(in.barrierStack, 9);
    return;
  }
  if (!in.markStack.takeAll(in.barrierStack)) {
    in.rescan = true;
    uintptr_t w = in.barrierStack.peek();
    in.barrierStack.pop(1);
    if (in.barrierStack.isTag(w)) w = 0;
    if (!in.markStack.push(&w, 1)) in.rescan = true;
  }
}

// Pinning for the zero-count reap: any word pointing into a counted object.
namespace {
QZ_NO_SANITIZE_ADDRESS void pinRange(GC* gc, uintptr_t lo, uintptr_t hi) {
  for (uintptr_t p = lo & ~uintptr_t{7}; p + 8 <= hi; p += 8) {
    uintptr_t w = *reinterpret_cast<const uintptr_t*>(p) & ~uintptr_t{7};
    if (!gc->isPointerToGCPage(reinterpret_cast<void*>(w))) continue;
    void* o = gc->objectStartOf(reinterpret_cast<void*>(w));
    if (!o || !pageHeaderOf(o)->counted) continue;
    uint32_t* word = reinterpret_cast<uint32_t*>(static_cast<char*>(o) + 8);
    if (*word != 0 && !(*word & RefCountedObject::kPinned)) {
      *word |= RefCountedObject::kPinned;
      gc->zct()->notePinned(o);
    }
  }
}
struct PinArgs {
  GC* gc;
};
void pinCallback(void* stackTop, void* arg) {
  GC* gc = static_cast<PinArgs*>(arg)->gc;
  pinRange(gc, GCImpl::stackScanStart(gc, stackTop), gcThreadStackTop());
}
}  // namespace

void gcPinFromStacks(GC* gc, bool scanStack) {
  if (scanStack) {
    PinArgs args{gc};
    callWithRegistersOnStack(pinCallback, &args);
  }
  GCInternals& in = gc->internals();
  in.rootLock.lock();
  for (CollectorRoot* r = in.roots; r; r = GCImpl::nextRoot(r)) {
    if (!r->isStackLike() || !r->start()) continue;
    uintptr_t lo = reinterpret_cast<uintptr_t>(r->start());
    pinRange(gc, lo, lo + r->size());
  }
  in.rootLock.unlock();
}

}  // namespace qz
