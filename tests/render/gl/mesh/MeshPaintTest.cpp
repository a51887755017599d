// Paints and stroke styles of GPU shapes, with their morph forms.
#include <gtest/gtest.h>

#include <cmath>

#include "render/gl/mesh/Paint.h"

namespace qz::gl {
namespace {

// The flag follows the alpha byte on every change, in both directions: 0x80 sets it and 0xff
// clears it again, through either setter.
TEST(MeshPaint, SolidColourSetsTranslucency) {
  SolidPaint p;
  EXPECT_EQ(p.colour, 0xff000000u);
  EXPECT_FALSE(p.translucent);
  p.setColor(0x80112233u);
  EXPECT_TRUE(p.translucent);
  p.assignColor(0xff112233u);
  EXPECT_FALSE(p.translucent);
}

TEST(MeshPaint, GradientKeepsSixteenStopsAndHashesItsRamp) {
  uint32_t colours[20];
  uint8_t ratios[20];
  // The largest values, 19 * 0x010203 and 19 * 12 = 228, stay within their fields, so the alpha of
  // these colours remains 0xff.
  for (int i = 0; i < 20; ++i) colours[i] = 0xff000000u | uint32_t(i * 0x010203), ratios[i] = uint8_t(i * 12);
  colours[18] = 0x10ffffffu;  // translucent, but past the sixteenth
  GradientPaint g(0);
  g.setStops(20, colours, ratios);
  EXPECT_EQ(g.stopCount, 16u);
  EXPECT_FALSE(g.translucent);
  // Only the ratios differ: the same ramp hash.
  GradientPaint h(0);
  uint8_t other[20] = {};
  h.setStops(20, colours, other);
  EXPECT_EQ(g.hash, h.hash);
  // The hash by hand for two stops.
  GradientPaint k(1);
  uint32_t two[2] = {0xff00ff00u, 0x80000001u};
  k.setStops(2, two, ratios);
  // The seed is the constructor's 1 shifted up by four bits, combined with the stop count: 0x12.
  // With the first colour it becomes 0xff00ff12.
  uint32_t e = (1u << 4) ^ 2u;
  e ^= two[0];
  // The second colour is rotated right by one bit, 0x80000001 to 0xc0000000, so swapping these two
  // stops would give another hash. The value is now 0x3f00ff12, and the two folds below make it
  // 0x3f00c012, then 0x3f00c0d2.
  e ^= (two[1] >> 1) | (two[1] << 31);
  e ^= e >> 16;
  e ^= (e >> 8) & 0xff;
  EXPECT_EQ(k.hash, e);
  EXPECT_TRUE(k.translucent);
  // Taken before the call because setLinearRgb updates the hash in place: equal stops with a
  // different flag must not count as the same ramp.
  uint32_t before = k.hash;
  k.setLinearRgb(1);
  EXPECT_NE(k.hash, before);
}

TEST(MeshPaint, FocalRatioIsClamped) {
  GradientPaint g(2);
  // The limit is 250/256 on both sides of zero. A float holds it exactly, so plain equality works
  // here.
  g.setFocalRatio(1.0f);
  EXPECT_EQ(g.focalRatio, 0.9765625f);
  g.setFocalRatio(-2.0f);
  EXPECT_EQ(g.focalRatio, -0.9765625f);
  g.setFocalRatio(0.5f);
  EXPECT_EQ(g.focalRatio, 0.5f);
}

TEST(MeshPaint, GradientMatrixMapsTheUnitRampOntoTheGradientSquare) {
  // A linear gradient scaled by 1/2 and moved to (1000, 2000): the unit
  // square's corners go to the 32768-twip square's, scaled.
  GradientPaint lin(0);
  // 0x8000 is 0.5 in 16.16. The square reaches 16384 twips each way from its centre, so half of
  // that, 8192, lies on either side of the translation.
  lin.setMatrix(0x8000, 0, 0, 0x8000, 1000, 2000);
  auto map = [](const FloatMatrix& m, float x, float y) {
    return std::pair<float, float>{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
  };
  auto [x0, y0] = map(lin.matrix, 0, 0);
  auto [x1, y1] = map(lin.matrix, 1, 1);
  EXPECT_FLOAT_EQ(x0, 1000 - 8192);
  EXPECT_FLOAT_EQ(y0, 2000 - 8192);
  EXPECT_FLOAT_EQ(x1, 1000 + 8192);
  EXPECT_FLOAT_EQ(y1, 2000 + 8192);
  GradientPaint rad(1);
  // Here the unit is a radius measured from the centre: at scale 1.0, x = 1 lands 16384 twips from
  // the translation, and x = 0 on it.
  rad.setMatrix(0x10000, 0, 0, 0x10000, 5, 6);
  auto [rx, ry] = map(rad.matrix, 1, 0);
  EXPECT_FLOAT_EQ(rx, 5 + 16384);
  EXPECT_FLOAT_EQ(ry, 6);
}

TEST(MeshPaint, MiterLimitIsAtLeastOne) {
  struct {
    int32_t in;
    // The input has eight fraction bits: 384 / 256 = 1.5. Whatever falls below 1, zero and
    // negative numbers included, is raised to 1.
    float out;
  } rows[] = {{0, 1.0f}, {256, 1.0f}, {768, 3.0f}, {-5, 1.0f}, {384, 1.5f}};
  for (auto r : rows) {
    StrokeStyle s;
    s.setMiterLimit(r.in);
    EXPECT_EQ(s.miterLimit, r.out) << r.in;
  }
}

TEST(MeshPaint, MorphGradientEvaluatesOncePerRatio) {
  MorphGradientPaint g(0);
  uint32_t sc[2] = {0xff000000u, 0xff0000ffu}, ec[2] = {0xffffffffu, 0x000000ffu};
  uint8_t sr[2] = {0, 100}, er[2] = {100, 255};
  g.setMorphStops(2, sc, sr, ec, er);
  g.endMatrix.v[0] = 0x20000;
  g.setRatio(0.0f);  // the first call always evaluates, even at ratio 0
  EXPECT_EQ(g.stopCount, 2u);
  EXPECT_EQ(g.colours[1], 0xff0000ffu);
  g.setRatio(0.5f);
  EXPECT_EQ(g.ratios[0], 50);
  EXPECT_EQ(g.ratios[1], 178);  // 100 + (155 * 32768 + 32768) >> 16
  // Each colour channel is halfway from 0 to 255, and 127.5 rounds up to 0x80. Alpha is 0xff at
  // both ends and stays so.
  EXPECT_EQ(g.colours[0], 0xff808080u);
  EXPECT_TRUE(g.translucent);
  // The same ratio again leaves what was changed since untouched.
  g.colours[0] = 0x12345678u;
  g.setRatio(0.5f);
  EXPECT_EQ(g.colours[0], 0x12345678u);
  // The interpolated scale is 0x10000, that is 1.0, at which the unit ramp spans 32768 twips.
  EXPECT_FLOAT_EQ(g.matrix.a, float(0x10000) * 0.5f);
}

TEST(MeshPaint, MorphSolidBitmapAndStroke) {
  MorphSolidPaint s;
  s.startColour = 0xff000000u;
  s.endColour = 0x00ff0000u;
  s.setRatio(0.25f);
  // Alpha falls to 191.25, rounded to 0xbf, while red rises to 63.75, rounded to 0x40.
  EXPECT_EQ(s.colour, 0xbf400000u);
  EXPECT_TRUE(s.translucent);

  MorphBitmapPaint b;
  b.startMatrix.v[0] = 0x10000, b.endMatrix.v[0] = 0x30000, b.endMatrix.v[4] = 200;
  // Set beforehand to show that evaluating a ratio clears it.
  b.matrix3D = 1;
  b.setRatio(0.5f);
  EXPECT_FLOAT_EQ(b.matrix.a, 2.0f);
  // Translations carry no fraction bits, unlike the scale: halfway from 0 to 200 is simply 100.
  EXPECT_FLOAT_EQ(b.matrix.tx, 100.0f);
  EXPECT_EQ(b.matrix3D, 0);

  MorphStrokeStyle st;
  st.startWidth = 100;
  st.endWidth = 300;
  auto* paint = new MorphSolidPaint;
  paint->endColour = 0xffffffffu;
  // The pointer is kept to show that the style's setRatio also evaluates the paint it was given.
  st.setPaint(paint);
  st.setRatio(0.5f);
  EXPECT_EQ(st.width, 200.0f);
  EXPECT_EQ(paint->colour, 0xff808080u);
}

TEST(MeshPaint, MatrixInversionAndCopies) {
  // The determinant is 0, so there is no inverse; the result is the identity, with the translation
  // dropped as well.
  FloatMatrix m{0, 0, 0, 2, 3, 4};
  invertInPlace(m);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.d, 1);
  EXPECT_EQ(m.tx, 0);
  EXPECT_EQ(m.ty, 0);
  FloatMatrix n{2, 0, 0, 4, 10, 20};
  invertInPlace(n);
  EXPECT_FLOAT_EQ(n.a, 0.5f);
  EXPECT_FLOAT_EQ(n.d, 0.25f);
  EXPECT_FLOAT_EQ(n.tx, -5);
  EXPECT_FLOAT_EQ(n.ty, -5);
  // It maps x' = 7 - y and y' = x, so the inverse is x = y' and y = 7 - x': the 7 moves from tx to
  // ty.
  FloatMatrix r{0, 1, -1, 0, 7, 0};  // a quarter turn
  invertInPlace(r);
  EXPECT_FLOAT_EQ(r.b, -1);
  EXPECT_FLOAT_EQ(r.c, 1);
  EXPECT_FLOAT_EQ(r.ty, 7);

  FixedMatrix f;
  FixedMatrix::setScaleFloat(f, 2.5f, -1e12f);
  int32_t fixed[6];
  copyAsFixed(fixed, f);
  EXPECT_EQ(fixed[0], int32_t(2.5 * 65536));
  EXPECT_EQ(fixed[3], INT32_MIN);  // saturates
  FixedMatrix g;  // 16.16 identity
  g.tx = 40;
  FloatMatrix back = copyAsFloat(g);
  EXPECT_EQ(back.a, 1.0f);
  // Only the scale is divided by 65536; the translation of 40 comes through unchanged.
  EXPECT_EQ(back.tx, 40.0f);
}

}  // namespace
}  // namespace qz::gl
