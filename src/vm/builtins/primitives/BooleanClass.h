#pragma once
// The class object of Boolean. Boolean values are never objects (they are
// the words 5 and 13), so calling and constructing Boolean both convert the
// first argument to a Boolean value and no instance is ever created.

#include "vm/object/ClassClosure.h"

namespace qz {

class BooleanClass : public ClassClosure {
 public:
  /// The builtin creator: the instance table's creator raises VerifyError
  /// 1107, then the class object is allocated and constructed.
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's Boolean class and gets a plain
  /// prototype.
  explicit BooleanClass(DispatchTable* classTable);

  /// false without arguments, else the Boolean value of argv[1]; further
  /// arguments are ignored and no initialiser runs.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// The same as construct: no argument-count check.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
