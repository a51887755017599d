#pragma once
// Native functions of the type-description package that the object model
// answers by itself.

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class DescribeTypeClass {
 public:
  /// The qualified name of the base type of `value`'s type (for a class
  /// object, of its instance type); null when there is no base or the base
  /// is Class. Undefined stands for void, null for the null type, an integer
  /// for int. TypeError 1009/1010 only when the Toplevel lacks those types.
  static String* getQualifiedSuperclassName(Toplevel* toplevel, ScriptValue value);
};

}  // namespace qz
