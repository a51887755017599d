#pragma once
// What the player and tests ask of the display classes of the API block.

namespace qz {

class DisplayNode;
class DisplayObject;
class PlayerToplevel;

/// The stage object of a player (script cannot construct one), over
/// `stageNode` when given, else over a node of its own.
DisplayObject* newStageObject(PlayerToplevel* toplevel, DisplayNode* stageNode = nullptr);

/// Makes the display classes answer what the display list asks of the
/// script objects of its nodes (NodeScriptHooks); done when they are set up.
void installDisplayScriptHooks();

/// Makes `PlayerToplevel::bitmapSurfaceOf` know the Bitmap and BitmapData
/// classes.
void installBitmapSurfaceLookup();

}  // namespace qz
