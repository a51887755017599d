/*
 * Implements fixed-point arithmetic, small matrix operations and length-bounded byte-string
 * helpers as stateless functions. Most rounding divisions reduce to unsigned magnitudes plus a
 * sign and end in roundedDivide, and products with a binary scale go through shiftedProduct. The
 * matrix routines build on these and on fixedMul, adding with sum so that intermediate results
 * saturate. Floating point appears only as the first guess in roundedSqrt, which integer tests
 * then correct. Routines that look alike can differ in how they treat ties or overflow, so
 * swapping one for another can change results.
 */
#include "text/fonts/engine/EngineMath.h"

#include <cmath>
#include <cstring>

namespace qz {

namespace {

int32_t saturateBySign(bool negative) { return negative ? kSaturatedMin : kSaturatedMax; }

// Negating in unsigned arithmetic keeps the most negative input defined: INT32_MIN gives
// 0x80000000, which a signed 32-bit negation could not hold.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The shared rounding of the dividing routines: half the divisor's magnitude
// is added to the dividend's magnitude (one less when the signs differ), so
// ties go towards plus infinity; then the sign is applied.
int32_t roundedDivide(uint64_t n, uint64_t d, bool negative) {
  if (d == 0) return saturateBySign(negative);
  uint64_t half = d >> 1;
  // With d = 4, the quotient 6/4 becomes (6 + 2) / 4 = 2, but -6/4 becomes -((6 + 1) / 4) = -1.
  // The half > 0 test keeps d = 1 from wrapping the unsigned value.
  if (negative && half > 0) half -= 1;
  uint64_t q = (n + half) / d;
  if (negative) return q >= 0x80000000u ? kSaturatedMin : -static_cast<int32_t>(q);
  return q > 0x7FFFFFFFu ? kSaturatedMax : static_cast<int32_t>(q);
}

// Integer square root of a 64-bit value rounded to nearest. The floating-point root lands within a step of
// the integer one; the exact integer tests then settle it, so the result does not depend on that rounding.
uint64_t roundedSqrt(uint64_t v) {
  // For v = 7 the root settles at 2, the rest 3 exceeds 2, and the answer is 3; for v = 6 the rest
  // is 2 and the answer stays 2.
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  // The cap keeps root * root within 64 bits in the loops below.
  if (root > 0xFFFFFFFFu) root = 0xFFFFFFFFu;
  while (root * root > v) --root;
  while (root < 0xFFFFFFFFu && (root + 1) * (root + 1) <= v) ++root;
  // v - root^2 is the rest; round up when v > root^2 + root.
  if (v - root * root > root) root += 1;
  return root;
}

// Matrix entries come from font data, so their sums saturate instead of overflowing.
int32_t saturate(int64_t v) {
  if (v > kSaturatedMax) return kSaturatedMax;
  if (v < kSaturatedMin) return kSaturatedMin;
  return static_cast<int32_t>(v);
}

int32_t sum(int32_t a, int32_t b) { return saturate(int64_t{a} + b); }

// Callers pass limit = 2^(31 + shift), the magnitude at which the shifted product leaves 32 bits.
// Half is added to the signed product before the arithmetic shift, so ties go up: with shift 11,
// 1024 gives 1 and -1024 gives 0.
int32_t shiftedProduct(int64_t p, int shift, int64_t limit) {
  if (p >= limit) return kSaturatedMax;
  if (p <= -limit) return kSaturatedMin;
  return static_cast<int32_t>((p + (int64_t{1} << (shift - 1))) >> shift);
}

}  // namespace

Fixed fixedDiv(Fixed a, Fixed b) {
  if (b == 0) return saturateBySign(a < 0);
  return roundedDivide(magnitude(a) << 16, magnitude(b), (a < 0) != (b < 0));
}

// Differs from mulDiv64 on negative ties: -3 * 1 / 2 gives -1 here and -2 there.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  int64_t p = int64_t{a} * b;
  if (c == 0) return saturateBySign(p < 0);
  return roundedDivide(magnitude(p), magnitude(c), (p < 0) != (c < 0) && p != 0);
}

Fract fracMul(int32_t a, int32_t b) { return shiftedProduct(int64_t{a} * b, 30, int64_t{1} << 61); }

Fract fracDiv(int32_t a, int32_t b) {
  if (b == 0) return saturateBySign(a < 0);
  return roundedDivide(magnitude(a) << 30, magnitude(b), (a < 0) != (b < 0));
}

int32_t divide64(int64_t n, int32_t d) {
  bool negative = (n < 0) != (d < 0) && n != 0;
  if (d == 0) return saturateBySign(n < 0);
  uint64_t m = magnitude(n);
  // A divisor's magnitude is at most 2^31, so from 2^62 on the quotient is at least 2^31 and
  // saturation is already decided.
  if (m >= (uint64_t{1} << 62)) return saturateBySign(negative);
  return roundedDivide(m, magnitude(d), negative);
}

Fract fracSqrt(Fract a) {
  if (a < 0) return kSaturatedMin;
  // The extra factor 2^30 keeps the 2.30 format through the root: 0.25 is 2^28, shifted to 2^58,
  // whose root 2^29 is 0.5.
  return static_cast<Fract>(roundedSqrt(static_cast<uint64_t>(a) << 30));
}

Fixed sqrt64(int64_t v) {
  if (v < 0) return kSaturatedMin;
  // No shift is needed because the root halves the 32 fraction bits to 16: 4.0 is 2^34 and gives
  // 2^17, which is 2.0.
  uint64_t root = roundedSqrt(static_cast<uint64_t>(v));
  return root >= 0x80000000u ? kSaturatedMax : static_cast<Fixed>(root);
}

int32_t mulDiv64(int32_t a, int32_t b, int32_t c) {
  int64_t p = int64_t{a} * b;
  bool negative = (p < 0) != (c < 0) && p != 0;
  if (c == 0) return saturateBySign(p < 0);
  uint64_t d = magnitude(c);
  // Half is added to the magnitude whatever the sign, which sends ties away from zero;
  // roundedDivide would send them up.
  uint64_t q = (magnitude(p) + d / 2) / d;
  if (negative) return q >= 0x80000000u ? kSaturatedMin : -static_cast<int32_t>(q);
  return q > 0x7FFFFFFFu ? kSaturatedMax : static_cast<int32_t>(q);
}

Int64Words mul64(int32_t a, int32_t b) {
  uint64_t p = static_cast<uint64_t>(int64_t{a} * b);
  return Int64Words{static_cast<int32_t>(static_cast<uint32_t>(p >> 32)), static_cast<uint32_t>(p)};
}

// Equals a shift by 14 whose result is cut to 16 bits and sign-extended. 16384 * 16384 gives
// 16384, while -32768 * -32768 wraps to 0. Unsigned operands keep the wrap defined.
int32_t mulShort2Dot14(int32_t a, int32_t b) {
  // The 32-bit wrap of the shift is part of the routine.
  uint32_t sum = static_cast<uint32_t>(a) * static_cast<uint32_t>(b) + 8192u;
  return static_cast<int32_t>(sum << 2) >> 16;
}

F26Dot6 mul26Dot6(F26Dot6 a, F26Dot6 b) {
  // 46340 is the largest bound whose square plus 32 fits in 32 bits. This path sends negative ties
  // up, whereas the wide path below rounds the magnitude and so sends them away from zero; moving
  // the bound would change results.
  if (a >= -46340 && a <= 46340 && b >= -46340 && b <= 46340) return (a * b + 32) >> 6;
  uint64_t p = (magnitude(a) * magnitude(b) + 32) >> 6;
  // Keeps the low 32 bits, so a product too large for the format wraps here instead of saturating.
  uint32_t low = static_cast<uint32_t>(p);
  return (a < 0) != (b < 0) ? static_cast<int32_t>(0u - low) : static_cast<int32_t>(low);
}

F26Dot6 div26Dot6(F26Dot6 a, F26Dot6 b) {
  bool negative = (a < 0) != (b < 0) && a != 0;
  uint64_t n = magnitude(a);
  uint64_t d = magnitude(b);
  // The shift test catches quotients of 2^32 and more early; those between 2^31 and 2^32 are
  // caught after the division. For b = 0 the dividend's sign alone decides.
  if (d == 0 || (n >> 26) >= d) return saturateBySign(b == 0 ? a < 0 : negative);
  uint64_t q = (n << 6) / d;
  if (negative) return q >= 0x80000000u ? kSaturatedMin : -static_cast<int32_t>(q);
  return q > 0x7FFFFFFFu ? kSaturatedMax : static_cast<int32_t>(q);
}

// The cast keeps 16 bits, so the quotient has to lie in [-2, 2): a = b gives 16384, but a = 2b
// gives 32768, which wraps to -32768.
int16_t div2Dot14(int32_t a, int32_t b) {
  if (b == 0) return 0;
  int64_t n = int64_t{a} * 16384;
  if (b == -1) return static_cast<int16_t>(-n);
  return static_cast<int16_t>(n / b);
}

// In 64 bits: the multiple of 3 next to INT32_MIN or INT32_MAX lies outside 32 bits and saturates.
int32_t floorToThree(int32_t v) {
  int64_t r = v % 3;
  // The % operator follows the dividend's sign, so -4 leaves -1, which becomes 2, and the result
  // is -4 - 2 = -6.
  if (r < 0) r += 3;
  return saturate(v - r);
}

int32_t ceilToThree(int32_t v) {
  int64_t r = v % 3;
  if (r < 0) r += 3;
  return saturate(r == 0 ? int64_t{v} : v + (3 - r));
}

uint32_t maxAbs(int32_t a, int32_t b) {
  uint32_t ma = static_cast<uint32_t>(magnitude(a));
  uint32_t mb = static_cast<uint32_t>(magnitude(b));
  return ma > mb ? ma : mb;
}

int32_t log2Exact(uint32_t v) {
  // v & (v - 1) clears the lowest set bit, so anything left means a second bit: 8 gives 3, while
  // 12 leaves 8 and gives -1.
  if (v == 0 || (v & (v - 1)) != 0) return -1;
  return __builtin_ctz(v);
}

int32_t trailingZeros(uint32_t v) { return v == 0 ? 32 : __builtin_ctz(v); }

int32_t mul2048(int32_t a, int32_t b) { return shiftedProduct(int64_t{a} * b, 11, int64_t{1} << 42); }

int32_t div2048(int32_t a, int32_t b) {
  if (b == 0) return saturateBySign(a < 0);
  return roundedDivide(magnitude(a) << 11, magnitude(b), (a < 0) != (b < 0));
}

int32_t mulDiv2048(int32_t a, int32_t b, int32_t c) { return mulDiv(a, b, c); }

// value * unitsPerEm / 2048 rounded to nearest: the rounding of mul2048.
int32_t scaleFrom2048(int32_t value, uint32_t unitsPerEm) { return mul2048(value, static_cast<int32_t>(unitsPerEm)); }

// One turn maps (dx, dy) to (-dy, dx). The additions are plain 32-bit ones, so the coordinates
// must leave room for the offset.
RotatedPoint offsetByRotation(int32_t x, int32_t y, int32_t rotation, int32_t dx, int32_t dy) {
  switch (rotation) {
    case 1:
      return {x - dy, y + dx};
    case 2:
      return {x - dx, y - dy};
    case 3:
      return {x + dy, y - dx};
    default:
      return {x + dx, y + dy};
  }
}

// The cases are powers of one step: (1, 2, 3, 4) becomes (-3, -4, 2, 1), then (-2, -1, -4, -3),
// then (4, 3, -1, -2), and a fourth step restores it. Changing one case means changing the others.
// The copies are needed because outputs overwrite inputs.
void rotateQuad(int32_t rotation, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  int32_t va = *a, vb = *b, vc = *c, vd = *d;
  switch (rotation) {
    case 1:
      *a = -vc, *b = -vd, *c = vb, *d = va;
      break;
    case 2:
      *a = -vb, *b = -va, *c = -vd, *d = -vc;
      break;
    case 3:
      *a = vd, *b = vc, *c = -va, *d = -vb;
      break;
    default:
      break;
  }
}

size_t boundedLength(const char* bytes, size_t max) {
  if (bytes == nullptr) return 0;
  size_t n = 0;
  while (n < max && bytes[n] != 0) ++n;
  return n;
}

// Only the prefix counts, so a longer a with equal leading bytes gives 0. Bytes compare unsigned,
// placing 0x80 and above after ASCII.
int32_t comparePrefix(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength < bLength) return -1;
  for (size_t i = 0; i < bLength; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) break;
  }
  return 0;
}

int32_t boundedCopy(void* destination, size_t capacity, const void* source, size_t length) {
  if (destination == nullptr || source == nullptr) return -1;
  if (capacity < length) return -2;
  // memmove lets source and destination overlap.
  if (length > 0) std::memmove(destination, source, length);
  return 0;
}

// A 2.30 entry times a 16.16 entry through fracMul stays 16.16, so kFractOne leaves m's entry
// unchanged. m has no translation; tx and ty come from fm alone.
void concatFontMatrix(EngineMatrix2x3* out, const FontMatrix& fm, const EngineMatrix& m) {
  out->xx = sum(fracMul(fm.a, m.xx), fracMul(fm.b, m.yx));
  out->xy = sum(fracMul(fm.a, m.xy), fracMul(fm.b, m.yy));
  out->yx = sum(fracMul(fm.c, m.xx), fracMul(fm.d, m.yx));
  out->yy = sum(fracMul(fm.c, m.xy), fracMul(fm.d, m.yy));
  out->tx = sum(fracMul(fm.tx, m.xx), fracMul(fm.ty, m.yx));
  out->ty = sum(fracMul(fm.tx, m.xy), fracMul(fm.ty, m.yy));
}

// All four results are computed before any is stored, since each new row needs both old rows.
void multiply2x2by2x3(const EngineMatrix& m, EngineMatrix2x3* v) {
  Fixed xx = sum(fixedMul(m.xx, v->xx), fixedMul(m.xy, v->yx));
  Fixed xy = sum(fixedMul(m.xx, v->xy), fixedMul(m.xy, v->yy));
  Fixed yx = sum(fixedMul(m.yx, v->xx), fixedMul(m.yy, v->yx));
  Fixed yy = sum(fixedMul(m.yx, v->xy), fixedMul(m.yy, v->yy));
  v->xx = xx, v->xy = xy, v->yx = yx, v->yy = yy;
}

// A zero matrix passes this test too.
bool isUniformPositiveScale(const EngineMatrix& m) { return m.xx == m.yy && m.xx >= 0 && m.xy == 0 && m.yx == 0; }

bool isIdentityMatrix(const EngineMatrix& m) {
  return m.xx == kFixedOne && m.yy == kFixedOne && m.xy == 0 && m.yx == 0;
}

bool isPositiveAxisScale(const EngineMatrix& m) { return m.xy == 0 && m.yx == 0 && m.xx >= 0 && m.yy >= 0; }

bool isAxisFlipOnly(const EngineMatrix& m) {
  return m.xy == 0 && m.yx == 0 && (m.xx == kFixedOne || m.xx == -kFixedOne) &&
         (m.yy == kFixedOne || m.yy == -kFixedOne);
}

// A pure quarter turn, with xx and yy both 0, answers false here; quarterTurnClass recognises it.
bool hasRotationOrSkew(const EngineMatrix& m) { return (m.xy != 0 || m.yx != 0) && (m.xx != 0 || m.yy != 0); }

// Looks at signs only, so unequal scales still count as a turn. Mirrored and all-zero matrices
// give 4.
int32_t quarterTurnClass(const EngineMatrix& m) {
  if (m.xy == 0 && m.yx == 0) {
    if (m.xx > 0 && m.yy > 0) return 0;
    if (m.xx < 0 && m.yy < 0) return 2;
  }
  if (m.xx == 0 && m.yy == 0) {
    if (m.xy < 0 && m.yx > 0) return 1;
    if (m.xy > 0 && m.yx < 0) return 3;
  }
  return 4;
}

bool isNearDiagonal(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto near = [](int32_t x, int32_t y) {
    uint64_t mx = magnitude(x), my = magnitude(y);
    return (mx > my ? mx - my : my - mx) < 34;
  };
  return near(x1, y1) || near(x2, y2);
}

// Subtracts from each of the first two rows the multiple of row 2 that would cancel its last
// entry, though that entry itself stays stored. Row 2 is reset only after the loop because both
// rows read it.
void foldPerspective(EngineMatrix3x3* m) {
  int32_t(*r)[3] = m->m;
  for (int row = 0; row < 2; ++row) {
    if (r[row][2] == 0) continue;
    r[row][0] = saturate(int64_t{r[row][0]} - mulDiv64(r[row][2], r[2][0], r[2][2]));
    r[row][1] = saturate(int64_t{r[row][1]} - mulDiv64(r[row][2], r[2][1], r[2][2]));
  }
  r[2][0] = 0;
  r[2][1] = 0;
  // Goes from 30 to 16 fraction bits: 0x40000000 becomes 0x10000.
  r[2][2] = static_cast<int32_t>((int64_t{r[2][2]} + 2) >> 14);
}

void transformPoints(size_t n, Fixed* xs, Fixed* ys, const EngineMatrix& m, Fixed sx, Fixed sy, Fixed fx, Fixed fy) {
  if (sx == 0 || sy == 0) {
    for (size_t i = 0; i < n; ++i) xs[i] = ys[i] = 0;
    return;
  }
  // The divisions are done once on a copy of the matrix, not per point. sx divides the row that x
  // multiplies and sy the row that y multiplies; fx and fy scale the finished coordinates.
  EngineMatrix d = m;
  if (sx != kFixedOne) d.xx = fixedDiv(d.xx, sx), d.xy = fixedDiv(d.xy, sx);
  if (sy != kFixedOne) d.yx = fixedDiv(d.yx, sy), d.yy = fixedDiv(d.yy, sy);
  for (size_t i = 0; i < n; ++i) {
    Fixed x = xs[i], y = ys[i];
    xs[i] = fixedMul(sum(fixedMul(d.xx, x), fixedMul(d.yx, y)), fx);
    ys[i] = fixedMul(sum(fixedMul(d.xy, x), fixedMul(d.yy, y)), fy);
  }
}

// A resolution of 72 leaves the size as it is; size 12.0 at 144 scales the column by 24.0.
void scaleForResolution(Fixed size, int32_t xRes, int32_t yRes, EngineMatrix* m) {
  Fixed xScale = mulDiv64(size, xRes, 72);
  Fixed yScale = mulDiv64(size, yRes, 72);
  m->xx = fixedMul(m->xx, xScale);
  m->yx = fixedMul(m->yx, xScale);
  m->xy = fixedMul(m->xy, yScale);
  m->yy = fixedMul(m->yy, yScale);
}

}  // namespace qz
