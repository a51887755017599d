// Seeding and ranges over the shared generator step.
#include "vm/builtins/math/Random.h"

#include "vm/core/Clock.h"

namespace qz {

void seedRandom(RandomState& state) { seedRandom(state, static_cast<uint32_t>(absoluteTicks())); }

void seedRandom(RandomState& state, uint32_t value) {
  state.state = value;
  state.taps = 0x48000000u;
  state.limit = 0x7FFFFFFFu;
}

int32_t randomNext(RandomState& state) {
  // Seed from the tick clock here: nextRandom's own fallback uses a coarser one.
  while (state.state == 0) seedRandom(state);
  return nextRandom(state);
}

int32_t randomBelow(RandomState& state, int32_t n) {
  if (n <= 0) return 0;
  return randomNext(state) % n;
}

double randomUnit(RandomState& state) { return randomNext(state) * (1.0 / 2147483648.0); }

}  // namespace qz
