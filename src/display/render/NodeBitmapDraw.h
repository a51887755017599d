#pragma once
// What BitmapData needs of the display list: draw of a display object (the
// subtree under a node filed into the draw's render context as if the node
// were a stage's root, its own matrix and colour transform left out, its
// render data built for the draw and dropped again after the paint), and
// the decoded pixels of a SWF bitmap symbol that a bound class shares.

#include <memory>

#include "render/bitmap/BitmapDraw.h"

namespace qz {

class DisplayNode;

/// The drawable subtree under `node`.
std::unique_ptr<bitmap::DrawableSubtree> drawableSubtree(DisplayNode* node);

/// Lets BitmapData find a display object's subtree (through the installed
/// NodeScriptHooks) and a bitmap symbol's pixels.
void installBitmapDataResolvers();

}  // namespace qz
