#pragma once
// The class object of float. Floats are boxed values, never objects: calling
// and constructing float both convert the first argument to a float value.

#include "vm/object/ClassClosure.h"

namespace qz {

class FloatClass : public ClassClosure {
 public:
  /// The builtin creator: nothing may create an instance.
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's float class and gets a plain prototype.
  explicit FloatClass(DispatchTable* classTable);

  /// float 0 without arguments, the float of argv[1] with one (ToNumber
  /// narrowed; a float stays itself), ArgumentError 1063 with more. May run
  /// script (valueOf of objects).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// The same as construct.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
