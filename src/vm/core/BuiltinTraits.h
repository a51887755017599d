#pragma once
// The core's record of the builtin types, filled once after the builtin ABC
// pool has been parsed. Every other part of the VM reads the builtin types
// from here (coercions, slot kinds, the builtin classes).

#include "vm/core/VmFwd.h"

namespace qz {

class TraitsSource;

struct BuiltinTraits {
  // Instance types.
  Traits* array_itraits = nullptr;
  Traits* boolean_itraits = nullptr;
  Traits* class_itraits = nullptr;
  Traits* date_itraits = nullptr;
  Traits* error_itraits = nullptr;
  Traits* float_itraits = nullptr;
  Traits* function_itraits = nullptr;
  Traits* int_itraits = nullptr;
  Traits* math_itraits = nullptr;
  Traits* methodClosure_itraits = nullptr;
  Traits* namespace_itraits = nullptr;
  Traits* null_itraits = nullptr;
  Traits* number_itraits = nullptr;
  Traits* object_itraits = nullptr;
  Traits* qName_itraits = nullptr;
  Traits* regexp_itraits = nullptr;
  Traits* string_itraits = nullptr;
  Traits* uint_itraits = nullptr;
  Traits* vector_itraits = nullptr;
  Traits* vectordouble_itraits = nullptr;
  Traits* vectorfloat_itraits = nullptr;
  Traits* vectorint_itraits = nullptr;
  Traits* vectorobj_itraits = nullptr;
  Traits* vectoruint_itraits = nullptr;
  Traits* void_itraits = nullptr;
  Traits* xmlList_itraits = nullptr;
  Traits* xml_itraits = nullptr;
  // Class types.
  Traits* object_ctraits = nullptr;
  Traits* class_ctraits = nullptr;
  Traits* math_ctraits = nullptr;
  Traits* int_ctraits = nullptr;
  Traits* uint_ctraits = nullptr;
  Traits* float_ctraits = nullptr;
  Traits* number_ctraits = nullptr;
  Traits* string_ctraits = nullptr;
  Traits* boolean_ctraits = nullptr;
  Traits* vector_ctraits = nullptr;

  /// Creates the null and void types and finds and numbers every other
  /// instance type in the builtin pool. Call once, after the builtin pool's
  /// parse, while the GC is entered.
  void initInstanceTypes(TraitsSource* builtinPool);
  /// Finds the class types ("Object$", ...) of the builtin pool.
  void initClassTypes(TraitsSource* builtinPool);
};

/// The shared empty interface list: a null-terminated array with no entry.
extern Traits* const kEmptyInterfaceList[1];

}  // namespace qz
