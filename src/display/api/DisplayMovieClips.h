#pragma once
// What the player's frame step asks of MovieClip objects: whether a frame has
// a script, running it, and the goto a script asked for while it ran.

#include <cstdint>

namespace qz {

class DisplayObject;
class NodeTimeline;

/// The timeline of the clip's own node, or null.
NodeTimeline* clipTimeline(const DisplayObject* clip);
/// A non-null object was registered for `frame` (0-based).
bool hasFrameScript(DisplayObject* clip, int32_t frame);
bool hasCurrentFrameScript(DisplayObject* clip);
/// Calls the script of `frame`. An error stops the clip and is reported as
/// the clip's uncaught error; it does not propagate. Runs script.
void runFrameScript(DisplayObject* clip, int32_t frame);
/// The goto a frame script asked for, once the script has ended.
void applyPendingGoto(DisplayObject* clip);
/// stop() and gotoAndPlay(1) of a clip with a timeline of its own.
void stopClip(DisplayObject* clip);
void restartClip(DisplayObject* clip);

}  // namespace qz

namespace qz {
class MethodEnv;
}

namespace qz::abc_apilib {

/// A display object's class met a character of another kind, or content
/// that was aborted: the content stops and InvalidSWFError 2136 is raised.
[[noreturn]] void invalidContent(DisplayObject* self, MethodEnv* env);

}  // namespace qz::abc_apilib
