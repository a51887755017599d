// The natives of pryle.display:MovieClip (display.as) over the timeline of
// the clip's node: play and stop, gotos by frame number or label, frame and
// label queries, scenes, and the frame scripts registered by addFrameScript.
// A timeline without scene tables has one unnamed scene of all its frames.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>

#include "apilib/FrameLabel.h"
#include "apilib/MovieClip.h"
#include "apilib/Scene.h"
#include "apilib/Sprite.h"
#include "apilib_classes.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventMethods.h"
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
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

ScriptObject* scriptTable(DisplayObject* clip) { return abc_apilib::MovieClip_::get_frameScripts(clip); }

// Reads one entry of the clip's script table. A clip without a table and a negative frame both
// give undefined, so callers need only test the value.
ScriptValue scriptAt(DisplayObject* clip, int32_t frame) {
  ScriptObject* table = scriptTable(clip);
  if (!table || frame < 0) return kUndefinedValue;
  return table->getByIndex(static_cast<uint32_t>(frame));
}

// From SWF 10 on a goto runs the execute-queued step at once: what the
// goto placed has its objects, and the reached frame's scripts have run,
// before the goto returns.
void runQueuedAfterGoto(DisplayObject* clip) {
  NodeTimeline* t = clipTimeline(clip);
  SwfContent* movie = t ? t->movie() : nullptr;
  if (!movie || movie->swfVersion() < 10) return;
  // The call names no clip, so scripts of other clips may run here too, before the goto returns;
  // callers must have this clip's state settled first.
  if (PlayerVmCore* core = PlayerVmCore::of(clip->core()); core && core->player()) core->runFrameScripts();
}

}  // namespace

// Gives null for a clip without a node, for a timeline of another type, and for a timeline that
// belongs to a different node. The natives below rely on that null to become a no-op or a default
// result.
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

// Runs the script registered for a zero-based frame, with the clip as receiver and no arguments.
// While it runs, inFrameScript makes gotos on this clip store their target instead of moving the
// timeline, so the script does not change frames under itself; applyPendingGoto carries the stored
// goto out.
void runFrameScript(DisplayObject* clip, int32_t frame) {
  if (!scriptTable(clip) || frame < 0) return;
  ScriptValue script = scriptAt(clip, frame);
  if (!isObjectValue(script) || isNullValue(script)) return;
  clip->clip.inFrameScript = true;
  // A throw is caught here and reported through the core, so that the flag is still cleared below.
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

// Carries out the goto that a frame script stored; -1 in pendingFrame means none is waiting.
void applyPendingGoto(DisplayObject* clip) {
  NodeTimeline* t = clipTimeline(clip);
  if (clip->clip.pendingFrame == -1 || !t) return;
  int32_t target = clip->clip.pendingFrame;
  // Cleared before the move, because runQueuedAfterGoto can run scripts that store a new goto, and
  // clearing afterwards would lose it.
  clip->clip.pendingFrame = -1;
  t->stop();
  t->gotoFrame(std::max(target, 0), true);
  if (clip->clip.pendingPlay) {
    t->play();
    clip->clip.isPlaying = true;
  }
  runQueuedAfterGoto(clip);
}

void stopClip(DisplayObject* clip) {
  if (NodeTimeline* t = clipTimeline(clip)) {
    t->stop();
    clip->clip.isPlaying = false;
  }
}

// Sends the clip to its first frame and plays it. During the clip's own frame script this becomes
// a stored goto to frame 0, replacing one the script stored earlier.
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

// Does not return, so the checks that call it need no return of their own and the code after them
// may rely on the tested condition.
[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, args);
}

// The clip stops at `target` (0 at the least), then plays when asked; inside
// the clip's own frame script the goto waits for the script's end.
void goTo(DisplayObject* clip, int32_t target, bool play, bool setPlaying) {
  NodeTimeline* t = clipTimeline(clip);
  if (!t) return;
  // There is one slot for a waiting goto, so the last call in a script wins: gotoAndStop(5)
  // followed by gotoAndPlay(9) ends up playing from frame 9.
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
  // Last, since the scripts it runs may read or move this clip and must find the frame and the
  // play state already set.
  runQueuedAfterGoto(clip);
}

String* textOf(MethodEnv* env, const std::string& text) {
  return env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// The name of the scene a goto meant: the named one, else the current one.
String* sceneNameFor(NodeTimeline* t, String* scene, MethodEnv* env) {
  if (scene) return scene;
  const SceneAndLabelData* d = t->sceneData();
  int32_t index = t->sceneIndexAt(t->currentFrame());
  if (!d || index < 0) return env->core()->internLatin1Chars("");
  return textOf(env, d->scenes[size_t(index)].name);
}

// A frame given as a number or as text (a label unless the text is a
// number), in the named scene or the current one; its timeline index.
int32_t targetOf(DisplayObject* clip, ScriptValue frame, String* scene, MethodEnv* env) {
  // Used unchecked below: callers test the timeline before they ask for a target.
  NodeTimeline* t = clipTimeline(clip);
  std::string sceneName;
  if (scene) sceneName = Utf8StringCopy(scene).c_str();
  const char* named = scene ? sceneName.c_str() : nullptr;
  NodeTimeline::GotoTarget target;
  String* label = nullptr;
  double number;
  if (isIntValue(frame)) {
    number = valueToInt32(frame);
  } else {
    label = valueToString(env->core(), frame);
    // Values that are not ints go through text, so the number 2.7 and the string "2.7" both become
    // frame 2, while "intro" becomes NaN and is looked up as a label.
    number = std::trunc(valueToNumber(stringToValue(label)));
  }
  // The clamp matters because casting a double outside the int32 range is undefined: 1e12 becomes
  // 2147483647 and negative infinity -2147483647.
  if (!std::isnan(number)) {
    // Frame numbers of any size: the first frame at the least.
    target = t->resolveFrame(static_cast<int32_t>(std::clamp(number, -2147483647.0, 2147483647.0)), named);
  } else {
    Utf8StringCopy text(label);
    target = t->resolveLabel(text.c_str(), named, true);
  }
  if (target.error == 2108) playerError(env, BuiltinClass::ArgumentError, 2108, {scene});
  if (target.error == 2109) playerError(env, BuiltinClass::ArgumentError, 2109, {label, sceneNameFor(t, scene, env)});
  return target.frame;
}

ScriptValue construct(MethodEnv* env, int32_t classIndex, std::initializer_list<ScriptValue> args) {
  ClassClosure* cls = apiBaseClass(env, classIndex);
  // Slot 0 holds the class as receiver and is not counted in argc, which leaves room for three
  // arguments. A FrameLabel's two go to slots 1 and 2, with argc at 2.
  ScriptValue argv[4] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return cls->construct(argc, argv);
}

ArrayObject* newArray(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

int32_t clampCount(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, 0x7FFFFFFF)); }

// The Scene object of scene `index`; null when there is no such scene.
ScriptObject* sceneObject(NodeTimeline* t, int32_t index, MethodEnv* env) {
  // The labels array is new on every call, so script that edits a Scene's labels changes neither
  // the timeline nor a Scene read later.
  ArrayObject* labels = newArray(env);
  uint32_t at = 0;
  auto addLabel = [&](const std::string& name, int64_t frame) {
    ScriptValue l = construct(env, kClass_FrameLabel,
                              {stringToValue(textOf(env, name)), intToValue(clampCount(frame))});
    labels->setByIndex(at++, l);
  };
  ScriptValue name, frames;
  if (const SceneAndLabelData* d = t->sceneData()) {
    if (index < 0 || size_t(index) >= d->scenes.size()) return nullptr;
    const SceneAndLabelData::Scene& sc = d->scenes[size_t(index)];
    // Added in 64 bits, because offset plus count may pass the 32-bit range.
    int64_t start = sc.frameOffset, end = start + sc.frameCount;
    for (const SceneAndLabelData::Label& l : d->labels) {
      // Label frames count from the timeline's start, script's from 1 within the scene. In a scene
      // of 5 frames at offset 10, a label at 12 is reported as frame 3, and one at 15 falls
      // outside.
      if (l.frame >= start && l.frame < end) addLabel(l.name, int64_t(l.frame) - start + 1);
    }
    name = stringToValue(textOf(env, sc.name));
    frames = intToValue(clampCount(sc.frameCount));
  } else {
    if (index != 0) return nullptr;
    // The one unnamed scene starts at frame 0, so the label's index plus 1 is already its frame in
    // the scene.
    for (auto& [frame, text] : t->streamLabels()) addLabel(text, int64_t(frame) + 1);
    name = stringToValue(env->core()->internLatin1Chars(""));
    frames = intToValue(t->frameCount());
  }
  return valueObject(construct(env, kClass_Scene, {name, objectToValue(labels), frames}));
}

// Starts the scene at `target` and plays it; inside the clip's own frame
// script once the script is done.
void goToScene(DisplayObject* clip, int32_t target) {
  // nextScene and prevScene have checked the timeline, so it is not tested again.
  NodeTimeline* t = clipTimeline(clip);
  if (clip->clip.inFrameScript) {
    clip->clip.pendingFrame = target;
    clip->clip.pendingPlay = true;
    return;
  }
  t->gotoAndStop(target);
  t->play();
  clip->clip.isPlaying = true;
  runQueuedAfterGoto(clip);
}

}  // namespace

void MovieClip_ctor(as::MovieClip self, MethodEnv* env) {
  AotBody cx(env);
  // Set before the super constructor, so that whatever runs inside it already sees a MovieClip.
  self->flags |= DisplayObject::kMovieClip;
  as::Sprite::constructSuper(env, self);
}

void MovieClip_play(DisplayObject* self, MethodEnv*) {
  if (NodeTimeline* t = clipTimeline(self)) {
    t->play();
    self->clip.isPlaying = true;
  }
}

void MovieClip_stop(DisplayObject* self, MethodEnv*) { stopClip(self); }

void MovieClip_gotoAndPlay(DisplayObject* self, ScriptValue frame, String* scene, MethodEnv* env) {
  // Tested before targetOf, which uses the timeline unchecked; a clip without one ignores even a
  // bad label instead of throwing.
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

// The next (or previous) scene's start; the last (first) scene stays.
void MovieClip_nextScene(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  if (!t) return;
  const SceneAndLabelData* d = t->sceneData();
  int32_t index = t->sceneIndexAt(t->currentFrame());
  int32_t last = d ? int32_t(d->scenes.size()) - 1 : 0;
  // With three scenes and the playhead in the last, min(3, 2) keeps index 2, so that scene starts
  // over and plays. Without scene tables the single scene 0 starts over.
  goToScene(self, t->sceneStart(std::min(index + 1, last)));
}

void MovieClip_prevScene(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  if (!t) return;
  goToScene(self, t->sceneStart(std::max(t->sceneIndexAt(t->currentFrame()) - 1, 0)));
}

// Frames are zero-based on the timeline but one-based and per scene in script: frame 12 in a scene
// starting at 10 gives 3.
int32_t MovieClip_get_currentFrame(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  if (!t) return 0;
  int32_t frame = t->currentFrame();
  return frame - t->sceneStart(t->sceneIndexAt(frame)) + 1;
}

// Reports the whole timeline as loaded, the same number as totalFrames; both count across all
// scenes, unlike currentFrame.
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
  const char* label = t ? t->currentLabel() : nullptr;
  return label ? textOf(env, label) : nullptr;
}

// Gives a label only when the current frame itself carries one; an empty string from the timeline
// becomes null.
String* MovieClip_get_currentFrameLabel(DisplayObject* self, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(self);
  if (!t) return nullptr;
  std::string label = t->frameLabelAt(t->currentFrame());
  return label.empty() ? nullptr : textOf(env, label);
}

ArrayObject* MovieClip_get_scenes(DisplayObject* self, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(self);
  if (!t) return nullptr;
  ArrayObject* out = newArray(env);
  const SceneAndLabelData* d = t->sceneData();
  size_t count = d ? d->scenes.size() : 1;
  for (size_t i = 0; i < count; ++i) out->setByIndex(uint32_t(i), objectToValue(sceneObject(t, int32_t(i), env)));
  return out;
}

ScriptObject* MovieClip_get_currentScene(DisplayObject* self, MethodEnv* env) {
  NodeTimeline* t = clipTimeline(self);
  return t ? sceneObject(t, t->sceneIndexAt(t->currentFrame()), env) : nullptr;
}

// public function get currentLabels():Array { return currentScene.labels; }
ArrayObject* MovieClip_get_currentLabels(as::MovieClip self, MethodEnv* env) {
  AotBody cx(env);
  return as::Scene(self.currentScene()).labels();
}

// A single-frame clip reports false even after play(), because the flag alone does not show
// whether there is another frame to go to.
bool MovieClip_get_isPlaying(DisplayObject* self, MethodEnv*) {
  NodeTimeline* t = clipTimeline(self);
  return t && t->frameCount() > 1 && self->clip.isPlaying;
}

void MovieClip_addFrameScript(DisplayObject* self, const ScriptValue* args, uint32_t count, MethodEnv* env) {
  // Arguments come in pairs of frame and script. Three of them throw error 2001 with "3" and "4"
  // as the counts given and wanted.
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
  // Frames are stored zero-based, matching currentFrame() in hasCurrentFrameScript. A later pair
  // for the same frame replaces the earlier one, and a null script makes hasFrameScript false
  // again.
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    int32_t frame = valueToInt32(args[i]);
    // A negative frame would become a huge index in the unsigned cast, so its pair is passed over
    // and the remaining pairs are still stored.
    if (frame < 0) continue;
    table->setByIndex(static_cast<uint32_t>(frame), args[i + 1]);
  }
}

// ---- Scene and FrameLabel -------------------------------------------------------------------

void Scene_ctor(as::Scene self, String* name_, ArrayObject* labels_, int32_t numFrames_, MethodEnv*) {
  self._name(name_);
  self._labels(labels_);
  self._numFrames(numFrames_);
}
String* Scene_get_name(as::Scene self, MethodEnv*) { return self._name(); }
ArrayObject* Scene_get_labels(as::Scene self, MethodEnv*) { return self._labels(); }
int32_t Scene_get_numFrames(as::Scene self, MethodEnv*) { return self._numFrames(); }

void FrameLabel_ctor(as::FrameLabel self, String* name_, int32_t frame_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self._name(name_);
  self._frame(frame_);
}
String* FrameLabel_get_name(as::FrameLabel self, MethodEnv*) { return self._name(); }
int32_t FrameLabel_get_frame(as::FrameLabel self, MethodEnv*) { return self._frame(); }

// A clip without a node reads as not enabled.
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
