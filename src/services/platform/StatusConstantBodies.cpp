// The compiled bodies of permission_status.as and notification_style.as:
// constant classes whose constructors do what Object's does, nothing.
#include "apilib/NotificationStyle.h"
#include "apilib/PermissionStatus.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function PermissionStatus() {}
void PermissionStatus_ctor(PermissionStatus, MethodEnv*) {}
// public function NotificationStyle() {}
void NotificationStyle_ctor(NotificationStyle, MethodEnv*) {}

}  // namespace qz::abc_apilib
