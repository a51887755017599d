// Tick clock and timing jitter.
#include "vm/core/Clock.h"

#include <ctime>

namespace qz {

namespace {

// The clock counts nanoseconds: its timebase is 1/1.
constexpr uint64_t kTimebaseNumer = 1;
constexpr uint64_t kTimebaseDenom = 1;
constexpr uint64_t kLehmerModulus = 0x7FFFFFFFu;  // 2^31 - 1
constexpr uint64_t kLehmerMultiplier = 48271;

uint64_t gTicksPerSecond = 0;
bool gStarted = false;
uint64_t gJitterState = 0;

struct ClockStartup {
  ClockStartup() {
    ticksPerSecond();
    gStarted = true;
  }
};
const ClockStartup gClockStartup;

}  // namespace

uint64_t absoluteTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t ticksPerSecond() {
  if (gTicksPerSecond == 0) {
    gTicksPerSecond = static_cast<uint64_t>(1e9 / (static_cast<double>(kTimebaseNumer) / kTimebaseDenom));
  }
  return gTicksPerSecond;
}

uint32_t pageSize() { return gStarted ? 4096u : 0u; }

void setJitterState(uint64_t state) { gJitterState = state; }

uint64_t randomTicksBelow(uint64_t micros, uint64_t* draw, uint64_t* rest) {
  // 1. Seed from the clock on first use, reduced into the generator's range
  //    so the multiplication below cannot overflow.
  while (gJitterState == 0) gJitterState = absoluteTicks() % kLehmerModulus;
  // 2. The bound in ticks, and the largest multiple of it the generator
  //    reaches, so every draw is equally likely.
  const uint64_t rate = ticksPerSecond();
  uint64_t n = micros > UINT64_MAX / rate ? kLehmerModulus : micros * rate / 1000000u;
  if (n == 0) n = 1;  // NOTE: a zero bound would divide by zero below
  if (n > kLehmerModulus) n = kLehmerModulus;  // else the limit is 0 and step 3 never ends
  const uint64_t limit = (kLehmerModulus / n) * n;
  // 3. Lehmer steps until the state falls below the limit.
  uint64_t state = gJitterState;
  do {
    state = state * kLehmerMultiplier % kLehmerModulus;
  } while (state >= limit);
  gJitterState = state;
  // 4. The draw and what is left of the bound.
  const uint64_t d = state % n;
  if (draw) *draw = d;
  if (rest) *rest = n - d;
  return rate;
}

uint64_t spinWaitTicks(uint64_t ticks) {
  const uint64_t start = absoluteTicks();
  uint64_t now = start;
  while (now - start <= ticks) now = absoluteTicks();
  return now;
}

}  // namespace qz
