// What the handwriting bodies share (HandwritingSupport.h).
#include "app/screens/handwriting/HandwritingSupport.h"

#include "app_block.h"
#include "vm/exec/AotSupport.h"

namespace qz::abc_app::handwriting {

namespace {
// Gives the handwriting code typed access to script vectors and arrays, creates them through the
// script classes, and holds the random draw and pixel rule used for dabs. The typed getters share
// one pattern: a non-object gives null, a matching object is cast, and anything else goes to the
// coercion for its error.
template <class T>
T* vectorOf(AotBody& cx, ScriptValue v, PoolName type) {
  if (!isObjectValue(v)) return nullptr;
  if (T* vector = dynamic_cast<T*>(valueObject(v))) return vector;
  cx.coerce(v, type);  // raises the coercion's TypeError
  return nullptr;
}
}  // namespace

UIntVectorObject* uintVector(AotBody& cx, ScriptValue v) {
  return vectorOf<UIntVectorObject>(cx, v, "__AS3__.vec::Vector$uint"_name);
}

DoubleVectorObject* numberVector(AotBody& cx, ScriptValue v) {
  return vectorOf<DoubleVectorObject>(cx, v, "__AS3__.vec::Vector$double"_name);
}

ArrayObject* array(AotBody& cx, ScriptValue v) {
  if (!isObjectValue(v)) return nullptr;
  if (auto* a = dynamic_cast<ArrayObject*>(valueObject(v))) return a;
  cx.coerce(v, "Array"_name);
  return nullptr;
}

ScriptValue newVectorOf(AotBody& cx, ScriptValue elementClass, uint32_t length, bool fixed) {
  // The generic Vector comes first, then its element class.
  ScriptValue types[2] = {cx.lex("__AS3__.vec::Vector"_name), elementClass};
  return cx.construct(aotApplyTypeArguments(cx, 2, types), length, fixed);
}

UIntVectorObject* newUintVector(AotBody& cx, uint32_t length, bool fixed) {
  return uintVector(cx, cx.construct(cx.lex("__AS3__.vec::Vector$uint"_name), length, fixed));
}

DoubleVectorObject* newNumberVector(AotBody& cx) {
  return numberVector(cx, cx.construct(cx.lex("__AS3__.vec::Vector$double"_name)));
}

// Each call advances the generator, so an added or dropped draw changes all later brush noise and
// brush choices.
double random(AotBody& cx) { return cx.toNumber(cx.call(cx.lex("Math"_name), "random"_name)); }

void stampBrush(const UIntVectorObject* brush, UIntVectorObject* board, uint32_t length) {
  for (uint32_t p = 0; p < length; ++p) {
    uint32_t color = brush->at(p);
    // Alpha is the top byte, so 0x90 stays under a new 0x60: overlapping dabs do not add up.
    if (color > board->at(p)) board->put(p, color);
  }
}

}  // namespace qz::abc_app::handwriting
