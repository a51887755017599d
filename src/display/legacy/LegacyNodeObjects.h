#pragma once
// The older layer's Button (class 105) and Video (class 667) objects. A
// placed button or video node gets its object on first use, as a clip and
// a text field do: the node keeps the object while the node lives, and the
// object names the node weakly, so that an object outliving its node
// answers nothing. Their state lives in the node.

#include <cstdint>
#include <memory>

#include "player/legacy/LegacyRuntime.h"

namespace qz {

class DisplayNode;

namespace LegacyNodeClass {
constexpr int32_t kButton = 105;
constexpr int32_t kVideo = 667;
}  // namespace LegacyNodeClass

namespace LegacyNodeKind {
constexpr uint8_t kButton = 3;
constexpr uint8_t kVideo = 17;
}  // namespace LegacyNodeKind

/// The object of a button or video node, made on first use (linked to the
/// global "Button" or "Video" class when there is one); null for a node of
/// another kind or one torn down.
legacy::LegacyObject* legacyNodeObject(legacy::LegacyRuntime& rt, DisplayNode* node);
/// The live node a Button or Video object stands for; null for other
/// objects and once the node went.
DisplayNode* legacyNodeOfObject(legacy::LegacyObject* object);

/// What Video's index 1 asks of the media floor: attach `source` (an object
/// of kind 16 or a camera of the player's list) to the video node, or
/// detach the current source when `source` is null. `newer` tells whether
/// the calling SWF version is above 7. Answers whether the source was taken.
using LegacyVideoAttachHook = bool (*)(legacy::LegacyRuntime& rt, DisplayNode* node, legacy::LegacyObject* source,
                                       bool newer);
/// Installed by the floor that owns streams and cameras; none by default.
void setLegacyVideoAttachHook(LegacyVideoAttachHook hook);
/// What that floor keeps for a node that has its object (its attached
/// source), freed with the node's instance record: its destructor must not
/// touch the node. Null for a node without an object.
std::shared_ptr<void>* legacyNodeMediaState(DisplayNode* node);

void legacyButtonDispatcher(legacy::LegacyNativeCall* call);
void legacyVideoDispatcher(legacy::LegacyNativeCall* call);
/// Registers both dispatchers (once).
void ensureLegacyNodeNatives();

}  // namespace qz
