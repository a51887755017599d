#include "vm/names/ApiVersions.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

struct VersionRow {
  int32_t index;
  int32_t series0;
  int32_t series1;
};

// Hand-picked rows: the irregular head, both sides of the even/odd rule and
// the last index.
constexpr VersionRow kRows[] = {
    {0, 0, 0},    {1, 1, 82},   {2, 3, 2},    {3, 3, 82},   {4, 4, 82},   {5, 6, 5},
    {6, 6, 82},   {7, 8, 7},    {8, 8, 82},   {9, 9, 82},   {10, 11, 10}, {11, 11, 82},
    {12, 13, 12}, {41, 41, 82}, {42, 43, 42}, {80, 81, 80}, {81, 81, 82}, {82, 82, 82},
};

class ApiVersionRowTest : public ::testing::TestWithParam<VersionRow> {};

TEST_P(ApiVersionRowTest, MapsIndexPerSeries) {
  const VersionRow& row = GetParam();
  EXPECT_EQ(apiVersionFor(row.index, 0), row.series0);
  EXPECT_EQ(apiVersionFor(row.index, 1), row.series1);
}

INSTANTIATE_TEST_SUITE_P(Table, ApiVersionRowTest, ::testing::ValuesIn(kRows));

TEST(ApiVersionsTest, EveryVersionIsAFixedPointOfItsSeries) {
  // A recorded version used again as an index must give itself back: the
  // core passes current versions where indexes are expected.
  for (int32_t series = 0; series < kApiSeriesCount; ++series) {
    for (int32_t i = 0; i < kApiVersionCount; ++i) {
      int32_t v = apiVersionFor(i, series);
      ASSERT_GE(v, 0);
      ASSERT_LE(v, kApiMaxVersion);
      EXPECT_EQ(apiVersionFor(v, series), v) << "series " << series << " index " << i;
    }
  }
}

TEST(ApiVersionsTest, MarkersCoverExactlyTheVersionIndexes) {
  int32_t index = -1;
  EXPECT_TRUE(apiVersionMarker(0xE294, &index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(apiVersionMarker(0xE2E6, &index));
  EXPECT_EQ(index, 82);
  index = -1;
  EXPECT_FALSE(apiVersionMarker(0xE293, &index));
  EXPECT_FALSE(apiVersionMarker(0xE2E7, &index));
  EXPECT_FALSE(apiVersionMarker('a', &index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(kApiVersionMarkerLast - kApiVersionMarkerFirst + 1, static_cast<uint32_t>(kApiVersionCount));
}

}  // namespace
}  // namespace qz
