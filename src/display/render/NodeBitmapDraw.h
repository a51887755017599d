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
struct NodeEffects;

/// Where a draw finds a node's display effects (null: none).
using DrawEffectsLookup = const NodeEffects* (*)(const DisplayNode* node);
const NodeEffects* nodeEffects(const DisplayNode* node);

/// What a drawable subtree is drawn into: a bitmap's pixels (BitmapData.draw)
/// or a cached surface of the display list (a 3D node's picture), which shows
/// text lines' embedded glyphs as outlines.
enum class DrawnInto { Bitmap, Surface };

/// Whether the drawn node's own filters, scroll rectangle and opaque
/// background apply (a 3D node's picture of its cached or filtered
/// subtree, filtered flat before the projection) or are left out, as a
/// draw leaves them out.
enum class OwnEffects { LeftOut, Shown };

/// The drawable subtree under `node`; the nodes' filters, masks, clip
/// layers and blend modes below it apply as a frame shows them.
std::unique_ptr<bitmap::DrawableSubtree> drawableSubtree(DisplayNode* node, DrawEffectsLookup effects = nodeEffects,
                                                         DrawnInto into = DrawnInto::Bitmap,
                                                         OwnEffects own = OwnEffects::LeftOut);
/// The node's own content alone (its children left out), drawn into a surface.
std::unique_ptr<bitmap::DrawableSubtree> drawableOwnContent(DisplayNode* node, DrawEffectsLookup effects = nodeEffects);

/// Lets BitmapData find a display object's subtree (through the installed
/// NodeScriptHooks) and a bitmap symbol's pixels.
void installBitmapDataResolvers();

}  // namespace qz
