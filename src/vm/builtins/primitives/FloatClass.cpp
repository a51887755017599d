// The float class object: call and construct both convert.
#include "vm/builtins/primitives/FloatClass.h"

#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {}  // namespace

ClassClosure* FloatClass::create(DispatchTable* classTable) {
  // float values are never objects: nothing may create an instance.
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  // The creator on the instance table is replaced before this allocation, so the table already
  // refuses instances when the constructor runs.
  return allocate<FloatClass>(classTable);
}

FloatClass::FloatClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Float);
  createPrototypeObject();
}

ScriptValue FloatClass::construct(int32_t argc, ScriptValue* argv) {
  if (argc == 0) return newFloatValue(gc(), 0.0f);
  // The count is tested before any conversion, so float(a, b) fails without running a valueOf of
  // a.
  if (argc > 1) {
    VmCore* c = core();
    // Both counts go in as decimal text: float(1, 2) reports 1 and 2.
    throwError(this, ErrorId::ArgumentCountMismatch, c->internLatin1Chars("float"), String::fromInteger(c, 1, 10),
               String::fromInteger(c, argc, 10));
  }
  // A value that already is a float comes back as the same box, with no new allocation.
  if (isFloatValue(argv[1])) return argv[1];
  return newFloatValue(gc(), valueToFloat(argv[1]));
}

ScriptValue FloatClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

}  // namespace qz
