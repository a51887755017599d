#pragma once
// Where font-engine failures become script errors: a VM core that runs
// text code implements it, so that the engine needs nothing of the VM but this.

#include "vm/core/ErrorTable.h"

namespace qz {

/// Raises the error `id` (ErrorId::OutOfMemory or ErrorId::TextLayoutFailed) with class Error; the call does
/// not return.
class EngineErrorOwner {
 public:
  virtual ~EngineErrorOwner() = default;
  virtual void raiseEngineError(ErrorId id) = 0;
};

}  // namespace qz
