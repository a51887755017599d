#pragma once
// A wait over several descriptors with a wake-up: the network thread of
// the peer-to-peer library sleeps in `wait` until one of its sockets has
// something to read or another thread wakes it through the pipe.

#include <cstdint>

namespace qz {
class TcpSocketHandle;
}

namespace qz::platform {

class UdpSocket;

/// One entry of a wait set. `service` runs when the entry is the first one
/// ready; its answer says whether the wait reports the entry.
class SocketWaitEntry {
 public:
  /// An entry for a datagram or a TCP socket (either may be null: skipped).
  explicit SocketWaitEntry(UdpSocket* udp) : udp_(udp) {}
  explicit SocketWaitEntry(TcpSocketHandle* tcp) : tcp_(tcp) {}
  virtual ~SocketWaitEntry() = default;

  virtual bool isPipe() const { return false; }
  /// The descriptor waited on, -1 for none.
  virtual int waitDescriptor();
  virtual bool service() { return true; }
  /// The 1-based place in its set, renumbered by every wait.
  int32_t position() const noexcept { return position_; }

 protected:
  SocketWaitEntry() = default;

 private:
  friend class SocketWaitSet;
  UdpSocket* udp_ = nullptr;
  TcpSocketHandle* tcp_ = nullptr;
  SocketWaitEntry* next_ = nullptr;  ///< The set's singly linked list.
  int32_t position_ = 0;
};

/// A pipe whose one byte wakes a wait. Invariant: both descriptors are
/// open (or -1 when pipe() failed) until destruction.
class WakeupPipe final : public SocketWaitEntry {
 public:
  WakeupPipe();
  ~WakeupPipe() override;
  WakeupPipe(const WakeupPipe&) = delete;
  WakeupPipe& operator=(const WakeupPipe&) = delete;

  bool isPipe() const override { return true; }
  int waitDescriptor() override { return read_; }
  /// Drains one byte: true when one was read.
  bool service() override { return drain(); }
  bool drain();
  /// Writes one byte: true when it was written. Any thread.
  bool wake();

 private:
  int read_ = -1;
  int write_ = -1;
};

/// The entries are not owned; they must outlive their membership. Waited
/// on by one thread at a time.
class SocketWaitSet {
 public:
  /// Appends `entry` (not yet in any set).
  void add(SocketWaitEntry* entry);
  /// Takes `entry` out of the set; nothing when it is not in it.
  void remove(SocketWaitEntry* entry);

  /// Waits up to `timeoutMs` for an entry to become readable. Answers the
  /// position of the first ready entry in list order once its service
  /// answered true; 0 on a time-out. A failed wait, a service answering
  /// false or a readiness no entry claims answer 0 with `failed` set. An
  /// interrupted wait is retried.
  int32_t wait(int32_t timeoutMs, bool& failed);

 private:
  SocketWaitEntry* head_ = nullptr;
};

}  // namespace qz::platform
