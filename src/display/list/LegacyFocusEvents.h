#pragma once
// What a focus move tells older-script content: the clip losing the focus
// hears "onKillFocus" with the new one, the clip gaining it "onSetFocus" with
// the old one, and the "Selection" object's listeners "onSetFocus" with both;
// the "Stage" object's listeners hear "onResize" when the view resizes it.
// Clips of newer-script movies take no part (they hear focusOut and focusIn).

#include <cstdint>

namespace qz {

class DisplayNode;
class Player;
class SwfContent;

/// Before the focus moves from `old` to `node`: "onKillFocus" on the old
/// clip. Answers the focus to set: `node`, or null when the handler took it
/// off the display list.
DisplayNode* legacyKillFocus(Player& player, DisplayNode* old, DisplayNode* node);
/// After the focus moved: "onSetFocus" on the new clip, then the
/// "Selection" listeners' "onSetFocus" (old, new).
void legacySetFocus(Player& player, DisplayNode* old, DisplayNode* node);
/// `method` to the listeners of the global object `holderName` ("Stage",
/// "Selection") of `clip`'s domain, with `args` (legacy values). True when
/// a listener was called. May run script.
bool broadcastToLegacyGlobal(Player& player, SwfContent* clip, const char* holderName, const char* method,
                             const uint64_t* args, int32_t argc);

}  // namespace qz
