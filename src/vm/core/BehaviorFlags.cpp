/*
 * Allocates zeroed flag records on a GC and works out a version's flag bits by OR-ing table rows.
 */
#include "vm/core/BehaviorFlags.h"

namespace qz {

BehaviorFlags* BehaviorFlags::make(GC* gc) {
  return new (gc) BehaviorFlags();
}

uint32_t behaviorBitsForVersion(int32_t version) {
  struct Step {
    int32_t version;
    uint32_t bits;
  };
  static constexpr Step kSteps[] = {
      {2, 0x00EEDF}, {4, 0x01FFDF}, {5, 0x05FFDF}, {6, 0x07FFFF}, {9, 0x0FFFFF}, {12, 0x3FFFFF},
  };
  uint32_t bits = 0;
  // Version 7 passes the rows for 2 to 6 and gets 0x07FFFF.
  for (const Step& step : kSteps) {
    if (version >= step.version) bits |= step.bits;
  }
  return bits;
}

}  // namespace qz
