// The compiled bodies of microphone_options.as: the enhanced microphone's
// mode constants and its options, which keep only the values they know.
#include "apilib/MicrophoneEnhancedMode.h"
#include "apilib/MicrophoneEnhancedOptions.h"
#include "apilib_block.h"
#include "vm/core/String.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function MicrophoneEnhancedMode() {}
void MicrophoneEnhancedMode_ctor(MicrophoneEnhancedMode, MethodEnv*) {}

// public function MicrophoneEnhancedOptions() {
//   m_mode = MicrophoneEnhancedMode.FULL_DUPLEX; m_echoPath = 128; m_nlp = true; m_isVoiceDetected = -1;
// }
void MicrophoneEnhancedOptions_ctor(MicrophoneEnhancedOptions self, MethodEnv* env) {
  AotBody cx(env);
  self.m_mode(MicrophoneEnhancedModeClass::of(cx).FULL_DUPLEX());
  self.m_echoPath(128);
  self.m_nlp(true);
  self.m_isVoiceDetected(-1);
}

// public function set mode(mode:String):void {
//   if (mode == FULL_DUPLEX || mode == HALF_DUPLEX || mode == HEADSET || mode == SPEAKER_MUTE || mode == OFF)
//     m_mode = mode;
// }
void MicrophoneEnhancedOptions_set_mode(MicrophoneEnhancedOptions self, String* mode_, MethodEnv* env) {
  AotBody cx(env);
  if (!mode_) return;
  MicrophoneEnhancedModeClass modes = MicrophoneEnhancedModeClass::of(cx);
  for (String* m : {modes.FULL_DUPLEX(), modes.HALF_DUPLEX(), modes.HEADSET(), modes.SPEAKER_MUTE(), modes.OFF()})
    if (mode_->equals(m)) {
      self.m_mode(m);
      return;
    }
}

// public function set echoPath(echoPath:int):void { if (echoPath == 128 || echoPath == 256) m_echoPath = echoPath; }
void MicrophoneEnhancedOptions_set_echoPath(MicrophoneEnhancedOptions self, int32_t echoPath_, MethodEnv*) {
  if (echoPath_ == 128 || echoPath_ == 256) self.m_echoPath(echoPath_);
}

// public function set nonLinearProcessing(enabled:Boolean):void { m_nlp = enabled; }
void MicrophoneEnhancedOptions_set_nonLinearProcessing(MicrophoneEnhancedOptions self, bool enabled_, MethodEnv*) {
  self.m_nlp(enabled_);
}

// public function get autoGain():Boolean { return false; }
bool MicrophoneEnhancedOptions_get_autoGain(MicrophoneEnhancedOptions, MethodEnv*) { return false; }

// public function set autoGain(enabled:Boolean):void {}
void MicrophoneEnhancedOptions_set_autoGain(MicrophoneEnhancedOptions, bool, MethodEnv*) {}

// public function set isVoiceDetected(voiceDetected:int):void { m_isVoiceDetected = voiceDetected; }
void MicrophoneEnhancedOptions_set_isVoiceDetected(MicrophoneEnhancedOptions self, int32_t voiceDetected_, MethodEnv*) {
  self.m_isVoiceDetected(voiceDetected_);
}

}  // namespace qz::abc_apilib
