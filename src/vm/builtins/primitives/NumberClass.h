#pragma once
// The class objects of Number, int and uint. Numbers are never objects
// (integers and doubles are value words), so calling and constructing these
// classes convert the first argument and no instance is ever created.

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

/// The class object of int: 0 without arguments, else ToInt32 of argv[1].
class IntClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  /// Gets a plain prototype.
  explicit IntClass(DispatchTable* classTable);
  /// May run script (valueOf of objects).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

/// The class object of uint: 0 without arguments, else ToUint32 of argv[1].
class UIntClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  /// Gets a plain prototype.
  explicit UIntClass(DispatchTable* classTable);
  /// May run script (valueOf of objects).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
