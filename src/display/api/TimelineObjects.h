#pragma once
// Script objects for the nodes the timeline places: the class bound to the
// node's character (the document class for a movie's root), else the
// display class of the node's kind, made over the placed node. A root
// placed on a stage without its script object gets the Stage object first.

namespace qz {

class DisplayNode;
class DisplayObject;
class MainStage;
class Player;
class ScriptObject;

/// Makes and constructs the node's script object; null when the node has
/// one already, its movie has no script domain, or its kind has no class
/// here. May run script code (and throws what the constructor throws).
ScriptObject* constructTimelineObject(DisplayNode* node);

/// Gives every child of the container's node that has no script object
/// one, in list order; a child the timeline named becomes the container's
/// public property of that name. May run script code.
void constructChildren(DisplayObject* container);

/// The player's main stage whose stage node is `stageNode`, or null.
MainStage* mainStageOf(Player* player, const DisplayNode* stageNode);

}  // namespace qz
