// The justification distributor: stretch and shrink in priority bands,
// fill beyond every maximum, widths that cannot be reached, even-bands
// mode, copies, and the final width of each space.

#include <gtest/gtest.h>

#include <climits>

#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/LineMeasure.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;

// A LineMeasure gathers natural widths and spaces with their rules, and locate then turns a target
// width into a LineLocation and returns the width really reached. That location is handed to
// spaceWidth once per space to get its final width, so the two must agree on rule and natural
// width. The tests check both ends: the total reached and the share of single spaces. 2048 serves
// twice, as one pixel in widths and as the factor 1.0 in rules.
constexpr int32_t kPx = 2048;

// SetUp gives the measure the address of error, so later failures show up there. TearDown destroys
// only this measure before it counts live blocks; a test that makes another one must destroy it
// itself.
struct MeasureFixture : ::testing::Test {
  TestEngineAllocator allocator;
  uint32_t error = 0;
  LineMeasure* measure = nullptr;
  const SpacingRule bandZero{0, 1536, 2048, 3072, 0, -1};  // shrink to 0.75, stretch to 1.5, level 0
  const SpacingRule bandOne{1, 1536, 2048, 3072, 1, -1};
  void SetUp() override { measure = LineMeasure::create(allocator, &error); }
  void TearDown() override {
    LineMeasure::destroy(measure);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
};

TEST_F(MeasureFixture, BandsStretchInOrder) {
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  LineMeasure::addSpace(measure, &bandOne, 10 * kPx);
  LineMeasure::addNatural(measure, 30 * kPx);
  ASSERT_EQ(LineMeasure::natural(measure), 50 * kPx);
  LineLocation at;
  // A small excess stretches only the first space.
  EXPECT_EQ(LineMeasure::locate(measure, 51 * kPx, &at), 51 * kPx);
  // The first space can grow from 10 to 15 px, so the 1 px excess is a fifth of its range.
  // Positions are whole numbers, hence the few units of tolerance.
  int32_t a = LineMeasure::spaceWidth(at, &bandZero, 10 * kPx), b = LineMeasure::spaceWidth(at, &bandOne, 10 * kPx);
  EXPECT_NEAR(a, 11 * kPx, 8);
  EXPECT_EQ(b, 10 * kPx);
  // Past the first space's maximum the second one starts.
  EXPECT_EQ(LineMeasure::locate(measure, 56 * kPx, &at), 56 * kPx);
  // Of the 6 px excess the first space takes its full 5 and the second takes the last 1.
  a = LineMeasure::spaceWidth(at, &bandZero, 10 * kPx);
  b = LineMeasure::spaceWidth(at, &bandOne, 10 * kPx);
  EXPECT_EQ(a, 15 * kPx);
  EXPECT_NEAR(b, 11 * kPx, 8);
  EXPECT_NEAR(a + b + 30 * kPx, 56 * kPx, 16);
  int32_t priority = -1, amount = -1;
  EXPECT_EQ(LineMeasure::fitQuality(measure, 56 * kPx, &priority, &amount), 56 * kPx);
  EXPECT_EQ(priority, 0);
  // The amount for a width reached by stretching is the position locate gave for that same width,
  // so at must still hold the 56 px result.
  EXPECT_EQ(amount, at.position);
}

TEST_F(MeasureFixture, ShrinkAndWidthsOutOfReach) {
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  LineLocation at;
  // The space may shrink to 7.5 px and stretch to 15. Positions below zero mean shrinking.
  EXPECT_EQ(LineMeasure::locate(measure, 9 * kPx, &at), 9 * kPx);
  EXPECT_LT(at.position, 0);
  EXPECT_NEAR(LineMeasure::spaceWidth(at, &bandZero, 10 * kPx), 9 * kPx, 8);
  // Every space at its minimum and still too wide.
  EXPECT_EQ(LineMeasure::locate(measure, 6 * kPx, &at), static_cast<int32_t>(7.5 * kPx));
  // Only the minimum matters: 6 px is below 7.5 and fails, 8 px is above it and passes.
  EXPECT_FALSE(LineMeasure::canFit(measure, 6 * kPx));
  EXPECT_TRUE(LineMeasure::canFit(measure, 8 * kPx));
  int32_t priority = 0, amount = 0;
  LineMeasure::fitQuality(measure, 6 * kPx, &priority, &amount);
  // INT_MAX in both marks a line that cannot be squeezed in, so it compares worse than the one
  // below, which is merely 20 - 15 = 5 px short.
  EXPECT_EQ(priority, INT_MAX);
  EXPECT_EQ(amount, INT_MAX);
  // Too narrow without a fill: the missing width.
  EXPECT_EQ(LineMeasure::fitQuality(measure, 20 * kPx, &priority, &amount), 15 * kPx);
  EXPECT_EQ(priority, INT_MAX);
  EXPECT_EQ(amount, 5 * kPx);
  EXPECT_TRUE(LineMeasure::canFit(measure, 20 * kPx)) << "narrower than the width fits";
}

TEST_F(MeasureFixture, FillTakesWhatNoMaximumCan) {
  // Minimum, optimum and maximum are equal, so these spaces cannot stretch or shrink and the last
  // field, the fill priority, alone decides who grows. The lower number wins.
  const SpacingRule fill{0, 2048, 2048, 2048, 0, 3};
  const SpacingRule worse{0, 2048, 2048, 2048, 0, 5};
  LineMeasure::addSpace(measure, &worse, 50 * kPx);  // a later, better priority restarts the weight
  LineMeasure::addSpace(measure, &fill, 10 * kPx);
  LineMeasure::addSpace(measure, &fill, 30 * kPx);
  EXPECT_EQ(LineMeasure::bestFillPriority(measure), 3);
  // Only the spaces of the winning priority are weighed: 10 + 30 px, without the 50 px of the
  // other.
  EXPECT_EQ(measure->fillWeight, 40 * kPx);
  LineLocation at;
  EXPECT_EQ(LineMeasure::locate(measure, 98 * kPx, &at), 98 * kPx);
  EXPECT_EQ(at.fillPriority, 3);
  EXPECT_EQ(at.fillAmount, 8 * kPx);
  // The 8 px left over from 98 - 90 are shared by natural width: 8 * 10 / 40 = 2 px here and 8 *
  // 30 / 40 = 6 px for the wider space.
  EXPECT_EQ(LineMeasure::spaceWidth(at, &fill, 10 * kPx), 12 * kPx);
  EXPECT_EQ(LineMeasure::spaceWidth(at, &fill, 30 * kPx), 36 * kPx);
  EXPECT_EQ(LineMeasure::spaceWidth(at, &worse, 50 * kPx), 50 * kPx);
  int32_t priority = 0, amount = 0;
  LineMeasure::fitQuality(measure, 98 * kPx, &priority, &amount);
  // The reported priority is one more than the fill priority of 3, and the amount is the share per
  // unit of weight: 8 / 40 of 2048, cut to 409.
  EXPECT_EQ(priority, 4);
  EXPECT_EQ(amount, at.fillShare);
  EXPECT_EQ(at.fillShare, kPx / 5);
}

TEST_F(MeasureFixture, ResetFlexibleKeepsTheNaturalWidth) {
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  LineMeasure::resetFlexible(measure);
  EXPECT_EQ(LineMeasure::natural(measure), 10 * kPx);
  LineLocation at;
  // Before the reset this space could have grown to 15 px and reached 12; now the line is stuck at
  // its natural width.
  EXPECT_EQ(LineMeasure::locate(measure, 12 * kPx, &at), 10 * kPx);
  EXPECT_EQ(LineMeasure::bestFillPriority(measure), LineMeasure::kNoPriority);
}

TEST_F(MeasureFixture, EvenBandsPassOverOddBands) {
  LineMeasure::addSpace(measure, &bandOne, 10 * kPx);
  const SpacingRule bandTwo{2, 1536, 2048, 3072, 2, -1};
  LineMeasure::addSpace(measure, &bandTwo, 10 * kPx);
  LineLocation at;
  // The natural width is 20 px, so 2 px are asked for. Each band covers 2048 positions, which puts
  // the start of band 2 at 4096. The same mode goes to locate and spaceWidth.
  EXPECT_EQ(LineMeasure::locate(measure, 22 * kPx, &at, EvenBands::Yes), 22 * kPx);
  EXPECT_GE(at.position, 2 * 2048) << "band 1 was passed over";
  EXPECT_EQ(LineMeasure::spaceWidth(at, &bandTwo, 10 * kPx, EvenBands::Yes), 10 * kPx);
}

TEST_F(MeasureFixture, CloneAndAssignCopyTheLists) {
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  LineMeasure::addSpace(measure, &bandOne, 10 * kPx);
  LineMeasure* copy = LineMeasure::clone(measure);
  ASSERT_NE(copy, nullptr);
  // Added after cloning, to show that the two measures do not share their lists.
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  LineLocation a, b;
  // The copy's two spaces reach their maximum at 15 + 15 = 30 px, the end of the second band. The
  // original, now with three spaces, would still have room.
  EXPECT_EQ(LineMeasure::locate(copy, 30 * kPx, &b), 30 * kPx);
  EXPECT_EQ(b.position, 2048 + 2048) << "the copy did not see the later space";
  LineMeasure::assign(copy, measure);
  EXPECT_EQ(LineMeasure::natural(copy), LineMeasure::natural(measure));
  // After the assignment the copy also has three spaces and a natural width of 30 px, so both must
  // reach 35 px at the same position.
  EXPECT_EQ(LineMeasure::locate(copy, 35 * kPx, &a), LineMeasure::locate(measure, 35 * kPx, &b));
  EXPECT_EQ(a.position, b.position);
  LineMeasure::destroy(copy);
}

TEST_F(MeasureFixture, OutOfMemoryIsRecorded) {
  // Makes the very next allocation fail; -1 at the end turns this off again.
  allocator.failAfter(0);
  LineMeasure::addSpace(measure, &bandZero, 10 * kPx);
  // The low byte holds the error code, 1 for lack of memory. addSpace returns nothing to check, so
  // callers have to look at the error variable.
  EXPECT_EQ(error & 0xFF, 1u);
  EXPECT_EQ(LineMeasure::natural(measure), 10 * kPx) << "the capacity is lost, the natural width is not";
  uint32_t other = 0;
  EXPECT_EQ(LineMeasure::create(allocator, &other), nullptr);
  EXPECT_EQ(other & 0xFF, 1u);
  allocator.failAfter(-1);
}

}  // namespace
}  // namespace qz::textengine
