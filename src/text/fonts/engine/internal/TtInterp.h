#pragma once
// TrueType instruction interpreter. Runs the font program once per font, the
// control value program once per size and the glyph programs on every hinted
// load. It keeps no state of its own between runs: everything persistent lives
// in the size's TtSizeState, and each run builds its execution context on the
// caller's stack. Nothing here allocates or throws; failures are the 32-bit
// codes of TtInterpError, and the status bits of TtStatusBits are OR-ed into
// the caller's status word.

#include <cstdint>

#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/internal/TtZone.h"

namespace qz {

/// Error codes of a program run (0 = none).
enum class TtInterpError : int32_t {
  UnknownInstruction = 0x1101,
  DivideByZero = 0x1103,
  MissingEndf = 0x1104,
  MissingEif = 0x1105,
  CallTooDeep = 0x1106,
  TooManyJumps = 0x1107,
  FdefInGlyphProgram = 0x1108,
  IdefInGlyphProgram = 0x1109,
  JumpBeforeStart = 0x110B,
  FontProgramInstruction = 0x110C,
  InstructionNotAllowed = 0x110D,
  StackUnderflow = 0x1110,
  StackOverflow = 0x1111,
  BadPointIndex = 0x1112,
  BadStackIndex = 0x1113,
  BadFunctionNumber = 0x1114,
  UndefinedFunction = 0x1115,
  BadZone = 0x1116,
  BadOpcode = 0x1117,
  TooManyIdefs = 0x1118,
  BadStorageIndex = 0x1119,
  BadContourIndex = 0x111A,
  BadCvtIndex = 0x111B,
  GlyphZoneOnly = 0x111C,
  InstructionBudgetExhausted = 0x111D,
  TruncatedInstruction = 0x111E,
};

constexpr int32_t ttErrorCode(TtInterpError e) { return static_cast<int32_t>(e); }

/// Status word bits set by the interpreter.
enum TtStatusBits : uint32_t {
  kTtStatusHintingOff = 0x400,          ///< Grid-fitting inhibited: the loader treats the size as unhinted.
  kTtStatusPhantomAxis = 0x800,         ///< A move measured along a non-oversampled axis (mode 7 fitting).
  kTtStatusSetupProgramError = 0x1000,  ///< The font or control value program ended with an error.
  kTtStatusGlyphProgramError = 0x2000,  ///< A glyph program ended with an error.
};

/// Rendering modes of a run.
enum TtRenderingMode : int32_t {
  kTtModeMono = 0,
  kTtModeGray = 7,  ///< Gray and LCD rendering: the compatibility rules apply.
};

/// Program kinds, also the program index of a definition (2 = undefined).
enum TtProgramKind : uint8_t {
  kTtControlValueProgram = 0,
  kTtFontProgram = 1,
  kTtGlyphProgram = 2,
};

enum class TtRoundState : uint8_t {
  ToGrid,
  ToHalfGrid,
  ToDoubleGrid,
  UpToGrid,
  DownToGrid,
  Off,
  Super,
  Super45,
};

/// Graphics state; held twice in the size state (defaults and current) and copied as one block,
/// so it stays plain data.
struct TtGraphicsState {
  F26Dot6 controlValueCutIn;
  F26Dot6 singleWidthCutIn;
  F26Dot6 singleWidthValue;
  uint32_t scanWord;         ///< Low half SCANCTRL, high half SCANTYPE.
  uint32_t instructControl;  ///< Bit 0 inhibit grid-fitting, bit 1 keep the defaults after the control value program.
  F26Dot6 minimumDistance;
  TtRoundState roundState;
  int32_t superRoundMask;  ///< -period.
  int16_t period45;        ///< 2.14.
  int16_t superPeriod;     ///< 26.6.
  int16_t superPhase;
  int16_t superThreshold;
  int16_t deltaBase;
  int16_t deltaShift;
  int16_t singleWidthFUnits;
  uint8_t autoFlip;
};

struct TtFunctionDef {
  uint32_t offset;   ///< Body start, from the start of the defining program.
  uint16_t length;   ///< Body bytes without the closing ENDF.
  uint16_t program;  ///< TtProgramKind of the defining program; 2 = undefined.
};

struct TtInstructionDef {
  uint32_t offset;
  uint16_t length;
  uint8_t program;
  uint8_t opcode;
};

/// The decoded `maxp` values.
struct TtMaxProfile {
  uint32_t version;
  uint16_t numGlyphs;
  uint16_t maxPoints;
  uint16_t maxContours;
  uint16_t maxCompositePoints;
  uint16_t maxCompositeContours;
  uint16_t maxZones;
  uint16_t maxTwilightPoints;
  uint16_t maxStorage;
  uint16_t maxFunctionDefs;
  uint16_t maxInstructionDefs;
  uint16_t maxStackElements;
  uint16_t maxSizeOfInstructions;
  uint16_t maxComponentElements;
  uint16_t maxComponentDepth;
};

/// Converts font units to 26.6 for one scale. Built once per scale so that single values and whole
/// arrays convert identically.
struct TtScaler {
  int32_t n;       ///< Numerator after reduction.
  int32_t d;       ///< Denominator after reduction.
  Fixed ratio;     ///< n / d as 16.16.
  int8_t shift;    ///< k when d = 2^k and the shift method applies, else -1.
  uint8_t method;  ///< 0 multiply by ratio, 1 shift, 2 divide.
};

/// Scaler for `scale` (16.16 pixels per em) and `unitsPerEm`.
TtScaler makeTtScaler(Fixed scale, uint32_t unitsPerEm);
/// Font units to 26.6 by one of the scaler's methods.
template <int kMethod>
inline F26Dot6 ttScaleBy(const TtScaler& s, int32_t v) {
  if constexpr (kMethod == 0) {
    return fixedMul(v, s.ratio);
  } else if constexpr (kMethod == 1) {
    return static_cast<int32_t>((static_cast<int64_t>(v) * s.n + s.d / 2) >> s.shift);
  } else {
    int64_t product = static_cast<int64_t>(v) * s.n;
    int64_t half = s.d / 2;
    return static_cast<int32_t>(v >= 0 ? (product + half) / s.d : -((half - product) / s.d));
  }
}
/// Font units to 26.6. Inline: every point of every glyph is scaled.
inline F26Dot6 ttScale(const TtScaler& s, int32_t v) {
  switch (s.method) {
    case 0:
      return ttScaleBy<0>(s, v);
    case 1:
      return ttScaleBy<1>(s, v);
    default:
      return ttScaleBy<2>(s, v);
  }
}
/// `count` values scaled as ttScale scales each, with the method chosen once for the run; `out` may be `in`.
inline void ttScaleArray(const TtScaler& s, const int32_t* in, F26Dot6* out, uint32_t count) {
  const TtScaler k = s;
  switch (k.method) {
    case 0:
      for (uint32_t i = 0; i < count; ++i) out[i] = ttScaleBy<0>(k, in[i]);
      break;
    case 1:
      for (uint32_t i = 0; i < count; ++i) out[i] = ttScaleBy<1>(k, in[i]);
      break;
    default:
      for (uint32_t i = 0; i < count; ++i) out[i] = ttScaleBy<2>(k, in[i]);
      break;
  }
}

/// Persistent interpreter state of one size and rendering mode. Lives in the size's memory block; the
/// arrays it points at belong to that block (the stack to the glyph block).
struct TtSizeState {
  int32_t* stack;           ///< Stack base.
  int32_t* storage;         ///< maxp.maxStorage entries.
  F26Dot6* cvt;             ///< cvtLength entries.
  uint16_t ppem;            ///< Larger pixels per em, rounded.
  uint16_t pointSize;       ///< Whole points.
  F26Dot6 compensation[4];  ///< Gray, black, white, reserved.
  TtGraphicsState defaultState;
  TtGraphicsState currentState;
  TtFunctionDef* functionDefs;        ///< maxp.maxFunctionDefs entries.
  TtInstructionDef* instructionDefs;  ///< maxp.maxInstructionDefs entries.
  const uint8_t* cvtProgram;          ///< Null when absent.
  uint32_t cvtProgramLength;
  const uint8_t* fontProgram;  ///< Null when absent.
  uint32_t fontProgramLength;
  TtScaler unroundedXScaler;
  TtScaler unroundedYScaler;
  TtScaler fontXScaler;
  TtScaler fontYScaler;
  TtScaler cvtScaler;
  Fixed stretchX;  ///< Smaller scale / larger; the larger axis has 1.0.
  Fixed stretchY;
  uint8_t plainScale;                ///< xx = yy >= 0, no cross terms (GETINFO).
  uint8_t transformBits;             ///< Bit 0 rotated, bit 1 stretched (GETINFO).
  uint8_t mayChangeInstructControl;  ///< 1 while the font or control value program runs.
  uint8_t programKind;               ///< TtProgramKind of the current run.
  int32_t instructionDefCount;
  uint8_t uniformScale;  ///< x and y scales equal.
  uint8_t compositeProgram;
  TtMaxProfile maxp;
  uint16_t cvtLength;  ///< CVT entries.
  Fixed xScale;        ///< 16.16 pixels per em (rounded when the size asks for it).
  Fixed yScale;
  Fixed unroundedXScale;
  Fixed unroundedYScale;
  uint8_t grayscale;  ///< Always 0: GETINFO never reports grayscale.
  uint8_t useFontScaling;
  uint8_t useScaledOriginals;  ///< compositeProgram || !useFontScaling.
  int32_t jumpBudget;
  int32_t callDepthBudget;
  int32_t instructionBudget;
  void* owner;  ///< The glyph scaler; not read by the interpreter.
  int32_t* stackEnd;
};

/// What a run needs of the glyph request.
struct TtRunOptions {
  int32_t renderingMode;  ///< TtRenderingMode.
  uint16_t xFactor;       ///< x oversampling factor (1 = none).
  uint16_t yFactor;
  uint32_t status;  ///< In/out: the run ORs its status bits in.
};

/// Stores the arrays and programs, sets the stack end, the flags and the budgets.
void initSizeState(TtSizeState* state, int32_t* storage, F26Dot6* cvt, TtFunctionDef* functionDefs,
                   TtInstructionDef* instructionDefs, void* owner, int32_t* stack, const TtMaxProfile& maxp,
                   uint16_t cvtLength, const uint8_t* fontProgram, uint32_t fontProgramLength,
                   const uint8_t* cvtProgram, uint32_t cvtProgramLength);
/// Writes the default graphics state and the engine compensation. Returns 0.
int32_t setDefaultGraphicsState(TtSizeState* state, Fixed compensationParameter);
void setCompositeProgram(TtSizeState* state, bool flag);
void setUseFontScaling(TtSizeState* state, bool flag);
/// False once INSTCTRL inhibits grid-fitting.
bool instructionsEnabled(const TtSizeState& state);

struct TtScanSettings {
  uint16_t scanType;
  uint16_t scanControl;
};
TtScanSettings scanSettings(const TtSizeState& state);

/// Runs the font program (once per font). Returns an error code, 0 on success.
int32_t runFontProgram(TtZone* twilight, TtZone* glyphZone, TtSizeState* state, TtRunOptions* options);
/// Runs the control value program from the default graphics state; afterwards the current state becomes
/// the default one for glyph programs unless instruction control bit 1 is set.
int32_t runControlValueProgram(TtZone* twilight, TtZone* glyphZone, TtSizeState* state, TtRunOptions* options);

struct TtGlyphRunResult {
  int32_t error;
  uint16_t scanType;
  uint16_t scanControl;
  bool scanChanged;  ///< The scan word now differs from the default one.
};
/// Runs a glyph's instructions [code, end) over the glyph zone.
TtGlyphRunResult runGlyphProgram(TtZone* twilight, TtZone* glyphZone, const uint8_t* code, const uint8_t* end,
                                 TtSizeState* state, TtRunOptions* options);

}  // namespace qz
