/*
 * Computes with points, rectangles, 2D matrices and colour transforms in the stage's integer
 * coordinates. A FixedMatrix keeps its four linear elements in 32-bit slots that hold 16.16
 * numbers or raw float bits, as its mode says, while its translation is a plain integer in both
 * modes. Code that touches an element must therefore check the mode or convert first, and several
 * two-matrix operations convert their arguments in place. Points and lengths pass through one
 * shared linear step, and products and inverses build a local result before writing the output.
 * Integer sums wrap and the rounding rule differs between the fixed and float paths, so swapping
 * one helper for another can move results by a unit.
 */
#include "render/driver/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "memory/base/NumericHelpers.h"

namespace qz {

namespace {

// Wrapping 32-bit arithmetic: content can push coordinates anywhere.
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t neg32(int32_t a) { return int32_t(0u - uint32_t(a)); }
// The unsigned result lets INT32_MIN become 0x80000000, a magnitude that int32_t cannot hold.
inline uint32_t abs32(int32_t a) { return a < 0 ? 0u - uint32_t(a) : uint32_t(a); }

inline float asFloat(int32_t bits) { return std::bit_cast<float>(bits); }
inline int32_t asBits(float f) { return std::bit_cast<int32_t>(f); }

// A float element as 16.16 (nearest even), or a 16.16 element as float.
inline int32_t floatToFixed(float f) { return roundToInt(double(f) * 65536.0); }
// A float keeps 24 significant bits, so raw elements above 2^24 (256.0) can lose their lowest
// bits.
inline float fixedToFloat(int32_t v) { return float(v) * (1.0f / 65536.0f); }

// Element as float whatever the mode.
inline float elementAsFloat(const FixedMatrix& m, int32_t v) { return m.isFloat() ? asFloat(v) : fixedToFloat(v); }

// Truncation toward zero with saturation.
int32_t truncSaturate(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// 16.16 store of a double through float (nearest even).
inline int32_t storeFixed(double v) { return floatToFixed(float(v)); }

int32_t roundFloat(float f) { return roundToInt(double(f)); }

}  // namespace

// Drops 16 fraction bits, rounding halves upward: 1.5 (0x18000) gives 2 and -1.5 gives -1. The
// result keeps the low 32 bits, so large products wrap instead of saturating.
int32_t round16(int64_t p) {
  return int32_t(uint32_t(uint64_t((p + 0x8000) >> 16)));
}

int32_t roundToInt(double x) {
  // The processor's conversion answers 0x8000000000000000 for NaN and
  // overflow; its low word is 0.
  if (!(std::fabs(x) < 9.2233720368547758e18)) return 0;
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // Values beyond 32 bits keep their low word, so 4294967297.0 gives 1.
  return int32_t(uint32_t(uint64_t(int64_t(std::nearbyint(x)))));
}

// The ratio x / y as 16.16, halves rounded away from zero. One extra quotient bit is computed for
// the rounding: 1 / 3 gives 43690, then 21845. Division by zero and results out of range saturate,
// but 0 / 0 is 0.
int32_t fixedDivide(int32_t x, int32_t y) {
  if (x == 0) return 0;
  if (y == 0) return x > 0 ? INT32_MAX : INT32_MIN;
  int64_t q = (int64_t(x) * (int64_t(1) << 17)) / int64_t(y);
  int64_t r = q >= 0 ? (q + 1) / 2 : -((-q + 1) / 2);
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

namespace {
// sqrt(1 + (i/64)^2) * 2^20, i = 0..64, the last repeated.
struct LengthTable {
  int32_t t[66];
  LengthTable() {
    for (int i = 0; i <= 64; i++) {
      double r = double(i) / 64.0;
      t[i] = int32_t(std::lround(std::sqrt(1.0 + r * r) * 1048576.0));
    }
    // Equal components give index 64, and the interpolation then reads entry 65 as well, with
    // weight 0.
    t[65] = t[64];
  }
};
// Filled during static initialisation, so static initialisers in other source files must not rely
// on fixedVectorLength.
const LengthTable kLengths;
}  // namespace

// Length as the larger component times sqrt(1 + ratio squared), the root interpolated from the
// table, so no square can overflow. For (3, 4) the ratio 0.75 hits entry 48, which holds 1.25, and
// 4 x 1.25 gives 5. Lengths of 2^31 and more wrap to negative values.
int32_t fixedVectorLength(const SPOINT& v) {
  uint32_t ax = abs32(v.x), ay = abs32(v.y);
  uint32_t big = std::max(ax, ay), small = std::min(ax, ay);
  if (big == 0) return 0;
  uint32_t r = 0;
  if (small != 0) {
    uint64_t q = (uint64_t(small) << 17) / big;
    r = uint32_t((q >> 1) + (q & 1));
  }
  // The 16.16 ratio splits into a table index (0 to 64) and a 10-bit weight between neighbouring
  // entries. The weighted sum has 30 fraction bits, and the shift by 14 leaves a 16.16 factor.
  uint32_t i = r >> 10, f = r & 0x3ff;
  int32_t s = int32_t(uint32_t((1024 - f) * uint32_t(kLengths.t[i]) + f * uint32_t(kLengths.t[i + 1]))) >> 14;
  return int32_t(uint32_t(uint64_t((int64_t(big) * s + 0x8000) >> 16)));
}

int32_t approxVectorLength(const SPOINT& v) {
  uint32_t ax = abs32(v.x), ay = abs32(v.y);
  uint32_t big = std::max(ax, ay), small = std::min(ax, ay);
  // The larger component plus half the smaller, the half rounded up: (3, 4) gives 6 where
  // fixedVectorLength gives 5.
  return int32_t(big + small - (small >> 1));
}

int32_t approxPointDistance(const SPOINT& p, const SPOINT& q) {
  return approxVectorLength(SPOINT{sub32(p.x, q.x), sub32(p.y, q.y)});
}

int32_t pointDistance(const SPOINT& p, const SPOINT& q) {
  return fixedVectorLength(SPOINT{sub32(p.x, q.x), sub32(p.y, q.y)});
}

// The direction runs from q to p; swapping the points turns it by half a circle.
int32_t pointAngle(const SPOINT& p, const SPOINT& q) {
  return fixedAtan2(sub32(p.y, q.y), sub32(p.x, q.x), 16, 16);
}

// Goes the other way from pointAngle and pointDistance: their results for p and q, with q as
// origin, lead back to about p.
void pointAtPolar(SPOINT& out, int32_t r, int32_t angle, const SPOINT& origin) {
  out.x = add32(origin.x, round16(int64_t(fixedCos(angle, 16, 16)) * r));
  out.y = add32(origin.y, round16(int64_t(r) * fixedSin(angle, 16, 16)));
}

// Keeps the direction and replaces the length: (3, 4) with length 10 is scaled by 10 / 5 to (6,
// 8). A zero vector has no direction and stays zero, and a negative length reverses the vector.
void setVectorLength(SPOINT& v, int32_t len) {
  float fx = float(v.x), fy = float(v.y);
  float e = std::sqrt(fx * fx + fy * fy);
  if (!std::isfinite(e)) {
    int32_t l = fixedVectorLength(v);
    if (l > 0) {
      int32_t g = fixedDivide(len, l);
      v.x = round16(int64_t(v.x) * g);
      v.y = round16(int64_t(v.y) * g);
    }
  } else if (e > 0) {
    v.x = roundToInt(double(float(len) / e * fx));
    v.y = roundToInt(double(float(len) / e * fy));
  }
}

float blurPassSpread(int n) {
  static constexpr float kSpread[11] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};
  if (n >= 0 && n <= 10) return kSpread[n];
  // Halved in integers before the conversion, so 15 gives 7.0 and not 7.5.
  return float(n / 2);
}

// ---- rectangles

namespace rect {

// Indices 0 to 3 walk round the corners, which transformRect relies on; 4 to 7 are edge middles
// and other values give the centre.
SPOINT anchorPoint(const SRECT& r, int index) {
  // The sum is 64-bit to avoid overflow, and the shift rounds down: -3 and 0 give -2.
  int32_t cx = int32_t((int64_t(r.xmin) + r.xmax) >> 1);
  int32_t cy = int32_t((int64_t(r.ymin) + r.ymax) >> 1);
  switch (index) {
    case 0: return {r.xmin, r.ymax};
    case 1: return {r.xmax, r.ymax};
    case 2: return {r.xmax, r.ymin};
    case 3: return {r.xmin, r.ymin};
    case 4: return {cx, r.ymax};
    case 5: return {r.xmax, cy};
    case 6: return {cx, r.ymin};
    case 7: return {r.xmin, cy};
    default: return {cx, cy};
  }
}

void setMaximal(SRECT& r) { r = SRECT{-4194304, 4194303, -4194304, 4194303}; }

void adjustToReference(SRECT& r, const SRECT& oldRef, const SRECT& newRef) {
  uint32_t rw = uint32_t(sub32(oldRef.xmax, oldRef.xmin));
  uint32_t rh = uint32_t(sub32(oldRef.ymax, oldRef.ymin));
  int32_t w = rw > 1 ? int32_t(rw) : 1;
  int32_t h = rh > 1 ? int32_t(rh) : 1;
  // Taken before any edge moves, since both edges of an axis must be scaled by the original
  // extent.
  int32_t ew = sub32(r.xmax, r.xmin), eh = sub32(r.ymax, r.ymin);
  // 32-bit products, truncating division; a negative reference extent
  // (width above 2^31) must not divide INT32_MIN by -1.
  auto step = [](int32_t delta, int32_t extent, int32_t div) {
    int32_t p = int32_t(uint32_t(delta) * uint32_t(extent));
    if (div == -1) return neg32(p);
    return p / div;
  };
  r.xmin = add32(r.xmin, step(sub32(newRef.xmin, oldRef.xmin), ew, w));
  r.xmax = add32(r.xmax, step(sub32(newRef.xmax, oldRef.xmax), ew, w));
  r.ymin = add32(r.ymin, step(sub32(newRef.ymin, oldRef.ymin), eh, h));
  r.ymax = add32(r.ymax, step(sub32(newRef.ymax, oldRef.ymax), eh, h));
}

}  // namespace rect

// ---- FixedMatrix element access

double FixedMatrix::scaleX(const FixedMatrix& m) { return m.isFloat() ? double(m.floatA()) : m.a / 65536.0; }
double FixedMatrix::skewY(const FixedMatrix& m) { return m.isFloat() ? double(m.floatB()) : m.b / 65536.0; }
double FixedMatrix::skewX(const FixedMatrix& m) { return m.isFloat() ? double(m.floatC()) : m.c / 65536.0; }
double FixedMatrix::scaleY(const FixedMatrix& m) { return m.isFloat() ? double(m.floatD()) : m.d / 65536.0; }

namespace {
// The slot is an element of m itself; m is passed along for its mode.
void storeElement(const FixedMatrix& m, int32_t& slot, double v) {
  slot = m.isFloat() ? asBits(float(v)) : storeFixed(v);
}
}  // namespace

void FixedMatrix::setScaleX(FixedMatrix& m, double v) { storeElement(m, m.a, v); }
void FixedMatrix::setSkewY(FixedMatrix& m, double v) { storeElement(m, m.b, v); }
void FixedMatrix::setSkewX(FixedMatrix& m, double v) { storeElement(m, m.c, v); }
void FixedMatrix::setScaleY(FixedMatrix& m, double v) { storeElement(m, m.d, v); }

// The matrix keeps its mode, which must be set beforehand because it selects the encoding. Fixed
// elements are truncated here, whereas setScaleX and its siblings round: 1.75 / 65536 is stored as
// 1 here and as 2 there.
void FixedMatrix::set(FixedMatrix& m, int32_t tx, int32_t ty, double a, double b, double c, double d) {
  if (m.isFloat()) {
    m.a = asBits(float(a));
    m.b = asBits(float(b));
    m.c = asBits(float(c));
    m.d = asBits(float(d));
  } else {
    m.a = truncSaturate(a * 65536.0);
    m.b = truncSaturate(b * 65536.0);
    m.c = truncSaturate(c * 65536.0);
    m.d = truncSaturate(d * 65536.0);
  }
  m.tx = tx;
  m.ty = ty;
}

void FixedMatrix::toDoubles(double out[6], const FixedMatrix& m) {
  out[0] = elementAsFloat(m, m.a);
  out[1] = elementAsFloat(m, m.b);
  out[2] = elementAsFloat(m, m.c);
  out[3] = elementAsFloat(m, m.d);
  out[4] = m.tx;
  out[5] = m.ty;
}

// Converts without looking at the mode, so callers test isFloat first; a second conversion would
// read float bits as 16.16. The translation needs no change.
void FixedMatrix::toFloat(FixedMatrix& m) {
  m.a = asBits(fixedToFloat(m.a));
  m.b = asBits(fixedToFloat(m.b));
  m.c = asBits(fixedToFloat(m.c));
  m.d = asBits(fixedToFloat(m.d));
  m.mode = MatrixMode::Float;
}

// The same precondition in reverse. An element of 32768.0 or more exceeds the 16.16 range and
// wraps, 32768.0 itself to INT32_MIN.
void FixedMatrix::toFixed(FixedMatrix& m) {
  m.a = floatToFixed(asFloat(m.a));
  m.b = floatToFixed(asFloat(m.b));
  m.c = floatToFixed(asFloat(m.c));
  m.d = floatToFixed(asFloat(m.d));
  m.mode = MatrixMode::Fixed16;
}

// ---- construction

void FixedMatrix::setIdentity(FixedMatrix& m, MatrixMode mode) {
  // Any mode other than Float is stored as Fixed16, so the result has one of these two modes.
  bool f = mode == MatrixMode::Float;
  int32_t one = f ? asBits(1.0f) : 0x10000;
  m = FixedMatrix{one, 0, 0, one, 0, 0, f ? MatrixMode::Float : MatrixMode::Fixed16};
}

void FixedMatrix::setTranslation(int32_t tx, int32_t ty, FixedMatrix& m, MatrixMode mode) {
  setIdentity(m, mode);
  m.tx = tx;
  m.ty = ty;
}

void FixedMatrix::setScaleFixed(int32_t sx, int32_t sy, FixedMatrix& m) {
  m = FixedMatrix{sx, 0, 0, sy, 0, 0, MatrixMode::Fixed16};
}

void FixedMatrix::setScaleFloat(FixedMatrix& m, float sx, float sy) {
  m = FixedMatrix{asBits(sx), 0, 0, asBits(sy), 0, 0, MatrixMode::Float};
}

// Element b takes the sine and c its negative, so (x, 0) maps to (x cos, x sin).
void FixedMatrix::setRotationFixed(int32_t angle, FixedMatrix& m) {
  int32_t cs = fixedCos(angle, 16, 16), sn = fixedSin(angle, 16, 16);
  m = FixedMatrix{cs, sn, neg32(sn), cs, 0, 0, MatrixMode::Fixed16};
}

void FixedMatrix::setRotationDegrees(FixedMatrix& m, float degrees) {
  double r = double(degrees) * 0.017453292522222223;
  float cs = float(std::cos(r)), sn = float(std::sin(r));
  m = FixedMatrix{asBits(cs), asBits(sn), asBits(-sn), asBits(cs), 0, 0, MatrixMode::Float};
}

// Anchors x at the left edges and y at the ymax edges, so rounding errors gather at the opposite
// sides. Mapping x from 0..100 to 50..250 gives a scale of 2.0 and a tx of 50.
void FixedMatrix::mapRectToRect(const SRECT& src, const SRECT& dst, FixedMatrix& m, MatrixMode mode) {
  int32_t sw = sub32(src.xmax, src.xmin), sh = sub32(src.ymax, src.ymin);
  // Empty or reversed source extents divide as 1, which avoids a zero or negative divisor.
  int32_t xdiv = sw > 1 ? sw : 1, ydiv = sh > 1 ? sh : 1;
  int32_t dw = sub32(dst.xmax, dst.xmin), dh = sub32(dst.ymax, dst.ymin);
  if (mode == MatrixMode::Float) {
    float a = float(dw) / float(xdiv), d = float(dh) / float(ydiv);
    m = FixedMatrix{asBits(a), 0, 0, asBits(d), 0, 0, MatrixMode::Float};
    // Uses the unrounded scale, so the translation is rounded once.
    m.tx = roundFloat(float(dst.xmin) - float(src.xmin) * a);
    m.ty = roundFloat(float(dst.ymax) - float(src.ymax) * d);
  } else {
    int32_t a = dw == 0 ? 0 : fixedDivide(dw, xdiv);
    int32_t d = dh == 0 ? 0 : fixedDivide(dh, ydiv);
    m = FixedMatrix{a, 0, 0, d, 0, 0, MatrixMode::Fixed16};
    m.tx = sub32(dst.xmin, round16(int64_t(src.xmin) * a));
    m.ty = sub32(dst.ymax, round16(int64_t(src.ymax) * d));
  }
}

// ---- mapping

namespace {
// The linear part applied to (x, y), without translation.
SPOINT linear(const FixedMatrix& m, int32_t x, int32_t y) {
  // Compares raw slots, which works in both modes because 0.0f has zero bits. A float -0.0 is not
  // zero here and takes the general path.
  bool diagonal = m.b == 0 && m.c == 0;
  if (m.isFloat()) {
    float fx = float(x), fy = float(y);
    if (diagonal) return {roundFloat(m.floatA() * fx), roundFloat(m.floatD() * fy)};
    return {roundFloat(std::fma(m.floatA(), fx, m.floatC() * fy)),
            roundFloat(std::fma(m.floatB(), fx, m.floatD() * fy))};
  }
  if (diagonal) return {round16(int64_t(m.a) * x), round16(int64_t(m.d) * y)};
  // Each product is rounded before the sum. With a and c both 0.5, the point (1, 1) gives 1 + 1 =
  // 2, although the exact value is 1.
  return {add32(round16(int64_t(m.a) * x), round16(int64_t(m.c) * y)),
          add32(round16(int64_t(m.d) * y), round16(int64_t(m.b) * x))};
}
}  // namespace

void FixedMatrix::transformPoint(const FixedMatrix& m, const SPOINT& in, SPOINT& out) {
  // The result is held in a local first, so in and out may be the same point.
  SPOINT p = linear(m, in.x, in.y);
  out = {add32(m.tx, p.x), add32(m.ty, p.y)};
}

void FixedMatrix::transformPointAt(const FixedMatrix& m, int32_t tx, int32_t ty, const SPOINT& in, SPOINT& out) {
  SPOINT p = linear(m, in.x, in.y);
  // An offset of 0 selects the matrix's own translation, separately for x and y.
  out = {add32(tx ? tx : m.tx, p.x), add32(ty ? ty : m.ty, p.y)};
}

void FixedMatrix::deltaTransformPoint(const FixedMatrix& m, const SPOINT& in, SPOINT& out) {
  out = linear(m, in.x, in.y);
}

void FixedMatrix::transformFloatPoint(const FixedMatrix& m, const FloatPoint& in, FloatPoint& out) {
  // Either mode: a 16.16 matrix's elements are not float bits.
  const float a = elementAsFloat(m, m.a), b = elementAsFloat(m, m.b);
  const float c = elementAsFloat(m, m.c), d = elementAsFloat(m, m.d);
  float x = std::fma(a, in.x, std::fma(c, in.y, float(m.tx)));
  float y = std::fma(b, in.x, std::fma(d, in.y, float(m.ty)));
  out = {x, y};
}

// Three corners fix the parallelogram; the fourth is p1 + p2 - p0.
void FixedMatrix::transformRectCorners(const FixedMatrix& m, const SRECT& r, SPOINT& p0, SPOINT& p1, SPOINT& p2) {
  transformPoint(m, SPOINT{r.xmin, r.ymin}, p0);
  transformPoint(m, SPOINT{r.xmax, r.ymin}, p1);
  transformPoint(m, SPOINT{r.xmin, r.ymax}, p2);
}

void FixedMatrix::transformRect(const FixedMatrix& m, const SRECT& in, SRECT& out) {
  // An empty rectangle stays empty; mapping its coordinates would turn it into a real area.
  if (isEmptyRect(in)) {
    out = emptyRect();
    return;
  }
  if (m.b == 0 && m.c == 0) {
    auto scale = [&](int32_t factor, int32_t v) {
      return m.isFloat() ? roundFloat(asFloat(factor) * float(v)) : round16(int64_t(factor) * v);
    };
    int32_t x0 = scale(m.a, in.xmin), x1 = scale(m.a, in.xmax);
    int32_t y0 = scale(m.d, in.ymin), y1 = scale(m.d, in.ymax);
    // Sorting the edges handles mirroring: 10..30 with scale -1 and tx 100 maps to -10 and -30,
    // which become 70..90.
    SRECT r{add32(std::min(x0, x1), m.tx), add32(std::max(x0, x1), m.tx), add32(std::min(y0, y1), m.ty),
            add32(std::max(y0, y1), m.ty)};
    out = r;
    return;
  }
  SPOINT p;
  transformPoint(m, rect::anchorPoint(in, 0), p);
  // Starts from a real corner so that the box grows from mapped points alone; rotation or skew
  // yields the bounding box of the four corners.
  SRECT r{p.x, p.x, p.y, p.y};
  for (int i = 1; i < 4; i++) {
    transformPoint(m, rect::anchorPoint(in, i), p);
    r.xmin = std::min(r.xmin, p.x);
    r.xmax = std::max(r.xmax, p.x);
    r.ymin = std::min(r.ymin, p.y);
    r.ymax = std::max(r.ymax, p.y);
  }
  out = r;
}

// Maps the diagonal (n, n) and multiplies its length by 46341 / 65536, about 1 / sqrt(2). At scale
// 2, n = 100 gives a diagonal of 283 and a result of 200. A positive length does not shrink to 0:
// short results answer 1.
int32_t FixedMatrix::transformLength(const FixedMatrix& m, int32_t n) {
  SPOINT v;
  deltaTransformPoint(m, SPOINT{n, n}, v);
  int32_t l = fixedVectorLength(v);
  if (n > 0 && l < 3) return 1;
  return round16(int64_t(l) * 46341);
}

// ---- products

void FixedMatrix::concat(FixedMatrix& m1, FixedMatrix& m2, FixedMatrix& out) {
  // The product applies m1 first and m2 second. A mixed pair is converted to float in place, so
  // the caller's fixed matrix changes mode; concatFloat leaves its inputs alone.
  if (m1.isFloat() != m2.isFloat()) {
    if (!m1.isFloat()) toFloat(m1);
    if (!m2.isFloat()) toFloat(m2);
  }
  bool diagonal = m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0;
  // Built apart from out, which may therefore be m1 or m2.
  FixedMatrix r;
  if (m1.isFloat()) {
    float a1 = m1.floatA(), b1 = m1.floatB(), c1 = m1.floatC(), d1 = m1.floatD();
    float a2 = m2.floatA(), b2 = m2.floatB(), c2 = m2.floatC(), d2 = m2.floatD();
    float tx1 = float(m1.tx), ty1 = float(m1.ty);
    r.mode = MatrixMode::Float;
    if (diagonal) {
      r.a = asBits(a1 * a2);
      r.b = r.c = 0;
      r.d = asBits(d1 * d2);
      // The first translation passes through the second matrix: an offset of 10 followed by scale
      // 2 contributes 20.
      r.tx = add32(m2.tx, roundFloat(a2 * tx1));
      r.ty = add32(m2.ty, roundFloat(d2 * ty1));
    } else {
      r.a = asBits(std::fma(a1, a2, b1 * c2));
      r.b = asBits(std::fma(a1, b2, b1 * d2));
      r.c = asBits(std::fma(c1, a2, d1 * c2));
      r.d = asBits(std::fma(c1, b2, d1 * d2));
      r.tx = roundFloat(std::fma(a2, tx1, std::fma(c2, ty1, float(m2.tx))));
      r.ty = roundFloat(std::fma(b2, tx1, std::fma(d2, ty1, float(m2.ty))));
    }
  } else {
    // Products are rounded one by one before they are added, as in the point mapping.
    auto p = [](int32_t x, int32_t y) { return round16(int64_t(x) * y); };
    r.mode = MatrixMode::Fixed16;
    if (diagonal) {
      r.a = p(m1.a, m2.a);
      r.b = r.c = 0;
      r.d = p(m1.d, m2.d);
      r.tx = add32(m2.tx, p(m2.a, m1.tx));
      r.ty = add32(m2.ty, p(m2.d, m1.ty));
    } else {
      r.a = add32(p(m1.a, m2.a), p(m1.b, m2.c));
      r.b = add32(p(m1.a, m2.b), p(m1.b, m2.d));
      r.c = add32(p(m1.c, m2.a), p(m1.d, m2.c));
      r.d = add32(p(m1.c, m2.b), p(m1.d, m2.d));
      r.tx = add32(m2.tx, add32(p(m2.a, m1.tx), p(m2.c, m1.ty)));
      r.ty = add32(m2.ty, add32(p(m2.b, m1.tx), p(m2.d, m1.ty)));
    }
  }
  out = r;
}

void FixedMatrix::concatFloat(const FixedMatrix& m1, const FixedMatrix& m2, FixedMatrix& out, bool roundHalfUp) {
  float a1 = elementAsFloat(m1, m1.a), b1 = elementAsFloat(m1, m1.b);
  float c1 = elementAsFloat(m1, m1.c), d1 = elementAsFloat(m1, m1.d);
  float a2 = elementAsFloat(m2, m2.a), b2 = elementAsFloat(m2, m2.b);
  float c2 = elementAsFloat(m2, m2.c), d2 = elementAsFloat(m2, m2.d);
  float tx1 = float(m1.tx), ty1 = float(m1.ty);
  float tx = std::fma(a2, tx1, std::fma(c2, ty1, float(m2.tx)));
  float ty = std::fma(b2, tx1, std::fma(d2, ty1, float(m2.ty)));
  auto rnd = [&](float v) { return roundHalfUp ? roundToInt(std::floor(double(v) + 0.5)) : roundFloat(v); };
  FixedMatrix r;
  r.mode = MatrixMode::Float;
  r.a = asBits(std::fma(a1, a2, b1 * c2));
  r.b = asBits(std::fma(a1, b2, b1 * d2));
  r.c = asBits(std::fma(c1, a2, d1 * c2));
  r.d = asBits(std::fma(c1, b2, d1 * d2));
  r.tx = rnd(tx);
  r.ty = rnd(ty);
  out = r;
}

// On success the result has the mode of m; the mode argument shapes the identity written on
// failure. A false answer therefore still leaves a usable matrix in out.
bool FixedMatrix::invert(const FixedMatrix& m, FixedMatrix& out, MatrixMode mode) {
  FixedMatrix r;
  if (m.isFloat()) {
    float a = m.floatA(), b = m.floatB(), c = m.floatC(), d = m.floatD();
    r.mode = MatrixMode::Float;
    if (b == 0.0f && c == 0.0f) {
      // A zero exponent field means zero or a subnormal number, whose reciprocal can overflow to
      // infinity.
      if ((m.a & 0x7F800000) == 0 || (m.d & 0x7F800000) == 0) {
        setIdentity(out, mode);
        return false;
      }
      float ia = 1.0f / a, id = 1.0f / d;
      r.a = asBits(ia);
      r.b = r.c = 0;
      r.d = asBits(id);
      r.tx = neg32(roundFloat(ia * float(m.tx)));
      r.ty = neg32(roundFloat(id * float(m.ty)));
    } else {
      float det = std::fma(a, d, -(b * c));
      if (det == 0.0f) {
        setIdentity(out, mode);
        return false;
      }
      float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
      r.a = asBits(ia);
      r.b = asBits(ib);
      r.c = asBits(ic);
      r.d = asBits(id);
      float tx = float(m.tx), ty = float(m.ty);
      // The inverse translation is the negated offset passed through the inverse linear part.
      r.tx = neg32(roundFloat(std::fma(ia, tx, ic * ty)));
      r.ty = neg32(roundFloat(std::fma(id, ty, ib * tx)));
    }
    out = r;
    return true;
  }
  r.mode = MatrixMode::Fixed16;
  if (m.b == 0 && m.c == 0) {
    if (m.a == 0 || m.d == 0) {
      setIdentity(out, mode);
      return false;
    }
    // The reciprocal in 16.16: 2.0 (0x20000) gives 0x8000, which is 0.5.
    r.a = fixedDivide(0x10000, m.a);
    r.b = r.c = 0;
    r.d = fixedDivide(0x10000, m.d);
    r.tx = neg32(round16(int64_t(m.tx) * r.a));
    r.ty = neg32(round16(int64_t(m.ty) * r.d));
    out = r;
    return true;
  }
  // Scale the elements so the determinant keeps its precision.
  uint32_t big = abs32(m.a) | abs32(m.b) | abs32(m.c) | abs32(m.d);
  // Counts how far the largest element can shift left before one of the top three bits is set. The
  // OR of the magnitudes has the same top bit as the largest one, and it is not zero here because
  // b or c is set, so the loops end. Elements around 1.0 (2^16) give s = 13.
  int s = 0;
  if (!(big & 0xE0000000u)) {
    if (big < (1u << 24)) {
      uint32_t before;
      do {
        before = big;
        big <<= 6;
        s += 6;
      } while (before < (1u << 18));
    }
    while (!(big & 0xE0000000u)) {
      big <<= 1;
      s += 1;
    }
  }
  int32_t det;
  int k;
  // Drops just enough product bits for the determinant to fit 32 bits, and k makes up for them in
  // the dividend. For a quarter turn with s = 13, the product 2^32 shifts down by 6 to 2^26, k is
  // 10, and 1.0 shifted by 10 is 2^26 too, so the quotient is exactly 1.0.
  if (32 - 2 * s > 0) {
    int sh = 32 - 2 * s;
    int64_t half = int64_t(1) << (sh - 1);
    int64_t p = (int64_t(m.a) * m.d + half) >> sh;
    int64_t q = (int64_t(m.b) * m.c + half) >> sh;
    det = int32_t(uint32_t(uint64_t(p - q)));
    k = 2 * s - 16;
  } else {
    // With s at 16 or more the elements are below 2^14, so the 32-bit products are exact.
    det = sub32(int32_t(uint32_t(m.a) * uint32_t(m.d)), int32_t(uint32_t(m.b) * uint32_t(m.c)));
    k = 16;
  }
  if (det == 0) {
    setIdentity(out, mode);
    return false;
  }
  // The shift turns negative when s is below 8, which means an element of 64.0 or more; the
  // dividend then gives up low bits instead.
  auto pre = [k](int32_t e) { return k >= 0 ? int32_t(uint32_t(e) << k) : e >> -k; };
  auto div = [&](int32_t e) {
    int32_t v = pre(e);
    return v == 0 ? 0 : fixedDivide(v, det);
  };
  r.a = div(m.d);
  r.b = neg32(div(m.b));
  r.c = neg32(div(m.c));
  r.d = div(m.a);
  SPOINT t;
  // Needs the finished linear part and the mode of r, both set above; the translation of r plays
  // no part.
  deltaTransformPoint(r, SPOINT{m.tx, m.ty}, t);
  r.tx = neg32(t.x);
  r.ty = neg32(t.y);
  out = r;
  return true;
}

// ---- tests

bool FixedMatrix::isIdentity(const FixedMatrix& m) {
  if (m.tx != 0 || m.ty != 0) return false;
  if (m.isFloat()) return m.floatA() == 1.0f && m.floatD() == 1.0f && m.floatB() == 0.0f && m.floatC() == 0.0f;
  return m.a == 0x10000 && m.d == 0x10000 && m.b == 0 && m.c == 0;
}

namespace {
// Both limits describe the same distance, since 16 / 65536 equals 1 / 4096.
constexpr double kFloatTol = 1.0 / 4096.0;
constexpr int64_t kFixedTol = 16;
bool nearZero(const FixedMatrix& m, int32_t v) {
  return m.isFloat() ? std::fabs(double(asFloat(v))) <= kFloatTol : std::llabs(int64_t(v)) <= kFixedTol;
}
bool nearOne(const FixedMatrix& m, int32_t v) {
  return m.isFloat() ? std::fabs(double(asFloat(v)) - 1.0) <= kFloatTol : std::llabs(int64_t(v) - 0x10000) <= kFixedTol;
}
}  // namespace

// Looks at the linear part alone; a translated matrix still passes.
bool FixedMatrix::isIdentityWithin(const FixedMatrix& m) {
  return nearOne(m, m.a) && nearOne(m, m.d) && nearZero(m, m.b) && nearZero(m, m.c);
}

// The skew may be off by the tolerance, but the scales must be strictly positive, so mirrored
// matrices fail.
bool FixedMatrix::isPositiveScaleOnly(const FixedMatrix& m) {
  if (!nearZero(m, m.b) || !nearZero(m, m.c)) return false;
  if (m.isFloat()) return m.floatA() > 0 && m.floatD() > 0;
  return m.a > 0 && m.d > 0;
}

// Needs a skew element and a scale element together. A pure scale answers false, and so does an
// exact quarter turn, where a and d are 0.
bool FixedMatrix::isOffAxis(const FixedMatrix& m) {
  if (m.isFloat())
    return (m.floatB() != 0 || m.floatC() != 0) && (m.floatA() != 0 || m.floatD() != 0);
  return (m.b != 0 || m.c != 0) && (m.a != 0 || m.d != 0);
}

bool FixedMatrix::nearlyEqualFixed(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tol) {
  // The 64-bit difference keeps elements of opposite sign from overflowing.
  auto near = [tol](int32_t x, int32_t y) { return std::llabs(int64_t(x) - y) <= tol; };
  return near(m1.a, m2.a) && near(m1.b, m2.b) && near(m1.c, m2.c) && near(m1.d, m2.d) && near(m1.tx, m2.tx) &&
         near(m1.ty, m2.ty);
}

bool FixedMatrix::nearlyEqualFloat(const FixedMatrix& m1, const FixedMatrix& m2, double tol) {
  auto near = [tol](double x, double y) { return std::fabs(x - y) <= tol; };
  return near(m1.floatA(), m2.floatA()) && near(m1.floatB(), m2.floatB()) && near(m1.floatC(), m2.floatC()) &&
         near(m1.floatD(), m2.floatD()) && near(m1.tx, m2.tx) && near(m1.ty, m2.ty);
}

// The tolerance is in 16.16 units. m2 is converted in place to the mode of m1. In float mode the
// scaled tolerance covers the translation as well, so any value below 65536 demands equal integer
// offsets.
bool FixedMatrix::nearlyEqual(const FixedMatrix& m1, FixedMatrix& m2, int32_t tol) {
  if (m1.isFloat() && !m2.isFloat()) toFloat(m2);
  if (!m1.isFloat() && m2.isFloat()) toFixed(m2);
  if (m1.isFloat()) return nearlyEqualFloat(m1, m2, tol / 65536.0);
  return nearlyEqualFixed(m1, m2, tol);
}

bool FixedMatrix::equalsInPlayerMode(FixedMatrix& m1, FixedMatrix& m2, int32_t tol, MatrixMode mode) {
  bool f = mode == MatrixMode::Float;
  // Both matrices stay converted to the requested mode after the call. The translation is not
  // compared.
  for (FixedMatrix* m : {&m1, &m2}) {
    if (f && !m->isFloat()) toFloat(*m);
    if (!f && m->isFloat()) toFixed(*m);
  }
  if (f) {
    auto near = [tol](float x, float y) { return std::fabs(double(x) - double(y)) <= tol; };
    return near(m1.floatA(), m2.floatA()) && near(m1.floatB(), m2.floatB()) && near(m1.floatC(), m2.floatC()) &&
           near(m1.floatD(), m2.floatD());
  }
  auto near = [tol](int32_t x, int32_t y) { return std::llabs(int64_t(x) - y) <= tol; };
  return near(m1.a, m2.a) && near(m1.b, m2.b) && near(m1.c, m2.c) && near(m1.d, m2.d);
}

void FixedMatrix::decompose(const FixedMatrix& m, SPOINT& scale, int32_t& angle, bool* notRigid, int swfVersion) {
  // Works on a copy, so the conversion does not reach the caller's matrix.
  FixedMatrix f = m;
  if (f.isFloat()) toFixed(f);
  // The lengths of the mapped axes are the scales, and the direction of the x axis is the angle.
  // Lengths carry no sign, so mirroring is lost here and shows up in the comparison below.
  scale.x = fixedVectorLength(SPOINT{f.a, f.b});
  scale.y = fixedVectorLength(SPOINT{f.c, f.d});
  angle = fixedAtan2(f.b, f.a, 16, 16);
  if (!notRigid) return;
  FixedMatrix rot, sc, rebuilt;
  setRotationFixed(angle, rot);
  setScaleFixed(scale.x, scale.y, sc);
  // Scales first and rotates second, which reproduces the input if its axes are still
  // perpendicular and not mirrored. With a = 1 and d = -1 the rebuilt matrix is the identity, d
  // differs by 2.0, and the flag is set.
  concat(sc, rot, rebuilt);
  // The rebuilt matrix has no translation, so the copy's must go before the two are compared.
  f.tx = f.ty = 0;
  // Allows 1/256 of the smaller scale but at least 16 units; a scale of 1.0 (65536) gives 256.
  int32_t t = std::max(16, std::min(scale.x, scale.y) >> 8);
  *notRigid = swfVersion < 9 ? !nearlyEqualFixed(rebuilt, f, t) : !nearlyEqual(rebuilt, f, t);
}

// ---- float matrices

void FloatMatrix::invert(const FloatMatrix& m, FloatMatrix& out) {
  // A zero scale on this path gives infinities, while a zero determinant below answers a default
  // FloatMatrix. There is no success result, so callers must cope with both.
  if (m.b == 0 && m.c == 0) {
    out = FloatMatrix{1 / m.a, 0, 0, 1 / m.d, -(m.tx / m.a), -(m.ty / m.d)};
    return;
  }
  float det = std::fma(m.a, m.d, -(m.b * m.c));
  if (det == 0) {
    out = FloatMatrix{};
    return;
  }
  float a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
  out = FloatMatrix{a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)};
}

// Applies m1 first, like the FixedMatrix product, but keeps the translation in float without
// rounding.
FloatMatrix FloatMatrix::concat(const FloatMatrix& m1, const FloatMatrix& m2) {
  if (m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0)
    return FloatMatrix{m1.a * m2.a, 0, 0, m1.d * m2.d, m2.a * m1.tx + m2.tx, m2.d * m1.ty + m2.ty};
  return FloatMatrix{m1.a * m2.a + m1.b * m2.c,          m1.a * m2.b + m1.b * m2.d,
                     m1.c * m2.a + m1.d * m2.c,          m1.c * m2.b + m1.d * m2.d,
                     m2.a * m1.tx + m2.c * m1.ty + m2.tx, m2.b * m1.tx + m2.d * m1.ty + m2.ty};
}

void FloatMatrix::mapTriangle(const SPOINT from[3], const SPOINT to[3], FixedMatrix& out) {
  // Builds the matrix that takes (0, 0), (1, 0) and (0, 1) to the three points: the edges from
  // p[0] are its axes and p[0] its translation.
  auto basis = [](const SPOINT p[3]) {
    return FloatMatrix{float(sub32(p[1].x, p[0].x)), float(sub32(p[1].y, p[0].y)), float(sub32(p[2].x, p[0].x)),
                       float(sub32(p[2].y, p[0].y)), float(p[0].x),               float(p[0].y)};
  };
  FloatMatrix inv;
  invert(basis(from), inv);
  // Goes from the source triangle back to the unit one and on to the target. Legs of 100 mapped to
  // legs of 200 and 50 starting at (10, 10) give scales 2 and 0.5 and a translation of (10, 10).
  FloatMatrix r = concat(inv, basis(to));
  // A degenerate source leaves infinities or NaNs; roundToInt turns those
  // into 0 rather than undefined behaviour.
  out = FixedMatrix{asBits(r.a), asBits(r.b), asBits(r.c), asBits(r.d), roundFloat(r.tx), roundFloat(r.ty),
                    MatrixMode::Float};
}

// ---- colour transforms

uint32_t ColorTransformRecord::applyToColor(const ColorTransformRecord& ct, uint32_t argb) {
  // Trusts the flags, not the fields, so updateFlags must run after a multiplier or offset is
  // edited.
  if (ct.flags == 0) return argb;
  auto ch = [](uint32_t v, int16_t mul, int16_t off) {
    // Multipliers count 256 as 1.0: value 200 with multiplier 128 and offset 10 gives 110. The sum
    // is cut to 16 bits before the clamp, so one above 32767 turns negative and ends as 0.
    int16_t sum = int16_t(uint16_t(off + ((int32_t(v) * mul) >> 8)));
    return uint32_t(std::clamp<int32_t>(sum, 0, 255));
  };
  return ch(argb >> 24, ct.alphaMultiplier, ct.alphaOffset) << 24 |
         ch((argb >> 16) & 0xff, ct.redMultiplier, ct.redOffset) << 16 |
         ch((argb >> 8) & 0xff, ct.greenMultiplier, ct.greenOffset) << 8 |
         ch(argb & 0xff, ct.blueMultiplier, ct.blueOffset);
}

void ColorTransformRecord::updateFlags(ColorTransformRecord& ct) {
  bool mul = ct.alphaMultiplier != 256 || ct.redMultiplier != 256 || ct.greenMultiplier != 256 ||
             ct.blueMultiplier != 256;
  bool off = ct.alphaOffset != 0 || ct.redOffset != 0 || ct.greenOffset != 0 || ct.blueOffset != 0;
  // Bit 0 marks a multiplier other than 256 and bit 1 a nonzero offset; 0 lets applyToColor and
  // concat take their shortcuts.
  ct.flags = off ? (mul ? 3 : 2) : (mul ? 1 : 0);
}

void ColorTransformRecord::concat(ColorTransformRecord& self, const ColorTransformRecord& other) {
  // The combined record applies other first and self second. Either side with flags 0 is treated
  // as neutral.
  if (other.flags == 0) return;
  if (self.flags == 0) {
    self = other;
    return;
  }
  auto pair = [](int16_t& mul, int16_t& off, int16_t omul, int16_t ooff) {
    // The old multiplier is needed for both results, so it is saved before being overwritten. With
    // self at 128 and 10 and other at 128 and 40, the offset becomes 10 + 20 = 30 and the
    // multiplier 64.
    int32_t m = mul;
    off = int16_t(uint16_t(off + ((m * ooff) >> 8)));
    mul = int16_t(uint16_t((m * omul) >> 8));
  };
  pair(self.alphaMultiplier, self.alphaOffset, other.alphaMultiplier, other.alphaOffset);
  pair(self.redMultiplier, self.redOffset, other.redMultiplier, other.redOffset);
  pair(self.greenMultiplier, self.greenOffset, other.greenMultiplier, other.greenOffset);
  pair(self.blueMultiplier, self.blueOffset, other.blueMultiplier, other.blueOffset);
  // Combined values can return to neutral or stop being so, hence the flags are worked out anew.
  updateFlags(self);
}

void TransformState::setIdentity(TransformState& ts, MatrixMode mode) {
  FixedMatrix::setIdentity(ts.matrix, mode);
  ts.colorTransform = ColorTransformRecord{};
  ts.groupDepth = 0;
  ts.groupLevel = 0;
  // Slot 0 is the one entry cleared in each group array, matching the depth and level reset to 0.
  ts.groupColorTransforms[0] = nullptr;
  ts.groupShaders[0] = nullptr;
}

}  // namespace qz
