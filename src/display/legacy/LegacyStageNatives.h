#pragma once
// Class 666 of the older layer, Stage: the scale mode, alignment, size,
// menu switch, display state and full-screen source rectangle of the
// player's main stage.

namespace qz::legacy {
struct LegacyNativeCall;
}

namespace qz {

void legacyStageNatives(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 666 (once).
void ensureLegacyStageNatives();

}  // namespace qz
