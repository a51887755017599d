#pragma once
// What the player does with an AVM1Movie (the display object of a movie of
// the older script layer loaded into this content) beside its script class.

namespace qz {

class DisplayObject;

/// Takes the movie's node out of its parent and unlinks it from the
/// object. Nothing (false) for an object without a node showing a movie,
/// or while a removal of its node is under way; a failed removal leaves
/// both linked.
bool detachAvm1Movie(DisplayObject* movie);

}  // namespace qz
