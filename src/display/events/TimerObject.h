#pragma once
// The native part of pryle.utils:Timer: the id of its running record in the
// player's interval-timer list. The record holds the compiled tick's closure
// (and through it the timer) in a collector root while it runs, so a running
// timer lives on without other references; a stopped one does not.
//
// Player's thread only.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz {
class Player;
}

namespace qz::events {

class TimerObject : public EventDispatcherObject {
 public:
  TimerObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

  /// Arms a repeating record every `delayMs` calling `closure` (with the
  /// closure's global object as receiver), unless one runs. Nothing without
  /// a player.
  void start(double delayMs, ScriptValue closure);
  /// Cancels the running record; the list drops it on its next pass.
  void stop();
  bool running() const;

 private:
  Player* player() const;
  int32_t recordId_ = 0;
};

using TimerClass = NativeClass<TimerObject>;

}  // namespace qz::events
