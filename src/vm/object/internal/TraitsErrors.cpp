#include "vm/object/internal/TraitsErrors.h"

#include <cstdlib>

#include "vm/names/Toplevel.h"
#include "vm/object/Traits.h"

namespace qz {

void raiseTraitsVerifyError(TraitsSource* pool, Toplevel* toplevel, uint32_t errorId, String* name,
                            const Traits* type) {
  if (toplevel) {
    String* typeName = type ? const_cast<Traits*>(type)->nameString() : nullptr;
    switch (errorId) {
      case 1053:
        toplevel->raiseVerifyErrorWithTwoArgs(static_cast<int32_t>(errorId), name, typeName);
      case 1057:
        toplevel->raiseVerifyErrorWithArg(static_cast<int32_t>(errorId), typeName);
      default:
        toplevel->raiseVerifyError(static_cast<int32_t>(errorId));
    }
  }
  if (pool) pool->raiseVerifyError(nullptr, errorId, name, type);
  // A raiser that returned would leave a half-built layout behind.
  std::abort();
}

}  // namespace qz
