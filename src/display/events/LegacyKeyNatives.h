#pragma once
// Class 800 of the older layer, Key: the last key event of the player's
// main stage, read through the class table's dispatch.

namespace qz::legacy {
struct LegacyNativeCall;
}

namespace qz::events {

/// Indexes 0 character code, 1 key code, 2 and 3 key states (false here),
/// 4 true; a key event of content the caller may not access answers 0 or false.
void legacyKeyNatives(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 800 (once).
void ensureLegacyKeyNatives();

}  // namespace qz::events
