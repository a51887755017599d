/*
 * Pins the bitmap size rules by content version. Tables of sizes go through isBitmapSizeAllowed,
 * and the longest-side helpers are then checked against figures that must agree with those tables.
 * Nothing is shared between the tests.
 */
#include "player/platform/BitmapLimits.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(BitmapLimitsTest, SizesAllowedByVersion) {
  struct Row {
    int32_t width, height, version;
    bool allowed;
  };
  // The rows sit on both sides of each limit. At version 10, 8191 x 2048 = 16775168 passes while
  // 4096 x 4096 = 16777216 fails, so that area is already too large.
  const Row rows[] = {
      {8191, 2048, 10, true},   {8192, 1, 10, false},       {2880, 2880, 9, true},    {2881, 1, 9, false},
      {20000, 20000, 13, true}, {4096, 4096, 10, false},    {4096, 4095, 12, true},   {-1, 5, 13, false},
      {5, -1, 9, false},        {0, 0, 9, true},            {107374182, 4, 13, true}, {107374183, 1, 13, false},
      {23171, 23171, 13, false}, {23170, 23170, 13, true},  {8191, 1, 8, false},      {2880, 1, 1, true},
      // The area is computed without overflowing 32 bits.
      {65536, 65536, 13, false}, {INT32_MAX, INT32_MAX, 13, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(isBitmapSizeAllowed(row.width, row.height, row.version), row.allowed)
        << row.width << "x" << row.height << " v" << row.version;
}

TEST(BitmapLimitsTest, LongestSides) {
  EXPECT_EQ(maxBitmapSide(13, 5), 107374182);
  EXPECT_EQ(maxBitmapSide(12, 7), 2880);
  EXPECT_EQ(maxBitmapSide(12, 8), 4095);
  EXPECT_EQ(maxBitmapDimension(13), 107374182);
  EXPECT_EQ(maxBitmapDimension(9), 2880);
  // Here 8192 is an exclusive bound, since 8192 x 1 is refused above; the 2880 of version 9 is
  // itself allowed.
  EXPECT_EQ(maxBitmapDimension(10), 8192);
  EXPECT_EQ(maxBitmapDimension(12), 8192);
}

}  // namespace
}  // namespace qz
