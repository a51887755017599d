#pragma once
// Base of the player's socket classes: the state word, the queue of
// outgoing bytes and the state-change logic that raises the class's events.

#include <cstdint>
#include <vector>

#include "memory/base/PlayerAsync.h"

namespace qz {

/// Invariant: the state word changes only through `setState`, on the
/// player's thread. A change to kClosed closes and cancels the socket, so a
/// socket carries one connection.
class SocketBase : public PlayerAsyncObject {
 public:
  enum State : int32_t {
    kClosed = 0,              ///< Idle or closed.
    kConnectingByName = 1,
    kConnectingToAddress = 2,
    kConnected = 3,
  };
  /// Kinds of `onReceive`.
  enum ReceiveKind : int32_t { kReceiveData = 0, kReceiveError = 1 };

  explicit SocketBase(PlayerAsyncHost* player) : PlayerAsyncObject(player) {}
  /// Starts in `initialState` (kConnected for an accepted descriptor).
  SocketBase(PlayerAsyncHost* player, int32_t initialState) : PlayerAsyncObject(player), state_(initialState) {}

  SocketBase* asSocket() override { return this; }
  /// The object the service pass polls: the socket itself.
  virtual SocketBase* pollTarget() { return this; }

  int32_t state() const noexcept { return state_; }
  /// Moves the state word. 1 and 2 are stored; 3 raises onConnectResult(0);
  /// 0 raises onConnectResult(1, flag) unless the socket was connected, in
  /// which case onClosed(flag) unless `flag`; then closes and cancels.
  /// An unchanged state does nothing. Player's thread.
  virtual void setState(int32_t state, int32_t flag);

  /// Appends bytes to the outgoing queue; they leave on the next flush.
  void queueOutput(const void* data, uint32_t length);
  /// Bytes waiting in the outgoing queue.
  uint32_t queuedBytes() const noexcept { return static_cast<uint32_t>(queue_.size() - sent_); }
  /// Connected only: sends queued bytes piece by piece until the queue is
  /// empty or a send takes less than offered, then reports progress.
  virtual void flushSendQueue();

  // Event hooks of the concrete class; the defaults do nothing.
  virtual void onConnectResult(int32_t failed, int32_t flag);
  virtual void onClosed(int32_t flag);
  /// kReceiveData delivers `length` bytes (valid during the call only);
  /// kReceiveError reports a read error with no data.
  virtual void onReceive(int32_t kind, const uint8_t* data, uint32_t length);
  /// After a flush that had bytes to send.
  virtual void onSendProgress(uint32_t stillQueued, uint64_t totalSent);

  /// One send on the connection: bytes taken, negative on failure.
  virtual int send(const void* data, uint32_t length) = 0;
  /// Closes the connection; the state word is left alone.
  virtual void close() = 0;
  /// The per-tick poll. Player's thread only.
  virtual void poll() = 0;

 private:
  int32_t state_ = kClosed;         ///< Player's thread only.
  std::vector<uint8_t> queue_;      ///< Outgoing bytes; [sent_, size) still to send.
  size_t sent_ = 0;
  uint64_t totalSent_ = 0;
};

}  // namespace qz
