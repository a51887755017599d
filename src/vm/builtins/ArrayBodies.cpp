// Compiled bodies and natives of Array.
#include "builtin/Array.h"
#include "builtin_block.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ArrayObject.h"

namespace qz::abc_builtin {

void Array_ctor(ArrayObject *self, const ScriptValue *extra,
                uint32_t extraCount, MethodEnv *env) {
  AotFrame frame(env);
  // 1. A single Number is the length; it must be a valid array length.
  if (extraCount == 1 && isNumberValue(extra[0])) {
    double d = valueToNumber(extra[0]);
    uint32_t u = doubleToUint32(d);
    if (static_cast<double>(u) != d) {
      VmCore *core = env->core();
      env->toplevel()->raiseRangeErrorWithArg(1005,
                                              valueToString(core, extra[0]));
    }
    self->setLength(u);
    return;
  }
  // 2. Otherwise the arguments are the elements.
  self->setLength(extraCount);
  for (uint32_t i = 0; i < extraCount; ++i)
    self->setByIndex(i, extra[i]);
}

uint32_t Array_get_length(ArrayObject *self, MethodEnv *) {
  return self->getLength();
}

void Array_set_length(ArrayObject *self, uint32_t newLength, MethodEnv *) {
  self->setLength(newLength);
}

} // namespace qz::abc_builtin
