#include "memory/gc/internal/MarkStack.h"

#include "memory/gc/internal/PageSource.h"

namespace qz {

MarkStack::MarkStack(PageHeap* heap, uintptr_t inactive) : heap_(heap), inactive_(inactive) {
  segment_ = newSegment(false);
  segment_[0] = 0;
  segment_[1] = 0;
  base_ = top_ = segment_ + 2;
  limit_ = segment_ + 2 + kItemsPerSegment;
}

MarkStack::~MarkStack() {
  clear();
  gcFreePages(heap_, segment_, 1);
  if (spare_) gcFreePages(heap_, spare_, 1);
}

uintptr_t* MarkStack::newSegment(bool mayFail) {
  if (spare_) {
    uintptr_t* s = spare_;
    spare_ = nullptr;
    return s;
  }
  // Growing, the stack takes a page that runs no collection: pushes come from
  // the barriers and the marking, in the middle of the collector's own work.
  return static_cast<uintptr_t*>(mayFail ? gcAllocQuietPage(heap_) : gcAllocPages(heap_, 1, false, false));
}

bool MarkStack::push(const uintptr_t* words, size_t n) {
  if (failPushes_) {
    --failPushes_;
    return false;
  }
  if (top_ + n > limit_) {
    uintptr_t* s = newSegment(true);
    if (!s) return false;
    segment_[0] = reinterpret_cast<uintptr_t>(top_);
    s[0] = 0;
    s[1] = reinterpret_cast<uintptr_t>(segment_);
    olderItems_ += static_cast<size_t>(top_ - base_);
    ++olderSegments_;
    segment_ = s;
    base_ = top_ = s + 2;
    limit_ = s + 2 + kItemsPerSegment;
  }
  for (size_t i = 0; i < n; ++i) top_[i] = words[i];
  top_ += n;
  return true;
}

void MarkStack::settle() {
  while (top_ == base_ && segment_[1] != 0) {
    uintptr_t* prev = reinterpret_cast<uintptr_t*>(segment_[1]);
    if (!spare_) spare_ = segment_;
    else gcFreePages(heap_, segment_, 1);
    segment_ = prev;
    base_ = prev + 2;
    limit_ = prev + 2 + kItemsPerSegment;
    top_ = reinterpret_cast<uintptr_t*>(prev[0]);
    olderItems_ -= static_cast<size_t>(top_ - base_);
    --olderSegments_;
  }
}

void MarkStack::clear() {
  while (segment_[1] != 0) {
    uintptr_t* prev = reinterpret_cast<uintptr_t*>(segment_[1]);
    if (!spare_) spare_ = segment_;
    else gcFreePages(heap_, segment_, 1);
    segment_ = prev;
  }
  base_ = top_ = segment_ + 2;
  limit_ = segment_ + 2 + kItemsPerSegment;
  olderItems_ = 0;
  olderSegments_ = 0;
}

bool MarkStack::takeAll(MarkStack& from) {
  if (from.empty()) return true;
  settle();  // no chain of emptied segments under what arrives
  // Hang `from`'s chain under ours: its newest segment becomes our current,
  // its oldest segment's predecessor becomes our current segment.
  // The page this stack let go of when its last arrival emptied serves as
  // `from`'s new segment: every slice moves the barrier stack here, and a
  // page taken and given back to the heap each time costs more than the move.
  uintptr_t* fresh = spare_ ? newSegment(true) : from.newSegment(true);
  if (!fresh) return false;
  uintptr_t* oldest = from.segment_;
  while (oldest[1] != 0) oldest = reinterpret_cast<uintptr_t*>(oldest[1]);
  segment_[0] = reinterpret_cast<uintptr_t>(top_);
  oldest[1] = reinterpret_cast<uintptr_t>(segment_);
  olderItems_ += static_cast<size_t>(top_ - base_) + from.olderItems_;
  olderSegments_ += 1 + from.olderSegments_;
  segment_ = from.segment_;
  base_ = from.base_;
  top_ = from.top_;
  limit_ = from.limit_;
  fresh[0] = 0;
  fresh[1] = 0;
  from.segment_ = fresh;
  from.base_ = from.top_ = fresh + 2;
  from.limit_ = fresh + 2 + kItemsPerSegment;
  from.olderItems_ = 0;
  from.olderSegments_ = 0;
  return true;
}

bool MarkStack::takeOlderSegments(MarkStack& from, size_t minOlder) {
  if (from.olderSegments_ < minOlder || from.olderSegments_ == 0) return false;
  settle();  // no chain of emptied segments under what arrives
  // Every segment of `from` below its current one moves, newest on top: the
  // moved chain is found from its newest end, so the cost is the segments
  // moved, not the length of `from`.
  auto* newest = reinterpret_cast<uintptr_t*>(from.segment_[1]);
  uintptr_t* oldest = newest;
  while (oldest[1] != 0) oldest = reinterpret_cast<uintptr_t*>(oldest[1]);
  size_t moved = from.olderSegments_;
  size_t items = from.olderItems_;
  from.segment_[1] = 0;
  from.olderItems_ = 0;
  from.olderSegments_ = 0;
  size_t newestItems = static_cast<size_t>(reinterpret_cast<uintptr_t*>(newest[0]) - (newest + 2));
  segment_[0] = reinterpret_cast<uintptr_t>(top_);
  oldest[1] = reinterpret_cast<uintptr_t>(segment_);
  olderItems_ += static_cast<size_t>(top_ - base_) + items - newestItems;
  olderSegments_ += moved;
  segment_ = newest;
  base_ = newest + 2;
  top_ = reinterpret_cast<uintptr_t*>(newest[0]);
  limit_ = newest + 2 + kItemsPerSegment;
  return true;
}

}  // namespace qz
