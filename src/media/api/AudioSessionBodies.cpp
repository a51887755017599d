// The compiled bodies and natives of pryle.media:AudioPlaybackMode,
// AudioOutputChangeReason and AudioDeviceManager (media/api/audio_session.as).
// This device offers no choice of audio output: the manager's natives answer
// no instance, no support, no devices and index 0.

#include "apilib/AudioDeviceManager.h"
#include "apilib/AudioOutputChangeReason.h"
#include "apilib/AudioPlaybackMode.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function AudioPlaybackMode() {}
void AudioPlaybackMode_ctor(AudioPlaybackMode, MethodEnv*) {}
// public function AudioOutputChangeReason() {}
void AudioOutputChangeReason_ctor(AudioOutputChangeReason, MethodEnv*) {}

// public function AudioDeviceManager() { super(); }
void AudioDeviceManager_ctor(AudioDeviceManager self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
}

// public static function get audioDeviceManager():AudioDeviceManager {
//   return getInstance();
// }
AudioDeviceManager AudioDeviceManager_static_get_audioDeviceManager(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  return AudioDeviceManager(AudioDeviceManagerClass(self).getInstance(), HandleUnchecked{});
}

events::EventDispatcherObject* AudioDeviceManager_static_getInstance(ClassClosure*, MethodEnv*) { return nullptr; }

bool AudioDeviceManager_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

ArrayObject* AudioDeviceManager_get_deviceNames(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }

int32_t AudioDeviceManager_get_selectedDeviceIndex(events::EventDispatcherObject*, MethodEnv*) { return 0; }

void AudioDeviceManager_set_selectedDeviceIndex(events::EventDispatcherObject*, int32_t, MethodEnv*) {}

}  // namespace qz::abc_apilib
