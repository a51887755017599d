/*
 * Answers which opcodes a given ABC version admits and which of them can throw. Two tables of 256
 * entries are filled once, on the first lookup, from opcodeInfo and the short lists here, and are
 * only read afterwards. opcodeFacts picks one of the two by comparing the version word with
 * kFloatAbcVersion.
 */
#include "vm/interp/OpcodeTable.h"

#include <cstring>
#include <string>

#include "vm/core/Opcodes.h"

namespace qz {

namespace {

// Codes that exist only as instructions the verifier hands to its sinks.
constexpr uint8_t kInternalOnly[] = {0x33, 0x34, 0x4B, 0x4D, 0x5B, 0x5C, 0xF4, 0xF5};
// Allowed only above the float version.
constexpr uint8_t kFloatOnly[] = {0x0A, 0x0B, 0x22, 0x54, 0x79, 0x7A, 0x7B};
// Allowed opcodes that never throw.
constexpr uint8_t kNoThrow[] = {
    OP_bkpt, OP_nop, OP_kill, OP_label, OP_jump, OP_iftrue, OP_iffalse, OP_ifstricteq, OP_ifstrictne,
    OP_lookupswitch, OP_popscope, OP_pushnull, OP_pushundefined, OP_pushfloat, OP_pushbyte, OP_pushshort,
    OP_pushtrue, OP_pushfalse, OP_pushnan, OP_pop, OP_dup, OP_swap, OP_pushstring, OP_pushint, OP_pushuint,
    OP_pushdouble, OP_pushnamespace, OP_pushfloat4, OP_returnvoid, OP_getlocal, OP_setlocal, OP_getglobalscope,
    OP_getscopeobject, OP_getouterscope, OP_getglobalslot, OP_typeof, OP_not, OP_getlocal0, OP_getlocal1,
    OP_getlocal2, OP_getlocal3, OP_setlocal0, OP_setlocal1, OP_setlocal2, OP_setlocal3, OP_bkptline,
    OP_timestamp};

template <size_t N>
bool contains(const uint8_t (&list)[N], uint8_t v) {
  for (uint8_t x : list) {
    if (x == v) return true;
  }
  return false;
}

struct Tables {
  OpcodeFacts older[256];
  OpcodeFacts newer[256];
  std::string disabledNames[256];

  Tables() {
    for (int i = 0; i < 256; ++i) {
      uint8_t op = static_cast<uint8_t>(i);
      const OpcodeInfo& info = opcodeInfo(op);
      int8_t count = contains(kInternalOnly, op) ? int8_t{-1} : info.operandCount;
      // A refused opcode counts as not throwing. An allowed one counts as throwing unless kNoThrow
      // lists it, so an opcode left out of that list merely gets exception edges it may not need.
      bool canThrow = count >= 0 && !contains(kNoThrow, op);
      newer[i] = OpcodeFacts{count, canThrow, info.name};
      older[i] = newer[i];
      if (contains(kFloatOnly, op)) {
        disabledNames[i] = std::string("DISABLED_") + info.name;
        // The name points into disabledNames of this same object, so a Tables must not be copied
        // or moved once it is built.
        older[i] = OpcodeFacts{-1, canThrow, disabledNames[i].c_str()};
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

const OpcodeFacts& opcodeFacts(uint8_t opcode, uint32_t versionWord) {
  const Tables& t = tables();
  return versionWord > kFloatAbcVersion ? t.newer[opcode] : t.older[opcode];
}

}  // namespace qz
