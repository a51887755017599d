#pragma once
// XMLSocket of the older script layer (native class 400): connect, send and
// close on the script object, whose native data then holds its pending
// socket request or its socket; the script hears onConnect, onData (one
// call per zero-terminated message) and onClose. A connect that fails is
// reported only when the object's connect deadline passes, on the
// player's clock; success at once.

#include <cstdint>

namespace qz {
class Player;
namespace legacy {
class LegacyObject;
class LegacyRuntime;
}
}  // namespace qz

namespace qz::net {

/// Installs the XMLSocket constructor and its prototype's methods on the
/// runtime's global object, and the player's per-tick deadline sweep.
void installLegacyXmlSocketClass(legacy::LegacyRuntime& runtime);

/// The registry sequence of `object`'s socket; 0 while it has none.
uint32_t legacyXmlSocketSequence(legacy::LegacyObject* object);

/// The deadline sweep of `player`'s connect-wait records (the network
/// step runs it every tick once installed).
void checkLegacyXmlSocketTimeouts(Player& player);

}  // namespace qz::net
