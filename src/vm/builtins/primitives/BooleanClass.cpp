// The Boolean class object: call and construct both convert.
#include "vm/builtins/primitives/BooleanClass.h"

#include "vm/core/ValueConversions.h"

namespace qz {

ClassClosure* BooleanClass::create(DispatchTable* classTable) {
  // Boolean values are never objects: nothing may create an instance.
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<BooleanClass>(classTable);
}

BooleanClass::BooleanClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Boolean);
  createPrototypeObject();
}

ScriptValue BooleanClass::construct(int32_t argc, ScriptValue* argv) {
  return argc == 0 ? kFalseValue : booleanValue(argv[1]);
}

ScriptValue BooleanClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

}  // namespace qz
