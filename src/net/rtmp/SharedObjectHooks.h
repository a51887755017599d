#pragma once
// What a NetConnection core asks of the player's remote shared objects, which
// live a floor above it: the received shared-object messages to deliver and
// the core's end to report. The shared-object layer installs the hooks once;
// until then they do nothing. Player thread only.

#include <cstdint>

namespace qz {
class Player;
}

namespace qz::net {

struct SharedObjectHooks {
  /// A received shared-object message (type 15, 16 or 19) of the connection
  /// `core`, with a non-zero length: its events go to the shared object of
  /// its name bound to that core. Runs script (sync, status and handlers).
  void (*deliverMessage)(Player* player, uint8_t type, const uint8_t* bytes, uint32_t length,
                         const void* core) = nullptr;
  /// The connection `core` closes: every shared object bound to it detaches.
  void (*detachConnection)(Player* player, const void* core) = nullptr;
};

void setSharedObjectHooks(const SharedObjectHooks& hooks);
const SharedObjectHooks& sharedObjectHooks();

/// The hooks' calls, doing nothing before they are installed.
void deliverSharedObjectMessage(Player* player, uint8_t type, const uint8_t* bytes, uint32_t length,
                                const void* core);
void detachSharedObjectsOf(Player* player, const void* core);

}  // namespace qz::net
