// Geometry records: matrices in both modes against double arithmetic,
// the rounding rules, inverses, rectangles, colour transforms and the
// fixed-point scalars, with the hostile values content can hand in.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "render/driver/Geometry.h"

namespace qz {
namespace {

// Exercises the matrix, rectangle, vector and colour-transform helpers by comparing their output
// with hand-worked numbers or with double arithmetic. A matrix keeps a, b, c and d as 32-bit
// integers that hold either 16.16 values or raw float bits, as its mode says, while tx and ty are
// plain integers in both modes. The small builders below produce either form from ordinary
// numbers. A point maps as x' = a*x + c*y + tx and y' = b*x + d*y + ty. Several calls write
// through reference arguments, and some convert an operand's mode in place, so the order of
// statements inside a test matters.
int32_t fbits(float f) { return std::bit_cast<int32_t>(f); }
// Scales by 65536 and rounds to nearest, so small values become a few units: 0.0001 is 6.55 and is
// stored as 7. The four elements must stay below 32768 in magnitude to fit 16.16; tx and ty are
// passed unscaled.
FixedMatrix fixedM(double a, double b, double c, double d, int32_t tx, int32_t ty) {
  return FixedMatrix{int32_t(std::lround(a * 65536)), int32_t(std::lround(b * 65536)), int32_t(std::lround(c * 65536)),
                     int32_t(std::lround(d * 65536)), tx, ty, MatrixMode::Fixed16};
}
FixedMatrix floatM(float a, float b, float c, float d, int32_t tx, int32_t ty) {
  return FixedMatrix{fbits(a), fbits(b), fbits(c), fbits(d), tx, ty, MatrixMode::Float};
}

TEST(GeometryTest, EmptyRectStaysEmptyAndRotationSwapsExtents) {
  FixedMatrix m = fixedM(2, 0, 0, 2, 100, 100);
  // Starts with junk values so that the check proves the output was written, not left over.
  SRECT out{1, 2, 3, 4};
  FixedMatrix::transformRect(m, emptyRect(), out);
  EXPECT_EQ(out, emptyRect());
  // 90 degrees: a = d = 0 takes the four-corner path.
  FixedMatrix rot{0, 0x10000, -0x10000, 0, 0, 0, MatrixMode::Fixed16};
  // Rectangles list xmin, xmax, ymin, ymax. Here x' = -y and y' = x, so y in 0..40 gives x' in
  // -40..0, and x in 0..100 gives y' in 0..100.
  FixedMatrix::transformRect(rot, SRECT{0, 100, 0, 40}, out);
  EXPECT_EQ(out, (SRECT{-40, 0, 0, 100}));
  // Negative scale on the fast path orders the edges.
  FixedMatrix::transformRect(fixedM(-1, 0, 0, 0.5, 10, 0), SRECT{0, 100, 0, 40}, out);
  // x' = 10 - x sends 0 to 10 and 100 to -90, so the two x edges must swap to keep the minimum
  // first.
  EXPECT_EQ(out, (SRECT{-90, 10, 0, 20}));
}

TEST(GeometryTest, TransformPointRoundsEachProductIn16_16AndOnceInFloat) {
  // 16.16: each product rounds on its own, halves up.
  FixedMatrix m{0x8000, 0x8000, 0x8000, 0x8000, 0, 0, MatrixMode::Fixed16};
  SPOINT p;
  FixedMatrix::transformPoint(m, SPOINT{1, 1}, p);
  EXPECT_EQ(p, (SPOINT{2, 2}));  // round16(0.5) + round16(0.5)
  FixedMatrix::transformPoint(m, SPOINT{-1, -1}, p);
  EXPECT_EQ(p, (SPOINT{0, 0}));  // -0.5 rounds up to 0 twice
  // Float: summed, then rounded once to nearest even.
  FixedMatrix f = floatM(0.5f, 0.5f, 0.5f, 0.5f, 0, 0);
  FixedMatrix::transformPoint(f, SPOINT{1, 0}, p);
  EXPECT_EQ(p, (SPOINT{0, 0}));  // 0.5 -> 0 (even)
  FixedMatrix::transformPoint(f, SPOINT{3, 0}, p);
  EXPECT_EQ(p, (SPOINT{2, 2}));  // 1.5 -> 2
  // The two integers stand in for the matrix's translation, but a zero falls back to the stored
  // one: x is 1 + 7 = 8, while y is 1 + 5 = 6 and not 1 + 9.
  FixedMatrix::transformPointAt(fixedM(1, 0, 0, 1, 7, 9), 0, 5, SPOINT{1, 1}, p);
  EXPECT_EQ(p, (SPOINT{8, 6}));  // zero keeps the matrix's own tx
}

// Float points map through a matrix of either mode alike.
TEST(GeometryTest, FloatPointsMapThroughBothModes) {
  FixedMatrix fixed{2 << 16, 0, 1 << 15, 3 << 16, 100, -40, MatrixMode::Fixed16};
  // Converting a copy keeps the same transform in both modes, so one expected result serves for
  // both: x = 3 + 1 + 100 = 104 and y = 6 - 40 = -34.
  FixedMatrix asFloat = fixed;
  FixedMatrix::toFloat(asFloat);
  for (const FixedMatrix& m : {fixed, asFloat}) {
    FloatPoint out;
    FixedMatrix::transformFloatPoint(m, FloatPoint{1.5f, 2.0f}, out);
    EXPECT_FLOAT_EQ(out.x, 2 * 1.5f + 0.5f * 2.0f + 100);
    EXPECT_FLOAT_EQ(out.y, 3 * 2.0f - 40);
  }
}

TEST(GeometryTest, HostileFloatsNeverReachUndefinedConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The finite 3e38f belongs here because scaling it by 65536, or multiplying it by a coordinate
  // near 2^30, goes far beyond the integer range. Apart from the toFixed result, the outputs in
  // this loop are not compared; the point is that the calls return.
  for (float v : {nan, inf, -inf, 3e38f}) {
    FixedMatrix m = floatM(v, v, v, v, 5, 5);
    SPOINT p;
    FixedMatrix::transformPoint(m, SPOINT{1 << 30, -(1 << 30)}, p);
    SRECT r;
    FixedMatrix::transformRect(m, SRECT{-(1 << 30), 1 << 30, -(1 << 30), 1 << 30}, r);
    FixedMatrix inv;
    FixedMatrix::invert(m, inv, MatrixMode::Float);
    FixedMatrix copy = m;
    FixedMatrix::toFixed(copy);
    EXPECT_EQ(copy.a, 0) << v;  // the processor's answer for a failed conversion, kept to 32 bits
    SPOINT tri[3] = {{0, 0}, {0, 0}, {0, 0}}, to[3] = {{1, 2}, {3, 4}, {5, 6}};
    FloatMatrix::mapTriangle(tri, to, inv);  // singular source
  }
  // Halves go to the even neighbour, so both signs of 2.5 end at magnitude 2. The third value is
  // 2^32 + 2, whose low 32 bits are 2.
  EXPECT_EQ(roundToInt(2.5), 2);
  EXPECT_EQ(roundToInt(-2.5), -2);
  EXPECT_EQ(roundToInt(4294967298.0), 2);  // kept to 32 bits
}

// The quotient is x * 65536 / y, so the arguments are a plain integer and a 16.16 divisor, or two
// raw values whose ratio comes back in 16.16. With a zero divisor the sign of x picks the limit,
// and 0 / 0 is defined as 0.
TEST(GeometryTest, FixedDivideRoundsHalvesAwayFromZeroAndSaturates) {
  struct Case { int32_t x, y, want; } cases[] = {
      {3, 2 << 16, 2},          // 1.5 units -> 2
      {-3, 2 << 16, -2},        // -1.5 units -> -2
      {1, 3, 21845},            // 1/3
      {0, 0, 0},
      {5, 0, INT32_MAX},
      {-5, 0, INT32_MIN},
      {INT32_MAX, 1, INT32_MAX},
      {INT32_MIN, 1, INT32_MIN},
      {INT32_MIN, -1, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(fixedDivide(c.x, c.y), c.want) << c.x << "/" << c.y;
}

TEST(GeometryTest, InvertHandWorkedAndSingularCases) {
  FixedMatrix inv;
  ASSERT_TRUE(FixedMatrix::invert(fixedM(1, 0, 0, 2, 100, 301), inv, MatrixMode::Fixed16));
  // The y translation is 301 * 0.5 = 150.5, rounded up to 151 and then negated to -151. Negating
  // first and rounding halves up would give -150, so the order is part of the expected result.
  EXPECT_EQ(inv, (FixedMatrix{0x10000, 0, 0, 0x8000, -100, -round16(int64_t(301) * 0x8000), MatrixMode::Fixed16}));
  // The determinant is 2 * 2 - 4 * 1 = 0. On failure the output is still written: it becomes the
  // identity in the mode passed as the last argument.
  EXPECT_FALSE(FixedMatrix::invert(floatM(2, 4, 1, 2, 5, 5), inv, MatrixMode::Float));
  EXPECT_EQ(inv, floatM(1, 0, 0, 1, 0, 0));
  EXPECT_FALSE(FixedMatrix::invert(fixedM(2, 4, 1, 2, 5, 5), inv, MatrixMode::Fixed16));
  EXPECT_EQ(inv, fixedM(1, 0, 0, 1, 0, 0));
  // A denormal scale counts as zero.
  EXPECT_FALSE(FixedMatrix::invert(floatM(1e-40f, 0, 0, 1, 0, 0), inv, MatrixMode::Fixed16));
  // The source was a float matrix, so this shows that the failure identity takes the requested
  // mode. A successful inverse keeps the source's mode instead, as the random test below checks.
  EXPECT_EQ(inv.mode, MatrixMode::Fixed16);
  // In place.
  FixedMatrix m = fixedM(0, 1, -1, 0, 40, 0);
  // Source and output are the same object, so the inverse must be worked out before the source
  // elements are overwritten. Here ty' = -(b' * 40) with b' = -1, which is 40.
  ASSERT_TRUE(FixedMatrix::invert(m, m, MatrixMode::Fixed16));
  EXPECT_EQ(m, (FixedMatrix{0, -0x10000, 0x10000, 0, 0, 40, MatrixMode::Fixed16}));
}

// Random matrices of every magnitude, inverted and checked against the
// exact inverse in double: the shift search must keep the precision.
TEST(GeometryTest, InverseAgreesWithDoubleArithmetic) {
  // A fixed seed repeats the same sequence on each run, so the index printed with a failure leads
  // back to the same matrix.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> expo(-10, 10);
  int checked = 0;
  for (int i = 0; i < 4000; i++) {
    double s = std::ldexp(1.0, expo(rng));
    double a = unit(rng) * s, b = unit(rng) * s, c = unit(rng) * s, d = unit(rng) * s;
    // Odd rounds build float matrices and even rounds 16.16 ones, over scales from 2^-10 to 2^10.
    bool fl = i & 1;
    FixedMatrix m = fl ? floatM(float(a), float(b), float(c), float(d), 1000, -2000) : fixedM(a, b, c, d, 1000, -2000);
    double v[6];
    // The reference starts from the stored elements, not from a to d, so rounding on the way into
    // 16.16 is not counted as an error of the inverse.
    FixedMatrix::toDoubles(v, m);
    double det = v[0] * v[3] - v[1] * v[2];
    // Only matrices the 16.16 format can invert to a representable result.
    double cond = std::fabs(det) / (std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])}) *
                                    std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])}));
    // The ratio of the determinant to the square of the largest element does not depend on scale.
    // Below 0.01 the matrix is close to singular, and small element errors would grow too much for
    // the tolerances.
    if (cond < 1e-2 || std::fabs(det) < 1e-6) continue;
    double ia = v[3] / det, ib = -v[1] / det, ic = -v[2] / det, id = v[0] / det;
    // Applies to 16.16 only, whose elements cannot reach 32768; the limit of 2000 stays well
    // inside that.
    if (!fl && std::max({std::fabs(ia), std::fabs(ib), std::fabs(ic), std::fabs(id)}) > 2000) continue;
    FixedMatrix inv;
    ASSERT_TRUE(FixedMatrix::invert(m, inv, MatrixMode::Fixed16)) << i;
    // Fixed16 was requested for both kinds, yet a float source must give a float inverse.
    EXPECT_EQ(inv.mode, m.mode);
    double w[6];
    FixedMatrix::toDoubles(w, inv);
    double scale = std::max({std::fabs(ia), std::fabs(ib), std::fabs(ic), std::fabs(id)});
    // Float error is purely relative. The 16.16 bound adds four units of 1/65536, because for
    // small elements the storage step outweighs a relative error.
    double tol = fl ? scale * 1e-5 : scale * 1e-3 + 4.0 / 65536;
    EXPECT_NEAR(w[0], ia, tol) << i;
    EXPECT_NEAR(w[1], ib, tol) << i;
    EXPECT_NEAR(w[2], ic, tol) << i;
    EXPECT_NEAR(w[3], id, tol) << i;
    // The inverse translation is the original one, (1000, -2000), sent through the inverse
    // elements and negated. The extra 2 in the checks allows for tx and ty being whole numbers.
    double tx = -(ia * 1000 + ic * -2000), ty = -(ib * 1000 + id * -2000);
    EXPECT_NEAR(w[4], tx, std::fabs(tx) * (fl ? 1e-5 : 2e-3) + 2) << i;
    EXPECT_NEAR(w[5], ty, std::fabs(ty) * (fl ? 1e-5 : 2e-3) + 2) << i;
    checked++;
  }
  // Keeps the test from passing emptily if the skips above came to reject nearly everything.
  EXPECT_GT(checked, 1000);
}

TEST(GeometryTest, ConcatAppliesFirstOperandFirstAndPromotesToFloat) {
  FixedMatrix scale = fixedM(2, 0, 0, 3, 10, 20), rot = fixedM(0, 1, -1, 0, 5, 0), out;
  FixedMatrix::concat(scale, rot, out);
  SPOINT direct, p;
  FixedMatrix::transformPoint(scale, SPOINT{7, 11}, p);
  // Scaling takes (7, 11) to (24, 53), and the rotation then gives (-48, 24). The reverse order
  // would land elsewhere, so the comparison fixes the operand order.
  FixedMatrix::transformPoint(rot, p, direct);
  FixedMatrix::transformPoint(out, SPOINT{7, 11}, p);
  EXPECT_EQ(p, direct);
  // Mixed modes: both operands become float in place.
  FixedMatrix f = floatM(0.5f, 0, 0, 0.5f, 0, 0), x = fixedM(2, 0, 0, 2, 3, 3);
  FixedMatrix::concat(x, f, out);
  EXPECT_EQ(x.mode, MatrixMode::Float);
  EXPECT_EQ(f.mode, MatrixMode::Float);
  EXPECT_EQ(out, floatM(1, 0, 0, 1, 2, 2));  // 1.5 rounds to even
  // The same product through concatFloat leaves the operands alone.
  FixedMatrix y = fixedM(2, 0, 0, 2, 3, 3);
  // Relies on f having been turned to float by the previous concat, while y is a fresh 16.16
  // matrix because x was converted.
  FixedMatrix::concatFloat(y, f, out, true);
  EXPECT_EQ(y.mode, MatrixMode::Fixed16);
  EXPECT_EQ(out.tx, 2);  // floor(1.5 + 0.5)
  EXPECT_EQ(out.a, fbits(1.0f));
  // Aliased output.
  FixedMatrix q = fixedM(1, 0, 0, 1, 1, 1);
  // Both operands and the output are one object; two unit translations must add up to 2, which
  // fails if tx is overwritten before its last read.
  FixedMatrix::concat(q, q, q);
  EXPECT_EQ(q, fixedM(1, 0, 0, 1, 2, 2));
}

TEST(GeometryTest, ElementAccessSettersAndModes) {
  FixedMatrix m;
  FixedMatrix::setIdentity(m, MatrixMode::Float);
  EXPECT_TRUE(FixedMatrix::isIdentity(m));
  EXPECT_EQ(m.a, fbits(1.0f));
  FixedMatrix::setScaleX(m, 2.5);
  EXPECT_EQ(FixedMatrix::scaleX(m), 2.5);
  FixedMatrix::setIdentity(m, MatrixMode::Fixed16);
  FixedMatrix::setScaleX(m, 1.0 / 3);  // through float, nearest
  EXPECT_EQ(m.a, 21845);
  // Translation comes first, then a to d. Values beyond 16.16 saturate, and 0.99999 * 65536 =
  // 65535.34 drops its fraction.
  FixedMatrix::set(m, 1, 2, -1.0 / 3, 1e12, -1e12, 0.99999);
  EXPECT_EQ(m.a, -21845);  // truncated toward zero
  EXPECT_EQ(m.b, INT32_MAX);
  EXPECT_EQ(m.c, INT32_MIN);
  EXPECT_EQ(m.d, 65535);
  FixedMatrix r;
  // The angle is in degrees as 16.16, hence the shift. A quarter turn must give exact zeros and
  // ones here.
  FixedMatrix::setRotationFixed(90 << 16, r);
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(r.b, 0x10000);
  EXPECT_EQ(r.c, -0x10000);
  FixedMatrix::setRotationDegrees(r, 180);
  EXPECT_NEAR(r.floatA(), -1.0f, 1e-6);
  EXPECT_TRUE(FixedMatrix::isOffAxis(r));  // the sine of the inexact constant is not zero
  FixedMatrix t = fixedM(1.0001, 0.0001, 0, 1, 99, 99);
  // The off elements are 7 units from the identity, which the tolerant check accepts; it also
  // disregards the translation of 99.
  EXPECT_TRUE(FixedMatrix::isIdentityWithin(t));
  EXPECT_FALSE(FixedMatrix::isIdentity(t));
  EXPECT_TRUE(FixedMatrix::isPositiveScaleOnly(fixedM(3, 0, 0.0001, 2, 0, 0)));
  EXPECT_FALSE(FixedMatrix::isPositiveScaleOnly(fixedM(-3, 0, 0, 2, 0, 0)));
  FixedMatrix m1 = fixedM(1, 0, 0, 1, 0, 0), m2 = floatM(1.0001f, 0, 0, 1, 0, 0);
  // 1.0001f becomes 65543 in 16.16, 7 units from 65536 and so within the tolerance of 8. The
  // comparison converts m2 in place.
  EXPECT_TRUE(FixedMatrix::nearlyEqual(m1, m2, 8));
  EXPECT_EQ(m2.mode, MatrixMode::Fixed16);
  FixedMatrix e1 = fixedM(2, 0, 0, 2, 5, 0), e2 = floatM(2, 0, 0, 2, 9, 0);
  // Tolerance is 0 and the translations are 5 and 9, so equality here rests on a to d alone. The
  // 16.16 operand is left converted to float.
  EXPECT_TRUE(FixedMatrix::equalsInPlayerMode(e1, e2, 0, MatrixMode::Float));
  EXPECT_EQ(e1.mode, MatrixMode::Float);
}

TEST(GeometryTest, MapRectToRectInBothModes) {
  SRECT src{100, 300, 0, 50}, dst{0, 400, 10, 110};
  for (MatrixMode mode : {MatrixMode::Fixed16, MatrixMode::Float}) {
    FixedMatrix m;
    FixedMatrix::mapRectToRect(src, dst, m, mode);
    EXPECT_EQ(m.mode, mode);
    SRECT out;
    // The x scale is 400 / 200 = 2 with tx = 0 - 100 * 2 = -200, and the y scale is 100 / 50 = 2
    // with ty = 10. These are exact in both modes, so the corners must match without tolerance.
    FixedMatrix::transformRect(m, src, out);
    EXPECT_EQ(out, dst);
  }
  FixedMatrix m;
  FixedMatrix::mapRectToRect(SRECT{5, 5, 5, 5}, SRECT{0, 0, 0, 0}, m, MatrixMode::Fixed16);
  EXPECT_EQ(m.a, 0);  // zero-extent destination, unit divisor
}

TEST(GeometryTest, DecomposeFindsScaleAngleAndSkew) {
  FixedMatrix r, s, m;
  FixedMatrix::setRotationFixed(30 << 16, r);
  FixedMatrix::setScaleFixed(2 << 16, 3 << 16, s);
  // Scaling before rotating keeps the axes perpendicular: (a, b) has length 2 and (c, d) length 3.
  // Rotating first would introduce skew with these unequal scales.
  FixedMatrix::concat(s, r, m);
  SPOINT scale;
  int32_t angle;
  // Starts true so that the later false can only come from the call.
  bool skew = true;
  FixedMatrix::decompose(m, scale, angle, &skew, 10);
  EXPECT_NEAR(scale.x, 2 << 16, 64);
  EXPECT_NEAR(scale.y, 3 << 16, 64);
  EXPECT_NEAR(angle, 30 << 16, 1 << 8);
  EXPECT_FALSE(skew);
  // The axes (1, 0) and (0.5, 1) have a dot product of 0.5, so they are not perpendicular.
  FixedMatrix::decompose(fixedM(1, 0, 0.5, 1, 0, 0), scale, angle, &skew, 8);
  EXPECT_TRUE(skew);
}

TEST(GeometryTest, VectorLengthsAgainstHypot) {
  EXPECT_EQ(fixedVectorLength(SPOINT{0, 0}), 0);
  std::mt19937 rng(3);
  for (int shift : {0, 4, 10, 16, 24, 28}) {
    // A 3-4-5 triangle gives an exact answer at each magnitude; at shift 28 the length is 5 *
    // 2^28, still inside 32 bits.
    EXPECT_NEAR(fixedVectorLength(SPOINT{3 << shift, 4 << shift}), 5.0 * (1 << shift), 1 + (5.0 * (1 << shift)) * 1e-5);
    std::uniform_int_distribution<int32_t> dist(-(1 << shift), 1 << shift);
    for (int i = 0; i < 200; i++) {
      SPOINT v{dist(rng), dist(rng)};
      double h = std::hypot(double(v.x), double(v.y));
      // The table is interpolated linearly over 64 steps: about 3e-5 at worst.
      EXPECT_NEAR(fixedVectorLength(v), h, 1 + h * 4e-5) << v.x << "," << v.y;
    }
  }
  // The true length is about 3.04e9, above INT32_MAX, so no value is compared.
  fixedVectorLength(SPOINT{INT32_MIN, INT32_MIN});  // past 32 bits: wraps, never traps
  EXPECT_EQ(FixedMatrix::transformLength(fixedM(1, 0, 0, 1, 0, 0), 1), 1);
  EXPECT_NEAR(FixedMatrix::transformLength(fixedM(2, 0, 0, 2, 0, 0), 100), 200, 1);
  SPOINT v{30, 40};
  setVectorLength(v, 10);
  // The length 50 shrinks to 10, a factor of 0.2. A zero vector has no direction to scale along
  // and stays zero.
  EXPECT_EQ(v, (SPOINT{6, 8}));
  SPOINT z{0, 0};
  setVectorLength(z, 10);
  EXPECT_EQ(z, (SPOINT{0, 0}));
  // The estimate is 6 where the true length is 5, so callers must tolerate that error.
  EXPECT_EQ(approxVectorLength(SPOINT{-3, 4}), 4 + 3 - 1);
  SPOINT at;
  pointAtPolar(at, 100, 90 << 16, SPOINT{5, 5});
  EXPECT_EQ(at, (SPOINT{5, 105}));
  EXPECT_EQ(blurPassSpread(2), 2.1f);
  EXPECT_EQ(blurPassSpread(15), 7.0f);
}

TEST(GeometryTest, RectangleHelpers) {
  SRECT r{0, 10, 20, 40};
  // Indices 0 to 3 are corners, starting at xmin, ymax; 4 to 7 are edge midpoints. The
  // out-of-range 9 and -1 give the centre, as 8 does below.
  struct Case { int index; SPOINT want; } cases[] = {{0, {0, 40}}, {1, {10, 40}}, {2, {10, 20}}, {3, {0, 20}},
                                                    {4, {5, 40}}, {5, {10, 30}}, {6, {5, 20}}, {7, {0, 30}},
                                                    {9, {5, 30}}, {-1, {5, 30}}};
  for (const Case& c : cases) EXPECT_EQ(rect::anchorPoint(r, c.index), c.want) << c.index;
  // -3 >> 1 is -2, whereas -3 / 2 would truncate to -1.
  EXPECT_EQ(rect::anchorPoint(SRECT{-3, 0, -3, 0}, 8), (SPOINT{-2, -2}));  // arithmetic shift
  SRECT m;
  rect::setMaximal(m);
  EXPECT_EQ(m, (SRECT{-4194304, 4194303, -4194304, 4194303}));
  // A filter source grown by 10 on every side, applied to a rectangle half its size.
  SRECT target{0, 50, 0, 50};
  // The growth is scaled by target size over reference size: 10 * 50 / 100 = 5 on each side.
  rect::adjustToReference(target, SRECT{0, 100, 0, 100}, SRECT{-10, 110, -10, 110});
  EXPECT_EQ(target, (SRECT{-5, 55, -5, 55}));
  SRECT odd{0, 10, 0, 10};
  rect::adjustToReference(odd, SRECT{0, INT32_MIN, 0, 0}, SRECT{1, 1, 1, 1});  // hostile reference: no trap
}

TEST(GeometryTest, ColorTransformApplyConcatAndFlags) {
  ColorTransformRecord ct;
  ct.flags = 3;  // all-identity pairs with flags set still leave the colour alone
  EXPECT_EQ(ColorTransformRecord::applyToColor(ct, 0x80402010u), 0x80402010u);
  ColorTransformRecord alpha;
  alpha.alphaMultiplier = 0;
  alpha.alphaOffset = 255;
  // Flags are derived from the fields, so this must follow the assignments. Bit 1 marks a changed
  // multiplier and bit 2 a changed offset.
  ColorTransformRecord::updateFlags(alpha);
  EXPECT_EQ(alpha.flags, 3);
  EXPECT_EQ(ColorTransformRecord::applyToColor(alpha, 0x00112233u), 0xFF112233u);
  ColorTransformRecord wrap;
  wrap.redOffset = 32767;  // 32767 + 255 wraps negative in 16 bits, then clamps to 0
  ColorTransformRecord::updateFlags(wrap);
  EXPECT_EQ(wrap.flags, 2);
  EXPECT_EQ(ColorTransformRecord::applyToColor(wrap, 0xFFFF0000u), 0xFF000000u);
  ColorTransformRecord half;
  half.redMultiplier = 128;
  half.redOffset = 10;
  ColorTransformRecord::updateFlags(half);
  EXPECT_EQ(half.flags, 3);
  ColorTransformRecord self = half;
  ColorTransformRecord::concat(self, wrap);  // identity when other has flags 0? no: wrap has flags
  // The other transform's offset passes through this one's multiplier: 128 * 32767 >> 8 = 16383,
  // plus 10 gives 16393. A multiplier of 256 means one, so 128 halves.
  EXPECT_EQ(self.redOffset, int16_t(10 + ((128 * 32767) >> 8)));
  EXPECT_EQ(self.redMultiplier, 128);
  ColorTransformRecord none, copy = half;
  ColorTransformRecord::concat(copy, none);
  EXPECT_EQ(copy, half);
  ColorTransformRecord::concat(none, half);
  EXPECT_EQ(none, half);
  // concat(self, other) paints other then self.
  ColorTransformRecord dbl;
  dbl.greenMultiplier = 512;
  dbl.flags = 1;
  ColorTransformRecord both = half;
  ColorTransformRecord::concat(both, dbl);
  // Doubling green gives 0xFF208060; halving red and adding 10 then gives 0x1A, so both routes end
  // at 0xFF1A8060.
  uint32_t c = 0xFF204060u;
  EXPECT_EQ(ColorTransformRecord::applyToColor(both, c),
            ColorTransformRecord::applyToColor(half, ColorTransformRecord::applyToColor(dbl, c)));
}

TEST(GeometryTest, TransformStateIdentity) {
  TransformState ts;
  // Sets non-default values first, so the checks show that setIdentity resets the colour transform
  // and depth as well as the matrix.
  ts.colorTransform.flags = 3;
  ts.groupDepth = 4;
  TransformState::setIdentity(ts, MatrixMode::Float);
  EXPECT_TRUE(FixedMatrix::isIdentity(ts.matrix));
  EXPECT_EQ(ts.matrix.mode, MatrixMode::Float);
  EXPECT_EQ(ts.colorTransform, ColorTransformRecord{});
  EXPECT_EQ(ts.groupDepth, 0);
}

}  // namespace
}  // namespace qz
