/*
 * Runs small text, search and pixel-format helpers over tables of inputs and expected results. The
 * expectations are non-fatal, so one bad row doesn't hide the later ones. The sorted search also
 * takes its element count a second time, masked with the guard cookie, and a mismatch kills the
 * process.
 */
#include "player/support/LegacyTextConversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "memory/platform/VmPlatform.h"

namespace qz {
namespace {

TEST(LegacyTextConversionsTest, IntegerTextInARadix) {
  struct Row {
    const char* text;
    int radix;
    double value;  ///< NaN rows expect NaN.
  };
  // Parsing stops at the first invalid digit, so "-12z" keeps -12 while "z" has nothing to keep.
  // In radix 36, "Zz" is 35 * 36 + 35 = 1295.
  const Row rows[] = {
      {"ff", 16, 255},
      {"-12z", 10, -12},
      {"z", 10, NAN},
      {"12", 37, NAN},
      {"12", 1, NAN},
      {" \t+Zz", 36, 1295},
      {"", 10, NAN},
      {"-", 10, NAN},
      {"\v1", 10, NAN},
      // Accumulated in doubles: no 32-bit wrap.
      {"ffffffffffff", 16, 281474976710655.0},
  };
  for (const Row& row : rows) {
    const double v = parseIntInRadix(row.text, row.radix);
    // NaN never equals itself, so EXPECT_EQ can't check these rows.
    if (std::isnan(row.value))
      EXPECT_TRUE(std::isnan(v)) << row.text << " " << row.radix;
    else
      EXPECT_EQ(v, row.value) << row.text << " " << row.radix;
  }
  EXPECT_TRUE(std::isnan(parseIntInRadix(nullptr, 10)));
}

TEST(LegacyTextConversionsTest, HexAndOctalShapes) {
  struct Row {
    const char* text;
    bool hex, octal;
  };
  // A bare "+0x" counts as hex without digits; "08" fails as octal because of the 8.
  const Row rows[] = {
      {"0", false, true},   {"08", false, false}, {"017", false, true}, {"-0X1", true, false},
      {"+0x", true, false}, {"x1", false, false}, {"", false, false},   {"-07", false, true},
      {"0 7", false, false}, {"00", false, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isHexPrefixed(row.text), row.hex) << row.text;
    EXPECT_EQ(isOctalText(row.text), row.octal) << row.text;
  }
  EXPECT_FALSE(isHexPrefixed(nullptr));
  EXPECT_FALSE(isOctalText(nullptr));
}

TEST(LegacyTextConversionsTest, SortedIndexOrInsertionPoint) {
  const int32_t values[] = {-5, 0, 3, 9, 40};
  const uint32_t guard = 5u ^ guardCookie();
  struct Row {
    int32_t value, index;
  };
  // A miss returns the complement of the insertion point, negative even for 0: 1 belongs at index
  // 2, giving ~2 = -3.
  const Row rows[] = {{-5, 0}, {40, 4}, {3, 2}, {-6, ~0}, {1, ~2}, {41, ~5}};
  for (const Row& row : rows) EXPECT_EQ(sortedIntIndexOf(values, 5, guard, row.value), row.index) << row.value;
  EXPECT_EQ(sortedIntIndexOf(values, 0, 0u ^ guardCookie(), 3), ~0);
}

TEST(LegacyTextConversionsDeathTest, AGuardMismatchEndsTheProcess) {
  const int32_t values[] = {1, 2};
  // The guard encodes 3 against a count of 2.
  EXPECT_DEATH(sortedIntIndexOf(values, 2, 3u ^ guardCookie(), 1), "");
}

TEST(LegacyTextConversionsTest, BitsPerPixel) {
  EXPECT_EQ(bitsPerPixelOfFormat(0), 16);
  EXPECT_EQ(bitsPerPixelOfFormat(1), 32);
  EXPECT_EQ(bitsPerPixelOfFormat(2), 32);
  EXPECT_EQ(bitsPerPixelOfFormat(3), 0);
}

}  // namespace
}  // namespace qz
