#pragma once
// Segmented stack of grey objects and of tagged work items (chunked ranges,
// exact-trace continuations). Segments are 4 KB pages: word 0 the top saved
// when the segment was left, word 1 the previous segment, 510 item words.

#include <cstddef>
#include <cstdint>

namespace qz {

class PageHeap;

/// Item kinds: a tagged item's top word is kind * 4 + 2.
enum MarkItemKind : uintptr_t {
  kItemContinuation = 1,  ///< cursor*4+1, object|3, tag
  kItemStackRange = 2,    ///< owner|1, size|3, start|3, tag
  kItemLargeRest = 3,
  kItemRootRest = 4,
  kItemRootEnd = 5,       ///< root|1, tag
  kItemLargeEnd = 6,      ///< object|1, tag
};
constexpr uintptr_t markTag(MarkItemKind k) { return k * 4 + 2; }

class MarkStack {
 public:
  static constexpr size_t kItemsPerSegment = 510;

  MarkStack(PageHeap* heap, uintptr_t inactive);
  ~MarkStack();
  bool empty() const { return top_ == base_ && olderItems_ == 0; }
  size_t count() const { return static_cast<size_t>(top_ - base_) + olderItems_; }
  /// Pushes `n` words (bottom first) in one segment; false when no page.
  bool push(const uintptr_t* words, size_t n);
  bool pushObject(const void* obj) { uintptr_t w = reinterpret_cast<uintptr_t>(obj); return push(&w, 1); }
  /// Top word; the stack must not be empty.
  uintptr_t peek() { settle(); return top_[-1]; }
  /// Address of the word `back` below the top (0 = top word).
  uintptr_t* at(size_t back) { settle(); return top_ - 1 - back; }
  void pop(size_t n) { settle(); top_ -= n; }
  /// Drops every item (segments beyond the first are freed).
  void clear();
  /// Overwrites every item matching `pred(word)` ... see cancel users.
  template <class F> void forEachWord(F&& f) {
    uintptr_t* seg = segment_;
    uintptr_t* t = top_;
    while (seg) {
      for (uintptr_t* p = seg + 2; p < t; ++p) f(p);
      uintptr_t* prev = reinterpret_cast<uintptr_t*>(seg[1]);
      if (prev) t = reinterpret_cast<uintptr_t*>(prev[0]);
      seg = prev;
    }
  }
  /// Moves all items of `from` under this stack's items (kept in order).
  bool takeAll(MarkStack& from);
  /// Moves every segment of `from` below its current one, when it has at
  /// least `minOlder` of them.
  bool takeOlderSegments(MarkStack& from, size_t minOlder);
  size_t olderSegments() const { return olderSegments_; }
  uintptr_t inactive() const { return inactive_; }
  void setInactive(uintptr_t v) { inactive_ = v; }
  bool isTag(uintptr_t w) const { return (w & 3) == 2; }
  /// Test seam: the next `n` pushes fail, as when no page can be had.
  void failPushesForTesting(size_t n) { failPushes_ = n; }

 private:
  /// When the current segment is empty and an older one exists, step back.
  void settle();
  uintptr_t* newSegment(bool mayFail);
  PageHeap* heap_;
  uintptr_t* base_ = nullptr;     ///< first item slot of the current segment
  uintptr_t* top_ = nullptr;      ///< next free slot
  uintptr_t* limit_ = nullptr;
  uintptr_t* segment_ = nullptr;
  size_t olderItems_ = 0;
  size_t olderSegments_ = 0;
  uintptr_t* spare_ = nullptr;
  uintptr_t inactive_;
  size_t failPushes_ = 0;
};

}  // namespace qz
