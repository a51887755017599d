// The natives of pryle.geom:Matrix3D and pryle.geom:Utils3D (geom3d.as):
// argument checks and errors here, the arithmetic in Matrix3DOps.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <string>

#include "apilib/Matrix3D.h"
#include "apilib/Utils3D.h"
#include "apilib/Vector3D.h"
#include "apilib/geom3d_script.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/Matrix3DObject.h"
#include "display/api/Matrix3DOps.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

ScriptObject* Matrix3DObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // The traits may ask for more room than the C++ object has, and the difference is allocated
  // behind it. The comparison guards the unsigned subtraction, which would wrap for a smaller
  // size, such as the 0 used when there are no traits.
  size_t extra = size > sizeof(Matrix3DObject) ? size - sizeof(Matrix3DObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) Matrix3DObject(table, cls->prototype());
}

bool Matrix3DObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  // The owner is a reference the base class trace does not know of, so it is marked here, or the
  // collector could free it while this matrix still points to it. Tracing may come in several
  // steps; cursor 0 makes this happen in the first one.
  if (cursor == 0) gc->shadeObject(owner_.get());
  return more;
}

// Sends the matrix to the display node it belongs to. Without 3D state on the node nothing
// happens, so a matrix that stands alone can call this too.
void Matrix3DObject::pushToOwner() {
  DisplayNode* n = owner();
  Transform3DState* s = transform3DOf(n);
  if (!s) return;
  s->local = matrix;
  // The node holds its translation at 20 times the script value: an x of 5 is stored as 100. The
  // line above copied all elements, so just 12 to 14 are overwritten, and the script's own matrix
  // stays unscaled.
  for (int k = 12; k < 15; ++k) s->local.m[k] = matrix.m[k] * 20;
  // The node's cached 3D result came from the old local matrix. Clearing the flag and invalidating
  // the node go with any write to s->local.
  s->cacheValid = false;
  n->invalidate();
  n->setFlags(nodeflag::kScripted);
}

// The reverse of pushToOwner, dividing the translation by 20: a stored 100 reads as 5. The two
// factors must stay in step. Without 3D state the matrix keeps its last values.
void Matrix3DObject::pullFromOwner() {
  const Transform3DState* s = transform3DOf(owner());
  if (!s) return;
  matrix = s->local;
  for (int k = 12; k < 15; ++k) matrix.m[k] = s->local.m[k] / 20;
}

ClassClosure* Matrix3DClass::create(DispatchTable* classTable) { return allocate<Matrix3DClass>(classTable); }

// Hands createInstance to the base class as the way to make instances. The prototype object is
// made here because createInstance passes cls->prototype() to each new matrix.
Matrix3DClass::Matrix3DClass(DispatchTable* classTable) : ClassClosure(classTable, &Matrix3DObject::createInstance) {
  createPrototypeObject();
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

// What a native changes in a display object's Matrix3D reaches the object.
struct WriteThrough {
  explicit WriteThrough(Matrix3DObject* m) : m(m) {}
  // Runs when the native returns, by whichever path, so an early return pushes the unchanged
  // matrix as well. Natives declare the guard before they touch self->matrix, so the push sees the
  // final elements.
  ~WriteThrough() { m->pushToOwner(); }
  Matrix3DObject* m;
};

using geom::OrientationStyle;

// Flags of the calling code's behaviour record (byte 5).
constexpr BehaviorFlagBit kBehaviorExactDeterminant{5, 1};
constexpr BehaviorFlagBit kBehaviorNormalizeRotationAxis{5, 5};

// Asked at the time of the call, so the answer belongs to the code now calling and must not be
// stored with a matrix.
bool behaviour(MethodEnv* env, BehaviorFlagBit flag) { return currentBehaviorFlag(env->core(), flag); }


// Does not return, which the callers count on: they go on to use an index or pointer right after
// the failed test, with no return of their own.
[[noreturn]] void invalidParameter(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }

// arg fills the placeholder of the message; leave it null for errors that take none.
[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, String* arg = nullptr) {
  if (arg)
    playerTop(env)->throwPlayerError(cls, id, {arg});
  else
    playerTop(env)->throwPlayerError(cls, id);
}

// An unchecked cast: the caller has to know that o is a Matrix3D.
Matrix3DObject* asMatrix(ScriptObject* o) { return static_cast<Matrix3DObject*>(o); }

// A Vector3D argument as four floats.
Vector4 vectorOf(ScriptObject* v) {
  using namespace Vector3D_;
  // The script's Numbers are narrowed to float here, so the 3D arithmetic works in single
  // precision: 0.1 becomes the nearest float, and storeVector writes that value back rather than
  // 0.1.
  return {float(get_x(v)), float(get_y(v)), float(get_z(v)), float(get_w(v))};
}

// Overwrites all four components, w included, even where a caller cares for x, y and z alone.
void storeVector(ScriptObject* v, const Vector4& x) {
  using namespace Vector3D_;
  set_x(v, x.x);
  set_y(v, x.y);
  set_z(v, x.z);
  set_w(v, x.w);
}

ScriptObject* newVector(MethodEnv* env, const Vector4& v) {
  return newApiObject(env, kClass_Vector3D, {v.x, v.y, v.z, v.w});
}

// Shared ending of the natives with an optional output: a given object is filled and returned
// itself, and null makes a new Vector3D. The value is already computed when output is written, so
// output may be the very vector it was computed from.
ScriptObject* vectorToOutput(MethodEnv* env, const Vector4& v, ScriptObject* output) {
  if (!output) return newVector(env, v);
  storeVector(output, v);
  return output;
}

Matrix3DObject* newMatrix(MethodEnv* env) { return asMatrix(newApiObject(env, kClass_Matrix3D, {})); }

// Neither this nor objects() checks the type. They rely on the script signatures to let in just
// the matching kind of Vector; a wrong one would be read with the wrong element layout.
DoubleVectorObject* numbers(ScriptObject* v) { return static_cast<DoubleVectorObject*>(v); }
ObjectVectorObject* objects(ScriptObject* v) { return static_cast<ObjectVectorObject*>(v); }

// Grows a Vector.<Number> to `length` (RangeError 1126 for a fixed one).
void atLeast(DoubleVectorObject* v, uint32_t length) {
  // A longer vector is left alone, so elements past the ones written keep their old values.
  if (v->getLength() < length) v->setLength(length);
}

// Turns the style name into its enum value. The null test has to precede the loop, which reads the
// string's length, and an unknown name raises error 2187 with the name in the message.
OrientationStyle styleOf(MethodEnv* env, String* style) {
  checkNullArgument(env, style, "orientationStyle");
  std::u16string text;
  for (int32_t i = 0; i < style->length(); ++i) text.push_back(style->charCodeAt(i));
  OrientationStyle s = geom::orientationStyleOf(text);
  if (s == OrientationStyle::Unknown) playerError(env, BuiltinClass::Error, 2187, style);
  return s;
}

// Accepts subclasses of Vector3D too. Null is ruled out before valueObject, because the traits are
// read from the result.
bool isVector3D(MethodEnv* env, ScriptValue v) {
  if (!isObjectValue(v) || isNullValue(v)) return false;
  Traits* want = apiBaseClass(env, kClass_Vector3D)->instanceTraits();
  Traits* t = valueObject(v)->traits();
  return t && want && t->isSubtypeOf(want);
}

void checkScale(MethodEnv* env, double x, double y, double z) {
  // Looks at the doubles as passed, before they are narrowed to float. -0 counts as zero; negative
  // scales and NaN pass.
  if (x == 0 || y == 0 || z == 0) playerError(env, BuiltinClass::ArgumentError, 2183);
}

// Common part of appendRotation and prependRotation. Both callers hold a WriteThrough, so there is
// no push here.
void rotate(Matrix3DObject* self, double degrees, ScriptObject* axis, ScriptObject* pivot, bool append,
            MethodEnv* env) {
  checkNullArgument(env, axis, "axis");
  Vector4 a = vectorOf(axis);
  Vector4 p = pivot ? vectorOf(pivot) : Vector4{};
  // The pivot goes in as a pointer so that no pivot stays distinct from a pivot at the origin.
  // Whether the axis is normalized depends on the calling code's behaviour flag.
  Matrix3D R = geom::rotationAbout(degrees, a, pivot ? &p : nullptr, behaviour(env, kBehaviorNormalizeRotationAxis),
                                   append);
  // The operand listed first acts on a point first: append puts R after the present matrix,
  // prepend before it. The result is also an operand, so multiply has to allow that overlap.
  if (append)
    Matrix3D::multiply(self->matrix, self->matrix, R);
  else
    Matrix3D::multiply(self->matrix, R, self->matrix);
}

}  // namespace

// Matrix3D and Utils3D are typed: the generator defines their script.

// ---- Matrix3D ------------------------------------------------------------------------------------

// public function Matrix3D(v:Vector.<Number> = null) { ctor(v); }
void Matrix3D_ctor(as::Matrix3D self, ScriptObject* v_, MethodEnv* env) {
  AotBody cx(env);
  // The script constructor does nothing else; the work is in Matrix3D_method_ctor.
  self.ctor(v_);
}

void Matrix3D_method_ctor(Matrix3DObject* self, ScriptObject* v_, MethodEnv*) {
  // Reset first, so that a null vector or one whose length is not 16 leaves the identity and
  // raises no error.
  self->matrix = Matrix3D{};
  if (v_ && numbers(v_)->getLength() == 16) geom::copyRawDataFrom(self->matrix, numbers(v_)->list().elements(), false);
}

Matrix3DObject* Matrix3D_clone(Matrix3DObject* self, MethodEnv* env) {
  Matrix3DObject* copy = newMatrix(env);
  // Just the elements are copied, not the owner, so later changes to the copy do not move the
  // display object self belongs to.
  copy->matrix = self->matrix;
  return copy;
}

void Matrix3D_copyToMatrix3D(Matrix3DObject* self, Matrix3DObject* dest_, MethodEnv* env) {
  checkNullArgument(env, dest_, "dest");
  dest_->matrix = self->matrix;
}

void Matrix3D_copyFrom(Matrix3DObject* self, Matrix3DObject* sourceMatrix3D_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, sourceMatrix3D_, "source");
  self->matrix = sourceMatrix3D_->matrix;
}

void Matrix3D_copyRawDataFrom(Matrix3DObject* self, ScriptObject* vector_, uint32_t index_, bool transpose_,
                              MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, vector_, "source");
  DoubleVectorObject* v = numbers(vector_);
  // Has to come before the pointer is advanced by index_: copyRawDataFrom gets a bare pointer and
  // cannot see where the vector ends.
  if (!geom::rawDataFits(v->getLength(), index_)) invalidParameter(env);
  geom::copyRawDataFrom(self->matrix, v->list().elements() + index_, transpose_);
}

void Matrix3D_copyRawDataTo(Matrix3DObject* self, ScriptObject* vector_, uint32_t index_, bool transpose_,
                            MethodEnv* env) {
  checkNullArgument(env, vector_, "dest");
  // Tested before index_ + 16 is formed, as that sum is 32 bits wide and could wrap: 0xFFFFFFF8 +
  // 16 would come out as 8.
  if (index_ > geom::kMaxRawDataIndex) invalidParameter(env);
  DoubleVectorObject* v = numbers(vector_);
  // A vector of 10 with index 4 grows to 20; elements 4 to 19 are then replaced and 0 to 3 kept.
  atLeast(v, index_ + 16);
  double values[16];
  geom::copyRawDataTo(self->matrix, values, transpose_);
  for (uint32_t k = 0; k < 16; ++k) v->put(index_ + k, values[k]);
}

void Matrix3D_copyRowTo(Matrix3DObject* self, uint32_t row_, ScriptObject* vector3D_, MethodEnv* env) {
  checkNullArgument(env, vector3D_, "vector3D");
  // Rows and columns run from 0 to 3 in all four copy natives. The null test comes first, so a
  // call wrong in both ways reports the null.
  if (row_ > 3) invalidParameter(env);
  storeVector(vector3D_, geom::rowOf(self->matrix, row_));
}

void Matrix3D_copyColumnTo(Matrix3DObject* self, uint32_t column_, ScriptObject* vector3D_, MethodEnv* env) {
  checkNullArgument(env, vector3D_, "vector3D");
  if (column_ > 3) invalidParameter(env);
  storeVector(vector3D_, geom::columnOf(self->matrix, column_));
}

void Matrix3D_copyRowFrom(Matrix3DObject* self, uint32_t row_, ScriptObject* vector3D_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, vector3D_, "vector3D");
  if (row_ > 3) invalidParameter(env);
  // All four components are used, so the vector's w ends up in the matrix too.
  geom::setRow(self->matrix, row_, vectorOf(vector3D_));
}

void Matrix3D_copyColumnFrom(Matrix3DObject* self, uint32_t column_, ScriptObject* vector3D_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, vector3D_, "vector3D");
  if (column_ > 3) invalidParameter(env);
  geom::setColumn(self->matrix, column_, vectorOf(vector3D_));
}

ScriptObject* Matrix3D_get_rawData(Matrix3DObject* self, MethodEnv* env) {
  ClassClosure* number = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Number));
  // Each read makes a new vector. Changing its elements does not touch the matrix until the vector
  // is assigned back. The element class Number is what makes the cast to DoubleVectorObject valid.
  auto* v = static_cast<DoubleVectorObject*>(VectorClass::createVector(env->toplevel(), number, 16));
  for (uint32_t k = 0; k < 16; ++k) v->put(k, self->matrix.m[k]);
  return v;
}

// A missing vector or one of another length is ignored without an error.
void Matrix3D_set_rawData(Matrix3DObject* self, ScriptObject* v_, MethodEnv*) {
  WriteThrough push(self);
  if (!v_ || numbers(v_)->getLength() != 16) return;
  geom::copyRawDataFrom(self->matrix, numbers(v_)->list().elements(), false);
}

void Matrix3D_append(Matrix3DObject* self, Matrix3DObject* lhs_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, lhs_, "lhs");
  // lhs takes effect after the present transform, prepend's rhs before it. A matrix may be
  // appended to itself; then the result and both operands are the same object.
  Matrix3D::multiply(self->matrix, self->matrix, lhs_->matrix);
}

void Matrix3D_prepend(Matrix3DObject* self, Matrix3DObject* rhs_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, rhs_, "rhs");
  Matrix3D::multiply(self->matrix, rhs_->matrix, self->matrix);
}

bool Matrix3D_invert(Matrix3DObject* self, MethodEnv*) {
  WriteThrough push(self);
  // The inversion runs while the return value is formed, before push is destroyed, so the owner
  // receives the matrix as invert left it.
  return Matrix3D::invert(self->matrix);
}

void Matrix3D_identity(Matrix3DObject* self, MethodEnv*) {
  WriteThrough push(self);
  self->matrix = Matrix3D{};
}

ScriptObject* Matrix3D_decomposeToOutput(Matrix3DObject* self, String* orientationStyle_, ScriptObject* output_,
                                         MethodEnv* env) {
  // styleOf tests this again, but testing here reports a null style ahead of a bad output vector.
  checkNullArgument(env, orientationStyle_, "orientationStyle");
  if (output_) {
    ObjectVectorObject* out = objects(output_);
    if (out->getLength() != 3)
      throwError(env, ErrorId::InvalidArgumentValue, "output (length != 3)");
    static const char* const kNames[] = {"output[0]", "output[1]", "output[2]"};
    // All three elements are checked before anything is written, so a bad output[2] cannot leave
    // output[0] already changed.
    for (uint32_t i = 0; i < 3; ++i)
      if (!isVector3D(env, out->at(i))) throwError(env, ErrorId::InvalidArgumentValue, kNames[i]);
  }
  OrientationStyle style = styleOf(env, orientationStyle_);
  Vector4 parts[3];
  // A singular matrix has no decomposition: nothing is written, and without
  // an output there is nothing to return.
  if (!geom::decomposeToStyle(self->matrix, style, parts)) return output_;
  if (output_) {
    // Fills the caller's Vector3D objects in place; the vector keeps the same three elements.
    for (uint32_t i = 0; i < 3; ++i) storeVector(valueObject(objects(output_)->at(i)), parts[i]);
    return output_;
  }
  auto* result = static_cast<ObjectVectorObject*>(
      VectorClass::createVector(env->toplevel(), apiBaseClass(env, kClass_Vector3D), 3));
  // A plain vector of three new Vector3D objects, in the order in which decomposeToStyle fills
  // parts.
  for (uint32_t i = 0; i < 3; ++i) result->put(i, objectToValue(newVector(env, parts[i])));
  return result;
}

ScriptObject* Matrix3D_decompose(Matrix3DObject* self, String* orientationStyle_, MethodEnv* env) {
  // With no output, a singular matrix makes this return null.
  return Matrix3D_decomposeToOutput(self, orientationStyle_, nullptr, env);
}

bool Matrix3D_recompose(Matrix3DObject* self, ScriptObject* components_, String* orientationStyle_,
                        MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, components_, "components");
  OrientationStyle style = styleOf(env, orientationStyle_);
  ObjectVectorObject* list = objects(components_);
  // Too few components is a quiet false, while a null vector or an unknown style raises an error.
  // Elements past the third are ignored.
  if (list->getLength() < 3) return false;
  Vector4 parts[3];
  for (uint32_t i = 0; i < 3; ++i) {
    ScriptValue v = list->at(i);
    // The components are gathered in parts before the matrix is touched, so a missing third one
    // returns false with the matrix unchanged.
    if (isNullValue(v) || !isObjectValue(v)) return false;
    parts[i] = vectorOf(valueObject(v));
  }
  // Components that recomposeFromStyle refuses raise an error instead of returning false.
  if (!geom::recomposeFromStyle(self->matrix, style, parts)) invalidParameter(env);
  return true;
}

ScriptObject* Matrix3D_get_position(Matrix3DObject* self, MethodEnv* env) {
  const float* m = self->matrix.m;
  // A new vector with w = 0. Setting its x has no effect on the matrix until it is assigned to
  // position.
  return newVector(env, {m[12], m[13], m[14], 0});
}

void Matrix3D_set_position(Matrix3DObject* self, ScriptObject* pos_, MethodEnv*) {
  WriteThrough push(self);
  // Null is ignored without an error. Otherwise elements 12 to 14 are replaced; the vector's w is
  // not used and the rest of the matrix stays.
  if (!pos_) return;
  Vector4 p = vectorOf(pos_);
  self->matrix.m[12] = p.x;
  self->matrix.m[13] = p.y;
  self->matrix.m[14] = p.z;
}

void Matrix3D_appendTranslation(Matrix3DObject* self, double x_, double y_, double z_, MethodEnv*) {
  WriteThrough push(self);
  // Only the translation row moves, whatever the projective column holds.
  self->matrix.m[12] += float(x_);
  self->matrix.m[13] += float(y_);
  self->matrix.m[14] += float(z_);
}

void Matrix3D_appendRotation(Matrix3DObject* self, double degrees_, ScriptObject* axis_, ScriptObject* pivotPoint_,
                             MethodEnv* env) {
  WriteThrough push(self);
  rotate(self, degrees_, axis_, pivotPoint_, true, env);
}

void Matrix3D_appendScale(Matrix3DObject* self, double xScale_, double yScale_, double zScale_, MethodEnv* env) {
  WriteThrough push(self);
  // Comes before the matrix is changed, so a zero scale raises its error with the elements as they
  // were.
  checkScale(env, xScale_, yScale_, zScale_);
  Matrix3D::scaling(self->matrix, Matrix3D::Build::Append, float(xScale_), float(yScale_), float(zScale_));
}

void Matrix3D_prependTranslation(Matrix3DObject* self, double x_, double y_, double z_, MethodEnv*) {
  WriteThrough push(self);
  Matrix3D T;
  Matrix3D::translation(T, Matrix3D::Build::Replace, float(x_), float(y_), float(z_));
  // The shift passes through the present matrix, which appendTranslation avoids. In a matrix that
  // scales by 2, prependTranslation(5, 0, 0) moves the result by 10, appendTranslation(5, 0, 0) by
  // 5.
  Matrix3D::multiply(self->matrix, T, self->matrix);
}

void Matrix3D_prependRotation(Matrix3DObject* self, double degrees_, ScriptObject* axis_, ScriptObject* pivotPoint_,
                              MethodEnv* env) {
  WriteThrough push(self);
  rotate(self, degrees_, axis_, pivotPoint_, false, env);
}

void Matrix3D_prependScale(Matrix3DObject* self, double xScale_, double yScale_, double zScale_, MethodEnv* env) {
  WriteThrough push(self);
  checkScale(env, xScale_, yScale_, zScale_);
  Matrix3D S;
  Matrix3D::scaling(S, Matrix3D::Build::Replace, float(xScale_), float(yScale_), float(zScale_));
  // The scale acts before the present transform, so its translation stays: with x at 10,
  // prepending a scale of 2 leaves 10, while appending it gives 20.
  Matrix3D::multiply(self->matrix, S, self->matrix);
}

ScriptObject* Matrix3D_transformVectorToOutput(Matrix3DObject* self, ScriptObject* v_, ScriptObject* output_,
                                               MethodEnv* env) {
  checkNullArgument(env, v_, "vector");
  // Read in full before output is written, so v_ and output_ may be the same object. The input's w
  // takes no part.
  Vector4 v = vectorOf(v_);
  return vectorToOutput(env, Matrix3D::transformPoint(self->matrix, v.x, v.y, v.z), output_);
}

ScriptObject* Matrix3D_transformVector(Matrix3DObject* self, ScriptObject* v_, MethodEnv* env) {
  return Matrix3D_transformVectorToOutput(self, v_, nullptr, env);
}

ScriptObject* Matrix3D_deltaTransformVectorToOutput(Matrix3DObject* self, ScriptObject* v_, ScriptObject* output_,
                                                    MethodEnv* env) {
  checkNullArgument(env, v_, "vector");
  Vector4 v = vectorOf(v_);
  // Differs from transformVector just in the function applied; null and output handling are the
  // same.
  return vectorToOutput(env, geom::deltaTransform(self->matrix, v.x, v.y, v.z), output_);
}

ScriptObject* Matrix3D_deltaTransformVector(Matrix3DObject* self, ScriptObject* v_, MethodEnv* env) {
  return Matrix3D_deltaTransformVectorToOutput(self, v_, nullptr, env);
}

void Matrix3D_transformVectors(Matrix3DObject* self, ScriptObject* vin_, ScriptObject* vout_, MethodEnv* env) {
  checkNullArgument(env, vin_, "vin");
  checkNullArgument(env, vout_, "vout");
  DoubleVectorObject* in = numbers(vin_);
  DoubleVectorObject* out = numbers(vout_);
  // Counts whole triples: 7 input numbers give n = 2, out grows to at least 6 and the seventh
  // number is ignored.
  uint32_t n = in->getLength() / 3;
  atLeast(out, 3 * n);
  if (in->getLength() < 3 || out->getLength() < 3 * n) return;
  // The element pointers are taken after atLeast, because growing a vector may move its storage.
  // When in and out are one vector it is long enough already, and the triples are overwritten in
  // place.
  Matrix3D::transformTriples(self->matrix, in->list().elements(), out->list().elements(), n);
}

double Matrix3D_get_determinant(Matrix3DObject* self, MethodEnv* env) {
  // Computed anew on each read, by a method that depends on the calling code's flag, so two
  // callers may read different values from one matrix.
  return geom::determinantFor(self->matrix, behaviour(env, kBehaviorExactDeterminant));
}

void Matrix3D_transpose(Matrix3DObject* self, MethodEnv*) {
  WriteThrough push(self);
  Matrix3D::transpose(self->matrix);
}

void Matrix3D_pointAt(Matrix3DObject* self, ScriptObject* pos_, ScriptObject* at_, ScriptObject* up_,
                      MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, pos_, "position");
  Vector4 at = at_ ? vectorOf(at_) : Vector4{};
  Vector4 up = up_ ? vectorOf(up_) : Vector4{};
  // at and up are passed as null when not given, so pointAt can tell a missing vector from a zero
  // one.
  geom::pointAt(self->matrix, vectorOf(pos_), at_ ? &at : nullptr, up_ ? &up : nullptr);
}

void Matrix3D_interpolateTo(Matrix3DObject* self, Matrix3DObject* toMat_, double percent_, MethodEnv* env) {
  WriteThrough push(self);
  checkNullArgument(env, toMat_, "toMat");
  // The percentage is clamped first, so values out of range do not extrapolate. toMat_ is read and
  // left unchanged.
  geom::interpolateRotation(self->matrix, toMat_->matrix, geom::clampPercent(percent_));
}

Matrix3DObject* Matrix3D_static_interpolateToOutput(Matrix3DClass*, Matrix3DObject* thisMat_, Matrix3DObject* toMat_,
                                                  double percent_, Matrix3DObject* output_, MethodEnv* env) {
  checkNullArgument(env, thisMat_, "fromMat");
  checkNullArgument(env, toMat_, "toMat");
  Matrix3DObject* out = output_ ? output_ : newMatrix(env);
  // Works on a copy, so thisMat_ keeps its elements. out is written after both inputs have been
  // read, which lets output_ be either of them.
  Matrix3D from = thisMat_->matrix;
  geom::interpolateRotation(from, toMat_->matrix, geom::clampPercent(percent_));
  out->matrix = from;
  return out;
}

Matrix3DObject* Matrix3D_static_interpolate(Matrix3DClass* cls, Matrix3DObject* thisMat_, Matrix3DObject* toMat_,
                                          double percent_, MethodEnv* env) {
  return Matrix3D_static_interpolateToOutput(cls, thisMat_, toMat_, percent_, nullptr, env);
}

// ---- Utils3D -------------------------------------------------------------------------------------

void Utils3D_ctor(as::Utils3D, MethodEnv*) {}

ScriptObject* Utils3D_static_projectVectorToOutput(ClassClosure*, Matrix3DObject* m_, ScriptObject* v_,
                                                   ScriptObject* output_, MethodEnv* env) {
  checkNullArgument(env, m_, "matrix");
  checkNullArgument(env, v_, "vector");
  Vector4 v = vectorOf(v_);
  // v was copied above, so the projected point may be written back into the same Vector3D.
  return vectorToOutput(env, geom::projectVector(m_->matrix, v.x, v.y, v.z), output_);
}

ScriptObject* Utils3D_static_projectVector(ClassClosure* cls, Matrix3DObject* m_, ScriptObject* v_, MethodEnv* env) {
  return Utils3D_static_projectVectorToOutput(cls, m_, v_, nullptr, env);
}

void Utils3D_static_projectVectors(ClassClosure*, Matrix3DObject* m_, ScriptObject* verts_,
                                   ScriptObject* projectedVerts_, ScriptObject* uvts_, MethodEnv* env) {
  checkNullArgument(env, m_, "matrix");
  checkNullArgument(env, verts_, "vertices");
  checkNullArgument(env, projectedVerts_, "projectedVertices");
  checkNullArgument(env, uvts_, "uvts");
  DoubleVectorObject* verts = numbers(verts_);
  DoubleVectorObject* projected = numbers(projectedVerts_);
  DoubleVectorObject* uvts = numbers(uvts_);
  uint32_t count = verts->getLength();
  // With 7 numbers n is 2: projectedVerts grows to at least 4 and uvts to at least 6. An unevenly
  // sized list can therefore return below with both vectors grown but nothing projected.
  uint32_t n = count / 3;
  atLeast(projected, 2 * n);
  atLeast(uvts, 3 * n);
  // A vertex list that is no whole number of triples is projected only when
  // the uvts were already as long as it.
  if (count < 3 || projected->getLength() < 2 * n || uvts->getLength() < count) return;
  // As in transformVectors, the pointers are fetched once all growing is done.
  geom::projectVectors(m_->matrix, verts->list().elements(), n, projected->list().elements(),
                       uvts->list().elements());
}

Matrix3DObject* Utils3D_static_pointTowardsToOutput(ClassClosure*, double percent_, Matrix3DObject* mat_,
                                                  ScriptObject* pos_, ScriptObject* at_, ScriptObject* up_,
                                                  Matrix3DObject* output_, MethodEnv* env) {
  checkNullArgument(env, mat_, "fromMat");
  checkNullArgument(env, pos_, "target");
  Matrix3DObject* out = output_ ? output_ : newMatrix(env);
  Vector4 at = at_ ? vectorOf(at_) : Vector4{};
  Vector4 up = up_ ? vectorOf(up_) : Vector4{};
  // The result is complete before it is assigned, so output_ may be mat_ itself. percent_ is
  // passed on as given, while the interpolate natives clamp it first.
  out->matrix = geom::pointTowards(percent_, mat_->matrix, vectorOf(pos_), at_ ? &at : nullptr, up_ ? &up : nullptr);
  return out;
}

Matrix3DObject* Utils3D_static_pointTowards(ClassClosure* cls, double percent_, Matrix3DObject* mat_,
                                          ScriptObject* pos_, ScriptObject* at_, ScriptObject* up_, MethodEnv* env) {
  // The null output makes each call return a new matrix.
  return Utils3D_static_pointTowardsToOutput(cls, percent_, mat_, pos_, at_, up_, nullptr, env);
}

}  // namespace qz::abc_apilib

#endif  // the API block
