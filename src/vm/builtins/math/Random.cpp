// Seeding and ranges over the shared generator step.
#include "vm/builtins/math/Random.h"

#include <atomic>

#include "vm/core/Clock.h"

namespace qz {

namespace {

std::atomic<uint64_t> gSeed{0};
std::atomic<uint64_t> gGeneration{0};
std::atomic<uint64_t> gNextGeneration{1};

// The calling thread's count of generators seeded in the current run.
struct ThreadSeeds {
  uint64_t generation = 0;
  uint64_t count = 0;
};
thread_local ThreadSeeds tSeeds;

uint32_t mixSeed(uint64_t seed, uint64_t ordinal) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (ordinal + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // 0 would mean "unseeded".
  uint32_t v = static_cast<uint32_t>(z) & 0x7FFFFFFFu;
  return v ? v : 1;
}

}  // namespace

void setRandomRunSeed(uint64_t seed, bool on) {
  gSeed.store(seed);
  gGeneration.store(on ? gNextGeneration.fetch_add(1) : 0);
}

void seedRandom(RandomState& state) {
  const uint64_t generation = gGeneration.load();
  if (generation == 0) return seedRandom(state, static_cast<uint32_t>(absoluteTicks()));
  if (tSeeds.generation != generation) tSeeds = ThreadSeeds{generation, 0};
  seedRandom(state, mixSeed(gSeed.load(), tSeeds.count++));
}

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
