#pragma once
// The collector of the script heap: incremental mark, lazy sweep and deferred
// reference counting over 4 KB pages of the process page heap. Everything here
// runs on the one thread that has entered the GC (GCEnterScope); only the root
// list is shared with other threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/EnterFrame.h"

namespace qz {

class PageHeap;
class GC;
class SizeClassAllocator;
struct SizeClassQuick;
class LargeObjectAllocator;
class ZeroCountTable;
class MarkStack;
class PageKindMap;
class AtomMap;
struct GCPolicy;
struct GCInternals;
class GCEnterScope;
class CollectorRoot;
class GCEventListener;
struct GCWeakRef;
struct StackMemory;

/// How a GC collects. The numbers are the configuration's mode values.
enum class GCMode : uint32_t {
  Disabled = 1,        ///< no collection work ever runs; zero-count objects are not recorded
  Greedy = 2,          ///< every allocation runs a full collection (for tests)
  Incremental = 3,     ///< marking in slices paid by allocation
  NonIncremental = 4,  ///< each exhausted budget runs a full collection
};

/// Construction parameters of a GC. Start from defaults() and change fields.
struct GCConfig {
  uint32_t initialPages = 256;  ///< the heap may grow to this size before the first cycle
  bool refCountReaping = true;  ///< keep a zero-count table and reap it
  bool fixedSlices = false;     ///< every marking slice lasts 1 ms
  GCMode mode = GCMode::Incremental;
  static GCConfig defaults() { return GCConfig{}; }
};

/// Counters a GC keeps for tests, benchmarks and the statistics log.
struct GCStats {
  uint64_t cycles = 0;           ///< completed sweeps
  uint64_t slices = 0;           ///< incremental marking slices, all cycles
  uint64_t reaps = 0;            ///< zero-count table reaps that ran
  uint64_t reaped = 0;           ///< objects freed by reaps
  uint64_t finalized = 0;        ///< destructors run by the sweep and large sweep
  uint64_t swept = 0;            ///< dead slots reclaimed (eager and lazy)
  uint64_t barrierRequeues = 0;  ///< containers turned grey by a write barrier
  uint64_t maxSliceNanos = 0;    ///< longest marking slice
  uint64_t lastSliceNanos = 0;   ///< most recent marking slice
  uint64_t finalMarkNanos = 0;   ///< most recent finish (final root and stack scan, start of the sweep)
  uint64_t finishRetries = 0;    ///< bounded finishes that left more marking to slices
  uint64_t wholeFinishes = 0;    ///< finishes that marked everything left in one go
  uint64_t sweepSteps = 0;       ///< sweep-phase steps that ended with sweeping left
  /// Every stretch of collector work that holds up the mutator (a step of
  /// collectionWork, a full collection, a reap) counts as one pause.
  uint64_t pauses = 0;
  uint64_t lastPauseNanos = 0;   ///< most recent pause
  uint64_t maxPauseNanos = 0;    ///< longest pause
  /// The same in CPU time of the thread: a pause much longer in wall time
  /// than in CPU time was the thread waiting to be scheduled, not working.
  uint64_t lastPauseCpuNanos = 0;
  uint64_t maxPauseCpuNanos = 0;
};

/// Base of memory allocated by a GC. Plain collected objects have no virtual
/// table and are scanned conservatively when allocated with HoldsPointers.
class CollectedObject {
 public:
  /// Allocates from `gc` (zero-filled). Call only while `gc` is entered.
  static void* operator new(size_t size, GC* gc, uint32_t flags = 0);
  /// Same, with `extra` trailing bytes (variable-length objects).
  static void* operator new(size_t size, GC* gc, uint32_t flags, size_t extra);
  static void operator delete(void* p, GC* gc, uint32_t flags);
  static void operator delete(void* p, GC* gc, uint32_t flags, size_t extra);
  /// Explicit free through the allocator that made the object.
  static void operator delete(void* p);
  /// The GC that allocated `obj` (from its page header).
  GC* gc() const;
};

/// A collected object with a virtual table: the sweep runs its destructor when
/// it dies, and with ExactTrace marking calls trace() instead of scanning it.
class FinalizableObject : public CollectedObject {
 public:
  /// Allocation adds Finalize to `flags`, and HoldsPointers with ExactTrace.
  static void* operator new(size_t size, GC* gc, uint32_t flags = 0);
  static void* operator new(size_t size, GC* gc, uint32_t flags, size_t extra);
  static void operator delete(void* p, GC* gc, uint32_t flags);
  static void operator delete(void* p, GC* gc, uint32_t flags, size_t extra);
  static void operator delete(void* p);
  virtual ~FinalizableObject() = default;
  /// Exact trace: shade the pointer fields for step `cursor`; return true when
  /// more steps remain. Called only for objects allocated with ExactTrace.
  virtual bool trace(GC* gc, size_t cursor);
};

/// A finalizable object with a deferred reference count (references stored in
/// collected objects only; the stack is found at reap time). An object whose
/// count drops to zero waits in the zero-count table and is freed by the next
/// reap unless a stack word points into it.
class RefCountedObject : public FinalizableObject {
 public:
  /// Allocation adds RefCounted, HoldsPointers and Finalize to `flags`.
  static inline void* operator new(size_t size, GC* gc, uint32_t flags = 0);
  static inline void* operator new(size_t size, GC* gc, uint32_t flags, size_t extra);
  static void operator delete(void* p, GC* gc, uint32_t flags);
  static void operator delete(void* p, GC* gc, uint32_t flags, size_t extra);
  static void operator delete(void* p);

  RefCountedObject();
  /// Made with one count, its maker's: an object its maker stores into a holder at once (a text into its row,
  /// a row into its list) never waits in the zero-count table between its making and that store. The maker
  /// lets its count go with GC::releaseMade once the holder has it; one the maker never stores waits in the
  /// table from then on, as any object whose count drops to zero.
  struct HeldByMaker {};
  explicit inline RefCountedObject(HeldByMaker);
  /// In line: every counted object's destructor ends here, and a reaped object is out of the table already.
  inline ~RefCountedObject() override;
  RefCountedObject(const RefCountedObject&) = delete;
  RefCountedObject& operator=(const RefCountedObject&) = delete;

  /// Destroys and frees the object now. The caller guarantees nothing refers to it.
  void deleteObject();
  /// Counted references (0 when none, even while the count is not kept).
  uint32_t refCount() const { return (composite_ & 0xFF) ? (composite_ & 0xFF) - 1 : 0; }
  bool isSticky() const { return (composite_ & kSticky) != 0; }
  bool inZeroCountTable() const { return (composite_ & kInTable) != 0; }
  /// Makes the count permanent (interned strings and other immortal objects).
  void makeSticky() { if (composite_) composite_ |= kSticky; }
  /// Raw count word (count + 1 in bits 0-7, table index, flags).
  uint32_t compositeWord() const { return composite_; }

  static constexpr uint32_t kPinned = 1u << 29;
  static constexpr uint32_t kSticky = 1u << 30;
  static constexpr uint32_t kInTable = 1u << 31;

 private:
  friend class ZeroCountTable;
  friend class GC;
  friend struct CountOps;
  friend void retainCountedRef(void* slot);
  friend void releaseCountedRef(void* slot);
  friend void clearCountedPointer(void* field);
  /// Gives back the zero-count table slot named by the count word.
  void leaveTable();
  uint32_t composite_;  ///< owned by the counting operations and the table
};

/// How many collectors are in their presweep hooks or in their walk of the
/// weak references: only then does reading a weak reference need the
/// collector's state. Owned by the collectors' sweep.
extern std::atomic<int> gWeakReadsNeedingCare;

/// How many collectors have an object creation hook (GC::setObjectCreationHook): while none has, a new
/// counted object's constructor reads this alone, not its collector's hook.
extern std::atomic<int> gCreationHooks;

/// Weak reference cell: one word, allocated without HoldsPointers so marking
/// never follows it. Reads null once the referent has died.
struct GCWeakRef {
  /// The referent or null. Inside a presweep hook reading keeps it alive.
  /// Outside a sweep's first steps this is one load and a test: bindings and
  /// signatures are read through weak references on every property access
  /// and call.
  void* get() {
    void* r = referent_;
    if (r && gWeakReadsNeedingCare.load(std::memory_order_relaxed) != 0) return getDuringSweep(r);
    return r;
  }
  template <class T> T* getAs() { return static_cast<T*>(get()); }
  void* referent_;  ///< cleared by the sweep or by an explicit free of the referent

 private:
  void* getDuringSweep(void* r);
};

/// Host-side record member holding a collected object: a plain word. Records
/// that hold one live in memory the final mark scans (roots, stack).
template <class T>
class GCRef {
 public:
  GCRef() = default;
  GCRef(T* p) : ptr_(p) {}  // NOLINT: implicit on purpose, a plain holder
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  GCRef& operator=(T* p) { ptr_ = p; return *this; }
 private:
  T* ptr_ = nullptr;
};

/// A pointer field of a collected object. Written only through the barriers.
template <class T>
class BarrierPointer {
 public:
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  /// Stores with the barrier; `container` is the object holding this field.
  inline void set(GC* gc, const void* container, T* value);
  /// Stores with the barrier, finding the container by address.
  inline void setAt(T* value);
 private:
  T* ptr_ = nullptr;
};

/// A counted pointer field of a collected object (values below 8 are null
/// forms; the low 3 bits may carry a tag). Written only through the counted
/// barriers; cleared with clear().
template <class T>
class CountedBarrierPointer {
 public:
  T* get() const { return reinterpret_cast<T*>(word_ & ~uintptr_t{7}); }
  uintptr_t word() const { return word_; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return word_ >= 8; }
  inline void set(GC* gc, const void* container, T* value);
  inline void setAt(T* value);
  /// The first store into an object just made (white, this word still 0): no barrier, no old value.
  inline void setFresh(T* value);
  inline void clear();
 private:
  uintptr_t word_ = 0;
};

/// Raises the count of the object in `slot` (a word holding a counted pointer).
inline void retainCountedRef(void* slot);
/// Lowers the count of the object in `slot` and stores null there.
inline void releaseCountedRef(void* slot);
/// Releases the counted value in `field` (values below 8 ignored), stores 0.
inline void clearCountedPointer(void* field);

/// Memory range scanned at every mark. A plain root covers the fixed-malloc
/// allocation that holds it; an exact root traces itself; a stack-like root is
/// scanned only in the stack phase. Made and destroyed on any thread.
class CollectorRoot {
 public:
  enum class Kind { Plain, Exact };
  static constexpr uintptr_t kStackLike = 1;
  static constexpr uintptr_t kExactFlag = 2;

  /// Plain (the containing fixed-malloc allocation) or exact root.
  explicit CollectorRoot(GC* gc, Kind kind = Kind::Plain);
  /// Root over an explicit range.
  CollectorRoot(GC* gc, const void* start, size_t size);
  /// Root over a range with flag bits (kStackLike for stack-like ranges).
  CollectorRoot(GC* gc, const void* start, size_t size, uintptr_t flags);
  virtual ~CollectorRoot();
  CollectorRoot(const CollectorRoot&) = delete;
  CollectorRoot& operator=(const CollectorRoot&) = delete;

  /// Exact roots shade their references here; return true when more remains.
  virtual bool trace(GC* gc, size_t cursor);
  /// Current length of a stack-like root's range.
  virtual size_t size() const { return sizeField_ & ~uintptr_t{3}; }

  /// Replaces the range, keeping the flag bits; cancels a pending chunked scan.
  void setRange(const void* start, size_t size);
  /// Cancels pending scans, clears the range and unlinks from the GC.
  void unregister();
  GC* gc() const { return gc_; }
  const void* start() const { return start_; }
  bool isStackLike() const { return (sizeField_ & kStackLike) != 0; }
  bool isExact() const { return (sizeField_ & kExactFlag) != 0; }

 private:
  friend class GC;
  friend struct GCImpl;
  void link();
  GC* gc_;                     ///< owning GC (null once unregistered)
  CollectorRoot* next_ = nullptr;  ///< root list, guarded by the GC's root lock
  CollectorRoot* prev_ = nullptr;
  const void* start_ = nullptr;
  uintptr_t sizeField_ = 0;    ///< size with kStackLike/kExactFlag in the low bits
  uintptr_t* pending_ = nullptr;  ///< end item of a pending chunked scan
};

/// Hooks around the sweep and the zero-count reap. Newest listener first.
class GCEventListener {
 public:
  /// `hearsReapedObjects`: reapingObject is called for each object a reap frees; a listener that does not hear
  /// them is never called so (the reap's loop over its objects passes only the listeners that hear them).
  explicit GCEventListener(GC* gc, bool hearsReapedObjects = false);
  virtual ~GCEventListener();
  GCEventListener(const GCEventListener&) = delete;
  GCEventListener& operator=(const GCEventListener&) = delete;
  virtual void presweep() {}
  virtual void postsweep() {}
  virtual void prereap() {}
  virtual void postreap() {}
  virtual void reapingObject(void* /*obj*/) {}
  GC* gc() const { return gc_; }
  /// Starts or stops hearing reaped objects; from prereap, the reap that calls it.
  void hearReapedObjects(bool hears);
  bool hearsReapedObjects() const { return hearsReapedObjects_; }

 private:
  friend class GC;
  friend class ZeroCountTable;
  friend struct GCImpl;
  GC* gc_;
  GCEventListener* next_ = nullptr;
  GCEventListener* prev_ = nullptr;
  /// The listeners that hear reaped objects, newest first.
  GCEventListener* nextHearer_ = nullptr;
  GCEventListener* prevHearer_ = nullptr;
  bool hearsReapedObjects_;
};

/// The object embedding a GC (the VM core): gives the GC its stack base.
class GCClient {
 public:
  virtual ~GCClient() = default;
  virtual uintptr_t stackBase() const = 0;
  virtual void setStackBase(uintptr_t base) = 0;
  virtual void setStackLimitFromCurrentThread() = 0;
};

/// Mark taken by GC::scratchAlloc; release with GC::scratchRelease(mark.top).
struct ScratchMark {
  GC* gc = nullptr;
  void* top = nullptr;
};

class GC {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kMaxSmallSize = 1968;
  static constexpr int kNumSizeClasses = 40;
  static constexpr int kNumFamilies = 5;
  static constexpr size_t kLargeHeaderSize = 48;

  /// Makes a GC over `heap` (null: the process page heap). The calling thread
  /// must not be inside another GC's allocation.
  explicit GC(PageHeap* heap, const GCConfig& config = GCConfig::defaults());
  ~GC();
  GC(const GC&) = delete;
  GC& operator=(const GC&) = delete;

  // --- Allocation (entered thread only) ---
  /// At least `size` bytes (>= 1), 8-aligned and zero-filled for small sizes
  /// (large ones with ZeroFill or HoldsPointers). Null only with MayFail.
  /// May run collection work.
  inline void* alloc(size_t size, uint32_t flags);
  /// alloc(size + extra); an overflowing sum takes the too-large abort.
  inline void* allocWithTrailer(size_t size, size_t extra, uint32_t flags);
  /// Allocates one item from a given allocator (the box allocators).
  void* allocFrom(SizeClassAllocator* allocator);
  /// The allocator alloc(size, flags) takes its item from, or null for a large size: a maker of many objects of
  /// one size learns it once and allocates by allocSmall(allocator, flagsFor(flags)) without the pick by size.
  /// The allocators live as long as the collector.
  inline SizeClassAllocator* smallAllocatorFor(size_t size, uint32_t flags) const;
  /// The flags alloc passes on with `flags`.
  static constexpr uint32_t flagsFor(uint32_t flags) {
    return (flags & RefCounted) ? flags | Finalize | HoldsPointers : flags;
  }
  SizeClassAllocator* boxAllocator8() const { return box8_; }
  /// The allocator of alloc(8, 0) (boxed doubles): allocFrom on it makes
  /// the same object without the dispatch by size and flags.
  SizeClassAllocator* leafAllocator8() const { return family_[0][classTable_[0]]; }
  SizeClassAllocator* boxAllocator16() const { return box16_; }
  /// Frees a collected object explicitly (null ignored). May run finalizers of
  /// nothing: the caller has already destroyed what it needed.
  static void free(void* obj);
  /// The GC that owns the page of `obj`.
  static GC* of(const void* obj) {
    return *reinterpret_cast<GC* const*>((reinterpret_cast<uintptr_t>(obj) & ~uintptr_t{kPageSize - 1}) + 8);
  }
  /// Usable size of a collected object: the item size in its first page's header (word 4, as GC::of reads
  /// word 8), in line for the makers that size a text's spare room by it.
  static size_t sizeOf(const void* obj) {
    return *reinterpret_cast<const uint32_t*>((reinterpret_cast<uintptr_t>(obj) & ~uintptr_t{kPageSize - 1}) + 4);
  }
  /// Start of the collected object containing `addr`, or null.
  void* objectStartOf(const void* addr);
  /// True when `addr` lies in a page of this GC.
  bool isPointerToGCPage(const void* addr);

  // --- Barriers ---
  static inline void storePointer(GC* gc, const void* container, void* field, const void* value);
  static void storePointerAt(void* field, const void* value);
  static inline void storeCountedPointer(GC* gc, const void* container, void* field, const void* value);
  static void storeCountedPointerAt(void* field, const void* value);
  /// One more and one less counted reference to the object of counted word `w` (at least 8). In line for the
  /// common count, which only moves by one; the table, the sticky count and the destroyed word go out of line.
  static inline void countUp(uintptr_t w);
  static inline void countDown(uintptr_t w);
  static void countUpSlow(uintptr_t w);
  static void countDownSlow(uintptr_t w);
  /// countDown for a release made by the destructor of the object this collector's reap is freeing
  /// (isFreedRightAfterDestruction): the first count it takes to zero, of an unpinned object of this collector, is
  /// handed to the reap's next turn in line, as countDownSlow would hand it.
  inline void countDownReaped(uintptr_t w);
  /// The maker's count of an object made HeldByMaker, given up (null ignored).
  static void releaseMade(const RefCountedObject* obj) {
    if (obj) countDown(reinterpret_cast<uintptr_t>(obj));
  }
  /// Barrier only, for a field the caller then stores itself.
  static void barrierAt(GC* gc, const void* field);
  /// Moves `count` words of `array` from word `srcOffset` to `dstOffset`.
  static void moveWithBarrier(GC* gc, void* array, size_t dstOffset, size_t srcOffset, size_t count, bool clearGap);
  /// Reverses `count` words of `array` starting at word `offset`.
  static void reverseWithBarrier(GC* gc, void* array, size_t offset, size_t count);
  /// Slow path of the barriers: `container` is already grey.
  void requeueContainer(const void* container);

  // --- Marking ---
  /// Marks one referenced object (exact trace operations call this).
  void shadeObject(const void* obj);
  /// Marks the object of a tagged script value (tags 1,2,3,4,7 are pointers).
  void shadeValue(uint64_t value);
  /// Conservatively marks every object a word of [start, start+size) points
  /// at exactly (start or start + 8, tag bits ignored). For exact traces.
  void shadeRangeConservatively(const void* start, size_t size);
  /// Treats `word` as a conservative exact-mode pointer candidate.
  void shadeConservativeWord(uintptr_t word);

  // --- Weak references ---
  /// The object's weak reference cell, made on first use.
  GCWeakRef* weakRefFor(const void* obj);
  /// True when `obj` has been marked in the cycle now ending. Meaningful only
  /// inside a presweep hook, where tables drop the entries that died.
  static bool isMarked(const void* obj);

  // --- Collection ---
  /// One step of incremental collection (start, slice or finish).
  void collectionWork();
  /// Full collection now. Not inside marking work; nothing while disabled.
  void collect(bool scanStack = true, bool mayShrink = true);
  /// Full collection when more than `imminence` of the cycle allowance is used.
  void collectIfImminent(double imminence);
  /// Reaps the zero-count table.
  void reap(bool scanStack = true);
  /// Asks for a full collection at the next outermost entry or leave.
  void requestFullCollection();
  /// Lazily sweeps every queued block now.
  void sweepAllQueued();
  void addExternalMemory(size_t bytes, int kind);
  void removeExternalMemory(size_t bytes, int kind);
  size_t bytesInUse() const;
  size_t bytesHeld() const;

  /// True inside the destructor of `obj` while a reap destroys it: the reap frees it right after, and nothing
  /// reads its memory again before the allocation that takes it zeroes it (or its maker writes every byte), so
  /// the destructor need not clear it.
  bool isFreedRightAfterDestruction(const void* obj) const { return reapedNow_ == obj; }
  bool isMarking() const { return marking_; }
  bool isSweeping() const { return sweeping_; }
  bool isDisabled() const { return mode_ == GCMode::Disabled; }
  bool isIncremental() const { return mode_ == GCMode::Incremental; }
  bool isGreedy() const { return mode_ == GCMode::Greedy; }
  const GCStats& stats() const { return stats_; }
  PageHeap* heap() const { return heap_; }
  ZeroCountTable* zct() const { return zct_; }

  // --- Entry ---
  /// The GC the calling thread has entered last, or null.
  static GC* current();
  bool enter(GCEnterScope* scope, bool runPending, bool tryOnly);
  void leave(bool runPending, GC* previous);
  /// Work deferred while nobody was inside: a requested collection or a reap.
  void runPendingWorkOnEntry();
  /// Out-of-memory abort: abandon the cycle, keep the objects, leave.
  void abortCleanup();
  /// Page heap memory status listener operation.
  virtual void onHeapStatusChange(int oldStatus, int newStatus);
  /// Runs `fn(data)` with the GC left and this thread's stack kept as a root.
  void runOutsideWithStackRoot(void (*fn)(void*), void* data);
  void setClient(GCClient* client) { client_ = client; }
  GCClient* client() const { return client_; }
  /// Called with each new counted object (sampler hook).
  void setObjectCreationHook(void (*hook)(GC*, void*));

  // --- Scratch stack: fast temporary memory scanned as a root ---
  void* scratchAlloc(size_t size, ScratchMark* mark);
  void scratchRelease(void* position);

  // --- Internal (other files of the collector) ---
  void registerRoot(CollectorRoot* root);
  void unregisterRoot(CollectorRoot* root);
  void addListener(GCEventListener* listener);
  void removeListener(GCEventListener* listener);
  void linkHearer(GCEventListener* listener);
  void unlinkHearer(GCEventListener* listener);
  GCInternals& internals() { return *in_; }
  /// Barrier for a store whose value the caller does not give: a black
  /// container goes grey and is rescanned.
  void barrierSlow(const void* container);
  /// Barrier for a store of `value` into `container`: a black container goes
  /// grey as above, and the value is marked so that the container needs no
  /// rescan for it.
  void barrierStore(const void* container, const void* value);
  void* allocSmall(SizeClassAllocator* a, uint32_t flags);
  /// allocSmall and alloc with allocSmall's common case in line (memory/gc/QuickAlloc.h), for makers on hot
  /// paths; without kZeroes for a maker that writes every byte of its object.
  template <bool kZeroes = true> inline void* allocQuick(SizeClassAllocator* a, uint32_t flags);
  template <bool kZeroes = true> inline void* allocInLine(size_t size, uint32_t flags);
  template <bool kZeroes> inline void* takeQuick(SizeClassQuick* q, uint32_t flags);
  static inline SizeClassQuick* quickPartOf(SizeClassAllocator* a);
  void* allocLarge(size_t size, uint32_t flags);
  uint8_t epoch() const { return epoch_; }
  int64_t budgetForPolicy() const { return budget_; }
  void setBudgetForPolicy(int64_t budget) { budget_ = budget; }

 private:
  friend class SizeClassAllocator;
  friend class LargeObjectAllocator;
  friend class ZeroCountTable;
  friend struct GCWeakRef;
  friend class CollectorRoot;
  friend struct GCInternals;
  friend class RefCountedObject;
  friend struct GCImpl;
  friend struct CountOps;

  // Hot fields first: the allocation and barrier fast paths read only these.
  /// Allocation budget in bytes; collection work when below 0. As wide as
  /// the sizes the allocator accepts (up to 4 GiB each).
  int64_t budget_;
  bool marking_ = false;      ///< a mark phase is under way (barriers active)
  bool sweeping_ = false;     ///< between the start and end of the sweep
  uint8_t epoch_ = 1;         ///< flips at the end of every sweep
  GCMode mode_;
  SizeClassAllocator** family_[8];  ///< by flags & 6 (no RefCounted): allocator row of a family
  SizeClassAllocator** familyCounted_;  ///< row of the counted family (flags with RefCounted)
  const uint8_t* classTable_;       ///< (size-1)/8 -> size class
  SizeClassAllocator* box8_ = nullptr;
  SizeClassAllocator* box16_ = nullptr;
  ZeroCountTable* zct_ = nullptr;
  const void* reapedNow_ = nullptr;  ///< the object whose destructor a reap is running (set by the table)
  /// The object a reaped destructor's release took to zero, for the reap's next turn (see CountOps).
  RefCountedObject* handed_ = nullptr;
  GCStats stats_;
  // Cold state lives apart (policy, stacks, maps, lists).
  PageHeap* heap_;
  GCClient* client_ = nullptr;
  void (*objectCreationHook_)(GC*, void*) = nullptr;
  GCInternals* in_;
  void* heapListener_ = nullptr;  ///< page heap status listener (owned)
};

/// While one stands, the marking that allocation pays for waits: for a maker
/// that builds one structure held by its own root all along (a parse's
/// tree), all of which a cycle would only find live and mark again as it
/// grows. Sweeping steps still run. The cycle goes on at the first
/// allocation after the last hold ends, the bytes made meanwhile counted as
/// any others; the test modes that collect at every allocation (the hunts)
/// pass through it.
class MarkingHold {
 public:
  explicit MarkingHold(GC* gc);
  ~MarkingHold();
  MarkingHold(const MarkingHold&) = delete;
  MarkingHold& operator=(const MarkingHold&) = delete;

 private:
  GC* gc_;
};

/// Makes `gc` the calling thread's current GC for the scope's lifetime (no-op
/// for null or the already current GC). An out-of-memory abort unwinds it.
class GCEnterScope : public AbortUnwindObject {
 public:
  enum Mode { Normal = 0, TryOnly = 1 };
  explicit GCEnterScope(GC* gc, int mode = Normal);
  ~GCEnterScope() override;
  GCEnterScope(const GCEnterScope&) = delete;
  GCEnterScope& operator=(const GCEnterScope&) = delete;
  /// Out-of-memory abort: abandon the cycle and leave.
  void unwind() override;
  /// True when this scope entered its GC.
  bool entered() const { return gc_ != nullptr; }
  GC* gc() const { return gc_; }

 private:
  friend class GC;
  GC* gc_ = nullptr;        ///< the GC entered (null when the scope did nothing)
  GC* previous_ = nullptr;  ///< the thread's current GC before
};

// --- Inline barrier fast paths ---

inline GC* CollectedObject::gc() const { return GC::of(this); }

// Every collected object is made through these: the size class is picked in line, the allocator's work is
// allocSmall's.
inline void* GC::alloc(size_t size, uint32_t flags) {
  if (flags & RefCounted) flags |= Finalize | HoldsPointers;
  if (size <= kMaxSmallSize) {
    if (size == 0) size = 1;
    SizeClassAllocator** row = (flags & RefCounted) ? familyCounted_ : family_[flags & 6];
    return allocSmall(row[classTable_[(size - 1) >> 3]], flags);
  }
  return allocLarge(size, flags);
}
inline SizeClassAllocator* GC::smallAllocatorFor(size_t size, uint32_t flags) const {
  flags = flagsFor(flags);
  if (size > kMaxSmallSize) return nullptr;
  if (size == 0) size = 1;
  SizeClassAllocator* const* row = (flags & RefCounted) ? familyCounted_ : family_[flags & 6];
  return row[classTable_[(size - 1) >> 3]];
}
inline void* GC::allocWithTrailer(size_t size, size_t extra, uint32_t flags) {
  size_t sum = size + extra;
  // allocLarge takes any size from 2^32 - 7 up for the too-large abort.
  if (sum < size || sum >= (size_t{1} << 32)) return allocLarge(~size_t{0}, flags);
  return alloc(sum, flags);
}
// Count 1 (word 2) and out of the table: the maker's count until releaseMade. In line: every maker's object
// starts here, and a call costs more than its two stores.
[[gnu::always_inline]] inline RefCountedObject::RefCountedObject(HeldByMaker) : composite_(2) {
  if (gCreationHooks.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    GC* gc = GC::of(this);
    if (gc->objectCreationHook_) {
      // A maker's memory may still hold a dead object's bytes (allocCountedInLine<false>): the hook sees the new
      // object zeroed past its count word, as every other one.
      __builtin_memset(reinterpret_cast<char*>(this) + 12, 0, GC::sizeOf(this) - 12);
      gc->objectCreationHook_(gc, this);
    }
  }
}
inline void* RefCountedObject::operator new(size_t size, GC* gc, uint32_t flags) {
  return gc->alloc(size, flags | RefCounted | HoldsPointers | Finalize);
}
inline void* RefCountedObject::operator new(size_t size, GC* gc, uint32_t flags, size_t extra) {
  return gc->allocWithTrailer(size, extra, flags | RefCounted | HoldsPointers | Finalize);
}

inline RefCountedObject::~RefCountedObject() {
  if (composite_ & kInTable) leaveTable();
  // Counting reads this word after the object is gone (see CountOps). A plain
  // store in a destructor is dead to the optimiser, which drops it.
  *reinterpret_cast<volatile uint32_t*>(&composite_) = 0;
}

// The count word follows the 8-byte virtual table pointer: count + 1 in bits 0-7, 0 once destroyed.
inline void GC::countUp(uintptr_t w) {
  uint32_t* p = reinterpret_cast<uint32_t*>((w & ~uintptr_t{7}) + 8);
  uint32_t c = *p;
  // A sticky count never moves (prototypes, interned names: about half of the retains).
  if (c & RefCountedObject::kSticky) return;
  // A count of 0 to 252, kept and out of the table: the retain only adds one.
  if ((c & RefCountedObject::kInTable) == 0 && (c & 0xFF) - 1u < 253u) {
    *p = c + 1;
    return;
  }
  countUpSlow(w);
}
inline void GC::countDown(uintptr_t w) {
  uint32_t* p = reinterpret_cast<uint32_t*>((w & ~uintptr_t{7}) + 8);
  uint32_t c = *p;
  if (c & RefCountedObject::kSticky) return;
  // A count of 2 or more: the release only takes one off; reaching zero goes to the table.
  if ((c & 0xFF) > 2u) {
    *p = c - 1;
    return;
  }
  countDownSlow(w);
}

inline void GC::countDownReaped(uintptr_t w) {
  auto* o = reinterpret_cast<RefCountedObject*>(w & ~uintptr_t{7});
  uint32_t* p = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(o) + 8);
  uint32_t c = *p;
  if (c & RefCountedObject::kSticky) return;
  if ((c & 0xFF) > 2u) {
    *p = c - 1;
    return;
  }
  // A count of one, unpinned: the turn after this one frees it, if no other release has taken that turn.
  if ((c & (0xFFu | RefCountedObject::kPinned)) == 2u && !handed_ && of(o) == this) {
    *p = c - 1;
    handed_ = o;
    return;
  }
  countDownSlow(w);
}

inline void retainCountedRef(void* slot) {
  uintptr_t w = *static_cast<uintptr_t*>(slot);
  if (w >= 8) GC::countUp(w);
}
inline void releaseCountedRef(void* slot) {
  uintptr_t w = *static_cast<uintptr_t*>(slot);
  *static_cast<uintptr_t*>(slot) = 0;
  if (w >= 8) GC::countDown(w);
}
inline void clearCountedPointer(void* field) {
  uintptr_t w = *static_cast<uintptr_t*>(field);
  if (w >= 8) GC::countDown(w);
  *static_cast<uintptr_t*>(field) = 0;
}

inline void GC::storeCountedPointer(GC* gc, const void* container, void* field, const void* value) {
  // 1. Barrier: a cleared field gives the marking nothing to find (a black
  // container holding less stays black), as storeCountedPointerAt has it.
  uintptr_t nw = reinterpret_cast<uintptr_t>(value);
  if (gc->marking_ && nw >= 8) gc->barrierStore(container, value);
  // 2-4. Release the old value, store, retain the new one.
  uintptr_t old = *static_cast<uintptr_t*>(field);
  if (old >= 8) countDown(old);
  *static_cast<uintptr_t*>(field) = nw;
  if (nw >= 8) countUp(nw);
}

inline void GC::storePointer(GC* gc, const void* container, void* field, const void* value) {
  if (gc->marking_) gc->barrierStore(container, value);
  *static_cast<const void**>(field) = value;
}

template <class T>
inline void BarrierPointer<T>::set(GC* gc, const void* container, T* value) {
  GC::storePointer(gc, container, &ptr_, value);
}
template <class T>
inline void BarrierPointer<T>::setAt(T* value) {
  GC::storePointerAt(&ptr_, value);
}
template <class T>
inline void CountedBarrierPointer<T>::set(GC* gc, const void* container, T* value) {
  GC::storeCountedPointer(gc, container, &word_, value);
}
template <class T>
inline void CountedBarrierPointer<T>::setAt(T* value) {
  GC::storeCountedPointerAt(&word_, value);
}
template <class T>
inline void CountedBarrierPointer<T>::setFresh(T* value) {
  word_ = reinterpret_cast<uintptr_t>(value);
  if (word_ >= 8) GC::countUp(word_);
}
template <class T>
inline void CountedBarrierPointer<T>::clear() {
  clearCountedPointer(&word_);
}

}  // namespace qz
