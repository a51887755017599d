// The natives of pryle.geom:Transform (transform.as) and DisplayObject's
// transform accessors: matrices and colour transforms between script values
// and the node, the concatenated ones through the tree, and pixel bounds.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <vector>

#include "apilib/ColorTransform.h"
#include "apilib/DisplayObject.h"
#include "apilib/Matrix.h"
#include "apilib/Rectangle.h"
#include "apilib/Transform.h"
#include "apilib/transform_script.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/Display3D.h"
#include "display/api/DisplayObject.h"
#include "display/api/Matrix3DObject.h"
#include "display/api/DisplayTree.h"
#include "display/render/NodeGeometry.h"
#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "display/render/Node3D.h"
#include "player/PlayerToplevel.h"
#include "security/SecurityContext.h"
#include "player/api/ApiScripts.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

// NaN becomes 0 and the clamp runs before the truncation, so infinities land on a bound and the
// caller's cast to an integer type is always in range. Truncation goes toward zero: 76.8 gives 76,
// -76.8 gives -76.
double clampedTrunc(double v, double lo, double hi) {
  if (std::isnan(v)) return 0;
  return std::trunc(std::clamp(v, lo, hi));
}

// Saturates to the 16-bit range instead of wrapping: a multiplier of 200 arrives as 51200 and is
// stored as 32767.
int16_t channel(double v) { return static_cast<int16_t>(clampedTrunc(v, -32768, 32767)); }

// Reads a script Matrix, which must not be null, into a node matrix. Only the translation changes
// unit, from pixels to twips; a to d pass through as they are.
FixedMatrix matrixOf(ScriptObject* m) {
  using namespace Matrix_;
  FixedMatrix f;
  f.mode = MatrixMode::Float;
  FixedMatrix::set(f, displaytree::toTwips(get_tx(m)), displaytree::toTwips(get_ty(m)), get_a(m), get_b(m), get_c(m),
                   get_d(m));
  return f;
}

// The reverse of matrixOf, writing into an existing Matrix. The translation is divided as a
// double, so part pixels survive: 30 twips give 1.5.
void storeMatrix(ScriptObject* out, const FixedMatrix& f) {
  using namespace Matrix_;
  double e[6];
  FixedMatrix::toDoubles(e, f);
  set_a(out, e[0]);
  set_b(out, e[1]);
  set_c(out, e[2]);
  set_d(out, e[3]);
  set_tx(out, e[4] / 20);
  set_ty(out, e[5] / 20);
}

ScriptObject* newMatrix(MethodEnv* env, const FixedMatrix& f) {
  ScriptObject* m = newApiObject(env, kClass_Matrix, {});
  storeMatrix(m, f);
  return m;
}

ColorTransformRecord colorOf(ScriptObject* c) {
  using namespace ColorTransform_;
  ColorTransformRecord r;
  r.redMultiplier = channel(get_redMultiplier(c) * 256);
  r.greenMultiplier = channel(get_greenMultiplier(c) * 256);
  r.blueMultiplier = channel(get_blueMultiplier(c) * 256);
  r.alphaMultiplier = channel(get_alphaMultiplier(c) * 256);
  r.redOffset = channel(get_redOffset(c));
  r.greenOffset = channel(get_greenOffset(c));
  r.blueOffset = channel(get_blueOffset(c));
  r.alphaOffset = channel(get_alphaOffset(c));
  // The flags are brought up to date last, once all eight channels hold their values.
  ColorTransformRecord::updateFlags(r);
  return r;
}

void storeColor(ScriptObject* out, const ColorTransformRecord& r) {
  using namespace ColorTransform_;
  set_redMultiplier(out, r.redMultiplier / 256.0);
  set_greenMultiplier(out, r.greenMultiplier / 256.0);
  set_blueMultiplier(out, r.blueMultiplier / 256.0);
  set_alphaMultiplier(out, r.alphaMultiplier / 256.0);
  set_redOffset(out, r.redOffset);
  set_greenOffset(out, r.greenOffset);
  set_blueOffset(out, r.blueOffset);
  set_alphaOffset(out, r.alphaOffset);
}

ScriptObject* newColor(MethodEnv* env, const ColorTransformRecord& r) {
  ScriptObject* c = newApiObject(env, kClass_ColorTransform, {});
  storeColor(c, r);
  return c;
}

// The product of the colour transforms from the top down to the node: the
// node's own applies first.
ColorTransformRecord concatenatedColor(const DisplayNode* node) {
  // Filled from the node upward, so the top is at the back. The node must not be null, or back()
  // would be called on an empty vector.
  std::vector<const DisplayNode*> chain;
  for (const DisplayNode* n = node; n; n = n->parent()) chain.push_back(n);
  ColorTransformRecord acc = chain.back()->instance().colorTransform;
  // Starts below the top, which acc already holds, and ends at the node itself. The test comes
  // before the decrement, so a chain of one skips the loop without the unsigned index wrapping.
  for (size_t i = chain.size() - 1; i-- > 0;) ColorTransformRecord::concat(acc, chain[i]->instance().colorTransform);
  return acc;
}

// Device pixels the node covers on the top's surface; a node without extent
// is a zero-size rectangle at its mapped origin. The node's own content and
// its children's bounds, not cut to the node's own scroll box.
SRECT pixelBounds(const DisplayNode* node) {
  SRECT local = contentBounds(node, true);
  for (const DisplayNode* c = node->firstChild(); c; c = c->nextSibling())
    mergeRect(local, shownBoundsWalk(c, concatMatrices(planeMatrix(c), FixedMatrix{}), false));
  // An empty rectangle is replaced by a zero one before mapping, so the result is the place of the
  // node's origin and not a mapped empty marker.
  if (isEmptyRect(local)) local = SRECT{0, 0, 0, 0};
  SRECT d;
  FixedMatrix::transformRect(drawnConcatenatedMatrix(node), local, d);
  auto axis = [](int32_t lo, int32_t hi, int32_t* outLo, int32_t* outHi) {
    // The low edge is truncated to a pixel and the extent, not the high edge, is rounded up. Twips
    // 30 to 70 give x0 = 1 and 59 / 20 = 2 pixels, so 1 to 3; equal edges give 19 / 20 = 0, a zero
    // size. The sums are 64-bit because hi - lo may not fit in 32.
    int64_t x0 = lo / 20, x1 = x0 + (20 + int64_t(hi) - lo - 1) / 20;
    *outLo = static_cast<int32_t>(std::min(x0, x1));
    *outHi = static_cast<int32_t>(std::max(x0, x1));
  };
  SRECT out;
  axis(d.xmin, d.xmax, &out.xmin, &out.xmax);
  axis(d.ymin, d.ymax, &out.ymin, &out.ymax);
  return out;
}

// The display object's node; TypeError 2007 naming "displayObject" without one.
DisplayNode* nodeOf(ScriptObject* self, MethodEnv* env) {
  auto* d = static_cast<DisplayObject*>(Transform_::get_displayObject(self));
  checkNullArgument(env, d, "displayObject");
  // May still be null for a display object without a node, so each caller tests the result.
  return d->node();
}

void storeRect(ScriptObject* out, const SRECT& r) {
  using namespace Rectangle_;
  set_x(out, r.xmin);
  set_y(out, r.ymin);
  // Subtracted as doubles, since the difference of two 32-bit edges can overflow an int32_t.
  set_width(out, double(r.xmax) - r.xmin);
  set_height(out, double(r.ymax) - r.ymin);
}

}  // namespace

// Transform is typed: the generator defines its script.

// public function Transform(displayObject:DisplayObject) { ctor(displayObject); }
void Transform_ctor(as::Transform self, as::DisplayObject displayObject_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor(displayObject_);
}

void Transform_method_ctor(ScriptObject* self, DisplayObject* displayObject, MethodEnv* env) {
  // Checked before the field is written, so a null argument never replaces the display object that
  // nodeOf later reads.
  checkNullArgument(env, displayObject, "displayObject");
  Transform_::set_displayObject(self, displayObject);
}

// A 3D node has no 2D matrix.
ScriptObject* Transform_get_matrix(ScriptObject* self, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  return n && !transform3DOf(n) ? newMatrix(env, n->matrix()) : nullptr;
}

// Null makes the node 3D (content of SWF 10 on; before, it is refused); a
// matrix makes a 3D node 2D again.
void Transform_set_matrix(ScriptObject* self, ScriptObject* value, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  auto* d = static_cast<DisplayObject*>(Transform_::get_displayObject(self));
  if (!value) {
    const SecurityContext* caller = static_cast<PlayerToplevel*>(env->toplevel())->callerSecurityContext();
    // The value is null here, so this check always raises and the node stays as it was. Without a
    // caller context the call is treated like newer content.
    if (caller && caller->swfVersion() <= 9) checkNullArgument(env, value, "matrix");
    if (n) display3d::ensure3D(d);
  } else if (n) {
    if (transform3DOf(n)) {
      // The Matrix3D is released before the display object lets go of it, since it is reached
      // through d. Script may still hold it, and it must no longer name this object as its owner.
      if (auto* m = static_cast<Matrix3DObject*>(d->matrix3D())) m->setOwner(nullptr);
      d->setMatrix3D(nullptr);
      drop3D(n);
    }
    n->setMatrix(matrixOf(value));
    // The node keeps rotation and scale beside its matrix, so they have to follow the new one.
    n->updateRotationAndScale(true);
  }
  if (n) displaytree::touch(n);
}

// Each read makes a new ColorTransform with copied values; changing it does nothing to the node
// until it is assigned back.
ScriptObject* Transform_get_colorTransform(ScriptObject* self, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  return newColor(env, n ? n->instance().colorTransform : ColorTransformRecord{});
}

void Transform_set_colorTransform(ScriptObject* self, ScriptObject* value, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  // A null value raises even when the display object has no node.
  checkNullArgument(env, value, "colorTransform");
  if (!n) return;
  n->setColorTransform(colorOf(value));
  displaytree::touch(n);
}

ScriptObject* Transform_get_concatenatedMatrix(ScriptObject* self, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  return n && !transform3DOf(n) ? newMatrix(env, drawnConcatenatedMatrix(n)) : nullptr;
}

void Transform_copyConcatenatedMatrixToOutput(ScriptObject* self, ScriptObject* output, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  checkNullArgument(env, output, "output");
  // Passing nullptr makes the check raise for certain, with the text in the argument name's place.
  // The getter above answers null for the same 3D node.
  if (n && transform3DOf(n)) checkNullArgument(env, nullptr, "Matrix is 3D");
  // Without a node the output keeps its old values.
  if (n) storeMatrix(output, drawnConcatenatedMatrix(n));
}

ScriptObject* Transform_get_concatenatedColorTransform(ScriptObject* self, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  return newColor(env, n ? concatenatedColor(n) : ColorTransformRecord{});
}

void Transform_copyConcatenatedColorTransformToOutput(ScriptObject* self, ScriptObject* output, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  checkNullArgument(env, output, "output");
  // Unlike the matrix copy, this overwrites the output even without a node, with a default record.
  storeColor(output, n ? concatenatedColor(n) : ColorTransformRecord{});
}

ScriptObject* Transform_get_pixelBounds(ScriptObject* self, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  // Made before the node is tested, so script gets a Rectangle, never null, even without a node.
  ScriptObject* r = newApiObject(env, kClass_Rectangle, {});
  if (n) storeRect(r, pixelBounds(n));
  return r;
}

void Transform_copyPixelBoundsToOutput(ScriptObject* self, ScriptObject* output, MethodEnv* env) {
  DisplayNode* n = nodeOf(self, env);
  checkNullArgument(env, output, "output");
  if (n) storeRect(output, pixelBounds(n));
}

// ---- DisplayObject.cacheAsBitmapMatrix --------------------------------------------------------

ScriptObject* DisplayObject_get_cacheAsBitmapMatrix(DisplayObject* self, MethodEnv* env) {
  const CacheMatrixRecord* r = self->node() ? self->node()->cacheAsBitmapMatrix() : nullptr;
  return r ? newMatrix(env, r->matrix) : nullptr;
}

// A matrix without an inverse clears the node's and is refused (2004).
void DisplayObject_set_cacheAsBitmapMatrix(DisplayObject* self, ScriptObject* m, MethodEnv* env) {
  DisplayNode* n = self->node();
  if (!n) return;
  if (!m) {
    n->clearCacheMatrix();
  } else {
    FixedMatrix f = matrixOf(m), inv;
    // The inverse serves only as a test; the matrix itself is what gets stored.
    if (!FixedMatrix::invert(f, inv, MatrixMode::Float)) {
      n->clearCacheMatrix();
      // Touched here as well because the raise leaves the function before the touch at its end.
      displaytree::touch(n);
      static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
    }
    n->setCacheMatrix(f);
  }
  displaytree::touch(n);
}

ScriptValue DisplayObject_get_accessibilityProperties(DisplayObject* self, MethodEnv*) {
  ScriptObject* o = self->accessibilityProperties();
  return o ? objectToValue(o) : kNullObjectValue;
}

void DisplayObject_set_accessibilityProperties(DisplayObject* self, ScriptValue value, MethodEnv*) {
  // Anything that is not an object, undefined or a number for instance, is stored as null.
  self->setAccessibilityProperties(isObjectValue(value) && !isNullValue(value) ? valueObject(value) : nullptr);
}

// ---- DisplayObject.transform -------------------------------------------------------------------

ScriptObject* DisplayObject_get_transform(DisplayObject* self, MethodEnv* env) {
  ClassClosure* cls = apiBaseClass(env, kClass_Transform);
  // Slot 0 carries the class and is not counted, hence one argument in an array of two. Every read
  // constructs a new Transform, so two reads are not the same object.
  ScriptValue argv[2] = {objectToValue(cls), objectToValue(self)};
  return valueObject(cls->construct(1, argv));
}

void DisplayObject_set_transform(DisplayObject* self, ScriptObject* value, MethodEnv* env) {
  checkNullArgument(env, value, "transform");
  // A Transform holds no values of its own, only its display object, so the copy takes that
  // object's state as it is now, not as it was when the Transform was read.
  auto* source = static_cast<DisplayObject*>(Transform_::get_displayObject(value));
  DisplayNode* to = self->node();
  DisplayNode* from = source ? source->node() : nullptr;
  if (!to || !from) return;
  to->setMatrix(from->matrix());
  // Copied, not derived from the matrix, which cannot tell a half turn from scales of -1 and -1.
  to->setRotationAndScale(from->rotation(), from->scaleX(), from->scaleY());
  to->setColorTransform(from->instance().colorTransform);
  displaytree::touch(to);
}

}  // namespace qz::abc_apilib

#endif
