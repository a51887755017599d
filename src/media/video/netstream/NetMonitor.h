#pragma once
// NetMonitor (pryle.net:NetMonitor): the script object that hears
// "netStreamCreate" for every NetStream made in its player that its content
// may script, and lists the player's streams it may see. The player's
// `NetMonitorRegistry` holds the monitors weakly, so a monitor no script
// holds is collected and drops out by itself.
//
// Everything here runs on the player's thread.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::media {

class NetMonitorObject : public events::EventDispatcherObject {
 public:
  NetMonitorObject(DispatchTable* table, ScriptObject* delegate);

  /// Joins the registry of `player` as content of `context` (null: any
  /// content's). Once, from the constructor.
  void registerWith(Player* player, SecurityContext* context);
  /// The context of the content that made the monitor; null for none.
  SecurityContext* securityContext() const { return context_; }

 private:
  SecurityContext* context_ = nullptr;  ///< Not owned; the player's security registry keeps it.
};

using NetMonitorClass = events::NativeClass<NetMonitorObject>;

/// The NetMonitor objects of each player, held as weak references.
class NetMonitorRegistry {
 public:
  static void registerNetMonitor(Player* player, NetMonitorObject* monitor);
  static void unregisterNetMonitor(Player* player, NetMonitorObject* monitor);
  /// Dispatches "netStreamCreate" carrying `stream` on every live monitor
  /// of `player` whose content may script content of `streamContext`.
  /// Runs script code.
  static void notifyNetMonitors(Player* player, ScriptObject* stream, SecurityContext* streamContext);
  /// Whether content of `viewer` may see a stream of `stream`'s content
  /// (either null: yes).
  static bool mayAccess(const SecurityContext* viewer, const SecurityContext* stream);
  /// The number of live monitors of `player` (collected ones not counted).
  static uint32_t liveMonitors(Player* player);
};

}  // namespace qz::media
