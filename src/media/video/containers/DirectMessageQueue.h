#pragma once
// While a stream plays with a buffer time of zero, messages from the network
// wait here per channel in time order and the decode side takes each one
// when its time has come. Filled on the network thread, drained by the
// decode side; one lock.

#include <cstdint>
#include <memory>

#include "media/video/containers/MessageList.h"
#include "media/video/containers/RtmpMessage.h"
#include "memory/heap/Locks.h"

namespace qz::media {

/// What the direct queue reads of its stream.
class DirectQueueHost {
 public:
  /// A play2 transition is pending and the stream has not started playing:
  /// what arrives belongs to the old stream.
  virtual bool waitingForTransition() const = 0;
  /// A monotonic clock in milliseconds.
  virtual uint32_t monotonicNow() = 0;

 protected:
  ~DirectQueueHost() = default;
};

class DirectMessageQueue {
 public:
  static constexpr int32_t kChannels = 4;

  explicit DirectMessageQueue(DirectQueueHost* host);
  ~DirectMessageQueue();
  DirectMessageQueue(const DirectMessageQueue&) = delete;
  DirectMessageQueue& operator=(const DirectMessageQueue&) = delete;

  /// Takes ownership. A message older than its channel's tail starts that
  /// channel afresh (the stream jumped back). True when queued.
  bool insert(std::unique_ptr<RtmpMessage> message);
  /// The head of `channel` when its time has come by `timeMs`; for video
  /// the latest due frame, passing over disposable frames that are late.
  std::unique_ptr<RtmpMessage> take(MessageChannel channel, uint32_t timeMs);
  /// Destroys every message; no insertion is remembered.
  void clear();
  /// Over all four lists.
  uint32_t duration() const;
  double channelBytes(MessageChannel channel) const;
  uint32_t channelDuration(MessageChannel channel) const;
  /// Milliseconds since the last insertion; 0 when there was none.
  uint32_t sinceLastInsert() const;
  RtmpMessage* head(MessageChannel channel) const { return lists_[int(channel)].head; }

  /// Guards every field and list.
  mutable TMutex lock;
  /// The stream plays through this queue (its buffer time is zero).
  uint8_t directMode = 0;
  /// Set by the stream when buffering starts; cleared by a play's reset.
  uint8_t waitForKeyframe = 0;

 private:
  DirectQueueHost* host_;  ///< The owning stream; outlives the queue.
  MessageList lists_[kChannels];
  uint32_t lastInsert_ = 0;  ///< Monotonic ms; 0 none.
};

}  // namespace qz::media
