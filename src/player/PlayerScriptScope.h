#pragma once
// Where a host entry runs a player's script: the player's collector
// entered and, while the player's core belongs to an isolate, the thread's
// safepoint record for that isolate, so a task that other isolates must
// not overlap (a shared buffer moving) waits until this thread stands
// still. A scope nested in one of the same isolate adds no record.

#include "memory/gc/GC.h"
#include "vm/isolate/Aggregate.h"

namespace qz {

class Player;

/// The isolate whose record a script scope of `player` enters now: null
/// when the player has no core or isolate, or when the thread's current
/// record already is that isolate's.
Isolate* isolateToEnter(Player* player);
/// The interrupt word of `player`'s core (null without one).
std::atomic<int32_t>* playerInterruptWord(Player* player);

class PlayerScriptScope {
 public:
  explicit PlayerScriptScope(Player* player);
  PlayerScriptScope(const PlayerScriptScope&) = delete;
  PlayerScriptScope& operator=(const PlayerScriptScope&) = delete;

 private:
  GCEnterScope gc_;
  SafepointRecordScope safepoint_;
};

}  // namespace qz
