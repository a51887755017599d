#pragma once
// The input records the stage view hands to the player: one per touch
// change, and one per hardware key press or release.

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

/// One change of one touch. Bits of `stage`: 1 contact, 2 began, 4 ended.
struct TouchEventData {
  static constexpr uint8_t kContact = 1, kBegan = 2, kEnded = 4;
  uint64_t timestamp = 0;  ///< Wall-clock ms since 1970.
  int32_t id = 0;
  bool primaryPoint = false;  ///< This touch is the mouse touch.
  float* samples = nullptr;
  uint32_t samplesLength = 0;
  float x = 0, y = 0;  ///< Stage pixels.
  float contactX = 1.0f, contactY = 1.0f;
  float pressure = 1.0f;
  uint8_t stage = 0;
  uint8_t buttonsDown = 0;
  uint8_t auxFlags = 0;
};

/// A hardware key as the player's key sink reads it.
struct KeyEventRecord {
  int32_t keyCode = 0;
  int32_t platformKeyCode = -1;  ///< Not yet computed.
  bool special = false;
  bool shift = false, control = false, alternate = false, command = false, numericPad = false;
  uint8_t reserved[3] = {0, 1, 0};
  int32_t reserved32 = 0;
  int64_t reserved64 = 0;
};

/// Modifier bits of a key press, as a keyboard reports them.
struct KeyModifiers {
  bool shift = false, control = false, alternate = false, command = false, numericPad = false;
};

/// The record of a key press: `hidUsage` is the USB keyboard usage of the
/// key, `characters` the text it types (UTF-8). Code 0 means the press is
/// ignored.
KeyEventRecord keyRecordForPress(int hidUsage, const std::string& characters, KeyModifiers modifiers);

/// The key code of Escape, which the host also treats as the back key.
constexpr int32_t kEscapeKeyCode = 19;

}  // namespace qz
