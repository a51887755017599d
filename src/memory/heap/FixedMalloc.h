#pragma once
// FixedMalloc: the process-wide allocator for memory the collectors do not
// manage (engine objects, buffers, tables). Requests of up to 2016 bytes are
// served from 41 size classes that cut 4 KB page-heap pages into equal items;
// larger requests get whole pages. Beside it: runtimeAlloc/runtimeFree over
// the system allocator with one out-of-memory retry, and malloc-style
// functions for libraries that want that interface.
//
// Allocation flags (FixedMalloc and runtimeAlloc): kAllocZero zeroes the
// memory; kAllocMayFail returns null instead of taking the out-of-memory
// abort.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qz {

class PageHeap;
class MemProtectList;
struct FixedBlock;

inline constexpr uint32_t kAllocZero = 1;
inline constexpr uint32_t kAllocMayFail = 2;

/// Short-hold lock of the allocators (kept here so this header stays light).
class FixedSpinLock {
 public:
  void lock() noexcept;
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }
  void reset() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

/// Cuts single page-heap pages into items of one size. Every block is a
/// page whose first 64 bytes are its header; items follow. Invariants: a
/// block is on the all-blocks list while it holds an item in use; it is on
/// the free-items list exactly while it has a free or never-used item; list
/// links always point back (a link that does not ends the process).
/// A locked allocator (the ones inside FixedMalloc) may be used from any
/// thread; a standalone one takes no lock and its owner serialises it.
class FixedSizeAllocator {
 public:
  enum class Locking : uint8_t { None, SpinLock };

  FixedSizeAllocator() = default;
  /// A standalone allocator over `heap` (null: the process page heap).
  explicit FixedSizeAllocator(uint32_t itemSize, PageHeap* heap = nullptr);
  /// Releases every block (destroy).
  ~FixedSizeAllocator();
  FixedSizeAllocator(const FixedSizeAllocator&) = delete;
  FixedSizeAllocator& operator=(const FixedSizeAllocator&) = delete;

  /// Sets the allocator up empty. Item sizes are multiples of 8 from 8 to
  /// 2016. Callable only while it holds no block.
  void init(PageHeap* heap, uint32_t itemSize, Locking locking);

  /// One item; flags kAllocZero / kAllocMayFail. Null only with
  /// kAllocMayFail. Does not report to the memory sampler (FixedMalloc does).
  void* alloc(uint32_t flags = 0);
  /// Frees an item of this allocator (zeroed at once). Null is ignored.
  void free(void* item);
  /// Gives every block back to the page heap; items still in use are lost.
  void destroy();

  uint32_t itemSize() const noexcept { return itemSize_; }
  uint32_t itemsPerBlock() const noexcept { return itemsPerBlock_; }
  /// Items in use x item size over all blocks.
  size_t bytesInUse();
  /// Number of blocks held (for tests and leak figures).
  size_t blockCount();
  /// When `address` lies in the item area of one of its blocks: true with
  /// the containing item.
  bool findItem(const void* address, void** start);

  /// The item size recorded in the block that holds `item`.
  static uint32_t itemSizeOf(const void* item);
  /// The allocator that owns the block holding `item`.
  static FixedSizeAllocator* ownerOf(const void* item);

 private:
  friend class FixedMalloc;
  bool addBlock(uint32_t flags);
  void releaseBlock(FixedBlock* block);
  void lock() noexcept;
  void unlock() noexcept;

  PageHeap* heap_ = nullptr;          ///< Source of the pages; not owned.
  uint32_t partition_ = 0;            ///< Always 0.
  uint32_t itemsPerBlock_ = 0;
  uint32_t itemSize_ = 0;
  FixedBlock* firstBlock_ = nullptr;  ///< All blocks, oldest first.
  FixedBlock* lastBlock_ = nullptr;
  FixedBlock* firstFree_ = nullptr;   ///< Blocks with a free item; refilled ones first.
  Locking locking_ = Locking::None;
  FixedSpinLock lock_;                ///< Used only when locking_ is SpinLock.
};

/// The process-wide allocator for non-collected memory. Embedded in the
/// PageHeap, which calls init when it is built and teardown when it goes;
/// in between it is published as FixedMalloc::instance().
class FixedMalloc {
 public:
  static constexpr size_t kLargestItem = 2016;
  static constexpr int kClassCount = 41;
  static constexpr size_t kPageSize = 4096;
  /// Largest request allocPages accepts; beyond it the too-large abort.
  static constexpr size_t kLargestRequest = 0xFFFFEFFFu;

  FixedMalloc() = default;
  FixedMalloc(const FixedMalloc&) = delete;
  FixedMalloc& operator=(const FixedMalloc&) = delete;

  /// Sets the classes up over `heap` and publishes this instance.
  void init(PageHeap* heap);
  /// Releases every block and large region count, clears the construction
  /// record and unpublishes the instance. Outstanding items are gone.
  void teardown();

  /// The published instance, or null while there is no page heap.
  static FixedMalloc* instance() noexcept;

  /// `size` bytes (0 counts as 1); sizes above 2016 get whole pages.
  /// Without kAllocMayFail never null: exhaustion takes the OOM abort.
  void* alloc(size_t size, uint32_t flags = 0);
  /// Frees an allocation of this instance. Null is ignored. Deferred while
  /// the thread has a MemProtectList; nothing while frees are ignored.
  void free(void* p);
  /// Whole pages for `size` bytes. Above kLargestRequest the too-large abort.
  void* allocPages(size_t size, uint32_t flags = 0);
  /// Gives back a region from allocPages (immediately, no deferral).
  void freePages(void* p);
  /// Byte size of the heap block or large region starting at `p`, else 0.
  size_t pagedSize(const void* p);
  /// True with the allocation's range when `address` lies inside one.
  bool findAllocation(const void* address, void** start, size_t* size);
  /// Bytes in use over all classes plus the pages of large allocations.
  size_t bytesInUse();
  /// Usable size of an allocation: the item size, or the paged size for a
  /// page-aligned address; 0 for null.
  size_t sizeOf(const void* p);

  /// Records the range of an object about to be constructed in a fresh
  /// allocation, so that findAllocation answers for it before it is done.
  void setConstructionRecord(void* address, size_t size);
  /// Clears the record (only when a construction failed).
  void clearConstructionRecord();

  /// Releases `p` now, bypassing deferral and the frees-ignored switch.
  /// Used by MemProtectList when a deferred free comes due.
  void releaseNow(void* p);

  /// Process-wide switch set by the host when its final teardown begins:
  /// from then on every FixedMalloc free does nothing.
  static void setFreesIgnored(bool ignored) noexcept {
    freesIgnored_.store(ignored, std::memory_order_release);
  }
  static bool freesIgnored() noexcept { return freesIgnored_.load(std::memory_order_acquire); }

  /// Raised by every teardown: memory recorded under an older value went
  /// with its heap (a new heap may reuse the same addresses).
  static uint32_t generation() noexcept { return generation_.load(std::memory_order_acquire); }

  /// Item size of size class `index` (0 to 40).
  static uint32_t classItemSize(int index);
  /// Size class serving a request of `size` bytes (<= 2016).
  static int classIndexFor(size_t size);

 private:
  void freeItem(void* p);
  void rememberOwnRegion(void* p, size_t bytes);
  void forgetOwnRegion(void* p);
  bool findOwnRegion(uintptr_t address, void** start, size_t* size);

  PageHeap* heap_ = nullptr;                     ///< Owner; not owned.
  uint32_t partition_ = 0;                       ///< Always 0.
  FixedSizeAllocator classes_[kClassCount];
  FixedSpinLock constructionLock_;
  void* constructionAddress_ = nullptr;          ///< Guarded by constructionLock_.
  size_t constructionSize_ = 0;                  ///< Guarded by constructionLock_.
  FixedSpinLock largeLock_;
  size_t largePages_ = 0;                        ///< Guarded by largeLock_.
  // The page heap's block table does not cover allocations that got a
  // region of their own, so their ranges are kept here for findAllocation.
  struct OwnRegion {
    uintptr_t base;
    size_t bytes;
  };
  OwnRegion* ownRegions_ = nullptr;              ///< Guarded by largeLock_; system memory.
  uint32_t ownRegionCount_ = 0;                  ///< Guarded by largeLock_.
  uint32_t ownRegionCapacity_ = 0;               ///< Guarded by largeLock_.

  static std::atomic<bool> freesIgnored_;
  static std::atomic<uint32_t> generation_;
};

/// FixedMalloc::alloc without flags / FixedMalloc::free on the instance.
void* fixedNew(size_t size);
void fixedDelete(void* p);

/// System allocation with the out-of-memory retry: on failure (without
/// kAllocMayFail) asks the page heap to free memory once and tries again;
/// a second failure is the OOM abort. Safe on any thread.
void* runtimeAlloc(size_t size, uint32_t flags = 0);
/// The system free. Null is ignored.
void runtimeFree(void* p);
/// runtimeFree unless null; returns null for `p = freeIfNotNull(p)`.
void* freeIfNotNull(void* p);

/// Malloc-style functions over the FixedMalloc instance. They never fail:
/// an exhausted heap ends in the out-of-memory abort.
void* fixedMallocC(size_t size);
void* fixedCallocC(size_t count, size_t size);
void* fixedReallocC(void* p, size_t size);
void fixedFreeC(void* p);

}  // namespace qz
