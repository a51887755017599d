#pragma once
// What the player and tests ask of the display classes of the API block.

namespace qz {

class DisplayObject;
class PlayerToplevel;

/// The stage object of a player (script cannot construct one).
DisplayObject* newStageObject(PlayerToplevel* toplevel);

}  // namespace qz
