#pragma once
// What the bodies of the handwriting boards, their stroke-area managers and the notepad share: typed access to the
// Vector.<uint> and Vector.<Number> values they keep (a Vector reads and writes its elements in place, as compiled
// code does, rather than through a property lookup per element), and the brush technique of boards and notepad.

#include <cstdint>

#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/exec/AotBody.h"

namespace qz::abc_app::handwriting {

/// The Vector.<uint> behind `v`; TypeError 1034 through the coercion when it is none (null stays null).
UIntVectorObject* uintVector(AotBody& cx, ScriptValue v);
/// The Vector.<Number> behind `v`, likewise.
DoubleVectorObject* numberVector(AotBody& cx, ScriptValue v);
/// The Array behind `v`, likewise.
ArrayObject* array(AotBody& cx, ScriptValue v);
/// new Vector.<uint>(length, fixed).
UIntVectorObject* newUintVector(AotBody& cx, uint32_t length, bool fixed);
/// new Vector.<Number>().
DoubleVectorObject* newNumberVector(AotBody& cx);
/// new Vector.<T>(length, fixed) for the class value `elementClass`.
ScriptValue newVectorOf(AotBody& cx, ScriptValue elementClass, uint32_t length, bool fixed);

/// One fresh value of Math.random (the player's seeded generator).
double random(AotBody& cx);

/// The dab rule of boards and notepad: every pixel of `board` takes the brush pixel where that one is greater as an
/// unsigned 32-bit number (all brush pixels share the colour bits, so the more opaque one wins).
void stampBrush(const UIntVectorObject* brush, UIntVectorObject* board, uint32_t length);

}  // namespace qz::abc_app::handwriting
