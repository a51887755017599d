// The error record of ZEKL checks: message texts, their arguments and the one place errors are raised.
#include <cstring>

#include "gpu3d/Zekl.h"

namespace qz::gpu3d {
namespace {

// One row per error: its number and its text, where %1 to %4 stand for arguments that the record's
// kind selects. The two must agree, because a placeholder whose argument the kind leaves empty
// vanishes from the message. Number 3623 names the token as %3 and has no %2, so it needs a kind
// that fills %3, such as ProgramNumber; under Program the token would be lost. Numbers have gaps,
// 3663 for one. Each row but the last ends in a backslash, without which the macro would stop
// there.
#define QZ_ZEKL_MESSAGES(X)                                                                                         \
  X(3615, "ZEKL validation failed: Program size below minimum length for %1 program.")                             \
  X(3616, "ZEKL validation failed: Not an ZEKL program. Wrong magic byte for %1 program.")                         \
  X(3617, "ZEKL validation failed: Bad ZEKL version for %1 program. Current version is %2.")                       \
  X(3618, "ZEKL validation failed: Bad ZEKL program type identifier for %1 program.")                              \
  X(3619, "ZEKL validation failed: Shader type must be either fragment or vertex for %1 program.")                 \
  X(3620, "ZEKL validation failed: Invalid opcode, value out of range: %2 at token %3 of %1 program.")             \
  X(3621, "ZEKL validation failed: Invalid opcode, %2 is not implemented in this version at token %3 of %1 program.") \
  X(3622, "ZEKL validation failed: Opcode %2 only allowed in fragment programs at token %3 of %1 program.")        \
  X(3623, "ZEKL validation failed: Block nesting underflow - EIF without opening IF condition. At token %3 of %1 program.") \
  X(3624, "ZEKL validation failed: Block nesting overflow. Too many nested IF blocks. At token %3 of %1 program.")  \
  X(3625, "ZEKL validation failed: Bad ZEKL source operands. Both are constants (this must be precomputed) at token %2 of %1 program.") \
  X(3626, "ZEKL validation failed: Opcode %2, both operands are indirect reads at token %3 of %1 program.")        \
  X(3627, "ZEKL validation failed: Opcode %2 destination operand must be all zero at token %3 of %1 program.")     \
  X(3628, "ZEKL validation failed: The destination operand for the %2 instruction must mask w (use .xyz or less) at token %3 of %1 program.") \
  X(3629, "ZEKL validation failed: Too many tokens (%2) for %1 program.")                                          \
  X(3630, "Fragment shader type is not fragment.")                                                                 \
  X(3631, "Vertex shader type is not vertex.")                                                                     \
  X(3632, "ZEKL linkage: Varying %1 is read in the fragment shader but not written to by the vertex shader.")      \
  X(3633, "ZEKL linkage: Varying %1 is only partially written to. Must write all four components.")                \
  X(3634, "ZEKL linkage: Fragment output needs to write to all components.")                                       \
  X(3635, "ZEKL linkage: Vertex output needs to write to all components.")                                         \
  X(3636, "ZEKL validation failed: Unused operand is not set to zero for %2 at token %3 of %1 program.")           \
  X(3637, "ZEKL validation failed: Sampler registers only allowed in fragment programs for %2 at token %3 of %1 program.") \
  X(3638, "ZEKL validation failed: Sampler register only allowed as second operand in texture instructions for %2 at token %3 of %1 program.") \
  X(3639, "ZEKL validation failed: Indirect addressing only allowed in vertex programs for %2 at token %3 of %1 program.") \
  X(3640, "ZEKL validation failed: Indirect addressing only allowed into constant registers for %2 at token %3 of %1 program.") \
  X(3641, "ZEKL validation failed: Indirect addressing not allowed for this operand in this instruction for %2 at token %3 of %1 program.") \
  X(3642, "ZEKL validation failed: Indirect source type must be attribute, constant or temporary for %2 at token %3 of %1 program.") \
  X(3643, "ZEKL validation failed: Indirect addressing fields must be zero for direct addressing for %2 at token %3 of %1 program.") \
  X(3644, "ZEKL validation failed: Varying registers can only be read in fragment programs for %2 at token %3 of %1 program.") \
  X(3645, "ZEKL validation failed: Attribute registers can only be read in vertex programs for %2 at token %3 of %1 program.") \
  X(3646, "ZEKL validation failed: Can not read from output register for %2 at token %3 of %1 program.")           \
  X(3647, "ZEKL validation failed: Temporary register read without being written to for %2 at token %3 of %1 program.") \
  X(3648, "ZEKL validation failed: Temporary register component read without being written to for %2 at token %3 of %1 program.") \
  X(3649, "ZEKL validation failed: Sampler registers can not be written to for %2 at token %3 of %1 program.")     \
  X(3650, "ZEKL validation failed: Varying registers can only be written in vertex programs for %2 at token %3 of %1 program.") \
  X(3651, "ZEKL validation failed: Attribute registers can not be written to for %2 at token %3 of %1 program.")   \
  X(3652, "ZEKL validation failed: Constant registers can not be written to for %2 at token %3 of %1 program.")    \
  X(3653, "ZEKL validation failed: Destination writemask is zero for %2 at token %3 of %1 program.")               \
  X(3654, "ZEKL validation failed: Reserve bits should be zero for %2 at token %3 of %1 program.")                 \
  X(3655, "ZEKL validation failed: Unknown register type for %2 at token %3 of %1 program.")                       \
  X(3656, "ZEKL validation failed: Sampler register index out of bounds for %2 at token %3 of %1 program.")        \
  X(3657, "ZEKL validation failed: Varying register index out of bounds for %2 at token %3 of %1 program.")        \
  X(3658, "ZEKL validation failed: Attribute register index out of bounds for %2 at token %3 of %1 program.")      \
  X(3659, "ZEKL validation failed: Constant register index out of bounds for %2 at token %3 of %1 program.")       \
  X(3660, "ZEKL validation failed: Output register index out of bounds for %2 at token %3 of %1 program.")         \
  X(3661, "ZEKL validation failed: Temporary register index out of bounds for %2 at token %3 of %1 program.")      \
  X(3662, "ZEKL validation failed: Cube map samplers must set wrapping to clamp mode for %2 at token %3 of %1 program.") \
  X(3664, "ZEKL validation failed: Unknown sampler dimension %4 for %2 at token %3 of %1 program.")                \
  X(3665, "ZEKL validation failed: Unknown filter mode in sampler: %4 for %2 at token %3 of %1 program.")          \
  X(3666, "ZEKL validation failed: Unknown mipmap mode in sampler: %4 for %2 at token %3 of %1 program.")          \
  X(3667, "ZEKL validation failed: Unknown wrapping mode in sampler: %4 for %2 at token %3 of %1 program.")        \
  X(3668, "ZEKL validation failed: Unknown special flag used in sampler: %4 for %2 at token %3 of %1 program.")    \
  X(3689, "You can not swizzle second operand for %2 at token %3 of %1 program.")                                  \
  X(3693, "ZEKL validation failed: Sampler register must be used for second operand in texture instructions for %2 at token %3 of %1 program.") \
  X(3696, "ZEKL validation failed: Second use of sampler register needs to specify the exact same properties. At token %3 of %1 program.") \
  X(3701, "The output color register can not use a write mask. All components must be written.")                  \
  X(3703, "ZEKL validation failed: Source swizzle must be scalar (one of: xxxx, yyyy, zzzz, wwww) for %2 at token %3 of %1 program.") \
  X(3715, "Too many instructions used in native shader. Detected %3 but can only support %2 for %1 program.")      \
  X(3716, "Too many ALU instructions in native shader. Detected %3 but can only support %2 for %1 program.")       \
  X(3717, "Too many texture instructions in native shader. Detected %3 but can only support %2 for %1 program.")   \
  X(3718, "Too many constants used in native shader. Detected %3 but can only support %2 for %1 program.")         \
  X(3719, "Too many temporary registers used in native shader. Detected %3 but can only support %2 for %1 program.") \
  X(3720, "Too many varying registers used in native shader. Detected %3 but can only support %2 for %1 program.") \
  X(3721, "Too many indirect texture reads in native shader. Detected %3 but can only support %2 for %1 program.") \
  X(3725, "The requested ZEKL version (%2) is not valid under the Context3D profile. For example ZEKL version 2 requires standard profile.") \
  X(3726, "ZEKL validation failed: Opcode %2 requires ZEKL version to be at least 2, at token %3 of %1 program.")   \
  X(3739, "ZEKL validation failed: Open conditional block at end of %1 program.")                                  \
  X(3741, "ZEKL validation failed: TEX instructions in an if block can not use computed texture coordinates. Either use interpolated texture coordinates or use the TED instruction instead. At token %3 of %1 program.") \
  X(3742, "ZEKL validation failed: DDX and DDY opcodes are not allowed inside conditional blocks. At token %3 of %1 program.") \
  X(3744, "ZEKL validation failed: Color output written to multiple times. At token %3 of %1 program.")            \
  X(3748, "ZEKL validation failed: Empty conditional branch in ZEKL of %1 program.")                               \
  X(3749, "ZEKL validation failed: Depth output register index out of bounds for %2 at token %3 of %1 program.")   \
  X(3750, "ZEKL validation failed: Depth output register is only available in fragment programs.")                 \
  X(3751, "ZEKL validation failed: Output registers can not be written inside conditionals.")                      \
  X(3752, "ZEKL validation failed: Broken else chain.")                                                            \
  X(3756, "ZEKL validation failed: Depth output must set only x as a write mask. At token %3 of %1 program.")      \
  X(3757, "ZEKL validation failed: Vertex and fragment program need to have the same version.")                    \
  X(3758, "ZEKL validation failed: Conditional source are exactly the same, condition is constant. At token %3 of %1 program.") \
  X(3775, "ZEKL validation failed: Non-consecutive slots are not allowed.")                                        \
  X(3786, "ZEKL validation failed: Instance id register can not be written to for %2 at token %3 of %1 program.")  \
  X(3788, "Instance id register can only be read in the vertex shader.")                                           \
  X(3789, "ZEKL validation failed: Instance id register is supported in Zekl version 3 and above.")                \
  X(3803, "ZEKL validation failed: Opcode %2 only allowed in vertex programs at token %3 of %1 program.")          \
  X(3804, "ZEKL validation failed: Anistropic Filter is not allowed in Vertex Texture Sampler.")                   \
  X(3805, "ZEKL validation failed: Vertex Texture Fetch is supported in Zekl version 4 and above.")

struct MessageRow {
  int number;
  const char* text;
};
// Each X(n, t) becomes {n, t}, and the comma after the last row is legal in an initializer list.
// The helper macro is undefined right after, so it cannot leak into later code.
constexpr MessageRow kMessages[] = {
#define QZ_ZEKL_ROW(n, t) {n, t},
    QZ_ZEKL_MESSAGES(QZ_ZEKL_ROW)
#undef QZ_ZEKL_ROW
};

// Shared tail of the three recording functions. It has to be their last step: the owner may throw,
// and the record must be complete by then. With deferred set the record is only kept, and the
// caller raises it later through raiseZeklError().
void recordAndRaise(ZeklValidationError& record) {
  if (!record.deferred) raiseZeklError(record);
}

}  // namespace

// Scans the table from the start, so rows need no sorted order, and if a number appeared twice the
// first row would win. The pointer returned is to static text that the caller must not free.
const char* zeklErrorTemplate(int number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) return row.text;
  }
  // Reached for a gap such as 3663 as well as for 0, the number of a fresh record.
  return nullptr;
}

// Index 0 holds %1 and index 3 holds %4. The caller's array must have four elements, since the
// parameter is a plain pointer and all four are written.
void zeklErrorArguments(const ZeklValidationError& r, std::string args[4]) {
  // No kind but Operand fills four entries, so clearing first keeps text from an earlier use of
  // the array out of this message.
  for (int i = 0; i < 4; ++i) args[i].clear();
  switch (r.kind) {
    // The token lands in %2 here, while ProgramNumber, ProgramOpcode and Operand put it in %3.
    // Number 3625 with token 12 in a vertex program ends in "at token 12 of vertex program."
    case ZeklErrorKind::Program:
      args[0] = r.programKind;
      args[1] = r.tokenText;
      break;
    // Number 3620 with intArg 50, token 7 and a vertex program ends in "value out of range: 50 at
    // token 7 of vertex program."
    case ZeklErrorKind::ProgramNumber:
      args[0] = r.programKind;
      args[1] = std::to_string(r.intArg);
      args[2] = r.tokenText;
      break;
    case ZeklErrorKind::ProgramOpcode:
      args[0] = r.programKind;
      args[1] = r.textArg;
      args[2] = r.tokenText;
      break;
    // The text travels in tokenText, not in textArg. Number 3632 with the text "3" begins "ZEKL
    // linkage: Varying 3 is read".
    case ZeklErrorKind::Text:
      args[0] = r.tokenText;
      break;
    // A row without %4 simply ignores the integer. operandText has to be current before the check
    // records its failure, because no recording function sets it.
    case ZeklErrorKind::Operand:
      args[0] = r.programKind;
      args[1] = r.operandText;
      args[2] = r.tokenText;
      args[3] = std::to_string(r.intArg);
      break;
    // The program kind comes from limitVertex, so this kind works even when programKind was not
    // filled in.
    case ZeklErrorKind::NativeLimits:
      args[0] = r.limitVertex ? "vertex" : "fragment";
      args[1] = std::to_string(r.limitArg1);
      args[2] = std::to_string(r.limitArg2);
      break;
    case ZeklErrorKind::None:
    case ZeklErrorKind::Plain:
      break;
  }
}

std::string zeklErrorMessage(const ZeklValidationError& record) {
  const char* text = zeklErrorTemplate(record.number);
  if (text == nullptr) return std::string();
  std::string args[4];
  zeklErrorArguments(record, args);
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    // Reading p[1] is in bounds even at the last character, where it is the terminating zero. A
    // percent sign not followed by 1 to 4 is copied as it stands.
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '4') {
      // '3' - '1' is 2, the index of %3. The inserted text is not scanned again, so a "%2" inside
      // an argument stays literal.
      out += args[p[1] - '1'];
      // Moves onto the digit, and the loop's increment then moves past it; otherwise the digit
      // would be printed after the argument.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Leaves the record as it was, so a second call raises the same error again. The owner gets the
// number and the arguments, not the finished text, and the number is not looked up in the table.
void raiseZeklError(const ZeklValidationError& record) {
  // A fresh record has kind None, so a call with nothing recorded does nothing.
  if (record.owner == nullptr || record.kind == ZeklErrorKind::None) return;
  std::string args[4];
  zeklErrorArguments(record, args);
  record.owner->raiseZeklError(record.number, args);
}

// Returns false on each path so that a check can record its failure and fail in one return
// statement. programKind, operandText and tokenText must be set beforehand, as a record that is
// not deferred is raised before this returns. An earlier error in the record is overwritten, so
// the first one survives only if the caller stops there.
bool recordZeklError(ZeklValidationError& record, ZeklErrorKind kind, int number, int32_t intArg,
                     const char* textArg) {
  // Without an owner even a deferred record stays untouched: its kind does not show the failure,
  // only the false result does.
  if (record.owner == nullptr) return false;
  record.kind = kind;
  record.number = number;
  record.intArg = intArg;
  // A null pointer becomes an empty string, because assigning null to std::string is undefined;
  // this also clears an earlier mnemonic.
  record.textArg = textArg != nullptr ? textArg : "";
  recordAndRaise(record);
  return false;
}

void setZeklTextError(ZeklValidationError& record, int number, const std::string& text) {
  if (record.owner == nullptr) return;
  record.kind = ZeklErrorKind::Text;
  record.number = number;
  // Replaces the token number held here, so tokenText must be set again before the same record
  // takes an error that reports a token.
  record.tokenText = text;
  recordAndRaise(record);
}

// The order of the two integers matters: the limit becomes %2 and the used amount %3. Number 3715
// with limit 200, used 250 and vertex false gives "Detected 250 but can only support 200 for
// fragment program."
void setZeklLimitError(ZeklValidationError& record, int number, int32_t limit, int32_t used, bool vertex) {
  if (record.owner == nullptr) return;
  record.kind = ZeklErrorKind::NativeLimits;
  record.number = number;
  record.limitArg1 = limit;
  record.limitArg2 = used;
  record.limitVertex = vertex;
  recordAndRaise(record);
}

}  // namespace qz::gpu3d
