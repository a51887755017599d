#pragma once
// Which display object lies under a stage point: the shape test of one
// node's content (the fill rule of the rasteriser: edges crossing the ray
// to the left of the point toggle or wind their fills), the test of a node
// and its subtree with masks and clip layers, hitTestPoint, and the
// interactive target search with its mouseEnabled, mouseChildren, hit-area
// and button rules. Points and matrices are in twips.

#include <cstdint>

#include "display/swf/SwfRecords.h"

namespace qz {

class DisplayNode;
struct CharacterRecord;

/// The peer flags the target search reads (NodeScriptHooks::mouseFlags).
namespace mouseflag {
constexpr uint8_t kEnabled = 0x1;
constexpr uint8_t kChildren = 0x2;
constexpr uint8_t kButtonMode = 0x4;
}  // namespace mouseflag

/// Whether the filled area of shape character `shape`, drawn through `m`
/// (shape twips to stage twips), holds `p`. Damaged records end the test
/// with what was read.
bool shapeContainsPoint(const CharacterRecord* shape, const FixedMatrix& m, SPOINT p);

/// The node's own content drawn through `m` holds `p`: shapes exactly,
/// other content by its bounds (edges included).
bool hitTestContent(const DisplayNode* node, const FixedMatrix& m, SPOINT p);
/// The node or something below it holds `p`; `parentToStage` maps the
/// node's parent space. Invisible nodes are passed over unless
/// `ignoreVisibility`; a masked node needs the point inside its mask too,
/// and clip layers hide the siblings they clip where the point is outside.
bool hitTestSubtree(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility);
/// DisplayObject.hitTestPoint: with `shapeFlag` the content under the
/// point, else the node's stage bounds (edges included).
bool hitTestPoint(const DisplayNode* node, SPOINT stagePoint, bool shapeFlag);
/// The topmost interactive object under `stagePoint` below `stage`, or null
/// (the stage itself is the caller's answer then).
DisplayNode* findInteractiveTarget(DisplayNode* stage, SPOINT stagePoint);

}  // namespace qz
