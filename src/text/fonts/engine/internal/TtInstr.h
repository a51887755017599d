#pragma once
// Internal to the TrueType interpreter (TtInterp.cpp, TtPoint.cpp): the
// execution context of one program run and the helpers the instruction
// handlers share. Not for other engine files.

#include <cstdint>

#include "text/fonts/engine/internal/TtInterp.h"

namespace qz {

/// Built on the caller's stack for one program run. The zone records are copies; their arrays are shared.
struct TtExecContext {
  TtZone* zp0;
  TtZone* zp1;
  TtZone* zp2;
  int16_t pvX, pvY;    ///< Projection vector, 2.14.
  int16_t fvX, fvY;    ///< Freedom vector.
  int16_t dpvX, dpvY;  ///< Dual projection vector.
  int32_t* sp;         ///< Next free stack entry.
  int32_t* stackBase;  ///< The size state's stack and its end, read by every instruction's check.
  int32_t* stackEnd;
  TtSizeState* state;
  int32_t rp0, rp1, rp2;
  int32_t loop;           ///< Count - 1.
  int16_t projDotFree;    ///< 2.14.
  uint8_t moveAxis;       ///< 0 general, 1 x, 2 y: axis moves avoid the multiplies.
  uint8_t projectAxis;    ///< The same for projections.
  uint8_t dualAxis;       ///< The same for dual projections.
  uint8_t cvtStretched;   ///< Reads and writes of the CVT go through the projection's stretch factor.
  uint8_t fineAxis;       ///< ttFineAxis of the vectors in force, kept with them.
  Fixed diagonalStretch;  ///< Cached stretch factor of a diagonal projection; 0 = not computed.
  int32_t error;
  const uint8_t* codeStart;  ///< Program or body being executed.
  const uint8_t* codeEnd;
  const uint8_t* programStart;  ///< Start of the top-level program (function offsets count from it).
  int32_t jumpBudget;
  int32_t instructionBudget;
  int32_t callDepthBudget;
  int32_t renderingMode;
  uint16_t xFactor, yFactor;
  uint32_t status;
  TtZone zones[2];  ///< 0 twilight, 1 glyph.
};

/// Stops the run: records the first error and returns the end of the current code.
inline const uint8_t* ttFail(TtExecContext& c, TtInterpError e) {
  if (c.error == 0) c.error = ttErrorCode(e);
  return c.codeEnd;
}

inline bool ttValidPoint(const TtZone* z, int32_t p) { return static_cast<uint32_t>(p) < z->pointCount; }
inline bool ttIsTwilight(const TtExecContext& c, const TtZone* z) { return z == &c.zones[0]; }
inline int32_t ttDepth(const TtExecContext& c) { return static_cast<int32_t>(c.sp - c.stackBase); }
/// The loop value as a count (0 when SLOOP gave 0 or less).
inline int32_t ttLoopCount(const TtExecContext& c) { return c.loop < 0 ? 0 : c.loop + 1; }

// The helpers every point instruction calls are inline: a glyph program runs them thousands of times.

constexpr int16_t kTtOne14 = 0x4000;

inline int32_t ttProject(const TtExecContext& c, F26Dot6 dx, F26Dot6 dy) {
  if (c.projectAxis == 1) return dx;
  if (c.projectAxis == 2) return dy;
  return mul2Dot14(dx, c.pvX) + mul2Dot14(dy, c.pvY);
}

inline int32_t ttDualProject(const TtExecContext& c, F26Dot6 dx, F26Dot6 dy) {
  if (c.dualAxis == 1) return dx;
  if (c.dualAxis == 2) return dy;
  return mul2Dot14(dx, c.dpvX) + mul2Dot14(dy, c.dpvY);
}

/// Moves point p of zone z by d along the freedom vector, touching the moved axes. False for a bad index.
inline bool ttMovePoint(TtExecContext& c, TtZone* z, int32_t p, F26Dot6 d) {
  if (!ttValidPoint(z, p)) {
    ttFail(c, TtInterpError::BadPointIndex);
    return false;
  }
  if (c.moveAxis == 1) {
    z->curX[p] = static_cast<int32_t>(static_cast<uint32_t>(z->curX[p]) + static_cast<uint32_t>(d));
    z->touch[p] |= kTtTouchedX;
    return true;
  }
  if (c.moveAxis == 2) {
    z->curY[p] = static_cast<int32_t>(static_cast<uint32_t>(z->curY[p]) + static_cast<uint32_t>(d));
    z->touch[p] |= kTtTouchedY;
    return true;
  }
  auto along = [&c, d](int16_t f) -> int32_t {
    if (c.projDotFree == kTtOne14) return mul2Dot14(d, f);
    if (f == c.projDotFree) return d;
    return mulDiv64(d, f, c.projDotFree);
  };
  if (c.fvX != 0) {
    z->curX[p] = static_cast<int32_t>(static_cast<uint32_t>(z->curX[p]) + static_cast<uint32_t>(along(c.fvX)));
    z->touch[p] |= kTtTouchedX;
  }
  if (c.fvY != 0) {
    z->curY[p] = static_cast<int32_t>(static_cast<uint32_t>(z->curY[p]) + static_cast<uint32_t>(along(c.fvY)));
    z->touch[p] |= kTtTouchedY;
  }
  return true;
}

/// Gray-mode glyph program whose projection lies on a 1/16-pixel grid. The rounding of every move asks: the
/// answer is kept with the vectors.
inline bool ttFineAxis(const TtExecContext& c) { return c.fineAxis != 0; }

/// Round state in force applied to v with engine compensation comp: every state.
F26Dot6 ttRoundAny(const TtExecContext& c, F26Dot6 v, F26Dot6 comp);
/// The same, with rounding to the grid (the default state, and most programs') taken here.
inline F26Dot6 ttRound(const TtExecContext& c, F26Dot6 v, F26Dot6 comp) {
  if (c.state->currentState.roundState != TtRoundState::ToGrid) return ttRoundAny(c, v, comp);
  const bool fine = ttFineAxis(c);
  const int64_t half = fine ? 2 : 32, mask = fine ? -4 : -64;
  if (v == 0) return static_cast<int32_t>((int64_t{comp} + half) & mask);
  const bool negative = v < 0;
  const int64_t magnitude = negative ? -static_cast<int64_t>(v) : v;
  const int64_t r = (magnitude + comp + half) & mask;
  if (r < 0) return 0;  // a sign change rounds to 0 on the grid
  return static_cast<int32_t>(negative ? -r : r);
}

/// The stretch of a diagonal projection, computed once per vector.
Fixed ttDiagonalStretch(TtExecContext& c);
inline Fixed ttProjectionStretch(TtExecContext& c) {
  if (c.pvX == 0) return c.state->stretchY;
  if (c.pvY == 0) return c.state->stretchX;
  return ttDiagonalStretch(c);
}

inline F26Dot6 ttReadCvt(TtExecContext& c, uint32_t index) {
  F26Dot6 v = c.state->cvt[index];
  return c.cvtStretched ? fixedMul(v, ttProjectionStretch(c)) : v;
}
F26Dot6 ttReadSingleWidth(TtExecContext& c);
void ttAddCvt(TtExecContext& c, uint32_t index, F26Dot6 delta);
/// Original distance a - b measured as MDRP measures it (scaled originals or converted font units).
F26Dot6 ttOriginalDistance(const TtExecContext& c, const TtZone* za, int32_t a, const TtZone* zb, int32_t b);
/// True when the code being executed is exactly these bytes.
bool ttCodeIs(const TtExecContext& c, const uint8_t* bytes, size_t length);

// Point instructions (TtPoint.cpp). Each receives the pointer after its opcode and returns the next one.
const uint8_t* ttIsect(TtExecContext& c, const uint8_t* ip);
const uint8_t* ttIup(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttIp(TtExecContext& c, const uint8_t* ip);
const uint8_t* ttShp(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttShc(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttShz(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttShpix(TtExecContext& c, const uint8_t* ip);
const uint8_t* ttMdap(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttMiap(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttMdrp(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttMirp(TtExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* ttAlignrp(TtExecContext& c, const uint8_t* ip);
const uint8_t* ttDelta(TtExecContext& c, const uint8_t* ip, uint8_t op);

}  // namespace qz
