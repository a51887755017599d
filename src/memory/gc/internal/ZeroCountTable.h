#pragma once
// Deferred reference counting: objects whose count dropped to zero wait here
// until a reap frees those that no stack word points into.

#include <cstddef>
#include <cstdint>

#include "memory/gc/ReapKinds.h"

namespace qz {

class GC;
class RefCountedObject;

class ZeroCountTable {
 public:
  static constexpr uint32_t kSegmentEntries = 512;
  static constexpr uint32_t kMaxSegments = 2048;
  static constexpr uint32_t kMaxEntries = kSegmentEntries * kMaxSegments;

  ZeroCountTable(GC* gc, bool enabled);
  ~ZeroCountTable();

  /// Records an object whose count has just reached zero.
  void add(RefCountedObject* obj) {
    if (top_ < limit_) {
      uint32_t w = wordOf(obj);
      *top_++ = obj;
      setWord(obj, (w & ((uint32_t(reaping_) << 29) | 0x500000FFu)) | (count_ << 8) | 0x80000000u);
      ++count_;
      return;
    }
    addSlow(obj);
  }
  /// Takes an object out of the table (count kept).
  void remove(RefCountedObject* obj);
  /// Nulls the slot of the entry encoded in `word`.
  void clearSlot(uint32_t word) {
    uint32_t index = (word >> 8) & 0xFFFFF;
    RefCountedObject** slot = &segments_[index >> 9][index & 511];
    *slot = nullptr;
    // The newest entries give their room back (an object stored soon after it was made, as most are): the table
    // then fills, and reaps come, at the pace of the objects that die, not of those made. Not while a reap pops
    // or a sweep keeps the table aside. An empty current segment gives back nothing: the slot before it is the
    // older segment's, whatever the addresses.
    if (slot + 1 != top_ || top_ == bottom_ || reaping_ || sweepMode_) return;
    do {
      --top_;
      --count_;
    } while (top_ > bottom_ && top_[-1] == nullptr);
  }
  /// Frees recorded objects no stack word points into. With a time budget
  /// (nanoseconds, 0 for none) the reap stops when it is spent and leaves
  /// the entries it has not reached recorded for a later reap, which scans
  /// the stack again.
  void reap(bool scanStack, uint64_t budgetNanos = 0);
  /// The reaps the collector starts by itself (the table's growth, entry and
  /// leave) last no longer than this.
  static constexpr uint64_t kBoundedReapNanos = 1000000;
  void beginSweepMode();
  void endSweepMode();
  /// Out-of-memory abort: entries stay recorded.
  void abandon();
  void releaseSpareSegments();
  bool reaping() const { return reaping_; }
  /// Records an object the running reap's stack scan pinned, so that the pin
  /// is taken off when the reap ends. False when no page could be had (the
  /// pin then stays until the object's next entry into the table).
  bool notePinned(void* obj) { return push(pinnedByScan_, obj); }
  uint32_t count() const { return count_; }
  /// Test seam: a bounded reap stops after this many objects instead of by
  /// the clock (0: off).
  void setReapLimitForTesting(uint32_t objects) { reapLimit_ = objects; }

  // Raw access (see CountOps): the object may already be destroyed. In line: every count that reaches zero and
  // every counted object made passes through add.
  static uint32_t wordOf(RefCountedObject* o) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(o) + 8); }
  static void setWord(RefCountedObject* o, uint32_t w) {
    *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(o) + 8) = w;
  }
  static constexpr uint32_t kPinnedWord = 1u << 29;  ///< RefCountedObject::kPinned
  /// gcDestroyReaped. Only this object: a destructor that destroys another one zeroes that as ever.
  static void destroyReaped(GC* gc, RefCountedObject* obj);
  /// gcAddReapKind's table.
  bool addKind(const void* vtable, ReapRelease release);

 private:
  /// The reap itself, after the checks; a reap that scans the stack runs it
  /// as a collector entry.
  void reapPinned(bool scanStack, uint64_t budgetNanos);
  /// Object pointers kept in pages of the table's own storage (spare
  /// segments, else the page heap, may fail), so that a reap never calls
  /// malloc. Word 0 of every page links to the next page.
  struct PageList {
    void** head = nullptr;
    void** tail = nullptr;
    uint32_t used = 0;  ///< entries in the tail page, link word included
  };
  static constexpr uint32_t kPageListWords = 512;
  bool push(PageList& list, void* obj);
  template <class F> static void forEach(const PageList& list, F&& f) {
    for (void** page = list.head; page; page = static_cast<void**>(page[0])) {
      uint32_t n = page == list.tail ? list.used : kPageListWords;
      for (uint32_t i = 1; i < n; ++i) f(page[i]);
    }
  }
  /// Gives the list's pages to the spare chain and empties it.
  void drop(PageList& list);

  void addSlow(RefCountedObject* obj);
  bool addSegment();
  RefCountedObject** takeSegment();
  void pinScan(bool scanStack);
  GC* gc_;
  RefCountedObject*** segments_;  ///< 2048 segment pointers
  uint32_t cursor_ = 0;           ///< next free segment-table entry
  bool reaping_ = false;
  bool enabled_;
  uint32_t growthBudget_ = 0;
  RefCountedObject** bottom_ = nullptr;
  RefCountedObject** top_ = nullptr;
  RefCountedObject** limit_ = nullptr;
  uint32_t count_ = 0;
  bool sweepMode_ = false;
  RefCountedObject** savedBottom_ = nullptr;
  RefCountedObject** savedTop_ = nullptr;
  RefCountedObject** savedLimit_ = nullptr;
  uint32_t savedCount_ = 0;
  void** spare_ = nullptr;  ///< chain of spare segment pages (first word links)
  PageList pinList_;        ///< objects a reap found pinned; they become the table
  PageList pinnedByScan_;   ///< objects the reap's stack scan pinned
  uint32_t reapLimit_ = 0;
  /// The kinds a reap releases without their destructor, by their virtual table (null: free). Every object
  /// reaped that is of none of them pays a compare for each: two, for the plain objects and the arrays.
  struct Kind {
    const void* vtable = nullptr;
    ReapRelease release = nullptr;
  };
  static constexpr uint32_t kMaxKinds = 2;
  Kind kinds_[kMaxKinds];
  friend class GC;
};

}  // namespace qz
