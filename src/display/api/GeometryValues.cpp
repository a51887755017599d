/*
 * Does the arithmetic on plain double structs for 2D matrices, points, rectangles, 3D vectors and
 * colour transforms, and writes them as text. No state is kept between calls: a function either
 * returns a new value or changes the struct it was passed by reference. Rectangle functions build
 * on scriptMin and scriptMax so that NaN and signed zeros come out by script rules, and the text
 * functions format their numbers through numberText. Many branches exist for NaN, zero or infinite
 * input, so the form of a comparison matters as much as its operands.
 */
#include "display/api/GeometryValues.h"

#include <cmath>

#include "vm/core/ValueConversions.h"
#include "vm/numbers/NumberFormat.h"

namespace qz::geom {

namespace {

// Math.min and Math.max: NaN wins, and -0 is below +0.
double scriptMin(double x, double y) {
  // Must come first: a comparison with NaN is false, so the last line would return y and lose a
  // NaN in x.
  if (std::isnan(x) || std::isnan(y)) return NAN;
  // -0 and +0 compare equal, so the sign bit has to pick the result: scriptMin(-0, +0) and
  // scriptMin(+0, -0) both give -0.
  if (x == 0 && y == 0) return std::signbit(x) ? x : y;
  return x < y ? x : y;
}

double scriptMax(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return NAN;
  // Mirror of scriptMin: if x carries the sign bit, y is returned, which is -0 only when both are.
  if (x == 0 && y == 0) return std::signbit(x) ? y : x;
  return x > y ? x : y;
}

}  // namespace

// ---- Matrix --------------------------------------------------------------------------------------

MatrixValues matrixConcat(const MatrixValues& m, const MatrixValues& n) {
  // With no skew on either side the cross products are left out. They would not always be
  // harmless: an infinite scale times a zero skew is NaN.
  if (m.b == 0 && m.c == 0 && n.b == 0 && n.c == 0)
    return {m.a * n.a, 0, 0, m.d * n.d, m.tx * n.a + n.tx, m.ty * n.d + n.ty};
  // + 0 turns a -0 into +0, as the compiled class does.
  return {m.a * n.a + m.b * n.c,           m.a * n.b + m.b * n.d + 0,         m.c * n.a + m.d * n.c + 0,
          m.c * n.b + m.d * n.d,           m.tx * n.a + m.ty * n.c + n.tx,     m.tx * n.b + m.ty * n.d + n.ty};
}

MatrixValues matrixInvert(const MatrixValues& m) {
  if (m.b == 0 && m.c == 0) {
    // No zero test: a zero scale gives an infinite element, as intended.
    double a = 1 / m.a, d = 1 / m.d;
    // The translation is undone in scaled units: a = 2, tx = 10 gives a = 0.5, tx = -5.
    return {a, 0, 0, d, -a * m.tx, -d * m.ty};
  }
  double det = m.a * m.d - m.b * m.c;
  // Only an exact zero counts as singular. A tiny determinant is still inverted, and a NaN one
  // passes the test and spreads into the result.
  if (det == 0) return MatrixValues{};
  double k = 1 / det;
  MatrixValues r;
  r.a = m.d * k;
  r.b = -m.b * k;
  r.c = -m.c * k;
  r.d = m.a * k;
  // Uses the elements of r just computed, so it has to follow them: the inverse translation is the
  // old one sent through the inverted linear part and negated.
  r.tx = -(r.a * m.tx + r.c * m.ty);
  r.ty = -(r.b * m.tx + r.d * m.ty);
  return r;
}

// Same as following m with a rotation by angle in radians. The translation turns too: tx = 10, ty
// = 0 after a quarter turn is about tx = 0, ty = 10.
MatrixValues matrixRotate(const MatrixValues& m, double angle) {
  double cs = std::cos(angle), sn = std::sin(angle);
  return {cs * m.a - sn * m.b,   sn * m.a + cs * m.b,   cs * m.c - sn * m.d,
          sn * m.c + cs * m.d,   cs * m.tx - sn * m.ty, sn * m.tx + cs * m.ty};
}

// Scales the output of m, so sx multiplies what feeds x (a, c, tx) and sy what feeds y (b, d, ty).
MatrixValues matrixScale(const MatrixValues& m, double sx, double sy) {
  return {m.a * sx, m.b * sy, m.c * sx, m.d * sy, m.tx * sx, m.ty * sy};
}

// Rotation first, then scale, then translation: b takes scaleY and c takes scaleX. With unequal
// scales, the other order would give a different matrix.
MatrixValues matrixCreateBox(double scaleX, double scaleY, double rotation, double tx, double ty) {
  double cs = std::cos(rotation), sn = std::sin(rotation);
  return {cs * scaleX, sn * scaleY, -sn * scaleX, cs * scaleY, tx, ty};
}

MatrixValues matrixCreateGradientBox(double width, double height, double rotation, double tx, double ty) {
  // The translation goes to the middle of the box, not its corner: tx = 10 with width 200 gives
  // 110. A width of 1638.4 gives scale 1.
  return matrixCreateBox(width / 1638.4, height / 1638.4, rotation, tx + width / 2, ty + height / 2);
}

// The two products are added before the translation. Regrouping the sum can change the last bits
// of the result.
PointValues matrixTransformPoint(const MatrixValues& m, const PointValues& p) {
  return {m.tx + (p.x * m.a + p.y * m.c), m.ty + (p.y * m.d + p.x * m.b)};
}

// Leaves out tx and ty, so it suits distances and directions, not positions.
PointValues matrixDeltaTransformPoint(const MatrixValues& m, const PointValues& p) {
  return {p.x * m.a + p.y * m.c, p.y * m.d + p.x * m.b};
}

// The rows of the 3x3 form are (a, c, tx), (b, d, ty) and the constant (0, 0, 1).
bool matrixCopyRowTo(const MatrixValues& m, unsigned row, Vector3DValues& v) {
  switch (row) {
    case 0: v.x = m.a, v.y = m.c, v.z = m.tx; return true;
    case 1: v.x = m.b, v.y = m.d, v.z = m.ty; return true;
    case 2: v.x = 0, v.y = 0, v.z = 1; return true;
    default: return false;
  }
}

bool matrixCopyColumnTo(const MatrixValues& m, unsigned column, Vector3DValues& v) {
  switch (column) {
    case 0: v.x = m.a, v.y = m.b, v.z = 0; return true;
    case 1: v.x = m.c, v.y = m.d, v.z = 0; return true;
    case 2: v.x = m.tx, v.y = m.ty, v.z = 1; return true;
    default: return false;
  }
}

// The bottom row is constant and has no fields to store into, so row 2 returns false and leaves m
// as it was.
bool matrixCopyRowFrom(MatrixValues& m, unsigned row, const Vector3DValues& v) {
  switch (row) {
    case 0: m.a = v.x, m.c = v.y, m.tx = v.z; return true;
    case 1: m.b = v.x, m.d = v.y, m.ty = v.z; return true;
    default: return false;
  }
}

// v.z is ignored, as it would land in the constant bottom row.
bool matrixCopyColumnFrom(MatrixValues& m, unsigned column, const Vector3DValues& v) {
  switch (column) {
    case 0: m.a = v.x, m.b = v.y; return true;
    case 1: m.c = v.x, m.d = v.y; return true;
    case 2: m.tx = v.x, m.ty = v.y; return true;
    default: return false;
  }
}

// ---- Point ---------------------------------------------------------------------------------------

double pointLength(const PointValues& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

PointValues pointNormalize(const PointValues& p, double thickness) {
  double length = pointLength(p);
  // Written as a negated test so that a NaN length is caught along with zero; both return p
  // unchanged. Otherwise (3, 4) with thickness 10 has length 5, k = 2 and gives (6, 8).
  if (!(length > 0)) return p;
  double k = thickness / length;
  return {p.x * k, p.y * k};
}

PointValues pointInterpolate(const PointValues& p1, const PointValues& p2, double f) {
  return {p2.x + (p1.x - p2.x) * f, p2.y + (p1.y - p2.y) * f};
}

double pointDistance(const PointValues& p1, const PointValues& p2) {
  return pointLength({p1.x - p2.x, p1.y - p2.y});
}

PointValues pointPolar(double length, double angle) { return {length * std::cos(angle), length * std::sin(angle)}; }

// ---- Rectangle -----------------------------------------------------------------------------------

bool rectIsEmpty(const RectValues& r) { return r.width <= 0 || r.height <= 0; }

// Left and top edges are inside, right and bottom are outside: x = 0, width = 10 holds 0 but not
// 10. A NaN anywhere gives false.
bool rectContains(const RectValues& r, double px, double py) {
  return r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height;
}

bool rectContainsRect(const RectValues& r, const RectValues& s) {
  double right = r.x + r.width, bottom = r.y + r.height;
  double sRight = s.x + s.width, sBottom = s.y + s.height;
  // Right and bottom edges may coincide, but s must start before them and end after the left and
  // top of r. For r from 0 to 10, a zero-width s fits at 5 but not at 0 or 10.
  return s.y >= r.y && r.x <= s.x && s.x < right && s.y < bottom && r.x < sRight && sRight <= right &&
         r.y < sBottom && sBottom <= bottom;
}

RectValues rectUnion(const RectValues& r, const RectValues& s) {
  // Tested first, so when both are empty the result is s, with its own position and size.
  if (rectIsEmpty(r)) return s;
  if (rectIsEmpty(s)) return r;
  double left = scriptMin(r.x, s.x), top = scriptMin(r.y, s.y);
  double right = scriptMax(r.x + r.width, s.x + s.width), bottom = scriptMax(r.y + r.height, s.y + s.height);
  return {left, top, right - left, bottom - top};
}

RectValues rectIntersection(const RectValues& r, const RectValues& s) {
  if (rectIsEmpty(r) || rectIsEmpty(s)) return RectValues{};
  double left = scriptMax(r.x, s.x), top = scriptMax(r.y, s.y);
  double right = scriptMin(r.x + r.width, s.x + s.width), bottom = scriptMin(r.y + r.height, s.y + s.height);
  RectValues out{left, top, right - left, bottom - top};
  // Rectangles that only touch give a width or height of 0 and so the all-zero rectangle. NaN
  // sizes fail both tests and are returned.
  if (out.width <= 0 || out.height <= 0) return RectValues{};
  return out;
}

bool rectIntersects(const RectValues& r, const RectValues& s) {
  if (rectIsEmpty(r) || rectIsEmpty(s)) return false;
  // Same overlap as in rectIntersection: edges meeting at 10 give 10 - 10 = 0, which does not
  // intersect.
  if (scriptMin(r.x + r.width, s.x + s.width) - scriptMax(r.x, s.x) <= 0) return false;
  if (scriptMin(r.y + r.height, s.y + s.height) - scriptMax(r.y, s.y) <= 0) return false;
  return true;  // a NaN difference counts as intersecting
}

void rectSetLeft(RectValues& r, double v) {
  // Keeps the right edge in place and needs the old x, so it comes before the assignment. x = 10,
  // width = 20 moved to 15 leaves width 15; moving past the right edge makes the width negative.
  r.width += r.x - v;
  r.x = v;
}

void rectSetTop(RectValues& r, double v) {
  r.height += r.y - v;
  r.y = v;
}

void rectSetTopLeft(RectValues& r, const PointValues& p) {
  // Both sizes are corrected from the old corner before it is overwritten, which keeps the bottom
  // right corner fixed.
  r.width += r.x - p.x;
  r.height += r.y - p.y;
  r.x = p.x;
  r.y = p.y;
}

// ---- Vector3D ------------------------------------------------------------------------------------

double vector3DLength(const Vector3DValues& v) {
  double sum = v.x * v.x + v.y * v.y + v.z * v.z;
  return sum <= 0 ? 0 : std::sqrt(sum);
}

double vector3DNormalize(Vector3DValues& v) {
  double n = vector3DLength(v);
  // Avoids 1 / 0, which would turn a zero vector into NaN. w is neither measured nor scaled.
  double k = n == 0 ? 0 : 1 / n;
  v.x *= k;
  v.y *= k;
  v.z *= k;
  return n;
}

// The result's w is set to 1, whatever w the operands have.
Vector3DValues vector3DCross(const Vector3DValues& u, const Vector3DValues& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 1};
}

bool vector3DNearEquals(const Vector3DValues& u, const Vector3DValues& v, double tolerance, bool allFour) {
  // The comparison is strict, so a tolerance of 0 rejects even identical vectors. The negated form
  // also rejects NaN.
  if (!(std::fabs(u.x - v.x) < tolerance && std::fabs(u.y - v.y) < tolerance && std::fabs(u.z - v.z) < tolerance))
    return false;
  return !allFour || std::fabs(u.w - v.w) < tolerance;
}

// w keeps its value, so a second call divides again.
void vector3DProject(Vector3DValues& v) {
  double k = 1 / v.w;  // no zero test: w = 0 gives infinite or NaN components, as intended
  v.x *= k;
  v.y *= k;
  v.z *= k;
}

double vector3DAngleBetween(const Vector3DValues& u, const Vector3DValues& v, bool clamp) {
  // A zero-length operand makes this 0 / 0. The NaN passes both clamp tests and acos returns NaN.
  double cosine = (u.x * v.x + u.y * v.y + u.z * v.z) / (vector3DLength(u) * vector3DLength(v));
  if (clamp) {
    if (cosine < -1) cosine = -1;
    if (cosine > 1) cosine = 1;
  }
  return std::acos(cosine);
}

// ---- ColorTransform ------------------------------------------------------------------------------

uint32_t colorTransformColor(const ColorTransformValues& t) {
  // Converted to unsigned so that negative offsets can be shifted. Wide values spill into the
  // neighbouring channel: a blue offset of 256 sets the lowest green bit.
  uint32_t r = uint32_t(doubleToInt32(t.redOffset)), g = uint32_t(doubleToInt32(t.greenOffset));
  uint32_t b = uint32_t(doubleToInt32(t.blueOffset));
  return (r << 16) | (g << 8) | b;
}

void colorTransformSetColor(ColorTransformValues& t, uint32_t color) {
  // With these multipliers at 0 the offsets alone decide the colour. For 0x123456 they become 18,
  // 52 and 86; bits above 24 are dropped.
  t.redMultiplier = t.greenMultiplier = t.blueMultiplier = 0;
  t.redOffset = (color >> 16) & 255;
  t.greenOffset = (color >> 8) & 255;
  t.blueOffset = color & 255;
}

// On a channel value s acts first and t on its result. With s = 2c + 10 and t = 0.5c + 3, the
// multiplier is 1 and the offset 3 + 0.5 * 10 = 8.
ColorTransformValues colorTransformConcat(const ColorTransformValues& t, const ColorTransformValues& s) {
  ColorTransformValues r;
  r.alphaOffset = t.alphaOffset + t.alphaMultiplier * s.alphaOffset;
  r.alphaMultiplier = t.alphaMultiplier * s.alphaMultiplier;
  r.redOffset = t.redOffset + t.redMultiplier * s.redOffset;
  r.redMultiplier = t.redMultiplier * s.redMultiplier;
  r.greenOffset = t.greenOffset + t.greenMultiplier * s.greenOffset;
  r.greenMultiplier = t.greenMultiplier * s.greenMultiplier;
  r.blueOffset = t.blueOffset + t.blueMultiplier * s.blueOffset;
  r.blueMultiplier = t.blueMultiplier * s.blueMultiplier;
  return r;
}

// ---- Text ----------------------------------------------------------------------------------------

std::string numberText(double v) {
  NumberText t = formatDouble(NumberFormatMode::Shortest, 15, v, 0);
  // Copied into a string of its own, since t ends with this call.
  return std::string(t.view());
}

std::string matrixText(const MatrixValues& m) {
  return "(a=" + numberText(m.a) + ", b=" + numberText(m.b) + ", c=" + numberText(m.c) + ", d=" + numberText(m.d) +
         ", tx=" + numberText(m.tx) + ", ty=" + numberText(m.ty) + ")";
}

std::string pointText(const PointValues& p) { return "(x=" + numberText(p.x) + ", y=" + numberText(p.y) + ")"; }

std::string rectText(const RectValues& r) {
  return "(x=" + numberText(r.x) + ", y=" + numberText(r.y) + ", w=" + numberText(r.width) +
         ", h=" + numberText(r.height) + ")";
}

std::string colorTransformText(const ColorTransformValues& t) {
  return "(redMultiplier=" + numberText(t.redMultiplier) + ", greenMultiplier=" + numberText(t.greenMultiplier) +
         ", blueMultiplier=" + numberText(t.blueMultiplier) + ", alphaMultiplier=" + numberText(t.alphaMultiplier) +
         ", redOffset=" + numberText(t.redOffset) + ", greenOffset=" + numberText(t.greenOffset) +
         ", blueOffset=" + numberText(t.blueOffset) + ", alphaOffset=" + numberText(t.alphaOffset) + ")";
}

// w is not part of the text.
std::string vector3DText(const Vector3DValues& v) {
  return "Vector3D(" + numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z) + ")";
}

}  // namespace qz::geom
