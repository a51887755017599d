#pragma once
// What the player does with an AVM1Movie (the display object of a movie of
// the older script layer loaded into this content) beside its script class.

namespace qz {

class DisplayObject;
class Player;

/// Takes the movie's node out of its parent and unlinks it from the
/// object. Nothing (false) for an object without a node showing a movie,
/// or while a removal of its node is under way; a failed removal leaves
/// both linked.
bool detachAvm1Movie(DisplayObject* movie);

/// The detach of an AVM1Movie's destruction, at a step of the frame where
/// the display list may change: a node whose AVM1Movie the collector took
/// while the node lives on (holding no other object) leaves its parent.
void detachOutlivedAvm1Movies(Player& player);

}  // namespace qz
