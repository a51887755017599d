#pragma once
// The class object of String. Strings are primitive values, so constructing
// and calling the class both give a string value (ToString of the first
// argument) and no instance object is created.

#include "vm/object/ClassClosure.h"

namespace qz {

class StringClass : public ClassClosure {
 public:
  /// The builtin creator: the instance table's creator raises VerifyError
  /// 1107, then the class object is allocated and constructed.
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's String class and gets a plain
  /// prototype.
  explicit StringClass(DispatchTable* classTable);

  /// The empty string without arguments, else ToString of argv[1] (further
  /// arguments are ignored). May run script (toString of objects).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// The same as construct.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
