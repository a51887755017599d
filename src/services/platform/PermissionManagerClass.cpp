// PermissionManager: the status and the request of a device resource's
// permission through the host's platform. A manager without a resource (as
// every one made by script is) has no status and asks for nothing.
#include "services/platform/PermissionManagerClass.h"

#include "apilib/PermissionManager.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PermissionManagerMaker.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {
namespace {

const char* resourceName(int32_t kind) {
  switch (kind) {
    case PermissionManagerObject::kCamera: return "camera";
    case PermissionManagerObject::kMicrophone: return "microphone";
    default: return nullptr;
  }
}

// The status of the manager's resource as the platform answers it (the
// player's constant-string numbers 561 to 564); null without a resource or
// outside the root player, where no platform keeps permissions.
String* statusOf(PermissionManagerObject* self, MethodEnv* env) {
  if (!resourceName(self->resourceKind)) return nullptr;
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  if (!player || !player->isRootPlayer()) return nullptr;
  const char* text = "denied";
  switch (player->platform().permissionStatus(self->resourceKind)) {
    case 561: text = "unknown"; break;
    case 562: text = "granted"; break;
    case 563: text = "onlyWhenInUse"; break;
    default: break;
  }
  return env->core()->internLatin1Chars(text);
}

// A manager of one resource, for the device classes' permissionManager.
ScriptObject* makeManager(MethodEnv* env, int32_t kind) {
  AotBody cx(env);
  auto* manager = static_cast<PermissionManagerObject*>(static_cast<ScriptObject*>(abc_apilib::as::PermissionManager::make(cx)));
  manager->resourceKind = kind;
  return manager;
}
[[maybe_unused]] const bool kMakerInstalled = (setPermissionManagerMaker(&makeManager), true);

}  // namespace
}  // namespace qz

namespace qz::abc_apilib {

// public function PermissionManager() { super(); }
void PermissionManager_ctor(PermissionManager self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

String* PermissionManager_get_resourceType(PermissionManagerObject* self, MethodEnv* env) {
  const char* name = resourceName(self->resourceKind);
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}

String* PermissionManager_get_permissionStatus(PermissionManagerObject* self, MethodEnv* env) {
  return statusOf(self, env);
}

// The platform answers at once (no prompt is shown on this device).
void PermissionManager_requestPermission(PermissionManagerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  String* status = statusOf(self, env);
  if (!status) return;
  self->dispatchPermissionEvent(env->core()->internLatin1Chars("permissionStatus"), false, false, status);
}

}  // namespace qz::abc_apilib
