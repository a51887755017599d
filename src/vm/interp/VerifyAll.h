#pragma once
// Verify-all mode: every method reachable from the scripts of a newly
// prepared block is verified at load time, inner functions and classes as
// the methods that create them are verified.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class AotExecutionManager;

/// Method flags of the mode.
inline constexpr uint32_t kMethodVerifiedByVerifyAll = 0x10000u;
inline constexpr uint32_t kMethodQueuedForVerifyAll = 0x20000u;

/// Verifies what `abc`'s scripts reach through `manager`. A VerifyError
/// propagates to the caller. Methods whose class scope never becomes known
/// stay unverified (their first call verifies them).
void verifyAllMethods(AotExecutionManager* manager, Toplevel* toplevel, LoadedAbc* abc);

}  // namespace qz
