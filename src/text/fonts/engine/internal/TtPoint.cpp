// TrueType instructions that move and measure points, with the status bit
// that tells the gray-mode fitting which axes were hinted and the
// compatibility rules of gray and LCD rendering.

#include <cstdlib>
#include <cstring>

#include "text/fonts/engine/internal/TtInstr.h"
#include "text/fonts/engine/internal/TtOpcodes.h"

namespace qz {

namespace {

// 1.0 in 2.14 fixed point. When projDotFree equals it, the division by projDotFree would change
// nothing and shiftDisplacement leaves it out.
constexpr int16_t kOne14 = 0x4000;

inline int32_t pop(TtExecContext& c) { return *--c.sp; }

// The loops that pop a variable number of points do not check each pop, so they call this once
// first. A negative count fails like a short stack. The error is already recorded on false, and
// callers only have to return codeEnd.
bool need(TtExecContext& c, int64_t k) {
  if (k < 0 || ttDepth(c) < k) {
    ttFail(c, TtInterpError::StackUnderflow);
    return false;
  }
  return true;
}

bool isGlyphProgram(const TtExecContext& c) { return c.state->programKind == kTtGlyphProgram; }
bool isGray(const TtExecContext& c) { return c.renderingMode == kTtModeGray; }

// The move was measured along an axis the renderer does not oversample.
void markUnsampledAxis(TtExecContext& c) {
  // One unstretched axis with a projection component is enough. With xFactor 3 and yFactor 1 a
  // vector along x leaves the bit alone, while a vertical or slanted one sets it.
  if ((c.pvY != 0 && c.yFactor == 1) || (c.pvX != 0 && c.xFactor == 1)) c.status |= kTtStatusPhantomAxis;
}

// As markUnsampledAxis, but only for glyph programs that measure from phantom point 1 or 2.
inline void markPhantomReference(TtExecContext& c) {
  if (!isGlyphProgram(c)) return;
  const TtZone* z = c.zp0;
  // The count is checked before it indexes contourEnds. A glyph without contours has no last point
  // to count the phantom points from.
  if (z->contourCount < 1 || z->contourCount > static_cast<int32_t>(c.state->maxp.maxContours)) return;
  int32_t lastEnd = z->contourEnds[z->contourCount - 1];
  // The phantom points follow the last contour point: with a last end of 41, rp0 must be 42 or 43.
  // Callers run this before they give rp0 a new value.
  if (c.rp0 == lastEnd + 1 || c.rp0 == lastEnd + 2) markUnsampledAxis(c);
}

// IUP, SHC: glyph programs, and the control value program on the twilight zone.
bool glyphZoneAllowed(TtExecContext& c) {
  if (isGlyphProgram(c)) return true;
  return c.state->programKind == kTtControlValueProgram && ttIsTwilight(c, c.zp2);
}

// Coordinates come from font programs and can take extreme values. Going through unsigned makes
// the sum wrap modulo 2^32, where signed overflow would be undefined behaviour.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Snaps a distance to the single width when its magnitude lies within the cut-in, keeping its
// sign. With width 64 and cut-in 16, -70 becomes -64, while -80 is exactly 16 away and stays. A
// cut-in of 0 switches this off.
F26Dot6 applySingleWidth(TtExecContext& c, F26Dot6 d) {
  F26Dot6 cutIn = c.state->currentState.singleWidthCutIn;
  if (cutIn == 0) return d;
  F26Dot6 w = ttReadSingleWidth(c);
  int64_t magnitude = std::llabs(static_cast<int64_t>(d));
  if (std::llabs(magnitude - w) < cutIn) return d >= 0 ? w : -w;
  return d;
}

// d plus the engine compensation, keeping d's sign (a sign change gives 0).
F26Dot6 compensate(F26Dot6 d, F26Dot6 comp) {
  // The compensation works on the magnitude: 5 with -8 gives 0 rather than -3, and -5 with 3 gives
  // -8.
  if (d >= 0) {
    int64_t g = static_cast<int64_t>(d) + comp;
    return g < 0 ? 0 : static_cast<int32_t>(g);
  }
  int64_t g = static_cast<int64_t>(d) - comp;
  return g > 0 ? 0 : static_cast<int32_t>(g);
}

// The side comes from signSource, not from g, because rounding may have brought g to 0. With a
// minimum of 64, g = 0 and signSource = -20 give -64.
F26Dot6 applyMinimumDistance(const TtExecContext& c, F26Dot6 g, F26Dot6 signSource) {
  F26Dot6 m = c.state->currentState.minimumDistance;
  // On the fine axis the minimum shrinks sixteenfold, so 64 becomes 4. Only the local copy
  // changes, not the graphics state.
  if (ttFineAxis(c)) m /= 16;
  if (signSource >= 0) return g > m ? g : m;
  return g < -m ? g : -m;
}

// Tells callers to drop the control value a for the measured b. On the fine axis the difference
// counts sixteen times: with a cut-in of 68, 4 units give 64 and pass, 5 give 80 and are beyond. A
// difference equal to the cut-in is still within it.
bool beyondCutIn(const TtExecContext& c, F26Dot6 a, F26Dot6 b) {
  int64_t diff = std::llabs(static_cast<int64_t>(a) - b);
  if (ttFineAxis(c)) diff *= 16;
  return diff > c.state->currentState.controlValueCutIn;
}

// Displacement of SHP, SHC and SHZ: how far the reference point has moved, along the freedom vector.
bool shiftDisplacement(TtExecContext& c, uint8_t op, TtZone** refZone, int32_t* ref, F26Dot6* dx, F26Dot6* dy) {
  *refZone = (op & 1) ? c.zp0 : c.zp1;
  *ref = (op & 1) ? c.rp1 : c.rp2;
  // On false the displacement is left unset, so callers must return at once.
  if (!ttValidPoint(*refZone, *ref)) {
    ttFail(c, TtInterpError::BadPointIndex);
    return false;
  }
  const TtZone* z = *refZone;
  int32_t d = ttProject(c, wrapSub(z->curX[*ref], z->orgX[*ref]), wrapSub(z->curY[*ref], z->orgY[*ref]));
  // Dividing by projDotFree makes the move, once projected again, equal d. With d = 64, the
  // freedom vector on x and projDotFree 0x2000 (one half), dx is 128, which projects back to 64.
  if (c.projDotFree == kOne14) {
    *dx = mul2Dot14(d, c.fvX);
    *dy = mul2Dot14(d, c.fvY);
  } else {
    *dx = mulDiv64(d, c.fvX, c.projDotFree);
    *dy = mulDiv64(d, c.fvY, c.projDotFree);
  }
  return true;
}

// An axis without a freedom component is neither moved nor touched, so IUP can still interpolate
// it. A touched axis is flagged even when its displacement is 0.
void shiftPoint(const TtExecContext& c, TtZone* z, int32_t p, F26Dot6 dx, F26Dot6 dy, bool touch) {
  if (c.fvX != 0) {
    z->curX[p] = wrapAdd(z->curX[p], dx);
    if (touch) z->touch[p] |= kTtTouchedX;
  }
  if (c.fvY != 0) {
    z->curY[p] = wrapAdd(z->curY[p], dy);
    if (touch) z->touch[p] |= kTtTouchedY;
  }
}

// Original coordinates for IP: scaled originals or font units.
struct Coord {
  int32_t x, y;
};

// Callers must pass the same choice for every point they subtract, since font units and scaled
// positions do not mix.
Coord originalOf(const TtZone* z, int32_t p, bool scaled) {
  if (scaled) return {z->orgX[p], z->orgY[p]};
  return {z->unscaledX[p], z->unscaledY[p]};
}

// One axis of a zone as IUP reads it: the current and original coordinates, and the originals it measures
// (the scaled ones or font units).
struct IupAxis {
  F26Dot6* cur;
  const F26Dot6* org;
  // May be the same array as org. org decides whether a point lies between the touched pair, ref
  // gives its proportion there.
  const int32_t* ref;
};

// Interpolates the untouched points after t1 up to t2 (cyclic within [start, end]) between t1 and t2. Touched
// points next to each other, the most common run, leave at once.
inline void interpolateRun(const IupAxis& axis, int32_t t1, int32_t t2, int32_t start, int32_t end) {
  // With a single touched point t1 equals t2, and the run is the whole contour except that point.
  // Both references are then equal, e is 0, and the run shifts along with it.
  const int32_t first = t1 == end ? start : t1 + 1;
  if (first == t2) return;
  F26Dot6* cur = axis.cur;
  const F26Dot6* org = axis.org;
  const int32_t* ref = axis.ref;
  int32_t low = t2, high = t1;
  if (ref[t1] < ref[t2]) {
    low = t1;
    high = t2;
  }
  int32_t oL = org[low], oH = org[high], cL = cur[low], cH = cur[high];
  int64_t e = static_cast<int64_t>(ref[high]) - ref[low];
  int32_t shiftL = wrapSub(cL, oL), shiftH = wrapSub(cH, oH);
  int64_t span = static_cast<int64_t>(cH) - cL;
  // Beyond 15 bits the slope is kept as one 16.16 ratio; otherwise each point gets its own rounded
  // division.
  bool wide = e > 0x7FFF || std::llabs(span) > 0x7FFF;
  Fixed ratio = (e != 0 && wide) ? fixedDiv(static_cast<int32_t>(span), static_cast<int32_t>(e)) : 0;
  // The run is [first, t2) going round the contour: at most two stretches of ascending indices.
  auto stretch = [&](int32_t from, int32_t to) {
    // The two touched points share one reference coordinate, so there is no slope to follow. The
    // run takes the shift of low, which is t2 on a tie.
    if (e == 0) {
      for (int32_t p = from; p < to; ++p) cur[p] = wrapAdd(cur[p], shiftL);
      return;
    }
    const int32_t base = ref[low];
    for (int32_t p = from; p < to; ++p) {
      int32_t o = org[p];
      // Points outside the touched pair's original range move rigidly with the nearer one. If 0
      // stays at 0 and 100 moves to 110, a point at 120 goes to 130.
      if (o <= oL) {
        cur[p] = wrapAdd(o, shiftL);
      } else if (o >= oH) {
        cur[p] = wrapAdd(o, shiftH);
      } else {
        // Between the pair the position is proportional. With references 0 and 100 moved to 0 and
        // 110, a point at 50 gives (50 * 110 + 50) / 100 = 55.
        int64_t delta = static_cast<int64_t>(ref[p]) - base;
        int64_t moved;
        if (wide) {
          moved = fixedMul(static_cast<int32_t>(delta), ratio);
        } else if (delta >= -0xFFFF && delta <= 0xFFFF) {
          // |delta span| + e / 2 stays below 2^31: the same quotient from the shorter division.
          moved = (static_cast<int32_t>(delta) * static_cast<int32_t>(span) + static_cast<int32_t>(e / 2)) /
                  static_cast<int32_t>(e);
        } else {
          moved = (delta * span + e / 2) / e;
        }
        cur[p] = static_cast<int32_t>(cL + moved);
      }
    }
  };
  // In a contour 0 to 9 with t1 = 7 and t2 = 2 the run is 8, 9, 0, 1, so it takes two stretches.
  if (first < t2) {
    stretch(first, t2);
  } else {
    stretch(first, end + 1);
    stretch(start, t2);
  }
}

// Gray mode drops point deltas smaller than a pixel: 32 is ignored, 64 goes on. Glyph programs
// also lose deltas along a slanted vector or an oversampled axis. CVT deltas do not pass through
// here.
bool deltaMoves(const TtExecContext& c, F26Dot6 amount) {
  if (!isGray(c)) return true;
  if (amount >= -63 && amount <= 63) return false;
  if (isGlyphProgram(c)) {
    bool diagonal = c.pvX != 0 && c.pvY != 0;
    if (diagonal || (c.pvY == 0 && c.xFactor != 1) || (c.pvX == 0 && c.yFactor != 1)) return false;
  }
  return true;
}

}  // namespace

// Puts p where line a0-a1 in zp1 meets line b0-b1 in zp0, as a0 + (a1 - a0) * s / t. Both axes are
// touched whatever the freedom vector is.
const uint8_t* ttIsect(TtExecContext& c, const uint8_t* ip) {
  // Each initialiser finishes before the next begins, so the pops run left to right and the last
  // pushed index, b1, comes off first.
  int32_t b1 = pop(c), b0 = pop(c), a1 = pop(c), a0 = pop(c), p = pop(c);
  TtZone *zb = c.zp0, *za = c.zp1, *zp = c.zp2;
  if (!ttValidPoint(zb, b0) || !ttValidPoint(zb, b1) || !ttValidPoint(za, a0) || !ttValidPoint(za, a1) ||
      !ttValidPoint(zp, p)) {
    return ttFail(c, TtInterpError::BadPointIndex);
  }
  zp->touch[p] |= kTtTouchedX | kTtTouchedY;
  int32_t a0x = za->curX[a0], a0y = za->curY[a0], b0x = zb->curX[b0], b0y = zb->curY[b0];
  int32_t b1x = zb->curX[b1], b1y = zb->curY[b1];
  int32_t adx = wrapSub(za->curX[a1], a0x), ady = wrapSub(za->curY[a1], a0y);
  int32_t bdx = wrapSub(b1x, b0x), bdy = wrapSub(b1y, b0y);
  int32_t s = 0, t = 0;
  // For a level line b, s and t are height differences. With a from (0,0) to (10,10) and b at y =
  // 4, s = -4 and t = -10, which gives (4,4). If a is upright as well, the answer is read off
  // without a division.
  if (bdy == 0) {
    if (adx == 0) {
      zp->curX[p] = za->curX[a1];
      zp->curY[p] = b1y;
      return ip;
    }
    s = wrapSub(a0y, b1y);
    t = -ady;
  } else if (bdx == 0) {
    if (ady == 0) {
      zp->curX[p] = b1x;
      zp->curY[p] = za->curY[a1];
      return ip;
    }
    s = wrapSub(a0x, b1x);
    t = -adx;
  } else if (std::llabs(bdx) < std::llabs(bdy)) {
    s = wrapAdd(wrapSub(mulDiv64(wrapSub(a0y, b0y), bdx, bdy), a0x), b0x);
    t = wrapSub(adx, mulDiv64(ady, bdx, bdy));
  } else {
    s = wrapSub(wrapSub(a0y, b0y), mulDiv64(wrapSub(a0x, b0x), bdy, bdx));
    t = wrapSub(mulDiv64(adx, bdy, bdx), ady);
  }
  if (t != 0) {
    zp->curX[p] = wrapAdd(a0x, mulDiv64(adx, s, t));
    zp->curY[p] = wrapAdd(a0y, mulDiv64(ady, s, t));
  } else {
    // Parallel lines have no single crossing, so p goes halfway between the two midpoints: x spans
    // 0 to 10 and 20 to 30 give 15.
    zp->curX[p] = wrapAdd(wrapAdd(b0x, bdx >> 1), wrapAdd(a0x, adx >> 1)) >> 1;
    zp->curY[p] = wrapAdd(wrapAdd(b0y, bdy >> 1), wrapAdd(a0y, ady >> 1)) >> 1;
  }
  return ip;
}

const uint8_t* ttIup(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  // The control value program may run this only while zp2 is the twilight zone.
  if (!glyphZoneAllowed(c)) return ttFail(c, TtInterpError::GlyphZoneOnly);
  TtZone* z = c.zp2;
  bool xAxis = (op & 1) != 0;
  uint8_t bit = xAxis ? kTtTouchedX : kTtTouchedY;
  const F26Dot6* org = xAxis ? z->orgX : z->orgY;
  const IupAxis axis{xAxis ? z->curX : z->curY, org,
                     c.state->useScaledOriginals ? org : (xAxis ? z->unscaledX : z->unscaledY)};
  const uint8_t* touch = z->touch;
  const int32_t contours = z->contourCount, points = z->pointCount;
  for (int32_t k = 0; k < contours; ++k) {
    int32_t start = z->contourStarts[k], end = z->contourEnds[k];
    // A contour with its ends reversed or reaching past the zone's capacity is left out rather
    // than failing the program.
    if (start > end || end >= points) continue;
    int32_t first = start;
    while (first <= end && !(touch[first] & bit)) ++first;
    // Without a touched point on this axis the contour keeps its positions.
    if (first > end) continue;
    // Each run between touched points in contour order, the last one going round to the first.
    int32_t t1 = first;
    for (int32_t p = first + 1; p <= end; ++p) {
      if (!(touch[p] & bit)) continue;
      interpolateRun(axis, t1, p, start, end);
      t1 = p;
    }
    // Closes the circle from the last touched point to the first. If only one was touched, this
    // call shifts the rest of the contour.
    interpolateRun(axis, t1, first, start, end);
  }
  return ip;
}

const uint8_t* ttIp(TtExecContext& c, const uint8_t* ip) {
  if (!ttValidPoint(c.zp0, c.rp1) || !ttValidPoint(c.zp1, c.rp2)) return ttFail(c, TtInterpError::BadPointIndex);
  int32_t n = ttLoopCount(c);
  // Cleared once the count has been read, so a loop count serves one instruction even if a check
  // below fails.
  c.loop = 0;
  if (!need(c, n)) return c.codeEnd;
  const TtSizeState& s = *c.state;
  // One twilight zone among the three pointers switches all points to scaled originals, so that no
  // difference mixes font units with pixels.
  bool scaled = ttIsTwilight(c, c.zp0) || ttIsTwilight(c, c.zp1) || ttIsTwilight(c, c.zp2) || s.useScaledOriginals;
  // Font units projected on a slanted vector of a stretched size would measure along another direction than the
  // one the vector was taken in: the scaled originals keep the two consistent.
  const bool slanted = (c.pvX != 0 && c.pvY != 0) || (c.dpvX != 0 && c.dpvY != 0);
  if (s.xScale != s.yScale && slanted) scaled = true;
  Coord o1 = originalOf(c.zp0, c.rp1, scaled), o2 = originalOf(c.zp1, c.rp2, scaled);
  int32_t range = ttDualProject(c, wrapSub(o2.x, o1.x), wrapSub(o2.y, o1.y));
  int32_t cur1x = c.zp0->curX[c.rp1], cur1y = c.zp0->curY[c.rp1];
  int32_t current = ttProject(c, wrapSub(c.zp1->curX[c.rp2], cur1x), wrapSub(c.zp1->curY[c.rp2], cur1y));
  TtZone* z = c.zp2;
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = pop(c);
    if (!ttValidPoint(z, p)) return ttFail(c, TtInterpError::BadPointIndex);
    Coord op = originalOf(z, p, scaled);
    int32_t dx = wrapSub(op.x, o1.x), dy = wrapSub(op.y, o1.y);
    int32_t o = ttProject(c, dx, dy);
    int32_t target;
    if (range != 0) {
      // The units of o and range cancel, so font units work here. With range 1000, current 640 and
      // o 250, the target is 160.
      target = mulDiv64(current, o, range);
    } else if (scaled) {
      // The references coincided originally, so there is no proportion. The point keeps its
      // original distance from rp1, brought to pixels if it was measured in font units.
      target = o;
    } else if (s.xScale == s.yScale) {
      target = ttScale(s.cvtScaler, o);
    } else {
      // With unequal scales each axis must be scaled before the projection, since no single factor
      // fits a slanted distance.
      target = ttProject(c, ttScale(s.fontXScaler, dx), ttScale(s.fontYScaler, dy));
    }
    int32_t now = ttProject(c, wrapSub(z->curX[p], cur1x), wrapSub(z->curY[p], cur1y));
    ttMovePoint(c, z, p, wrapSub(target, now));
  }
  return ip;
}

const uint8_t* ttShp(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  TtZone* refZone;
  int32_t ref;
  F26Dot6 dx, dy;
  // The displacement is taken once, before any point moves. A reference point that is also in the
  // list therefore cannot alter it for the points that follow.
  if (!shiftDisplacement(c, op, &refZone, &ref, &dx, &dy)) return c.codeEnd;
  int32_t n = ttLoopCount(c);
  c.loop = 0;
  if (!need(c, n)) return c.codeEnd;
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = pop(c);
    if (!ttValidPoint(c.zp2, p)) return ttFail(c, TtInterpError::BadPointIndex);
    shiftPoint(c, c.zp2, p, dx, dy, true);
  }
  return ip;
}

const uint8_t* ttShc(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  if (!glyphZoneAllowed(c)) return ttFail(c, TtInterpError::GlyphZoneOnly);
  TtZone* refZone;
  int32_t ref;
  F26Dot6 dx, dy;
  if (!shiftDisplacement(c, op, &refZone, &ref, &dx, &dy)) return c.codeEnd;
  int32_t k = pop(c);
  TtZone* z = c.zp2;
  if (k < 0 || k >= z->contourCount) return ttFail(c, TtInterpError::BadContourIndex);
  int32_t start = z->contourStarts[k], end = z->contourEnds[k];
  if (end >= static_cast<int32_t>(z->pointCount)) return ttFail(c, TtInterpError::BadPointIndex);
  for (int32_t p = start; p <= end; ++p) {
    // The reference has already made this move, and shifting it again would double it.
    if (z == refZone && p == ref) continue;
    shiftPoint(c, z, p, dx, dy, true);
  }
  return ip;
}

const uint8_t* ttShz(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  TtZone* refZone;
  int32_t ref;
  F26Dot6 dx, dy;
  if (!shiftDisplacement(c, op, &refZone, &ref, &dx, &dy)) return c.codeEnd;
  int32_t e = pop(c);
  if (e != 0 && e != 1) return ttFail(c, TtInterpError::BadZone);
  // The control value program may shift only zone 0, the twilight zone.
  if (!isGlyphProgram(c) && !(c.state->programKind == kTtControlValueProgram && e == 0)) {
    return ttFail(c, TtInterpError::GlyphZoneOnly);
  }
  // The zone comes from the stack here, not from zp2.
  TtZone* z = &c.zones[e];
  if (z->contourCount < 1) return ip;
  int32_t first = z->contourStarts[0], last = z->contourEnds[z->contourCount - 1];
  if (last >= static_cast<int32_t>(z->pointCount)) return ttFail(c, TtInterpError::BadPointIndex);
  for (int32_t p = first; p <= last; ++p) {
    if (z == refZone && p == ref) continue;
    // Unlike SHP and SHC this sets no touch flags, so a later IUP does not take these points as
    // hinted.
    shiftPoint(c, z, p, dx, dy, false);
  }
  return ip;
}

const uint8_t* ttShpix(TtExecContext& c, const uint8_t* ip) {
  int32_t n = ttLoopCount(c);
  c.loop = 0;
  // The amount lies on top of the n points, hence one entry more. The sum is 64-bit so that a huge
  // loop count cannot overflow it.
  if (!need(c, int64_t{n} + 1)) return c.codeEnd;
  int32_t d = pop(c);
  F26Dot6 dx = mul2Dot14(d, c.fvX), dy = mul2Dot14(d, c.fvY);
  bool moves = true;
  if (isGray(c) && isGlyphProgram(c)) {
    static constexpr uint8_t kStill1[] = {0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};
    static constexpr uint8_t kStill2[] = {0x23, 0x4B, 0x54, 0x58, 0x20, 0x20, 0x60, 0xB0, 0x01, 0x60, 0x25,
                                          0x8A, 0x38, 0x1B, 0x23, 0x21, 0x59, 0xB8, 0xFF, 0xFF, 0x60};
    static constexpr uint8_t kStill3[] = {0x20, 0x2F, 0xB0, 0x07, 0x2B, 0x5C, 0x58, 0x20, 0x20,
                                          0x47, 0x23, 0x46, 0x61, 0x6A, 0x20, 0x58, 0x20, 0x64,
                                          0x62, 0x38, 0x1B, 0x21, 0x21, 0x59, 0x1B, 0x21, 0x59};
    static constexpr uint8_t kYOnly[] = {0x4B, 0x53, 0x23, 0x4B, 0x51, 0x5A, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};
    if (ttCodeIs(c, kStill1, sizeof(kStill1)) || ttCodeIs(c, kStill2, sizeof(kStill2)) ||
        ttCodeIs(c, kStill3, sizeof(kStill3))) {
      // The points are still popped and checked, which keeps the stack right for the next
      // instruction, but they are neither moved nor touched.
      moves = false;
    } else if (ttCodeIs(c, kYOnly, sizeof(kYOnly))) {
      // Only the vertical part survives, and only up to one pixel: 64 stays, 65 becomes 0. Touch
      // flags still follow the freedom vector.
      dx = 0;
      if (dy < -64 || dy > 64) dy = 0;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = pop(c);
    if (!ttValidPoint(c.zp2, p)) return ttFail(c, TtInterpError::BadPointIndex);
    if (moves) shiftPoint(c, c.zp2, p, dx, dy, true);
  }
  return ip;
}

const uint8_t* ttMdap(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  int32_t p = pop(c);
  TtZone* z = c.zp0;
  if (!ttValidPoint(z, p)) return ttFail(c, TtInterpError::BadPointIndex);
  c.rp0 = c.rp1 = p;
  markUnsampledAxis(c);
  F26Dot6 move = 0;
  if (op & 1) {
    int32_t d = ttProject(c, z->curX[p], z->curY[p]);
    // The move is the rounding error of the projected position: 70 rounded to 64 moves the point
    // by -6.
    move = wrapSub(ttRound(c, d, c.state->compensation[0]), d);
  }
  ttMovePoint(c, z, p, move);
  return ip;
}

const uint8_t* ttMiap(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  uint32_t n = static_cast<uint32_t>(pop(c));
  int32_t p = pop(c);
  // A negative index became a large unsigned number and fails this same test.
  if (n >= c.state->cvtLength) return ttFail(c, TtInterpError::BadCvtIndex);
  TtZone* z = c.zp0;
  if (!ttValidPoint(z, p)) return ttFail(c, TtInterpError::BadPointIndex);
  c.rp0 = c.rp1 = p;
  markUnsampledAxis(c);
  F26Dot6 cv = ttReadCvt(c, n);
  // A twilight point has no outline position, so the control value creates it, original and
  // current alike. This must come before the projection below, which reads the new position.
  if (ttIsTwilight(c, z)) {
    z->orgX[p] = z->curX[p] = mul2Dot14(cv, c.pvX);
    z->orgY[p] = z->curY[p] = mul2Dot14(cv, c.pvY);
  }
  int32_t d = ttProject(c, z->curX[p], z->curY[p]);
  if (op & 1) {
    // With a cut-in of 68, a control value of 640 holds for a point at 700, but a point at 720 is
    // 80 away and keeps its own position, which is then rounded.
    if (beyondCutIn(c, cv, d)) cv = d;
    cv = ttRound(c, cv, c.state->compensation[0]);
  }
  ttMovePoint(c, z, p, wrapSub(cv, d));
  return ip;
}

// The opcode's bits choose the steps: 0x04 rounds, 0x08 keeps the minimum distance, 0x10 makes p
// the new rp0, and the low two pick the compensation.
const uint8_t* ttMdrp(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  int32_t p = pop(c);
  TtZone *z0 = c.zp0, *z1 = c.zp1;
  if (!ttValidPoint(z0, c.rp0) || !ttValidPoint(z1, p)) return ttFail(c, TtInterpError::BadPointIndex);
  markPhantomReference(c);
  F26Dot6 o = ttOriginalDistance(c, z1, p, z0, c.rp0);
  o = applySingleWidth(c, o);
  F26Dot6 comp = c.state->compensation[op & 3];
  F26Dot6 g = (op & 0x04) ? ttRound(c, o, comp) : compensate(o, comp);
  if (op & 0x08) g = applyMinimumDistance(c, g, o);
  int32_t now = ttProject(c, wrapSub(z1->curX[p], z0->curX[c.rp0]), wrapSub(z1->curY[p], z0->curY[c.rp0]));
  ttMovePoint(c, z1, p, wrapSub(g, now));
  // rp1 takes the old rp0, so it is set before rp0 may change.
  c.rp1 = c.rp0;
  c.rp2 = p;
  if (op & 0x10) c.rp0 = p;
  return ip;
}

const uint8_t* ttMirp(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  uint32_t n = static_cast<uint32_t>(pop(c));
  int32_t p = pop(c);
  if (n >= c.state->cvtLength) return ttFail(c, TtInterpError::BadCvtIndex);
  TtZone *z0 = c.zp0, *z1 = c.zp1;
  if (!ttValidPoint(z0, c.rp0) || !ttValidPoint(z1, p)) return ttFail(c, TtInterpError::BadPointIndex);
  c.rp1 = c.rp0;
  c.rp2 = p;
  markPhantomReference(c);
  F26Dot6 cv = applySingleWidth(c, ttReadCvt(c, n));
  if (ttIsTwilight(c, z1)) {
    // The current position also starts from rp0's original one; the move at the end brings the
    // point to its distance from where rp0 is now.
    z1->orgX[p] = z1->curX[p] = wrapAdd(z0->orgX[c.rp0], mul2Dot14(cv, c.pvX));
    z1->orgY[p] = z1->curY[p] = wrapAdd(z0->orgY[c.rp0], mul2Dot14(cv, c.pvY));
  }
  F26Dot6 o = ttDualProject(c, wrapSub(z1->orgX[p], z0->orgX[c.rp0]), wrapSub(z1->orgY[p], z0->orgY[c.rp0]));
  // A negative xor means the signs differ. With autoFlip a control value of -100 against an
  // original distance of 90 becomes 100, so p stays on its own side.
  if (((cv ^ o) < 0) && c.state->currentState.autoFlip) cv = wrapSub(0, cv);
  bool round = (op & 0x04) != 0;
  // The cut-in normally applies only to the rounding forms. On the fine axis the others are held
  // to it too, except where the code matches kNoCutIn.
  if (round) {
    if (beyondCutIn(c, cv, o)) cv = o;
  } else if (ttFineAxis(c)) {
    static constexpr uint8_t kNoCutIn[23] = {0x20, 0x20, 0xB0, 0x01, 0x60, 0x46, 0xB0, 0x40, 0x23, 0x42, 0x2F, 0xB0,
                                             0x01, 0x60, 0x20, 0xB0, 0x64, 0xE0, 0x00, 0xB0, 0x03, 0xE0, 0x01};
    bool exempt = op == kTtMIRP && ttCodeIs(c, kNoCutIn, sizeof(kNoCutIn));
    if (!exempt && beyondCutIn(c, cv, o)) cv = o;
  }
  F26Dot6 comp = c.state->compensation[op & 3];
  F26Dot6 g = round ? ttRound(c, cv, comp) : compensate(cv, comp);
  if (op & 0x08) g = applyMinimumDistance(c, g, o);
  bool frozen =
      op == kTtMIRP + 4 && (ip - 1) - c.codeStart == 177 && c.codeEnd - c.codeStart == 231 && c.state->ppem <= 10;
  // ip is already past the opcode, so ip - 1 above is this instruction's own place. A frozen
  // instruction leaves the point still, but rp1 and rp2 have been updated.
  if (!frozen) {
    int32_t now = ttProject(c, wrapSub(z1->curX[p], z0->curX[c.rp0]), wrapSub(z1->curY[p], z0->curY[c.rp0]));
    ttMovePoint(c, z1, p, wrapSub(g, now));
  }
  if (op & 0x10) c.rp0 = p;
  return ip;
}

const uint8_t* ttAlignrp(TtExecContext& c, const uint8_t* ip) {
  TtZone *z0 = c.zp0, *z1 = c.zp1;
  if (!ttValidPoint(z0, c.rp0)) return ttFail(c, TtInterpError::BadPointIndex);
  int32_t n = ttLoopCount(c);
  c.loop = 0;
  if (!need(c, n)) return c.codeEnd;
  markPhantomReference(c);
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = pop(c);
    if (!ttValidPoint(z1, p)) return ttFail(c, TtInterpError::BadPointIndex);
    int32_t d = ttProject(c, wrapSub(z1->curX[p], z0->curX[c.rp0]), wrapSub(z1->curY[p], z0->curY[c.rp0]));
    // The target distance from rp0 is 0, so the whole current distance is taken back: 12 gives a
    // move of -12.
    ttMovePoint(c, z1, p, wrapSub(0, d));
  }
  return ip;
}

const uint8_t* ttDelta(TtExecContext& c, const uint8_t* ip, uint8_t op) {
  int32_t n = c.sp[-1];
  if (n < 0 || !need(c, 2 * int64_t{n} + 1)) return ttFail(c, TtInterpError::StackUnderflow);
  // Drops the count and all pairs at once; they are then read in place, just above the new stack
  // top.
  c.sp -= 1 + 2 * n;
  const int32_t* pairs = c.sp;  // Entry 2i is an argument, 2i + 1 its point or CVT index; deepest first.
  bool point = op == 0x5D || op == 0x71 || op == 0x72;
  int32_t ppem = c.state->ppem;
  // A stretched size has no single ppem, so it is taken along the projection vector.
  if (c.state->xScale != c.state->yScale) ppem = fixedMul(ppem, ttProjectionStretch(c));
  int32_t base = c.state->currentState.deltaBase;
  if (op == 0x71 || op == 0x74) base = static_cast<int16_t>(base + 16);
  if (op == 0x72 || op == 0x75) base = static_cast<int16_t>(base + 32);
  // An argument has four bits for the size, so nothing can match more than 15 above the base. With
  // a delta base of 9, opcode 0x71 covers 25 to 40.
  if (ppem - base > 15 || n == 0) return ip;
  // Puts the size where the arguments hold it: ppem 12 over base 9 gives 0x30, which matches
  // arguments 0x30 to 0x3F.
  int32_t target = (ppem - base) << 4;
  // Ordered search for the first candidate; the pairs are taken to ascend by ppem.
  int32_t entries = 2 * n;
  // g stays even, so it lands on arguments, and advances only over those below the target. The
  // loop below then finds the first match and applies equal sizes one after another.
  int32_t g = 0, e = n, stride = n & ~1;
  if (stride >= 4) {
    while (true) {
      if (g + stride < entries && pairs[g + stride] < target) g += stride;
      if (e <= 7) break;
      stride = 2 * (e / 4);
      e /= 2;
    }
  }
  int32_t shift = c.state->currentState.deltaShift;
  if (shift < 0) shift = 0;
  // Shifting a 32-bit value by more than 31 is undefined.
  if (shift > 31) shift = 31;
  for (int32_t i = g; i < entries; i += 2) {
    int32_t arg = pairs[i];
    int32_t key = arg & ~0xF;
    if (key > target) break;
    if (key != target) continue;
    int32_t selector = arg & 0xF;
    // There is no zero step: selectors 0 to 7 give -8 to -1, and 8 to 15 give 1 to 8. Selector 9
    // with a shift of 3 moves by 2 * 64 / 8 = 16, a quarter pixel.
    int32_t stepCount = selector <= 7 ? selector - 8 : selector - 7;
    F26Dot6 amount = (stepCount * 64) >> shift;
    int32_t index = pairs[i + 1];
    if (point) {
      if (!ttValidPoint(c.zp0, index)) return ttFail(c, TtInterpError::BadPointIndex);
      if (deltaMoves(c, amount)) ttMovePoint(c, c.zp0, index, amount);
    } else {
      if (static_cast<uint32_t>(index) >= c.state->cvtLength) return ttFail(c, TtInterpError::BadCvtIndex);
      ttAddCvt(c, static_cast<uint32_t>(index), amount);
    }
  }
  return ip;
}

}  // namespace qz
