// The arithmetic of Matrix, Point, Rectangle and Vector3D: their toString
// texts against node's Number-to-text, the stated edge cases, and the
// matrix products and inverses against point-by-point composition.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/api/GeometryValues.h"

namespace qz::geom {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Runs `script` under node with `input` on stdin; its output lines.
std::vector<std::string> runNode(const std::string& script, const std::string& input) {
  // The process id keeps test processes running side by side from overwriting each other's files.
  // Calls within one process reuse the same two names, so they must run one after the other.
  std::string base = ::testing::TempDir() + "geom-" + std::to_string(::getpid());
  std::string js = base + ".js", in = base + ".txt";
  FILE* f = fopen(js.c_str(), "w");
  fputs(script.c_str(), f);
  fclose(f);
  f = fopen(in.c_str(), "w");
  fputs(input.c_str(), f);
  fclose(f);
  std::vector<std::string> lines;
  // If nothing reaches the output, for example because node is not installed, the result is an
  // empty vector. Callers have to check the number of lines before they index it.
  if (FILE* p = popen(("node " + js + " < " + in).c_str(), "r")) {
    // fgets stops at a newline or a full buffer, so an output line must stay under 4096 characters
    // to come back as one entry.
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      std::string s = buf;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      lines.push_back(s);
    }
    // Waits for node to exit before its script and input files are removed.
    pclose(p);
  }
  std::remove(js.c_str());
  std::remove(in.c_str());
  return lines;
}

// Writes a double so that node reads back the same value: 17 significant digits are enough to
// round-trip any double, and the sign of -0 survives as "-0". NaN and the infinities are spelled
// the way JavaScript's Number() accepts them, which printf's own "inf" is not.
std::string exact(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

TEST(GeometryValuesTest, TextsMatchNodesNumberToText) {
  // Hand-picked cases for number text: both zeros, sums and quotients that need many digits, the
  // switch to exponent form between 1e-6 and 1e-7, the smallest subnormal, the non-finite values
  // and an integer beyond 2^53.
  std::vector<double> numbers = {0,      -0.0,   1,       -1,      0.1 + 0.2, 1.0 / 3, 1e20,  123456789012345680000.0,
                                 1e-6,   1e-7,   1.5e-7,  -2.5e-9, 5e-324,    1.7976931348623157e308, kInf, -kInf, NAN,
                                 819.2,  0.05,   1638.4,  2.0 / 3, 100,       4294967296.0, 9007199254740993.0};
  // A fixed seed makes every run test the same numbers, so a failure can be repeated.
  std::mt19937_64 rng(23);
  // Each round adds two values: a raw 64-bit pattern, which can have any exponent, and an integer
  // below 100000 scaled by a power of two from 2^-40 to 2^19, which stays in a more everyday
  // range.
  for (int i = 0; i < 60; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // A random pattern that happens to be NaN is replaced by 0.5. NaN itself is already covered by
    // the list above.
    numbers.push_back(std::isnan(d) ? 0.5 : d);
    numbers.push_back(std::ldexp(double(rng() % 100000), int(rng() % 60) - 40));
  }
  // Number's own text cuts magnitudes from 1e21 up to 15 digits, where node
  // prints them in full; the number tests of the VM hold that rule.
  std::erase_if(numbers, [](double v) { return std::isfinite(v) && std::fabs(v) >= 1e21; });
  // Six numbers a line; node builds each class's text with its own concatenation.
  std::string input;
  // The window moves by one number per line, so the values pass through different fields in turn.
  // N numbers give N - 5 lines, and the comparison loop below has to step in the same way.
  for (size_t i = 0; i + 5 < numbers.size(); ++i) {
    for (size_t k = 0; k < 6; ++k) input += exact(numbers[i + k]) + (k < 5 ? " " : "\n");
  }
  // For each input line the script prints the five texts and then the RGB word, in the order in
  // which r[0] to r[5] are read below. The final >>> 0 makes the word unsigned, to match the
  // unsigned result on the C++ side.
  std::string script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [a, b, c, d, tx, ty] = l.split(' ').map(Number);
  console.log('(a=' + a + ', b=' + b + ', c=' + c + ', d=' + d + ', tx=' + tx + ', ty=' + ty + ')');
  console.log('(x=' + a + ', y=' + b + ')');
  console.log('(x=' + a + ', y=' + b + ', w=' + c + ', h=' + d + ')');
  console.log('Vector3D(' + a + ', ' + b + ', ' + c + ')');
  console.log('(redMultiplier=' + a + ', greenMultiplier=' + b + ', blueMultiplier=' + c + ', alphaMultiplier=' + d +
              ', redOffset=' + tx + ', greenOffset=' + ty + ', blueOffset=' + a + ', alphaOffset=' + b + ')');
  console.log(String(((tx << 16) | (ty << 8) | a) >>> 0));
})";
  std::vector<std::string> ref = runNode(script, input);
  constexpr size_t kLines = 6;
  // This has to be an ASSERT, because the loop below indexes `ref` without further checks and
  // would run past its end if lines were missing.
  ASSERT_EQ(ref.size(), kLines * (numbers.size() - 5)) << "node did not run";
  for (size_t i = 0; i + 5 < numbers.size(); ++i) {
    const double* n = &numbers[i];
    const std::string* r = &ref[kLines * i];
    EXPECT_EQ(matrixText({n[0], n[1], n[2], n[3], n[4], n[5]}), r[0]);
    EXPECT_EQ(pointText({n[0], n[1]}), r[1]);
    EXPECT_EQ(rectText({n[0], n[1], n[2], n[3]}), r[2]);
    // The 99 is w, which must not appear in the text.
    EXPECT_EQ(vector3DText({n[0], n[1], n[2], 99}), r[3]);
    // Six numbers fill eight fields, so blueOffset and alphaOffset reuse the first two, just as
    // the script does with a and b.
    ColorTransformValues t{n[0], n[1], n[2], n[3], n[4], n[5], n[0], n[1]};
    EXPECT_EQ(colorTransformText(t), r[4]);
    // The RGB word takes ToInt32 of each offset, unmasked, as script shifts do.
    EXPECT_EQ(std::to_string(colorTransformColor(t)), r[5]) << n[4] << " " << n[5] << " " << n[0];
  }
}

// Default-constructed values must be the identity: multipliers and diagonal 1, the rest 0.
TEST(GeometryValuesTest, DefaultTexts) {
  EXPECT_EQ(matrixText(MatrixValues{}), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
  EXPECT_EQ(rectText({1, 2, 3, 4}), "(x=1, y=2, w=3, h=4)");
  EXPECT_EQ(vector3DText({1, 2, 3, 4}), "Vector3D(1, 2, 3)");
  EXPECT_EQ(colorTransformText(ColorTransformValues{}),
            "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
            "blueOffset=0, alphaOffset=0)");
}

TEST(GeometryValuesTest, ColorTransformCases) {
  ColorTransformValues t;
  EXPECT_EQ(colorTransformColor(t), 0u);
  t.alphaMultiplier = 0.5;
  // The setter writes the three offsets and zeroes the three color multipliers. Alpha is set
  // beforehand to show that it survives.
  colorTransformSetColor(t, 0xFF8000);
  EXPECT_EQ(t.redOffset, 255);
  EXPECT_EQ(t.greenOffset, 128);
  EXPECT_EQ(t.blueOffset, 0);
  EXPECT_EQ(t.redMultiplier, 0);
  EXPECT_EQ(t.blueMultiplier, 0);
  EXPECT_EQ(t.alphaMultiplier, 0.5);
  EXPECT_EQ(colorTransformColor(t), 0xFF8000u);
  colorTransformSetColor(t, 0xAB123456);  // the top byte is dropped
  // With 0xAB gone, red is the next byte, 0x12.
  EXPECT_EQ(t.redOffset, 0x12);
  ColorTransformValues big;
  big.redOffset = 256;
  // 256 << 16 is 0x1000000: the offset is shifted without being masked to a byte first.
  EXPECT_EQ(colorTransformColor(big), 0x1000000u);

  ColorTransformValues a{0.5, 2, 1, 0.25, 10, -20, 30, 40};
  // A default transform as the second operand must change nothing, including the negative and
  // fractional fields.
  ColorTransformValues same = colorTransformConcat(a, ColorTransformValues{});
  EXPECT_EQ(colorTransformText(same), colorTransformText(a));
  // Offsets take the receiver's multipliers from before the call.
  ColorTransformValues b{2, 3, 4, 2, 100, 100, 100, 100};
  ColorTransformValues c = colorTransformConcat(a, b);
  EXPECT_EQ(c.redOffset, 10 + 0.5 * 100);
  // Multipliers are plain products, 0.5 * 2 = 1, while each offset is the first one plus the first
  // multiplier times the second offset. Using the new red multiplier would give 110 and not 60.
  EXPECT_EQ(c.redMultiplier, 1);
  EXPECT_EQ(c.greenOffset, -20 + 2 * 100);
  EXPECT_EQ(c.greenMultiplier, 6);
  EXPECT_EQ(c.blueOffset, 130);
  EXPECT_EQ(c.alphaOffset, 40 + 0.25 * 100);
  EXPECT_EQ(c.alphaMultiplier, 0.5);
}

// Compares in the order a, b, c, d, tx, ty, so `want` may hold at most six numbers. A NaN is
// matched by kind, since it equals nothing. -0 and +0 count as equal here, which is why the sign
// of a zero is checked separately with signbit.
void expectMatrix(const MatrixValues& m, std::initializer_list<double> want) {
  const double got[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  int i = 0;
  for (double w : want) {
    if (std::isnan(w))
      EXPECT_TRUE(std::isnan(got[i])) << "element " << i;
    else
      EXPECT_EQ(got[i], w) << "element " << i;
    ++i;
  }
}

TEST(GeometryValuesTest, MatrixEdgeCases) {
  // With no rotation, b and c are zero, c with a minus sign that this comparison ignores. The
  // scales are 1638.4 / 1638.4 and 819.2 / 1638.4, and the translation is half of each side.
  expectMatrix(matrixCreateGradientBox(1638.4, 819.2, 0, 0, 0), {1, 0, -0.0, 0.5, 819.2, 409.6});
  // A zero scale on an axis-aligned matrix inverts to an infinite element, as intended.
  MatrixValues zeroScale{0, 0, 0, 2, 3, 4};
  // Each axis is inverted on its own: a is 1 / 0, infinity, while d is 1 / 2 and ty is -4 * 0.5 =
  // -2. The zero on one axis must not spoil the other.
  MatrixValues inv = matrixInvert(zeroScale);
  EXPECT_EQ(inv.a, kInf);
  EXPECT_EQ(inv.d, 0.5);
  EXPECT_EQ(inv.ty, -2);
  // A singular general matrix becomes the identity.
  expectMatrix(matrixInvert({1, 2, 2, 4, 5, 6}), {1, 0, 0, 1, 0, 0});
  // The short product keeps b and c exactly zero, even when a factor is negative.
  MatrixValues s = matrixConcat({-2, -0.0, 0, 3, 1, 1}, {4, 0, -0.0, 5, 6, 7});
  // a = -2*4, d = 3*5, tx = 1*4 + 6 = 10 and ty = 1*5 + 7 = 12.
  expectMatrix(s, {-8, 0, 0, 15, 10, 12});
  EXPECT_FALSE(std::signbit(s.b));
  EXPECT_FALSE(std::signbit(s.c));
  // The long product turns -0 into +0 for b and c.
  MatrixValues l = matrixConcat({1, 1, 0, 1, 0, 0}, {1, 0, -0.0, 1, 0, 0});
  EXPECT_FALSE(std::signbit(matrixConcat({0, 1, -1, 0, 0, 0}, {0, -0.0, 1, 0, 0, 0}).b));
  expectMatrix(l, {1, 1, 0, 1, 0, 0});
}

TEST(GeometryValuesTest, ConcatAppliesTheFirstMatrixFirstAndInvertUndoesIt) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-4, 4);
  for (int i = 0; i < 200; ++i) {
    // Every fourth pair is axis-aligned, which takes the short forms.
    bool aligned = i % 4 == 0;
    MatrixValues m{u(rng), aligned ? 0 : u(rng), aligned ? 0 : u(rng), u(rng), u(rng), u(rng)};
    MatrixValues n{u(rng), aligned ? 0 : u(rng), aligned ? 0 : u(rng), u(rng), u(rng), u(rng)};
    PointValues p{u(rng), u(rng)};
    // Applies m and then n one after the other, which is the order that matrixConcat(m, n) has to
    // fold into one matrix.
    PointValues viaBoth = matrixTransformPoint(n, matrixTransformPoint(m, p));
    PointValues viaProduct = matrixTransformPoint(matrixConcat(m, n), p);
    EXPECT_NEAR(viaProduct.x, viaBoth.x, 1e-9);
    EXPECT_NEAR(viaProduct.y, viaBoth.y, 1e-9);
    // Close to a zero determinant the inverse magnifies rounding errors beyond the tolerance
    // below. The `continue` also skips the delta check for that pair.
    if (std::fabs(m.a * m.d - m.b * m.c) < 1e-3) continue;
    PointValues back = matrixTransformPoint(matrixInvert(m), matrixTransformPoint(m, p));
    EXPECT_NEAR(back.x, p.x, 1e-6);
    EXPECT_NEAR(back.y, p.y, 1e-6);
    // Delta transforms ignore the translation.
    PointValues d = matrixDeltaTransformPoint(m, p);
    PointValues t = matrixTransformPoint(m, p);
    // Taking the delta result from the full one must leave just the translation, whatever the
    // point was.
    EXPECT_NEAR(t.x - d.x, m.tx, 1e-9);
    EXPECT_NEAR(t.y - d.y, m.ty, 1e-9);
  }
}

TEST(GeometryValuesTest, RotateAndScaleAgreeWithConcatenatedBoxes) {
  MatrixValues m{1.5, 0.25, -0.5, 2, 10, -3};
  // Covers no turn, a small one, a quarter turn, a negative angle and one beyond pi.
  for (double angle : {0.0, 0.3, kPi / 2, -2.0, 5.5}) {
    MatrixValues r = matrixRotate(m, angle);
    // A box with scale 1 and no offset is a pure rotation, so appending it must equal
    // matrixRotate, including the turn of the translation.
    MatrixValues viaBox = matrixConcat(m, matrixCreateBox(1, 1, angle, 0, 0));
    // The first entry names std::pair so that the bare braces after it take the same type.
    for (auto [x, y] : {std::pair{r.a, viaBox.a}, {r.b, viaBox.b}, {r.c, viaBox.c}, {r.d, viaBox.d},
                        {r.tx, viaBox.tx}, {r.ty, viaBox.ty}})
      EXPECT_NEAR(x, y, 1e-12) << angle;
  }
  // The x factor scales a, c and tx, and the y factor scales b, d and ty: for example c = -0.5*2 =
  // -1 and ty = -3*3 = -9.
  expectMatrix(matrixScale(m, 2, 3), {3, 0.75, -1, 6, 20, -9});
}

TEST(GeometryValuesTest, RowsAndColumnsOfTheThreeByThreeForm) {
  // As rows, the form reads (a, c, tx), (b, d, ty) and (0, 0, 1). Row 0 is therefore 1, 3, 5 and
  // column 1 is 3, 4, 0.
  MatrixValues m{1, 2, 3, 4, 5, 6};
  Vector3DValues v{9, 9, 9, 7};
  ASSERT_TRUE(matrixCopyRowTo(m, 2, v));
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.z, 1);
  EXPECT_EQ(v.w, 7);
  ASSERT_TRUE(matrixCopyRowTo(m, 0, v));
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 3);
  EXPECT_EQ(v.z, 5);
  ASSERT_TRUE(matrixCopyColumnTo(m, 1, v));
  EXPECT_EQ(v.x, 3);
  EXPECT_EQ(v.y, 4);
  EXPECT_EQ(v.z, 0);
  // Kept to show that an index outside 0 to 2 returns false and leaves the output vector as it
  // was.
  Vector3DValues before = v;
  EXPECT_FALSE(matrixCopyRowTo(m, 3, v));
  EXPECT_FALSE(matrixCopyColumnTo(m, 7, v));
  EXPECT_EQ(v.x, before.x);
  // Only 11 and 12 have a place, in tx and ty. The third component belongs to the constant row,
  // and w is not used.
  ASSERT_TRUE(matrixCopyColumnFrom(m, 2, {11, 12, 13, 14}));
  expectMatrix(m, {1, 2, 3, 4, 11, 12});
  ASSERT_TRUE(matrixCopyRowFrom(m, 1, {21, 22, 23, 0}));
  expectMatrix(m, {1, 21, 3, 22, 11, 23});
  // Row 2 can be read but not written, as it is constant, while column 3 does not exist. Both
  // return false with the matrix unchanged.
  EXPECT_FALSE(matrixCopyRowFrom(m, 2, {0, 0, 0, 0}));
  EXPECT_FALSE(matrixCopyColumnFrom(m, 3, {0, 0, 0, 0}));
  expectMatrix(m, {1, 21, 3, 22, 11, 23});
}

TEST(GeometryValuesTest, PointCases) {
  // A point of length 0 has no direction, so it stays at zero and does not turn into 0 / 0.
  PointValues z = pointNormalize({0, 0}, 1);
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  PointValues n = pointNormalize({3, 4}, 1);
  EXPECT_DOUBLE_EQ(n.x, 0.6);
  EXPECT_DOUBLE_EQ(n.y, 0.8);
  // The length is NaN here, and y keeps its 1. Scaling by a NaN length would have made y NaN as
  // well.
  PointValues nan = pointNormalize({NAN, 1}, 1);
  EXPECT_TRUE(std::isnan(nan.x));
  EXPECT_EQ(nan.y, 1);
  PointValues q = pointInterpolate({8, 4}, {0, 0}, 0.25);
  EXPECT_EQ(q.x, 2);
  EXPECT_EQ(q.y, 1);
  // A fraction of 1 gives the first point and not the second.
  PointValues one = pointInterpolate({8, 4}, {1, 1}, 1);
  EXPECT_EQ(one.x, 8);
  EXPECT_EQ(pointDistance({1, 1}, {4, 5}), 5);
  // cos(pi/2) is not exactly zero in doubles, so x gets a tolerance, while the sine rounds to
  // exactly 1.
  PointValues polar = pointPolar(2, kPi / 2);
  EXPECT_NEAR(polar.x, 0, 1e-15);
  EXPECT_EQ(polar.y, 2);
}

TEST(GeometryValuesTest, RectangleCases) {
  RectValues r{0, 0, 10, 10};
  // The left and top edges are inside, the right and bottom edges outside. A NaN coordinate fails
  // the comparisons, so it is never inside.
  struct Case {
    double px, py;
    bool inside;
  } cases[] = {{10, 5, false}, {0, 0, true}, {9.999, 9.999, true}, {5, 10, false}, {-0.001, 5, false}, {NAN, 1, false}};
  for (const Case& c : cases) EXPECT_EQ(rectContains(r, c.px, c.py), c.inside) << c.px << "," << c.py;

  // A width or height of zero or less makes a rectangle empty. NaN is not less than or equal to
  // zero, so it does not count as empty.
  EXPECT_TRUE(rectIsEmpty({0, 0, 0, 5}));
  EXPECT_TRUE(rectIsEmpty({0, 0, 5, -1}));
  EXPECT_FALSE(rectIsEmpty({0, 0, NAN, 5}));

  RectValues other{3, 4, 5, 6};
  // An empty operand on either side is left out, so the position (1, 1) must not widen the result,
  // nor must (100, 100) in the next case.
  RectValues u = rectUnion({1, 1, 0, 3}, other);
  EXPECT_EQ(u.x, 3);
  EXPECT_EQ(u.height, 6);
  RectValues keep = rectUnion(other, {100, 100, 0, 0});
  EXPECT_EQ(keep.x, 3);
  EXPECT_EQ(keep.width, 5);
  // The edges are left 0, top -1, right max(2, 6) = 6 and bottom max(2, 0) = 2, so the height is 2
  // - (-1) = 3.
  RectValues both = rectUnion({0, 0, 2, 2}, {5, -1, 1, 1});
  EXPECT_EQ(both.x, 0);
  EXPECT_EQ(both.y, -1);
  EXPECT_EQ(both.width, 6);
  EXPECT_EQ(both.height, 3);

  // Touching at x = 10 leaves no area, and the result is reset to zero and does not keep x = 10.
  RectValues touch = rectIntersection(r, {10, 0, 5, 5});
  EXPECT_EQ(touch.x, 0);
  EXPECT_EQ(touch.width, 0);
  // Left is max(0, 5) = 5 and right min(10, 15) = 10. Top is max(0, -5) = 0 and bottom min(10, 5)
  // = 5.
  RectValues overlap = rectIntersection(r, {5, -5, 10, 10});
  EXPECT_EQ(overlap.x, 5);
  EXPECT_EQ(overlap.y, 0);
  EXPECT_EQ(overlap.width, 5);
  EXPECT_EQ(overlap.height, 5);
  RectValues emptyWith = rectIntersection({0, 0, 0, 0}, r);
  EXPECT_EQ(emptyWith.width, 0);

  EXPECT_FALSE(rectIntersects(r, {10, 0, 5, 5}));
  EXPECT_TRUE(rectIntersects(r, {9, 9, 5, 5}));
  EXPECT_FALSE(rectIntersects({0, 0, 0, 10}, r));
  EXPECT_TRUE(rectIntersects(r, {NAN, 0, 5, 5}));  // a NaN difference counts as intersecting

  // Shared edges are allowed here, unlike the point test, where the far edges are outside.
  EXPECT_TRUE(rectContainsRect(r, r));
  EXPECT_FALSE(rectContainsRect(r, {0, 0, 12, 5}));
  EXPECT_TRUE(rectContainsRect(r, {2, 2, 3, 3}));
  EXPECT_FALSE(rectContainsRect(r, {2, NAN, 3, 3}));
  // Fails by the bottom edge alone: 2 + 8.5 = 10.5, beyond 10.
  EXPECT_FALSE(rectContainsRect(r, {2, 2, 3, 8.5}));

  // The right edge is 1 + 3 = 4 and the bottom edge 2 + 4 = 6. The three setters below move the
  // near edges and have to keep these two.
  RectValues e{1, 2, 3, 4};
  rectSetLeft(e, 0);
  EXPECT_EQ(e.width, 4);  // the right edge stays at 4
  rectSetTop(e, 5);
  EXPECT_EQ(e.height, 1);  // the bottom edge stays at 6
  rectSetTopLeft(e, {-1, 0});
  // x = -1 now goes with a width of 5, and y = 0 with a height of 6.
  EXPECT_EQ(e.x + e.width, 4);
  EXPECT_EQ(e.y + e.height, 6);
}

TEST(GeometryValuesTest, Vector3DCases) {
  Vector3DValues v{3, 4, 0, 7};
  EXPECT_EQ(vector3DNormalize(v), 5);
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_DOUBLE_EQ(v.y, 0.8);
  EXPECT_EQ(v.w, 7);
  Vector3DValues zero{};
  // The zero vector returns length 0 and is left alone, so no division by zero puts NaN into it.
  EXPECT_EQ(vector3DNormalize(zero), 0);
  EXPECT_EQ(zero.x, 0);
  EXPECT_FALSE(std::isnan(zero.x));

  Vector3DValues c = vector3DCross({1, 0, 0, 0}, {0, 1, 0, 0});
  EXPECT_EQ(c.z, 1);
  EXPECT_EQ(c.w, 1);

  Vector3DValues p{2, 4, 6, 2};
  vector3DProject(p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.z, 3);
  // w is kept after the division, so a second call would divide by 2 again.
  EXPECT_EQ(p.w, 2);
  Vector3DValues w0{1, 0, -1, 0};
  vector3DProject(w0);  // w = 0 is not guarded, as intended
  // Plain IEEE division by zero: 1/0 is infinity, 0/0 is NaN and -1/0 is negative infinity.
  EXPECT_EQ(w0.x, kInf);
  EXPECT_TRUE(std::isnan(w0.y));
  EXPECT_EQ(w0.z, -kInf);

  // The w values differ by 9, far beyond the tolerance, and only the last argument decides whether
  // that counts.
  EXPECT_TRUE(vector3DNearEquals({1, 2, 3, 0}, {1.05, 2, 3, 9}, 0.1, false));
  EXPECT_FALSE(vector3DNearEquals({1, 2, 3, 0}, {1.05, 2, 3, 9}, 0.1, true));
  EXPECT_FALSE(vector3DNearEquals({1, 2, 3, 0}, {1.1, 2, 3, 0}, 0.1, false));  // strict tolerance

  // A vector whose cosine with itself rounds above 1: NaN without the clamp, 0 with it.
  Vector3DValues odd{0.1, 0.7, 0.3, 0};
  bool found = false;
  // Which vectors round this way depends on the last bit of the arithmetic, so one is searched for
  // and not written down. The cosine is computed as the dot product over the product of the two
  // lengths, and the first value above 1 ends the search.
  for (int i = 1; i < 2000 && !found; ++i) {
    Vector3DValues t{0.001 * i, 0.37 * i, 1.0 / i, 0};
    double cosine = (t.x * t.x + t.y * t.y + t.z * t.z) / (vector3DLength(t) * vector3DLength(t));
    if (cosine > 1) {
      odd = t;
      found = true;
    }
  }
  // Without such a vector the next two checks would prove nothing about the clamp, so the test
  // stops here.
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::isnan(vector3DAngleBetween(odd, odd, false)));
  EXPECT_EQ(vector3DAngleBetween(odd, odd, true), 0);
  // The clamp limits the range only: a zero-length vector still gives 0 / 0, and that NaN must
  // come through.
  EXPECT_TRUE(std::isnan(vector3DAngleBetween(odd, {0, 0, 0, 0}, true)));
  // The second vector has length 2, which divides out and leaves the right angle.
  EXPECT_DOUBLE_EQ(vector3DAngleBetween({1, 0, 0, 0}, {0, 2, 0, 0}, true), kPi / 2);
}

}  // namespace
}  // namespace qz::geom
