#pragma once
// Decoded pictures between the video decode thread and the presentation,
// in presentation-time order. A picture that a later one has overtaken at
// the presentation's clock is given back unseen; a picture is not shown
// before the midpoint between the previous picture's time and its own.
//
// Every frame record is made at creation and recycled. The queue's lock is
// never held while the owner takes a frame's resources back: that call
// takes the engine's decoder lock, which the video thread holds while it
// pushes.

#include <cstdint>
#include <vector>

#include "media/video/decode/CodecWrapper.h"
#include "memory/heap/Locks.h"

namespace qz::media {

class DecodedFrameQueue {
 public:
  /// `capacity` empty records; none without an owner (whose
  /// `releaseVideoFrame` takes frames' resources back). Null without memory.
  static DecodedFrameQueue* create(CodecWrapper* owner, uint32_t capacity);
  /// Gives every record to the owner (an empty one names no decoder, so
  /// the owner does nothing with it) and frees it. No other thread may use
  /// the queue any more.
  ~DecodedFrameQueue();
  DecodedFrameQueue(const DecodedFrameQueue&) = delete;
  DecodedFrameQueue& operator=(const DecodedFrameQueue&) = delete;

  /// Queues a copy of `frame`, then drops what is stale at `playTime`.
  /// False when every record is in use.
  bool push(const DecodedVideoFrame& frame, int32_t playTime);
  /// While a second frame is due at `t`, the first is given back to the
  /// owner and counted as stale.
  void dropStale(int32_t t);
  /// The frame due at `t` into `out` (2147483647: the first one at once,
  /// `force`: the first one after dropping stale ones); false when none is.
  bool take(int32_t t, DecodedVideoFrame& out, bool force);
  /// Gives every queued frame back to the owner; the last-taken time
  /// becomes 0.
  void clear();

  uint32_t freeRecords();
  uint32_t queuedFrames();
  int32_t staleCount();
  int32_t lastTakenTime();

 private:
  DecodedFrameQueue(CodecWrapper* owner, uint32_t capacity) : capacity_(capacity), owner_(owner) {}

  /// Takes the first frame out of the sorted list, when `stale` a second
  /// one is due at `t`; the caller gives it back and then recycles it.
  DecodedVideoFrame* unlinkStale(int32_t t);
  void recycle(DecodedVideoFrame* record, bool stale);

  std::vector<DecodedVideoFrame*> sorted_;  ///< Ascending by time; records owned.
  std::vector<DecodedVideoFrame*> free_;    ///< Records owned.
  TMutex lock_;
  const uint32_t capacity_;
  CodecWrapper* const owner_;  ///< Not owned.
  int32_t lastTaken_ = 0;
  int32_t stale_ = 0;
};

}  // namespace qz::media
