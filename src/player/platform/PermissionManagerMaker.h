#pragma once
// PermissionManager objects of a device resource for the device classes
// (the microphone's and the camera's `permissionManager`), which sit below
// the services that define the class: the services install the maker.

#include <cstdint>

namespace qz {

class MethodEnv;
class ScriptObject;

/// A new PermissionManager of resource `kind` (2 microphone, 4 camera).
using PermissionManagerMaker = ScriptObject* (*)(MethodEnv* env, int32_t kind);
void setPermissionManagerMaker(PermissionManagerMaker maker);
/// Null when no maker is installed.
ScriptObject* makePermissionManager(MethodEnv* env, int32_t kind);

}  // namespace qz
