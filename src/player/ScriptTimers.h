#pragma once
// Timers that call script functions: what the Timer class's natives and the
// package functions setInterval and setTimeout add to the player's timer
// list. The function, its receiver and its arguments are held by a root of
// the player's collector and by a counted reference each for as long as the
// timer lives, so a timer whose script dropped every other reference still
// fires, and what it held may be collected once it is gone.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/PlayerTimers.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class CollectorRoot;

class ScriptCallbackTimer final : public PlayerTimer {
 public:
  /// Calls `function` with `receiver` and the `argc` values of `args` every
  /// `interval` ms (once unless `repeating`). The player's GC is entered.
  /// The timer carries the security context current at its creation.
  ScriptCallbackTimer(bool repeating, Player* player, const void* owner, double interval, ScriptValue function,
                      ScriptValue receiver, const ScriptValue* args, uint32_t argc);
  ~ScriptCallbackTimer() override;

  /// Calls the function under the script timer; what it throws is reported
  /// as uncaught and the timer goes on. A one-shot timer is cancelled after
  /// its call. May run script code.
  void fire() override;
  ScriptValue function() const { return values_[0]; }
  uint32_t firings() const { return firings_; }

 private:
  std::vector<ScriptValue> values_;  ///< function, receiver, arguments; never resized; counted
  std::unique_ptr<CollectorRoot> root_;  ///< Over values_.
  uint32_t firings_ = 0;
};

/// Adds a ScriptCallbackTimer to `player`'s list; answers its id (0 when
/// none was added: no player core or a taken id).
int32_t addScriptTimer(Player& player, bool repeating, const void* owner, double interval, ScriptValue function,
                       ScriptValue receiver, const ScriptValue* args, uint32_t argc);

}  // namespace qz
