#pragma once
// While a stream publishes, the camera's and the microphone's messages wait
// here for the connection's sender, bounded by a buffer time. When the
// network falls behind, disposable frames go first, then the video, then
// everything, and the queue reports "NetStream.Buffer.Full" and
// "NetStream.Buffer.Empty" at most once a second. Filled on the player
// thread, drained on the sender's thread; one lock, never held while an
// event is posted.

#include <cstdint>
#include <memory>

#include "media/video/containers/MessageList.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/containers/StreamStatusSink.h"
#include "memory/heap/Locks.h"

namespace qz::media {

class PublishMessageQueue;

/// One outgoing channel of the connection that pulls from a publish queue
/// (audio or video). The connection's channel type derives from it.
class PublishFeeder {
 public:
  virtual ~PublishFeeder() = default;
};

/// The connection a publish queue sends through.
class PublishConnection {
 public:
  /// The player's clock in milliseconds.
  virtual uint32_t now() = 0;
  /// An outgoing channel whose pulls call `queue.pull(channel)`; null when
  /// the connection has none to give.
  virtual std::unique_ptr<PublishFeeder> createFeeder(PublishMessageQueue& queue, int32_t channel) {
    (void)queue;
    (void)channel;
    return nullptr;
  }
  /// Messages wait: the sender's send event is signalled (and, on a peer
  /// connection, its send request raised).
  virtual void wakeSender() = 0;
  /// The connection's stream with this stream id; null when none.
  virtual StreamStatusSink* streamWithId(uint32_t streamId) {
    (void)streamId;
    return nullptr;
  }

 protected:
  ~PublishConnection() = default;
};

class PublishMessageQueue {
 public:
  /// Events are posted at most this often.
  static constexpr uint32_t kDispatchIntervalMs = 1000;

  /// Both feeders, stream id 0, then reset.
  explicit PublishMessageQueue(PublishConnection* connection);
  ~PublishMessageQueue();
  PublishMessageQueue(const PublishMessageQueue&) = delete;
  PublishMessageQueue& operator=(const PublishMessageQueue&) = delete;

  /// No pending events, waiting for a keyframe, nothing queued.
  void reset();
  /// Makes both feeders again (the connection changed).
  void recreateFeeders();
  /// Feeder 0 (audio) or 1 (video); null for any other index.
  PublishFeeder* feeder(int32_t index) const;
  /// Stores the id and finds the connection's stream of that id.
  void setStreamId(uint32_t id);
  uint32_t streamId() const;
  StreamStatusSink* stream() const;
  /// 0 disables the queue; 1 to 500 become 500.
  void setBufferTime(uint32_t ms);
  uint32_t bufferTime() const;
  bool isActive() const;
  /// Takes ownership; queues an audio or video message, or destroys it
  /// (no buffer time, no stream id, the drop policy). True when queued.
  bool enqueue(std::unique_ptr<RtmpMessage> message);
  /// The sender's pull of channel 0 (audio) or 1 (video): the head, or null.
  std::unique_ptr<RtmpMessage> pull(int32_t channel);
  /// Newest tail minus oldest head over both lists (1 when equal, 0 empty).
  uint32_t duration() const;
  /// For channel 0 or 1 (0 for any other).
  double channelBytes(int32_t channel) const;
  uint32_t channelDuration(int32_t channel) const;
  /// Posts the pending Buffer.Full / Buffer.Empty to `stream` (player thread).
  void dispatchStatus(StreamStatusSink& stream);

  /// Guards every field below.
  mutable TMutex lock;
  uint8_t waitForKeyframe = 1;
  uint32_t emptyTime = 0xFFFFFFFFu;
  uint32_t fullTime = 0xFFFFFFFFu;
  uint32_t lastDispatch = 0xFFFFFFFFu;  ///< 0xFFFFFFFF: never dispatched.

 private:
  uint32_t durationLocked() const;
  void clearLocked();

  PublishConnection* connection_;  ///< Owns the sender; outlives the queue.
  uint32_t bufferTime_ = 0;
  MessageList lists_[2];           ///< Audio, video.
  std::unique_ptr<PublishFeeder> feeders_[2];
  uint32_t streamId_ = 0;
  StreamStatusSink* stream_ = nullptr;  ///< Not owned.
};

}  // namespace qz::media
