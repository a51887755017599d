// The natives of pryle.display:MovieClip (display.as) over the timeline of
// the clip's node: play and stop, gotos by frame number or label, frame and
// label queries, and the frame scripts registered by addFrameScript.
// Timelines carry no scene tables yet: every clip has one unnamed scene.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>

#include "apilib/MovieClip.h"
#include "apilib/Sprite.h"
#include "apilib_block.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

ScriptObject* scriptTable(DisplayObject* clip) { return abc_apilib::MovieClip_::get_frameScripts(clip); }

ScriptValue scriptAt(DisplayObject* clip, int32_t frame) {
  ScriptObject* table = scriptTable(clip);
  if (!table || frame < 0) return kUndefinedValue;
  return table->getByIndex(static_cast<uint32_t>(frame));
}

}  // namespace

NodeTimeline* clipTimeline(const DisplayObject* clip) {
  DisplayNode* n = clip->node();
  auto* t = n ? dynamic_cast<NodeTimeline*>(n->timeline()) : nullptr;
  return t && t->node() == n ? t : nullptr;
}

bool hasFrameScript(DisplayObject* clip, int32_t frame) {
  ScriptValue v = scriptAt(clip, frame);
  return isObjectValue(v) && !isNullValue(v);
}

bool hasCurrentFrameScript(DisplayObject* clip) {
  NodeTimeline* t = clipTimeline(clip);
  return t && hasFrameScript(clip, t->currentFrame());
}

void runFrameScript(DisplayObject* clip, int32_t frame) {
  if (!scriptTable(clip) || frame < 0) return;
  ScriptValue script = scriptAt(clip, frame);
  if (!isObjectValue(script) || isNullValue(script)) return;
  clip->clip.inFrameScript = true;
  guardScript(
      clip->core(), kTryFrameNative,
      [&] {
        ScriptValue argv[1] = {objectToValue(clip)};
        valueObject(script)->call(0, argv);
      },
      [&](ThrownValue* thrown) {
        // The clip stops; the player goes on.
        if (NodeTimeline* t = clipTimeline(clip)) t->stop();
        clip->clip.isPlaying = false;
        if (PlayerVmCore* core = PlayerVmCore::of(clip->core())) {
          core->handleUncaughtException(thrown, clip, clip->toplevel(), nullptr);
        }
      });
  clip->clip.inFrameScript = false;
}

void applyPendingGoto(DisplayObject* clip) {
  NodeTimeline* t = clipTimeline(clip);
  if (clip->clip.pendingFrame == -1 || !t) return;
  int32_t target = clip->clip.pendingFrame;
  clip->clip.pendingFrame = -1;
  t->stop();
  t->gotoFrame(std::max(target, 0), true);
  if (clip->clip.pendingPlay) {
    t->play();
    clip->clip.isPlaying = true;
  }
}

void stopClip(DisplayObject* clip) {
  if (NodeTimeline* t = clipTimeline(clip)) {
    t->stop();
    clip->clip.isPlaying = false;
  }
}

void restartClip(DisplayObject* clip) {
  NodeTimeline* t = clipTimeline(clip);
  if (!t) return;
  if (clip->clip.inFrameScript) {
    clip->clip.pendingFrame = 0;
    clip->clip.pendingPlay = true;
    return;
  }
  t->stop();
  t->gotoFrame(0, true);
  t->play();
  clip->clip.isPlaying = true;
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, args);
}

// The clip stops at `target` (0 at the least), then plays when asked; inside
// the clip's own frame script the goto waits for the script's end.
void goTo(DisplayObject* clip, int32_t target, bool play, bool setPlaying) {
  NodeTimeline* t = clipTimeline(clip);
  if (!t) return;
  if (clip->clip.inFrameScript) {
    clip->clip.pendingFrame = target;
    clip->clip.pendingPlay = play;
    return;
  }
  t->stop();
  t->gotoFrame(std::max(target, 0), true);
  if (play) {
    t->play();
    if (setPlaying) clip->clip.isPlaying = true;
  }
}

// Frame number (1-based, any size) to index; every index below 0 is the first frame.
int32_t frameIndex(double number) { return static_cast<int32_t>(std::max(number - 1, -1.0)); }

// A frame given as a number or as text: a label unless the text is a number.
int32_t targetOf(DisplayObject* clip, ScriptValue frame, String* scene, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(clip);
  if (scene) playerError(env, BuiltinClass::ArgumentError, 2108, {scene});
  if (isIntValue(frame)) return frameIndex(valueToInt32(frame));
  String* text = valueToString(env->core(), frame);
  double n = valueToNumber(stringToValue(text));
  if (!std::isnan(n)) return frameIndex(std::clamp(std::trunc(n), -2147483648.0, 2147483647.0));
  Utf8StringCopy label(text);
  int32_t found = t->findLabeledFrame(label.c_str(), 0, true);
  if (found < 0) playerError(env, BuiltinClass::ArgumentError, 2109, {text, env->core()->internLatin1Chars("")});
  return found;
}

}  // namespace

void MovieClip_ctor(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  self->flags |= DisplayObject::kMovieClip;
  Sprite_ctor(self, builtins::superConstructorEnv(env));
}

void MovieClip_play(DisplayObject* self, MethodEnv*) {
  if (NodeTimeline* t = clipTimeline(self)) {
    t->play();
    self->clip.isPlaying = true;
  }
}

void MovieClip_stop(DisplayObject* self, MethodEnv*) { stopClip(self); }

void MovieClip_gotoAndPlay(DisplayObject* self, ScriptValue frame, String* scene, MethodEnv* env) {
  if (!clipTimeline(self)) return;
  goTo(self, targetOf(self, frame, scene, env), true, true);
}

void MovieClip_gotoAndStop(DisplayObject* self, ScriptValue frame, String* scene, MethodEnv* env) {
  if (!clipTimeline(self)) return;
  goTo(self, targetOf(self, frame, scene, env), false, false);
}

void MovieClip_nextFrame(DisplayObject* self, MethodEnv*) {
  if (NodeTimeline* t = clipTimeline(self)) goTo(self, t->currentFrame() + 1, false, false);
}

void MovieClip_prevFrame(DisplayObject* self, MethodEnv*) {
  if (NodeTimeline* t = clipTimeline(self)) goTo(self, t->currentFrame() - 1, false, false);
}

// One scene: the next and the previous scene are this one, from its start.
void MovieClip_nextScene(DisplayObject* self, MethodEnv*) {
  if (clipTimeline(self)) goTo(self, 0, true, true);
}

void MovieClip_prevScene(DisplayObject* self, MethodEnv*) {
  if (clipTimeline(self)) goTo(self, 0, true, true);
}

int32_t MovieClip_get_currentFrame(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  return t ? t->currentFrame() + 1 : 0;
}

int32_t MovieClip_get_framesLoaded(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  return t ? t->frameCount() : 0;
}

int32_t MovieClip_get_totalFrames(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  return t ? t->frameCount() : 0;
}

String* MovieClip_get_currentLabel(DisplayObject* self, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(self);
  const char* label = t ? t->frameLabel() : nullptr;
  if (!label) return nullptr;
  return env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(label),
                                     static_cast<int32_t>(std::char_traits<char>::length(label)));
}

String* MovieClip_get_currentFrameLabel(DisplayObject* self, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(self);
  const char* label = t ? t->frameLabel() : nullptr;
  if (!label) return nullptr;
  // The label of exactly this frame: its first frame is this one.
  int32_t at = t->findLabeledFrame(label, 0, true);
  if (at != t->currentFrame()) return nullptr;
  return MovieClip_get_currentLabel(self, env);
}

bool MovieClip_get_isPlaying(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  return t && t->frameCount() > 1 && self->clip.isPlaying;
}

void MovieClip_addFrameScript(DisplayObject* self, const ScriptValue* args, uint32_t count, MethodEnv* env) {
  if (count < 2 || (count & 1)) {
    playerError(env, BuiltinClass::ArgumentError, 2001,
                {String::fromInteger(env->core(), count, 10), String::fromInteger(env->core(), count + 1, 10)});
  }
  ArrayObject* table = MovieClip_::get_frameScripts(self);
  if (!table) {
    ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(array)};
    table = static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
    MovieClip_::set_frameScripts(self, table);
  }
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    int32_t frame = valueToInt32(args[i]);
    if (frame < 0) continue;
    table->setByIndex(static_cast<uint32_t>(frame), args[i + 1]);
  }
}

bool MovieClip_get_enabled(DisplayObject* self, MethodEnv*) {
  return self->node() && self->legacyFlag(DisplayObject::LegacyFlag::Enabled, true);
}
void MovieClip_set_enabled(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(DisplayObject::LegacyFlag::Enabled, value);
}
bool MovieClip_get_trackAsMenu(DisplayObject* self, MethodEnv*) {
  return self->node() && self->legacyFlag(DisplayObject::LegacyFlag::TrackAsMenu, false);
}
void MovieClip_set_trackAsMenu(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(DisplayObject::LegacyFlag::TrackAsMenu, value);
}

}  // namespace qz::abc_apilib

#endif
