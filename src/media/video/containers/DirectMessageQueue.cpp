/*
 * Holds timed messages in one list per channel and gives each out once its timestamp is due.
 * insert stamps the arrival time from the host's clock and appends to the channel's list, and take
 * pops from its head. Both run under the same lock, as do the measuring methods.
 */
#include "media/video/containers/DirectMessageQueue.h"

#include <algorithm>

namespace qz::media {

namespace {
// The high four bits of the first byte are the FLV frame type, and 3 is a disposable inter frame:
// 0x32 matches, the keyframe 0x12 does not. The size is tested first because an empty payload has
// no byte to read.
bool isDisposableFrame(const RtmpMessage& m) { return m.dataSize() && (m.payload()[0] & 0xF0) == 0x30; }
}  // namespace

// ---- Direct queue ----------------------------------------------------------------------

DirectMessageQueue::DirectMessageQueue(DirectQueueHost* host) : host_(host) {}

DirectMessageQueue::~DirectMessageQueue() { clear(); }

bool DirectMessageQueue::insert(std::unique_ptr<RtmpMessage> message) {
  if (!message) return false;
  ScopedCriticalSection guard(lock);
  // 1.
  if (host_->waitingForTransition()) return false;
  // 2. 0 means none: a clock that reads 0 counts as its first millisecond.
  lastInsert_ = std::max<uint32_t>(host_->monotonicNow(), 1);
  MessageList& list = lists_[int(message->channel())];
  // Keeps each list in time order, which take relies on. With a tail at 5000, a message at 4980
  // empties the channel first; one at 5000 is simply appended.
  if (list.tail && message->timestamp() < list.tail->timestamp()) list.clear();
  list.append(std::move(message));
  return true;
}

std::unique_ptr<RtmpMessage> DirectMessageQueue::take(MessageChannel channel, uint32_t timeMs) {
  ScopedCriticalSection guard(lock);
  MessageList& list = lists_[int(channel)];
  if (!list.head || list.head->timestamp() > timeMs) return nullptr;
  std::unique_ptr<RtmpMessage> m = list.popFront();
  if (channel != MessageChannel::kVideo) return m;
  // A late disposable frame is passed over when a later frame is due too.
  while (isDisposableFrame(*m) && list.head && list.head->timestamp() <= timeMs) m = list.popFront();
  return m;
}

void DirectMessageQueue::clear() {
  ScopedCriticalSection guard(lock);
  for (MessageList& list : lists_) list.clear();
  lastInsert_ = 0;
}

uint32_t DirectMessageQueue::duration() const {
  ScopedCriticalSection guard(lock);
  return MessageList::spanOf(lists_, kChannels);
}

double DirectMessageQueue::channelBytes(MessageChannel channel) const {
  ScopedCriticalSection guard(lock);
  return lists_[int(channel)].bytes();
}

uint32_t DirectMessageQueue::channelDuration(MessageChannel channel) const {
  ScopedCriticalSection guard(lock);
  return lists_[int(channel)].duration();
}

uint32_t DirectMessageQueue::sinceLastInsert() const {
  ScopedCriticalSection guard(lock);
  // The unsigned difference stays right when the clock wraps past its 32-bit range.
  return lastInsert_ ? host_->monotonicNow() - lastInsert_ : 0;
}

}  // namespace qz::media
