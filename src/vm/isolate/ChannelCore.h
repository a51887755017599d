#pragma once
// The shared state of one message channel: a queue of message items from a
// sending isolate to a receiving one, its open/closing/closed state and the
// links of the script objects that stand for it in each isolate. Lives
// outside every collector; every operation runs under the monitor's mutex.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "vm/isolate/AtomicRefCounted.h"
#include "vm/isolate/MessageItem.h"
#include "vm/isolate/WaitMonitor.h"

namespace qz {

class Isolate;

/// The channel's view of one script object: callbacks run under the
/// channel's mutex, on whichever thread changed the channel, so they only
/// post notifications to the object's own isolate.
class ChannelLink {
 public:
  virtual void stateChanged(int32_t state) = 0;
  virtual void messageArrived() = 0;

 protected:
  ~ChannelLink() = default;
};

class ChannelCore : public AtomicRefCounted {
 public:
  static constexpr int32_t kOpen = 0;
  static constexpr int32_t kClosing = 1;
  static constexpr int32_t kClosed = 2;

  /// A new open channel with the next process-wide channel id.
  ChannelCore(int32_t senderId, int32_t receiverId);

  uint32_t id() const noexcept { return id_; }
  int32_t senderId() const noexcept { return senderId_; }
  int32_t receiverId() const noexcept { return receiverId_; }

  /// Queues the item that `make` returns (null for undefined), made under
  /// the channel's lock. queueLimit > 0: first waits until fewer than that
  /// many are queued; 0: afterwards waits until the queue is empty; -1 never
  /// blocks. False when nothing was queued (not open, or interrupted) or, for
  /// limit 0, when the channel is no longer open after the wait. An error
  /// `make` raises propagates, nothing queued.
  bool send(Isolate* sender, const std::function<std::unique_ptr<MessageItem>()>& make, int32_t queueLimit);

  struct Received {
    bool message = false;               ///< a message was taken (its item may be null: undefined)
    std::unique_ptr<MessageItem> item;
  };
  /// Takes the first message. Blocking waits until a message arrives, the
  /// channel stops being open, or the isolate is interrupted.
  Received receive(Isolate* receiver, bool block);

  /// Open -> closed when empty, else closing; wakes every waiter.
  void close();
  int32_t state();
  size_t queueLength();
  bool isEmpty() { return queueLength() == 0; }

  void addLink(ChannelLink* link);
  void removeLink(ChannelLink* link);

  WaitMonitor& monitor() noexcept { return monitor_; }

 protected:
  ~ChannelCore() override = default;

 private:
  void announce(int32_t state);  ///< under the mutex
  void wake();                   ///< under the mutex, held once

  const uint32_t id_;
  const int32_t senderId_;
  const int32_t receiverId_;
  WaitMonitor monitor_;
  int32_t state_ = kOpen;
  std::deque<std::unique_ptr<MessageItem>> queue_;
  std::vector<ChannelLink*> links_;
};

}  // namespace qz
