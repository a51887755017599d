#pragma once
// What the Microphone statics reach the platform through: finding a
// microphone by index (plain or enhanced), the names of all of them and the
// state of the microphone permission. The sound subsystem installs the one
// the base platform factory hands out; a factory may give another, or none
// (no microphone). Player's thread only.

#include <cstdint>

namespace qz {

class ArrayObject;
class MethodEnv;
class ScriptObject;
class String;

class MicrophoneProvider {
 public:
  virtual ~MicrophoneProvider() = default;
  virtual bool available() { return true; }
  /// A new Microphone object for `index` (-1: the default one), or null.
  virtual ScriptObject* getMicrophone(MethodEnv* env, int32_t index) = 0;
  virtual ArrayObject* names(MethodEnv* env) = 0;
  virtual ScriptObject* getEnhancedMicrophone(MethodEnv* env, int32_t index) = 0;
  virtual String* permissionStatus(MethodEnv* env) = 0;
};

/// The provider the base platform factory answers with (null: none).
void setDefaultMicrophoneProvider(MicrophoneProvider* provider);
MicrophoneProvider* defaultMicrophoneProvider();

}  // namespace qz
