#pragma once
// The TrueType instruction set: one table entry per opcode byte with the
// instruction's name and stack use. The dispatch loop checks the stack
// against the table before an instruction runs, so the instructions
// themselves only check what varies with their operands (loop counts, pair
// counts, pushed bytes).

#include <cstdint>

namespace qz {

/// How an instruction uses the stack beyond the table's fixed counts.
enum class TtStackUse : uint8_t {
  Fixed,    ///< Exactly `pops` entries in and `pushes` out.
  Loop,     ///< Also pops one entry per loop count (SLOOP); the instruction checks those.
  Counted,  ///< An entry says how many more it takes or where it reads; the instruction checks.
  Inline,   ///< Pushes values read from the code; the instruction checks the room.
  Refused,  ///< Never executed: fails as an unknown instruction.
  Defined,  ///< Unassigned: runs an instruction definition (IDEF) when the font gave one.
};

// One line per instruction: X(name, first code, last code, pops, pushes, use).
// Codes first..last share one handler that reads its flag bits from the opcode.
// NOTE: ADVW (0x28) is the glyph program's advance width query, kept from the
// older engines; NROUND, FLIPRGOFF, SANGW, AA, DEBUG and 0x7B are refused.
#define QZ_TT_OPCODES(X)                  \
  X(SVTCA, 0x00, 0x01, 0, 0, Fixed)       \
  X(SPVTCA, 0x02, 0x03, 0, 0, Fixed)      \
  X(SFVTCA, 0x04, 0x05, 0, 0, Fixed)      \
  X(SPVTL, 0x06, 0x07, 2, 0, Fixed)       \
  X(SFVTL, 0x08, 0x09, 2, 0, Fixed)       \
  X(SPVFS, 0x0A, 0x0A, 2, 0, Fixed)       \
  X(SFVFS, 0x0B, 0x0B, 2, 0, Fixed)       \
  X(GPV, 0x0C, 0x0C, 0, 2, Fixed)         \
  X(GFV, 0x0D, 0x0D, 0, 2, Fixed)         \
  X(SFVTPV, 0x0E, 0x0E, 0, 0, Fixed)      \
  X(ISECT, 0x0F, 0x0F, 5, 0, Fixed)       \
  X(SRP0, 0x10, 0x10, 1, 0, Fixed)        \
  X(SRP1, 0x11, 0x11, 1, 0, Fixed)        \
  X(SRP2, 0x12, 0x12, 1, 0, Fixed)        \
  X(SZP0, 0x13, 0x13, 1, 0, Fixed)        \
  X(SZP1, 0x14, 0x14, 1, 0, Fixed)        \
  X(SZP2, 0x15, 0x15, 1, 0, Fixed)        \
  X(SZPS, 0x16, 0x16, 1, 0, Fixed)        \
  X(SLOOP, 0x17, 0x17, 1, 0, Fixed)       \
  X(RTG, 0x18, 0x18, 0, 0, Fixed)         \
  X(RTHG, 0x19, 0x19, 0, 0, Fixed)        \
  X(SMD, 0x1A, 0x1A, 1, 0, Fixed)         \
  X(ELSE, 0x1B, 0x1B, 0, 0, Fixed)        \
  X(JMPR, 0x1C, 0x1C, 1, 0, Fixed)        \
  X(SCVTCI, 0x1D, 0x1D, 1, 0, Fixed)      \
  X(SSWCI, 0x1E, 0x1E, 1, 0, Fixed)       \
  X(SSW, 0x1F, 0x1F, 1, 0, Fixed)         \
  X(DUP, 0x20, 0x20, 1, 2, Fixed)         \
  X(POP, 0x21, 0x21, 1, 0, Fixed)         \
  X(CLEAR, 0x22, 0x22, 0, 0, Fixed)       \
  X(SWAP, 0x23, 0x23, 2, 2, Fixed)        \
  X(DEPTH, 0x24, 0x24, 0, 1, Fixed)       \
  X(CINDEX, 0x25, 0x25, 1, 1, Counted)    \
  X(MINDEX, 0x26, 0x26, 1, 0, Counted)    \
  X(ALIGNPTS, 0x27, 0x27, 2, 0, Fixed)    \
  X(ADVW, 0x28, 0x28, 0, 1, Fixed)        \
  X(UTP, 0x29, 0x29, 1, 0, Fixed)         \
  X(LOOPCALL, 0x2A, 0x2A, 2, 0, Fixed)    \
  X(CALL, 0x2B, 0x2B, 1, 0, Fixed)        \
  X(FDEF, 0x2C, 0x2C, 1, 0, Fixed)        \
  X(ENDF, 0x2D, 0x2D, 0, 0, Refused)      \
  X(MDAP, 0x2E, 0x2F, 1, 0, Fixed)        \
  X(IUP, 0x30, 0x31, 0, 0, Fixed)         \
  X(SHP, 0x32, 0x33, 0, 0, Loop)          \
  X(SHC, 0x34, 0x35, 1, 0, Fixed)         \
  X(SHZ, 0x36, 0x37, 1, 0, Fixed)         \
  X(SHPIX, 0x38, 0x38, 1, 0, Loop)        \
  X(IP, 0x39, 0x39, 0, 0, Loop)           \
  X(MSIRP, 0x3A, 0x3B, 2, 0, Fixed)       \
  X(ALIGNRP, 0x3C, 0x3C, 0, 0, Loop)      \
  X(RTDG, 0x3D, 0x3D, 0, 0, Fixed)        \
  X(MIAP, 0x3E, 0x3F, 2, 0, Fixed)        \
  X(NPUSHB, 0x40, 0x40, 0, 0, Inline)     \
  X(NPUSHW, 0x41, 0x41, 0, 0, Inline)     \
  X(WS, 0x42, 0x42, 2, 0, Fixed)          \
  X(RS, 0x43, 0x43, 1, 1, Fixed)          \
  X(WCVTP, 0x44, 0x44, 2, 0, Fixed)       \
  X(RCVT, 0x45, 0x45, 1, 1, Fixed)        \
  X(GC, 0x46, 0x47, 1, 1, Fixed)          \
  X(SCFS, 0x48, 0x48, 2, 0, Fixed)        \
  X(MD, 0x49, 0x4A, 2, 1, Fixed)          \
  X(MPPEM, 0x4B, 0x4B, 0, 1, Fixed)       \
  X(MPS, 0x4C, 0x4C, 0, 1, Fixed)         \
  X(FLIPON, 0x4D, 0x4D, 0, 0, Fixed)      \
  X(FLIPOFF, 0x4E, 0x4E, 0, 0, Fixed)     \
  X(DEBUG, 0x4F, 0x4F, 0, 0, Refused)     \
  X(LT, 0x50, 0x50, 2, 1, Fixed)          \
  X(LTEQ, 0x51, 0x51, 2, 1, Fixed)        \
  X(GT, 0x52, 0x52, 2, 1, Fixed)          \
  X(GTEQ, 0x53, 0x53, 2, 1, Fixed)        \
  X(EQ, 0x54, 0x54, 2, 1, Fixed)          \
  X(NEQ, 0x55, 0x55, 2, 1, Fixed)         \
  X(ODD, 0x56, 0x56, 1, 1, Fixed)         \
  X(EVEN, 0x57, 0x57, 1, 1, Fixed)        \
  X(IF, 0x58, 0x58, 1, 0, Fixed)          \
  X(EIF, 0x59, 0x59, 0, 0, Fixed)         \
  X(AND, 0x5A, 0x5A, 2, 1, Fixed)         \
  X(OR, 0x5B, 0x5B, 2, 1, Fixed)          \
  X(NOT, 0x5C, 0x5C, 1, 1, Fixed)         \
  X(DELTAP1, 0x5D, 0x5D, 1, 0, Counted)   \
  X(SDB, 0x5E, 0x5E, 1, 0, Fixed)         \
  X(SDS, 0x5F, 0x5F, 1, 0, Fixed)         \
  X(ADD, 0x60, 0x60, 2, 1, Fixed)         \
  X(SUB, 0x61, 0x61, 2, 1, Fixed)         \
  X(DIV, 0x62, 0x62, 2, 1, Fixed)         \
  X(MUL, 0x63, 0x63, 2, 1, Fixed)         \
  X(ABS, 0x64, 0x64, 1, 1, Fixed)         \
  X(NEG, 0x65, 0x65, 1, 1, Fixed)         \
  X(FLOOR, 0x66, 0x66, 1, 1, Fixed)       \
  X(CEILING, 0x67, 0x67, 1, 1, Fixed)     \
  X(ROUND, 0x68, 0x6B, 1, 1, Fixed)       \
  X(NROUND, 0x6C, 0x6F, 0, 0, Refused)    \
  X(WCVTF, 0x70, 0x70, 2, 0, Fixed)       \
  X(DELTAP2, 0x71, 0x71, 1, 0, Counted)   \
  X(DELTAP3, 0x72, 0x72, 1, 0, Counted)   \
  X(DELTAC1, 0x73, 0x73, 1, 0, Counted)   \
  X(DELTAC2, 0x74, 0x74, 1, 0, Counted)   \
  X(DELTAC3, 0x75, 0x75, 1, 0, Counted)   \
  X(SROUND, 0x76, 0x76, 1, 0, Fixed)      \
  X(S45ROUND, 0x77, 0x77, 1, 0, Fixed)    \
  X(JROT, 0x78, 0x78, 2, 0, Fixed)        \
  X(JROF, 0x79, 0x79, 2, 0, Fixed)        \
  X(ROFF, 0x7A, 0x7A, 0, 0, Fixed)        \
  X(UNUSED7B, 0x7B, 0x7B, 0, 0, Refused)  \
  X(RUTG, 0x7C, 0x7C, 0, 0, Fixed)        \
  X(RDTG, 0x7D, 0x7D, 0, 0, Fixed)        \
  X(SANGW, 0x7E, 0x7E, 0, 0, Refused)     \
  X(AA, 0x7F, 0x7F, 0, 0, Refused)        \
  X(FLIPPT, 0x80, 0x80, 0, 0, Loop)       \
  X(FLIPRGON, 0x81, 0x81, 2, 0, Fixed)    \
  X(FLIPRGOFF, 0x82, 0x82, 0, 0, Refused) \
  X(SCANCTRL, 0x85, 0x85, 1, 0, Fixed)    \
  X(SDPVTL, 0x86, 0x87, 2, 0, Fixed)      \
  X(GETINFO, 0x88, 0x88, 1, 1, Fixed)     \
  X(IDEF, 0x89, 0x89, 1, 0, Fixed)        \
  X(ROLL, 0x8A, 0x8A, 3, 3, Fixed)        \
  X(MAX, 0x8B, 0x8B, 2, 1, Fixed)         \
  X(MIN, 0x8C, 0x8C, 2, 1, Fixed)         \
  X(SCANTYPE, 0x8D, 0x8D, 1, 0, Fixed)    \
  X(INSTCTRL, 0x8E, 0x8E, 2, 0, Fixed)    \
  X(PUSHB, 0xB0, 0xB7, 0, 0, Inline)      \
  X(PUSHW, 0xB8, 0xBF, 0, 0, Inline)      \
  X(MDRP, 0xC0, 0xDF, 1, 0, Fixed)        \
  X(MIRP, 0xE0, 0xFF, 2, 0, Fixed)

/// The first code of each instruction: kTtSVTCA, kTtMIRP, ...
enum TtOpcode : uint8_t {
#define QZ_TT_OPCODE_ENUM(name, first, last, pops, pushes, use) kTt##name = first,
  QZ_TT_OPCODES(QZ_TT_OPCODE_ENUM)
#undef QZ_TT_OPCODE_ENUM
};

/// One table entry.
struct TtOpcodeInfo {
  const char* name;  ///< "unassigned" for a code of no instruction.
  uint8_t first;     ///< First code of the instruction's group (the code itself when unassigned).
  int8_t pops;       ///< Entries that must be on the stack.
  int8_t pushes;     ///< Entries left in their place; pushes - pops must fit.
  TtStackUse use;
};

/// The table entry of opcode byte `op`.
const TtOpcodeInfo& ttOpcodeInfo(uint8_t op);

}  // namespace qz
