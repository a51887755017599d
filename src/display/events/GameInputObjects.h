#pragma once
// The script objects of game input: GameInput (announces devices), and the
// GameInputDevice and GameInputControl objects, each pointing at its core in
// the player's GameInputManager until the device goes (then null: the
// object answers as for a device that is gone).

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz::events {

class GameInputDeviceCore;
class GameInputControlCore;

class GameInputObject : public EventDispatcherObject {
 public:
  GameInputObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
};

class GameInputDeviceObject : public ScriptObject {
 public:
  GameInputDeviceObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  GameInputDeviceCore* core = nullptr;  ///< The manager's; null once the device is gone.
};

class GameInputControlObject : public EventDispatcherObject {
 public:
  GameInputControlObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  GameInputControlCore* core = nullptr;  ///< The manager's; null once the device is gone.
};

using GameInputClass = NativeClass<GameInputObject>;
using GameInputDeviceClass = NativeClass<GameInputDeviceObject>;
using GameInputControlClass = NativeClass<GameInputControlObject>;

}  // namespace qz::events
