// Number constructors and the integer conversions of doubles. Nothing here
// runs script; only the boxing functions allocate.
#include <cmath>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/gc/QuickAlloc.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz {

ScriptValue newDoubleValue(VmCore* core, double d) {
  GC* gc = core->gc();
  void* box = gc->allocQuick<false>(gc->leafAllocator8(), 0);
  std::memcpy(box, &d, sizeof d);
  // The OR works only because the box's address has its tag bits clear.
  return reinterpret_cast<ScriptValue>(box) | TAG_DOUBLE;
}

ScriptValue newFloatValue(GC* gc, float f) {
  // TAG_SPECIAL alone does not identify a float, so the box must come from this allocator, whose
  // pages do.
  void* box = gc->allocFrom(gc->boxAllocator8());
  std::memcpy(box, &f, sizeof f);
  return reinterpret_cast<ScriptValue>(box) | TAG_SPECIAL;
}

ScriptValue numberValueAddInt(VmCore* core, ScriptValue v, int32_t delta) {
  if (isIntValue(v)) {
    int64_t sum = valueIntPayload(v) + delta;  // |payload| < 2^53: no overflow
    if (fitsIntValue(sum)) return int53ToValue(sum);
    return doubleToValue(core, static_cast<double>(sum));
  }
  // The result can return to TAG_INT: a boxed 2147483648.0 plus -1 becomes the int word
  // 2147483647.
  if (isDoubleValue(v)) return doubleToValue(core, valueDouble(v) + delta);
  // Callers pass numbers only; a float is still added as a number.
  if (isFloatValue(v)) return doubleToValue(core, static_cast<double>(valueFloat(v)) + delta);
  return doubleToValue(core, std::nan(""));
}

int32_t doubleToInt32Saturating(double d) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

ScriptValue int32ValueAddInt(ScriptValue v, int32_t delta) {
  int32_t base;
  if (isIntValue(v) || isBooleanValue(v)) {
    // Keeps the low 32 bits, so the int word 4294967297 gives 1, while a boxed 4294967297.0
    // saturates to 2147483647.
    base = static_cast<int32_t>(static_cast<uint32_t>(valueIntPayload(v)));
  } else if (isDoubleValue(v)) {
    base = doubleToInt32Saturating(valueDouble(v));
  } else if (isFloatValue(v)) {
    base = doubleToInt32Saturating(valueFloat(v));
  } else {
    base = valueToInt32(v);
  }
  // Added as unsigned because signed overflow is undefined; 2147483647 plus 1 wraps to
  // -2147483648.
  return intToValue(static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(delta)));
}

int32_t doubleToInt32(double d) {
  if (!std::isfinite(d) || d == 0) return 0;
  double a = std::floor(std::fabs(d));
  // Reduces modulo 2^32 so that the cast below is in range; 4294967297.0 leaves 1.
  if (a > 4294967295.0) a = std::fmod(a, 4294967296.0);
  uint32_t u = static_cast<uint32_t>(a);
  // The sign is applied modulo 2^32: -1.5 has magnitude 1, becomes 0xFFFFFFFF and returns -1.
  if (d < 0) u = 0u - u;
  return static_cast<int32_t>(u);
}

uint32_t doubleToUint32(double d) {
  int32_t i = doubleToInt32Saturating(d);
  // A limit may be exact or saturated, so both are redone with wrapping: 3000000000.0 saturates
  // first, then yields 3000000000.
  if (i == INT32_MAX || i == INT32_MIN) i = doubleToInt32(d);
  return static_cast<uint32_t>(i);
}

}  // namespace qz
