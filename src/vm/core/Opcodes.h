#pragma once
// The instruction set of ABC method bodies: one table entry per first byte
// and the readers of the instruction encoding, shared by the verbose
// printer, the verifier and the interpreter.
//
// Encoding: the opcode byte, then operands as variable-length unsigned
// integers, except the branches 0x0C-0x1A and lookupswitch's default target
// (signed 24-bit little-endian offsets), pushbyte (one byte) and debug
// (byte, varint, byte, varint).
#include <cstdint>

namespace qz {

// One line per assigned code: X(name, code, operand count).
#define QZ_OPCODES(X)                                                                                         \
  X(bkpt, 0x01, 0) X(nop, 0x02, 0) X(throw, 0x03, 0) X(getsuper, 0x04, 1) X(setsuper, 0x05, 1)                 \
  X(dxns, 0x06, 1) X(dxnslate, 0x07, 0) X(kill, 0x08, 1) X(label, 0x09, 0) X(lf32x4, 0x0A, 0)                  \
  X(sf32x4, 0x0B, 0) X(ifnlt, 0x0C, 1) X(ifnle, 0x0D, 1) X(ifngt, 0x0E, 1) X(ifnge, 0x0F, 1)                   \
  X(jump, 0x10, 1) X(iftrue, 0x11, 1) X(iffalse, 0x12, 1) X(ifeq, 0x13, 1) X(ifne, 0x14, 1)                    \
  X(iflt, 0x15, 1) X(ifle, 0x16, 1) X(ifgt, 0x17, 1) X(ifge, 0x18, 1) X(ifstricteq, 0x19, 1)                   \
  X(ifstrictne, 0x1A, 1) X(lookupswitch, 0x1B, 2) X(pushwith, 0x1C, 0) X(popscope, 0x1D, 0)                    \
  X(nextname, 0x1E, 0) X(hasnext, 0x1F, 0) X(pushnull, 0x20, 0) X(pushundefined, 0x21, 0)                      \
  X(pushfloat, 0x22, 1) X(nextvalue, 0x23, 0) X(pushbyte, 0x24, 1) X(pushshort, 0x25, 1)                       \
  X(pushtrue, 0x26, 0) X(pushfalse, 0x27, 0) X(pushnan, 0x28, 0) X(pop, 0x29, 0) X(dup, 0x2A, 0)               \
  X(swap, 0x2B, 0) X(pushstring, 0x2C, 1) X(pushint, 0x2D, 1) X(pushuint, 0x2E, 1) X(pushdouble, 0x2F, 1)      \
  X(pushscope, 0x30, 0) X(pushnamespace, 0x31, 1) X(hasnext2, 0x32, 2) X(li8, 0x35, 0) X(li16, 0x36, 0)        \
  X(li32, 0x37, 0) X(lf32, 0x38, 0) X(lf64, 0x39, 0) X(si8, 0x3A, 0) X(si16, 0x3B, 0) X(si32, 0x3C, 0)         \
  X(sf32, 0x3D, 0) X(sf64, 0x3E, 0) X(newfunction, 0x40, 1) X(call, 0x41, 1) X(construct, 0x42, 1)             \
  X(callmethod, 0x43, 2) X(callstatic, 0x44, 2) X(callsuper, 0x45, 2) X(callproperty, 0x46, 2)                 \
  X(returnvoid, 0x47, 0) X(returnvalue, 0x48, 0) X(constructsuper, 0x49, 1) X(constructprop, 0x4A, 2)         \
  X(callproplex, 0x4C, 2) X(callsupervoid, 0x4E, 2) X(callpropvoid, 0x4F, 2) X(sxi1, 0x50, 0)                  \
  X(sxi8, 0x51, 0) X(sxi16, 0x52, 0) X(applytype, 0x53, 1) X(pushfloat4, 0x54, 1) X(newobject, 0x55, 1)        \
  X(newarray, 0x56, 1) X(newactivation, 0x57, 0) X(newclass, 0x58, 1) X(getdescendants, 0x59, 1)               \
  X(newcatch, 0x5A, 1) X(findpropstrict, 0x5D, 1) X(findproperty, 0x5E, 1) X(finddef, 0x5F, 1)                 \
  X(getlex, 0x60, 1) X(setproperty, 0x61, 1) X(getlocal, 0x62, 1) X(setlocal, 0x63, 1)                         \
  X(getglobalscope, 0x64, 0) X(getscopeobject, 0x65, 1) X(getproperty, 0x66, 1) X(getouterscope, 0x67, 1)      \
  X(initproperty, 0x68, 1) X(deleteproperty, 0x6A, 1) X(getslot, 0x6C, 1) X(setslot, 0x6D, 1)                  \
  X(getglobalslot, 0x6E, 1) X(setglobalslot, 0x6F, 1) X(convert_s, 0x70, 0) X(esc_xelem, 0x71, 0)             \
  X(esc_xattr, 0x72, 0) X(convert_i, 0x73, 0) X(convert_u, 0x74, 0) X(convert_d, 0x75, 0)                      \
  X(convert_b, 0x76, 0) X(convert_o, 0x77, 0) X(checkfilter, 0x78, 0) X(convert_f, 0x79, 0)                    \
  X(unplus, 0x7A, 0) X(convert_f4, 0x7B, 0) X(coerce, 0x80, 1) X(coerce_b, 0x81, 0) X(coerce_a, 0x82, 0)       \
  X(coerce_i, 0x83, 0) X(coerce_d, 0x84, 0) X(coerce_s, 0x85, 0) X(astype, 0x86, 1) X(astypelate, 0x87, 0)     \
  X(coerce_u, 0x88, 0) X(coerce_o, 0x89, 0) X(negate, 0x90, 0) X(increment, 0x91, 0) X(inclocal, 0x92, 1)      \
  X(decrement, 0x93, 0) X(declocal, 0x94, 1) X(typeof, 0x95, 0) X(not, 0x96, 0) X(bitnot, 0x97, 0)             \
  X(add, 0xA0, 0) X(subtract, 0xA1, 0) X(multiply, 0xA2, 0) X(divide, 0xA3, 0) X(modulo, 0xA4, 0)              \
  X(lshift, 0xA5, 0) X(rshift, 0xA6, 0) X(urshift, 0xA7, 0) X(bitand, 0xA8, 0) X(bitor, 0xA9, 0)               \
  X(bitxor, 0xAA, 0) X(equals, 0xAB, 0) X(strictequals, 0xAC, 0) X(lessthan, 0xAD, 0)                          \
  X(lessequals, 0xAE, 0) X(greaterthan, 0xAF, 0) X(greaterequals, 0xB0, 0) X(instanceof, 0xB1, 0)             \
  X(istype, 0xB2, 1) X(istypelate, 0xB3, 0) X(in, 0xB4, 0) X(increment_i, 0xC0, 0) X(decrement_i, 0xC1, 0)    \
  X(inclocal_i, 0xC2, 1) X(declocal_i, 0xC3, 1) X(negate_i, 0xC4, 0) X(add_i, 0xC5, 0)                         \
  X(subtract_i, 0xC6, 0) X(multiply_i, 0xC7, 0) X(getlocal0, 0xD0, 0) X(getlocal1, 0xD1, 0)                    \
  X(getlocal2, 0xD2, 0) X(getlocal3, 0xD3, 0) X(setlocal0, 0xD4, 0) X(setlocal1, 0xD5, 0)                      \
  X(setlocal2, 0xD6, 0) X(setlocal3, 0xD7, 0) X(debug, 0xEF, 4) X(debugline, 0xF0, 1) X(debugfile, 0xF1, 1)    \
  X(bkptline, 0xF2, 1) X(timestamp, 0xF3, 0)

/// Opcode values: OP_add, OP_pushstring, ...
enum Opcode : uint8_t {
#define QZ_OPCODE_ENUM(name, code, count) OP_##name = code,
  QZ_OPCODES(QZ_OPCODE_ENUM)
#undef QZ_OPCODE_ENUM
};

/// One entry of the opcode table. What the verifier and the interpreter know
/// beyond this (which opcodes a version admits, which can throw) is the
/// execution layer's own table, vm/interp/OpcodeTable.h.
struct OpcodeInfo {
  int8_t operandCount;  ///< -1 for an unassigned code
  const char* name;     ///< an unassigned code's name is "0x" and two upper-case digits
};

/// The table entry of the first byte `opcode`.
const OpcodeInfo& opcodeInfo(uint8_t opcode);

/// True for the branches 0x0C-0x1A, whose operand is a 24-bit offset.
inline bool isBranchOpcode(uint8_t opcode) { return opcode >= OP_ifnlt && opcode <= OP_ifstrictne; }

/// Reads one variable-length unsigned integer: 7 bits per byte, least
/// significant group first, at most five bytes (bits past 32 are lost).
/// The caller guarantees five readable bytes or a terminating byte.
uint32_t readVarUInt32(const uint8_t*& cursor);
/// The same, never reading at or past `end`: missing bytes end the number.
uint32_t readVarUInt32(const uint8_t*& cursor, const uint8_t* end);
/// A signed 24-bit little-endian value; the caller guarantees three bytes.
int32_t readSigned24(const uint8_t* p);

/// The operands of one instruction.
struct InstructionOperands {
  uint32_t operand1 = 0;     ///< first operand (pushbyte's byte; debug's name index)
  int32_t branchOffset = 0;  ///< branches and lookupswitch's default target
  uint32_t operand2 = 0;     ///< second operand (lookupswitch: the case count; debug: its last operand)
  uint8_t byteAfterOpcode = 0;  ///< always reported (0 at the end of the code)
};

/// Reads the instruction at `cursor` and moves the cursor past it. Reads
/// stop at `end`: the result is false (and the missing operands read as 0)
/// when the instruction is cut off there. lookupswitch's case targets are
/// not read (the cursor stops before them).
[[nodiscard]] bool readInstruction(const uint8_t*& cursor, const uint8_t* end, InstructionOperands* out);

}  // namespace qz
