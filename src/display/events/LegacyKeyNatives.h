#pragma once
// Classes 800 (Key: the last key event of the player's main stage) and 9
// (updateAfterEvent) of the older layer, reached through the class table.

namespace qz::legacy {
struct LegacyNativeCall;
}

namespace qz::events {

/// Indexes 0 character code, 1 key code, 2 and 3 key states (false here),
/// 4 true; a key event of content the caller may not access answers 0 or false.
void legacyKeyNatives(legacy::LegacyNativeCall* call);
/// Any index: the update-after-event request of the player's script core.
void legacyUpdateAfterEventNatives(legacy::LegacyNativeCall* call);
/// Registers the dispatchers for classes 800 and 9 (once).
void ensureLegacyInputNatives();

}  // namespace qz::events
