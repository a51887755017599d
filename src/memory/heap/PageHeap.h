#pragma once
// The process-wide page heap: the single source of 4 KB pages for every
// collector and for FixedMalloc. It keeps the heap inside a hard and a soft
// limit, asks listeners to free memory when it runs short, tells them of
// status changes, and turns a request it cannot meet into the
// out-of-memory abort (see EnterFrame.h).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory/heap/HeapConfig.h"
#include "memory/heap/Locks.h"

namespace qz {

class FixedMalloc;
class GC;
class MemProtectList;
class BlockStore;
class HeapClientList;
struct HeapBlock;

/// Memory status of the heap. `None` is only used for the (None, None)
/// pair that asks a listener to free memory without a status change.
enum class MemoryStatus : int32_t { None = 0, Normal = 1, SoftLimit = 2, Aborted = 3 };

/// Told of free-memory requests (None, None) and status changes. May add
/// or remove listeners, allocate and free from inside the call; the heap
/// lock is not held while it runs.
class MemoryStatusListener {
 public:
  virtual ~MemoryStatusListener() = default;
  virtual void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) = 0;
};

/// Process-wide memory-system globals. `pageHeap` is null while there is
/// no heap; `fixedMalloc` is published by FixedMalloc's construction.
struct MemorySystemGlobals {
  std::atomic<FixedMalloc*> fixedMalloc{nullptr};
  std::atomic<PageHeap*> pageHeap{nullptr};
  std::atomic<bool> initialised{false};
  std::atomic<uint64_t> leakedBytes{0};  ///< FixedMalloc bytes left at the last teardown.
};
MemorySystemGlobals& memoryGlobals();

/// Sets the initialised flag and clears the spin lock, once per process.
void initMemorySystemGlobals();
/// Clears both again after a teardown.
void resetMemorySystemGlobals();

/// Page heap. One instance at a time, in static storage; created by
/// `create` and torn down by `destroyGlobal` or by the last frame leaving an
/// aborted heap. Invariant: pages in use + free pages = table pages, and the
/// heap size never stays above the hard limit outside the abort.
class PageHeap {
 public:
  static constexpr size_t kPageSize = 4096;

  /// allocPages flags; other bits have no effect.
  static constexpr uint32_t kExpand = 1;      ///< The heap may grow.
  static constexpr uint32_t kZero = 2;        ///< Zero the pages.
  static constexpr uint32_t kCanFail = 8;     ///< Null instead of the abort.
  static constexpr uint32_t kNoSignals = 0x10;///< No memory signals for this request.

  /// Builds the heap in static storage (expanding by the initial size) and
  /// publishes it. Ends the process when the initial expansion fails.
  /// Callable only while there is no heap; the caller holds
  /// memorySystemSpinLock() (or no other thread uses the runtime yet).
  static PageHeap* create(const PageHeapConfig& config);
  /// Under the memory-system spin lock, tears the published heap down.
  /// Returns the bytes still allocated in FixedMalloc (0 with no heap).
  static size_t destroyGlobal();
  /// The published heap, or null.
  static PageHeap* instance() noexcept {
    return memoryGlobals().pageHeap.load(std::memory_order_acquire);
  }

  /// Page-aligned run of `pages` pages whose address is a multiple of
  /// `alignment` pages, or null (only with kCanFail). Without kCanFail a
  /// request that cannot be met is the out-of-memory abort. Any thread.
  void* allocPages(size_t pages, uint32_t flags = kExpand, size_t alignment = 1);
  /// Returns a run from allocPages; its pages are zeroed. Null is ignored.
  void freePages(void* address);

  void registerCollector(GC* gc);
  void unregisterCollector(GC* gc);
  void addStatusListener(MemoryStatusListener* listener);
  void removeStatusListener(MemoryStatusListener* listener);
  /// Calls `fn` for each registered collector (heap lock released around
  /// each call, like a listener walk).
  void forEachCollector(void (*fn)(GC* gc, void* context), void* context);

  /// The memory status; read without the heap lock.
  MemoryStatus status() const noexcept { return status_.load(std::memory_order_acquire); }

  /// The free-memory request for `pages` pages. Heap lock held.
  void freeMemory(size_t pages);
  /// Takes the heap lock and asks for bytes / 4096 pages; 0xFFFFFFFF asks
  /// every listener once (the system's low-memory warning).
  void freeMemoryBytes(size_t bytes);

  void addExternalMemory(size_t bytes);
  void removeExternalMemory(size_t bytes);

  /// Retry hook of runtimeAlloc after a failed system allocation: attempt 0
  /// asks listeners to free memory, any later attempt aborts.
  void releaseMemoryFor(size_t bytes, int attempt);

  /// The out-of-memory abort, from inside the heap (lock held) or outside:
  /// status Aborted, "error: out of memory", heap lock released; then the
  /// process ends with the configured exit code, or ends (abort) when the
  /// thread has no registered frame; otherwise the frame's unwind hooks run
  /// and AbortUnwind is thrown to it. Listeners hear of it when the first
  /// frame is left.
  [[noreturn]] void abortOutOfMemory();
  /// Write their text, then abortOutOfMemory.
  [[noreturn]] void abortTooLargeAllocation();
  [[noreturn]] void abortInconsistentHeap(const char* text);

  /// Leaves a registered frame (its destructor calls this).
  static void leaveFrame(PageHeap* heap, EnterFrame* frame);

  // ---- Block store lookups (heap lock held by the caller) ----------------
  /// Size in pages of the block or large region starting at `address`, 0
  /// when none does.
  size_t blockSize(const void* address) const;
  /// First entry of the block that contains `address`, or null outside the
  /// table. See internal/BlockStore.h for HeapBlock.
  const HeapBlock* blockContaining(const void* address) const;
  /// Writes the heap picture; returns the total reserved bytes.
  size_t dumpRegions() const;

  // ---- Heap lock ----------------------------------------------------------
  void lockHeap() noexcept;
  void unlockHeap() noexcept;
  bool heapLockHeldByThisThread() const noexcept;

  // ---- Thread keys --------------------------------------------------------
  EnterFrame* currentEnterFrame() const noexcept;
  void setCurrentEnterFrame(EnterFrame* frame) noexcept;
  MemProtectList* currentMemProtectList() const noexcept;
  void setCurrentMemProtectList(MemProtectList* list) noexcept;

  // ---- Figures and configuration -----------------------------------------
  /// Table entries - decommitted + large-region pages + external pages.
  size_t heapSize() const;
  /// The same without external memory.
  size_t heapSizeWithoutExternal() const;
  size_t pagesInUse() const;
  size_t peakHeapBytes() const;
  uint64_t externalBytes() const;
  int32_t enteredFrameCount() const;
  /// A copy of the live configuration.
  PageHeapConfig config() const;
  void setHardLimit(uint64_t pages);
  void setSoftLimit(uint64_t pages);
  void setCollectorStats(bool on);
  void setVerbose(bool on);
  void setSweepReport(bool on);
  /// Whether decommit passes give free pages back to the system.
  void setDecommit(bool on);
  /// PageHeapConfig::parseOption on the live copy.
  bool parseOption(const char* option, bool& malformed, const char* nextArg);

  /// Settings holders keep an aborted heap alive until they go.
  void addSettingsHolder();
  void removeSettingsHolder();
  int32_t settingsHolders() const;

  /// The embedded allocator (null until FixedMalloc is wired in).
  FixedMalloc* fixedMalloc() const noexcept { return fixedMalloc_; }

  /// Internal: construction and teardown happen in static storage.
  PageHeap();
  ~PageHeap();
  PageHeap(const PageHeap&) = delete;
  PageHeap& operator=(const PageHeap&) = delete;

  // Used by the block store.
  void* allocBlock(size_t pages, bool expand, bool& needsZeroing, size_t alignment);
  void releaseBlock(void* address);
  void decommitPass();

 private:
  friend class BlockStore;
  friend class EnterFrame;
  void setStatus(MemoryStatus newStatus);
  void checkLimits();
  void checkReturnToNormal();
  void teardown();
  size_t heapSizeLocked() const;
  size_t walkListeners(MemoryStatus oldStatus, MemoryStatus newStatus, size_t startSize, size_t pages,
                       bool freeRequest);
  [[noreturn]] void abortOutOfMemoryInternal();

  BlockStore* store_ = nullptr;               ///< In the heap's static storage.
  FixedMalloc* fixedMalloc_ = nullptr;        ///< In the heap's static storage.
  uint64_t externalBytes_ = 0;                ///< Heap lock.
  SpinLock heapLock_;
  std::atomic<uint64_t> heapLockOwner_{0};    ///< Thread tag of the holder, 0 when free.
  PageHeapConfig config_;                     ///< Live copy; heap lock.
  HeapClientList* collectors_ = nullptr;      ///< In static storage; heap lock.
  HeapClientList* listeners_ = nullptr;       ///< In static storage; heap lock.
  pthread_key_t frameKey_{};
  pthread_key_t memProtectKey_{};
  bool frameKeyCreated_ = false;
  bool memProtectKeyCreated_ = false;
  std::atomic<MemoryStatus> status_{MemoryStatus::Normal};
  int32_t enteredFrames_ = 0;                 ///< Memory-system spin lock.
  std::atomic<int32_t> settingsHolders_{0};
  bool memorySignals_ = true;                 ///< Heap lock.
  bool statusChangeInProgress_ = false;       ///< Heap lock.
  bool abortNotified_ = false;                ///< Heap lock.
};

/// Resident private pages of the process (from /proc/self/smaps).
size_t privateResidentPages();

/// Formats at most 1023 characters and writes them to the log output.
void memoryLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A field and its cookie-guarded copy disagree: ends the process at once.
[[noreturn]] void integrityCheckFailed();
/// The twin trap for detected corruption elsewhere.
[[noreturn]] void integrityTrap();

}  // namespace qz
