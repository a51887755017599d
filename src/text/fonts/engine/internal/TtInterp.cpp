// TrueType interpreter: size state, program runs, the dispatch loop and every
// instruction that does not move points (those are in TtPoint.cpp).

#include "text/fonts/engine/internal/TtInterp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "text/fonts/engine/internal/TtInstr.h"
#include "text/fonts/engine/internal/TtOpcodes.h"

namespace qz {

namespace {

// Executes TrueType bytecode for one font size and reports errors, status bits and scan settings
// through the caller's structures. An entry point sets the program kind and starting graphics
// state in the shared size state, then runProgram builds a TtExecContext on the stack and hands
// the code to dispatch. That loop checks budgets and stack depth, then step carries out one
// instruction, and calls re-enter the loop through runBody. Functions, instruction definitions,
// CVT and storage live in the size state, so the font program must run before the control value
// program, and that one before glyph programs that rely on its results. The first error ends the
// run, because handlers then return the end of the current code.
constexpr int16_t kOne14 = 0x4000;
// The budgets are decremented before being compared with zero, so a budget of N lets N - 1 uses
// through: the 10000th jump fails. They are copied into the context for every run. Jumps and
// instructions add up over the run, while call depth is given back on return.
constexpr int32_t kJumpBudget = 10000;
constexpr int32_t kCallDepthBudget = 100;
constexpr int32_t kInstructionBudget = 10000000;

// ---- vectors ----

int16_t clampDot(int32_t v) {
  // The dot product ends up as a divisor in ttMovePoint, so magnitudes under 1024 (1/16 in 2.14)
  // are replaced by plus or minus 1.0. This rules out division by zero and limits a move to 16
  // times its distance. For example, 0 gives 0x4000, -1023 gives -0x4000, and 1024 stays.
  int16_t s = static_cast<int16_t>(v);
  if (s > -1024 && s < 1024) return s < 0 ? -kOne14 : kOne14;
  return s;
}

// Only the positive axes count. A vector of -1.0 along x returns 0 and takes the multiplying path,
// since the shortcuts return the plain coordinate and would lose the sign.
uint8_t axisOf(int16_t x, int16_t y) {
  if (x == kOne14 && y == 0) return 1;
  if (x == 0 && y == kOne14) return 2;
  return 0;
}

// Must follow every write to a projection, freedom or dual vector: the dot product, axis
// shortcuts, fine-grid flag and stretch cache are derived from them and would otherwise describe
// the old vectors. It also reads the rendering mode and program kind, so those have to be set
// first.
void vectorsChanged(TtExecContext& c) {
  c.projDotFree = clampDot(mul2Dot14(c.pvX, c.fvX) + mul2Dot14(c.pvY, c.fvY));
  // The shortcut adds the distance unchanged to one coordinate, which matches the general formula
  // only when the dot product is exactly 1.0. A perpendicular pair also lands here, because
  // clampDot turns its 0 into 1.0.
  c.moveAxis = (c.projDotFree == kOne14) ? axisOf(c.fvX, c.fvY) : 0;
  c.projectAxis = axisOf(c.pvX, c.pvY);
  c.dualAxis = axisOf(c.dpvX, c.dpvY);
  c.diagonalStretch = 0;
  const bool glyphGray = c.renderingMode == kTtModeGray && c.state->programKind == kTtGlyphProgram;
  // A diagonal projection in a gray glyph program uses the fine grid whatever the factors are. A
  // projection along x depends on xFactor alone, and one along y on yFactor alone.
  c.fineAxis = glyphGray && ((c.pvX != 0 && c.pvY != 0) || (c.pvY == 0 ? c.xFactor != 1 : c.yFactor != 1));
}

// Unit vector of (dx, dy) in 2.14; (0, 0) gives the x axis.
void normalise(int32_t dx, int32_t dy, int16_t* ox, int16_t* oy) {
  if (dx == 0 && dy == 0) {
    *ox = kOne14;
    *oy = 0;
    return;
  }
  int64_t x = dx, y = dy;
  // Bring the larger component into [2^13, 2^14) so the length's square fits and keeps precision.
  int64_t m = std::llabs(x) > std::llabs(y) ? std::llabs(x) : std::llabs(y);
  // For (3, 4) the doubling below gives (6144, 8192) with length 10240, and the result is 9830 and
  // 13107, that is 0.6 and 0.8 in 2.14. With both components at most 2^14, the sum of squares
  // shifted by 32 and the later shift by 46 stay inside 64 bits.
  while (m >= (int64_t{1} << 14)) {
    x /= 2;
    y /= 2;
    m /= 2;
  }
  while (m < (int64_t{1} << 13)) {
    x *= 2;
    y *= 2;
    m *= 2;
  }
  Fixed len = sqrt64((x * x + y * y) << 32);  // 16.16 length
  if (len <= 0) {
    *ox = kOne14;
    *oy = 0;
    return;
  }
  auto comp = [len](int64_t v) {
    int64_t f30 = (v << 46) / len;  // 2.30
    return static_cast<int16_t>((f30 + 0x8000) >> 16);
  };
  *ox = comp(x);
  *oy = comp(y);
}

// ---- the opcode table ----

constexpr std::array<TtOpcodeInfo, 256> makeOpcodeTable() {
  std::array<TtOpcodeInfo, 256> table{};
  // Every opcode starts as an entry that is not refused and uses no stack, so an unassigned one
  // passes the checks in dispatch and gets as far as execDefined, where a font's own IDEF may
  // supply it. The macro then overwrites the assigned ranges, and variants in a range share the
  // first opcode's name and code.
  for (int i = 0; i < 256; ++i) {
    table[i] = TtOpcodeInfo{"unassigned", static_cast<uint8_t>(i), 0, 0, TtStackUse::Defined};
  }
#define QZ_TT_OPCODE_ENTRY(name, first, last, pops, pushes, use) \
  for (int i = first; i <= last; ++i) table[i] = TtOpcodeInfo{#name, first, pops, pushes, TtStackUse::use};
  QZ_TT_OPCODES(QZ_TT_OPCODE_ENTRY)
#undef QZ_TT_OPCODE_ENTRY
  return table;
}

constexpr std::array<TtOpcodeInfo, 256> kOpcodeTable = makeOpcodeTable();

// What the dispatch loop checks before each instruction, packed from the table.
struct StackCheck {
  int8_t pops;
  // Negative when an instruction pops more than it pushes, in which case the room check passes
  // without effect.
  int8_t growth;  // pushes - pops
  bool refused;
};

constexpr std::array<StackCheck, 256> makeStackChecks() {
  std::array<StackCheck, 256> checks{};
  for (int i = 0; i < 256; ++i) {
    const TtOpcodeInfo& info = kOpcodeTable[i];
    checks[i] = StackCheck{info.pops, static_cast<int8_t>(info.pushes - info.pops), info.use == TtStackUse::Refused};
  }
  return checks;
}

constexpr std::array<StackCheck, 256> kStackChecks = makeStackChecks();

// A negative count would let an instruction through on an empty stack, and pop would then step
// below stackBase.
constexpr bool popsAreCounts() {
  for (const StackCheck& check : kStackChecks) {
    if (check.pops < 0) return false;
  }
  return true;
}
static_assert(popsAreCounts(), "the dispatch loop checks the depth against pops without a sign test");

// ---- stack ----

bool need(TtExecContext& c, int32_t k) {
  // For counts known only at run time, such as the loop count of FLIPPT. Fixed pops are already
  // checked by dispatch from the table.
  if (k < 0 || ttDepth(c) < k) {
    ttFail(c, TtInterpError::StackUnderflow);
    return false;
  }
  return true;
}

// Filling the stack exactly to stackEnd is allowed. Dispatch calls this with the table's growth,
// and execPush calls it again with the count taken from the bytecode.
bool room(TtExecContext& c, int32_t k) {
  if (c.stackEnd - c.sp < k) {
    ttFail(c, TtInterpError::StackOverflow);
    return false;
  }
  return true;
}

// Neither pop nor push checks bounds. They rely on dispatch having checked the opcode's table
// entry before step, or on an explicit need or room call.
inline int32_t pop(TtExecContext& c) { return *--c.sp; }
inline void push(TtExecContext& c, int32_t v) { *c.sp++ = v; }

// ---- skipping ----

// The pointer after the instruction at ip (operands skipped), or null when they run past end.
const uint8_t* skipInstruction(const uint8_t* ip, const uint8_t* end) {
  // The caller guarantees ip < end. Operands have to be stepped over as a block because a pushed
  // data byte may have the same value as IF, ELSE or ENDF. An NPUSHW with count 3 is 8 bytes long:
  // opcode, count and six data bytes.
  uint8_t op = *ip++;
  size_t operands = 0;
  if (op == kTtNPUSHB || op == kTtNPUSHW) {
    if (ip >= end) return nullptr;
    operands = static_cast<size_t>(*ip++) * (op == kTtNPUSHW ? 2 : 1);
  } else if (op >= kTtPUSHB && op < kTtPUSHW) {
    operands = op - kTtPUSHB + 1u;
  } else if (op >= kTtPUSHW && op < kTtMDRP) {
    operands = 2u * (op - kTtPUSHW + 1u);
  }
  // Compares against the bytes left instead of forming ip + operands, which could point past the
  // end of the code.
  if (static_cast<size_t>(end - ip) < operands) return nullptr;
  return ip + operands;
}

// ---- run helpers ----

const uint8_t* programOf(const TtSizeState& s, uint32_t program, uint32_t* length) {
  if (program == kTtControlValueProgram) {
    *length = s.cvtProgramLength;
    return s.cvtProgram;
  }
  if (program == kTtFontProgram) {
    *length = s.fontProgramLength;
    return s.fontProgram;
  }
  *length = 0;
  // Glyph programs have no entry here, so a definition slot marked with that kind cannot be
  // resolved to code.
  return nullptr;
}

void dispatch(TtExecContext& c, const uint8_t* code, const uint8_t* end);

// Runs a function or instruction-definition body and restores the caller's code bounds.
void runBody(TtExecContext& c, uint32_t program, uint32_t offset, uint32_t length) {
  uint32_t programLength = 0;
  const uint8_t* base = programOf(*c.state, program, &programLength);
  // The order of these tests matters: offset is known to be within the program before it is
  // subtracted, so the unsigned difference cannot wrap.
  if (base == nullptr || offset > programLength || length > programLength - offset) {
    ttFail(c, TtInterpError::UndefinedFunction);
    return;
  }
  if (--c.callDepthBudget <= 0) {
    ttFail(c, TtInterpError::CallTooDeep);
    return;
  }
  // The nested dispatch replaces the code bounds, and jumps, conditional skips and pushes in the
  // caller are checked against them. Without the restore, the caller would continue with the
  // body's bounds. programStart is left alone.
  const uint8_t* savedStart = c.codeStart;
  const uint8_t* savedEnd = c.codeEnd;
  dispatch(c, base + offset, base + offset + length);
  c.codeStart = savedStart;
  c.codeEnd = savedEnd;
  ++c.callDepthBudget;
}

void callFunction(TtExecContext& c, int32_t f) {
  // The unsigned cast makes a negative function number large, so one comparison rejects both ends
  // of the range.
  if (static_cast<uint32_t>(f) >= c.state->maxp.maxFunctionDefs) {
    ttFail(c, TtInterpError::BadFunctionNumber);
    return;
  }
  const TtFunctionDef& def = c.state->functionDefs[f];
  // runFontProgram marks unused slots with kTtGlyphProgram, and this test relies on that value
  // comparing above kTtFontProgram. A number inside the table that was never defined therefore
  // fails here.
  if (def.program > kTtFontProgram) {
    ttFail(c, TtInterpError::UndefinedFunction);
    return;
  }
  runBody(c, def.program, def.offset, def.length);
}

// Scans a definition body from ip to its ENDF. Returns the pointer after the ENDF, or end with MissingEndf.
const uint8_t* scanBody(TtExecContext& c, const uint8_t* ip, uint16_t* length) {
  // The body is only measured, not run. Execution resumes after the ENDF, and the instructions
  // inside take effect when the definition is called.
  const uint8_t* p = ip;
  while (p < c.codeEnd) {
    // The recorded length leaves out the ENDF, so a call finishes when its pointer reaches the end
    // of the body rather than by executing an ENDF.
    if (*p == kTtENDF) {
      *length = static_cast<uint16_t>(p - ip);
      return p + 1;
    }
    const uint8_t* next = skipInstruction(p, c.codeEnd);
    if (next == nullptr) {
      *length = static_cast<uint16_t>(c.codeEnd - ip);
      return ttFail(c, TtInterpError::TruncatedInstruction);
    }
    p = next;
  }
  *length = static_cast<uint16_t>(c.codeEnd - ip);
  return ttFail(c, TtInterpError::MissingEndf);
}

// Skips to after the ELSE or EIF matching an IF (stopAtElse) or to after the EIF matching an ELSE.
const uint8_t* skipConditional(TtExecContext& c, const uint8_t* ip, bool stopAtElse) {
  // Counts the IFs opened since the start, so an ELSE or EIF belonging to an inner IF is passed
  // over. In IF a IF b ELSE c EIF ELSE d EIF, a false outer condition resumes at d.
  int32_t nest = 0;
  const uint8_t* p = ip;
  while (p < c.codeEnd) {
    uint8_t op = *p;
    if (op == kTtIF) {
      ++nest;
    } else if (op == kTtEIF) {
      if (nest == 0) return p + 1;
      --nest;
    } else if (op == kTtELSE && nest == 0 && stopAtElse) {
      // An ELSE as the last byte leaves no room for its EIF, so it is reported here. An EIF as the
      // last byte is fine and simply ends the code.
      if (p + 1 >= c.codeEnd) return ttFail(c, TtInterpError::MissingEif);
      return p + 1;
    }
    const uint8_t* next = skipInstruction(p, c.codeEnd);
    if (next == nullptr) return ttFail(c, TtInterpError::TruncatedInstruction);
    p = next;
  }
  return ttFail(c, TtInterpError::MissingEif);
}

const uint8_t* jump(TtExecContext& c, const uint8_t* opcodeAt, int32_t offset) {
  if (--c.jumpBudget <= 0) return ttFail(c, TtInterpError::TooManyJumps);
  // Offsets count from the jump opcode itself, which is why callers pass ip - 1: a jump at byte 10
  // with offset -3 resumes at byte 7. The target is worked out as a 64-bit index, so no pointer
  // outside the code is formed.
  int64_t target = (opcodeAt - c.codeStart) + static_cast<int64_t>(offset);
  if (target < 0) return ttFail(c, TtInterpError::JumpBeforeStart);
  // Landing on or beyond the end is a normal finish of the current body or program, while a target
  // before the start is an error.
  if (target >= c.codeEnd - c.codeStart) return c.codeEnd;
  return c.codeStart + target;
}

// Looks at the code being executed, which inside a call is the function body and not the glyph
// program. The code must be strictly longer than minLength.
bool startsWith(const TtExecContext& c, const uint8_t* bytes, size_t n, size_t minLength) {
  size_t length = static_cast<size_t>(c.codeEnd - c.codeStart);
  return length > minLength && length >= n && std::memcmp(c.codeStart, bytes, n) == 0;
}

// ---- rounding ----

// Rounding works in 64 bits so that values near the ends of the range cannot overflow; results wrap to 32.
int64_t superRound(const TtGraphicsState& g, int64_t v, int64_t k) {
  // Rounds to phase plus a multiple of the period. With period 64, phase 0 and threshold 32, v =
  // 40 gives 72 & -64 = 64. On the fine grid k is 16: v = 5 becomes 80, 80 + 32 is masked to 64,
  // and dividing by 16 gives 4.
  int64_t phase = g.superPhase, threshold = g.superThreshold, mask = g.superRoundMask;
  if (k > 1) return (phase + ((threshold + k * v - phase) & mask)) / k;
  return phase + ((threshold + v - phase) & mask);
}

int64_t superRound45(const TtGraphicsState& g, int64_t v, int64_t k) {
  int64_t phase = g.superPhase, threshold = g.superThreshold;
  int64_t period14 = g.period45 == 0 ? 1 : g.period45;
  int16_t n = static_cast<int16_t>(((threshold + k * v - phase) * 16384) / period14);
  int64_t r = phase + mul2Dot14(n & -64, g.period45);
  return k > 1 ? r / k : r;
}

// The v >= 0 formula of a round state.
int64_t roundMagnitude(const TtGraphicsState& g, int64_t v, bool fine) {
  switch (g.roundState) {
    case TtRoundState::ToGrid:
      return fine ? (v + 2) & -4 : (v + 32) & -64;
    case TtRoundState::ToHalfGrid:
      return fine ? (v & -4) + 2 : (v & -64) + 32;
    case TtRoundState::ToDoubleGrid:
      return fine ? (v + 1) & -2 : (v + 16) & -32;
    case TtRoundState::UpToGrid:
      return fine ? (v + 3) & -4 : (v + 63) & -64;
    case TtRoundState::DownToGrid:
      return fine ? v & -4 : v & -64;
    case TtRoundState::Off:
      return v;
    case TtRoundState::Super:
      return superRound(g, v, fine ? 16 : 1);
    case TtRoundState::Super45:
      return superRound45(g, v, fine ? 16 : 1);
  }
  return v;
}

// Replaces a result that compensation pushed across zero. It gives the value nearest zero that the
// state offers on the original side: 32 or -32 for ToHalfGrid, the phase for the super states, and
// 0 for the others.
F26Dot6 signChangeValue(const TtGraphicsState& g, bool fine, bool negative) {
  int32_t r = 0;
  switch (g.roundState) {
    case TtRoundState::ToHalfGrid:
      r = fine ? 2 : 32;
      break;
    case TtRoundState::Super:
    case TtRoundState::Super45:
      r = fine ? g.superPhase / 16 : g.superPhase;
      break;
    default:
      r = 0;
  }
  return negative ? -r : r;
}

void setSuperRound(TtGraphicsState& g, uint32_t n, bool diagonal) {
  static constexpr int16_t kPeriods[4] = {32, 64, 128, 999};
  static constexpr int16_t kPeriods45[4] = {23, 45, 91, 4};
  static constexpr int16_t kPeriods45Fract[4] = {5795, 11591, 23182, 999};
  // Bits 7-6 select the period, bits 5-4 the phase in quarters of the period, and bits 3-0 the
  // threshold. For SROUND, 0x48 gives period 64, phase 0 and threshold 32, which is the same as
  // rounding to the grid.
  uint32_t sel = (n & 0xC0) >> 6;
  int32_t period = diagonal ? kPeriods45[sel] : kPeriods[sel];
  g.superPeriod = static_cast<int16_t>(period);
  // Negating 32, 64 or 128 gives a mask that clears the bits below the period. The diagonal path
  // does not read it and uses period45 instead.
  g.superRoundMask = -period;
  if (diagonal) g.period45 = kPeriods45Fract[sel];
  switch ((n >> 4) & 3) {
    case 0:
      g.superPhase = 0;
      break;
    case 1:
      g.superPhase = static_cast<int16_t>((period + 2) >> 2);
      break;
    case 2:
      g.superPhase = static_cast<int16_t>((period + 1) >> 1);
      break;
    default:
      g.superPhase = static_cast<int16_t>((3 * period + 2) >> 2);
  }
  uint32_t t = n & 0xF;
  // Selector 0 uses period - 1, so any positive remainder rounds up: with phase 0 and period 64, v
  // = 1 gives 64. Other selectors give (t - 4) eighths of the period, which is negative below 4; t
  // = 8 gives (64 * 4 + 4) >> 3 = 32.
  g.superThreshold = static_cast<int16_t>(t == 0 ? period - 1 : (period * (static_cast<int32_t>(t) - 4) + 4) >> 3);
  g.roundState = diagonal ? TtRoundState::Super45 : TtRoundState::Super;
}

// ---- the run ----

void initContext(TtExecContext& c, TtZone* twilight, TtZone* glyphZone, TtSizeState* state,
                 const TtRunOptions& options) {
  // Zeroing sets the reference points to 0 and the loop to one pass. A null zone stays zeroed with
  // a point count of 0, so every point index into it is refused.
  std::memset(&c, 0, sizeof(c));
  if (twilight != nullptr) c.zones[0] = *twilight;
  if (glyphZone != nullptr) c.zones[1] = *glyphZone;
  c.zp0 = c.zp1 = c.zp2 = &c.zones[1];
  c.pvX = c.fvX = c.dpvX = kOne14;
  c.pvY = c.fvY = c.dpvY = 0;
  c.state = state;
  c.sp = c.stackBase = state->stack;
  c.stackEnd = state->stackEnd;
  c.jumpBudget = state->jumpBudget;
  c.instructionBudget = state->instructionBudget;
  c.callDepthBudget = state->callDepthBudget;
  c.renderingMode = options.renderingMode;
  c.xFactor = options.xFactor;
  c.yFactor = options.yFactor;
  c.status = options.status;
  // CVT values are stored at one common scale. When the x and y scales differ, reads and writes go
  // through the projection's stretch factor.
  c.cvtStretched = !(state->programKind == kTtFontProgram || state->xScale == state->yScale);
  // Comes last because it reads the vectors, rendering mode, factors and state that were set
  // above.
  vectorsChanged(c);
}

int32_t runProgram(TtZone* twilight, TtZone* glyphZone, TtSizeState* state, TtRunOptions* options, const uint8_t* code,
                   const uint8_t* end) {
  TtExecContext c;
  initContext(c, twilight, glyphZone, state, *options);
  if (state->programKind != kTtFontProgram) {
    // Below 2 pixels per em the program is skipped without an error, and options->status is left
    // as it was.
    if (state->ppem < 2) return 0;
    TtGraphicsState& g = state->currentState;
    // The state handed down may carry a single width whose pixel value belongs to another scale,
    // so it is derived again from font units with the current scaler.
    if (g.singleWidthFUnits != 0) g.singleWidthValue = ttScale(state->cvtScaler, g.singleWidthFUnits);
  }
  if (code != nullptr && state->stack != nullptr) {
    c.programStart = code;
    dispatch(c, code, end);
    if (c.error != 0) {
      // Font and control value programs share one error bit, and glyph programs have their own.
      // The bits are added to those already in options->status.
      c.status |= state->programKind == kTtGlyphProgram ? kTtStatusGlyphProgramError : kTtStatusSetupProgramError;
    }
  }
  options->status |= c.status;
  return c.error;
}

// ---- instructions without points ----

const uint8_t* execIdef(TtExecContext& c, const uint8_t* ip) {
  TtSizeState& s = *c.state;
  if (s.programKind == kTtGlyphProgram) return ttFail(c, TtInterpError::IdefInGlyphProgram);
  uint32_t opcode = static_cast<uint32_t>(pop(c));
  if (opcode >= 256) return ttFail(c, TtInterpError::BadOpcode);
  TtInstructionDef* def = nullptr;
  // Redefining an opcode reuses its slot, so the table holds at most one entry per opcode and a
  // duplicate does not count against maxInstructionDefs.
  for (int32_t i = 0; i < s.instructionDefCount; ++i) {
    if (s.instructionDefs[i].opcode == opcode) def = &s.instructionDefs[i];
  }
  if (def == nullptr) {
    if (s.instructionDefCount >= static_cast<int32_t>(s.maxp.maxInstructionDefs)) {
      return ttFail(c, TtInterpError::TooManyIdefs);
    }
    def = &s.instructionDefs[s.instructionDefCount++];
  }
  def->opcode = static_cast<uint8_t>(opcode);
  def->program = s.programKind;
  // ip is already past the IDEF opcode, so this is where the body begins. The position is kept as
  // an offset, which runBody later turns back into a pointer using the recorded program kind.
  def->offset = static_cast<uint32_t>(ip - c.programStart);
  return scanBody(c, ip, &def->length);
}

const uint8_t* execFdef(TtExecContext& c, const uint8_t* ip) {
  TtSizeState& s = *c.state;
  int32_t f = pop(c);
  if (s.programKind == kTtGlyphProgram) return ttFail(c, TtInterpError::FdefInGlyphProgram);
  if (static_cast<uint32_t>(f) >= s.maxp.maxFunctionDefs) return ttFail(c, TtInterpError::BadFunctionNumber);
  // The function number is the slot index, so a repeated FDEF replaces the earlier one. The table
  // lives in the size state, which is how glyph programs can call functions defined in earlier
  // runs.
  TtFunctionDef& def = s.functionDefs[f];
  def.program = s.programKind;
  def.offset = static_cast<uint32_t>(ip - c.programStart);
  return scanBody(c, ip, &def.length);
}

const uint8_t* execPush(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  int32_t count = 0;
  bool words = false;
  if (op == kTtNPUSHB || op == kTtNPUSHW) {
    if (ip >= c.codeEnd) return ttFail(c, TtInterpError::TruncatedInstruction);
    count = *ip++;
    words = op == kTtNPUSHW;
  } else {
    words = op >= kTtPUSHW;
    count = op - (words ? kTtPUSHW : kTtPUSHB) + 1;
  }
  int32_t bytes = count * (words ? 2 : 1);
  // Operand bytes and stack room are both checked before anything is written, so a failed push
  // leaves the stack as it was.
  if (c.codeEnd - ip < bytes) return ttFail(c, TtInterpError::TruncatedInstruction);
  if (!room(c, count)) return c.codeEnd;
  int32_t* to = c.sp;
  if (words) {
    // Words are big-endian and sign-extended, while bytes are zero-extended: the word FF FE pushes
    // -2, and the byte FF pushes 255.
    for (int32_t i = 0; i < count; ++i, ip += 2) to[i] = static_cast<int16_t>((ip[0] << 8) | ip[1]);
  } else {
    for (int32_t i = 0; i < count; ++i) to[i] = ip[i];
    ip += count;
  }
  c.sp = to + count;
  return ip;
}

void setVectorFromLine(TtExecContext& c, uint8_t op, bool freedom) {
  int32_t p2 = pop(c), p1 = pop(c);
  if (!ttValidPoint(c.zp2, p2) || !ttValidPoint(c.zp1, p1)) {
    ttFail(c, TtInterpError::BadPointIndex);
    return;
  }
  // The line runs from p2 in zone zp2 to p1 in zone zp1, measured on current positions. If the
  // points coincide, normalise supplies the x axis.
  int32_t dx = c.zp1->curX[p1] - c.zp2->curX[p2];
  int32_t dy = c.zp1->curY[p1] - c.zp2->curY[p2];
  int16_t x, y;
  normalise(dx, dy, &x, &y);
  // The odd variants turn the vector a quarter turn counterclockwise, (x, y) to (-y, x), so (1, 0)
  // becomes (0, 1).
  if (op & 1) {
    int16_t t = x;
    x = static_cast<int16_t>(-y);
    y = t;
  }
  if (freedom) {
    c.fvX = x;
    c.fvY = y;
  } else {
    // Setting the projection also resets the dual projection to the same vector. SDPVTL is the
    // instruction that makes them differ.
    c.pvX = c.dpvX = x;
    c.pvY = c.dpvY = y;
  }
  vectorsChanged(c);
}

const uint8_t* execRs(TtExecContext& c, const uint8_t* ip) {
  uint32_t index = static_cast<uint32_t>(pop(c));
  if (index >= c.state->maxp.maxStorage) return ttFail(c, TtInterpError::BadStorageIndex);
  int32_t v = c.state->storage[index];
  // In gray glyph programs, slots 22 and 24 read as 0 when the running code begins with one of
  // these byte sequences. The stored value is not changed, so other code still reads it.
  if (c.renderingMode == kTtModeGray && c.state->programKind == kTtGlyphProgram) {
    static constexpr uint8_t kRs22[] = {0xB0, 0x16, 0x43, 0x58};
    static constexpr uint8_t kRs24a[] = {0x01, 0x18, 0xB0, 0x18, 0x43, 0x58};
    static constexpr uint8_t kRs24b[] = {0x01, 0xB0, 0x18, 0x43, 0x58};
    if (index == 22 && startsWith(c, kRs22, sizeof(kRs22), 4)) v = 0;
    if (index == 24 && (startsWith(c, kRs24a, sizeof(kRs24a), 6) || startsWith(c, kRs24b, sizeof(kRs24b), 6))) {
      v = 0;
    }
  }
  push(c, v);
  return ip;
}

const uint8_t* execIf(TtExecContext& c, const uint8_t* ip) {
  bool condition = pop(c) != 0;
  if (condition && c.renderingMode == kTtModeGray && c.state->programKind == kTtGlyphProgram) {
    static constexpr uint8_t kStart[18] = {0x01, 0x20, 0xB0, 0x03, 0x25, 0x23, 0x4A, 0xB0, 0x40,
                                           0x60, 0xB0, 0x20, 0x63, 0x20, 0xB0, 0x00, 0x52, 0x58};
    static constexpr uint8_t kNext[17] = {0xBD, 0x00, 0x0C, 0xFF, 0xFB, 0x00, 0x08, 0xFF, 0xD6,
                                          0x00, 0x02, 0xFF, 0xD6, 0x38, 0x38, 0x38, 0x59};
    // A true condition is forced to false when the current code starts with the first sequence, or
    // when the second one follows this IF directly. The length test keeps the comparison inside
    // the code.
    if (startsWith(c, kStart, sizeof(kStart), 18)) condition = false;
    if (c.codeEnd - ip > 17 && std::memcmp(ip, kNext, sizeof(kNext)) == 0) condition = false;
  }
  // After a true condition the branch simply runs on. If it meets an ELSE, step skips from there
  // to the matching EIF.
  if (condition) return ip;
  return skipConditional(c, ip, true);
}

const uint8_t* execWcvtf(TtExecContext& c, const uint8_t* ip) {
  int32_t value = pop(c);
  uint32_t index = static_cast<uint32_t>(pop(c));
  if (c.renderingMode == kTtModeGray && c.state->programKind == kTtControlValueProgram && index == 0) {
    static constexpr uint8_t kTail[21] = {0xB0, 0x00, 0x45, 0xB0, 0x0A, 0x8B, 0x1B, 0xB0, 0x00, 0x59, 0xB1,
                                          0x21, 0x01, 0x88, 0x52, 0x58, 0xB0, 0x08, 0x63, 0x59, 0x42};
    // When exactly these 21 bytes remain in the control value program, hinting is reported as off
    // and the run stops through the normal error path, before the CVT is written.
    if (c.codeEnd - ip == 21 && std::memcmp(ip, kTail, 21) == 0) {
      c.status |= kTtStatusHintingOff;
      return ttFail(c, TtInterpError::BadCvtIndex);
    }
  }
  if (index >= c.state->cvtLength) return ttFail(c, TtInterpError::BadCvtIndex);
  // The value arrives in font units and is stored at the common CVT scale, so no stretch is
  // removed here, unlike in execWcvtp.
  c.state->cvt[index] = ttScale(c.state->cvtScaler, value);
  return ip;
}

const uint8_t* execWcvtp(TtExecContext& c, const uint8_t* ip) {
  int32_t value = pop(c);
  uint32_t index = static_cast<uint32_t>(pop(c));
  if (index >= c.state->cvtLength) return ttFail(c, TtInterpError::BadCvtIndex);
  // ttReadCvt multiplies by the stretch, so the write divides by it to let the same value be read
  // back: with a stretch of 0.5, writing 64 stores 128. With both vectors diagonal and no stretch
  // cached yet, the value is stored undivided.
  if (c.cvtStretched && value != 0) {
    bool diagonalBoth = c.pvX != 0 && c.pvY != 0 && c.fvX != 0 && c.fvY != 0;
    if (!(diagonalBoth && c.diagonalStretch == 0)) value = fixedDiv(value, ttProjectionStretch(c));
  }
  c.state->cvt[index] = value;
  return ip;
}

const uint8_t* execInstctrl(TtExecContext& c, const uint8_t* ip) {
  int32_t selector = pop(c);
  int32_t value = pop(c);
  uint32_t& flags = c.state->currentState.instructControl;
  // Glyph programs run with this permission cleared and cannot change the flags. Bit 0 disables
  // glyph programs, and bit 1 stops the control value program's graphics state from becoming the
  // default.
  if (c.state->mayChangeInstructControl) {
    if (selector == 1) flags &= ~1u;
    if (selector == 2) flags &= ~2u;
    flags |= static_cast<uint32_t>(value);
  }
  if (flags & 1u) c.status |= kTtStatusHintingOff;
  return ip;
}

const uint8_t* execAdvanceWidth(TtExecContext& c, const uint8_t* ip) {
  if (c.state->programKind != kTtGlyphProgram) return ttFail(c, TtInterpError::InstructionNotAllowed);
  const TtZone& z = c.zones[1];
  int32_t width = 0;
  if (z.contourCount > 0) {
    // The phantom points follow the last outline point, and the width is the distance between the
    // first two on the original outline. Checking the second index also covers the first. A glyph
    // without contours gives 0.
    int32_t p1 = z.contourEnds[z.contourCount - 1] + 1;
    if (ttValidPoint(&z, p1 + 1)) width = z.orgX[p1 + 1] - z.orgX[p1];
  }
  push(c, width);
  return ip;
}

const uint8_t* execGetinfo(TtExecContext& c, const uint8_t* ip) {
  int32_t selector = pop(c);
  int32_t r = 0;
  // Each supported selector bit adds its own result bits, and others add nothing. Selector 33 with
  // grayscale on returns 37 | 0x1000 = 4133.
  if (selector & 1) r |= 37;
  if ((selector & 2) && (c.state->transformBits & 1)) r |= 0x100;
  if ((selector & 4) && (c.state->transformBits & 2)) r |= 0x200;
  if ((selector & 32) && c.state->grayscale) r |= 0x1000;
  push(c, r);
  return ip;
}

const uint8_t* execDefined(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  TtSizeState& s = *c.state;
  for (int32_t i = 0; i < s.instructionDefCount; ++i) {
    const TtInstructionDef& def = s.instructionDefs[i];
    if (def.opcode != op) continue;
    if (def.program > kTtFontProgram) return ttFail(c, TtInterpError::UndefinedFunction);
    // runBody restores the caller's code bounds, so ip remains valid and execution continues after
    // the defined opcode.
    runBody(c, def.program, def.offset, def.length);
    return c.error != 0 ? c.codeEnd : ip;
  }
  return ttFail(c, TtInterpError::UnknownInstruction);
}

int32_t divValue(int32_t a, int32_t b) {
  // Multiplying by 64 first keeps the quotient in 26.6: 96 / 128, or 1.5 / 2, gives 48, which is
  // 0.75. A quotient too large for 32 bits is clamped. The caller has already refused b == 0.
  int64_t q = (static_cast<int64_t>(a) * 64) / b;
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

// One instruction whose stack the dispatch loop checked against the table. ip points after the opcode;
// returns the next instruction (codeEnd on error).
const uint8_t* step(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  TtGraphicsState& g = c.state->currentState;
  switch (op) {
    case kTtSVTCA:
    case kTtSVTCA + 1:
      // This pair starts at opcode 0, so the opcode itself serves as the axis flag: 0 is y and 1
      // is x.
      c.pvX = c.fvX = c.dpvX = op ? kOne14 : 0;
      c.pvY = c.fvY = c.dpvY = op ? 0 : kOne14;
      vectorsChanged(c);
      return ip;
    case kTtSPVTCA:
    case kTtSPVTCA + 1:
      c.pvX = c.dpvX = (op & 1) ? kOne14 : 0;
      c.pvY = c.dpvY = (op & 1) ? 0 : kOne14;
      vectorsChanged(c);
      // With the projection on an axis, the dot product is just the freedom vector's component on
      // that axis. This has to follow vectorsChanged, which would overwrite it, as it would
      // moveAxis.
      c.projDotFree = clampDot((op & 1) ? c.fvX : c.fvY);
      c.moveAxis = 0;
      return ip;
    case kTtSFVTCA:
    case kTtSFVTCA + 1:
      c.fvX = (op & 1) ? kOne14 : 0;
      c.fvY = (op & 1) ? 0 : kOne14;
      vectorsChanged(c);
      c.projDotFree = clampDot((op & 1) ? c.pvX : c.pvY);
      c.moveAxis = 0;
      return ip;
    case kTtSPVTL:
    case kTtSPVTL + 1:
    case kTtSFVTL:
    case kTtSFVTL + 1:
      setVectorFromLine(c, op, op >= kTtSFVTL);
      return c.error ? c.codeEnd : ip;
    case kTtSPVFS:
    case kTtSFVFS: {
      int16_t y = static_cast<int16_t>(pop(c));
      int16_t x = static_cast<int16_t>(pop(c));
      if (op == kTtSPVFS) {
        c.pvX = c.dpvX = x;
        c.pvY = c.dpvY = y;
      } else {
        c.fvX = x;
        c.fvY = y;
      }
      vectorsChanged(c);
      return ip;
    }
    case kTtGPV:
    case kTtGFV:
      push(c, op == kTtGPV ? c.pvX : c.fvX);
      push(c, op == kTtGPV ? c.pvY : c.fvY);
      return ip;
    case kTtSFVTPV:
      c.fvX = c.pvX;
      c.fvY = c.pvY;
      vectorsChanged(c);
      // The two vectors are now equal, so the product is 1.0 by definition. Computed from rounded
      // components it can fall just short, as it does for (9830, 13107).
      c.projDotFree = kOne14;
      return ip;
    case kTtISECT:
      return ttIsect(c, ip);
    case kTtSRP0:
    case kTtSRP1:
    case kTtSRP2: {
      int32_t v = pop(c);
      (op == kTtSRP0 ? c.rp0 : op == kTtSRP1 ? c.rp1 : c.rp2) = v;
      return ip;
    }
    case kTtSZP0:
    case kTtSZP1:
    case kTtSZP2:
    case kTtSZPS: {
      int32_t z = pop(c);
      if (z != 0 && z != 1) return ttFail(c, TtInterpError::BadZone);
      // The zone pointers refer to the context's own copies, and ttIsTwilight recognises the
      // twilight zone by this address.
      TtZone* zone = &c.zones[z];
      if (op == kTtSZP0 || op == kTtSZPS) c.zp0 = zone;
      if (op == kTtSZP1 || op == kTtSZPS) c.zp1 = zone;
      if (op == kTtSZP2 || op == kTtSZPS) c.zp2 = zone;
      return ip;
    }
    case kTtSLOOP:
      // Stored as count - 1, so the zeroed default means one pass: SLOOP 5 stores 4. Zero or less
      // stores -1, which ttLoopCount reads as no passes. The subtraction is done in 64 bits so the
      // smallest value cannot overflow.
      c.loop = static_cast<int32_t>(std::max<int64_t>(int64_t{pop(c)} - 1, -1));
      return ip;
    case kTtRTG:
      g.roundState = TtRoundState::ToGrid;
      return ip;
    case kTtRTHG:
      g.roundState = TtRoundState::ToHalfGrid;
      return ip;
    case kTtRTDG:
      g.roundState = TtRoundState::ToDoubleGrid;
      return ip;
    case kTtROFF:
      g.roundState = TtRoundState::Off;
      return ip;
    case kTtRUTG:
      g.roundState = TtRoundState::UpToGrid;
      return ip;
    case kTtRDTG:
      g.roundState = TtRoundState::DownToGrid;
      return ip;
    case kTtSMD:
      g.minimumDistance = pop(c);
      return ip;
    case kTtELSE:
      // Execution reaches an ELSE after running the true branch, so everything up to the matching
      // EIF is skipped.
      return skipConditional(c, ip, false);
    case kTtJMPR: {
      return jump(c, ip - 1, pop(c));
    }
    case kTtSCVTCI:
      g.controlValueCutIn = pop(c);
      return ip;
    case kTtSSWCI:
      g.singleWidthCutIn = pop(c);
      return ip;
    case kTtSSW:
      g.singleWidthFUnits = static_cast<int16_t>(pop(c));
      g.singleWidthValue = ttScale(c.state->cvtScaler, g.singleWidthFUnits);
      return ip;
    case kTtDUP:
      push(c, c.sp[-1]);
      return ip;
    case kTtPOP:
      --c.sp;
      return ip;
    case kTtCLEAR:
      c.sp = c.state->stack;
      return ip;
    case kTtSWAP: {
      int32_t t = c.sp[-1];
      c.sp[-1] = c.sp[-2];
      c.sp[-2] = t;
      return ip;
    }
    case kTtDEPTH:
      push(c, ttDepth(c));
      return ip;
    case kTtCINDEX:
    case kTtMINDEX: {
      int32_t top = ttDepth(c) - 1;
      int32_t k = c.sp[-1];
      // k counts down from the entry below the index. With 10 20 30 and k = 2, CINDEX leaves 10 20
      // 30 20 and MINDEX leaves 10 30 20. A negative k or one deeper than the stack is refused,
      // and k = 0 leaves the stack unchanged.
      int64_t at = static_cast<int64_t>(top) - k;
      if (at < 0 || at > top) return ttFail(c, TtInterpError::BadStackIndex);
      int32_t* s = c.state->stack;
      if (op == kTtCINDEX) {
        s[top] = s[at];
      } else if (k != 0) {
        int32_t v = s[at];
        std::memmove(&s[at], &s[at + 1], static_cast<size_t>(top - 1 - at) * sizeof(int32_t));
        s[top - 1] = v;
        --c.sp;
      }
      return ip;
    }
    case kTtALIGNPTS: {
      int32_t p2 = pop(c), p1 = pop(c);
      if (!ttValidPoint(c.zp1, p2) || !ttValidPoint(c.zp0, p1)) return ttFail(c, TtInterpError::BadPointIndex);
      int32_t d = ttProject(c, c.zp1->curX[p2] - c.zp0->curX[p1], c.zp1->curY[p2] - c.zp0->curY[p1]);
      // The two moves add up to the full distance even when it is odd: for d = 5, p1 moves by 2
      // and p2 by -3, so both land on the same projected position.
      ttMovePoint(c, c.zp0, p1, d >> 1);
      ttMovePoint(c, c.zp1, p2, (d >> 1) - d);
      return ip;
    }
    case kTtADVW:
      return execAdvanceWidth(c, ip);
    case kTtUTP: {
      int32_t p = pop(c);
      if (!ttValidPoint(c.zp0, p)) return ttFail(c, TtInterpError::BadPointIndex);
      if (c.fvX != 0) c.zp0->touch[p] &= static_cast<uint8_t>(~kTtTouchedX);
      if (c.fvY != 0) c.zp0->touch[p] &= static_cast<uint8_t>(~kTtTouchedY);
      return ip;
    }
    case kTtLOOPCALL: {
      int32_t f = pop(c);
      int32_t count = pop(c);
      // A zero or negative count makes no call. The loop also stops after the first failing call.
      for (int32_t i = 0; i < count && c.error == 0; ++i) callFunction(c, f);
      return c.error ? c.codeEnd : ip;
    }
    case kTtCALL:
      callFunction(c, pop(c));
      return c.error ? c.codeEnd : ip;
    case kTtFDEF:
      return execFdef(c, ip);
    case kTtMDAP:
    case kTtMDAP + 1:
      return ttMdap(c, ip, op);
    case kTtIUP:
    case kTtIUP + 1:
      return ttIup(c, ip, op);
    case kTtSHP:
    case kTtSHP + 1:
      return ttShp(c, ip, op);
    case kTtSHC:
    case kTtSHC + 1:
      return ttShc(c, ip, op);
    case kTtSHZ:
    case kTtSHZ + 1:
      return ttShz(c, ip, op);
    case kTtSHPIX:
      return ttShpix(c, ip);
    case kTtIP:
      return ttIp(c, ip);
    case kTtMSIRP:
    case kTtMSIRP + 1: {
      int32_t d = pop(c);
      int32_t p = pop(c);
      if (!ttValidPoint(c.zp0, c.rp0) || !ttValidPoint(c.zp1, p)) return ttFail(c, TtInterpError::BadPointIndex);
      TtZone* z = c.zp1;
      // A twilight point is created here: it is placed at distance d along the projection from the
      // original position of rp0. This must happen before the distance is measured below.
      if (ttIsTwilight(c, z)) {
        z->orgX[p] = c.zp0->orgX[c.rp0] + mul2Dot14(d, c.pvX);
        z->orgY[p] = c.zp0->orgY[c.rp0] + mul2Dot14(d, c.pvY);
        z->curX[p] = z->orgX[p];
        z->curY[p] = z->orgY[p];
      }
      int32_t dist = ttProject(c, z->curX[p] - c.zp0->curX[c.rp0], z->curY[p] - c.zp0->curY[c.rp0]);
      ttMovePoint(c, z, p, d - dist);
      // rp1 takes the old rp0 before the odd variant replaces it with the point just moved.
      c.rp1 = c.rp0;
      c.rp2 = p;
      if (op & 1) c.rp0 = p;
      return ip;
    }
    case kTtALIGNRP:
      return ttAlignrp(c, ip);
    case kTtMIAP:
    case kTtMIAP + 1:
      return ttMiap(c, ip, op);
    case kTtNPUSHB:
    case kTtNPUSHW:
      return execPush(c, ip, op);
    case kTtWS: {
      int32_t value = pop(c);
      uint32_t index = static_cast<uint32_t>(pop(c));
      if (index >= c.state->maxp.maxStorage) return ttFail(c, TtInterpError::BadStorageIndex);
      c.state->storage[index] = value;
      return ip;
    }
    case kTtRS:
      return execRs(c, ip);
    case kTtWCVTP:
      return execWcvtp(c, ip);
    case kTtRCVT: {
      int32_t index = pop(c);
      bool inTable = static_cast<uint32_t>(index) < c.state->cvtLength;
      // An index from 0 to 255 beyond the table reads as 0 instead of failing. Negative and larger
      // ones are errors.
      if (!inTable && !(index >= 0 && index < 256)) return ttFail(c, TtInterpError::BadCvtIndex);
      push(c, inTable ? ttReadCvt(c, static_cast<uint32_t>(index)) : 0);
      return ip;
    }
    case kTtGC:
    case kTtGC + 1: {
      int32_t p = pop(c);
      if (!ttValidPoint(c.zp2, p)) return ttFail(c, TtInterpError::BadPointIndex);
      push(c, op == kTtGC ? ttProject(c, c.zp2->curX[p], c.zp2->curY[p])
                          : ttDualProject(c, c.zp2->orgX[p], c.zp2->orgY[p]));
      return ip;
    }
    case kTtSCFS: {
      int32_t value = pop(c);
      int32_t p = pop(c);
      if (!ttValidPoint(c.zp2, p)) return ttFail(c, TtInterpError::BadPointIndex);
      TtZone* z = c.zp2;
      ttMovePoint(c, z, p, value - ttProject(c, z->curX[p], z->curY[p]));
      // A twilight point has no outline position of its own, so its new place also becomes its
      // original.
      if (ttIsTwilight(c, z)) {
        z->orgX[p] = z->curX[p];
        z->orgY[p] = z->curY[p];
      }
      return ip;
    }
    case kTtMD:
    case kTtMD + 1: {
      int32_t p2 = pop(c), p1 = pop(c);
      if (!ttValidPoint(c.zp1, p2) || !ttValidPoint(c.zp0, p1)) return ttFail(c, TtInterpError::BadPointIndex);
      int32_t d = op == kTtMD + 1 ? ttProject(c, c.zp0->curX[p1] - c.zp1->curX[p2], c.zp0->curY[p1] - c.zp1->curY[p2])
                                  : ttOriginalDistance(c, c.zp0, p1, c.zp1, p2);
      push(c, d);
      return ip;
    }
    case kTtMPPEM: {
      int32_t ppem = c.state->ppem;
      if (c.state->xScale != c.state->yScale) ppem = fixedMul(ppem, ttProjectionStretch(c));
      push(c, ppem);
      return ip;
    }
    case kTtMPS:
      push(c, c.state->pointSize);
      return ip;
    case kTtFLIPON:
    case kTtFLIPOFF:
      g.autoFlip = op == kTtFLIPON;
      return ip;
    case kTtLT:
    case kTtLTEQ:
    case kTtGT:
    case kTtGTEQ:
    case kTtEQ:
    case kTtNEQ:
    case kTtAND:
    case kTtOR:
    case kTtADD:
    case kTtSUB:
    case kTtDIV:
    case kTtMUL:
    case kTtMAX:
    case kTtMIN: {
      int32_t b = pop(c), a = pop(c), r = 0;
      switch (op) {
        case kTtLT:
          r = a < b;
          break;
        case kTtLTEQ:
          r = a <= b;
          break;
        case kTtGT:
          r = a > b;
          break;
        case kTtGTEQ:
          r = a >= b;
          break;
        case kTtEQ:
          r = a == b;
          break;
        case kTtNEQ:
          r = a != b;
          break;
        case kTtAND:
          r = a != 0 && b != 0;
          break;
        case kTtOR:
          r = a != 0 || b != 0;
          break;
        case kTtADD:
          r = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
          break;
        case kTtSUB:
          r = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
          break;
        case kTtDIV:
          if (b == 0) return ttFail(c, TtInterpError::DivideByZero);
          r = divValue(a, b);
          break;
        case kTtMUL:
          r = mul26Dot6(a, b);
          break;
        case kTtMAX:
          r = a > b ? a : b;
          break;
        default:
          r = a < b ? a : b;
          break;
      }
      push(c, r);
      return ip;
    }
    case kTtODD:
    case kTtEVEN: {
      int32_t v = pop(c);
      // Rounds to whole pixels with halves away from zero, and bit 6 then tells the parity: 95
      // rounds to 64, which is odd, and 96 rounds to 128, which is even.
      int32_t r = v >= 0 ? (v + 32) & -64 : -((-v + 32) & -64);
      int32_t odd = (r & 64) ? 1 : 0;
      push(c, op == kTtODD ? odd : 1 - odd);
      return ip;
    }
    case kTtIF:
      return execIf(c, ip);
    case kTtEIF:
      return ip;
    case kTtNOT:
    case kTtABS:
    case kTtNEG:
    case kTtFLOOR:
    case kTtCEILING:
    case kTtROUND:
    case kTtROUND + 1:
    case kTtROUND + 2:
    case kTtROUND + 3: {
      int32_t v = c.sp[-1];
      switch (op) {
        case kTtNOT:
          v = v == 0;
          break;
        case kTtABS:
          // Negating as unsigned makes the smallest 32-bit value wrap to itself instead of
          // overflowing.
          v = v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
          break;
        case kTtNEG:
          v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
          break;
        case kTtFLOOR:
          v &= -64;
          break;
        case kTtCEILING:
          v = static_cast<int32_t>((static_cast<uint32_t>(v) + 63u) & ~63u);
          break;
        default:
          v = ttRound(c, v, c.state->compensation[op & 3]);
          break;
      }
      c.sp[-1] = v;
      return ip;
    }
    case kTtDELTAP1:
    case kTtDELTAP2:
    case kTtDELTAP3:
    case kTtDELTAC1:
    case kTtDELTAC2:
    case kTtDELTAC3:
      return ttDelta(c, ip, op);
    case kTtSDB:
    case kTtSDS:
      (op == kTtSDB ? g.deltaBase : g.deltaShift) = static_cast<int16_t>(pop(c));
      return ip;
    case kTtWCVTF:
      return execWcvtf(c, ip);
    case kTtSROUND:
    case kTtS45ROUND:
      setSuperRound(g, static_cast<uint32_t>(pop(c)), op == kTtS45ROUND);
      return ip;
    case kTtJROT:
    case kTtJROF: {
      int32_t e = pop(c);
      int32_t offset = pop(c);
      // The condition is popped first, then the offset. A jump that is not taken costs nothing
      // from the jump budget.
      if ((op == kTtJROT) == (e != 0)) return jump(c, ip - 1, offset);
      return ip;
    }
    case kTtFLIPPT: {
      int32_t n = ttLoopCount(c);
      // The loop count applies to one instruction, so it returns to a single pass even if the
      // check below fails. The number of points popped depends on it, hence the separate depth
      // check.
      c.loop = 0;
      if (!need(c, n)) return c.codeEnd;
      for (int32_t i = 0; i < n; ++i) {
        int32_t p = pop(c);
        if (!ttValidPoint(c.zp0, p)) return ttFail(c, TtInterpError::BadPointIndex);
        c.zp0->onCurve[p] ^= 1;
      }
      return ip;
    }
    case kTtFLIPRGON: {
      int32_t hi = pop(c), lo = pop(c);
      if (!ttValidPoint(c.zp0, hi) || !ttValidPoint(c.zp0, lo)) return ttFail(c, TtInterpError::BadPointIndex);
      for (int32_t p = lo; p <= hi; ++p) c.zp0->onCurve[p] |= 1;
      return ip;
    }
    case kTtSCANCTRL:
      // One word holds both scan settings: SCANCTRL replaces the low 16 bits and SCANTYPE the high
      // 16, each keeping the other's half.
      g.scanWord = (static_cast<uint32_t>(pop(c)) & 0xFFFFu) | (g.scanWord & 0xFFFF0000u);
      return ip;
    case kTtSDPVTL:
    case kTtSDPVTL + 1: {
      int32_t p2 = pop(c), p1 = pop(c);
      if (!ttValidPoint(c.zp2, p2) || !ttValidPoint(c.zp1, p1)) return ttFail(c, TtInterpError::BadPointIndex);
      int16_t px, py, dx, dy;
      // The projection comes from the points' current positions and the dual projection from their
      // original ones. Both are turned together in the odd variant.
      normalise(c.zp1->curX[p1] - c.zp2->curX[p2], c.zp1->curY[p1] - c.zp2->curY[p2], &px, &py);
      normalise(c.zp1->orgX[p1] - c.zp2->orgX[p2], c.zp1->orgY[p1] - c.zp2->orgY[p2], &dx, &dy);
      if (op & 1) {
        int16_t t = px;
        px = static_cast<int16_t>(-py);
        py = t;
        t = dx;
        dx = static_cast<int16_t>(-dy);
        dy = t;
      }
      c.pvX = px;
      c.pvY = py;
      c.dpvX = dx;
      c.dpvY = dy;
      vectorsChanged(c);
      return ip;
    }
    case kTtGETINFO:
      return execGetinfo(c, ip);
    case kTtIDEF:
      return execIdef(c, ip);
    case kTtROLL: {
      int32_t a = c.sp[-3];
      c.sp[-3] = c.sp[-2];
      c.sp[-2] = c.sp[-1];
      c.sp[-1] = a;
      return ip;
    }
    case kTtSCANTYPE:
      g.scanWord = (g.scanWord & 0xFFFFu) | (static_cast<uint32_t>(pop(c)) << 16);
      return ip;
    case kTtINSTCTRL:
      return execInstctrl(c, ip);
    default:
      break;
  }
  // The ranges are tested from the top down, so each comparison needs just a lower bound. An
  // opcode left over has no built-in meaning here and is looked up among the font's instruction
  // definitions.
  if (op >= kTtMIRP) return ttMirp(c, ip, op);
  if (op >= kTtMDRP) return ttMdrp(c, ip, op);
  if (op >= kTtPUSHB) return execPush(c, ip, op);
  return execDefined(c, ip, op);
}

// The dispatch loop, also entered for function and instruction-definition bodies.
void dispatch(TtExecContext& c, const uint8_t* code, const uint8_t* end) {
  c.codeStart = code;
  c.codeEnd = end;
  const uint8_t* ip = code;
  bool fontProgram = c.state->programKind == kTtFontProgram;
  while (ip < c.codeEnd && c.error == 0) {
    uint8_t op = *ip++;
    // Nested bodies draw on the same budget, so it bounds the whole run, including loops made of
    // calls.
    if (--c.instructionBudget <= 0) {
      ttFail(c, TtInterpError::InstructionBudgetExhausted);
      return;
    }
    // The font program may only define functions and instructions and push their numbers. The
    // range from PUSHB up to MDRP covers both the byte and the word pushes.
    if (fontProgram &&
        !(op == kTtFDEF || op == kTtIDEF || op == kTtNPUSHB || op == kTtNPUSHW || (op >= kTtPUSHB && op < kTtMDRP))) {
      ttFail(c, TtInterpError::FontProgramInstruction);
      return;
    }
    // The table's stack use, before any effect: the instructions check only what their operands add.
    const StackCheck check = kStackChecks[op];
    if (check.refused) {
      ttFail(c, TtInterpError::UnknownInstruction);
      return;
    }
    // This check and the next allow the handlers to pop and push without tests of their own.
    if (ttDepth(c) < check.pops) {
      ttFail(c, TtInterpError::StackUnderflow);
      return;
    }
    if (!room(c, check.growth)) return;
    ip = step(c, ip, op);
  }
}

}  // namespace

const TtOpcodeInfo& ttOpcodeInfo(uint8_t op) { return kOpcodeTable[op]; }

// ---- shared helpers ----

F26Dot6 ttRoundAny(const TtExecContext& c, F26Dot6 v, F26Dot6 comp) {
  const TtGraphicsState& g = c.state->currentState;
  bool fine = ttFineAxis(c);
  // Zero has no sign to restore, so the compensation alone is rounded. ToHalfGrid with no
  // compensation turns 0 into 32.
  if (v == 0) return static_cast<int32_t>(roundMagnitude(g, comp, fine));
  bool negative = v < 0;
  int64_t magnitude = negative ? -static_cast<int64_t>(v) : v;
  // Rounding the magnitude and restoring the sign treats both directions alike. With ToHalfGrid, v
  // = -10 and compensation -20, the magnitude -10 rounds to -32, so the sign-change value -32 is
  // returned instead.
  int64_t r = roundMagnitude(g, magnitude + comp, fine);
  if (r < 0) return signChangeValue(g, fine, negative);
  return static_cast<int32_t>(negative ? -r : r);
}

Fixed ttDiagonalStretch(TtExecContext& c) {
  const TtSizeState& s = *c.state;
  if (c.diagonalStretch == 0) {
    // Multiplying by 4 widens 2.14 to 16.16. The stretch is the length of the projection vector
    // after scaling its components by stretchX and stretchY, capped at 1.0.
    int64_t a = fixedMul(static_cast<int32_t>(c.pvX) * 4, s.stretchX);
    int64_t b = fixedMul(static_cast<int32_t>(c.pvY) * 4, s.stretchY);
    int64_t sum = a * a + b * b;
    c.diagonalStretch = sum > (int64_t{1} << 32) ? kFixedOne : sqrt64(sum);
    // Zero means not computed yet and the stretch is also used as a divisor, so the smallest
    // positive value stands in for it.
    if (c.diagonalStretch == 0) c.diagonalStretch = 1;
  }
  return c.diagonalStretch;
}

F26Dot6 ttReadSingleWidth(TtExecContext& c) {
  F26Dot6 v = c.state->currentState.singleWidthValue;
  return c.cvtStretched ? fixedMul(v, ttProjectionStretch(c)) : v;
}

void ttAddCvt(TtExecContext& c, uint32_t index, F26Dot6 delta) {
  // The delta is given in stretched pixels, so it is converted back to the scale in which the CVT
  // is stored before being added.
  if (c.cvtStretched) delta = fixedDiv(delta, ttProjectionStretch(c));
  c.state->cvt[index] += delta;
}

F26Dot6 ttOriginalDistance(const TtExecContext& c, const TtZone* za, int32_t a, const TtZone* zb, int32_t b) {
  const TtSizeState& s = *c.state;
  // Twilight points are measured on their scaled originals, as are glyph points while
  // useScaledOriginals is set. Otherwise the unscaled font units are used.
  if (ttIsTwilight(c, za) || ttIsTwilight(c, zb) || s.useScaledOriginals) {
    return ttDualProject(c, za->orgX[a] - zb->orgX[b], za->orgY[a] - zb->orgY[b]);
  }
  int32_t dx = za->unscaledX[a] - zb->unscaledX[b];
  int32_t dy = za->unscaledY[a] - zb->unscaledY[b];
  // With equal scales the projected distance is scaled once. With different scales each axis has
  // to be scaled before projecting, since one factor cannot serve both.
  if (s.xScale == s.yScale) return ttScale(s.cvtScaler, ttDualProject(c, dx, dy));
  return ttDualProject(c, ttScale(s.fontXScaler, dx), ttScale(s.fontYScaler, dy));
}

bool ttCodeIs(const TtExecContext& c, const uint8_t* bytes, size_t length) {
  return static_cast<size_t>(c.codeEnd - c.codeStart) == length && std::memcmp(c.codeStart, bytes, length) == 0;
}

// ---- scalers ----

TtScaler makeTtScaler(Fixed scale, uint32_t unitsPerEm) {
  TtScaler s{};
  int64_t n = scale;
  int64_t d = static_cast<int64_t>(unitsPerEm) << 16;
  // Drops the common factors of two but keeps one of them, which holds the fraction small without
  // changing it. For scale 12.0 and 2048 units per em, n and d become 6 and 1024.
  uint32_t bits = static_cast<uint32_t>(n | d);
  int32_t z = bits == 0 ? 0 : trailingZeros(bits);
  if (z >= 2) {
    n >>= (z - 1);
    d >>= (z - 1);
  }
  // Brings in the factor 64 for 26.6 output, on n while it still fits in 31 bits and otherwise by
  // shrinking d. In the example n becomes 384, so 2048 units give 2048 * 384 / 1024 = 768, or 12
  // pixels.
  if (n < (int64_t{1} << 25)) {
    n <<= 6;
  } else {
    d >>= 6;
  }
  if (d <= 0) d = 1;
  s.n = static_cast<int32_t>(n);
  s.d = static_cast<int32_t>(d);
  s.ratio = fixedDiv(s.n, s.d);
  int32_t k = log2Exact(static_cast<uint32_t>(s.d));
  s.shift = -1;
  // The method depends on the reduced fraction: a numerator above 0x7FFF takes 0, a power-of-two
  // denominator takes 1 and records its exponent, and anything else takes 2. The example has d =
  // 1024 and gets method 1 with shift 10, while 1000 units per em gives d = 500 and method 2.
  if (s.n > 0x7FFF) {
    s.method = 0;
  } else if (k >= 0) {
    s.method = 1;
    s.shift = static_cast<int8_t>(k);
  } else {
    s.method = 2;
  }
  return s;
}

// ---- size state ----

void initSizeState(TtSizeState* state, int32_t* storage, F26Dot6* cvt, TtFunctionDef* functionDefs,
                   TtInstructionDef* instructionDefs, void* owner, int32_t* stack, const TtMaxProfile& maxp,
                   uint16_t cvtLength, const uint8_t* fontProgram, uint32_t fontProgramLength,
                   const uint8_t* cvtProgram, uint32_t cvtProgramLength) {
  // Nothing is allocated or copied for the arrays and programs: the state keeps the caller's
  // pointers, so that memory must outlive it.
  state->storage = storage;
  state->cvt = cvt;
  state->functionDefs = functionDefs;
  state->instructionDefs = instructionDefs;
  state->owner = owner;
  state->stack = stack;
  state->maxp = maxp;
  state->cvtLength = cvtLength;
  // An empty program is stored as null, which the run functions test to skip execution.
  state->fontProgram = fontProgramLength != 0 ? fontProgram : nullptr;
  state->fontProgramLength = fontProgramLength != 0 ? fontProgramLength : 0;
  state->cvtProgram = cvtProgramLength != 0 ? cvtProgram : nullptr;
  state->cvtProgramLength = cvtProgramLength;
  // Room for one entry is assumed even when the profile declares none, so the caller's stack must
  // hold at least one.
  state->stackEnd = stack + (maxp.maxStackElements > 0 ? maxp.maxStackElements : 1);
  state->compositeProgram = 0;
  state->useFontScaling = 1;
  state->useScaledOriginals = 0;
  state->jumpBudget = kJumpBudget;
  state->callDepthBudget = kCallDepthBudget;
  state->instructionBudget = kInstructionBudget;
}

int32_t setDefaultGraphicsState(TtSizeState* state, Fixed compensationParameter) {
  TtGraphicsState& g = state->defaultState;
  std::memset(&g, 0, sizeof(g));
  // Distances are in 26.6, so the cut-in is 1 1/16 pixels and the minimum distance one pixel.
  g.controlValueCutIn = 68;
  g.minimumDistance = 64;
  g.roundState = TtRoundState::ToGrid;
  g.deltaBase = 9;
  g.deltaShift = 3;
  g.autoFlip = 1;
  int32_t black = (93194 - compensationParameter) >> 10;
  // Indexed by the low two bits of the opcode. runFontProgram sets these values to zero again, so
  // the order of the two calls decides what later runs use.
  state->compensation[0] = 0;
  state->compensation[1] = black;
  state->compensation[2] = -black;
  state->compensation[3] = 0;
  return 0;
}

void setCompositeProgram(TtSizeState* state, bool flag) {
  state->compositeProgram = flag ? 1 : 0;
  // Both setters recompute this from the two flags, so they can be called in either order.
  // ttOriginalDistance reads the result.
  state->useScaledOriginals = (state->compositeProgram || !state->useFontScaling) ? 1 : 0;
}

void setUseFontScaling(TtSizeState* state, bool flag) {
  state->useFontScaling = flag ? 1 : 0;
  state->useScaledOriginals = (state->compositeProgram || !state->useFontScaling) ? 1 : 0;
}

bool instructionsEnabled(const TtSizeState& state) { return (state.currentState.instructControl & 1u) == 0; }

TtScanSettings scanSettings(const TtSizeState& state) {
  return {static_cast<uint16_t>(state.currentState.scanWord >> 16),
          static_cast<uint16_t>(state.currentState.scanWord & 0xFFFF)};
}

int32_t runFontProgram(TtZone* twilight, TtZone* glyphZone, TtSizeState* state, TtRunOptions* options) {
  state->programKind = kTtFontProgram;
  state->mayChangeInstructControl = 1;
  // The definition tables are emptied before the null check, so a font without a font program
  // still gets a table with every function undefined.
  state->instructionDefCount = 0;
  for (F26Dot6& v : state->compensation) v = 0;
  for (uint32_t i = 0; i < state->maxp.maxFunctionDefs; ++i) state->functionDefs[i].program = kTtGlyphProgram;
  if (state->fontProgram == nullptr) return 0;
  return runProgram(twilight, glyphZone, state, options, state->fontProgram,
                    state->fontProgram + state->fontProgramLength);
}

int32_t runControlValueProgram(TtZone* twilight, TtZone* glyphZone, TtSizeState* state, TtRunOptions* options) {
  state->currentState = state->defaultState;
  state->programKind = kTtControlValueProgram;
  state->mayChangeInstructControl = 1;
  // Storage starts at zero for this program. The CVT is not loaded here, so it must already hold
  // its scaled values.
  if (state->storage != nullptr) std::memset(state->storage, 0, state->maxp.maxStorage * sizeof(int32_t));
  int32_t error = 0;
  if (state->cvtProgram != nullptr) {
    error =
        runProgram(twilight, glyphZone, state, options, state->cvtProgram, state->cvtProgram + state->cvtProgramLength);
  }
  // Unless bit 1 is set, the state left by this program becomes the starting point for glyph
  // programs, even after an error. It overwrites the defaults, so a later run starts from it
  // unless setDefaultGraphicsState is called first.
  if ((state->currentState.instructControl & 2u) == 0) state->defaultState = state->currentState;
  return error;
}

TtGlyphRunResult runGlyphProgram(TtZone* twilight, TtZone* glyphZone, const uint8_t* code, const uint8_t* end,
                                 TtSizeState* state, TtRunOptions* options) {
  // Starting from a copy keeps one glyph's graphics state from reaching the next. Writes to
  // storage and the CVT go straight to the size state and do persist.
  state->currentState = state->defaultState;
  state->programKind = kTtGlyphProgram;
  state->mayChangeInstructControl = 0;
  TtGlyphRunResult result{};
  if ((state->currentState.instructControl & 1u) == 0 && code != nullptr && end > code) {
    // In gray mode storage slot 8 is cleared before each glyph program that runs, provided the
    // font declares that slot.
    if (options->renderingMode == kTtModeGray && state->maxp.maxStorage > 8) state->storage[8] = 0;
    result.error = runProgram(twilight, glyphZone, state, options, code, end);
  }
  // Read after the run so that changes made by the glyph are reported. If no program ran, these
  // are the default settings and scanChanged is false.
  TtScanSettings scan = scanSettings(*state);
  result.scanType = scan.scanType;
  result.scanControl = scan.scanControl;
  result.scanChanged = state->currentState.scanWord != state->defaultState.scanWord;
  return result;
}

}  // namespace qz
