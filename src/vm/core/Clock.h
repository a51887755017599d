#pragma once
// The platform's absolute tick clock, its rate and page size, and the
// timing jitter that spreads the duration of sensitive operations: a random
// number of ticks below a bound, then a busy wait.
//
// The tick rate is computed before main by a static initialiser (so no
// thread races on it); the jitter generator's state is process-wide and
// unlocked on purpose: a lost update only changes the next draw.

#include <cstdint>

namespace qz {

/// The platform's monotonic time in ticks. Callable from any thread.
uint64_t absoluteTicks();
/// Ticks per second, computed on first use and cached.
uint64_t ticksPerSecond();
/// 4096 once the start-up initialiser has run, 0 before.
uint32_t pageSize();

/// Draws a tick count below the bound `micros` microseconds come to:
/// `*draw` in [0, bound) and `*rest` = bound - draw. Gives the tick rate.
/// A bound below one tick is taken as one tick.
uint64_t randomTicksBelow(uint64_t micros, uint64_t* draw, uint64_t* rest);
/// Busy-waits until the clock has passed its first reading plus `ticks`;
/// gives the clock value at which it stopped.
uint64_t spinWaitTicks(uint64_t ticks);

/// Sets the jitter generator's state (0: seeded from the clock on next use).
/// For tests that need a known sequence.
void setJitterState(uint64_t state);

}  // namespace qz
