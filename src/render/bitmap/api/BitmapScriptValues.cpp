// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "render/bitmap/api/BitmapScriptValues.h"

#include "apilib/BitmapData.h"
#include "apilib/ColorTransform.h"
#include "apilib/Matrix.h"
#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::bitmapscript {

using namespace qz::abc_apilib;

// A number without a case becomes an ArgumentError, so a new number needs a case only when script
// must catch another class.
BuiltinClass errorClassOf(int32_t number) {
  switch (number) {
    case 1000: return BuiltinClass::MemoryError;
    case 2006:
    case 2027: return BuiltinClass::RangeError;
    case 2007: return BuiltinClass::TypeError;
    case 2030: return BuiltinClass::EOFError;
    case 2077: return BuiltinClass::IllegalOperationError;
    case 3699: return BuiltinClass::Error;
    default: return BuiltinClass::ArgumentError;
  }
}

// Each throw leaves the function, which is why the tests need no else. The longer argument list is
// tried first; with the order swapped, a status with two arguments would lose its second one.
void raise(MethodEnv* env, const bitmap::BitmapStatus& status) {
  VmCore* core = env->core();
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  String* a1 = status.arg1 ? core->internLatin1Chars(status.arg1) : nullptr;
  String* a2 = status.arg2 ? core->internLatin1Chars(status.arg2) : nullptr;
  BuiltinClass cls = errorClassOf(status.number());
  if (a2) top->throwPlayerError(cls, status.number(), {a1, a2});
  if (a1) top->throwPlayerError(cls, status.number(), {a1});
  top->throwPlayerError(cls, status.number());
}

// Reads the slots through the class's accessors with no type test of its own, so the caller must
// already hold a Rectangle. The readers below expect the same of their classes.
bitmap::ScriptRect rectOf(ScriptObject* r) {
  using namespace Rectangle_;
  return {get_x(r), get_y(r), get_width(r), get_height(r)};
}

bitmap::ScriptPoint pointOf(ScriptObject* p) { return {Point_::get_x(p), Point_::get_y(p)}; }

bitmap::DrawMatrix matrixOf(ScriptObject* m) {
  using namespace Matrix_;
  return {get_a(m), get_b(m), get_c(m), get_d(m), get_tx(m), get_ty(m)};
}

ColorTransformRecord colorTransformOf(ScriptObject* c) {
  using namespace ColorTransform_;
  return bitmap::colorTransformFromScript(get_redMultiplier(c), get_greenMultiplier(c), get_blueMultiplier(c),
                                          get_alphaMultiplier(c), get_redOffset(c), get_greenOffset(c),
                                          get_blueOffset(c), get_alphaOffset(c));
}

namespace {
// argv[0] carries the class as receiver and the arguments start at index 1, while n counts the
// arguments alone. The array has 8 places, so at most 7 arguments fit; the callers here pass up to
// 4.
ScriptObject* construct(MethodEnv* env, int32_t classIndex, std::initializer_list<ScriptValue> args) {
  ClassClosure* cls = apiBaseClass(env, classIndex);
  ScriptValue argv[8] = {objectToValue(cls)};
  int32_t n = 0;
  for (ScriptValue a : args) argv[++n] = a;
  return valueObject(cls->construct(n, argv));
}
}  // namespace

// Width and height are subtracted as doubles, since the difference of two int32 edges can leave
// the int32 range: -2000000000 to 2000000000 gives 4000000000.
ScriptObject* newRectangle(MethodEnv* env, const SRECT& r) {
  VmCore* c = env->core();
  return construct(env, kClass_Rectangle,
                   {doubleToValue(c, r.xmin), doubleToValue(c, r.ymin), doubleToValue(c, double(r.xmax) - r.xmin),
                    doubleToValue(c, double(r.ymax) - r.ymin)});
}

ScriptObject* newPoint(MethodEnv* env, double x, double y) {
  return construct(env, kClass_Point, {doubleToValue(env->core(), x), doubleToValue(env->core(), y)});
}

// Going through the class's constructor gives script an ordinary instance. setCore then drops
// whatever core the 1 x 1 construction left and takes the caller's reference.
BitmapDataObject* newBitmapData(MethodEnv* env, bitmap::CoreRef core) {
  auto* o = static_cast<BitmapDataObject*>(
      construct(env, kClass_BitmapData, {intToValue(1), intToValue(1), kTrueValue, intToValue(0)}));
  o->setCore(std::move(core));
  return o;
}

// Primitives and null are turned away before valueObject reads the value as an object. Instances
// of subclasses pass too.
bool isInstanceOf(MethodEnv* env, ScriptValue v, int32_t classIndex) {
  if (!isObjectValue(v) || isNullValue(v)) return false;
  Traits* want = apiBaseClass(env, classIndex)->instanceTraits();
  Traits* t = valueObject(v)->traits();
  return t && want && t->isSubtypeOf(want);
}

// A null array counts as empty, so a loop over its length needs no null test.
uint32_t arrayLength(ArrayObject* a) { return a ? a->getLength() : 0; }

// Falls back to version 13 when the VM core is no player core or has no player.
int32_t contentSwfVersion(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  return player ? player->effectiveSwfVersion() : 13;
}

}  // namespace qz::bitmapscript

#endif  // the API block
