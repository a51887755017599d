/*
 * Maps each opcode byte to its operand count and name, and decodes instruction bytes into
 * operands. The table is built at compile time, and readInstruction takes the count from it to
 * choose between single-byte, 24-bit and variable-length reads. Its reads are checked against the
 * end of the code, while the varint reader without an end relies on its caller.
 */
#include "vm/core/Opcodes.h"

#include <array>

namespace qz {

namespace {

// Names of unassigned codes: "0x" and two upper-case hexadecimal digits.
struct UnassignedNames {
  char text[256][5];
  constexpr UnassignedNames() : text{} {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // Code 0xFB gives digits 15 and 11, hence "0xFB".
    for (int i = 0; i < 256; ++i) {
      text[i][0] = '0';
      text[i][1] = 'x';
      text[i][2] = kDigits[i >> 4];
      text[i][3] = kDigits[i & 15];
      text[i][4] = '\0';
    }
  }
};

// Needs static storage, because table entries keep pointers into its text.
constexpr UnassignedNames kUnassignedNames;

constexpr std::array<OpcodeInfo, 256> makeOpcodeTable() {
  std::array<OpcodeInfo, 256> table{};
  // Every slot gets the unassigned form first, then the assigned codes overwrite theirs.
  for (int i = 0; i < 256; ++i) table[i] = OpcodeInfo{-1, kUnassignedNames.text[i]};
#define QZ_OPCODE_ENTRY(name, code, count) table[code] = OpcodeInfo{count, #name};
  QZ_OPCODES(QZ_OPCODE_ENTRY)
#undef QZ_OPCODE_ENTRY
  return table;
}

constexpr std::array<OpcodeInfo, 256> kOpcodeTable = makeOpcodeTable();

}  // namespace

const OpcodeInfo& opcodeInfo(uint8_t opcode) { return kOpcodeTable[opcode]; }

uint32_t readVarUInt32(const uint8_t*& cursor) {
  const uint8_t* p = cursor;
  uint32_t result = p[0];
  if (result & 0x80) {
    result = (result & 0x7F) | (static_cast<uint32_t>(p[1]) << 7);
    // The second byte's continuation bit has moved from bit 7 to bit 14, hence this mask; later
    // levels test bits 21 and 28. Bytes AC 02 give 0x2C | 2 << 7 = 300.
    if (result & 0x4000) {
      result = (result & 0x3FFF) | (static_cast<uint32_t>(p[2]) << 14);
      if (result & 0x200000) {
        result = (result & 0x1FFFFF) | (static_cast<uint32_t>(p[3]) << 21);
        if (result & 0x10000000) {
          result = (result & 0x0FFFFFFF) | (static_cast<uint32_t>(p[4]) << 28);
          cursor = p + 5;
          return result;
        }
        cursor = p + 4;
        return result;
      }
      cursor = p + 3;
      return result;
    }
    cursor = p + 2;
    return result;
  }
  cursor = p + 1;
  return result;
}

uint32_t readVarUInt32(const uint8_t*& cursor, const uint8_t* end) {
  uint32_t result = 0;
  for (int i = 0; i < 5 && cursor < end; ++i) {
    const uint8_t byte = *cursor++;
    result |= static_cast<uint32_t>(i < 4 ? (byte & 0x7F) : byte) << (7 * i);
    if (!(byte & 0x80)) break;
  }
  return result;
}

int32_t readSigned24(const uint8_t* p) {
  const uint32_t raw = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  // Shifting up puts bit 23 in the sign position, and shifting back extends it: FE FF FF becomes
  // -2.
  return static_cast<int32_t>(raw << 8) >> 8;
}

bool readInstruction(const uint8_t*& cursor, const uint8_t* end, InstructionOperands* out) {
  *out = InstructionOperands{};
  if (cursor >= end) return false;
  const uint8_t opcode = *cursor++;
  int count = opcodeInfo(opcode).operandCount;
  bool complete = true;
  // Reads one byte, or notes the cut.
  auto takeByte = [&]() -> uint8_t {
    if (cursor < end) return *cursor++;
    complete = false;
    return 0;
  };
  auto takeVarUInt = [&]() -> uint32_t {
    if (cursor >= end) {
      complete = false;
      return 0;
    }
    const uint8_t* start = cursor;
    uint32_t v = readVarUInt32(cursor, end);
    // A last byte with its continuation bit set means the number was cut.
    if (cursor - start < 5 && (cursor[-1] & 0x80)) complete = false;
    return v;
  };
  if (cursor < end) out->byteAfterOpcode = *cursor;
  // For pushbyte this leaves no operands to read. For debug three remain, and its name index later
  // replaces this byte in operand1.
  if (opcode == OP_pushbyte || opcode == OP_debug) {
    out->operand1 = takeByte();
    --count;
  }
  if (count > 0) {
    // The range includes lookupswitch, whose count of 2 also leads to the case count being read
    // below.
    if (opcode >= OP_ifnlt && opcode <= OP_lookupswitch) {
      if (end - cursor >= 3) {
        out->branchOffset = readSigned24(cursor);
        cursor += 3;
      } else {
        // Moving to the end makes a following operand read as 0 too.
        cursor = end;
        complete = false;
      }
    } else {
      out->operand1 = takeVarUInt();
      if (opcode == OP_debug) {
        takeByte();  // register
        out->operand2 = takeVarUInt();
        return complete;
      }
    }
    if (count >= 2) out->operand2 = takeVarUInt();
  }
  return complete;
}

}  // namespace qz
