// The type of a value as descriptions take it, and its qualified names.
// describeTypeJSON is in vm/builtins/global/DescribeTypeNatives.cpp.
#include "vm/builtins/global/DescribeTypeClass.h"

#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

constexpr int64_t kIntRange = int64_t{1} << 28;

}  // namespace

Traits* DescribeTypeClass::typeOfValue(Toplevel* toplevel, ScriptValue value, uint32_t flags) {
  // 1. The value's own type.
  const BuiltinTraits* b = toplevel->builtinTraits();
  Traits* type = nullptr;
  if (value == kUndefinedValue && b && b->void_itraits) {
    type = b->void_itraits;
  } else if (isNullValue(value) && b && b->null_itraits) {
    type = b->null_itraits;
  } else if (valueTag(value) == TAG_INT && b && b->int_itraits) {
    int64_t i = static_cast<int64_t>(valueIntPayload(value));
    type = (i >= -kIntRange && i < kIntRange) ? b->int_itraits : toplevel->traitsOfValue(value);
  } else {
    type = toplevel->traitsOfValue(value);
  }
  // 2. The instance side of a class.
  if (type && (flags & kUseItraits)) type = type->instanceTraits();
  return type;
}

String* DescribeTypeClass::getQualifiedClassName(Toplevel* toplevel, ScriptValue value) {
  Traits* type = typeOfValue(toplevel, value, 0);
  return type ? type->nameString() : nullptr;
}

String* DescribeTypeClass::getQualifiedSuperclassName(Toplevel* toplevel, ScriptValue value) {
  // 1. The value's type, its instance side for a class.
  const BuiltinTraits* b = toplevel->builtinTraits();
  Traits* type = typeOfValue(toplevel, value, 0);
  if (type && type->instanceTraits()) type = type->instanceTraits();
  // 2. No base, or Class as the base: no superclass to name.
  Traits* base = type ? type->base() : nullptr;
  if (!base || (b && base == b->class_itraits) || base->builtinType() == BuiltinType::Class) return nullptr;
  // 3. The base's qualified name.
  return base->nameString();
}

}  // namespace qz
