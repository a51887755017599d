#pragma once
// The input records the stage view hands to the player (the display
// context's records): one per touch change, and one per hardware key press
// or release.

#include <cstdint>
#include <string>

#include "display/events/InputRecords.h"

namespace qz {

using events::KeyEventRecord;
using events::TouchEventData;

/// Modifier bits of a key press, as a keyboard reports them.
struct KeyModifiers {
  bool shift = false, control = false, alternate = false, command = false, numericPad = false;
};

/// The record of a key press: `hidUsage` is the USB keyboard usage of the
/// key, `characters` the text it types (UTF-8): a key type (isKeyType) or
/// a character in `code`. Code 0 means the press is ignored.
KeyEventRecord keyRecordForPress(int hidUsage, const std::string& characters, KeyModifiers modifiers);

/// The key press that follows the key down of `key` when the key moves or
/// uses the keyboard focus (Tab, Shift+Tab, the arrows as key types; Enter
/// and Space as the characters 13 and 32); false for every other key.
bool focusKeyPress(const KeyEventRecord& key, KeyEventRecord* press);

/// The key code of Escape, which the host also treats as the back key.
constexpr int32_t kEscapeKeyCode = 19;
/// The key type of the device back key (Keyboard.BACK, 16777238, to content).
constexpr int32_t kBackKeyCode = 81;
/// The keyboard usage of a keyboard's browser Back key; the window's mouse back button arrives as it too.
constexpr int kBackKeyUsage = 270;

/// The record of the device back key, with the modifiers of the press that stands for it.
KeyEventRecord backKeyRecord(KeyModifiers modifiers);

}  // namespace qz
