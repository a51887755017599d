// Collector lifecycle, allocation entry points, entry scopes, roots,
// listeners, counted objects and the scratch stack.
#include "memory/gc/GC.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "memory/gc/internal/GCImpl.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/gc/internal/StaleCheck.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/Sampler.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

// Size classes and the request-to-class table.
constexpr uint32_t kClassSizes[GC::kNumSizeClasses] = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128,  144,  160,  168,  176,
    184, 192, 200, 216, 224, 240, 256, 280, 296, 328, 352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968};

struct ClassTable {
  uint8_t t[246];
  constexpr ClassTable() : t() {
    int c = 0;
    for (int i = 0; i < 246; ++i) {
      uint32_t need = uint32_t(i) * 8 + 8;
      while (kClassSizes[c] < need) ++c;
      t[i] = static_cast<uint8_t>(c);
    }
  }
};
constexpr ClassTable kClassTable;

thread_local GC* tlsCurrentGC = nullptr;

// Forwards page heap status changes to the GC.
class HeapListener final : public MemoryStatusListener {
 public:
  explicit HeapListener(GC* gc) : gc_(gc) {}
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override {
    gc_->onHeapStatusChange(static_cast<int>(oldStatus), static_cast<int>(newStatus));
  }

 private:
  GC* gc_;
};

// Stack-like root over a scratch segment: scans only the used part.
class ScratchRoot final : public CollectorRoot {
 public:
  ScratchRoot(GC* gc, ScratchSegment* seg)
      : CollectorRoot(gc, seg->start, static_cast<size_t>(seg->end - seg->start), kStackLike), seg_(seg) {}
  size_t size() const override {
    GCInternals& in = gc()->internals();
    char* top = in.scratch == seg_ ? in.scratchTop : seg_->savedTop;
    return static_cast<size_t>(top - seg_->start);
  }

 private:
  ScratchSegment* seg_;
};

}  // namespace

void GCSpinLock::lock() {
  while (!tryLock()) {
    while (held.load(std::memory_order_relaxed)) __builtin_ia32_pause();
  }
}

GCInternals::GCInternals(GC* gc, PageHeap* heap, const GCConfig& cfg, const GCTuning& tun)
    : config(cfg),
      tuning(tun),
      policy(gc, cfg.initialPages, tun),
      createdNanos(gcNowNanos()),
      bitPool(gc),
      pageMap(heap),
      markStack(heap, 0),
      barrierStack(heap, 0) {}

// ---------------------------------------------------------------------------
// Construction and destruction

namespace {
// What collectors made from now on run at every allocation (test programs
// only): written once by the test main before any test starts, read by
// every constructor, on any thread.
struct NewCollectorWork {
  std::atomic<uint8_t> work{0};
  std::atomic<uint8_t> threads{0};
  std::atomic<size_t> sliceItemLimit{0};
  std::atomic<uint64_t> intervalBytes{0};
  std::atomic<uint64_t> caller{0};
};
NewCollectorWork gNewCollectorWork;

void applyNewCollectorWork(GC* gc) {
  NewCollectorWork& w = gNewCollectorWork;
  auto work = static_cast<GCAllocationWork>(w.work.load(std::memory_order_acquire));
  if (work == GCAllocationWork::Budgeted) return;
  if (static_cast<GCSteppingThreads>(w.threads.load(std::memory_order_relaxed)) == GCSteppingThreads::OtherThanCaller &&
      w.caller.load(std::memory_order_relaxed) == gcThreadId())
    return;
  gcSetSliceItemLimitForTesting(gc, w.sliceItemLimit.load(std::memory_order_relaxed));
  gcSetWorkEveryAllocationForTesting(gc, work, w.intervalBytes.load(std::memory_order_relaxed));
}
}  // namespace

void gcSetNewCollectorWorkForTesting(GCAllocationWork work, size_t sliceItemLimit, GCSteppingThreads threads,
                                     uint64_t intervalBytes) {
  NewCollectorWork& w = gNewCollectorWork;
  w.threads.store(static_cast<uint8_t>(threads), std::memory_order_relaxed);
  w.sliceItemLimit.store(sliceItemLimit, std::memory_order_relaxed);
  w.intervalBytes.store(intervalBytes, std::memory_order_relaxed);
  w.caller.store(gcThreadId(), std::memory_order_relaxed);
  w.work.store(static_cast<uint8_t>(work), std::memory_order_release);
}

GCAllocationWork gcNewCollectorWorkForTesting() {
  return static_cast<GCAllocationWork>(gNewCollectorWork.work.load(std::memory_order_acquire));
}

GC::GC(PageHeap* heap, const GCConfig& config) : mode_(config.mode), heap_(heap ? heap : gcDefaultHeap()) {
  // 1. State, policy, stacks, maps.
  classTable_ = kClassTable.t;
  in_ = new GCInternals(this, heap_, config, gcTuningOf(heap_));
  zct_ = new ZeroCountTable(this, config.refCountReaping && mode_ != GCMode::Disabled);
  // 2. Allocators, family by family, then the boxes and the large objects.
#define QZ_X(name, ptrs, counted, fin)                                                      \
  for (int c = 0; c < kNumSizeClasses; ++c)                                                \
    in_->allocators[kFamily##name][c] = new SizeClassAllocator(this, kClassSizes[c], c, ptrs, counted, fin, 0);
  QZ_GC_FAMILIES(QZ_X)
#undef QZ_X
  box8_ = new SizeClassAllocator(this, 8, 0, false, false, false, 1);
  box16_ = new SizeClassAllocator(this, 16, 1, false, false, false, 2);
  in_->large = new LargeObjectAllocator(this);
#if !defined(QZ_GC_STALE_CHECK)
  // Boxed doubles (alloc(8, 0)) from bump blocks; the stale check keeps its links and fills apart.
  in_->allocators[kFamilyLeaf][0]->bumps_ = true;
#endif
  family_[0] = in_->allocators[kFamilyLeaf];
  family_[2] = in_->allocators[kFamilyPointer];
  family_[4] = in_->allocators[kFamilyFinalizableLeaf];
  family_[6] = in_->allocators[kFamilyFinalizablePointer];
  // RefCounted (8) selects the counted family whatever the other bits say.
  familyCounted_ = in_->allocators[kFamilyCounted];
  // Initial budget.
  GCPolicy& pol = in_->policy;
  double t = double(config.initialPages) * 4096.0;
  pol.allowance_ = t;
  if (isIncremental()) budget_ = static_cast<int32_t>(std::max(1.0, t * pol.fixedFraction_));
  else budget_ = static_cast<int32_t>(t);
  pol.chunk_ = static_cast<int32_t>(budget_);
  pol.remaining_ = t - budget_;
  if (isGreedy()) budget_ = GCPolicy::kGreedyBudget;
  if (mode_ == GCMode::Disabled) budget_ = 0x3FFFFFFF;
  // 3. First scratch segment.
  ScratchMark m;
  scratchAlloc(1000, &m);
  scratchRelease(m.top);
  in_->scratchTop = in_->scratch->start;
  // 4. Shared empty weak reference, registration.
  {
    GCEnterScope scope(this);
    in_->emptyWeakRef = static_cast<GCWeakRef*>(alloc(sizeof(GCWeakRef), 0));
    in_->markStack.setInactive(reinterpret_cast<uintptr_t>(in_->emptyWeakRef));
    heapListener_ = new HeapListener(this);
    gcRegisterWithHeap(heap_, this, static_cast<HeapListener*>(heapListener_));
  }
  // 5. The test programs' stepping option.
  applyNewCollectorWork(this);
}

std::atomic<int> gCreationHooks{0};

void GC::setObjectCreationHook(void (*hook)(GC*, void*)) {
  if (!objectCreationHook_ != !hook) gCreationHooks.fetch_add(hook ? 1 : -1, std::memory_order_relaxed);
  objectCreationHook_ = hook;
}

GC::~GC() {
  setObjectCreationHook(nullptr);
  GCInternals& in = *in_;
  // 1. Scratch segments; a registered scope is left.
  while (in.scratch) {
    ScratchSegment* s = in.scratch;
    in.scratch = s->prev;
    delete s->root;
    std::free(s->start - 8);
    delete s;
  }
  if (in.scope && in.entryDepth > 0) {
    GCEnterScope* scope = in.scope;
    in.entryDepth = 1;
    leave(false, scope->previous_);
    scope->gc_ = nullptr;
  }
  // 2. Unregister.
  gcUnregisterFromHeap(heap_, this, static_cast<HeapListener*>(heapListener_));
  delete static_cast<HeapListener*>(heapListener_);
  heapListener_ = nullptr;
  in.destroying = true;
  // 3. Finalize everything left.
  {
    GCEnterScope scope(this);
    GCImpl::clearRootPending(this);
    in.markStack.clear();
    in.barrierStack.clear();
    // An unfinished sweep runs to its end first: its finalized objects stay
    // readable until every finalizer of the cycle has run.
    if (sweeping_) GCImpl::completeSweep(this);
    GCImpl::clearAllMarks(this);
    marking_ = true;
    in.emptyWeakRef = nullptr;
    GCImpl::sweep(this);
    marking_ = false;
    sweepAllQueued();
  }
  // The last sweep ended its walk of the weak references; the count of
  // collectors that need weak reads looked after must not keep this one.
  GCImpl::setWeakWalk(in, false);
  GCImpl::setInPresweep(in, false);
  // 4. Release everything.
  GCImpl::forEachAllocator(this, [](SizeClassAllocator* a) { delete a; });
  for (int f = 0; f < kNumFamilies; ++f)
    for (int c = 0; c < kNumSizeClasses; ++c) in.allocators[f][c] = nullptr;
  box8_ = box16_ = nullptr;
  delete in.large;
  in.large = nullptr;
  in.rootLock.lock();
  while (CollectorRoot* r = in.roots) {
    in.roots = r->next_;
    r->gc_ = nullptr;
    r->next_ = r->prev_ = nullptr;
    r->start_ = nullptr;
  }
  in.rootLock.unlock();
  while (GCEventListener* l = in.listeners) {
    in.listeners = l->next_;
    l->gc_ = nullptr;
    l->next_ = l->prev_ = nullptr;
    l->nextHearer_ = l->prevHearer_ = nullptr;
  }
  in.reapHearers = nullptr;
  delete zct_;
  zct_ = nullptr;
  delete in_;
  in_ = nullptr;
}

// ---------------------------------------------------------------------------
// Allocation

void* GC::allocSmall(SizeClassAllocator* a, uint32_t flags) {
  // The common allocation (budget left, an item on the quick list, no sampler) in a leaf: the calls of the
  // steps below, taken in line, made every allocation save and restore registers.
#if defined(QZ_GC_STALE_CHECK)
  if (void* p = takeQuick<true>(quickPartOf(a), flags)) {
    gcStaleMade(p);
    return p;
  }
#else
  if (void* p = takeQuick<true>(quickPartOf(a), flags)) [[likely]] return p;
#endif
  auto slow = [](GC* gc, SizeClassAllocator* a, uint32_t flags) __attribute__((noinline)) -> void* {
    // 1. Budget.
    gc->budget_ -= a->itemSize_;
    if (gc->budget_ < 0) gc->collectionWork();
    // 2-4. Quick list, the bump block, else the slow path.
    a->bytesInUse_ += a->itemSize_;
    void* p = a->quickList_                 ? a->popQuick(flags)
              : a->bumpNext_ < a->bumpEnd_ ? a->bump<true>(flags)
                                           : a->allocSlow(flags);
    if (p) Sampler::notifyAlloc(p, a->itemSize_);
    return p;
  };
#if defined(QZ_GC_STALE_CHECK)
  void* p = slow(this, a, flags);
  gcStaleMade(p);
  return p;
#else
  return slow(this, a, flags);
#endif
}

void* GC::allocLarge(size_t size, uint32_t flags) {
  // Rounded up, a size near the top of the range would wrap to a small one.
  if (size >= 0xFFFFFFF9u) gcAbortTooLarge(heap_);
#if defined(QZ_GC_STALE_CHECK)
  void* p = in_->large->alloc((size + 7) & ~size_t{7}, flags);
  if (p) {
    gcStaleFresh(static_cast<char*>(p) - 48, largeObjectPages(size) * 4096);
    gcStaleMade(p);
  }
  return p;
#else
  return in_->large->alloc((size + 7) & ~size_t{7}, flags);
#endif
}

void* GC::allocFrom(SizeClassAllocator* allocator) { return allocSmall(allocator, 0); }

void GC::free(void* obj) {
  if (!obj) return;
  Sampler::notifyFree(obj, pageHeaderOf(obj)->itemSize);
  static_cast<GCAllocatorBase*>(pageHeaderOf(obj)->allocator)->free(obj);
}

// ---------------------------------------------------------------------------
// Objects

void* CollectedObject::operator new(size_t size, GC* gc, uint32_t flags) { return gc->alloc(size, flags); }
void* CollectedObject::operator new(size_t size, GC* gc, uint32_t flags, size_t extra) {
  return gc->allocWithTrailer(size, extra, flags);
}
void CollectedObject::operator delete(void* p, GC*, uint32_t) { GC::free(p); }
void CollectedObject::operator delete(void* p, GC*, uint32_t, size_t) { GC::free(p); }
void CollectedObject::operator delete(void* p) { GC::free(p); }

// An exactly traced object holds pointers by definition: without the flag
// marking would take it for a leaf and never call its trace.
static uint32_t finalizableFlags(uint32_t flags) {
  return flags | Finalize | ((flags & ExactTrace) ? HoldsPointers : 0u);
}
void* FinalizableObject::operator new(size_t size, GC* gc, uint32_t flags) {
  return gc->alloc(size, finalizableFlags(flags));
}
void* FinalizableObject::operator new(size_t size, GC* gc, uint32_t flags, size_t extra) {
  return gc->allocWithTrailer(size, extra, finalizableFlags(flags));
}
void FinalizableObject::operator delete(void* p, GC*, uint32_t) { GC::free(p); }
void FinalizableObject::operator delete(void* p, GC*, uint32_t, size_t) { GC::free(p); }
void FinalizableObject::operator delete(void* p) { GC::free(p); }
bool FinalizableObject::trace(GC*, size_t) { return false; }

void RefCountedObject::operator delete(void* p, GC*, uint32_t) { GC::free(p); }
void RefCountedObject::operator delete(void* p, GC*, uint32_t, size_t) { GC::free(p); }
void RefCountedObject::operator delete(void* p) { GC::free(p); }

static_assert(sizeof(void*) == 8, "the count word follows the 8-byte virtual table pointer");

RefCountedObject::RefCountedObject() : composite_(1) {
  GC* gc = GC::of(this);
  gc->zct_->add(this);
  if (gc->objectCreationHook_) gc->objectCreationHook_(gc, this);
}

void RefCountedObject::leaveTable() { GC::of(this)->zct_->clearSlot(composite_); }

void RefCountedObject::deleteObject() {
  void* p = this;
  this->~RefCountedObject();
  GC::free(p);
}

// Counting reads and writes the count word as raw memory: finalizers may
// release references to objects the same sweep has already destroyed, whose
// word then reads 0 ("not counted").
struct CountOps {
  static uint32_t* word(RefCountedObject* o) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(o) + 8); }
  static void inc(RefCountedObject* o) {
    uint32_t* p = word(o);
    uint32_t w = *p;
    if (w == 0 || (w & RefCountedObject::kSticky)) return;
    ++w;
    if ((w & 0xFF) == 255) {
      *p = w | RefCountedObject::kSticky;
      return;
    }
    if (w & RefCountedObject::kInTable) {
      GC::of(o)->zct()->clearSlot(w);
      *p = w & 0x700000FFu;
    } else {
      *p = w;
    }
  }
  static void dec(RefCountedObject* o) {
    uint32_t* p = word(o);
    uint32_t w = *p;
    if ((w & 0xFF) <= 1 || (w & RefCountedObject::kSticky)) return;
    *p = w - 1;
    if ((w & 0xFF) == 2) {
      // While a reap runs the destructor of an object it frees, the first object such a release takes to zero
      // that no stack word pins is handed to the reap's next turn instead, which frees it without an entry of
      // its own: most of what a dying object holds dies with it.
      GC* gc = GC::of(o);
      if (gc->reapedNow_ && !gc->handed_ && !(w & RefCountedObject::kPinned)) {
        gc->handed_ = o;
        return;
      }
      gc->zct()->add(o);
    }
  }
};

namespace {
inline void incCount(RefCountedObject* o) { CountOps::inc(o); }
inline void decCount(RefCountedObject* o) { CountOps::dec(o); }
inline RefCountedObject* countedOf(uintptr_t w) { return reinterpret_cast<RefCountedObject*>(w & ~uintptr_t{7}); }
}  // namespace

void GC::countUpSlow(uintptr_t w) { incCount(countedOf(w)); }
void GC::countDownSlow(uintptr_t w) { decCount(countedOf(w)); }

// ---------------------------------------------------------------------------
// Barriers

void GC::barrierSlow(const void* container) {
  if (sweeping_) return;  // nothing is grey and nothing more is marked
  uint8_t* bits = objectBitsOf(container);
  uint8_t m = *bits & objbits::kMarkMask;
  if (m == objbits::kGrey) {
    // Waiting on the barrier stack without a rescan: now it needs one.
    *bits = static_cast<uint8_t>(*bits & ~objbits::kRegreyedByStore);
    return;
  }
  if (m != objbits::kBlack) return;
  *bits = static_cast<uint8_t>((*bits & ~(objbits::kMarkMask | objbits::kRegreyedByStore)) | objbits::kGrey);
  requeueContainer(container);
}

// Marking the stored value keeps the invariant by itself (no black object
// points at a white one); the container still turns grey and is queued as
// the barrier has always done, but taking it off the queue costs no rescan.
// Repeated stores into one large container would otherwise rescan all of it
// each time it is blackened again.
void GC::barrierStore(const void* container, const void* value) {
  // The sweep phase marks nothing: a black container stays black and what a
  // white one holds dies with it, so the container's bits (a cache miss,
  // often) are not read.
  if (sweeping_) return;
  uint8_t* bits = objectBitsOf(container);
  uint8_t m = *bits & objbits::kMarkMask;
  if (m == objbits::kBlack) {
    *bits = static_cast<uint8_t>((*bits & ~objbits::kMarkMask) | objbits::kGrey | objbits::kRegreyedByStore);
    requeueContainer(container);
    if ((*bits & objbits::kMarkMask) != objbits::kGrey) {
      *bits = static_cast<uint8_t>(*bits & ~objbits::kRegreyedByStore);
      return;
    }
  } else if (m != objbits::kGrey || !(*bits & objbits::kRegreyedByStore)) {
    return;  // the container's scan is still to come and will find the value
  }
  GCImpl::shadeStored(this, reinterpret_cast<uintptr_t>(value));
}

void GC::requeueContainer(const void* container) {
  ++stats_.barrierRequeues;
  // 1. No marking runs during the sweep phase.
  if (sweeping_) {
    setMark(container, objbits::kBlack);
    return;
  }
  // 2. Barrier stack, else mark stack, else a rescan.
  if (in_->barrierStack.pushObject(container)) return;
  if (in_->markStack.pushObject(container)) return;
  setMark(container, objbits::kWhite);
  *objectBitsOf(container) &= static_cast<uint8_t>(~objbits::kRegreyedByStore);
  in_->rescan = true;
}

void GC::storePointerAt(void* field, const void* value) {
  if (reinterpret_cast<uintptr_t>(value) >= 8) {
    GC* gc = GC::of(value);
    if (gc->marking_) {
      if (void* c = gc->objectStartOf(field)) gc->barrierStore(c, value);
    }
  }
  *static_cast<const void**>(field) = value;
}

void GC::storeCountedPointerAt(void* field, const void* value) {
  uintptr_t nw = reinterpret_cast<uintptr_t>(value);
  if (nw >= 8) {
    GC* gc = GC::of(value);
    if (gc->marking_) {
      if (void* c = gc->objectStartOf(field)) gc->barrierStore(c, value);
    }
  }
  uintptr_t old = *static_cast<uintptr_t*>(field);
  if (old >= 8) countDown(old);
  *static_cast<uintptr_t*>(field) = nw;
  if (nw >= 8) countUp(nw);
}

void GC::barrierAt(GC* gc, const void* field) {
  if (!gc->marking_) return;
  if (!gc->isPointerToGCPage(field)) return;
  if (void* c = gc->objectStartOf(field)) gc->barrierSlow(c);
}

namespace {
void largeArrayBarrier(GC* gc, void* array) {
  if (!gc->isMarking() || !array) return;
  PageHeader* h = pageHeaderOf(array);
  if (!h->holdsPointers || h->itemSize <= GC::kMaxSmallSize) return;
  gc->barrierSlow(array);
}
}  // namespace

void GC::moveWithBarrier(GC* gc, void* array, size_t dstOffset, size_t srcOffset, size_t count, bool clearGap) {
  if (dstOffset == srcOffset || count == 0) return;
  largeArrayBarrier(gc, array);
  auto* words = static_cast<uintptr_t*>(array);
  std::memmove(words + dstOffset, words + srcOffset, count * sizeof(uintptr_t));
  if (clearGap) {
    // Zero the words the move uncovered.
    size_t from = dstOffset < srcOffset ? std::max(dstOffset + count, srcOffset) : srcOffset;
    size_t to = dstOffset < srcOffset ? srcOffset + count : std::min(dstOffset, srcOffset + count);
    if (to > from) std::memset(words + from, 0, (to - from) * sizeof(uintptr_t));
  }
}

void GC::reverseWithBarrier(GC* gc, void* array, size_t offset, size_t count) {
  if (!array || count < 2) return;
  largeArrayBarrier(gc, array);
  auto* words = static_cast<uintptr_t*>(array) + offset;
  for (size_t i = 0, j = count - 1; i < j; ++i, --j) std::swap(words[i], words[j]);
}

// ---------------------------------------------------------------------------
// Entry

GC* GC::current() { return tlsCurrentGC; }

namespace {
void setThreadCurrentGC(GC* gc) {
  tlsCurrentGC = gc;
  if (EnterFrame* f = EnterFrame::current()) f->setGC(gc);
}
}  // namespace

bool GC::enter(GCEnterScope* scope, bool runPending, bool tryOnly) {
  GCInternals& in = *in_;
  uint64_t me = gcThreadId();
  // 1. The entry lock (re-entrant for the owner).
  if (!in.entryLock.tryLock()) {
    if (tryOnly) return false;
    if (in.ownerThread.load(std::memory_order_acquire) != me) in.entryLock.lock();
  }
  // 2. Current GC of the thread.
  setThreadCurrentGC(this);
  // 3. Nested entry.
  if (in.entryDepth++ > 0) return true;
  // 4. Outermost entry.
  if (client_) {
    in.savedStackBase = client_->stackBase();
    client_->setStackLimitFromCurrentThread();
  }
  if (scope) {
    if (EnterFrame* f = EnterFrame::current()) f->registerObject(scope);
  }
  in.scope = scope;
  in.ownerThread.store(me, std::memory_order_release);
  if (runPending) runPendingWorkOnEntry();
  return true;
}

void GC::leave(bool runPending, GC* previous) {
  GCInternals& in = *in_;
  // 1. Outermost leave: pending work, scope unregistered.
  if (in.entryDepth == 1) {
    if (runPending) runPendingWorkOnEntry();
    if (in.scope) {
      if (EnterFrame* f = in.scope->registeredFrame()) f->unregisterObject(in.scope);
    }
  }
  // 2. Back to the previous GC.
  setThreadCurrentGC(previous);
  if (in.entryDepth == 0 || --in.entryDepth > 0) return;
  // 3. Released.
  if (client_) client_->setStackBase(in.savedStackBase);
  in.ownerThread.store(0, std::memory_order_release);
  in.lowestStackSeen = 0;
  in.scope = nullptr;
  in.entryLock.unlock();
}

void GC::runPendingWorkOnEntry() {
  GCInternals& in = *in_;
  if (in.destroying) return;
  if (in.policy.fullCollectionRequested_) collect(false, true);
  else zct_->reap(false, ZeroCountTable::kBoundedReapNanos);
  // Once per cycle: the dead stack below this entry down to where the
  // cycle's stack scans reached, and the marking they did beneath that.
  if (!in.stackCleaned && in.lowestStackSeen) {
    in.stackCleaned = true;
    constexpr uintptr_t kBelowScans = 48 * 1024;
    constexpr size_t kMaxBytes = 256 * 1024;
    uintptr_t low = in.lowestStackSeen > kBelowScans ? in.lowestStackSeen - kBelowScans : 0;
    clearStackDownTo(low, kMaxBytes);
  }
}

void GC::abortCleanup() {
  GCInternals& in = *in_;
  in.policy.abandonPhase();
  zct_->abandon();
  if (marking_ || sweeping_) {
    GCImpl::clearRootPending(this);
    in.markStack.clear();
    in.barrierStack.clear();
    if (sweeping_) GCImpl::abandonSweep(this);
    GCImpl::clearAllMarks(this);
    in.rescan = false;
    marking_ = false;
    in.collectingDepth = 0;
    GCImpl::setInPresweep(in, false);
  }
  if (GCEnterScope* scope = in.scope) {
    in.entryDepth = 1;
    leave(false, scope->previous_);
    scope->gc_ = nullptr;
  }
}

void GC::onHeapStatusChange(int, int newStatus) {
  if (newStatus != 0) return;
  if (in_->ownerThread.load(std::memory_order_acquire) == gcThreadId()) {
    collect(true, true);
    return;
  }
  GCEnterScope scope(this, GCEnterScope::TryOnly);
  if (scope.entered()) collect(false, true);
}

namespace {
struct OutsideArgs {
  GC* gc;
  void (*fn)(void*);
  void* data;
};
void runOutsideCallback(void* stackTop, void* arg) {
  auto* a = static_cast<OutsideArgs*>(arg);
  GC* gc = a->gc;
  GCInternals& in = gc->internals();
  uintptr_t lo = reinterpret_cast<uintptr_t>(stackTop) & ~uintptr_t{7};
  CollectorRoot record(gc, reinterpret_cast<void*>(lo), gcThreadStackTop() - lo, CollectorRoot::kStackLike);
  GCEnterScope* scope = in.scope;
  uint32_t depth = in.entryDepth;
  GC* prev = nullptr;
  // Leave completely, run, and come back at the same depth.
  in.entryDepth = 1;
  gc->leave(false, prev);
  a->fn(a->data);
  gc->enter(scope, false, false);
  in.entryDepth = depth;
}
}  // namespace

void GC::runOutsideWithStackRoot(void (*fn)(void*), void* data) {
  OutsideArgs args{this, fn, data};
  callWithRegistersOnStack(runOutsideCallback, &args);
  setThreadCurrentGC(this);
}

// ---------------------------------------------------------------------------
// Scratch stack

void* GC::scratchAlloc(size_t size, ScratchMark* mark) {
  if (size >= 0xFFFFFFF9u) gcAbortTooLarge(heap_);
  size = (size + 7) & ~size_t{7};
  GCInternals& in = *in_;
  if (mark) {
    mark->gc = this;
    mark->top = in.scratchTop;
  }
  if (in.scratch && in.scratchTop + size <= in.scratch->end) {
    void* p = in.scratchTop;
    in.scratchTop += size;
    return p;
  }
  // Push a segment: data (zeroed, one leading word), a root, a descriptor.
  size_t bytes = std::max<size_t>(1000, size);
  bytes = (bytes + 7) & ~size_t{7};
  char* raw = static_cast<char*>(std::calloc(1, bytes + 8));
  if (!raw) gcAbortTooLarge(heap_);
  auto* seg = new ScratchSegment{raw + 8, raw + 8 + bytes, nullptr, in.scratch, nullptr};
  if (in.scratch) in.scratch->savedTop = in.scratchTop;
  in.scratch = seg;
  in.scratchTop = seg->start;
  seg->root = new ScratchRoot(this, seg);
  *reinterpret_cast<ScratchSegment**>(raw) = seg;
  void* p = in.scratchTop;
  in.scratchTop += size;
  return p;
}

void GC::scratchRelease(void* position) {
  GCInternals& in = *in_;
  char* pos = static_cast<char*>(position);
  while (in.scratch && in.scratch->prev && (pos < in.scratch->start || pos > in.scratch->end)) {
    ScratchSegment* s = in.scratch;
    in.scratch = s->prev;
    in.scratchTop = in.scratch->savedTop;
    delete s->root;
    std::free(s->start - 8);
    delete s;
  }
  if (in.scratch && pos >= in.scratch->start && pos <= in.scratch->end) in.scratchTop = pos;
}

// ---------------------------------------------------------------------------
// Roots and listeners

CollectorRoot::CollectorRoot(GC* gc, Kind kind) : gc_(gc) {
  if (kind == Kind::Exact) {
    sizeField_ = kExactFlag;
  } else {
    // The whole fixed-malloc allocation holding the root; a root living
    // elsewhere covers only itself (subclasses may call setRange).
    start_ = this;
    sizeField_ = sizeof(CollectorRoot);
    void* s = nullptr;
    size_t n = 0;
    FixedMalloc* fm = memoryGlobals().fixedMalloc.load(std::memory_order_acquire);
    if (fm && fm->findAllocation(this, &s, &n)) {
      start_ = s;
      sizeField_ = n & ~uintptr_t{7};
    }
  }
  link();
}

CollectorRoot::CollectorRoot(GC* gc, const void* start, size_t size) : gc_(gc), start_(start), sizeField_(size & ~uintptr_t{7}) {
  link();
}

CollectorRoot::CollectorRoot(GC* gc, const void* start, size_t size, uintptr_t flags)
    : gc_(gc), start_(start), sizeField_((size & ~uintptr_t{7}) | (flags & 3)) {
  link();
}

CollectorRoot::~CollectorRoot() { unregister(); }

bool CollectorRoot::trace(GC*, size_t) { return false; }

void CollectorRoot::link() {
  if (gc_) gc_->registerRoot(this);
}

void CollectorRoot::setRange(const void* start, size_t size) {
  if (gc_) {
    gc_->internals().rootLock.lock();
    if (pending_) GCImpl::cancelRootItems(gc_, this);
    gc_->internals().rootLock.unlock();
  }
  start_ = start;
  sizeField_ = (size & ~uintptr_t{7}) | (sizeField_ & 3);
}

void CollectorRoot::unregister() {
  if (!gc_) return;
  gc_->unregisterRoot(this);
}

void GC::registerRoot(CollectorRoot* root) {
  in_->rootLock.lock();
  root->prev_ = nullptr;
  root->next_ = in_->roots;
  if (in_->roots) in_->roots->prev_ = root;
  in_->roots = root;
  in_->rootLock.unlock();
}

void GC::unregisterRoot(CollectorRoot* root) {
  in_->rootLock.lock();
  if (root->pending_) GCImpl::cancelRootItems(this, root);
  root->start_ = nullptr;
  root->sizeField_ &= 3;
  if (root->prev_) root->prev_->next_ = root->next_;
  else if (in_->roots == root) in_->roots = root->next_;
  if (root->next_) root->next_->prev_ = root->prev_;
  root->next_ = root->prev_ = nullptr;
  root->gc_ = nullptr;
  in_->rootLock.unlock();
}

GCEventListener::GCEventListener(GC* gc, bool hearsReapedObjects) : gc_(gc), hearsReapedObjects_(hearsReapedObjects) {
  if (gc_) gc_->addListener(this);
}
GCEventListener::~GCEventListener() {
  if (gc_) gc_->removeListener(this);
}

void GC::addListener(GCEventListener* l) {
  l->prev_ = nullptr;
  l->next_ = in_->listeners;
  if (in_->listeners) in_->listeners->prev_ = l;
  in_->listeners = l;
  if (l->hearsReapedObjects_) linkHearer(l);
}

void GC::linkHearer(GCEventListener* l) {
  l->prevHearer_ = nullptr;
  l->nextHearer_ = in_->reapHearers;
  if (in_->reapHearers) in_->reapHearers->prevHearer_ = l;
  in_->reapHearers = l;
}

void GC::unlinkHearer(GCEventListener* l) {
  if (l->prevHearer_) l->prevHearer_->nextHearer_ = l->nextHearer_;
  else if (in_->reapHearers == l) in_->reapHearers = l->nextHearer_;
  if (l->nextHearer_) l->nextHearer_->prevHearer_ = l->prevHearer_;
  l->nextHearer_ = l->prevHearer_ = nullptr;
}

void GCEventListener::hearReapedObjects(bool hears) {
  if (hears == hearsReapedObjects_) return;
  hearsReapedObjects_ = hears;
  if (!gc_) return;
  if (hears) gc_->linkHearer(this);
  else gc_->unlinkHearer(this);
}

void GC::removeListener(GCEventListener* l) {
  if (l->prev_) l->prev_->next_ = l->next_;
  else if (in_->listeners == l) in_->listeners = l->next_;
  if (l->next_) l->next_->prev_ = l->prev_;
  l->next_ = l->prev_ = nullptr;
  if (l->hearsReapedObjects_) unlinkHearer(l);
  l->gc_ = nullptr;
}

// ---------------------------------------------------------------------------
// GCEnterScope

GCEnterScope::GCEnterScope(GC* gc, int mode) {
  if (!gc || GC::current() == gc) return;
  GC* previous = GC::current();
  if (gc->enter(this, true, mode == TryOnly)) {
    gc_ = gc;
    previous_ = previous;
  }
}

GCEnterScope::~GCEnterScope() {
  if (gc_) gc_->leave(true, previous_);
}

void GCEnterScope::unwind() {
  if (gc_) gc_->abortCleanup();
}

}  // namespace qz
