#pragma once
// Stack-protected deferred frees. While a thread runs inside the runtime,
// FixedMalloc frees are recorded in the thread's MemProtectList instead of
// being carried out; a sweep releases only what no word of the thread's
// stack points into any more, and leaving the outermost MemProtectScope
// releases everything. A stale pointer held by a running call therefore
// never sees its memory reused.

#include <cstddef>
#include <cstdint>

namespace qz {

class FixedMalloc;

/// The calling thread's pending frees. Exists while the thread is inside at
/// least one MemProtectScope; used only by its own thread, so it takes no
/// lock. Invariant: every recorded free is carried out exactly once, by a
/// sweep that finds no stack word pointing into it or by the final flush.
class MemProtectList {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;
  /// Pending bytes at which a deferral sweeps first.
  static constexpr uint32_t kSweepBytes = 100000;

  /// The calling thread's list, or null outside every scope (or while
  /// suspended).
  static MemProtectList* current() noexcept;

  /// Records the free of `address`, an allocation of `owner`. Sweeps first
  /// when the list is full or holds kSweepBytes or more.
  void deferFree(void* address, FixedMalloc* owner);
  /// Releases every entry no stack word between the current stack pointer
  /// and the list's stack base points into; keeps the others.
  void sweep();
  /// Releases every entry without a scan.
  void flush();

  uint32_t pendingCount() const noexcept { return count_; }
  uint32_t pendingBytes() const noexcept { return pendingBytes_; }
  uint32_t capacity() const noexcept { return capacity_; }
  uint32_t nesting() const noexcept { return nesting_; }
  const void* stackBase() const noexcept { return stackBase_; }

 private:
  friend class MemProtectScope;
  struct Entry {
    uintptr_t address;
    size_t size;
    uintptr_t owner;  ///< FixedMalloc*; low bit is the keep mark of a sweep.
  };

  MemProtectList(void* stackBase, Entry* entries);
  ~MemProtectList() = default;
  static void scanStack(void* stackTop, void* list);
  static uint32_t sortAndDropRepeats(Entry* entries, uint32_t count);
  void sweepNow();
  void markFrom(const uintptr_t* low, const uintptr_t* high);
  void grow();
  void dropEntriesOfAGoneHeap();
  void release(uint32_t index);

  void* stackBase_;                    ///< Highest address a scan covers.
  uint32_t nesting_ = 0;
  uint32_t count_ = 0;
  uint32_t pendingBytes_ = 0;          ///< Since the last sweep.
  uint32_t capacity_ = kInitialCapacity;
  uint32_t generation_;                ///< FixedMalloc generation of the entries.
  Entry* entries_;                     ///< Owned; from the system allocator.
};

/// Brackets a thread's stay in the runtime (step 3 of the entry pattern).
/// Nested scopes share the thread's list; the outermost leave releases all
/// pending frees. Also leaves correctly when an abort unwinds through it.
class MemProtectScope {
 public:
  /// `stackBase`: highest stack address to scan; null means the top of the
  /// calling thread's stack.
  explicit MemProtectScope(void* stackBase = nullptr) { enter(stackBase); }
  ~MemProtectScope() { leave(); }
  MemProtectScope(const MemProtectScope&) = delete;
  MemProtectScope& operator=(const MemProtectScope&) = delete;

  /// Creates the thread's list if needed (OOM abort when that fails) and
  /// raises its nesting count.
  static void enter(void* stackBase);
  /// Lowers the nesting count; at the outermost level flushes and frees
  /// the list. Does nothing when the thread has no list.
  static void leave();
};

/// Takes the thread's list out of reach so that frees in between are
/// immediate; `*saved` receives it (null when there was none).
void suspendDeferredFrees(MemProtectList** saved);
/// Puts a list taken by suspendDeferredFrees back.
void resumeDeferredFrees(MemProtectList* saved);

/// The highest address of the calling thread's stack.
void* threadStackBase();

}  // namespace qz
