// The compiled bodies of video_settings.as and media_states.as: constant
// classes whose constructors do what Object's does, and the video encoding
// settings with their clamps.
#include <cmath>

#include "apilib/H264Level.h"
#include "apilib/H264Profile.h"
#include "apilib/H264VideoStreamSettings.h"
#include "apilib/StageVideoAvailability.h"
#include "apilib/StageVideoAvailabilityReason.h"
#include "apilib/States.h"
#include "apilib/VideoCodec.h"
#include "apilib/VideoStatus.h"
#include "apilib/VideoStreamSettings.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/core/String.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function VideoCodec() {}
void VideoCodec_ctor(VideoCodec, MethodEnv*) {}
// public function H264Profile() {}
void H264Profile_ctor(H264Profile, MethodEnv*) {}
// public function H264Level() {}
void H264Level_ctor(H264Level, MethodEnv*) {}
// public function VideoStatus() {}
void VideoStatus_ctor(VideoStatus, MethodEnv*) {}
// public function StageVideoAvailability() {}
void StageVideoAvailability_ctor(StageVideoAvailability, MethodEnv*) {}
// public function StageVideoAvailabilityReason() {}
void StageVideoAvailabilityReason_ctor(StageVideoAvailabilityReason, MethodEnv*) {}
// public function States() {}
void States_ctor(States, MethodEnv*) {}

namespace {

// A side of setMode: -1 stays, otherwise 1 to 1920.
int32_t side(int32_t v) { return v == -1 ? -1 : v < 1 ? 1 : v > 1920 ? 1920 : v; }

// String.toLowerCase() == text.
bool lowerEquals(String* s, const char* text) { return s->toLowerCase()->equalsCString(text); }

}  // namespace

// public function VideoStreamSettings() {
//   m_height = m_width = -1; m_fps = -1; m_bandwidth = m_quality = m_keyFrameInterval = -1;
// }
void VideoStreamSettings_ctor(VideoStreamSettings self, MethodEnv*) {
  self.m_height(-1);
  self.m_width(-1);
  self.m_fps(-1.0);
  self.m_bandwidth(-1);
  self.m_quality(-1);
  self.m_keyFrameInterval(-1);
}

// public function setMode(width:int, height:int, fps:Number):void {
//   m_width = side(width); m_height = side(height);
//   if (isNaN(fps)) fps = 0; else if (fps != -1 && fps < 0) fps = 0; else if (fps > 60) fps = 60;
//   m_fps = fps;
// }
void VideoStreamSettings_setMode(VideoStreamSettings self, int32_t width_, int32_t height_, double fps_, MethodEnv*) {
  self.m_width(side(width_));
  self.m_height(side(height_));
  if (std::isnan(fps_)) {
    fps_ = 0;
  } else if (fps_ != -1 && fps_ < 0) {
    fps_ = 0;
  } else if (fps_ > 60) {
    fps_ = 60;
  }
  self.m_fps(fps_);
}

// public function setQuality(bandwidth:int, quality:int):void {
//   m_bandwidth = bandwidth < -1 ? 0 : bandwidth;
//   m_quality = quality < -1 ? 0 : quality > 100 ? 100 : quality;
// }
void VideoStreamSettings_setQuality(VideoStreamSettings self, int32_t bandwidth_, int32_t quality_, MethodEnv*) {
  self.m_bandwidth(bandwidth_ < -1 ? 0 : bandwidth_);
  self.m_quality(quality_ < -1 ? 0 : quality_ > 100 ? 100 : quality_);
}

// public function setKeyFrameInterval(keyFrameInterval:int):void {
//   m_keyFrameInterval = keyFrameInterval == -1 ? -1 : keyFrameInterval < 1 ? 1 : keyFrameInterval > 300 ? 300 : keyFrameInterval;
// }
void VideoStreamSettings_setKeyFrameInterval(VideoStreamSettings self, int32_t keyFrameInterval_, MethodEnv*) {
  const int32_t k = keyFrameInterval_;
  self.m_keyFrameInterval(k == -1 ? -1 : k < 1 ? 1 : k > 300 ? 300 : k);
}

// public function get codec():String { return VideoCodec.SORENSON; }
String* VideoStreamSettings_get_codec(VideoStreamSettings, MethodEnv* env) {
  AotBody cx(env);
  return VideoCodecClass::of(cx).SORENSON();
}

// public function H264VideoStreamSettings() {
//   super(); m_profile = H264Profile.BASELINE; m_level = H264Level.LEVEL_2_1;
// }
void H264VideoStreamSettings_ctor(H264VideoStreamSettings self, MethodEnv* env) {
  AotBody cx(env);
  VideoStreamSettings::constructSuper(env, self);
  self.m_profile(H264ProfileClass::of(cx).BASELINE());
  self.m_level(H264LevelClass::of(cx).LEVEL_2_1());
}

// override public function get codec():String { return VideoCodec.H264AVC; }
String* H264VideoStreamSettings_get_codec(H264VideoStreamSettings, MethodEnv* env) {
  AotBody cx(env);
  return VideoCodecClass::of(cx).H264AVC();
}

// public function setProfileLevel(profile:String, level:String):void {
//   if (profile.toLowerCase() != H264Profile.BASELINE && profile.toLowerCase() != H264Profile.MAIN)
//     throw new ArgumentError(2008, "profile");
//   if (level != H264Level.LEVEL_1 && level.toLowerCase() != H264Level.LEVEL_1B && level != H264Level.LEVEL_1_1 ...)
//     throw new ArgumentError(2008, "level");
//   m_profile = profile; m_level = level;
// }
// NOTE: both parameters are Strings, so undefined arrives as null and a
// missing value is always TypeError 1009.
void H264VideoStreamSettings_setProfileLevel(H264VideoStreamSettings self, String* profile_, String* level_,
                                             MethodEnv* env) {
  AotBody cx(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  // 1. A profile is required.
  if (!profile_) top->throwPlayerError(ErrorId::NullObjectReference);
  // 2. One of the two profiles, in any case.
  if (!lowerEquals(profile_, "baseline") && !lowerEquals(profile_, "main"))
    top->throwPlayerError(ErrorId::ParameterNotAccepted, {cx.str("profile"_str)});
  // 3. A level other than "1": "1b" in any case, or one of the others exactly as written.
  H264LevelClass levels = H264LevelClass::of(cx);
  if (!(level_ && level_->equals(levels.LEVEL_1()))) {
    if (!level_) top->throwPlayerError(ErrorId::NullObjectReference);
    bool known = lowerEquals(level_, "1b");
    for (String* l : {levels.LEVEL_1_1(), levels.LEVEL_1_2(), levels.LEVEL_1_3(), levels.LEVEL_2(), levels.LEVEL_2_1(),
                      levels.LEVEL_2_2(), levels.LEVEL_3(), levels.LEVEL_3_1(), levels.LEVEL_3_2(), levels.LEVEL_4(),
                      levels.LEVEL_4_1(), levels.LEVEL_4_2(), levels.LEVEL_5(), levels.LEVEL_5_1()})
      known = known || level_->equals(l);
    if (!known) top->throwPlayerError(ErrorId::ParameterNotAccepted, {cx.str("level"_str)});
  }
  // 4. Both kept as passed.
  self.m_profile(profile_);
  self.m_level(level_);
}

}  // namespace qz::abc_apilib
