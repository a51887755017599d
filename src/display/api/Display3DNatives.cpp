// The 3D side of the display objects: z, the 3D rotations and scales and
// the 3D point mappings of DisplayObject (display.as) over the node's
// Transform3DState (display/render/Node3D.h), and the shared 3D property
// engine the 2D getters and setters turn to for a 3D node.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <cstring>

#include "apilib/DisplayObject.h"
#include "apilib/Point.h"
#include "apilib/Vector3D.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/Display3D.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/Matrix3DObject.h"
#include "display/list/DisplayNode.h"
#include "display/render/Node3D.h"
#include "player/PlayerToplevel.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

constexpr double kTinyScale = 1.175494351e-36;

double notNaN(double v) { return std::isnan(v) ? 0 : v; }

}  // namespace

namespace display3d {

Transform3DState* stateOf(DisplayObject* o) { return o->node() ? transform3DOf(o->node()) : nullptr; }

Transform3DState* ensure3D(DisplayObject* o) {
  DisplayNode* n = o->node();
  if (!n) return nullptr;
  Transform3DState* s = make3D(n);
  n->invalidate();
  n->setFlags(nodeflag::kScripted);
  return s;
}

void refreshMatrixObject(DisplayObject* o) {
  if (auto* m = static_cast<Matrix3DObject*>(o->matrix3D())) m->pullFromOwner();
}

namespace {

// A set to the value already stored leaves the picture as it is, as the 2D
// setters do; the node is the script's from then on all the same.
void markUnchanged(DisplayObject* o) { o->node()->setFlags(nodeflag::kScripted); }

void markChanged(DisplayObject* o) {
  o->node()->invalidate();
  o->node()->setFlags(nodeflag::kScripted);
  refreshMatrixObject(o);
}

// A new angle or scale can still give the same matrix (a whole turn more):
// then nothing is repainted either.
void rebuild(DisplayObject* o, Transform3DState* s) {
  const Matrix3D before = s->local;
  s->rebuildFromCache();
  if (std::memcmp(before.m, s->local.m, sizeof before.m) == 0) return markUnchanged(o);
  markChanged(o);
}

}  // namespace

double translation(DisplayObject* o, int axis) {
  Transform3DState* s = stateOf(o);
  return s ? s->local.m[12 + axis] / 20.0 : 0;
}

void setTranslation(DisplayObject* o, int axis, double pixels) {
  Transform3DState* s = stateOf(o);
  if (!s) return;
  const float stored = float(notNaN(pixels) * 20);
  if (s->local.m[12 + axis] == stored) return markUnchanged(o);
  s->local.m[12 + axis] = stored;
  markChanged(o);
}

double rotation(DisplayObject* o, int axis) {
  Transform3DState* s = stateOf(o);
  if (!s) return 0;
  s->refreshCache();
  return s->rotation[axis];
}

void setRotation(DisplayObject* o, int axis, double degrees) {
  Transform3DState* s = stateOf(o);
  if (!s) return;
  s->refreshCache();
  const double value = notNaN(degrees);
  if (s->rotation[axis] == value) return markUnchanged(o);
  s->rotation[axis] = value;
  rebuild(o, s);
}

double scale(DisplayObject* o, int axis) {
  Transform3DState* s = stateOf(o);
  if (!s) return axis == 2 ? 1 : 0;
  s->refreshCache();
  return s->scale[axis];
}

void setScale(DisplayObject* o, int axis, double value) {
  Transform3DState* s = stateOf(o);
  if (!s) return;
  double v = notNaN(value);
  // A zero scale would make the matrix singular: the smallest normal float stands in.
  if (v > -kTinyScale && v < kTinyScale) v = kTinyScale;
  s->refreshCache();
  if (s->scale[axis] == v) return markUnchanged(o);
  s->scale[axis] = v;
  rebuild(o, s);
}

SRECT boundsInParent(DisplayObject* o) {
  Transform3DState* s = stateOf(o);
  SRECT local = displaytree::localBounds(o->node());
  if (!s || isEmptyRect(local)) return local;
  SRECT out = emptyRect();
  const double xs[2] = {double(local.xmin), double(local.xmax)}, ys[2] = {double(local.ymin), double(local.ymax)};
  const float* e = s->local.m;
  for (double x : xs) {
    for (double y : ys) {
      auto px = int32_t(std::lround(x * e[0] + y * e[4] + e[12])), py = int32_t(std::lround(x * e[1] + y * e[5] + e[13]));
      if (isEmptyRect(out)) {
        out = SRECT{px, px, py, py};
      } else {
        out.xmin = std::min(out.xmin, px), out.xmax = std::max(out.xmax, px);
        out.ymin = std::min(out.ymin, py), out.ymax = std::max(out.ymax, py);
      }
    }
  }
  return out;
}

void setExtent(DisplayObject* o, int axis, double pixels) {
  Transform3DState* s = stateOf(o);
  SRECT local = displaytree::localBounds(o->node());
  if (!s || isEmptyRect(local) || std::isnan(pixels)) return;
  double extent = axis == 0 ? double(local.xmax) - local.xmin : double(local.ymax) - local.ymin;
  setScale(o, axis, extent > 0 ? pixels * 20 / extent : 0);
}

}  // namespace display3d

}  // namespace qz

namespace qz::abc_apilib {

using namespace display3d;

double DisplayObject_get_z(DisplayObject* self, MethodEnv*) { return translation(self, 2); }
void DisplayObject_set_z(DisplayObject* self, double value, MethodEnv*) {
  if (stateOf(self) || ensure3D(self)) setTranslation(self, 2, value);
}
double DisplayObject_get_scaleZ(DisplayObject* self, MethodEnv*) { return self->node() ? scale(self, 2) : 0; }
void DisplayObject_set_scaleZ(DisplayObject* self, double value, MethodEnv*) {
  if (stateOf(self) || ensure3D(self)) setScale(self, 2, value);
}
double DisplayObject_get_rotationX(DisplayObject* self, MethodEnv*) { return rotation(self, 0); }
void DisplayObject_set_rotationX(DisplayObject* self, double value, MethodEnv*) {
  if (stateOf(self) || ensure3D(self)) setRotation(self, 0, value);
}
double DisplayObject_get_rotationY(DisplayObject* self, MethodEnv*) { return rotation(self, 1); }
void DisplayObject_set_rotationY(DisplayObject* self, double value, MethodEnv*) {
  if (stateOf(self) || ensure3D(self)) setRotation(self, 1, value);
}
// On a 2D node the z rotation is the plain rotation.
double DisplayObject_get_rotationZ(DisplayObject* self, MethodEnv*) {
  if (!stateOf(self)) return self->node() ? self->node()->rotation() : 0;
  return rotation(self, 2);
}
void DisplayObject_set_rotationZ(DisplayObject* self, double value, MethodEnv*) {
  if (stateOf(self) || ensure3D(self)) setRotation(self, 2, value);
}

ScriptObject* DisplayObject_local3DToGlobal(DisplayObject* self, ScriptObject* point3d, MethodEnv* env) {
  AotFrame frame(env);
  checkNullArgument(env, point3d, "position");
  DisplayNode* n = self->node();
  if (!n) return nullptr;
  double sx = 0, sy = 0;
  using namespace Vector3D_;
  if (inThreeD(n) &&
      nodePointToStage(n, notNaN(get_x(point3d)) * 20, notNaN(get_y(point3d)) * 20, notNaN(get_z(point3d)) * 20, &sx, &sy)) {
    return newApiObject(env, kClass_Point, {sx / 20, sy / 20});
  }
  return newApiObject(env, kClass_Point, {0, 0});
}

ScriptObject* DisplayObject_globalToLocal3D(DisplayObject* self, ScriptObject* point, MethodEnv* env) {
  AotFrame frame(env);
  checkNullArgument(env, point, "point");
  DisplayNode* n = self->node();
  if (!n) return nullptr;
  if (!inThreeD(n)) static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter, {});
  double x = 0, y = 0;
  stagePointTo3DLocal(n, displaytree::toTwips(Point_::get_x(point)), displaytree::toTwips(Point_::get_y(point)), &x, &y);
  return newApiObject(env, kClass_Vector3D, {x / 20, y / 20, 0, 1});
}

}  // namespace qz::abc_apilib

#endif
