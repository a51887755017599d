#pragma once
// Class object of NativeWindowInitOptions (API class index 166): a class
// closure with a plain prototype and no fields of its own.

#include "vm/object/ClassClosure.h"

namespace qz {

class NativeWindowInitOptionsClass : public ClassClosure {
 public:
  /// The builtin creator of API class 166.
  static ClassClosure* create(DispatchTable* classTable);
  explicit NativeWindowInitOptionsClass(DispatchTable* classTable);
  /// The same with `creator` making the instances (the options' native side).
  NativeWindowInitOptionsClass(DispatchTable* classTable, InstanceCreator creator);
  /// Releases the prototype, then the script-object steps.
  ~NativeWindowInitOptionsClass() override;
};

}  // namespace qz
