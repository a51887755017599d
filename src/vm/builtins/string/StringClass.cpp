// The String class object: call and construct both convert to a string.
#include "vm/builtins/string/StringClass.h"

#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz {

ClassClosure* StringClass::create(DispatchTable* classTable) {
  // String values are never objects: nothing may create an instance.
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<StringClass>(classTable);
}

StringClass::StringClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::String);
  createPrototypeObject();
}

ScriptValue StringClass::construct(int32_t argc, ScriptValue* argv) {
  if (argc == 0) return stringToValue(core()->emptyString());
  return stringToValue(valueToString(core(), argv[1]));
}

ScriptValue StringClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

}  // namespace qz
