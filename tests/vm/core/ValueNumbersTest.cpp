// Integer conversions of doubles against node's ToInt32 / ToUint32, and the
// runtime's own saturating truncation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "vm/core/ValueConversions.h"
#include "ValueFixtureTypes.h"

namespace qz::test {
namespace {
#include "ValueFixtures.inc"
}  // namespace

TEST(ValueNumbers, DoubleToInt32MatchesNode) {
  for (const DoubleIntCase& c : kDoubleIntCases) {
    double d = std::bit_cast<double>(c.bits);
    EXPECT_EQ(doubleToInt32(d), c.int32) << d;
    EXPECT_EQ(doubleToUint32(d), c.uint32) << d;
  }
}

TEST(ValueNumbers, SaturatingTruncation) {
  struct Row { double d; int32_t expected; };
  const Row rows[] = {
      {4294967301.0, INT32_MAX}, {-4294967301.0, INT32_MIN}, {std::nan(""), 0}, {-1.5, -1}, {1.9, 1},
      {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {2147483646.9, 2147483646}, {-0.0, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(doubleToInt32Saturating(r.d), r.expected) << r.d;
  // The full conversion wraps where the truncation saturates.
  EXPECT_EQ(doubleToInt32(4294967301.0), 5);
}

}  // namespace qz::test
