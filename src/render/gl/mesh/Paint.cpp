/*
 * Keeps the derived state of paints and strokes in step with their inputs: translucency, the
 * gradient hash and the validity of a cached texture matrix. Morph variants turn a ratio into a
 * 16.16 weight, interpolate between stored start and end integers, and feed the result to the same
 * fields the static kinds use, so a draw need not tell them apart. The matrix helpers at the end
 * convert between fixed and float forms and invert.
 */
#include "render/gl/mesh/Paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qz::gl {

namespace {

// Casting an out-of-range double to int32_t is undefined, so the limits are tested first; NaN, the
// one value unequal to itself, gives 0.
int32_t saturateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

bool hasTranslucent(const uint32_t* colours, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if ((colours[i] >> 24) < 255) return true;
  return false;
}

}  // namespace

void SolidPaint::setColor(uint32_t argb) {
  colour = argb;
  translucent = (argb >> 24) < 255;
}

void BitmapPaint::setMatrixFixed(const int32_t m[6]) {
  matrix = FloatMatrix{float(m[0] / 65536.0), float(m[1] / 65536.0), float(m[2] / 65536.0),
                       float(m[3] / 65536.0), float(m[4]),           float(m[5])};
  matrix3D = 0;
  // Any cached texture matrix was derived from the old matrix and must be derived again.
  textureMatrixValid = 0;
}

void BitmapPaint::setMatrix(const FloatMatrix& m) {
  matrix = m;
  matrix3D = 0;
  textureMatrixValid = 0;
}

void BitmapPaint::setMatrix3D(const float m[16]) {
  std::memcpy(matrix4x4, m, sizeof matrix4x4);
  matrix3D = 1;
  textureMatrixValid = 0;
}

void BitmapPaint::setTextureMatrix(const float m[16]) {
  // Writes the same array as setMatrix3D, so matrix4x4 holds one mapping at a time.
  std::memcpy(matrix4x4, m, sizeof matrix4x4);
  textureMatrixValid = 1;
}

void GradientPaint::setStops(uint32_t count, const uint32_t* stopColours, const uint8_t* stopRatios) {
  uint32_t n = std::min(count, kMaxStops);
  std::copy(stopColours, stopColours + n, colours);
  std::copy(stopRatios, stopRatios + n, ratios);
  translucent = hasTranslucent(colours, n);
  // Must precede rehash, which reads stopCount.
  stopCount = n;
  rehash();
}

void GradientPaint::setSpread(int32_t mode) {
  spread = mode;
  rehash();
}

void GradientPaint::setLinearRgb(int32_t flag) {
  linearRgb = flag;
  rehash();
}

void GradientPaint::setFocalRatio(float f) { focalRatio = std::clamp(f, -kMaxFocal, kMaxFocal); }

void GradientPaint::rehash() {
  uint32_t h = (uint32_t(gradientKind) << 4) ^ (uint32_t(linearRgb) << 6) ^ stopCount;
  for (uint32_t i = 0; i < stopCount; ++i) {
    uint32_t c = colours[i], r = i & 31;
    // Each colour is rotated right by its stop index, so the position of a colour counts as well.
    // Index 0 is handled apart because a shift by 32 is undefined.
    h ^= r ? (c >> r) | (c << (32 - r)) : c;
  }
  h ^= h >> 16;
  h ^= (h >> 8) & 0xff;
  hash = h;
}

void GradientPaint::setMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
  constexpr float k = 1.0f / 256;
  if (gradientKind == 0) {
    // The unit square, ramp along x, onto the 32768-twip gradient square.
    int32_t ox = int32_t(uint32_t(a) + uint32_t(c)) >> 2, oy = int32_t(uint32_t(b) + uint32_t(d)) >> 2;
    // With a = 65536 and c = 0 the x scale is 65536 * 128 / 256 = 32768 and ox is 16384, so with
    // tx = 0 the ramp runs from -16384 to 16384. The unsigned sums wrap where signed ones would be
    // undefined.
    matrix = FloatMatrix{float(a) * 128 * k, float(b) * 128 * k, float(c) * 128 * k, float(d) * 128 * k,
                         float(int32_t(uint32_t(tx) - uint32_t(ox))), float(int32_t(uint32_t(ty) - uint32_t(oy)))};
  } else {
    // The unit circle onto the gradient circle of radius 16384 twips.
    matrix = FloatMatrix{float(a) * 64 * k, float(b) * 64 * k, float(c) * 64 * k, float(d) * 64 * k,
                         float(tx), float(ty)};
  }
}

uint32_t lerpColor(uint32_t from, uint32_t to, int32_t t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int64_t f = (from >> shift) & 0xff, e = (to >> shift) & 0xff;
    // Adding 32768 rounds to nearest: from 0 to 255 at t = 32768 gives 128.
    int64_t v = f + (((e - f) * t + 32768) >> 16);
    out |= (uint32_t(v) & 0xff) << shift;
  }
  return out;
}

// The 64-bit product is needed, as a difference of 16.16 values times t soon exceeds 32 bits.
MorphMatrix lerpFixedMatrix(const MorphMatrix& from, const MorphMatrix& to, int32_t t) {
  MorphMatrix m;
  for (int i = 0; i < 6; ++i)
    m.v[i] = int32_t(int64_t(from.v[i]) + (((int64_t(to.v[i]) - from.v[i]) * t + 32768) >> 16));
  return m;
}

void MorphSolidPaint::setRatio(float ratio) {
  // Rounds t, where the other morphs truncate it: a ratio of 2/3 gives 43691 here and 43690 there.
  int32_t t = int32_t(std::lround(double(ratio) * 65536));
  setColor(lerpColor(startColour, endColour, t));
}

void MorphBitmapPaint::setRatio(float ratio) {
  int32_t t = int32_t(double(ratio) * 65536);
  MorphMatrix m = lerpFixedMatrix(startMatrix, endMatrix, t);
  setMatrixFixed(m.v);
}

// Stores the end points only. Call it before setRatio, which computes the live ramp and returns
// early when the ratio has not changed.
void MorphGradientPaint::setMorphStops(uint32_t count, const uint32_t* sc, const uint8_t* sr, const uint32_t* ec,
                                       const uint8_t* er) {
  uint32_t n = std::min(count, kMaxStops);
  std::copy(sc, sc + n, startColours);
  std::copy(sr, sr + n, startRatios);
  std::copy(ec, ec + n, endColours);
  std::copy(er, er + n, endRatios);
  morphStopCount = n;
}

void MorphGradientPaint::setRatio(float ratio) {
  if (ratio == lastRatio) return;
  int32_t t = int32_t(double(ratio) * 65536);
  for (uint32_t i = 0; i < morphStopCount; ++i) {
    int64_t s = startRatios[i], e = endRatios[i];
    ratios[i] = uint8_t(s + (((e - s) * t + 32768) >> 16));
    colours[i] = lerpColor(startColours[i], endColours[i], t);
  }
  translucent = hasTranslucent(colours, morphStopCount);
  // The stops were written without setStops, so translucent and stopCount are brought up to date
  // here before the hash.
  stopCount = morphStopCount;
  rehash();
  lastRatio = ratio;
  MorphMatrix m = lerpFixedMatrix(startMatrix, endMatrix, t);
  setMatrix(m.v[0], m.v[1], m.v[2], m.v[3], m.v[4], m.v[5]);
}

StrokeStyle::~StrokeStyle() { delete paint; }

void StrokeStyle::setPaint(Paint* p) {
  // Setting the paint already held must not delete it.
  if (p != paint) delete paint;
  paint = p;
}

void StrokeStyle::setMiterLimit(int32_t value8_8) { miterLimit = float(std::max(value8_8, 256)) / 256; }

void MorphStrokeStyle::setRatio(float ratio) {
  int32_t t = int32_t(double(ratio) * 65536);
  int64_t s = startWidth, e = endWidth;
  // Widths 20 and 60 at ratio 0.5 give 40. The mask keeps the result within 16 bits.
  width = float((s + (((e - s) * t + 32768) >> 16)) & 0xffff);
  if (paint) paint->setRatio(ratio);
}

void copyAsFixed(int32_t out[6], const FixedMatrix& m) {
  if (m.isFloat()) {
    out[0] = saturateToInt(double(m.floatA()) * 65536);
    out[1] = saturateToInt(double(m.floatB()) * 65536);
    out[2] = saturateToInt(double(m.floatC()) * 65536);
    out[3] = saturateToInt(double(m.floatD()) * 65536);
  } else {
    out[0] = m.a, out[1] = m.b, out[2] = m.c, out[3] = m.d;
  }
  // The translation is an integer in both modes and needs no scaling.
  out[4] = m.tx, out[5] = m.ty;
}

FloatMatrix copyAsFloat(const FixedMatrix& m) {
  constexpr float k = 1.0f / 65536;
  if (m.isFloat()) return FloatMatrix{m.floatA(), m.floatB(), m.floatC(), m.floatD(), float(m.tx), float(m.ty)};
  return FloatMatrix{float(m.a) * k, float(m.b) * k, float(m.c) * k, float(m.d) * k, float(m.tx), float(m.ty)};
}

// Inverts x' = a x + c y + tx, y' = b x + d y + ty. A scale of 2 with tx = 10 becomes a scale of
// 0.5 with tx = -5.
void invertInPlace(FloatMatrix& m) {
  if (m.b != 0 || m.c != 0) {
    float det = m.a * m.d - m.b * m.c;
    if (det != 0) {
      float a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
      m = FloatMatrix{a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)};
      return;
    }
  } else if (m.a != 0 && m.d != 0) {
    // Without b and c each axis is inverted alone, so two tiny scales cannot underflow to a zero
    // determinant.
    m = FloatMatrix{1 / m.a, 0, 0, 1 / m.d, -m.tx / m.a, -m.ty / m.d};
    return;
  }
  m = FloatMatrix{};
}

}  // namespace qz::gl
