#pragma once
// The pseudo-random generator behind Math.random: a 31-bit shift register
// with an output hash (nextRandom of memory/base/NumericHelpers.h), seeded
// from the tick clock. One RandomState per user; used on its owner's thread.

#include <cstdint>

#include "memory/base/NumericHelpers.h"

namespace qz {

/// The state words of Math's generator: {seed, feedback mask 0x48000000,
/// 0x7FFFFFFF}.
using MathRandomState = RandomState;

/// value := the low 32 bits of the tick clock, mask 0x48000000, length
/// 0x7FFFFFFF; with a run seed set, a value drawn from it instead.
void seedRandom(RandomState& state);
/// A run seed: from now on every generator seeded without a value starts
/// from `seed`, mixed with how many the calling thread seeded before it in
/// this run, so that runs with the same seed draw the same numbers (each
/// isolate's thread seeds its generators in its own fixed order). Any
/// thread; `on` false goes back to the clock.
void setRandomRunSeed(uint64_t seed, bool on);
/// The same with a given value (0 leaves it unseeded: the next draw seeds
/// it from the clock).
void seedRandom(RandomState& state, uint32_t value);
/// The next value in 0..2^31-1; an unseeded state is seeded from the clock first.
int32_t randomNext(RandomState& state);
/// 0 for n <= 0 (the state does not move), else randomNext mod n.
int32_t randomBelow(RandomState& state, int32_t n);
/// Math.random's step: randomNext under the name the numeric classes use.
inline int32_t nextRandom31(MathRandomState& state) { return randomNext(state); }
/// randomNext scaled into [0, 1).
double randomUnit(RandomState& state);

}  // namespace qz
