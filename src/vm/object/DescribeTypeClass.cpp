// getQualifiedSuperclassName.
#include "vm/object/DescribeTypeClass.h"

#include "vm/names/Toplevel.h"
#include "vm/object/BuiltinTraits.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

String* DescribeTypeClass::getQualifiedSuperclassName(Toplevel* toplevel, ScriptValue value) {
  // 1. The type of the value, as type descriptions take it.
  const BuiltinTraits* b = toplevel->builtinTraits();
  Traits* type = nullptr;
  if (value == kUndefinedValue && b && b->void_itraits) {
    type = b->void_itraits;
  } else if (isNullValue(value) && b && b->null_itraits) {
    type = b->null_itraits;
  } else if (valueTag(value) == TAG_INT && b && b->int_itraits) {
    type = b->int_itraits;
  } else if (isObjectValue(value) && valueObject(value)->asClassClosure()) {
    type = valueObject(value)->asClassClosure()->instanceTraits();
  } else {
    type = toplevel->traitsOfValue(value);
  }
  // 2. No base, or Class as the base: no superclass to name.
  Traits* base = type ? type->base() : nullptr;
  if (!base || (b && base == b->class_itraits) || base->builtinType() == BuiltinType::Class) return nullptr;
  // 3. The base's qualified name.
  return base->nameString();
}

}  // namespace qz
