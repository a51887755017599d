// The Number class object: call and construct both convert.
#include "vm/object/NumberClass.h"

#include "vm/core/ValueConversions.h"

namespace qz {

ClassClosure* NumberClass::create(DispatchTable* classTable) { return allocate<NumberClass>(classTable); }

NumberClass::NumberClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Number);
  createPrototypeObject();
}

ScriptValue NumberClass::construct(int32_t argc, ScriptValue* argv) {
  // argc doesn't count argv[0], so the first real argument is argv[1]: Number("5") arrives with
  // argc 1. The zero test must come first, because without arguments there is no argv[1] to read.
  return argc == 0 ? intToValue(0) : valueToNumberValue(core(), argv[1]);
}

ScriptValue NumberClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

}  // namespace qz
