// The shared-object hooks of the connection cores.
#include "net/rtmp/SharedObjectHooks.h"

namespace qz::net {

namespace {
// Both pointers start null, and installing copies the whole set, so a set with a null member turns
// that call off again.
SharedObjectHooks gHooks;
}

void setSharedObjectHooks(const SharedObjectHooks& hooks) { gHooks = hooks; }

const SharedObjectHooks& sharedObjectHooks() { return gHooks; }

void deliverSharedObjectMessage(Player* player, uint8_t type, const uint8_t* bytes, uint32_t length,
                                const void* core) {
  // A zero length stops here, which keeps the hook's promise of a non-empty message.
  if (gHooks.deliverMessage && length > 0) gHooks.deliverMessage(player, type, bytes, length, core);
}

void detachSharedObjectsOf(Player* player, const void* core) {
  if (gHooks.detachConnection) gHooks.detachConnection(player, core);
}

}  // namespace qz::net
