/*
 * Moves a fixed set of frame records between a free list and a list sorted by time. push fills a
 * free record and files it, take copies the first due frame out and frees its record, and
 * dropStale and clear hand unseen frames back to the owner. One lock guards both lists, the stale
 * count and the last-taken time. Frames going back to the owner are first unlinked under the lock,
 * then released without it, then recycled under it again.
 */
#include "media/video/decode/DecodedFrameQueue.h"

#include <algorithm>
#include <new>

namespace qz::media {

namespace {
constexpr int32_t kTakeNow = 2147483647;
}

DecodedFrameQueue* DecodedFrameQueue::create(CodecWrapper* owner, uint32_t capacity) {
  DecodedFrameQueue* q = new (std::nothrow) DecodedFrameQueue(owner, capacity);
  if (!q) return nullptr;
  // Without an owner there are no records, so push finds the free list empty and refuses each
  // frame.
  const uint32_t records = owner ? capacity : 0;
  try {
    // Both lists have room for every record, so nothing allocates later.
    q->sorted_.reserve(std::max<uint32_t>(8, records));
    q->free_.reserve(std::max<uint32_t>(8, records));
    for (uint32_t i = 0; i < records; ++i) q->free_.push_back(new DecodedVideoFrame());
  } catch (const std::bad_alloc&) {
    // The destructor frees the records made so far, so a failure halfway leaks nothing.
    delete q;
    return nullptr;
  }
  return q;
}

DecodedFrameQueue::~DecodedFrameQueue() {
  for (auto* list : {&free_, &sorted_}) {
    while (!list->empty()) {
      DecodedVideoFrame* r = list->back();
      list->pop_back();
      if (owner_) owner_->releaseVideoFrame(*r);
      delete r;
    }
  }
}

bool DecodedFrameQueue::push(const DecodedVideoFrame& frame, int32_t playTime) {
  {
    ScopedCriticalSection guard(lock_);
    if (sorted_.size() > capacity_ || free_.empty()) return false;
    DecodedVideoFrame* r = free_.back();
    free_.pop_back();
    *r = frame;
    if (sorted_.empty() || frame.timeMs >= sorted_.back()->timeMs) {
      sorted_.push_back(r);
    } else {
      // After the last frame not later than this one; equal times keep
      // their arrival order.
      auto at = std::upper_bound(sorted_.begin(), sorted_.end(), frame.timeMs,
                                 [](int32_t t, const DecodedVideoFrame* f) { return t < f->timeMs; });
      sorted_.insert(at, r);
      // A late frame filed before others returns without a stale pass; the next in-order push or
      // timed take makes one.
      return true;
    }
  }
  dropStale(playTime);
  return true;
}

DecodedVideoFrame* DecodedFrameQueue::unlinkStale(int32_t t) {
  ScopedCriticalSection guard(lock_);
  // The first frame is stale once the second is due: with frames at 0, 40 and 80 and t at 50,
  // frame 0 goes, and frame 40 stays because 80 is still ahead. The last queued frame is never
  // dropped here.
  if (sorted_.size() < 2 || sorted_[1]->timeMs > t) return nullptr;
  DecodedVideoFrame* r = sorted_.front();
  sorted_.erase(sorted_.begin());
  return r;
}

void DecodedFrameQueue::recycle(DecodedVideoFrame* record, bool stale) {
  ScopedCriticalSection guard(lock_);
  *record = DecodedVideoFrame{};
  free_.push_back(record);
  if (stale) ++stale_;
}

void DecodedFrameQueue::dropStale(int32_t t) {
  // The record is out of both lists while the owner has it, so the lock
  // can be left for the call.
  while (DecodedVideoFrame* r = unlinkStale(t)) {
    if (owner_) owner_->releaseVideoFrame(*r);
    recycle(r, true);
  }
}

bool DecodedFrameQueue::take(int32_t t, DecodedVideoFrame& out, bool force) {
  // This runs before the lock is taken, because dropStale locks for itself and must call the owner
  // with the lock free.
  if (t != kTakeNow) dropStale(t);
  ScopedCriticalSection guard(lock_);
  if (sorted_.empty()) return false;
  DecodedVideoFrame* r = sorted_.front();
  if (t != kTakeNow && !force) {
    // Not before the midpoint between the previous frame and this one.
    const int32_t midpoint = int32_t(uint32_t(lastTaken_) + uint32_t(r->timeMs)) >> 1;
    // With the last frame taken at 40 and the next at 80, the next is handed out from 60 on.
    if (t < midpoint) return false;
  }
  sorted_.erase(sorted_.begin());
  // The resources now belong to the caller's copy; the record is blanked before reuse so that the
  // queue cannot give them back a second time.
  out = *r;
  lastTaken_ = r->timeMs;
  *r = DecodedVideoFrame{};
  free_.push_back(r);
  return true;
}

void DecodedFrameQueue::clear() {
  if (!owner_) return;
  for (;;) {
    DecodedVideoFrame* r = nullptr;
    {
      ScopedCriticalSection guard(lock_);
      if (sorted_.empty()) break;
      r = sorted_.back();
      sorted_.pop_back();
    }
    owner_->releaseVideoFrame(*r);
    // Not counted as stale: these frames were cleared, not overtaken.
    recycle(r, false);
  }
  ScopedCriticalSection guard(lock_);
  lastTaken_ = 0;
}

uint32_t DecodedFrameQueue::freeRecords() {
  ScopedCriticalSection guard(lock_);
  return uint32_t(free_.size());
}

uint32_t DecodedFrameQueue::queuedFrames() {
  ScopedCriticalSection guard(lock_);
  return uint32_t(sorted_.size());
}

int32_t DecodedFrameQueue::staleCount() {
  ScopedCriticalSection guard(lock_);
  return stale_;
}

int32_t DecodedFrameQueue::lastTakenTime() {
  ScopedCriticalSection guard(lock_);
  return lastTaken_;
}

}  // namespace qz::media
