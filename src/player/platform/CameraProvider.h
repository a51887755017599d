#pragma once
// What the Camera statics reach the platform through: finding a camera by
// name (or the default one), the names of all of them, whether the device
// has cameras at all, the state of the camera permission and a new listing
// of the devices. The camera subsystem installs the one the base platform
// factory hands out; a factory may give another, or none (no camera).
// Player's thread only.

namespace qz {

class ArrayObject;
class MethodEnv;
class ScriptObject;
class String;

class CameraProvider {
 public:
  virtual ~CameraProvider() = default;
  virtual bool isSupported() { return true; }
  /// A new Camera object of the camera named `name` (null: the default
  /// one) for the calling content's security domain, or null.
  virtual ScriptObject* getCamera(MethodEnv* env, String* name) = 0;
  virtual ArrayObject* names(MethodEnv* env) = 0;
  virtual String* permissionStatus(MethodEnv* env) = 0;
  /// Lists the cameras (and microphones) again.
  virtual void refreshDeviceLists(MethodEnv* env) = 0;
};

/// The provider the base platform factory answers with (null: none).
void setDefaultCameraProvider(CameraProvider* provider);
CameraProvider* defaultCameraProvider();

}  // namespace qz
