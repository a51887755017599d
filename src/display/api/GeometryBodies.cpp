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
#include "apilib/geom_script.h"
#include "apilib_block.h"
#include "display/api/ApiObjects.h"
#include "display/api/GeometryValues.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

ScriptObject* newObjectOf(ClassClosure* cls, std::initializer_list<double> args, MethodEnv* env) {
  ScriptValue argv[9] = {objectToValue(cls)};
  int32_t n = 0;
  for (double d : args) argv[++n] = doubleToValue(env->core(), d);
  return valueObject(cls->construct(n, argv));
}

ScriptObject* newApiObject(MethodEnv* env, int32_t classIndex, std::initializer_list<double> args) {
  return newObjectOf(apiBaseClass(env, classIndex), args, env);
}

void checkNullArgument(MethodEnv* env, const void* object, const char* name) {
  if (!object) static_cast<PlayerToplevel*>(env->toplevel())->checkNullArgument(kNullObjectValue, name);
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

using geom::ColorTransformValues;
using geom::MatrixValues;
using geom::PointValues;
using geom::RectValues;
using geom::Vector3DValues;

// Behaviour bit of the calling code: Vector3D.angleBetween holds the cosine in [-1, 1].
constexpr uint32_t kBehaviorClampAngleCosine = 0x020000;

ScriptObject* need(ScriptObject* o, MethodEnv* env) {
  if (!o) aotThrowNullReference(env);
  return o;
}

ScriptObject* construct(ClassClosure* cls, std::initializer_list<double> args, MethodEnv* env) {
  return newObjectOf(cls, args, env);
}

ScriptObject* construct(int32_t classIndex, std::initializer_list<double> args, MethodEnv* env) {
  return newApiObject(env, classIndex, args);
}

String* text(const std::string& s, MethodEnv* env) { return String::fromAscii(env->core(), s); }

PointValues pointOf(ScriptObject* p, MethodEnv* env) {
  need(p, env);
  return {Point_::get_x(p), Point_::get_y(p)};
}

void storePoint(ScriptObject* p, const PointValues& v) {
  Point_::set_x(p, v.x);
  Point_::set_y(p, v.y);
}

ScriptObject* newPoint(const PointValues& v, MethodEnv* env) { return construct(kClass_Point, {v.x, v.y}, env); }

// Writes into `output`, or into a new Point when it is null.
ScriptObject* pointToOutput(const PointValues& v, ScriptObject* output, MethodEnv* env) {
  if (!output) return newPoint(v, env);
  storePoint(output, v);
  return output;
}

MatrixValues matrixOf(ScriptObject* m, MethodEnv* env) {
  need(m, env);
  using namespace Matrix_;
  return {get_a(m), get_b(m), get_c(m), get_d(m), get_tx(m), get_ty(m)};
}

void storeMatrix(ScriptObject* m, const MatrixValues& v) {
  using namespace Matrix_;
  set_a(m, v.a);
  set_b(m, v.b);
  set_c(m, v.c);
  set_d(m, v.d);
  set_tx(m, v.tx);
  set_ty(m, v.ty);
}

RectValues rectOf(ScriptObject* r, MethodEnv* env) {
  need(r, env);
  using namespace Rectangle_;
  return {get_x(r), get_y(r), get_width(r), get_height(r)};
}

void storeRect(ScriptObject* r, const RectValues& v) {
  using namespace Rectangle_;
  set_x(r, v.x);
  set_y(r, v.y);
  set_width(r, v.width);
  set_height(r, v.height);
}

ScriptObject* newRect(MethodEnv* env) { return construct(kClass_Rectangle, {0, 0, 0, 0}, env); }

Vector3DValues vectorOf(ScriptObject* v, MethodEnv* env) {
  need(v, env);
  using namespace Vector3D_;
  return {get_x(v), get_y(v), get_z(v), get_w(v)};
}

void storeVector(ScriptObject* v, const Vector3DValues& x) {
  using namespace Vector3D_;
  set_x(v, x.x);
  set_y(v, x.y);
  set_z(v, x.z);
  set_w(v, x.w);
}

ScriptObject* newVector(const Vector3DValues& v, MethodEnv* env) {
  return construct(kClass_Vector3D, {v.x, v.y, v.z, v.w}, env);
}

ScriptObject* vectorToOutput(const Vector3DValues& v, ScriptObject* output, MethodEnv* env) {
  if (!output) return newVector(v, env);
  storeVector(output, v);
  return output;
}

ColorTransformValues colorOf(ScriptObject* t, MethodEnv* env) {
  need(t, env);
  using namespace ColorTransform_;
  return {get_redMultiplier(t), get_greenMultiplier(t), get_blueMultiplier(t), get_alphaMultiplier(t),
          get_redOffset(t),     get_greenOffset(t),     get_blueOffset(t),     get_alphaOffset(t)};
}

void storeColor(ScriptObject* t, const ColorTransformValues& v) {
  using namespace ColorTransform_;
  set_redMultiplier(t, v.redMultiplier);
  set_greenMultiplier(t, v.greenMultiplier);
  set_blueMultiplier(t, v.blueMultiplier);
  set_alphaMultiplier(t, v.alphaMultiplier);
  set_redOffset(t, v.redOffset);
  set_greenOffset(t, v.greenOffset);
  set_blueOffset(t, v.blueOffset);
  set_alphaOffset(t, v.alphaOffset);
}

}  // namespace

void geom_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_Point, 0, {object});
  defineApiClass(self, env, kClass_Vector3D, 1, {object});
  defineApiClass(self, env, kClass_Matrix, 2, {object});
  defineApiClass(self, env, kClass_Rectangle, 3, {object});
  defineApiClass(self, env, kClass_ColorTransform, 4, {object});
  defineApiClass(self, env, kClass_Orientation3D, 5, {object});
}

// ---- Point ---------------------------------------------------------------------------------------

void Point_ctor(ScriptObject* self, double x_, double y_, MethodEnv* env) {
  AotFrame frame(env);
  storePoint(self, {x_, y_});
}

double Point_get_length(ScriptObject* self, MethodEnv* env) { return geom::pointLength(pointOf(self, env)); }

ScriptObject* Point_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint(pointOf(self, env), env);
}

void Point_offset(ScriptObject* self, double dx_, double dy_, MethodEnv* env) {
  PointValues p = pointOf(self, env);
  storePoint(self, {p.x + dx_, p.y + dy_});
}

bool Point_equals(ScriptObject* self, ScriptObject* toCompare_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(self, env), b = pointOf(toCompare_, env);
  return a.x == b.x && a.y == b.y;
}

ScriptObject* Point_subtract(ScriptObject* self, ScriptObject* v_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(self, env), b = pointOf(v_, env);
  return newPoint({a.x - b.x, a.y - b.y}, env);
}

ScriptObject* Point_add(ScriptObject* self, ScriptObject* v_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(self, env), b = pointOf(v_, env);
  return newPoint({a.x + b.x, a.y + b.y}, env);
}

ScriptObject* Point_addToOutput(ScriptObject* self, ScriptObject* v_, ScriptObject* output_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(self, env), b = pointOf(v_, env);
  return pointToOutput({a.x + b.x, a.y + b.y}, output_, env);
}

ScriptObject* Point_subtractToOutput(ScriptObject* self, ScriptObject* v_, ScriptObject* output_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(self, env), b = pointOf(v_, env);
  return pointToOutput({a.x - b.x, a.y - b.y}, output_, env);
}

void Point_normalize(ScriptObject* self, double thickness_, MethodEnv* env) {
  storePoint(self, geom::pointNormalize(pointOf(self, env), thickness_));
}

String* Point_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(geom::pointText(pointOf(self, env)), env);
}

void Point_copyFrom(ScriptObject* self, ScriptObject* sourcePoint_, MethodEnv* env) {
  AotFrame frame(env);
  storePoint(self, pointOf(sourcePoint_, env));
}

void Point_setTo(ScriptObject* self, double xa_, double ya_, MethodEnv*) { storePoint(self, {xa_, ya_}); }

ScriptObject* Point_static_interpolate(ClassClosure*, ScriptObject* pt1_, ScriptObject* pt2_, double f_,
                                       MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(pt1_, env), b = pointOf(pt2_, env);
  return newPoint(geom::pointInterpolate(a, b, f_), env);
}

ScriptObject* Point_static_interpolateToOutput(ClassClosure*, ScriptObject* pt1_, ScriptObject* pt2_, double f_,
                                               ScriptObject* output_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(pt1_, env), b = pointOf(pt2_, env);
  return pointToOutput(geom::pointInterpolate(a, b, f_), output_, env);
}

double Point_static_distance(ClassClosure*, ScriptObject* pt1_, ScriptObject* pt2_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues a = pointOf(pt1_, env), b = pointOf(pt2_, env);
  return geom::pointDistance(a, b);
}

ScriptObject* Point_static_polar(ClassClosure*, double len_, double angle_, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint(geom::pointPolar(len_, angle_), env);
}

ScriptObject* Point_static_polarToOutput(ClassClosure*, double len_, double angle_, ScriptObject* output_,
                                         MethodEnv* env) {
  AotFrame frame(env);
  return pointToOutput(geom::pointPolar(len_, angle_), output_, env);
}

// ---- Matrix --------------------------------------------------------------------------------------

void Matrix_ctor(ScriptObject* self, double a_, double b_, double c_, double d_, double tx_, double ty_,
                 MethodEnv* env) {
  AotFrame frame(env);
  storeMatrix(self, {a_, b_, c_, d_, tx_, ty_});
}

ScriptObject* Matrix_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MatrixValues m = matrixOf(self, env);
  return construct(kClass_Matrix, {m.a, m.b, m.c, m.d, m.tx, m.ty}, env);
}

void Matrix_concat(ScriptObject* self, ScriptObject* m_, MethodEnv* env) {
  AotFrame frame(env);
  storeMatrix(self, geom::matrixConcat(matrixOf(self, env), matrixOf(m_, env)));
}

void Matrix_invert(ScriptObject* self, MethodEnv* env) { storeMatrix(self, geom::matrixInvert(matrixOf(self, env))); }

void Matrix_identity(ScriptObject* self, MethodEnv*) { storeMatrix(self, MatrixValues{}); }

void Matrix_createBox(ScriptObject* self, double scaleX_, double scaleY_, double rotation_, double tx_, double ty_,
                      MethodEnv*) {
  storeMatrix(self, geom::matrixCreateBox(scaleX_, scaleY_, rotation_, tx_, ty_));
}

void Matrix_createGradientBox(ScriptObject* self, double width_, double height_, double rotation_, double tx_,
                              double ty_, MethodEnv*) {
  storeMatrix(self, geom::matrixCreateGradientBox(width_, height_, rotation_, tx_, ty_));
}

void Matrix_rotate(ScriptObject* self, double angle_, MethodEnv* env) {
  storeMatrix(self, geom::matrixRotate(matrixOf(self, env), angle_));
}

void Matrix_translate(ScriptObject* self, double dx_, double dy_, MethodEnv* env) {
  MatrixValues m = matrixOf(self, env);
  m.tx += dx_;
  m.ty += dy_;
  storeMatrix(self, m);
}

void Matrix_scale(ScriptObject* self, double sx_, double sy_, MethodEnv* env) {
  storeMatrix(self, geom::matrixScale(matrixOf(self, env), sx_, sy_));
}

ScriptObject* Matrix_deltaTransformPoint(ScriptObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint(geom::matrixDeltaTransformPoint(matrixOf(self, env), pointOf(point_, env)), env);
}

ScriptObject* Matrix_deltaTransformPointToOutput(ScriptObject* self, ScriptObject* point_, ScriptObject* output_,
                                                 MethodEnv* env) {
  AotFrame frame(env);
  return pointToOutput(geom::matrixDeltaTransformPoint(matrixOf(self, env), pointOf(point_, env)), output_, env);
}

ScriptObject* Matrix_transformPoint(ScriptObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint(geom::matrixTransformPoint(matrixOf(self, env), pointOf(point_, env)), env);
}

ScriptObject* Matrix_transformPointToOutput(ScriptObject* self, ScriptObject* point_, ScriptObject* output_,
                                            MethodEnv* env) {
  AotFrame frame(env);
  return pointToOutput(geom::matrixTransformPoint(matrixOf(self, env), pointOf(point_, env)), output_, env);
}

String* Matrix_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(geom::matrixText(matrixOf(self, env)), env);
}

void Matrix_copyFrom(ScriptObject* self, ScriptObject* sourceMatrix_, MethodEnv* env) {
  AotFrame frame(env);
  storeMatrix(self, matrixOf(sourceMatrix_, env));
}

void Matrix_setTo(ScriptObject* self, double aa_, double ba_, double ca_, double da_, double txa_, double tya_,
                  MethodEnv*) {
  storeMatrix(self, {aa_, ba_, ca_, da_, txa_, tya_});
}

// The vector is only touched for a row or column that exists.
void Matrix_copyRowTo(ScriptObject* self, uint32_t row_, ScriptObject* vector3D_, MethodEnv* env) {
  AotFrame frame(env);
  if (row_ > 2) return;
  Vector3DValues v = vectorOf(vector3D_, env);
  geom::matrixCopyRowTo(matrixOf(self, env), row_, v);
  storeVector(vector3D_, v);
}

void Matrix_copyColumnTo(ScriptObject* self, uint32_t column_, ScriptObject* vector3D_, MethodEnv* env) {
  AotFrame frame(env);
  if (column_ > 2) return;
  Vector3DValues v = vectorOf(vector3D_, env);
  geom::matrixCopyColumnTo(matrixOf(self, env), column_, v);
  storeVector(vector3D_, v);
}

void Matrix_copyRowFrom(ScriptObject* self, uint32_t row_, ScriptObject* vector3D_, MethodEnv* env) {
  AotFrame frame(env);
  if (row_ > 1) return;
  MatrixValues m = matrixOf(self, env);
  geom::matrixCopyRowFrom(m, row_, vectorOf(vector3D_, env));
  storeMatrix(self, m);
}

void Matrix_copyColumnFrom(ScriptObject* self, uint32_t column_, ScriptObject* vector3D_, MethodEnv* env) {
  AotFrame frame(env);
  if (column_ > 2) return;
  MatrixValues m = matrixOf(self, env);
  geom::matrixCopyColumnFrom(m, column_, vectorOf(vector3D_, env));
  storeMatrix(self, m);
}

// ---- Rectangle -----------------------------------------------------------------------------------

void Rectangle_ctor(ScriptObject* self, double x_, double y_, double width_, double height_, MethodEnv* env) {
  AotFrame frame(env);
  storeRect(self, {x_, y_, width_, height_});
}

double Rectangle_get_left(ScriptObject* self, MethodEnv*) { return Rectangle_::get_x(self); }

void Rectangle_set_left(ScriptObject* self, double value_, MethodEnv* env) {
  RectValues r = rectOf(self, env);
  geom::rectSetLeft(r, value_);
  storeRect(self, r);
}

double Rectangle_get_right(ScriptObject* self, MethodEnv*) {
  return Rectangle_::get_x(self) + Rectangle_::get_width(self);
}

void Rectangle_set_right(ScriptObject* self, double value_, MethodEnv*) {
  Rectangle_::set_width(self, value_ - Rectangle_::get_x(self));
}

double Rectangle_get_top(ScriptObject* self, MethodEnv*) { return Rectangle_::get_y(self); }

void Rectangle_set_top(ScriptObject* self, double value_, MethodEnv* env) {
  RectValues r = rectOf(self, env);
  geom::rectSetTop(r, value_);
  storeRect(self, r);
}

double Rectangle_get_bottom(ScriptObject* self, MethodEnv*) {
  return Rectangle_::get_y(self) + Rectangle_::get_height(self);
}

void Rectangle_set_bottom(ScriptObject* self, double value_, MethodEnv*) {
  Rectangle_::set_height(self, value_ - Rectangle_::get_y(self));
}

ScriptObject* Rectangle_get_topLeft(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint({Rectangle_::get_x(self), Rectangle_::get_y(self)}, env);
}

void Rectangle_set_topLeft(ScriptObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  RectValues r = rectOf(self, env);
  geom::rectSetTopLeft(r, pointOf(value_, env));
  storeRect(self, r);
}

ScriptObject* Rectangle_get_bottomRight(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  RectValues r = rectOf(self, env);
  return newPoint({r.x + r.width, r.y + r.height}, env);
}

void Rectangle_set_bottomRight(ScriptObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues p = pointOf(value_, env);
  Rectangle_::set_width(self, p.x - Rectangle_::get_x(self));
  Rectangle_::set_height(self, p.y - Rectangle_::get_y(self));
}

ScriptObject* Rectangle_get_size(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newPoint({Rectangle_::get_width(self), Rectangle_::get_height(self)}, env);
}

void Rectangle_set_size(ScriptObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues p = pointOf(value_, env);
  Rectangle_::set_width(self, p.x);
  Rectangle_::set_height(self, p.y);
}

ScriptObject* Rectangle_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  RectValues r = rectOf(self, env);
  return construct(kClass_Rectangle, {r.x, r.y, r.width, r.height}, env);
}

bool Rectangle_isEmpty(ScriptObject* self, MethodEnv* env) { return geom::rectIsEmpty(rectOf(self, env)); }

void Rectangle_setEmpty(ScriptObject* self, MethodEnv*) { storeRect(self, RectValues{}); }

void Rectangle_inflate(ScriptObject* self, double dx_, double dy_, MethodEnv* env) {
  RectValues r = rectOf(self, env);
  storeRect(self, {r.x - dx_, r.y - dy_, r.width + 2 * dx_, r.height + 2 * dy_});
}

void Rectangle_inflatePoint(ScriptObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues p = pointOf(point_, env);
  Rectangle_inflate(self, p.x, p.y, env);
}

void Rectangle_offset(ScriptObject* self, double dx_, double dy_, MethodEnv*) {
  Rectangle_::set_x(self, Rectangle_::get_x(self) + dx_);
  Rectangle_::set_y(self, Rectangle_::get_y(self) + dy_);
}

void Rectangle_offsetPoint(ScriptObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues p = pointOf(point_, env);
  Rectangle_offset(self, p.x, p.y, env);
}

bool Rectangle_contains(ScriptObject* self, double x_, double y_, MethodEnv* env) {
  return geom::rectContains(rectOf(self, env), x_, y_);
}

bool Rectangle_containsPoint(ScriptObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  PointValues p = pointOf(point_, env);
  return geom::rectContains(rectOf(self, env), p.x, p.y);
}

bool Rectangle_containsRect(ScriptObject* self, ScriptObject* rect_, MethodEnv* env) {
  AotFrame frame(env);
  return geom::rectContainsRect(rectOf(self, env), rectOf(rect_, env));
}

ScriptObject* Rectangle__intersection(ScriptObject* self, ScriptObject* toIntersect_, ScriptObject* output_,
                                      MethodEnv* env) {
  AotFrame frame(env);
  RectValues r = rectOf(self, env);
  RectValues result;  // the zero rectangle: an empty self with a null argument is no error
  if (!geom::rectIsEmpty(r)) result = geom::rectIntersection(r, rectOf(toIntersect_, env));
  storeRect(need(output_, env), result);
  return output_;
}

ScriptObject* Rectangle_intersection(ScriptObject* self, ScriptObject* toIntersect_, MethodEnv* env) {
  AotFrame frame(env);
  return Rectangle__intersection(self, toIntersect_, newRect(env), env);
}

ScriptObject* Rectangle_intersectionToOutput(ScriptObject* self, ScriptObject* toIntersect_, ScriptObject* output_,
                                             MethodEnv* env) {
  AotFrame frame(env);
  return Rectangle__intersection(self, toIntersect_, output_ ? output_ : newRect(env), env);
}

bool Rectangle_intersects(ScriptObject* self, ScriptObject* toIntersect_, MethodEnv* env) {
  AotFrame frame(env);
  RectValues r = rectOf(self, env);
  if (geom::rectIsEmpty(r)) return false;
  return geom::rectIntersects(r, rectOf(toIntersect_, env));
}

ScriptObject* Rectangle__union(ScriptObject* self, ScriptObject* toUnion_, ScriptObject* output_, MethodEnv* env) {
  AotFrame frame(env);
  need(output_, env);
  RectValues r = rectOf(self, env);
  // An empty self copies the argument, which must then exist.
  storeRect(output_, geom::rectUnion(r, rectOf(toUnion_, env)));
  return output_;
}

ScriptObject* Rectangle_union(ScriptObject* self, ScriptObject* toUnion_, MethodEnv* env) {
  AotFrame frame(env);
  return Rectangle__union(self, toUnion_, newRect(env), env);
}

ScriptObject* Rectangle_unionToOutput(ScriptObject* self, ScriptObject* toUnion_, ScriptObject* output_,
                                      MethodEnv* env) {
  AotFrame frame(env);
  return Rectangle__union(self, toUnion_, output_ ? output_ : newRect(env), env);
}

bool Rectangle_equals(ScriptObject* self, ScriptObject* toCompare_, MethodEnv* env) {
  AotFrame frame(env);
  RectValues a = rectOf(self, env), b = rectOf(toCompare_, env);
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

String* Rectangle_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(geom::rectText(rectOf(self, env)), env);
}

void Rectangle_copyFrom(ScriptObject* self, ScriptObject* sourceRect_, MethodEnv* env) {
  AotFrame frame(env);
  storeRect(self, rectOf(sourceRect_, env));
}

void Rectangle_setTo(ScriptObject* self, double xa_, double ya_, double widtha_, double heighta_, MethodEnv*) {
  storeRect(self, {xa_, ya_, widtha_, heighta_});
}

// ---- Vector3D ------------------------------------------------------------------------------------

void Vector3D_ctor(ScriptObject* self, double x_, double y_, double z_, double w_, MethodEnv* env) {
  AotFrame frame(env);
  storeVector(self, {x_, y_, z_, w_});
}

// The axes are made by the class itself, before anything else can ask for it.
void Vector3D_cinit(ClassClosure* self, MethodEnv* env) {
  AotFrame frame(env);
  using namespace Vector3D_;
  set_static_X_AXIS(self, construct(self, {1, 0, 0, 0}, env));
  set_static_Y_AXIS(self, construct(self, {0, 1, 0, 0}, env));
  set_static_Z_AXIS(self, construct(self, {0, 0, 1, 0}, env));
}

double Vector3D_get_length(ScriptObject* self, MethodEnv* env) { return geom::vector3DLength(vectorOf(self, env)); }

double Vector3D_get_lengthSquared(ScriptObject* self, MethodEnv* env) {
  Vector3DValues v = vectorOf(self, env);
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

ScriptObject* Vector3D_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newVector(vectorOf(self, env), env);
}

double Vector3D_dotProduct(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  return u.x * v.x + u.y * v.y + u.z * v.z;
}

ScriptObject* Vector3D_crossProduct(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  return newVector(geom::vector3DCross(vectorOf(self, env), vectorOf(a_, env)), env);
}

ScriptObject* Vector3D_crossProductToOutput(ScriptObject* self, ScriptObject* a_, ScriptObject* output_,
                                            MethodEnv* env) {
  AotFrame frame(env);
  return vectorToOutput(geom::vector3DCross(vectorOf(self, env), vectorOf(a_, env)), output_, env);
}

double Vector3D_normalize(ScriptObject* self, MethodEnv* env) {
  Vector3DValues v = vectorOf(self, env);
  double n = geom::vector3DNormalize(v);
  storeVector(self, v);
  return n;
}

void Vector3D_scaleBy(ScriptObject* self, double s_, MethodEnv* env) {
  Vector3DValues v = vectorOf(self, env);
  storeVector(self, {v.x * s_, v.y * s_, v.z * s_, v.w});
}

void Vector3D_incrementBy(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  storeVector(self, {u.x + v.x, u.y + v.y, u.z + v.z, u.w});
}

void Vector3D_decrementBy(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  storeVector(self, {u.x - v.x, u.y - v.y, u.z - v.z, u.w});
}

ScriptObject* Vector3D_add(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  return newVector({u.x + v.x, u.y + v.y, u.z + v.z, 0}, env);
}

ScriptObject* Vector3D_addToOutput(ScriptObject* self, ScriptObject* a_, ScriptObject* output_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  return vectorToOutput({u.x + v.x, u.y + v.y, u.z + v.z, 0}, output_, env);
}

ScriptObject* Vector3D_subtract(ScriptObject* self, ScriptObject* a_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  return newVector({u.x - v.x, u.y - v.y, u.z - v.z, 0}, env);
}

ScriptObject* Vector3D_subtractToOutput(ScriptObject* self, ScriptObject* a_, ScriptObject* output_,
                                        MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(a_, env);
  return vectorToOutput({u.x - v.x, u.y - v.y, u.z - v.z, 0}, output_, env);
}

void Vector3D_negate(ScriptObject* self, MethodEnv* env) {
  Vector3DValues v = vectorOf(self, env);
  storeVector(self, {-v.x, -v.y, -v.z, v.w});
}

bool Vector3D_equals(ScriptObject* self, ScriptObject* toCompare_, bool allFour_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues u = vectorOf(self, env), v = vectorOf(toCompare_, env);
  return u.x == v.x && u.y == v.y && u.z == v.z && (!allFour_ || u.w == v.w);
}

bool Vector3D_nearEquals(ScriptObject* self, ScriptObject* toCompare_, double tolerance_, bool allFour_,
                         MethodEnv* env) {
  AotFrame frame(env);
  return geom::vector3DNearEquals(vectorOf(self, env), vectorOf(toCompare_, env), tolerance_, allFour_);
}

void Vector3D_project(ScriptObject* self, MethodEnv* env) {
  Vector3DValues v = vectorOf(self, env);
  geom::vector3DProject(v);
  storeVector(self, v);
}

String* Vector3D_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(geom::vector3DText(vectorOf(self, env)), env);
}

void Vector3D_copyFrom(ScriptObject* self, ScriptObject* sourceVector3D_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues v = vectorOf(sourceVector3D_, env);
  v.w = Vector3D_::get_w(self);
  storeVector(self, v);
}

void Vector3D_setTo(ScriptObject* self, double xa_, double ya_, double za_, MethodEnv*) {
  Vector3D_::set_x(self, xa_);
  Vector3D_::set_y(self, ya_);
  Vector3D_::set_z(self, za_);
}

double Vector3D_static_angleBetween(ClassClosure*, ScriptObject* a_, ScriptObject* b_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues a = vectorOf(a_, env), b = vectorOf(b_, env);
  bool clamp = (env->core()->currentBehaviorFlags() & kBehaviorClampAngleCosine) != 0;
  return geom::vector3DAngleBetween(a, b, clamp);
}

double Vector3D_static_distance(ClassClosure*, ScriptObject* pt1_, ScriptObject* pt2_, MethodEnv* env) {
  AotFrame frame(env);
  Vector3DValues a = vectorOf(pt1_, env), b = vectorOf(pt2_, env);
  return geom::vector3DLength({a.x - b.x, a.y - b.y, a.z - b.z, 0});
}

// ---- ColorTransform ------------------------------------------------------------------------------

void ColorTransform_ctor(ScriptObject* self, double redMultiplier_, double greenMultiplier_, double blueMultiplier_,
                         double alphaMultiplier_, double redOffset_, double greenOffset_, double blueOffset_,
                         double alphaOffset_, MethodEnv* env) {
  AotFrame frame(env);
  storeColor(self, {redMultiplier_, greenMultiplier_, blueMultiplier_, alphaMultiplier_, redOffset_, greenOffset_,
                    blueOffset_, alphaOffset_});
}

uint32_t ColorTransform_get_color(ScriptObject* self, MethodEnv* env) {
  return geom::colorTransformColor(colorOf(self, env));
}

void ColorTransform_set_color(ScriptObject* self, uint32_t newColor_, MethodEnv* env) {
  ColorTransformValues t = colorOf(self, env);
  geom::colorTransformSetColor(t, newColor_);
  storeColor(self, t);
}

void ColorTransform_concat(ScriptObject* self, ScriptObject* second_, MethodEnv* env) {
  AotFrame frame(env);
  storeColor(self, geom::colorTransformConcat(colorOf(self, env), colorOf(second_, env)));
}

String* ColorTransform_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(geom::colorTransformText(colorOf(self, env)), env);
}

// ---- Orientation3D -------------------------------------------------------------------------------

void Orientation3D_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_apilib

#endif  // the API block
