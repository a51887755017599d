/*
 * Messages pass from enqueue to pull through two lists, audio at index 0 and video at 1, under one
 * lock. Each enqueue first measures the backlog already held against the buffer time, sheds what
 * exceeds it, then decides whether the new message may join. Full and empty moments are only
 * recorded as clock times, which dispatchStatus later turns into events. Nothing is queued until
 * both a buffer time and a non-zero stream id are set.
 */
#include "media/video/containers/PublishMessageQueue.h"

#include <algorithm>

namespace qz::media {

namespace {
constexpr uint32_t kNoPublishTime = 0xFFFFFFFFu;
}  // namespace

// ---- Publish queue ---------------------------------------------------------------------

PublishMessageQueue::PublishMessageQueue(PublishConnection* connection) : connection_(connection) {
  recreateFeeders();
  reset();
}

PublishMessageQueue::~PublishMessageQueue() { reset(); }

// Leaves the buffer time, the stream id and lastDispatch alone, so a reset neither disables the
// queue nor lets the next status event out before its interval is over.
void PublishMessageQueue::reset() {
  ScopedCriticalSection guard(lock);
  emptyTime = fullTime = kNoPublishTime;
  waitForKeyframe = 1;
  clearLocked();
}

void PublishMessageQueue::clearLocked() {
  for (MessageList& list : lists_) list.clear();
}

void PublishMessageQueue::recreateFeeders() {
  ScopedCriticalSection guard(lock);
  for (int32_t i = 0; i < 2; i++) {
    feeders_[i].reset();
    if (connection_) feeders_[i] = connection_->createFeeder(*this, i);
  }
}

PublishFeeder* PublishMessageQueue::feeder(int32_t index) const {
  ScopedCriticalSection guard(lock);
  return index == 0 || index == 1 ? feeders_[index].get() : nullptr;
}

void PublishMessageQueue::setStreamId(uint32_t id) {
  ScopedCriticalSection guard(lock);
  streamId_ = id;
  // Looked up only here, so a stream the connection gains later is found by calling this again.
  stream_ = connection_ ? connection_->streamWithId(id) : nullptr;
}

uint32_t PublishMessageQueue::streamId() const {
  ScopedCriticalSection guard(lock);
  return streamId_;
}

StreamStatusSink* PublishMessageQueue::stream() const {
  ScopedCriticalSection guard(lock);
  return stream_;
}

void PublishMessageQueue::setBufferTime(uint32_t ms) {
  ScopedCriticalSection guard(lock);
  // Less than half a second cannot ride out a network hiccup.
  bufferTime_ = ms == 0 ? 0 : std::max<uint32_t>(ms, 500);
}

uint32_t PublishMessageQueue::bufferTime() const {
  ScopedCriticalSection guard(lock);
  return bufferTime_;
}

bool PublishMessageQueue::isActive() const { return bufferTime() != 0; }

bool PublishMessageQueue::enqueue(std::unique_ptr<RtmpMessage> message) {
  if (!message) return false;
  {
    ScopedCriticalSection guard(lock);
    // 1.
    if (bufferTime_ == 0 || streamId_ == 0) return false;
    const MessageChannel channel = message->channel();
    if (channel != MessageChannel::kAudio && channel != MessageChannel::kVideo) return false;
    // 2. The network fell behind: the further, the more goes.
    const uint32_t d = durationLocked();
    // Widened to 64 bits so that doubling a very large buffer time cannot wrap. With 1000 ms, a
    // span of 1001 to 1500 costs only arriving type 3 frames, 1501 to 2000 the queued video, and
    // more than 2000 both lists.
    const uint64_t t = bufferTime_;
    bool late = false;
    if (d > 2 * t) {
      clearLocked();
      waitForKeyframe = 1;
      fullTime = connection_->now();
    } else if (d > t + t / 2) {
      lists_[1].clear();
      waitForKeyframe = 1;
      fullTime = connection_->now();
    } else if (d > t) {
      fullTime = connection_->now();
      late = true;
    }
    // 3. Video resumes only at a keyframe.
    if (channel == MessageChannel::kVideo) {
      const int32_t type = message->videoFrameType();
      // Only the arriving frame is refused; waitForKeyframe stays as it is, since no later frame
      // depends on a disposable one.
      if (late && type == 3) return false;
      if (waitForKeyframe) {
        if (type != 1) return false;
        waitForKeyframe = 0;
      }
    }
    // 4.
    lists_[int(channel)].append(std::move(message));
  }
  // Called once the lock is released, so a woken sender can pull without waiting for this thread.
  connection_->wakeSender();
  return true;
}

std::unique_ptr<RtmpMessage> PublishMessageQueue::pull(int32_t channel) {
  ScopedCriticalSection guard(lock);
  if (bufferTime_ == 0 || streamId_ == 0 || (channel != 0 && channel != 1)) return nullptr;
  std::unique_ptr<RtmpMessage> m = lists_[channel].popFront();
  // Recorded only when a pull takes the last message, so polling an already empty queue raises no
  // event.
  if (m && lists_[0].empty() && lists_[1].empty()) emptyTime = connection_->now();
  return m;
}

// Like clearLocked, expects the caller to hold the lock.
uint32_t PublishMessageQueue::durationLocked() const { return MessageList::spanOf(lists_, 2); }

uint32_t PublishMessageQueue::duration() const {
  ScopedCriticalSection guard(lock);
  return durationLocked();
}

double PublishMessageQueue::channelBytes(int32_t channel) const {
  ScopedCriticalSection guard(lock);
  return channel == 0 || channel == 1 ? lists_[channel].bytes() : 0;
}

uint32_t PublishMessageQueue::channelDuration(int32_t channel) const {
  ScopedCriticalSection guard(lock);
  return channel == 0 || channel == 1 ? lists_[channel].duration() : 0;
}

void PublishMessageQueue::dispatchStatus(StreamStatusSink& stream) {
  bool full, empty, emptyFirst;
  {
    ScopedCriticalSection guard(lock);
    // At most once per interval; the player's clock starts at 0, where
    // "now - interval" would wrap, so a queue that never dispatched may at once.
    const uint32_t now = connection_->now();
    // Returning here leaves both times set, so their events wait for a later call.
    if (lastDispatch != kNoPublishTime && now - lastDispatch < kDispatchIntervalMs) return;
    lastDispatch = now;
    full = fullTime != kNoPublishTime;
    empty = emptyTime != kNoPublishTime;
    // kNoPublishTime is the largest value, so an unset time sorts last. Empty at 5000 and full at
    // 5200 posts Empty first; the reverse order, or a tie, posts Full first.
    emptyFirst = emptyTime < fullTime;
    emptyTime = fullTime = kNoPublishTime;
  }
  // The events go out after the lock: a handler may publish again.
  if (emptyFirst) {
    if (empty) stream.postStatus("NetStream.Buffer.Empty", "status", "");
    if (full) stream.postStatus("NetStream.Buffer.Full", "status", "");
  } else {
    if (full) stream.postStatus("NetStream.Buffer.Full", "status", "");
    if (empty) stream.postStatus("NetStream.Buffer.Empty", "status", "");
  }
}

}  // namespace qz::media
