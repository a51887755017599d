#pragma once
// A Vector.<ContentElement> of the given elements, as GroupElement and
// TextBlock take their content in the text engine's tests.

#include <cstdint>
#include <initializer_list>

#include "apilib_classes.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz::test {

template <class Toplevel>
ScriptValue contentElementVector(Toplevel* top, std::initializer_list<ScriptValue> items) {
  VectorBaseObject* v =
      VectorClass::createVector(top, top->apiClasses()->get(uint32_t(abc_apilib::kClass_ContentElement)), uint32_t(items.size()));
  uint32_t k = 0;
  for (ScriptValue e : items) v->convertAndStore(k++, e);
  return objectToValue(v);
}

}  // namespace qz::test
