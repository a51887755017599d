#pragma once
// ZEKL shader byte code: the program format, the register and opcode vocabulary, the limits per validation level,
// the error record failures are reported through, and the validator every program passes before a driver sees it.
//
// Layout: magic 0xA0, u32 version (0-4), 0xA1, shader type (0 vertex, 1 fragment), then 24-byte tokens
// {u32 opcode, u32 destination, u64 source 1, u64 source 2}, all little-endian. A tail shorter than a token is
// ignored.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::gpu3d {

inline constexpr size_t kZeklHeaderSize = 7;
inline constexpr size_t kZeklTokenSize = 24;

enum ZeklShaderType : uint8_t { kZeklVertex = 0, kZeklFragment = 1 };

/// Register types of operands. 17-19 and 22 exist only in programs the driver-workaround rewriter produced.
enum ZeklRegister : uint8_t {
  kZeklAttribute = 0,
  kZeklConstant = 1,
  kZeklTemporary = 2,
  kZeklOutput = 3,
  kZeklVarying = 4,
  kZeklSampler = 5,
  kZeklDepthOutput = 6,
  kZeklInstanceId = 7,
  kZeklInternalConstant = 17,
  kZeklScratch = 18,
  kZeklInternal19 = 19,
  kZeklAddress = 22,
};

/// Opcodes, one X-macro row each: number, mnemonic, source-1 flags, source-2 flags.
/// Flags: 0x01 scalar, 0x02 plain, 0x08 sampler, 0x10 3 registers, 0x20 4 registers, 0x40 no indirect; 0 unused.
#define QZ_ZEKL_OPCODES(X)   \
  X(0, mov, 0x02, 0x00)      \
  X(1, add, 0x02, 0x02)      \
  X(2, sub, 0x02, 0x02)      \
  X(3, mul, 0x02, 0x02)      \
  X(4, div, 0x02, 0x02)      \
  X(5, rcp, 0x02, 0x00)      \
  X(6, min, 0x02, 0x02)      \
  X(7, max, 0x02, 0x02)      \
  X(8, frc, 0x02, 0x00)      \
  X(9, sqt, 0x02, 0x00)      \
  X(10, rsq, 0x02, 0x00)     \
  X(11, pow, 0x02, 0x02)     \
  X(12, log, 0x02, 0x00)     \
  X(13, exp, 0x02, 0x00)     \
  X(14, nrm, 0x02, 0x00)     \
  X(15, sin, 0x02, 0x00)     \
  X(16, cos, 0x02, 0x00)     \
  X(17, crs, 0x02, 0x02)     \
  X(18, dp3, 0x02, 0x02)     \
  X(19, dp4, 0x02, 0x02)     \
  X(20, abs, 0x02, 0x00)     \
  X(21, neg, 0x02, 0x00)     \
  X(22, sat, 0x02, 0x00)     \
  X(23, m33, 0x02, 0x10)     \
  X(24, m44, 0x02, 0x20)     \
  X(25, m43, 0x02, 0x10)     \
  X(26, ddx, 0x02, 0x00)     \
  X(27, ddy, 0x02, 0x00)     \
  X(28, ife, 0x01, 0x01)     \
  X(29, ine, 0x01, 0x01)     \
  X(30, ifg, 0x01, 0x01)     \
  X(31, ifl, 0x01, 0x01)     \
  X(32, els, 0x00, 0x00)     \
  X(33, eif, 0x00, 0x00)     \
  X(34, ___, 0x00, 0x00)     \
  X(35, ___, 0x00, 0x00)     \
  X(36, ___, 0x00, 0x00)     \
  X(37, ___, 0x00, 0x00)     \
  X(38, ted, 0x00, 0x00)     \
  X(39, kil, 0x01, 0x00)     \
  X(40, tex, 0x42, 0x48)     \
  X(41, sge, 0x02, 0x02)     \
  X(42, slt, 0x02, 0x02)     \
  X(43, sgn, 0x00, 0x00)     \
  X(44, seq, 0x02, 0x02)     \
  X(45, sne, 0x02, 0x02)     \
  X(46, tld, 0x42, 0x48)

enum ZeklOpcode : uint32_t {
#define QZ_ZEKL_ENUM(n, name, s1, s2) kZekl_##name##_##n = n,
  QZ_ZEKL_OPCODES(QZ_ZEKL_ENUM)
#undef QZ_ZEKL_ENUM
  kZeklOpcodeCount = 47,
};

struct ZeklOpcodeInfo {
  const char* mnemonic;
  uint8_t source1;
  uint8_t source2;
};
/// `ZEKL_OPCODES`: one row per opcode number below kZeklOpcodeCount.
extern const ZeklOpcodeInfo ZEKL_OPCODES[kZeklOpcodeCount];

inline constexpr uint8_t kZeklScalar = 0x01;
inline constexpr uint8_t kZeklPlain = 0x02;
inline constexpr uint8_t kZeklSamplerOperand = 0x08;
inline constexpr uint8_t kZeklThreeRegisters = 0x10;
inline constexpr uint8_t kZeklFourRegisters = 0x20;
inline constexpr uint8_t kZeklNoIndirect = 0x40;

/// True for the opcodes that read only source 1 (and `els`, `eif`, which read nothing).
bool zeklSingleSource(uint32_t opcode);

struct ZeklLimits {
  uint16_t attributes;
  uint16_t vertexConstants;
  uint16_t fragmentConstants;
  uint16_t temporaries;
  uint16_t varyings;
  uint16_t samplers;
  uint16_t outputs;
  uint16_t depthOutputs;
  uint16_t maxTokens;
  uint16_t maxNesting;
  uint16_t vertexSamplers;
};
/// `ZEKL_LIMITS`, indexed by the limits index a program's version and level give.
extern const ZeklLimits ZEKL_LIMITS[6];

/// Kinds of a recorded error, which decide the message arguments.
enum class ZeklErrorKind : uint8_t {
  None = 0,
  Program = 1,           ///< %1 program kind, %2 token.
  ProgramNumber = 2,     ///< %1 program kind, %2 integer, %3 token.
  ProgramOpcode = 3,     ///< %1 program kind, %2 mnemonic, %3 token.
  Plain = 4,             ///< No arguments.
  Text = 5,              ///< %1 the text (carried in the token text field).
  Operand = 6,           ///< %1 program kind, %2 operand, %3 token, %4 integer.
  NativeLimits = 7,      ///< %1 "fragment"/"vertex", %2 first integer, %3 second integer.
};

/// Where recorded errors go: the script side throws them as `Error` with the number and the formatted arguments.
class ZeklErrorOwner {
 public:
  virtual ~ZeklErrorOwner() = default;
  /// Throws (or otherwise reports) error `number` with message arguments %1..%4 (unused ones empty).
  virtual void raiseZeklError(int number, const std::string args[4]) = 0;
};

/// `ZeklValidationError`: the caller's record of the first failing check; it outlives the validation call.
struct ZeklValidationError {
  ZeklErrorOwner* owner = nullptr;  ///< Absent: checks fail the same way but nothing is recorded or raised.
  std::string programKind;          ///< %1: "vertex" or "fragment", given by the caller.
  std::string operandText;          ///< Set before each operand is checked.
  std::string tokenText;            ///< Decimal token number; the text of a kind-5 error.
  bool deferred = false;            ///< When set, a failure only fills the record; raise it with raiseZeklError.
  ZeklErrorKind kind = ZeklErrorKind::None;
  int number = 0;
  int32_t intArg = 0;
  std::string textArg;              ///< Mnemonic of kind-3 errors.
  int32_t limitArg1 = 0;            ///< Kind 7: limit.
  int32_t limitArg2 = 0;            ///< Kind 7: used.
  bool limitVertex = false;         ///< Kind 7: set for vertex programs.
};

/// The message arguments %1..%4 of the recorded error.
void zeklErrorArguments(const ZeklValidationError& record, std::string args[4]);
/// The stored message text of error `number` with its %n placeholders, or null for numbers outside the table.
const char* zeklErrorTemplate(int number);
/// The message of the recorded error with its arguments filled in.
std::string zeklErrorMessage(const ZeklValidationError& record);
/// Raises the recorded error through its owner (nothing when there is none or nothing is recorded).
void raiseZeklError(const ZeklValidationError& record);

/// Records an error of `kind` (unless the record has no owner), raises it unless deferred; returns false.
bool recordZeklError(ZeklValidationError& record, ZeklErrorKind kind, int number, int32_t intArg = 0,
                     const char* textArg = nullptr);
/// Records a kind-5 error; raises it at once unless the record is deferred.
void setZeklTextError(ZeklValidationError& record, int number, const std::string& text);
/// Records a kind-7 error; raises it at once unless the record is deferred.
void setZeklLimitError(ZeklValidationError& record, int number, int32_t limit, int32_t used, bool vertex);

enum class ZeklMode : uint8_t { Strict = 0, Relaxed = 1 };

/// Validation level of a Context3D profile code (0 baselineConstrained .. 6 enhanced); other values 1.
int zeklValidationLevel(int profile);

/// Components written so far per temporary register (one 4-bit mask each).
struct ZeklWrittenState {
  uint8_t mask[26] = {};
};

/// `validateZeklProgram`: true when the program is valid at `level` in `mode`; otherwise the first failing
/// check is recorded in `record` (and raised unless deferred). A null `bytes` returns false without an error.
/// `programKind`, when non-null, is copied into the record's program kind text.
bool validateZeklProgram(const uint8_t* bytes, size_t length, ZeklMode mode, int level, ZeklValidationError& record,
                         const char* programKind);

/// The three operand checks, each true or recording its failure.
bool checkZeklRegisterBounds(uint8_t type, uint32_t number, uint8_t shaderType, const ZeklLimits& limits,
                             ZeklValidationError& record);
bool checkZeklSource(uint64_t operand, uint8_t flags, uint8_t shaderType, ZeklMode mode,
                     const ZeklWrittenState& written, const ZeklLimits& limits, ZeklValidationError& record,
                     uint32_t version);
bool checkZeklDestination(uint32_t operand, uint8_t shaderType, ZeklMode mode, const ZeklLimits& limits,
                          ZeklValidationError& record);

/// Little-endian readers over a token stream.
inline uint32_t zeklU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t zeklU64(const uint8_t* p) { return uint64_t(zeklU32(p)) | uint64_t(zeklU32(p + 4)) << 32; }
inline void zeklPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void zeklPut64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

/// Fields of a source operand (u64) and a destination operand (u32).
inline uint16_t zeklSrcNumber(uint64_t s) { return uint16_t(s); }
inline uint8_t zeklSrcOffset(uint64_t s) { return uint8_t(s >> 16); }
inline uint8_t zeklSrcSwizzle(uint64_t s) { return uint8_t(s >> 24); }
inline uint8_t zeklSrcType(uint64_t s) { return uint8_t(s >> 32); }
inline uint8_t zeklSrcIndexType(uint64_t s) { return uint8_t(s >> 40); }
inline uint8_t zeklSrcIndexSelect(uint64_t s) { return uint8_t(s >> 48); }
inline bool zeklSrcIndirect(uint64_t s) { return (s >> 63) != 0; }
inline uint16_t zeklDstNumber(uint32_t d) { return uint16_t(d); }
inline uint8_t zeklDstMask(uint32_t d) { return uint8_t(d >> 16); }
inline uint8_t zeklDstType(uint32_t d) { return uint8_t(d >> 24); }
/// The components a swizzle reads.
inline uint8_t zeklSwizzleReads(uint8_t swizzle) {
  return uint8_t((1u << (swizzle & 3)) | (1u << ((swizzle >> 2) & 3)) | (1u << ((swizzle >> 4) & 3)) |
                 (1u << ((swizzle >> 6) & 3)));
}

}  // namespace qz::gpu3d
