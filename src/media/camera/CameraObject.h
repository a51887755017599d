#pragma once
// The native side of pryle.media:Camera: an event dispatcher bound to one
// player-side camera (none for a Camera a script constructed itself, whose
// values are all 0, false or null).

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz::media {
class PlayerCamera;
}

namespace qz::camera {

class CameraObject : public events::EventDispatcherObject {
 public:
  CameraObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~CameraObject() override;

  /// The camera this object reads; the registry outlives the object's use
  /// of it (it lives until its player ends) and clears it then.
  media::PlayerCamera* camera = nullptr;
};

using CameraClass = events::NativeClass<CameraObject>;

}  // namespace qz::camera
