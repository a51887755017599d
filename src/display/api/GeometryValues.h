#pragma once
// The arithmetic of the script geometry classes Matrix, Point, Rectangle and
// Vector3D over plain doubles. The class bodies read an object's Number slots
// into these values, call one function and store the result back, so every
// rule (operation order, signed zeros, NaN) is decided here once.

#include <cstdint>
#include <string>

namespace qz::geom {

struct MatrixValues {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

struct PointValues {
  double x = 0, y = 0;
};

struct RectValues {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Vector3DValues {
  double x = 0, y = 0, z = 0, w = 0;
};

/// The eight Number properties of ColorTransform, in declaration order.
struct ColorTransformValues {
  double redMultiplier = 1, greenMultiplier = 1, blueMultiplier = 1, alphaMultiplier = 1;
  double redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;
};

// ---- Matrix ----
/// m followed by n.
MatrixValues matrixConcat(const MatrixValues& m, const MatrixValues& n);
/// A zero scale on an axis-aligned matrix gives an infinite element; a
/// singular general matrix becomes the identity.
MatrixValues matrixInvert(const MatrixValues& m);
MatrixValues matrixRotate(const MatrixValues& m, double angle);
MatrixValues matrixScale(const MatrixValues& m, double sx, double sy);
MatrixValues matrixCreateBox(double scaleX, double scaleY, double rotation, double tx, double ty);
MatrixValues matrixCreateGradientBox(double width, double height, double rotation, double tx, double ty);
PointValues matrixTransformPoint(const MatrixValues& m, const PointValues& p);
PointValues matrixDeltaTransformPoint(const MatrixValues& m, const PointValues& p);
/// Rows and columns of the 3x3 form into v (x, y, z; w untouched); false for
/// an index above 2 (nothing written).
bool matrixCopyRowTo(const MatrixValues& m, unsigned row, Vector3DValues& v);
bool matrixCopyColumnTo(const MatrixValues& m, unsigned column, Vector3DValues& v);
bool matrixCopyRowFrom(MatrixValues& m, unsigned row, const Vector3DValues& v);
bool matrixCopyColumnFrom(MatrixValues& m, unsigned column, const Vector3DValues& v);

// ---- Point ----
double pointLength(const PointValues& p);
PointValues pointNormalize(const PointValues& p, double thickness);
/// f = 1 gives p1, f = 0 gives p2.
PointValues pointInterpolate(const PointValues& p1, const PointValues& p2, double f);
double pointDistance(const PointValues& p1, const PointValues& p2);
PointValues pointPolar(double length, double angle);

// ---- Rectangle ----
bool rectIsEmpty(const RectValues& r);
bool rectContains(const RectValues& r, double px, double py);
bool rectContainsRect(const RectValues& r, const RectValues& inner);
/// Empty operands are handled as the classes' union does (an empty self
/// gives `other`, an empty `other` gives self).
RectValues rectUnion(const RectValues& r, const RectValues& other);
RectValues rectIntersection(const RectValues& r, const RectValues& other);
bool rectIntersects(const RectValues& r, const RectValues& other);
void rectSetLeft(RectValues& r, double v);
void rectSetTop(RectValues& r, double v);
void rectSetTopLeft(RectValues& r, const PointValues& p);

// ---- Vector3D ----
double vector3DLength(const Vector3DValues& v);
/// Scales x, y, z to unit length (zero stays zero); the old length.
double vector3DNormalize(Vector3DValues& v);
Vector3DValues vector3DCross(const Vector3DValues& u, const Vector3DValues& v);
bool vector3DNearEquals(const Vector3DValues& u, const Vector3DValues& v, double tolerance, bool allFour);
void vector3DProject(Vector3DValues& v);
/// With `clamp`, a cosine that rounding pushed past ±1 is held at ±1.
double vector3DAngleBetween(const Vector3DValues& u, const Vector3DValues& v, bool clamp);

// ---- ColorTransform ----
/// The offsets as one RGB word; they are not masked to 8 bits.
uint32_t colorTransformColor(const ColorTransformValues& t);
/// Offsets from the RGB word, red, green and blue multipliers 0, alpha kept.
void colorTransformSetColor(ColorTransformValues& t, uint32_t color);
/// t followed by second: offsets first, from t's values before the call.
ColorTransformValues colorTransformConcat(const ColorTransformValues& t, const ColorTransformValues& second);
std::string colorTransformText(const ColorTransformValues& t);

// ---- Text (numbers as Number's toString writes them) ----
std::string numberText(double v);
std::string matrixText(const MatrixValues& m);
std::string pointText(const PointValues& p);
std::string rectText(const RectValues& r);
std::string vector3DText(const Vector3DValues& v);

}  // namespace qz::geom
