// The compiled bodies of desktop.as: a constant class whose constructor does what Object's does, nothing.
#include "apilib/SystemIdleMode.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function SystemIdleMode() {}
void SystemIdleMode_ctor(SystemIdleMode, MethodEnv*) {}

}  // namespace qz::abc_apilib
