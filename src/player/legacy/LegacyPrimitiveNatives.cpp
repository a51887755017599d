// Class 3: the conversions of a value to a string, a number, a boolean, an
// object, and a number's text in a radix.
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyValueHelpers.h"

namespace qz::legacy {

void legacyPrimitiveNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  if (index == 4) {
    if (call->argc > 0) rt.objectToNumberInPlace(&call->args[0]);
    const int32_t radix = call->argc > 0 ? rt.toInt(call->args[0]) : 10;
    call->result = rt.string(legacyNumberTextInRadix(rt.toNumber(call->thisValue), radix));
    return;
  }
  if (call->argc != 1) return;
  LegacyValue* arg = &call->args[0];
  switch (index) {
    case 0:
      rt.objectToStringInPlace(arg);
      call->result = rt.string(rt.toText(*arg));
      return;
    case 1:
      rt.objectToNumberInPlace(arg);
      call->result = rt.number(rt.toNumber(*arg));
      return;
    case 2: call->result = legacyBooleanWord(rt.toBoolean(*arg)); return;
    case 3: {
      legacyCoerceToObjectInPlace(rt, arg);
      LegacyValue made = kLegacyUndefined;
      if (rt.toObjectValue(*arg, &made)) call->result = made;
      return;
    }
    default: return;
  }
}

}  // namespace qz::legacy
