// The bands a filter's rows are split into: whatever the number of workers, every row of the destination
// (and its source and band rows alongside) is done exactly once, and one failing band fails the filter.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "render/filters/FilterRecord.h"

namespace qz::filters {
namespace {

// Counts the rows each band covers; fails the bands holding `failRow`.
class RowCountingRecord final : public FilterRecord {
 public:
  explicit RowCountingRecord(int32_t top, int32_t rows) : top_(top), hits_(size_t(rows)) {}
  int32_t filterKind() const override { return 0; }
  int32_t legacyObjectKind() const override { return 0; }
  const char* apiClassName() const override { return "RowCounting"; }
  bool filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t, const FilterScale&) override {
    *out = in;
    return true;
  }
  bool apply(BitmapSurface*, const SRECT&, BitmapSurface*, const SRECT&, const SRECT&, const FilterScale&) override {
    return false;
  }
  bool applyBand(const FilterBand& band) override {
    const SRECT& d = band.destRect;
    // The source and band rows move with the destination's.
    EXPECT_EQ(band.sourceRect.ymin - d.ymin, kSourceShift);
    EXPECT_EQ(band.sourceRect.ymax - d.ymax, kSourceShift);
    EXPECT_EQ(band.bandRect.ymin - d.ymin, kBandShift);
    EXPECT_EQ(band.bandRect.ymax - d.ymax, kBandShift);
    bands_.fetch_add(1);
    bool ok = true;
    for (int32_t y = d.ymin; y < d.ymax; y++) {
      hits_[size_t(y - top_)].fetch_add(1);
      if (y == failRow) ok = false;
    }
    return ok;
  }
  std::unique_ptr<FilterRecord> clone() const override { return nullptr; }
  bool equals(const FilterRecord&) const override { return false; }

  static constexpr int32_t kSourceShift = -7, kBandShift = 11;
  int32_t failRow = INT32_MIN;
  int32_t top_;
  std::vector<std::atomic<int>> hits_;
  std::atomic<int> bands_{0};
};

TEST(FilterBandsTest, EveryRowOnceAndAFailingBandFails) {
  struct Case {
    int32_t width, rows;
    int64_t minPixels, repeatedRows;
    bool fail;
  };
  const Case cases[] = {
      {1, 1, 0, 0, false},         // one row is never split
      {3, 2, 0, 0, false},         // a few pixels: one band
      {500, 2000, 4000, 0, false}, // a million pixels: bands on the workers
      {500, 2000, 4000, 300, false},  // long reach: fewer, taller bands
      {4096, 37, 0, 0, false},     // wide and short
      {500, 2000, 4000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.rows << " reach " << c.repeatedRows);
    const int32_t top = 13;
    RowCountingRecord record(top, c.rows);
    if (c.fail) record.failRow = top + c.rows / 3;
    FilterScale scale;
    FilterBand band;
    band.destRect = SRECT{5, 5 + c.width, top, top + c.rows};
    band.sourceRect = SRECT{0, c.width, top + RowCountingRecord::kSourceShift,
                            top + c.rows + RowCountingRecord::kSourceShift};
    band.bandRect = SRECT{0, c.width, top + RowCountingRecord::kBandShift, top + c.rows + RowCountingRecord::kBandShift};
    band.scale = &scale;
    EXPECT_EQ(applyInBands(record, band, c.minPixels, c.repeatedRows), !c.fail);
    for (int32_t y = 0; y < c.rows; y++) ASSERT_EQ(record.hits_[size_t(y)].load(), 1) << "row " << y;
    EXPECT_EQ(lastBandCount() > 1, record.bands_.load() > 1);
    // A band is at least four times the reach it repeats.
    if (c.repeatedRows > 0 && record.bands_.load() > 1) {
      EXPECT_LE(record.bands_.load(), c.rows / (4 * c.repeatedRows));
    }
  }
}

}  // namespace
}  // namespace qz::filters
