// pryle.media:SoundTransform (sound_transform.as) and the soundTransform
// properties of Sprite (its timeline's transform) and SimpleButton (the
// player-wide one). A transform reaches a record as whole percents: each
// value x 100, truncated toward zero, so values come back in hundredths.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>

#include "apilib/SimpleButton.h"
#include "apilib/SoundTransform.h"
#include "apilib/Sprite.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/DisplayObject.h"
#include "display/api/SoundTransformValues.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/SoundTransformRecord.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

int32_t percent(double v) {
  double p = std::trunc(v * 100);
  if (!(p == p)) return 0;
  return static_cast<int32_t>(std::clamp(p, -2147483648.0, 2147483647.0));
}

SoundTransformRecord soundTransformToRecord(ScriptObject* t) {
  using namespace SoundTransform_;
  return {percent(get_volume(t)), percent(get_leftToLeft(t)), percent(get_rightToLeft(t)),
          percent(get_leftToRight(t)), percent(get_rightToRight(t))};
}

ScriptObject* soundTransformFromRecord(MethodEnv* env, const SoundTransformRecord& r) {
  ScriptObject* t = newApiObject(env, kClass_SoundTransform, {});
  using namespace SoundTransform_;
  set_volume(t, r.volume / 100.0);
  set_leftToLeft(t, r.leftToLeft / 100.0);
  set_rightToLeft(t, r.rightToLeft / 100.0);
  set_leftToRight(t, r.leftToRight / 100.0);
  set_rightToRight(t, r.rightToRight / 100.0);
  return t;
}

String* text(MethodEnv* env, const std::string& s) { return env->core()->newStringFromCString(s.c_str()); }

}  // namespace

// SoundTransform is typed: the generator defines its script.

// public function SoundTransform(vol:Number = 1, panning:Number = 0) { volume = vol; pan = panning; }
void SoundTransform_ctor(as::SoundTransform self, double vol_, double panning_, MethodEnv* env) {
  AotBody cx(env);
  self.volume(vol_);
  self.pan(panning_);
}

double SoundTransform_get_pan(as::SoundTransform self, MethodEnv*) {
  if (self.leftToRight() != 0 || self.rightToLeft() != 0) return 0;
  double l = self.leftToLeft();
  return 1 - l * l;
}

void SoundTransform_set_pan(as::SoundTransform self, double panning_, MethodEnv*) {
  self.leftToLeft(std::sqrt(1 - panning_));
  self.leftToRight(0);
  self.rightToRight(std::sqrt(1 + panning_));
  self.rightToLeft(0);
}

ScriptObject* Sprite_get_soundTransform(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return soundTransformFromRecord(env, self->node() ? self->soundTransform() : SoundTransformRecord{});
}

void Sprite_set_soundTransform(DisplayObject* self, ScriptObject* sndTransform_, MethodEnv* env) {
  checkNullArgument(env, sndTransform_, "soundTransform");
  if (self->node()) self->soundTransform() = soundTransformToRecord(sndTransform_);
}

ScriptObject* SimpleButton_get_soundTransform(DisplayObject*, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  return soundTransformFromRecord(env, player ? player->globalSoundTransform() : SoundTransformRecord{});
}

// The transform is the stage owner's: code that cannot script the owner's
// content may not change it (SecurityError 2070).
void SimpleButton_set_soundTransform(DisplayObject*, ScriptObject* sndTransform_, MethodEnv* env) {
  checkNullArgument(env, sndTransform_, "sndTransform");
  Player* player = PlayerVmCore::playerOf(env);
  if (!player) return;
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* owner = player->rootSecurityContext();
  SecurityContext* caller = player->currentSecurityContext() ? player->currentSecurityContext() : owner;
  if (!caller) top->throwPlayerError(BuiltinClass::SecurityError, 2000, {});
  if (owner && caller != owner && !caller->canAccess(owner, ViolationReport::Yes)) {
    top->throwPlayerError(BuiltinClass::SecurityError, 2070, {text(env, caller->url()), text(env, owner->url())});
  }
  player->setGlobalSoundTransform(soundTransformToRecord(sndTransform_));
}

}  // namespace qz::abc_apilib

namespace qz::display {

SoundTransformRecord soundTransformRecord(ScriptObject* transform) {
  return abc_apilib::soundTransformToRecord(transform);
}

ScriptObject* newSoundTransform(MethodEnv* env, const SoundTransformRecord& record) {
  return abc_apilib::soundTransformFromRecord(env, record);
}

}  // namespace qz::display

#endif
