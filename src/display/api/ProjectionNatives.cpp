// The natives of pryle.geom:PerspectiveProjection (projection.as) over a
// projection record (display/render/Node3D.h), and the 3D members of
// Transform (transform.as): matrix3D, getRelativeMatrix3D and
// perspectiveProjection.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <string>

#include "apilib/PerspectiveProjection.h"
#include "apilib/Point.h"
#include "apilib/Transform.h"
#include "apilib/projection_script.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/Display3D.h"
#include "display/api/DisplayObject.h"
#include "display/api/Matrix3DObject.h"
#include "display/api/PerspectiveProjectionObject.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "display/swf/SwfContent.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

constexpr double kPi = 3.141592653589793;

FixedMatrix unitMatrix() {
  FixedMatrix m;
  FixedMatrix::setScaleFloat(m, 1, 1);
  return m;
}

}  // namespace

ScriptObject* PerspectiveProjectionObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // Slots that the class's traits declare lie after the C++ object: an instance size of 200
  // against a sizeof of 160 asks for 40 extra bytes. No traits, or a smaller size, ask for none.
  size_t extra = size > sizeof(PerspectiveProjectionObject) ? size - sizeof(PerspectiveProjectionObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) PerspectiveProjectionObject(table, cls->prototype());
}

bool PerspectiveProjectionObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(owner_.get());
  return more;
}

// From here the getters and setters work on the node's record if it has one. Rebuilding at once
// also copies that record into own, so the object starts out in step with the node.
void PerspectiveProjectionObject::attach(DisplayNode* node) {
  owner_.set(gc(), this, node);
  if (ProjectionRecord* r = ownProjection(node)) rebuild(*r);
}

// The record is looked up afresh on each call, as a node may gain or lose its projection between
// calls; once it has none, the object works on own, which keeps the values of the last rebuild. Do
// not hold the reference for long, since replacing the node's projection can end the record's
// life.
ProjectionRecord& PerspectiveProjectionObject::currentRecord(bool invalidate) {
  ProjectionRecord* r = ownProjection(owner());
  if (!r) return own;
  // The owner is invalidated before the caller writes, so setters need no such call of their own.
  if (invalidate) owner()->invalidate();
  return *r;
}

void PerspectiveProjectionObject::rebuild(ProjectionRecord& record) {
  // 1. The area.
  SRECT area{0, 10000, 0, 10000};
  // The default area is in twips, 20 to the pixel, so 10000 is 500 pixels. A node whose timeline
  // has a movie uses that movie's frame instead.
  DisplayNode* n = owner();
  SwfContent* t = n ? n->timeline() : nullptr;
  if (t && t->movie()) area = t->movie()->frameRect();
  // 2.-3.
  record.built = false;
  record.build(area.xmax - area.xmin, area.ymax - area.ymin, 4, unitMatrix());
  // 4. The own record follows the node's.
  if (n && &record != &own) own = record;
}

ClassClosure* PerspectiveProjectionClass::create(DispatchTable* classTable) {
  return allocate<PerspectiveProjectionClass>(classTable);
}

PerspectiveProjectionClass::PerspectiveProjectionClass(DispatchTable* classTable)
    : ClassClosure(classTable, &PerspectiveProjectionObject::createInstance) {
  createPrototypeObject();
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, args);
}

Matrix3DObject* newMatrix3D(MethodEnv* env) {
  ClassClosure* cls = apiBaseClass(env, kClass_Matrix3D);
  ScriptValue argv[1] = {objectToValue(cls)};
  return static_cast<Matrix3DObject*>(valueObject(cls->construct(0, argv)));
}

PerspectiveProjectionObject* newProjection(MethodEnv* env) {
  ClassClosure* cls = apiBaseClass(env, kClass_PerspectiveProjection);
  ScriptValue argv[1] = {objectToValue(cls)};
  return static_cast<PerspectiveProjectionObject*>(valueObject(cls->construct(0, argv)));
}

void setFieldOfView(PerspectiveProjectionObject* self, double degrees, MethodEnv* env) {
  // Written as a negated range so that NaN fails too; 0 and 180 themselves are refused.
  if (!(degrees > 0 && degrees < 180)) playerError(env, BuiltinClass::ArgumentError, 2182);
  ProjectionRecord& r = self->currentRecord(true);
  // Kept in radians: 90 degrees is stored as about 1.5708, and the getter turns it back.
  r.fieldOfView = degrees * kPi / 180;
  self->rebuild(r);
}

DisplayObject* displayObjectOf(ScriptObject* transform, MethodEnv* env) {
  auto* d = static_cast<DisplayObject*>(Transform_::get_displayObject(transform));
  // Stops a Transform that has no display object with an error, so callers use the result
  // unchecked.
  checkNullArgument(env, d, "displayObject");
  return d;
}

// A node's concatenated 3D matrix with its translation in pixels.
Matrix3D concatenatedInPixels(const DisplayNode* n) {
  Matrix3D m = concatenated3D(n);
  // Elements 12 to 14 are the translation, held in twips until here; 200 twips times 0.05 give 10
  // pixels.
  for (int k = 12; k < 15; ++k) m.m[k] *= 0.05f;
  return m;
}

}  // namespace

// PerspectiveProjection is typed: the generator defines its script.

// public function PerspectiveProjection() { ctor(); }
void PerspectiveProjection_ctor(as::PerspectiveProjection self, MethodEnv* env) {
  AotBody cx(env);
  self.ctor();
}

void PerspectiveProjection_method_ctor(PerspectiveProjectionObject* self, MethodEnv*) {
  self->own.built = false;
  self->own.build(10000, 10000, 4, unitMatrix());
}

double PerspectiveProjection_get_fieldOfView(PerspectiveProjectionObject* self, MethodEnv*) {
  return self->currentRecord(false).fieldOfView * 180 / kPi;
}

void PerspectiveProjection_set_fieldOfView(PerspectiveProjectionObject* self, double value, MethodEnv* env) {
  setFieldOfView(self, value, env);
}

double PerspectiveProjection_get_focalLength(PerspectiveProjectionObject* self, MethodEnv*) {
  const ProjectionRecord& r = self->currentRecord(false);
  // The record holds the length multiplied by the render scale; a zero scale gives 0 rather than a
  // division by zero.
  return r.renderScale != 0 ? double(r.focalLength / r.renderScale) : 0;
}

// The focal length that makes half the projection's width span 2 atan(a / f).
void PerspectiveProjection_set_focalLength(PerspectiveProjectionObject* self, double value, MethodEnv* env) {
  ProjectionRecord& r = self->currentRecord(true);
  if (!(value > 0) || !std::isfinite(value)) {
    String* text = valueToString(env->core(), doubleToValue(env->core(), value));
    playerError(env, BuiltinClass::ArgumentError, 2186, {text});
  }
  float f = float(value);
  float a = r.renderScale != 0 ? float(r.halfWidth) / r.renderScale : 0;
  double d = std::sqrt(double(a) * a + double(f) * f);
  // Half the field of view is the complement of atan2(f, a). With a = f = 250 pixels, d is about
  // 353.55, atan2 gives 45 degrees, and twice the remaining 45 makes a field of view of 90.
  double degrees = (kPi / 2 - std::atan2(f / d, a / d)) * 2 * 180 / kPi;
  // The focal length is not written to the record directly: it is turned into a field of view, and
  // the record is rebuilt from that.
  setFieldOfView(self, degrees, env);
}

ScriptObject* PerspectiveProjection_get_projectionCenter(PerspectiveProjectionObject* self, MethodEnv* env) {
  const ProjectionRecord& r = self->currentRecord(false);
  return newApiObject(env, kClass_Point, {double(r.centreX), double(r.centreY)});
}

void PerspectiveProjection_set_projectionCenter(PerspectiveProjectionObject* self, ScriptObject* p, MethodEnv* env) {
  ProjectionRecord& r = self->currentRecord(true);
  checkNullArgument(env, p, "point");
  r.centreX = float(Point_::get_x(p));
  r.centreY = float(Point_::get_y(p));
  self->rebuild(r);
}

Matrix3DObject* PerspectiveProjection_toMatrix3DToOutput(PerspectiveProjectionObject* self, Matrix3DObject* output,
                                                         MethodEnv* env) {
  AotFrame frame(env);
  if (!output) output = newMatrix3D(env);
  if (!output) return nullptr;
  const ProjectionRecord& r = self->currentRecord(false);
  float s = r.renderScale != 0 ? 1 / r.renderScale : 1;
  Matrix3D unscale;
  Matrix3D::scaling(unscale, Matrix3D::Build::Replace, s, s, 1);
  // Undoes the render scale in x and y, leaving z alone: at scale 4 both are multiplied by 0.25.
  Matrix3D::multiply(output->matrix, r.plainProjection, unscale);
  return output;
}

Matrix3DObject* PerspectiveProjection_toMatrix3D(PerspectiveProjectionObject* self, MethodEnv* env) {
  return PerspectiveProjection_toMatrix3DToOutput(self, nullptr, env);
}

// ---- Transform's 3D members ------------------------------------------------------------------

Matrix3DObject* Transform_get_matrix3D(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  DisplayNode* n = d->node();
  if (!n || !transform3DOf(n)) return nullptr;
  // The matrix object is kept on the display object, so repeated reads give the same one.
  if (auto* m = static_cast<Matrix3DObject*>(d->matrix3D())) return m;
  Matrix3DObject* m = newMatrix3D(env);
  m->setOwner(n);
  m->pullFromOwner();
  d->setMatrix3D(m);
  return m;
}

void Transform_set_matrix3D(ScriptObject* self, Matrix3DObject* value, MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  DisplayNode* n = d->node();
  if (!n) return;
  auto* old = static_cast<Matrix3DObject*>(d->matrix3D());
  if (!value) {
    // 1. Back to 2D.
    if (old) old->setOwner(nullptr);
    d->setMatrix3D(nullptr);
    drop3D(n);
  } else {
    // 2.-4.
    if (value == old && value->owner() == n) return;
    // Both refusals come before the first change, so a throw leaves the node and its old matrix as
    // they were. A matrix belongs to one node at a time, and one with a zero determinant, such as
    // a scale of 0 along an axis, cannot be inverted.
    if (value->owner() && value->owner() != n) playerError(env, BuiltinClass::ArgumentError, 2189);
    if (Matrix3D::determinant(value->matrix) == 0) playerError(env, BuiltinClass::ArgumentError, 2188);
    // 5.
    if (!display3d::ensure3D(d)) return;
    // The old matrix is detached, so that script still holding it no longer moves this node.
    if (old && old != value) old->setOwner(nullptr);
    value->setOwner(n);
    d->setMatrix3D(value);
    value->pushToOwner();
  }
  n->invalidate();
  n->setFlags(nodeflag::kScripted);
}

Matrix3DObject* Transform_getRelativeMatrix3DToOutput(ScriptObject* self, DisplayObject* relativeTo,
                                                      Matrix3DObject* output, MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  checkNullArgument(env, relativeTo, "relativeTo");
  DisplayNode* n = d->node();
  if (!n || !transform3DOf(n) || !relativeTo->node()) return nullptr;
  // A point of the node's space carried into relativeTo's space.
  Matrix3D M = concatenatedInPixels(n), R = concatenatedInPixels(relativeTo->node());
  Matrix3D::invert(R);
  if (!output) output = newMatrix3D(env);
  if (!output) return nullptr;
  // M takes a point to the shared outer space and the inverted R brings it into relativeTo's. With
  // plain shifts of 30 and 10 pixels in x, the result is a shift of 20.
  Matrix3D::multiply(output->matrix, M, R);
  // When the output is bound to a node of its own, that node gets the result too.
  output->pushToOwner();
  return output;
}

Matrix3DObject* Transform_getRelativeMatrix3D(ScriptObject* self, DisplayObject* relativeTo, MethodEnv* env) {
  return Transform_getRelativeMatrix3DToOutput(self, relativeTo, nullptr, env);
}

PerspectiveProjectionObject* Transform_get_perspectiveProjection(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  DisplayNode* n = d->node();
  if (!n) return nullptr;
  // Only a movie's root has one without being given one: its default.
  if (!ownProjection(n)) {
    if (!n->isTimelineRoot()) return nullptr;
    // Called for its effect: it gives the root its default record, which the next test confirms.
    projectionFor(n);
    if (!ownProjection(n)) return nullptr;
  }
  // A new object on each read, but they share the node's record, so a change through one shows in
  // the others.
  PerspectiveProjectionObject* p = newProjection(env);
  if (p) p->attach(n);
  return p;
}

void Transform_copyPerspectiveProjectionToOutput(ScriptObject* self, PerspectiveProjectionObject* output,
                                                 MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  checkNullArgument(env, output, "output");
  DisplayNode* n = d->node();
  if (!n) return;
  if (!ownProjection(n)) {
    if (!n->isTimelineRoot()) return;
    projectionFor(n);
    if (!ownProjection(n)) return;
  }
  // The output is left untouched on the returns above; here it becomes attached, not a copy, so
  // later changes through it reach the node.
  output->attach(n);
}

void Transform_set_perspectiveProjection(ScriptObject* self, PerspectiveProjectionObject* value, MethodEnv* env) {
  AotFrame frame(env);
  DisplayObject* d = displayObjectOf(self, env);
  DisplayNode* n = d->node();
  if (!n) return;
  if (!value) {
    // Projection objects still attached to the node fall back on their own records from here on.
    setOwnProjection(n, nullptr);
  } else {
    const ProjectionRecord& source = value->currentRecord(false);
    // The record is copied and the script's object is not attached, so changing that object later
    // leaves this node alone unless it was attached to it already.
    if (ProjectionRecord* own = ownProjection(n)) {
      if (own != &source) *own = source;
      own->built = false;
    } else {
      auto record = std::make_shared<ProjectionRecord>(source);
      // The copied results belong to the source's area, so the record is marked as not built.
      record->built = false;
      setOwnProjection(n, std::move(record));
    }
  }
  n->invalidate();
}

}  // namespace qz::abc_apilib

#endif
