#pragma once
// Class 666 of the older layer, Stage: the scale mode, alignment, size,
// menu switch, display state, full-screen size and source rectangle of the
// player's main stage; and class 1999, whether the stage's view takes text
// input itself.

namespace qz::legacy {
struct LegacyNativeCall;
}

namespace qz {

void legacyStageNatives(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 666 (once).
void ensureLegacyStageNatives();

}  // namespace qz
