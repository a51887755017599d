#pragma once
// One outgoing channel of a NetStream (audio, video, data and commands, a
// second data channel): a queue of messages waiting for the connection's
// send scheduler. A bounded channel drops its oldest messages in one cut
// when a message arrives at the bound, so a stalled link loses a burst of
// old audio instead of the newest.

#include <cstdint>
#include <memory>

#include "memory/heap/Locks.h"

namespace qz::media {

class RtmpMessage;
class NetStreamConnection;
class NetStreamCore;

class SendChannel {
 public:
  /// No bound.
  static constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

  SendChannel() = default;
  ~SendChannel();
  SendChannel(const SendChannel&) = delete;
  SendChannel& operator=(const SendChannel&) = delete;

  /// Binds the channel to its stream and connection (null: none).
  void bind(NetStreamCore* core, NetStreamConnection* connection);
  /// At most `maxMessages` wait; the one that would pass it first drops the
  /// `dropCount` oldest.
  void setBound(uint32_t maxMessages, uint32_t dropCount);
  /// Takes the message (the channel owns it). Any thread.
  void push(std::unique_ptr<RtmpMessage> message);
  /// The oldest message; when none waits, what the pull source gives (the
  /// publish queue's feeder of this channel); else null. Any thread.
  std::unique_ptr<RtmpMessage> pop();
  /// Null: no pull source. The source is asked under the channel's lock, so
  /// once this returns the old one is asked no more.
  using PullSource = std::unique_ptr<RtmpMessage> (*)(void* context);
  void setPullSource(PullSource source, void* context);
  /// Destroys every waiting message.
  void clear();
  uint32_t count();
  uint32_t dropped();

  NetStreamCore* core() const { return core_; }
  NetStreamConnection* connection() const { return connection_; }

 private:
  TMutex lock_;                               ///< Guards the list and counters.
  RtmpMessage* head_ = nullptr;               ///< Owned list through the message links.
  RtmpMessage* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t dropped_ = 0;                      ///< Messages dropped at the bound so far.
  uint32_t maxMessages_ = kUnbounded;
  uint32_t dropCount_ = 1;
  PullSource pullSource_ = nullptr;
  void* pullContext_ = nullptr;
  NetStreamCore* core_ = nullptr;             ///< Not owned.
  NetStreamConnection* connection_ = nullptr; ///< Not owned.
};

}  // namespace qz::media
