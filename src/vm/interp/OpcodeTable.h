#pragma once
// Which opcodes byte code may use, by ABC version, and which of them can
// throw (the instructions that open exception edges in the verifier and
// save the handler position in the interpreter).

#include <cstdint>

namespace qz {

/// ABC versions above this word (major * 65536 + minor) admit the float
/// opcodes.
inline constexpr uint32_t kFloatAbcVersion = 0x2F000F;

struct OpcodeFacts {
  int8_t operandCount;  ///< -1: not allowed in byte code of this version
  bool canThrow;
  const char* name;     ///< float opcodes of the older table carry "DISABLED_"
};

/// The facts of `opcode` in byte code of ABC version `versionWord`.
const OpcodeFacts& opcodeFacts(uint8_t opcode, uint32_t versionWord);

/// True for the four float4 opcodes, which no rule types and no operation
/// runs: byte code that uses them is refused.
inline bool isFloat4Opcode(uint8_t op) { return op == 0x0A || op == 0x0B || op == 0x54 || op == 0x7B; }

}  // namespace qz
