#pragma once
// The class object of Number. Numbers are never objects (integers and
// doubles are value words), so calling and constructing Number both convert
// the first argument to a number value and no instance is ever created.

#include "vm/object/ClassClosure.h"

namespace qz {

class NumberClass : public ClassClosure {
 public:
  /// The builtin creator.
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's Number class and gets a plain prototype.
  explicit NumberClass(DispatchTable* classTable);

  /// The integer 0 without arguments, else ToNumber of argv[1] as a value
  /// (an integer value when integral; undefined gives NaN). May run script
  /// (valueOf of objects).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// The same as construct.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
