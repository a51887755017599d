#pragma once
// Work that other threads post to a Player: each message names the
// asynchronous object it is for by sequence number, so a message whose
// object was cancelled or reaped meanwhile is dropped, never run.

#include <cstdint>

namespace qz {

class PlayerAsyncObject;

/// Base of every posted message; subclasses belong to the subsystems that
/// post them. Made with `new`; the player destroys it once it ran or was
/// dropped.
class PlayerAsyncMessage {
 public:
  /// The work, on the player's thread inside the host entry sequence, with
  /// the live target. May run script code and post further messages.
  virtual void run(PlayerAsyncObject* target) = 0;
  /// Deletes the message.
  virtual void destroy() { delete this; }

  PlayerAsyncMessage* next = nullptr;  ///< List link; guarded by the player's message mutex.
  uint32_t targetSequence = 0;         ///< Sequence number of the target object.

 protected:
  virtual ~PlayerAsyncMessage() = default;
};

}  // namespace qz
