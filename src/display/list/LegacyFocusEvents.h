#pragma once
// What a focus move tells older-script content: the clip losing the focus
// hears "onKillFocus" with the new one, the clip gaining it "onSetFocus" with
// the old one, and the "Selection" object's listeners "onSetFocus" with both.
// Clips of newer-script movies take no part (they hear focusOut and focusIn).

namespace qz {

class DisplayNode;
class Player;

/// Before the focus moves from `old` to `node`: "onKillFocus" on the old
/// clip. Answers the focus to set: `node`, or null when the handler took it
/// off the display list.
DisplayNode* legacyKillFocus(Player& player, DisplayNode* old, DisplayNode* node);
/// After the focus moved: "onSetFocus" on the new clip, then the
/// "Selection" listeners' "onSetFocus" (old, new).
void legacySetFocus(Player& player, DisplayNode* old, DisplayNode* node);

}  // namespace qz
