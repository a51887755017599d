#pragma once
// The Type 2 charstring operators the interpreter knows: one table entry per
// operator byte (and per escape byte after 12) with its name and the operands
// it reads at least. The interpreter checks the stack against the table
// before an operator runs; the operators that take lists read what is there.

#include <cstdint>

namespace qz {

// One line per operator: X(name, code, operands).
// NOTE: flex reads twelve operands; its thirteenth (the depth) is ignored, so it may be left out.
#define QZ_CFF_OPERATORS(X) \
  X(Hstem, 1, 0)            \
  X(Vstem, 3, 0)            \
  X(Vmoveto, 4, 1)          \
  X(Rlineto, 5, 0)          \
  X(Hlineto, 6, 0)          \
  X(Vlineto, 7, 0)          \
  X(Rrcurveto, 8, 0)        \
  X(Callsubr, 10, 1)        \
  X(Return, 11, 0)          \
  X(Escape, 12, 0)          \
  X(Endchar, 14, 0)         \
  X(Hstemhm, 18, 0)         \
  X(Hintmask, 19, 0)        \
  X(Cntrmask, 20, 0)        \
  X(Rmoveto, 21, 2)         \
  X(Hmoveto, 22, 1)         \
  X(Vstemhm, 23, 0)         \
  X(Rcurveline, 24, 0)      \
  X(Rlinecurve, 25, 0)      \
  X(Vvcurveto, 26, 0)       \
  X(Hhcurveto, 27, 0)       \
  X(Shortint, 28, 0)        \
  X(Callgsubr, 29, 1)       \
  X(Vhcurveto, 30, 0)       \
  X(Hvcurveto, 31, 0)

// The escaped operators that draw: X(name, second byte, operands). Other escapes only clear the stack.
#define QZ_CFF_ESCAPES(X) X(Hflex, 34, 7) X(Flex, 35, 12) X(Hflex1, 36, 9) X(Flex1, 37, 11)

/// Operator bytes: kCffHstem, kCffRmoveto, ...
enum CffOperator : uint8_t {
#define QZ_CFF_OPERATOR_ENUM(name, code, operands) kCff##name = code,
  QZ_CFF_OPERATORS(QZ_CFF_OPERATOR_ENUM)
#undef QZ_CFF_OPERATOR_ENUM
};

/// Second bytes of the escaped operators: kCffHflex, ...
enum CffEscape : uint8_t {
#define QZ_CFF_ESCAPE_ENUM(name, code, operands) kCff##name = code,
  QZ_CFF_ESCAPES(QZ_CFF_ESCAPE_ENUM)
#undef QZ_CFF_ESCAPE_ENUM
};

struct CffOperatorInfo {
  const char* name;  ///< "reserved" for a byte that is no operator.
  uint8_t operands;  ///< Entries the operator reads at least.
};

/// The entry of operator byte `b0` (below 32; 12 is the escape).
const CffOperatorInfo& cffOperatorInfo(uint32_t b0);
/// The entry of the escaped operator whose second byte is `b1`.
const CffOperatorInfo& cffEscapeInfo(uint32_t b1);

}  // namespace qz
