#pragma once
// What the bitmap, filter and shader natives share: geometry arguments read
// from their slots, new geometry and BitmapData objects, and numbered
// bitmap errors raised as the script's error classes.

#include <cstdint>
#include <string>

#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/BitmapOps.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {
class BitmapDataObject;
class ArrayObject;
}  // namespace qz

namespace qz::bitmapscript {

/// Raises `status`'s error (it must have failed) with its error class.
[[noreturn]] void raise(MethodEnv* env, const bitmap::BitmapStatus& status);
inline void raiseIfFailed(MethodEnv* env, const bitmap::BitmapStatus& status) {
  if (!status.ok()) raise(env, status);
}
/// The script error class of a bitmap error number.
BuiltinClass errorClassOf(int32_t number);

bitmap::ScriptRect rectOf(ScriptObject* rectangle);
bitmap::ScriptPoint pointOf(ScriptObject* point);
bitmap::DrawMatrix matrixOf(ScriptObject* matrix);
ColorTransformRecord colorTransformOf(ScriptObject* colorTransform);

/// new Rectangle(xmin, ymin, width, height).
ScriptObject* newRectangle(MethodEnv* env, const SRECT& r);
ScriptObject* newPoint(MethodEnv* env, double x, double y);
/// A new BitmapData made through its class (1 x 1) that then takes `core`.
BitmapDataObject* newBitmapData(MethodEnv* env, bitmap::CoreRef core);

/// Whether `v` is an instance of the API block's class `classIndex`.
bool isInstanceOf(MethodEnv* env, ScriptValue v, int32_t classIndex);
uint32_t arrayLength(ArrayObject* a);
/// The SWF version the content's size rules follow.
int32_t contentSwfVersion(MethodEnv* env);

}  // namespace qz::bitmapscript
