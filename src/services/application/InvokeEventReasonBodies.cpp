// The compiled bodies of invoke_event_reason.as: a constant class whose
// constructor does what Object's does, nothing.
#include "apilib/InvokeEventReason.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function InvokeEventReason() {}
void InvokeEventReason_ctor(InvokeEventReason, MethodEnv*) {}

}  // namespace qz::abc_apilib
