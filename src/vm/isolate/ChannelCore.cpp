#include "vm/isolate/ChannelCore.h"

#include <algorithm>
#include <atomic>

#include "memory/platform/DiagnosticLog.h"
#include "vm/isolate/Isolate.h"

namespace qz {

namespace {
std::atomic<uint32_t> gChannelIds{0};
}

ChannelCore::ChannelCore(int32_t senderId, int32_t receiverId)
    : id_(gChannelIds.fetch_add(1, std::memory_order_relaxed) + 1), senderId_(senderId), receiverId_(receiverId) {}

// Every wake-up is a broadcast: blocked senders (waiting for room or for an
// empty queue) and a blocked receiver share the one condition, so a single
// signal could wake the wrong kind of waiter and leave the other asleep.
// Marks of an interrupt broadcast are consumed first, so that a waiter does
// not take this wake-up for the broadcast and sleep on.
void ChannelCore::wake() {
  monitor_.drainMarks();
  monitor_.platform().notifyAll();
}

bool ChannelCore::send(Isolate* sender, const std::function<std::unique_ptr<MessageItem>()>& make,
                       int32_t queueLimit) {
  WaiterNode node;
  InterruptibleWait scope(&node, monitor_, sender);
  if (queueLimit > 0) {
    while (queue_.size() >= static_cast<size_t>(queueLimit) && state_ == kOpen) {
      scope.wait(-1);
      if (scope.interrupted()) return false;
    }
  }
  if (state_ != kOpen) return false;
  std::unique_ptr<MessageItem> item = make();
  queue_.push_back(std::move(item));
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) (*it)->messageArrived();
  wake();
  if (queueLimit != 0) return true;
  while (!queue_.empty() && state_ == kOpen) {
    scope.wait(-1);
    if (scope.interrupted()) return false;
  }
  return state_ == kOpen;
}

ChannelCore::Received ChannelCore::receive(Isolate* receiver, bool block) {
  WaiterNode node;
  InterruptibleWait scope(&node, monitor_, receiver);
  Received r;
  // Wait for a message or for the channel to stop being open; a wake-up
  // meant for a sender is not an answer.
  while (queue_.empty()) {
    if (!block || state_ != kOpen) return r;
    scope.wait(-1);
    if (scope.interrupted()) return r;
  }
  r.message = true;
  r.item = std::move(queue_.front());
  queue_.pop_front();
  if (state_ == kClosing && queue_.empty()) {
    state_ = kClosed;
    announce(state_);
  }
  wake();
  return r;
}

void ChannelCore::close() {
  monitor_.lock();
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tLink close request\t%d", static_cast<void*>(this), state_);
  if (state_ == kOpen) {
    state_ = queue_.empty() ? kClosed : kClosing;
    announce(state_);
  }
  wake();
  monitor_.unlock();
}

int32_t ChannelCore::state() {
  monitor_.lock();
  const int32_t s = state_;
  monitor_.unlock();
  return s;
}

size_t ChannelCore::queueLength() {
  monitor_.lock();
  const size_t n = queue_.size();
  monitor_.unlock();
  return n;
}

void ChannelCore::addLink(ChannelLink* link) {
  monitor_.lock();
  links_.push_back(link);
  monitor_.unlock();
}

void ChannelCore::removeLink(ChannelLink* link) {
  monitor_.lock();
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  monitor_.unlock();
}

void ChannelCore::announce(int32_t state) {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tLink state change\t%d", static_cast<void*>(this), state);
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) (*it)->stateChanged(state);
}

}  // namespace qz
