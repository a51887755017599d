#pragma once
// The player's input settings that the Keyboard, Mouse and Multitouch
// classes read and change, and the answers of the device they run on. The
// main stage's input sink keeps them; script reaches them through the
// player's main stage.
//
// Player's thread only.

#include <cstdint>

namespace qz {
class Player;
}

namespace qz::events {

/// The multitouch input mode (Multitouch.inputMode): which of the touch and
/// gesture records reach script. Bit 0 touch points, bit 1 gestures.
enum class MultitouchMode : uint8_t { None = 0, TouchPoint = 1, Gesture = 2 };

/// What the device offers. The defaults are this host's: a touch screen
/// with gestures, a virtual keyboard and no physical keyboard. (Whether a
/// pointer may be shaped is the platform's answer: Player::supportsCursor.)
struct InputDevice {
  /// The modes the device takes (MultitouchMode bits).
  uint8_t supportedModes = 3;
  int32_t maxTouchPoints = 5;
  bool virtualKeyboard = true;
  /// Bit 0 alphanumeric keys, bit 1 a keypad.
  uint32_t keyboardFlags = 0;
  bool capsLock = false, numLock = false;
};

/// The gestures the device recognises (Multitouch.supportedGestures).
inline constexpr const char* kDeviceGestures[] = {"gestureZoom", "gesturePan", "gestureRotate",
                                                  "gestureTwoFingerTap", "gestureSwipe"};

struct InputSettings {
  InputDevice device;
  MultitouchMode inputMode = MultitouchMode::None;
  bool mapTouchToMouse = true;
  bool cursorHidden = false;

  /// The device's setter: None always, another mode only when the device
  /// takes it; false when the mode was refused (the mode stays).
  bool applyInputMode(MultitouchMode mode) {
    if (mode != MultitouchMode::None && !(static_cast<uint8_t>(mode) & device.supportedModes)) return false;
    inputMode = mode;
    return true;
  }

  /// The settings of `player`'s main stage; null for a player without one
  /// (a worker's).
  static InputSettings* ofPlayer(Player* player);
};

}  // namespace qz::events
