#pragma once
// The one way the traits code fails: a VerifyError. With a toplevel it is
// raised there (which may end the process when the core says so); without
// one (builtin set-up) the declaring pool decides how to fail.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class TraitsSource;

/// 1053 names `name` and `type`; 1057 names `type`; 1107 has no argument.
[[noreturn]] void raiseTraitsVerifyError(TraitsSource* pool, Toplevel* toplevel, uint32_t errorId, String* name,
                                         const Traits* type);

}  // namespace qz
