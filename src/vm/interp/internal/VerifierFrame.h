#pragma once
// The verifier's abstract state of one instruction: a static type per
// register, scope entry and stack entry.

#include <cstdint>
#include <vector>

#include "vm/core/VmFwd.h"

namespace qz {

struct AbstractValue {
  Traits* traits = nullptr;  ///< null: the any type
  bool notNull = false;
  bool isWith = false;       ///< a scope entry pushed by pushwith
};

struct AbstractFrame {
  std::vector<AbstractValue> values;  ///< locals, scope entries, operand stack
  uint32_t pc = 0;                    ///< offset of the instruction
  int32_t scopeDepth = 0;
  int32_t stackDepth = 0;
  int32_t withBase = -1;              ///< lowest with-scope, -1 for none
  uint32_t localCount = 0;
  uint32_t scopeBase = 0;             ///< = localCount
  uint32_t stackBase = 0;             ///< = localCount + scope slots
  bool targetOfBackwardBranch = false;
  bool targetOfExceptionEdge = false;

  AbstractValue& local(uint32_t i) { return values[i]; }
  AbstractValue& scope(uint32_t i) { return values[scopeBase + i]; }
  AbstractValue& stack(uint32_t i) { return values[stackBase + i]; }
  /// `n` from the top: 0 is the top.
  AbstractValue& peek(uint32_t n = 0) { return values[stackBase + stackDepth - 1 - n]; }
  uint32_t topIndex(uint32_t n = 0) const { return stackBase + stackDepth - 1 - n; }
};

}  // namespace qz
