// Class 106, Number: a kind-4 object whose native data word holds the
// bits of its double (the layer's one layout, which conversions to objects
// also make).
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory/base/LegacyNumberText.h"
#include "memory/heap/FixedMalloc.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

namespace lnumber {
namespace {

double valueOf(const LegacyObject* o) {
  double d = 0;
  void* bits = o->nativeData();
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void store(LegacyObject* o, double d) {
  void* bits = nullptr;
  std::memcpy(&bits, &d, sizeof d);
  o->setNativeData(bits);
}

}  // namespace
}  // namespace lnumber

// The text of a number in a radix: radix 10 and radixes outside 2..36 give
// the number text, the others the 32-bit integer in that radix.
std::string legacyNumberTextInRadix(double value, int32_t radix) {
  if (radix != 10 && radix >= 2 && radix <= 36) {
    char* text = integerToStringInRadix(legacyNumberToInt(value), radix);
    std::string out = text ? text : "";
    runtimeFree(text);
    return out;
  }
  char buffer[kLegacyNumberTextCapacity];
  formatLegacyNumber(value, buffer);
  return buffer;
}

void legacyNumberNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->index == 2) {
    if (call->argc > 0) rt.objectToNumberInPlace(&call->args[0]);
    const double d = call->argc > 0 ? rt.toNumberStrict(call->args[0]) : 0;
    if (!call->construct) {
      call->result = rt.number(d);
      return;
    }
    LegacyObject* self = legacyObjectOf(call->thisValue);
    if (!self || !self->isBareObject()) return;
    lnumber::store(self, d);
    self->setKind(LegacyKind::kNumber);
    return;
  }
  LegacyObject* self = rt.legacyToObject(call->thisValue);
  if (!self || self->kind() != LegacyKind::kNumber) return;
  switch (call->index) {
    case 0: call->result = rt.number(lnumber::valueOf(self)); return;
    case 1: {
      const int32_t radix = call->argc > 0 ? legacyNumberToInt(rt.toNumberStrict(call->args[0])) : 10;
      call->result = rt.string(legacyNumberTextInRadix(lnumber::valueOf(self), radix));
      return;
    }
    default: return;
  }
}

}  // namespace qz::legacy
