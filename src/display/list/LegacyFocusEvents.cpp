/*
 * Runs older-script handlers and listener broadcasts around a focus move. The caller uses
 * legacyKillFocus before the move, sets the node it returns, then calls legacySetFocus. Both look
 * clips up again from their nodes after a handler has run, since script can take either off the
 * display list, so the nodes themselves must stay readable throughout.
 */
#include "display/list/LegacyFocusEvents.h"

#include "display/list/DisplayNode.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

namespace lg = legacy;

namespace {

// The clip of a live node of an older-script movie, else null.
SwfContent* legacyClipOf(DisplayNode* node) {
  if (!node || node->tornDown()) return nullptr;
  SwfContent* clip = node->timeline();
  SwfContent* movie = clip ? clip->movie() : nullptr;
  return movie && !movie->usesActionScript3() ? clip : nullptr;
}

lg::LegacyValue valueOfClip(lg::LegacyRuntime& rt, SwfContent* clip) {
  // A clip without a script object is passed to handlers as null.
  return clip && rt.movieObject(clip) ? rt.targetValue(clip) : lg::kLegacyNull;
}

// `method` of the clip's object with `argument`, under the object's own context.
void callHandler(lg::LegacyRuntime& rt, SwfContent* clip, const char* method, lg::LegacyValue argument) {
  lg::LegacyObject* o = rt.movieObject(clip);
  if (!o) return;
  lg::LegacyRuntime::ContextScope scope(rt, o->securityContext());
  lg::LegacyValue f = lg::kLegacyUndefined;
  // A missing member, or one that is not a function, ends the call quietly: handlers are optional.
  if (!rt.getMember(o, rt.intern(method), &f)) return;
  lg::LegacyObject* function = lg::legacyObjectOf(f);
  if (!function || !function->isCallable()) return;
  (void)rt.callFunction(f, rt.valueOf(o), &argument, 1);
  rt.requestActionFlush();
}

}  // namespace

// Without an older-script clip losing the focus no script runs, and the node comes back unchanged.
// Otherwise the handler may have torn it down, so it is checked again afterwards.
DisplayNode* legacyKillFocus(Player& player, DisplayNode* old, DisplayNode* node) {
  // Newer-script content makes no older layer here.
  SwfContent* oldClip = legacyClipOf(old);
  lg::LegacyRuntime* rt = oldClip ? player.legacyRuntime() : nullptr;
  if (!rt) return node;
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyRuntime::ContextScope none(*rt, nullptr);
  callHandler(*rt, oldClip, "onKillFocus", valueOfClip(*rt, legacyClipOf(node)));
  return node && node->tornDown() ? nullptr : node;
}

void legacySetFocus(Player& player, DisplayNode* old, DisplayNode* node) {
  SwfContent* oldClip = legacyClipOf(old);
  SwfContent* newClip = legacyClipOf(node);
  lg::LegacyRuntime* rt = oldClip || newClip ? player.legacyRuntime() : nullptr;
  if (!rt) return;
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyRuntime::ContextScope none(*rt, nullptr);
  // One older-script side is enough for the broadcast below; the other side is then passed as
  // null.
  if (newClip) callHandler(*rt, newClip, "onSetFocus", valueOfClip(*rt, oldClip));
  // The handler may have removed either clip: its value then reads null.
  const uint64_t args[2] = {valueOfClip(*rt, legacyClipOf(old)), valueOfClip(*rt, legacyClipOf(node))};
  // The clip that lost the focus picks the domain whose listeners hear this; the gaining clip does
  // so only when there was no such clip.
  broadcastToLegacyGlobal(player, oldClip ? oldClip : newClip, "Selection", "onSetFocus", args, 2);
}

bool broadcastToLegacyGlobal(Player& player, SwfContent* clip, const char* holderName, const char* method,
                             const uint64_t* args, int32_t argc) {
  lg::LegacyRuntime* rt = player.legacyRuntime();
  lg::LegacyObject* o = rt && clip ? rt->movieObject(clip) : nullptr;
  if (!o) return false;
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyRuntime::ContextScope none(*rt, nullptr);
  // The listeners are those of the clip's own domain.
  lg::LegacyObject* global = rt->globalOf(o->securityContext());
  lg::LegacyValue holder = lg::kLegacyUndefined;
  // A domain whose global object lacks this member has nobody to tell, which answers false.
  if (!global || !rt->getMemberByCString(global, holderName, &holder)) return false;
  lg::LegacyObject* h = rt->objectOfValue(holder);
  return h && player.broadcastMessage(h, method, args, argc);
}

}  // namespace qz
