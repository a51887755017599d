// The compiled bodies of the geometry value classes (geom.as): each reads the
// Number slots it needs into GeometryValues, computes there and stores back.
// A null object argument that a body dereferences raises TypeError 1009, as
// compiled code does; nothing else raises.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <initializer_list>
#include <string>

#include "apilib/ColorTransform.h"
#include "apilib/Matrix.h"
#include "apilib/Orientation3D.h"
#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib/Vector3D.h"
#include "display/api/ApiObjects.h"
#include "display/api/GeometryValues.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

// Slot 0 of argv holds the class itself and the numbers follow from slot 1, while n counts the
// numbers alone: for {3, 4} argv starts with class, 3, 4 and n is 2. The array has room for eight
// numbers, as many as a ColorTransform takes, so no caller may pass more.
ScriptObject* newObjectOf(ClassClosure* cls, std::initializer_list<double> args, MethodEnv* env) {
  ScriptValue argv[9] = {objectToValue(cls)};
  int32_t n = 0;
  for (double d : args) argv[++n] = doubleToValue(env->core(), d);
  return valueObject(cls->construct(n, argv));
}

// Looks the class up by its index through the environment and leaves the construction to
// newObjectOf, so the limit of eight numbers holds here too.
ScriptObject* newApiObject(MethodEnv* env, int32_t classIndex, std::initializer_list<double> args) {
  return newObjectOf(apiBaseClass(env, classIndex), args, env);
}

// Does nothing for an object that exists. For a missing one the toplevel gets the null object
// value together with the argument's name, whatever pointer type the caller had. The cast needs an
// environment whose toplevel is the player's own.
void checkNullArgument(MethodEnv* env, const void* object, const char* name) {
  if (!object) static_cast<PlayerToplevel*>(env->toplevel())->checkNullArgument(kNullObjectValue, name);
}

}  // namespace qz

namespace qz::abc_apilib {
using namespace as;

namespace {

using geom::ColorTransformValues;
using geom::MatrixValues;
using geom::PointValues;
using geom::RectValues;
using geom::Vector3DValues;


// Turns the plain text that the geom functions build into a script string. It goes in as ASCII, so
// those texts must not hold other characters.
String* text(const std::string& s, MethodEnv* env) { return String::fromAscii(env->core(), s); }

// Each reads its fields through the handle: a null one raises 1009 in the running body.
PointValues pointOf(Point p) { return {p.x(), p.y()}; }

void storePoint(Point p, const PointValues& v) {
  p.x(v.x);
  p.y(v.y);
}

// Creates a script object, so a caller needs an open AotBody to pass in. The bodies below that
// only work on their own slots and plain numbers mostly do without one.
Point newPoint(AotBody& cx, const PointValues& v) { return Point::make(cx, v.x, v.y); }

// Writes into `output`, or into a new Point when it is null.
Point pointToOutput(AotBody& cx, const PointValues& v, Point output) {
  if (!output) return newPoint(cx, v);
  storePoint(output, v);
  return output;
}

// The braces fill MatrixValues by position, so the order a, b, c, d, tx, ty has to stay that of
// its fields. storeMatrix goes by name and does not depend on it.
MatrixValues matrixOf(Matrix m) { return {m.a(), m.b(), m.c(), m.d(), m.tx(), m.ty()}; }

void storeMatrix(Matrix m, const MatrixValues& v) {
  m.a(v.a);
  m.b(v.b);
  m.c(v.c);
  m.d(v.d);
  m.tx(v.tx);
  m.ty(v.ty);
}

RectValues rectOf(Rectangle r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Writes the four slots as they come. A negative width or height is stored unchanged, and the
// bodies below rely on that when an edge is moved past the opposite one.
void storeRect(Rectangle r, const RectValues& v) {
  r.x(v.x);
  r.y(v.y);
  r.width(v.width);
  r.height(v.height);
}

// An all-zero rectangle for the bodies that need somewhere to store a result; they overwrite it
// before handing it out.
Rectangle newRect(AotBody& cx) { return Rectangle::make(cx, 0, 0, 0, 0); }

// w travels along with the other three, so a body that must leave it alone has to carry it over
// itself, as scaleBy and negate do.
Vector3DValues vectorOf(Vector3D v) { return {v.x(), v.y(), v.z(), v.w()}; }

void storeVector(Vector3D v, const Vector3DValues& x) {
  v.x(x.x);
  v.y(x.y);
  v.z(x.z);
  v.w(x.w);
}

Vector3D newVector(AotBody& cx, const Vector3DValues& v) { return Vector3D::make(cx, v.x, v.y, v.z, v.w); }

// The same rule as pointToOutput: a given output is filled and returned as the same object, and a
// null one is replaced by a new vector. All four slots of the output are overwritten, w included.
Vector3D vectorToOutput(AotBody& cx, const Vector3DValues& v, Vector3D output) {
  if (!output) return newVector(cx, v);
  storeVector(output, v);
  return output;
}

// Filled by position, the four multipliers before the four offsets, each group in the order red,
// green, blue, alpha. This is also the order of the constructor's arguments.
ColorTransformValues colorOf(ColorTransform t) {
  return {t.redMultiplier(), t.greenMultiplier(), t.blueMultiplier(), t.alphaMultiplier(),
          t.redOffset(),     t.greenOffset(),     t.blueOffset(),     t.alphaOffset()};
}

void storeColor(ColorTransform t, const ColorTransformValues& v) {
  t.redMultiplier(v.redMultiplier);
  t.greenMultiplier(v.greenMultiplier);
  t.blueMultiplier(v.blueMultiplier);
  t.alphaMultiplier(v.alphaMultiplier);
  t.redOffset(v.redOffset);
  t.greenOffset(v.greenOffset);
  t.blueOffset(v.blueOffset);
  t.alphaOffset(v.alphaOffset);
}

}  // namespace

// ---- Point ---------------------------------------------------------------------------------------

void Point_ctor(Point self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  storePoint(self, {x_, y_});
}

double Point_get_length(Point self, MethodEnv*) { return geom::pointLength(pointOf(self)); }

Point Point_clone(Point self, MethodEnv* env) {
  AotBody cx(env);
  return newPoint(cx, pointOf(self));
}

// Both slots are read before either is written, and the point changes in place: (1, 2) offset by 3
// and 4 becomes (4, 6).
void Point_offset(Point self, double dx_, double dy_, MethodEnv*) {
  PointValues p = pointOf(self);
  storePoint(self, {p.x + dx_, p.y + dy_});
}

bool Point_equals(Point self, Point toCompare_, MethodEnv* env) {
  // toCompare_ may be null, and reading it must raise inside a running body, so the body is opened
  // before the first read.
  AotBody cx(env);
  PointValues a = pointOf(self), b = pointOf(toCompare_);
  // An exact comparison without tolerance. A point with a NaN coordinate is therefore unequal even
  // to itself, while 0 and -0 count as equal.
  return a.x == b.x && a.y == b.y;
}

Point Point_subtract(Point self, Point v_, MethodEnv* env) {
  // Neither operand changes; the difference goes into a new point. (5, 7) minus (2, 3) gives (3,
  // 4).
  AotBody cx(env);
  PointValues a = pointOf(self), b = pointOf(v_);
  return newPoint(cx, {a.x - b.x, a.y - b.y});
}

Point Point_add(Point self, Point v_, MethodEnv* env) {
  AotBody cx(env);
  PointValues a = pointOf(self), b = pointOf(v_);
  return newPoint(cx, {a.x + b.x, a.y + b.y});
}

Point Point_addToOutput(Point self, Point v_, Point output_, MethodEnv* env) {
  AotBody cx(env);
  // Both operands are copied to local values before the output is written, so output_ may be self
  // or v_ without spoiling the sum.
  PointValues a = pointOf(self), b = pointOf(v_);
  return pointToOutput(cx, {a.x + b.x, a.y + b.y}, output_);
}

Point Point_subtractToOutput(Point self, Point v_, Point output_, MethodEnv* env) {
  AotBody cx(env);
  PointValues a = pointOf(self), b = pointOf(v_);
  return pointToOutput(cx, {a.x - b.x, a.y - b.y}, output_);
}

void Point_normalize(Point self, double thickness_, MethodEnv*) {
  storePoint(self, geom::pointNormalize(pointOf(self), thickness_));
}

String* Point_toString(Point self, MethodEnv* env) {
  AotBody cx(env);
  return text(geom::pointText(pointOf(self)), env);
}

void Point_copyFrom(Point self, Point sourcePoint_, MethodEnv* env) {
  AotBody cx(env);
  // The source is read completely before self is written, so a null source raises with self
  // unchanged.
  storePoint(self, pointOf(sourcePoint_));
}

void Point_setTo(Point self, double xa_, double ya_, MethodEnv*) { storePoint(self, {xa_, ya_}); }

Point Point_static_interpolate(ClassClosure*, Point pt1_, Point pt2_, double f_, MethodEnv* env) {
  AotBody cx(env);
  PointValues a = pointOf(pt1_), b = pointOf(pt2_);
  return newPoint(cx, geom::pointInterpolate(a, b, f_));
}

Point Point_static_interpolateToOutput(ClassClosure*, Point pt1_, Point pt2_, double f_, Point output_,
                                       MethodEnv* env) {
  AotBody cx(env);
  PointValues a = pointOf(pt1_), b = pointOf(pt2_);
  // The interpolated value is complete before the output is stored, so either end point may serve
  // as the output.
  return pointToOutput(cx, geom::pointInterpolate(a, b, f_), output_);
}

double Point_static_distance(ClassClosure*, Point pt1_, Point pt2_, MethodEnv* env) {
  AotBody cx(env);
  PointValues a = pointOf(pt1_), b = pointOf(pt2_);
  return geom::pointDistance(a, b);
}

Point Point_static_polar(ClassClosure*, double len_, double angle_, MethodEnv* env) {
  AotBody cx(env);
  return newPoint(cx, geom::pointPolar(len_, angle_));
}

Point Point_static_polarToOutput(ClassClosure*, double len_, double angle_, Point output_, MethodEnv* env) {
  AotBody cx(env);
  return pointToOutput(cx, geom::pointPolar(len_, angle_), output_);
}

// ---- Matrix --------------------------------------------------------------------------------------

void Matrix_ctor(Matrix self, double a_, double b_, double c_, double d_, double tx_, double ty_, MethodEnv* env) {
  AotBody cx(env);
  // All six arguments are stored as given; a matrix that cannot be inverted is accepted here.
  storeMatrix(self, {a_, b_, c_, d_, tx_, ty_});
}

Matrix Matrix_clone(Matrix self, MethodEnv* env) {
  AotBody cx(env);
  MatrixValues m = matrixOf(self);
  // The copy is built through the class's own constructor with all six values, so later changes to
  // either matrix do not reach the other.
  return Matrix::make(cx, m.a, m.b, m.c, m.d, m.tx, m.ty);
}

void Matrix_concat(Matrix self, Matrix m_, MethodEnv* env) {
  AotBody cx(env);
  // Both matrices are copied out before the result is stored, so m.concat(m) works on the old
  // values on both sides. The operand order, self first, must stay, because matrix products depend
  // on it.
  storeMatrix(self, geom::matrixConcat(matrixOf(self), matrixOf(m_)));
}

void Matrix_invert(Matrix self, MethodEnv*) { storeMatrix(self, geom::matrixInvert(matrixOf(self))); }

// Relies on the default values of MatrixValues being those of the identity. Changing these
// defaults would change what script gets from this method.
void Matrix_identity(Matrix self, MethodEnv*) { storeMatrix(self, MatrixValues{}); }

void Matrix_createBox(Matrix self, double scaleX_, double scaleY_, double rotation_, double tx_, double ty_,
                      MethodEnv*) {
  // The old contents are not read: the box replaces all six values instead of being combined with
  // them. createGradientBox works the same way.
  storeMatrix(self, geom::matrixCreateBox(scaleX_, scaleY_, rotation_, tx_, ty_));
}

void Matrix_createGradientBox(Matrix self, double width_, double height_, double rotation_, double tx_, double ty_,
                              MethodEnv*) {
  storeMatrix(self, geom::matrixCreateGradientBox(width_, height_, rotation_, tx_, ty_));
}

void Matrix_rotate(Matrix self, double angle_, MethodEnv*) {
  storeMatrix(self, geom::matrixRotate(matrixOf(self), angle_));
}

void Matrix_translate(Matrix self, double dx_, double dy_, MethodEnv*) {
  // The offsets are added to tx and ty directly, so the matrix's own scale and rotation do not
  // affect them: with a = 2 and tx = 10, a dx of 5 gives tx = 15, not 20. The other four values
  // are stored back unchanged.
  MatrixValues m = matrixOf(self);
  m.tx += dx_;
  m.ty += dy_;
  storeMatrix(self, m);
}

void Matrix_scale(Matrix self, double sx_, double sy_, MethodEnv*) {
  storeMatrix(self, geom::matrixScale(matrixOf(self), sx_, sy_));
}

Point Matrix_deltaTransformPoint(Matrix self, Point point_, MethodEnv* env) {
  AotBody cx(env);
  // Differs from transformPoint only in the geom function it calls; reading the operands and
  // making the result are the same.
  return newPoint(cx, geom::matrixDeltaTransformPoint(matrixOf(self), pointOf(point_)));
}

Point Matrix_deltaTransformPointToOutput(Matrix self, Point point_, Point output_, MethodEnv* env) {
  AotBody cx(env);
  return pointToOutput(cx, geom::matrixDeltaTransformPoint(matrixOf(self), pointOf(point_)), output_);
}

Point Matrix_transformPoint(Matrix self, Point point_, MethodEnv* env) {
  AotBody cx(env);
  return newPoint(cx, geom::matrixTransformPoint(matrixOf(self), pointOf(point_)));
}

Point Matrix_transformPointToOutput(Matrix self, Point point_, Point output_, MethodEnv* env) {
  AotBody cx(env);
  // The point has been read and transformed before the output is written, so a point can be
  // transformed into itself by passing it as both arguments.
  return pointToOutput(cx, geom::matrixTransformPoint(matrixOf(self), pointOf(point_)), output_);
}

String* Matrix_toString(Matrix self, MethodEnv* env) {
  AotBody cx(env);
  return text(geom::matrixText(matrixOf(self)), env);
}

void Matrix_copyFrom(Matrix self, Matrix sourceMatrix_, MethodEnv* env) {
  AotBody cx(env);
  // A null source raises before any slot of self is written, so self is never left half copied.
  storeMatrix(self, matrixOf(sourceMatrix_));
}

void Matrix_setTo(Matrix self, double aa_, double ba_, double ca_, double da_, double txa_, double tya_, MethodEnv*) {
  storeMatrix(self, {aa_, ba_, ca_, da_, txa_, tya_});
}

// The vector is only touched for a row or column that exists.
void Matrix_copyRowTo(Matrix self, uint32_t row_, Vector3D vector3D_, MethodEnv* env) {
  AotBody cx(env);
  // The test has to come before the vector is read: for a row above 2 a null vector must not
  // raise. The row is unsigned, so one test covers the whole range of bad values.
  if (row_ > 2) return;
  // The copy starts from the vector's present values, so a component that the geom function leaves
  // alone is stored back as it was.
  Vector3DValues v = vectorOf(vector3D_);
  geom::matrixCopyRowTo(matrixOf(self), row_, v);
  storeVector(vector3D_, v);
}

void Matrix_copyColumnTo(Matrix self, uint32_t column_, Vector3D vector3D_, MethodEnv* env) {
  AotBody cx(env);
  // As in copyRowTo, a column above 2 returns before the vector is dereferenced.
  if (column_ > 2) return;
  Vector3DValues v = vectorOf(vector3D_);
  geom::matrixCopyColumnTo(matrixOf(self), column_, v);
  storeVector(vector3D_, v);
}

void Matrix_copyRowFrom(Matrix self, uint32_t row_, Vector3D vector3D_, MethodEnv* env) {
  AotBody cx(env);
  // The limit is 1 here but 2 in copyRowTo. The matrix stores six values, which make up two rows
  // of three; the third row is constant, so it can be read but not set. Row 2 is ignored, even
  // with a null vector.
  if (row_ > 1) return;
  // The present matrix is loaded first, so that the rest of it survives when all six values are
  // stored back.
  MatrixValues m = matrixOf(self);
  geom::matrixCopyRowFrom(m, row_, vectorOf(vector3D_));
  storeMatrix(self, m);
}

void Matrix_copyColumnFrom(Matrix self, uint32_t column_, Vector3D vector3D_, MethodEnv* env) {
  AotBody cx(env);
  // All three columns have stored values, so column 2, the translation, can be set, unlike row 2
  // in copyRowFrom.
  if (column_ > 2) return;
  MatrixValues m = matrixOf(self);
  geom::matrixCopyColumnFrom(m, column_, vectorOf(vector3D_));
  storeMatrix(self, m);
}

// ---- Rectangle -----------------------------------------------------------------------------------

void Rectangle_ctor(Rectangle self, double x_, double y_, double width_, double height_, MethodEnv* env) {
  AotBody cx(env);
  storeRect(self, {x_, y_, width_, height_});
}

double Rectangle_get_left(Rectangle self, MethodEnv*) { return self.x(); }

void Rectangle_set_left(Rectangle self, double value_, MethodEnv*) {
  // The setters for left, top and topLeft go through the whole rectangle, so every value that the
  // geom function adjusts along with the edge is stored.
  RectValues r = rectOf(self);
  geom::rectSetLeft(r, value_);
  storeRect(self, r);
}

double Rectangle_get_right(Rectangle self, MethodEnv*) {
  // There is no slot for the right edge; it is computed from the left one. With x = 10 and width =
  // 30 it is 40.
  return self.x() + self.width();
}

void Rectangle_set_right(Rectangle self, double value_, MethodEnv*) {
  // x stays and only the width changes. With x = 10 a value of 40 gives width 30, and a value of 4
  // gives -6, which is stored without clamping.
  self.width(value_ - self.x());
}

double Rectangle_get_top(Rectangle self, MethodEnv*) { return self.y(); }

void Rectangle_set_top(Rectangle self, double value_, MethodEnv*) {
  RectValues r = rectOf(self);
  geom::rectSetTop(r, value_);
  storeRect(self, r);
}

double Rectangle_get_bottom(Rectangle self, MethodEnv*) {
  return self.y() + self.height();
}

void Rectangle_set_bottom(Rectangle self, double value_, MethodEnv*) {
  // The counterpart of the right setter: y stays, and a value above the top edge leaves a negative
  // height.
  self.height(value_ - self.y());
}

Point Rectangle_get_topLeft(Rectangle self, MethodEnv* env) {
  AotBody cx(env);
  return newPoint(cx, {self.x(), self.y()});
}

void Rectangle_set_topLeft(Rectangle self, Point value_, MethodEnv* env) {
  AotBody cx(env);
  // The whole new rectangle is computed before storeRect, so a null point raises with self
  // unchanged.
  RectValues r = rectOf(self);
  geom::rectSetTopLeft(r, pointOf(value_));
  storeRect(self, r);
}

Point Rectangle_get_bottomRight(Rectangle self, MethodEnv* env) {
  AotBody cx(env);
  RectValues r = rectOf(self);
  return newPoint(cx, {r.x + r.width, r.y + r.height});
}

void Rectangle_set_bottomRight(Rectangle self, Point value_, MethodEnv* env) {
  AotBody cx(env);
  // The point is read first, so a null one raises before the width changes. The top left corner
  // stays: with x = 10 and y = 20, the point (50, 80) gives a size of 40 by 60.
  PointValues p = pointOf(value_);
  self.width(p.x - self.x());
  self.height(p.y - self.y());
}

Point Rectangle_get_size(Rectangle self, MethodEnv* env) {
  AotBody cx(env);
  return newPoint(cx, {self.width(), self.height()});
}

void Rectangle_set_size(Rectangle self, Point value_, MethodEnv* env) {
  AotBody cx(env);
  // The point's x and y are taken as width and height; the position stays. Reading the point first
  // keeps a null one from changing the width alone.
  PointValues p = pointOf(value_);
  self.width(p.x);
  self.height(p.y);
}

Rectangle Rectangle_clone(Rectangle self, MethodEnv* env) {
  AotBody cx(env);
  RectValues r = rectOf(self);
  return Rectangle::make(cx, r.x, r.y, r.width, r.height);
}

bool Rectangle_isEmpty(Rectangle self, MethodEnv*) { return geom::rectIsEmpty(rectOf(self)); }

void Rectangle_setEmpty(Rectangle self, MethodEnv*) { storeRect(self, RectValues{}); }

void Rectangle_inflate(Rectangle self, double dx_, double dy_, MethodEnv*) {
  RectValues r = rectOf(self);
  // Each side moves by the given amount, so the size grows by twice that and the centre stays: x =
  // 10, width = 20 and dx_ = 5 give x = 5 and width = 30. Negative amounts shrink, and below minus
  // half the size the width or height turns negative.
  storeRect(self, {r.x - dx_, r.y - dy_, r.width + 2 * dx_, r.height + 2 * dy_});
}

void Rectangle_inflatePoint(Rectangle self, Point point_, MethodEnv* env) {
  AotBody cx(env);
  PointValues p = pointOf(point_);
  // The point is unpacked here, so a null one raises in this body before self is touched; the
  // arithmetic is left to inflate.
  Rectangle_inflate(self, p.x, p.y, env);
}

void Rectangle_offset(Rectangle self, double dx_, double dy_, MethodEnv*) {
  // Only the position slots are written; width and height are not even read.
  self.x(self.x() + dx_);
  self.y(self.y() + dy_);
}

void Rectangle_offsetPoint(Rectangle self, Point point_, MethodEnv* env) {
  AotBody cx(env);
  PointValues p = pointOf(point_);
  Rectangle_offset(self, p.x, p.y, env);
}

bool Rectangle_contains(Rectangle self, double x_, double y_, MethodEnv*) {
  return geom::rectContains(rectOf(self), x_, y_);
}

bool Rectangle_containsPoint(Rectangle self, Point point_, MethodEnv* env) {
  AotBody cx(env);
  PointValues p = pointOf(point_);
  return geom::rectContains(rectOf(self), p.x, p.y);
}

bool Rectangle_containsRect(Rectangle self, Rectangle rect_, MethodEnv* env) {
  AotBody cx(env);
  return geom::rectContainsRect(rectOf(self), rectOf(rect_));
}

Rectangle Rectangle__intersection(Rectangle self, Rectangle toIntersect_, Rectangle output_, MethodEnv* env) {
  // The common part of intersection and intersectionToOutput. output_ must exist, as it is written
  // without a test; both callers make a rectangle when script gave none. It may be one of the
  // operands, because they are read before it is written.
  AotBody cx(env);
  RectValues r = rectOf(self);
  RectValues result;  // the zero rectangle: an empty self with a null argument is no error
  if (!geom::rectIsEmpty(r)) result = geom::rectIntersection(r, rectOf(toIntersect_));
  storeRect(output_, result);
  return output_;
}

Rectangle Rectangle_intersection(Rectangle self, Rectangle toIntersect_, MethodEnv* env) {
  AotBody cx(env);
  return Rectangle__intersection(self, toIntersect_, newRect(cx), env);
}

Rectangle Rectangle_intersectionToOutput(Rectangle self, Rectangle toIntersect_, Rectangle output_, MethodEnv* env) {
  AotBody cx(env);
  // A missing output is replaced here, before the shared function needs it. With a given one, the
  // same object is returned to script.
  return Rectangle__intersection(self, toIntersect_, output_ ? output_ : newRect(cx), env);
}

bool Rectangle_intersects(Rectangle self, Rectangle toIntersect_, MethodEnv* env) {
  AotBody cx(env);
  RectValues r = rectOf(self);
  // The same short cut as in _intersection: an empty self answers false without reading the
  // argument, so a null argument raises only when self has an area to test.
  if (geom::rectIsEmpty(r)) return false;
  return geom::rectIntersects(r, rectOf(toIntersect_));
}

Rectangle Rectangle__union(Rectangle self, Rectangle toUnion_, Rectangle output_, MethodEnv* env) {
  AotBody cx(env);
  RectValues r = rectOf(self);
  // An empty self copies the argument, which must then exist.
  storeRect(output_, geom::rectUnion(r, rectOf(toUnion_)));
  return output_;
}

Rectangle Rectangle_union(Rectangle self, Rectangle toUnion_, MethodEnv* env) {
  AotBody cx(env);
  return Rectangle__union(self, toUnion_, newRect(cx), env);
}

Rectangle Rectangle_unionToOutput(Rectangle self, Rectangle toUnion_, Rectangle output_, MethodEnv* env) {
  AotBody cx(env);
  // Supplies the output that _union, like _intersection, expects to exist.
  return Rectangle__union(self, toUnion_, output_ ? output_ : newRect(cx), env);
}

bool Rectangle_equals(Rectangle self, Rectangle toCompare_, MethodEnv* env) {
  AotBody cx(env);
  RectValues a = rectOf(self), b = rectOf(toCompare_);
  // Compares the four stored values exactly, not the area covered: two empty rectangles at
  // different positions are unequal, and a NaN anywhere makes the answer false.
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

String* Rectangle_toString(Rectangle self, MethodEnv* env) {
  AotBody cx(env);
  return text(geom::rectText(rectOf(self)), env);
}

void Rectangle_copyFrom(Rectangle self, Rectangle sourceRect_, MethodEnv* env) {
  AotBody cx(env);
  storeRect(self, rectOf(sourceRect_));
}

void Rectangle_setTo(Rectangle self, double xa_, double ya_, double widtha_, double heighta_, MethodEnv*) {
  storeRect(self, {xa_, ya_, widtha_, heighta_});
}

// ---- Vector3D ------------------------------------------------------------------------------------

void Vector3D_ctor(Vector3D self, double x_, double y_, double z_, double w_, MethodEnv* env) {
  AotBody cx(env);
  storeVector(self, {x_, y_, z_, w_});
}

// The axes are made by the class itself, before anything else can ask for it.
void Vector3D_cinit(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  Vector3DClass vector3D(self);
  // The class is still being set up, so the axes are constructed from the closure passed in as
  // self. Each gets its w of 0 explicitly, and the three slots are filled in the order X, Y, Z.
  vector3D.X_AXIS(Vector3D(valueObject(cx.construct(self, 1.0, 0.0, 0.0, 0.0))));
  vector3D.Y_AXIS(Vector3D(valueObject(cx.construct(self, 0.0, 1.0, 0.0, 0.0))));
  vector3D.Z_AXIS(Vector3D(valueObject(cx.construct(self, 0.0, 0.0, 1.0, 0.0))));
}

double Vector3D_get_length(Vector3D self, MethodEnv*) { return geom::vector3DLength(vectorOf(self)); }

double Vector3D_get_lengthSquared(Vector3D self, MethodEnv*) {
  Vector3DValues v = vectorOf(self);
  // w does not count: (1, 2, 2) gives 9, whatever its w is.
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

Vector3D Vector3D_clone(Vector3D self, MethodEnv* env) {
  AotBody cx(env);
  return newVector(cx, vectorOf(self));
}

double Vector3D_dotProduct(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  // The product of the first three components only; w is ignored on both sides. (1, 2, 3) and (4,
  // 5, 6) give 4 + 10 + 18 = 32.
  return u.x * v.x + u.y * v.y + u.z * v.z;
}

Vector3D Vector3D_crossProduct(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  // The operand order matters: exchanging self and a_ turns the result around.
  return newVector(cx, geom::vector3DCross(vectorOf(self), vectorOf(a_)));
}

Vector3D Vector3D_crossProductToOutput(Vector3D self, Vector3D a_, Vector3D output_, MethodEnv* env) {
  AotBody cx(env);
  return vectorToOutput(cx, geom::vector3DCross(vectorOf(self), vectorOf(a_)), output_);
}

double Vector3D_normalize(Vector3D self, MethodEnv*) {
  Vector3DValues v = vectorOf(self);
  // The geom function changes the local copy, so the vector in script only changes through the
  // store that follows. Its return value is passed on to script as it is.
  double n = geom::vector3DNormalize(v);
  storeVector(self, v);
  return n;
}

void Vector3D_scaleBy(Vector3D self, double s_, MethodEnv*) {
  Vector3DValues v = vectorOf(self);
  // w is left out of the scaling and stored back unchanged.
  storeVector(self, {v.x * s_, v.y * s_, v.z * s_, v.w});
}

void Vector3D_incrementBy(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  // Only x, y and z are summed; self keeps its own w and that of a_ is dropped. add differs here:
  // its result has a w of 0.
  storeVector(self, {u.x + v.x, u.y + v.y, u.z + v.z, u.w});
}

void Vector3D_decrementBy(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  storeVector(self, {u.x - v.x, u.y - v.y, u.z - v.z, u.w});
}

Vector3D Vector3D_add(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  // The result's w is 0 even when both operands have another one, so a.add(b) and a.incrementBy(b)
  // can differ in w.
  return newVector(cx, {u.x + v.x, u.y + v.y, u.z + v.z, 0});
}

Vector3D Vector3D_addToOutput(Vector3D self, Vector3D a_, Vector3D output_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  // The operands are read first, so output_ may be either of them. Its w is then overwritten with
  // 0 as well.
  return vectorToOutput(cx, {u.x + v.x, u.y + v.y, u.z + v.z, 0}, output_);
}

Vector3D Vector3D_subtract(Vector3D self, Vector3D a_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  return newVector(cx, {u.x - v.x, u.y - v.y, u.z - v.z, 0});
}

Vector3D Vector3D_subtractToOutput(Vector3D self, Vector3D a_, Vector3D output_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(a_);
  return vectorToOutput(cx, {u.x - v.x, u.y - v.y, u.z - v.z, 0}, output_);
}

void Vector3D_negate(Vector3D self, MethodEnv*) {
  Vector3DValues v = vectorOf(self);
  // The sign changes in x, y and z only: (1, -2, 3) with w = 4 becomes (-1, 2, -3) with w = 4.
  storeVector(self, {-v.x, -v.y, -v.z, v.w});
}

bool Vector3D_equals(Vector3D self, Vector3D toCompare_, bool allFour_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues u = vectorOf(self), v = vectorOf(toCompare_);
  // w takes part only when allFour_ is set. The comparison is exact; nearEquals is the one with a
  // tolerance.
  return u.x == v.x && u.y == v.y && u.z == v.z && (!allFour_ || u.w == v.w);
}

bool Vector3D_nearEquals(Vector3D self, Vector3D toCompare_, double tolerance_, bool allFour_, MethodEnv* env) {
  AotBody cx(env);
  return geom::vector3DNearEquals(vectorOf(self), vectorOf(toCompare_), tolerance_, allFour_);
}

void Vector3D_project(Vector3D self, MethodEnv*) {
  Vector3DValues v = vectorOf(self);
  geom::vector3DProject(v);
  storeVector(self, v);
}

String* Vector3D_toString(Vector3D self, MethodEnv* env) {
  AotBody cx(env);
  return text(geom::vector3DText(vectorOf(self)), env);
}

void Vector3D_copyFrom(Vector3D self, Vector3D sourceVector3D_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues v = vectorOf(sourceVector3D_);
  // The source's w is replaced by that of self before the store, so copying (1, 2, 3) with w = 9
  // into a vector with w = 4 leaves w at 4. clone, in contrast, takes w along.
  v.w = self.w();
  storeVector(self, v);
}

void Vector3D_setTo(Vector3D self, double xa_, double ya_, double za_, MethodEnv*) {
  // The three slots are written directly instead of through storeVector, which would also need a
  // value for w; w keeps what it had.
  self.x(xa_);
  self.y(ya_);
  self.z(za_);
}

double Vector3D_static_angleBetween(ClassClosure*, Vector3D a_, Vector3D b_, MethodEnv* env) {
  AotBody cx(env);
  // Both vectors are read before the compatibility flag, so a null one raises first. The flag is
  // asked for on each call, because the answer depends on the code that is calling.
  Vector3DValues a = vectorOf(a_), b = vectorOf(b_);
  // The calling code's compatibility answer holds the cosine in [-1, 1].
  const bool clamp = currentBehaviorFlag(env->core(), kBehaviorWatson);
  return geom::vector3DAngleBetween(a, b, clamp);
}

double Vector3D_static_distance(ClassClosure*, Vector3D pt1_, Vector3D pt2_, MethodEnv* env) {
  AotBody cx(env);
  Vector3DValues a = vectorOf(pt1_), b = vectorOf(pt2_);
  // The difference is given a w of 0, so the w values of the two points cannot influence the
  // distance: (4, 6, 3) and (1, 2, 3) differ by (3, 4, 0), which has the length 5.
  return geom::vector3DLength({a.x - b.x, a.y - b.y, a.z - b.z, 0});
}

// ---- ColorTransform ------------------------------------------------------------------------------

void ColorTransform_ctor(ColorTransform self, double redMultiplier_, double greenMultiplier_, double blueMultiplier_,
                         double alphaMultiplier_, double redOffset_, double greenOffset_, double blueOffset_,
                         double alphaOffset_, MethodEnv* env) {
  AotBody cx(env);
  storeColor(self, {redMultiplier_, greenMultiplier_, blueMultiplier_, alphaMultiplier_, redOffset_, greenOffset_,
                    blueOffset_, alphaOffset_});
}

uint32_t ColorTransform_get_color(ColorTransform self, MethodEnv*) {
  return geom::colorTransformColor(colorOf(self));
}

void ColorTransform_set_color(ColorTransform self, uint32_t newColor_, MethodEnv*) {
  // The present values are loaded first, so whatever the colour change does not set is stored back
  // as it was.
  ColorTransformValues t = colorOf(self);
  geom::colorTransformSetColor(t, newColor_);
  storeColor(self, t);
}

void ColorTransform_concat(ColorTransform self, ColorTransform second_, MethodEnv* env) {
  AotBody cx(env);
  // Both transforms are copied out before self is written, so a transform can be concatenated with
  // itself. Self is the first operand and receives the result, while second_ stays unchanged.
  storeColor(self, geom::colorTransformConcat(colorOf(self), colorOf(second_)));
}

String* ColorTransform_toString(ColorTransform self, MethodEnv* env) {
  AotBody cx(env);
  return text(geom::colorTransformText(colorOf(self)), env);
}

// ---- Orientation3D -------------------------------------------------------------------------------

void Orientation3D_ctor(Orientation3D, MethodEnv*) {}

}  // namespace qz::abc_apilib

#endif  // the API block
