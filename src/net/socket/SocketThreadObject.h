#pragma once
// What a socket's thread-owning native part shares: one descriptor, the
// thread that waits on it, and the script object it keeps alive while it
// has the descriptor.

#include <unistd.h>

#include <cstdint>

#include "memory/base/PlayerAsync.h"
#include "memory/gc/KeptRef.h"
#include "memory/heap/Thread.h"

namespace qz {
class Player;
}  // namespace qz

namespace qz::net {

template <class Owner>
class SocketThreadObject : public PlayerAsyncObject {
 public:
  /// Stops the thread, closes the descriptor and forgets the owner.
  void shutDown() {
    shuttingDown_ = true;
    if (!isCancelled()) cancel();
    stopAndClose();
    owner_.set(nullptr);
  }
  int descriptor() const noexcept { return fd_; }
  Owner* owner() const noexcept { return owner_.get(); }

 protected:
  // A template so that the player converts to its host only where a derived
  // constructor is defined, with the player's class complete.
  template <class P>
  SocketThreadObject(P* player, Owner* owner, uint32_t threadId)
      : PlayerAsyncObject(player), player_(player), owner_(owner->gc(), owner), thread_(threadId) {}
  /// The derived destructor calls it first, while its own members still live.
  void stopAndClose() {
    if (!thread_.stop(2000)) thread_.cancel();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  Player* player_;
  KeptRef<Owner> owner_;       ///< Null once shut down.
  bool shuttingDown_ = false;  ///< The owner closes: no notification back.
  TSafeThread thread_;
  int fd_ = -1;  ///< Set on the player's thread before the thread starts.
};

}  // namespace qz::net
