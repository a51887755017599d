#pragma once
// The one way the traits code fails: a VerifyError. With a toplevel it is
// raised there (which may end the process when the core says so); without
// one (builtin set-up) the declaring pool decides how to fail.

#include <cstdint>

#include "vm/core/ErrorTable.h"
#include "vm/core/VmFwd.h"

namespace qz {

class TraitsSource;

/// IllegalOverride names `name` and `type`; OnlyMethodsAllowed names `type`;
/// any other error has no argument.
[[noreturn]] void raiseTraitsVerifyError(TraitsSource* pool, Toplevel* toplevel, ErrorId errorId, String* name,
                                         const Traits* type);

}  // namespace qz
