#pragma once
// What the player and tests ask of the display classes of the API block.

namespace qz {

class DisplayObject;
class PlayerToplevel;

/// The stage object of a player (script cannot construct one).
DisplayObject* newStageObject(PlayerToplevel* toplevel);

/// Makes the display classes answer what the display list asks of the
/// script objects of its nodes (NodeScriptHooks); done when they are set up.
void installDisplayScriptHooks();

}  // namespace qz
