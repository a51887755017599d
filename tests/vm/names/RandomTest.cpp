// The generator behind Math.random and the jitter clock, against sequences
// computed independently (RandomFixtures.inc, from gen_random_fixtures.py).
#include <gtest/gtest.h>

#include "vm/core/Clock.h"
#include "vm/builtins/math/Random.h"

namespace qz {
namespace {

// Checks a seeded generator and a jitter clock against fixed tables of expected draws. Generator
// state lives in a RandomState that each test owns, while the jitter state belongs to the clock,
// so a test sets it with setJitterState before drawing. Further tests cover bounds, self-seeding
// and the spin wait, where only ranges can be checked.
struct RandomSequence {
  uint32_t seed;
  int32_t values[16];
};
struct JitterSequence {
  uint32_t state;
  uint32_t micros;
  uint64_t draws[8];
};

#include "RandomFixtures.inc"

TEST(RandomTest, SeededSequencesAreKnown) {
  for (const RandomSequence& row : kRandomSequences) {
    SCOPED_TRACE(row.seed);
    RandomState s;
    seedRandom(s, row.seed);
    for (int32_t expected : row.values) EXPECT_EQ(randomNext(s), expected);
  }
}

TEST(RandomTest, BelowZeroOrNegativeDoesNotAdvance) {
  RandomState s;
  seedRandom(s, 0x12345678u);
  EXPECT_EQ(randomBelow(s, 0), 0);
  EXPECT_EQ(randomBelow(s, -5), 0);
  // The draw after two rejected bounds must be the first of the sequence. Row 3 of the fixtures
  // has to stay the one for seed 0x12345678.
  EXPECT_EQ(randomNext(s), kRandomSequences[3].values[0]);
}

TEST(RandomTest, BelowAndUnitStayInRange) {
  RandomState s;
  seedRandom(s, 0xDEADBEEFu);
  // Copied after seeding, so it replays the same draws. One randomNext must match each
  // randomBelow, or the two drift apart.
  RandomState copy = s;
  for (int32_t n : {1, 2, 3, 7, 100, 0x7FFFFFFF}) {
    int32_t v = randomBelow(s, n);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, n);
    EXPECT_EQ(v, randomNext(copy) % n);
  }
  for (int i = 0; i < 1000; ++i) {
    double u = randomUnit(s);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(RandomTest, UnseededStateSeedsItselfFromTheClock) {
  RandomState s;  // all zero
  int32_t v = randomNext(s);
  EXPECT_GE(v, 0);
  EXPECT_EQ(s.taps, 0x48000000u);
  EXPECT_EQ(s.limit, 0x7FFFFFFFu);
}

TEST(ClockTest, RateAndPageSize) {
  EXPECT_EQ(ticksPerSecond(), 1000000000u);
  EXPECT_EQ(pageSize(), 4096u);  // the start-up initialiser ran before main
  uint64_t a = absoluteTicks();
  uint64_t b = absoluteTicks();
  EXPECT_LE(a, b);
}

TEST(ClockTest, JitterDrawsFollowTheLehmerSequence) {
  for (const JitterSequence& row : kJitterSequences) {
    SCOPED_TRACE(row.state);
    setJitterState(row.state);
    for (uint64_t expected : row.draws) {
      uint64_t draw = 0, rest = 0;
      EXPECT_EQ(randomTicksBelow(row.micros, &draw, &rest), ticksPerSecond());
      EXPECT_EQ(draw, expected);
      // At 1000000000 ticks a second a microsecond is 1000 ticks, so 50 micros split into parts
      // that add up to 50000.
      EXPECT_EQ(draw + rest, uint64_t{row.micros} * 1000u);
    }
  }
}

TEST(ClockTest, JitterDrawsStayBelowTheBound) {
  setJitterState(0);  // seeded from the clock
  for (uint64_t micros : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{50}, uint64_t{1000000},
                          uint64_t{1} << 40, ~uint64_t{0}}) {
    SCOPED_TRACE(micros);
    uint64_t draw = 0, rest = 0;
    randomTicksBelow(micros, &draw, &rest);
    // Fails too if the sum wraps, which matters for the largest input, whose product with 1000
    // exceeds 64 bits.
    EXPECT_LT(draw, draw + rest);
    EXPECT_GE(rest, 1u);
  }
}

TEST(ClockTest, SpinWaitPassesTheTarget) {
  uint64_t before = absoluteTicks();
  uint64_t stopped = spinWaitTicks(20000);  // 20 microseconds
  EXPECT_GT(stopped, before + 20000);
}

}  // namespace
}  // namespace qz
