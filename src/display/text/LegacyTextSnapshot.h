#pragma once
// The AS1/AS2 TextSnapshot class: native class 1067 of the legacy layer.
// A TextSnapshot object is kind 26 whose native data holds a snapshot
// record of a clip's static texts (display/text/TextSnapshot.h), released
// by the object's finalizer.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz {
class DisplayNode;
class TextSnapshot;
}

namespace qz::display {

constexpr int32_t kLegacyTextSnapshotClassId = 1067;
constexpr uint8_t kLegacyTextSnapshotKind = 26;

/// The dispatcher of class 1067 (0 the constructor, 1-9 the methods).
void legacyTextSnapshotDispatcher(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 1067 (once).
void ensureLegacyTextSnapshotNatives();
/// Makes `object` a TextSnapshot object of the snapshot of `timeline`
/// (found from `root`); false, the object unchanged, when none can be made.
bool makeLegacyTextSnapshot(legacy::LegacyObject* object, DisplayNode* timeline, DisplayNode* root);
/// The record of a TextSnapshot object; null for other objects.
TextSnapshot* legacyTextSnapshotOf(legacy::LegacyObject* object);

}  // namespace qz::display
