/*
 * Ends a failed type check without ever going back to the caller, so callers need no clean-up path
 * after it.
 */
#include "vm/object/internal/TraitsErrors.h"

#include <cstdlib>

#include "vm/core/ThrowError.h"
#include "vm/object/Traits.h"

namespace qz {

void raiseTraitsVerifyError(TraitsSource* pool, Toplevel* toplevel, ErrorId errorId, String* name, const Traits* type) {
  if (toplevel) {
    String* typeName = type ? const_cast<Traits*>(type)->nameString() : nullptr;
    // The cases have no break because throwError is relied on not to return; each passes just the
    // arguments its message takes.
    switch (errorId) {
      case ErrorId::IllegalOverride:
        throwError(toplevel, BuiltinClass::VerifyError, errorId, name, typeName);
      case ErrorId::OnlyMethodsAllowed:
        throwError(toplevel, BuiltinClass::VerifyError, errorId, typeName);
      default:
        throwError(toplevel, BuiltinClass::VerifyError, errorId);
    }
  }
  if (pool) pool->raiseVerifyError(nullptr, errorId, name, type);
  // A raiser that returned would leave a half-built layout behind.
  std::abort();
}

}  // namespace qz
