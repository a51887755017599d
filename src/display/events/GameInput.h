#pragma once
// Game controllers: the player's GameInputManager keeps one device core per
// connected controller, with a control core per button, direction and stick
// axis. The platform side reports connections and value changes; once per
// frame the manager announces added and removed devices to the GameInput
// objects, turns changed values into "change" events and feeds the sample
// caches. A device with no platform behind it never connects: the manager
// then answers as on a device that has no controllers.
//
// Everything runs on the player's thread; calls that run listeners say so.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/containers/VmLists.h"

namespace qz {
class Player;
class ScriptObject;
}

namespace qz::events {

class EventDispatcherObject;
class GameInputDeviceCore;

/// The controller's profile: the extended gamepad has 17 controls, the
/// gamepad 11, anything else 7.
enum class GamepadProfile : int32_t { Other = 0, Gamepad = 1, Extended = 2 };
enum class GameControlKind : uint8_t { Button, Axis, Direction };

class GameInputControlCore {
 public:
  GameInputDeviceCore* device;
  int32_t index;
  GameControlKind kind;
  double minimum, maximum;
  std::string id;
  double reported = 0;  ///< What script reads (the value at the last poll).
  double current = 0;   ///< What the controller last reported.
  bool changed = false;
  bool enabled = false;
  int32_t sampleColumn = -1;            ///< Column in the device's sample rows; -1: not cached.
  ScriptObject* object = nullptr;       ///< The GameInputControl; held by the manager.
};

class GameInputDeviceCore {
 public:
  const void* controller;  ///< The platform's controller (compared only).
  std::string id, name;
  GamepadProfile profile;
  bool enabled = false;
  bool connected = false;
  bool newData = false;
  std::vector<std::unique_ptr<GameInputControlCore>> controls;
  // The sample cache: `capacity` rows of one value per cached control.
  std::vector<GameInputControlCore*> cached;
  std::vector<double> samples;
  int32_t capacity = 0;
  int32_t sampleIndex = 0;  ///< Rows taken since the last read.
  int32_t sampleInterval = 0;  ///< Milliseconds; 0: one sample per frame.
  int32_t timerId = 0;         ///< The sampling timer's id in the player's list, 0: none.
  ScriptObject* object = nullptr;  ///< The GameInputDevice; held by the manager.

  GameInputControlCore* control(int32_t i) {
    return i >= 0 && i < int32_t(controls.size()) ? controls[size_t(i)].get() : nullptr;
  }
  /// Writes the current value of each cached control into the next row; past
  /// the last row the rows move up one and the last is written.
  void takeSample();
  /// Drops the cache and stops its timer.
  void stopCaching(Player* player);
};

/// What the API classes add to the manager: a new device's script object
/// (made in the toplevel of the GameInput object `listener`; null when the
/// block has no such class), and cutting a device's objects loose from its
/// cores before they go.
class GameInputObjects {
 public:
  virtual ScriptObject* makeDevice(GameInputDeviceCore* core, ScriptObject* listener) = 0;
  virtual void unlink(GameInputDeviceCore& core) = 0;

 protected:
  ~GameInputObjects() = default;
};

/// What a startCachingSamples call found wrong, in the order they are checked.
enum class CacheResult : uint8_t { Ok, NotEnabled, NoControls, BadCount, TooMany, UnknownControl };

class GameInputManager {
 public:
  explicit GameInputManager(GC* gc);
  ~GameInputManager();
  GameInputManager(const GameInputManager&) = delete;
  GameInputManager& operator=(const GameInputManager&) = delete;

  /// The manager of `player` (its main stage's), or null.
  static GameInputManager* ofPlayer(Player* player);

  // ---- the platform side ----
  /// A controller was connected; an empty vendor name reads "MFi Device".
  void controllerConnected(const void* controller, std::u16string_view vendorName, GamepadProfile profile);
  void controllerDisconnected(const void* controller);
  /// Control `index` of `controller` reads `value` (directions up and left,
  /// stick axes up, come negated from the platform's sign).
  void controlValue(const void* controller, int32_t index, double value);
  /// The pause button: its control reads 1.
  void controllerPaused(const void* controller);

  /// Once per frame: announces added and removed devices, then polls every
  /// device. Runs listeners.
  void service(Player* player);

  // ---- the script side ----
  /// A GameInput object; devices connected from now on are announced to it.
  void addListener(EventDispatcherObject* gameInput);
  /// 0 while no GameInput object exists.
  int32_t deviceCount() const;
  GameInputDeviceCore* deviceAt(int32_t i) const;
  /// Keeps a device's or control's script object alive while its core lives.
  void hold(ScriptObject* object);
  void release(ScriptObject* object);
  /// The cache of `ids` (each a control id), `numSamples` rows.
  CacheResult startCaching(Player* player, GameInputDeviceCore& device, int32_t numSamples,
                           const std::vector<std::string>& ids);
  /// Starts or stops the sampling timer for a new interval.
  void setSampleInterval(Player* player, GameInputDeviceCore& device, int32_t interval);

  /// The connected device of `controller`, or null.
  GameInputDeviceCore* deviceOf(const void* controller) const;

  /// The process-wide counter that numbers device ids.
  static void resetDeviceNumbers();
  /// Installed by the API classes (null: devices get no script objects).
  static void setObjects(GameInputObjects* objects);

 private:
  void detach(GameInputDeviceCore& device);
  void dispatchToListeners(const char* type, ScriptObject* device);
  void startTimer(Player* player, GameInputDeviceCore& device);

  GC* gc_;
  std::vector<std::unique_ptr<GameInputDeviceCore>> devices_;
  std::vector<std::unique_ptr<GameInputDeviceCore>> added_;
  std::vector<std::unique_ptr<GameInputDeviceCore>> removed_;
  struct Lists {
    explicit Lists(GC* gc) : root(gc, this, sizeof(Lists)), listeners(gc, 0), held(gc, 0) {}
    /// Over this record: declared first, it is in place before the first
    /// list makes its block and goes after the last list.
    CollectorRoot root;
    WeakPointerList listeners;  ///< The GameInput objects.
    RcPointerList held;         ///< Script objects of live cores.
  };
  std::unique_ptr<Lists> lists_;
};

}  // namespace qz::events
