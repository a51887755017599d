#pragma once
// The error a worker's script gets when its isolate is terminated under it.

#include "vm/core/VmFwd.h"

namespace qz {

/// Error 1513 "Worker has terminated." in the caller's VM; no script
/// handler may catch it and telemetry is not told.
[[noreturn]] void throwWorkerTerminated(MethodEnv* env);
[[noreturn]] void throwWorkerTerminated(Toplevel* toplevel);

}  // namespace qz
