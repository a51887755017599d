#pragma once
// What event dispatch needs from the player that runs it: the gate, the
// recursion limit, the place a listener's error goes, the broadcast lists a
// dispatcher joins while it has enterFrame-like listeners, the count of
// completed collections, and the player's numbered errors. The player
// installs one host per VM core; a core without one dispatches with the
// defaults below (tests install their own).
//
// Everything runs on the thread that owns the core.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {
class ThrownValue;
}

namespace qz::events {

class EventDispatcherObject;

/// Lists of the stage and the player that hold dispatchers weakly while they
/// have listeners of the matching type.
enum class Broadcast : uint8_t { EnterFrame, FrameConstructed, ExitFrame, Activate, Deactivate, Throttle };

class EventHost {
 public:
  virtual ~EventHost() = default;

  /// False while the player is closing, aborted, not current or in the
  /// collector's pre-sweep hooks: dispatch then does nothing.
  virtual bool canDispatch(VmCore*) { return true; }
  /// Nesting limit of display-list dispatches on one dispatcher.
  virtual uint32_t recursionLimit(VmCore*) { return 256; }
  /// A listener of `dispatcher` threw `thrown` and nothing caught it. May run
  /// script (uncaughtError listeners).
  virtual void listenerThrew(EventDispatcherObject* dispatcher, ThrownValue* thrown);
  /// `dispatcher` joins / leaves a broadcast list (first listener added, last
  /// one removed).
  virtual void joinBroadcast(Broadcast, EventDispatcherObject*) {}
  virtual void leaveBroadcast(Broadcast, EventDispatcherObject*) {}
  /// Completed collections of the core's collector; dead weak listeners are
  /// purged at most once per collection.
  virtual uint64_t completedCollections(VmCore* core);
  /// Raises error `number` of the player's table (2005, 2094, 3722, ...) as
  /// an instance of builtin class `classNumber` (19 Error, 26 TypeError, 30
  /// ArgumentError). The default raises it through the core's own table.
  [[noreturn]] virtual void raiseError(VmCore* core, int32_t classNumber, int32_t number, String* a1 = nullptr,
                                       String* a2 = nullptr);

  /// The host of `core`: the installed one, else a shared default.
  static EventHost* of(VmCore* core);
  /// Installs `host` for `core` (null removes it). The caller keeps it alive
  /// until removed.
  static void install(VmCore* core, EventHost* host);
};

}  // namespace qz::events
