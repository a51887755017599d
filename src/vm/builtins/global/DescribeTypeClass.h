#pragma once
// Reflection over types: the type a value is described by, its qualified
// names, and the object-tree description (describeTypeJSON) that the
// library's XML form is built from.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class DescribeTypeClass {
 public:
  /// Flags of describeTypeJSON (the uint constants of the ombrix package).
  static constexpr uint32_t kHideNsUriMethods = 1;
  static constexpr uint32_t kIncludeBases = 2;
  static constexpr uint32_t kIncludeInterfaces = 4;
  static constexpr uint32_t kIncludeVariables = 8;
  static constexpr uint32_t kIncludeAccessors = 16;
  static constexpr uint32_t kIncludeMethods = 32;
  static constexpr uint32_t kIncludeMetadata = 64;
  static constexpr uint32_t kIncludeConstructor = 128;
  static constexpr uint32_t kIncludeTraits = 256;
  static constexpr uint32_t kUseItraits = 512;
  static constexpr uint32_t kHideObject = 1024;
  /// Every flag but kUseItraits.
  static constexpr uint32_t kPryle10Flags = 1535;

  /// The type `value` is described by: void for undefined, the null type for
  /// null forms, int for an integer in [-2^28, 2^28), else the value's
  /// Traits; with kUseItraits the instance type of that (null when it is not
  /// a class). TypeError 1009/1010 only when the Toplevel lacks those types.
  static Traits* typeOfValue(Toplevel* toplevel, ScriptValue value, uint32_t flags);
  /// The qualified name of the value's type, or null when it has none.
  static String* getQualifiedClassName(Toplevel* toplevel, ScriptValue value);
  /// The qualified name of the base type of `value`'s type (for a class
  /// object, of its instance type); null when there is no base or the base
  /// is Class.
  static String* getQualifiedSuperclassName(Toplevel* toplevel, ScriptValue value);
  /// The description object of the value's type, or null when there is no
  /// type. Runs no script but allocates; may raise on allocation limits.
  static ScriptValue describeTypeJSON(Toplevel* toplevel, ScriptValue value, uint32_t flags);
};

}  // namespace qz
