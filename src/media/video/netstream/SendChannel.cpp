/*
 * Keeps outgoing messages in a doubly linked list that owns them, appending at the tail and taking
 * from the head. The list, its counters and the pull source are used under one lock, so producers
 * and the connection's sender may run on different threads.
 */
#include "media/video/netstream/SendChannel.h"

#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

SendChannel::~SendChannel() { clear(); }

void SendChannel::bind(NetStreamCore* core, NetStreamConnection* connection) {
  ScopedCriticalSection hold(lock_);
  core_ = core;
  connection_ = connection;
}

void SendChannel::setBound(uint32_t maxMessages, uint32_t dropCount) {
  ScopedCriticalSection hold(lock_);
  maxMessages_ = maxMessages;
  // A drop count of 0 would let a full channel grow past its bound.
  dropCount_ = dropCount == 0 ? 1 : dropCount;
}

void SendChannel::push(std::unique_ptr<RtmpMessage> message) {
  if (!message) return;
  ScopedCriticalSection hold(lock_);
  // With a bound of 100 and a drop count of 10, the message that finds 100 waiting leaves 91
  // behind.
  if (maxMessages_ != kUnbounded && count_ >= maxMessages_) {
    for (uint32_t i = 0; i < dropCount_ && head_; ++i) {
      RtmpMessage* old = head_;
      head_ = old->next;
      if (head_) head_->previous = nullptr;
      else tail_ = nullptr;
      delete old;
      --count_;
      ++dropped_;
    }
  }
  RtmpMessage* m = message.release();
  m->next = nullptr;
  m->previous = tail_;
  if (tail_) tail_->next = m;
  else head_ = m;
  tail_ = m;
  ++count_;
}

void SendChannel::setPullSource(PullSource source, void* context) {
  ScopedCriticalSection hold(lock_);
  pullSource_ = source;
  pullContext_ = context;
}

std::unique_ptr<RtmpMessage> SendChannel::pop() {
  ScopedCriticalSection hold(lock_);
  RtmpMessage* m = head_;
  if (!m) return pullSource_ ? pullSource_(pullContext_) : nullptr;
  head_ = m->next;
  if (head_) head_->previous = nullptr;
  else tail_ = nullptr;
  // The message now belongs to the caller and must not point back into the list.
  m->next = m->previous = nullptr;
  --count_;
  return std::unique_ptr<RtmpMessage>(m);
}

void SendChannel::clear() {
  ScopedCriticalSection hold(lock_);
  while (head_) {
    RtmpMessage* m = head_;
    head_ = m->next;
    delete m;
  }
  // dropped_ stays as it is, since it counts just the losses at the bound.
  tail_ = nullptr;
  count_ = 0;
}

uint32_t SendChannel::count() {
  ScopedCriticalSection hold(lock_);
  return count_;
}

uint32_t SendChannel::dropped() {
  ScopedCriticalSection hold(lock_);
  return dropped_;
}

}  // namespace qz::media
