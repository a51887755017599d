/*
 * Raises the worker-terminated error and flags the thrown value on its way out, so that script
 * handlers cannot stop it.
 */
#include "vm/isolate/WorkerErrors.h"

#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {
[[noreturn]] void raise(ErrorOrigin at) {
  try {
    throwError(at, ErrorId::WorkerTerminated);
  } catch (ScriptThrow&) {
    // The value exists only after throwError has thrown, hence the catch; the bare throw below
    // passes the same exception on.
    if (ThrownValue* t = at.core->exception()) {
      t->setFlags(t->flags() | ThrownValue::kUncatchable | ThrownValue::kNoTelemetry);
    }
    throw;
  }
}
}  // namespace

void throwWorkerTerminated(MethodEnv* env) { raise(ErrorOrigin(env)); }
void throwWorkerTerminated(Toplevel* toplevel) { raise(ErrorOrigin(toplevel)); }

}  // namespace qz
