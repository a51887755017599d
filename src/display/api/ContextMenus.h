#pragma once
// The context menu's part of an interactive object's construction.

#include "vm/core/VmFwd.h"

namespace qz {
class DisplayObject;
}

namespace qz::abc_apilib {

/// Adds the "contextMenu" listener that shows the object's menu (weak, at
/// priority -1), unless the object is a container: a container listens
/// once a menu is given to it.
void installContextMenuListener(DisplayObject* self, MethodEnv* env);

}  // namespace qz::abc_apilib
