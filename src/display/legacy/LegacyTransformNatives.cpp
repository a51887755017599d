// Transform objects (class 1106): bound to a movie clip by a weak handle,
// they read and write the clip's matrix and colour transform, their forms
// concatenated through the clip's ancestors, and its pixel bounds.
#include <memory>

#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeGeometry.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"

namespace qz {

namespace lg = legacy;

namespace {

using ClipHandle = std::shared_ptr<lg::LegacyTargetHandle>;

// Deletes the heap-allocated shared pointer and so gives up one share of the weak handle. The
// function's address also serves as the mark by which nodeOfTransform knows its own data.
void freeHandle(lg::LegacyObject*, void* data) { delete static_cast<ClipHandle*>(data); }

// The live clip node a Transform object stands for, or null.
DisplayNode* nodeOfTransform(lg::LegacyObject* o, SwfContent** clip) {
  // The native data may be cast to ClipHandle only if this file put it there, so the finalizer is
  // checked along with the kind. On this early return `clip` is not written, so callers should set
  // it to null first.
  if (!o || o->kind() != LegacyDisplayKind::kTransform || o->extension().finalizer != &freeHandle) return nullptr;
  auto* handle = static_cast<ClipHandle*>(o->nativeData());
  // Two things can be missing: the handle, when the object was made for a clip without a node, and
  // the movie, once the handle no longer resolves.
  lg::LegacyObject* movie = handle && *handle ? (*handle)->resolve() : nullptr;
  *clip = movie ? movie->movie() : nullptr;
  return LegacyClipDisplay::nodeOf(*clip);
}

lg::LegacyValue matrixValue(lg::LegacyNativeCall* call, const FixedMatrix& m) {
  // The constructor takes a, b, c, d, tx, ty, hence skewY ahead of skewX. Translations are held in
  // twips, 20 to the pixel: a tx of 110 is passed as 5.5.
  return lg::legacyConstructByPath(*call->runtime, static_cast<SwfContent*>(call->callingMovie), "pryle.geom.Matrix",
                                   {FixedMatrix::scaleX(m), FixedMatrix::skewY(m), FixedMatrix::skewX(m),
                                    FixedMatrix::scaleY(m), m.tx / 20.0, m.ty / 20.0});
}

// A new object of content's ColorTransform class for a record's values.
lg::LegacyValue colorTransformValue(lg::LegacyNativeCall* call, const ColorTransformRecord& ct) {
  // A multiplier of 256 means 1.0, so 128 is passed as 0.5. Offsets go over unscaled, after all
  // four multipliers.
  return lg::legacyConstructByPath(*call->runtime, static_cast<SwfContent*>(call->callingMovie), "pryle.geom.ColorTransform",
                                   {ct.redMultiplier / 256.0, ct.greenMultiplier / 256.0, ct.blueMultiplier / 256.0,
                                    ct.alphaMultiplier / 256.0, double(ct.redOffset), double(ct.greenOffset),
                                    double(ct.blueOffset), double(ct.alphaOffset)});
}

// Index 0 binds a new object to its clip. The other indices look the clip up again on each call,
// so a Transform whose clip went leaves the result untouched.
void transformDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  lg::LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (index == 0) {
    SwfContent* clip = call->argc == 1 ? rt.clipOfValue(call->args[0]) : nullptr;
    // Resolving to a clip is not enough: the argument itself must carry the target tag, or
    // construction fails and `this` becomes undefined.
    const bool targetArgument = clip && lg::legacyTagOf(lg::legacyHeld(call->args[0])) == lg::LegacyTag::kTarget;
    if (!call->construct || !targetArgument || !self) {
      call->thisValue = lg::kLegacyUndefined;
      return;
    }
    // An object that is not bare keeps what it has, so its native data is not overwritten.
    if (!self->isBareObject()) return;
    lg::LegacyObject* movie = rt.movieObject(clip);
    // The box is allocated even when the clip has no node; it then holds a null handle, and later
    // calls find nothing. The object owns the box through the finalizer set below.
    auto* handle = new ClipHandle(movie && LegacyClipDisplay::nodeOf(clip) ? movie->weakHandle() : nullptr);
    self->setKind(LegacyDisplayKind::kTransform);
    self->setNativeData(handle);
    self->setNativeDataFinalizer(&freeHandle);
    return;
  }
  SwfContent* clip = nullptr;
  DisplayNode* node = nodeOfTransform(self, &clip);
  if (!node) return;
  lg::LegacyClipHost* host = rt.clipHost();
  // Runs after each write. From SWF 9 on the node is also marked scripted, after which
  // DisplayList::moveObject refuses to move it from the timeline.
  auto changed = [&] {
    node->invalidate();
    if (host && host->swfVersion(clip) >= 9) node->setFlags(nodeflag::kScripted);
  };
  switch (index) {
    case 101: call->result = matrixValue(call, node->matrix()); return;
    case 102: {
      lg::LegacyObject* m = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
      double v[6];
      // An argument that yields no matrix leaves the clip as it is, without an invalidation.
      if (!lg::legacyMatrixFromObject(rt, m, v)) return;
      FixedMatrix fm = node->matrix();
      // Script gives pixels and the node keeps twips, so a translation of 5.5 is stored as 110.
      // The four linear elements pass unscaled.
      FixedMatrix::set(fm, lg::legacyNumberToInt(v[4] * 20), lg::legacyNumberToInt(v[5] * 20), v[0], v[1], v[2], v[3]);
      node->setMatrix(fm);
      changed();
      return;
    }
    case 103: call->result = matrixValue(call, concatenatedMatrix(node)); return;
    case 105: call->result = colorTransformValue(call, node->instance().colorTransform); return;
    case 106: {
      LegacyColorNumbers* n = call->argc > 0 ? legacyColorNumbers(lg::legacyObjectOf(call->args[0])) : nullptr;
      // An argument without colour numbers changes nothing.
      if (!n) return;
      node->setColorTransform(colorTransformRecordOf(*n));
      changed();
      return;
    }
    case 107: call->result = colorTransformValue(call, concatenatedColorTransform(node)); return;
    case 109: {
      const SRECT b = nodeBounds(node, true, false);
      SwfContent* movie = static_cast<SwfContent*>(call->callingMovie);
      // Empty or inverted bounds answer a rectangle of four zeros, not undefined.
      if (isEmptyRect(b) || b.xmin > b.xmax) {
        call->result = lg::makeLegacyRectangle(rt, movie, 0, 0, 0, 0);
        return;
      }
      // The last two values are width and height, not the far edges: x from -100 to 300 twips
      // gives x -5 and width 20. Widening to double before subtracting keeps far-apart edges from
      // overflowing an integer.
      call->result = lg::makeLegacyRectangle(rt, movie, b.xmin / 20.0, b.ymin / 20.0, (double(b.xmax) - b.xmin) / 20.0,
                                             (double(b.ymax) - b.ymin) / 20.0);
      return;
    }
    default: return;
  }
}

}  // namespace

DisplayNode* legacyTransformNode(lg::LegacyObject* o, SwfContent** clip) { return nodeOfTransform(o, clip); }

void registerLegacyTransformNatives() {
  lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kTransform, &transformDispatch);
}

}  // namespace qz
