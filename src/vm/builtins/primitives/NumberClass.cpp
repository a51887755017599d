// The Number, int and uint class objects: call and construct convert.
#include "vm/builtins/primitives/NumberClass.h"

#include "vm/core/ValueConversions.h"

namespace qz {

ClassClosure* NumberClass::create(DispatchTable* classTable) { return allocate<NumberClass>(classTable); }

NumberClass::NumberClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Number);
  createPrototypeObject();
}

ScriptValue NumberClass::construct(int32_t argc, ScriptValue* argv) {
  // The test is on the count and not on the value: Number() gives 0, while Number(undefined) is
  // converted and gives NaN. Arguments after the first are ignored.
  return argc == 0 ? intToValue(0) : valueToNumberValue(core(), argv[1]);
}

ScriptValue NumberClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

// ---- int ----

ClassClosure* IntClass::create(DispatchTable* classTable) {
  // An int is a value word, so creating an instance through the table has to fail; the step is
  // skipped when there is no instance table.
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<IntClass>(classTable);
}

IntClass::IntClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Int);
  createPrototypeObject();
}

ScriptValue IntClass::construct(int32_t argc, ScriptValue* argv) {
  // ToInt32 drops the fraction and wraps modulo 2^32: 3.7 gives 3 and 4294967295 gives -1.
  return argc == 0 ? intToValue(0) : intToValue(valueToInt32(argv[1]));
}

ScriptValue IntClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

// ---- uint ----

ClassClosure* UIntClass::create(DispatchTable* classTable) {
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<UIntClass>(classTable);
}

UIntClass::UIntClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::UInt);
  createPrototypeObject();
}

ScriptValue UIntClass::construct(int32_t argc, ScriptValue* argv) {
  // ToInt32 and ToUint32 agree in all 32 bits, so the cast is enough: -1 becomes 4294967295.
  // uintToValue keeps results from 2147483648 up positive, where intToValue would make them
  // negative.
  return argc == 0 ? intToValue(0) : uintToValue(static_cast<uint32_t>(valueToInt32(argv[1])));
}

ScriptValue UIntClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

}  // namespace qz
