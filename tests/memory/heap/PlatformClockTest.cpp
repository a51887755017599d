#include "memory/heap/PlatformServices.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qz {
namespace {

// Callers compare getTimer values by subtraction; a clock that wrapped to 0
// after 24.8 days would make every pending deadline lie in the far future.
TEST(PlatformClockTest, MillisSinceTheBaseHoldAtTheLargestValueInsteadOfWrapping) {
  struct Row { int64_t now, base; int32_t expected; };
  const int64_t base = 5'000'000'000;  // far from 0, like a real boot clock
  const Row rows[] = {
      {base, base, 0},
      {base - 10, base, 0},  // a clock read before the base never goes negative
      {base + 1234, base, 1234},
      {base + INT32_MAX, base, INT32_MAX},
      {base + int64_t(INT32_MAX) + 1, base, INT32_MAX},
      {base + (int64_t(1) << 40), base, INT32_MAX},
  };
  for (const Row& r : rows)
    EXPECT_EQ(monotonicMillisSince(r.now, r.base), r.expected) << "now - base = " << (r.now - r.base);
}

// The player's clock wraps below 2^31 instead; the player unwraps it.
TEST(PlatformClockTest, ThePlayersMillisWrapBelowTwoToThe31) {
  struct Row { int64_t now, base; int32_t expected; };
  const int64_t base = 5'000'000'000;
  const Row rows[] = {
      {base, base, 0},
      {base - 10, base, 0},
      {base + 1234, base, 1234},
      {base + INT32_MAX, base, INT32_MAX},
      {base + int64_t(INT32_MAX) + 1, base, 0},
      {base + int64_t(INT32_MAX) + 11, base, 10},
      {base + (int64_t(1) << 32) + 7, base, 7},
  };
  for (const Row& r : rows)
    EXPECT_EQ(wrappedMillisSince(r.now, r.base), r.expected) << "now - base = " << (r.now - r.base);
}

TEST(PlatformClockTest, TheLiveClockNeverGoesBack) {
  int32_t a = monotonicMillis();
  int32_t b = monotonicMillis();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
}

}  // namespace
}  // namespace qz
