#pragma once
// The movie-clip geometry that the older layer's class dispatchers share:
// bounds in a clip's or another clip's space, point conversions between a
// clip and the stage, hit tests, and the scale-9 grid. Each takes the
// dispatcher's call record: `this` is the clip, the arguments are the
// call's. A clip without a display node, or a calling movie that died while
// the arguments were converted, leaves the result as stated (undefined or
// false).

#include "player/legacy/LegacyRuntime.h"

namespace qz {

class CharacterRecord;
class DisplayNode;
class SwfContent;

/// The stored depth of script depth 0, and the highest script depth.
constexpr int32_t kLegacyDepthOffset = 16384;
constexpr int32_t kLegacyHighestDepth = 2130690044;
/// The empty sprite that clips made empty are placed from.
constexpr uint16_t kLegacyEmptyClipCharacter = 65530;

/// `movie`'s empty sprite (made on first use), or null when the character
/// number holds something else.
CharacterRecord* legacyEmptyClip(SwfContent* movie);

/// A new clip under the clip `this` stands for, from `movie`'s dictionary:
/// the plain form (name, depth) places an empty sprite, the attach form
/// (symbol, name, depth[, init object]) the symbol exported under that
/// name, the init object's enumerable members then set on it (clip
/// properties through their setters). Whatever sat at the depth goes. The
/// new clip's value; undefined when the clip cannot be made, and for SWF 5
/// code.
legacy::LegacyValue createLegacyClip(legacy::LegacyNativeCall* call, bool attachForm, SwfContent* movie);

/// getBounds: {xMin, xMax, yMin, yMax} in pixels of the clip's own bounds,
/// in the space of the clip argument 0 names (the clip's own without one).
void legacyClipBounds(legacy::LegacyNativeCall* call);
/// localToGlobal (direction 0) and globalToLocal (1): with exactly one
/// argument, an object whose "x" and "y" are numbers, both overwritten with
/// the point mapped (a member that is no number becomes the result).
void convertLegacyPoint(legacy::LegacyNativeCall* call, int32_t direction);
/// hitTest: (x, y[, shape flag]) a point of the root's space against the
/// clip's stage bounds or, with the flag, its shapes; (clip) whether both
/// clips' stage bounds meet, touching edges included. False otherwise.
void hitTestLegacyClip(legacy::LegacyNativeCall* call);
/// swapDepths: with a live calling movie, the clip and the clip argument 0
/// names (under the same parent) exchange depths; a number is a script
/// depth the clip moves to, exchanging with what holds it. Reserved depths
/// and negative stored depths are left alone.
void swapLegacyClipDepths(legacy::LegacyNativeCall* call);
/// scale9Grid: with exactly one argument convertible to a rectangle
/// (pixels), the node's grid; anything else, or a negative size, empties
/// it. True when the grid is not empty and lies strictly inside the node's
/// own bounds.
legacy::LegacyValue setLegacyScale9Grid(DisplayNode* node, legacy::LegacyNativeCall* call);

}  // namespace qz
