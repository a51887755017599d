#pragma once
// The native part of pryle.permissions:PermissionManager: an event
// dispatcher with the kind of device resource it asks about (4 camera,
// 2 microphone, 0 none; nothing in the API sets it, so it stays 0).
// Player's thread only.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz {

class PermissionManagerObject : public events::EventDispatcherObject {
 public:
  PermissionManagerObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  static constexpr int32_t kCamera = 4;
  static constexpr int32_t kMicrophone = 2;
  int32_t resourceKind = 0;
};

using PermissionManagerClass = events::NativeClass<PermissionManagerObject>;

}  // namespace qz
